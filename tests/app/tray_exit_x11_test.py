#!/usr/bin/env python3
"""The real program on a real X server with a window manager and a system tray:
closing the window with an image listed hides it to the tray, and Exit from the tray
menu answered No ends the process, which writes its settings on the way out.

Starts its own Xvfb, openbox and trayer; skipped (exit code 77) only when those or
xdotool/xwininfo are not installed."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from x11desktop import WAIT, start_desktop, wait_for  # noqa: E402

PROGRAM = os.environ["LUMENBOX_BIN"]
PROGRAM_FILES = os.environ["LUMENBOX_BIN_DIR"]  # holds services.enc and data/
PHOTO = os.environ["LUMENBOX_PHOTO"]
TOOLS = ("Xvfb", "openbox", "trayer", "xdotool", "xwininfo")
SKIP = 77


class TrayExitTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="lumenbox-x11-")
        self.addCleanup(shutil.rmtree, self.home, ignore_errors=True)
        self.program = os.path.join(self.home, "program") + "/"
        os.makedirs(self.program)
        shutil.copy(os.path.join(PROGRAM_FILES, "services.enc"), self.program)
        shutil.copytree(os.path.join(PROGRAM_FILES, "data"), os.path.join(self.program, "data"))
        self.photo = os.path.join(self.home, "photo.jpg")
        shutil.copy(PHOTO, self.photo)
        self.desktop = start_desktop(self.home)
        # No update server: the start-up update check must not reach for the network.
        config = os.path.join(self.desktop.env["XDG_CONFIG_HOME"], "Zentrel")
        os.makedirs(config, mode=0o700)
        with open(os.path.join(config, "Lumenbox.conf"), "w", encoding="utf-8") as f:
            f.write("[options]\nupdate_server=\n")
        self.env = dict(self.desktop.env, LUMENBOX_HOME=self.program)
        self.app = None

    def report_program_output(self):
        """What the program said (ctest shows it when the test failed)."""
        if os.path.exists(self.app_log):
            with open(self.app_log, errors="replace") as f:
                sys.stderr.write("--- the program's output ---\n" + f.read()[-4000:] + "\n")

    def tearDown(self):
        if self.app is not None and self.app.poll() is None:
            self.app.kill()
            self.app.wait()
        self.desktop.close()

    def test_exit_from_the_tray_ends_the_hidden_program(self):
        d = self.desktop
        self.app_log = os.path.join(self.home, "lumenbox.log")
        with open(self.app_log, "wb") as log:
            self.app = d.start([PROGRAM, self.photo], env=self.env, stderr=log)
        self.addCleanup(self.report_program_output)
        window = wait_for("the window", lambda: d.visible_windows("Lumenbox"))[0]

        # Closing with an image listed hides the program to the tray. On a busy
        # machine a key sent while the window is still settling can go astray: it
        # is sent again, to the window made active again, while the window shows.
        for attempt in range(3):
            d.run(["xdotool", "windowactivate", "--sync", window])
            d.run(["xdotool", "key", "--clearmodifiers", "alt+F4"])
            try:
                wait_for("the window to hide", lambda: not d.visible_windows("Lumenbox"),
                         timeout=WAIT / 3)
                break
            except AssertionError:
                if attempt == 2:
                    raise
        self.assertIsNone(self.app.poll(), "closing the window ended the program")
        icon = wait_for("the tray icon", d.tray_icon_centre)

        # Exit from the tray menu (its last item), then No to the save question. The
        # keys go out once the menu is on screen: a busy machine takes its time.
        before = set(d.program_windows())
        menu = None
        for attempt in range(3):  # a click on an icon still being docked can go astray
            icon = wait_for("the tray icon", d.tray_icon_centre)
            d.run(["xdotool", "mousemove", str(icon[0]), str(icon[1]), "click", "3"])
            try:
                menu = wait_for("the tray menu", lambda: set(d.program_windows()) - before,
                                timeout=WAIT / 3)
                break
            except AssertionError:
                if attempt == 2:
                    raise
        d.run(["xdotool", "windowfocus", "--sync", sorted(menu)[0]])
        d.run(["xdotool", "key", "Up", "Return"])
        box = wait_for("the save question", lambda: d.visible_windows("Lumenbox"))[0]
        d.run(["xdotool", "windowactivate", "--sync", box])
        d.run(["xdotool", "key", "--clearmodifiers", "alt+n"])

        try:
            code = self.app.wait(WAIT)
        except subprocess.TimeoutExpired:
            self.fail("the program went on after Exit")
        self.assertEqual(code, 0)
        with open(os.path.join(self.program, "lumenbox.ini"), encoding="utf-8") as ini:
            text = ini.read()
        self.assertIn("[Recent]", text, "the recent projects were not written back")


def main():
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        print(f"SKIPPED: needs {', '.join(missing)} (scripts/install-deps installs them)")
        return SKIP
    result = unittest.main(exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
