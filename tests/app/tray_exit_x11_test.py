#!/usr/bin/env python3
"""The real program on a real X server with a window manager and a system tray:
closing the window with an image listed hides it to the tray, and Exit from the tray
menu answered No ends the process, which writes its settings on the way out.

Starts its own Xvfb, openbox and trayer; skipped (exit code 77) only when those or
xdotool/xwininfo are not installed."""
import ctypes
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = os.environ["LUMENBOX_BIN"]
PROGRAM_FILES = os.environ["LUMENBOX_BIN_DIR"]  # holds services.enc and data/
PHOTO = os.environ["LUMENBOX_PHOTO"]
TOOLS = ("Xvfb", "openbox", "trayer", "xdotool", "xwininfo")
SKIP = 77
WAIT = 30.0  # seconds at most for anything the desktop or the program does (a busy machine)


def wait_for(what, test, timeout=WAIT):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        result = test()
        if result:
            return result
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


def selection_owned(display, selection):
    """Whether some client owns the X selection, asked through libX11."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XGetSelectionOwner.restype = ctypes.c_ulong
    x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        return False
    try:
        return x11.XGetSelectionOwner(dpy, x11.XInternAtom(dpy, selection, 0)) != 0
    finally:
        x11.XCloseDisplay(dpy)


class Desktop:
    """Xvfb with openbox and a trayer system tray, in a private home."""

    def __init__(self, home):
        self.procs = []
        try:
            self._start_desktop(home)
        except BaseException:
            self.close()  # nothing of a desktop that did not come up stays running
            raise

    def _start_desktop(self, home):
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x900x24",
                                 "-nolisten", "tcp"], pass_fds=(write,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        self.procs.append(xvfb)
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise AssertionError("Xvfb did not start")
        runtime = os.path.join(home, "run")
        os.makedirs(runtime, mode=0o700)
        self.env = dict(os.environ, DISPLAY=":" + number, HOME=home,
                        XDG_CONFIG_HOME=os.path.join(home, "config"),
                        XDG_DATA_HOME=os.path.join(home, "data"), XDG_RUNTIME_DIR=runtime)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.log = os.path.join(home, "desktop.log")
        with open(self.log, "ab") as log:
            openbox = self.start(["openbox", "--sm-disable"], stderr=log)
        try:
            wait_for("the window manager", lambda: "window id" in self.run(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]))
        except AssertionError:
            with open(self.log, errors="replace") as f:
                raise AssertionError("the window manager did not come up (exit status %s): %s"
                                     % (openbox.poll(), f.read()[-2000:]))
        self.start(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                    "--height", "32", "--SetDockType", "true"])
        # The tray is there once it owns the tray selection, not when its window is.
        wait_for("the tray", lambda: selection_owned(self.env["DISPLAY"], b"_NET_SYSTEM_TRAY_S0"))

    def start(self, command, **kwargs):
        kwargs.setdefault("stderr", subprocess.DEVNULL)
        proc = subprocess.Popen(command, env=kwargs.pop("env", self.env),
                                stdout=subprocess.DEVNULL, **kwargs)
        self.procs.append(proc)
        return proc

    def run(self, command):
        done = subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=WAIT)
        return done.stdout

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()

    def visible_windows(self, title):
        out = self.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"])
        return out.split()

    def program_windows(self):
        """The program's visible top-level windows, menus included."""
        return self.run(["xdotool", "search", "--onlyvisible", "--class", "lumenbox"]).split()

    def tray_icon_centre(self):
        """The middle of the program's icon inside trayer, in screen coordinates."""
        tree = self.run(["xwininfo", "-root", "-tree"])
        for line in tree.splitlines():
            if '"Lumenbox"' in line and '("lumenbox"' in line:
                m = re.search(r"(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$", line)
                if m:
                    w, h, x, y = map(int, m.groups())
                    # The docked icon is small and sits inside trayer's panel.
                    if w <= 64 and h <= 64 and x >= 0 and y >= 0:
                        return x + w // 2, y + h // 2
        return None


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
        # A desktop that does not come up (a busy machine) is tried again, from a new
        # X server; the last failure is reported with the window manager's own words.
        for attempt in range(3):
            try:
                self.desktop = Desktop(os.path.join(self.home, "desktop%d" % attempt))
                break
            except AssertionError:
                if attempt == 2:
                    raise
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
