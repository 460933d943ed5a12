#!/usr/bin/env python3
"""Runs a command on a private X server (Xvfb, 1280x900) with the openbox window
manager: capture_x11_session.py PROGRAM [ARGS...]. The command gets DISPLAY and
QT_QPA_PLATFORM=xcb; its exit status is passed on. Exits 77 (skipped) when Xvfb,
openbox, xdotool, xprop or xwininfo are not installed."""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from x11desktop import start_desktop  # noqa: E402

TOOLS = ("Xvfb", "openbox", "xdotool", "xprop", "xwininfo")


def main():
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        print(f"SKIPPED: needs {', '.join(missing)} (scripts/install-deps installs them)")
        return 77
    with tempfile.TemporaryDirectory(prefix="lumenbox-capture-") as home:
        desktop = start_desktop(home, tray=False)
        try:
            env = dict(desktop.env, QT_QPA_PLATFORM="xcb")
            return subprocess.run(sys.argv[1:], env=env).returncode
        finally:
            desktop.close()


if __name__ == "__main__":
    sys.exit(main())
