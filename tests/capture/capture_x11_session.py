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
import time

TOOLS = ("Xvfb", "openbox", "xdotool", "xprop", "xwininfo")
WAIT = 30.0  # seconds at most for the desktop to come up on a busy machine


def start_desktop(home):
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x900x24",
                             "-nolisten", "tcp"], pass_fds=(write,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    procs = [xvfb]
    with os.fdopen(read) as pipe:
        number = pipe.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    runtime = os.path.join(home, "run")
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ, DISPLAY=":" + number, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime)
    env.pop("WAYLAND_DISPLAY", None)
    procs.append(subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    end = time.monotonic() + WAIT
    while time.monotonic() < end:
        out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                             capture_output=True, text=True).stdout
        if "window id" in out:
            return env, procs
        time.sleep(0.1)
    stop(procs)
    raise RuntimeError("the window manager did not come up")


def stop(procs):
    for proc in reversed(procs):
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()


def main():
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        print(f"SKIPPED: needs {', '.join(missing)} (scripts/install-deps installs them)")
        return 77
    with tempfile.TemporaryDirectory(prefix="lumenbox-capture-") as home:
        for attempt in range(3):
            try:
                env, procs = start_desktop(os.path.join(home, str(attempt)))
                break
            except RuntimeError:
                if attempt == 2:
                    raise
        try:
            return subprocess.run(sys.argv[1:], env=env).returncode
        finally:
            stop(procs)


if __name__ == "__main__":
    sys.exit(main())
