"""A private X desktop for tests that look at real windows: Xvfb with the openbox
window manager and, when asked, a trayer system tray, in a private home."""
import ctypes
import os
import re
import subprocess
import time

WAIT = 30.0  # seconds at most for anything the desktop or a program does (a busy machine)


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
    """Xvfb with openbox (and a trayer system tray with `tray`), in a private home."""

    def __init__(self, home, tray=True):
        self.procs = []
        try:
            self._start_desktop(home, tray)
        except BaseException:
            self.close()  # nothing of a desktop that did not come up stays running
            raise

    def _start_desktop(self, home, tray):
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
        if not tray:
            return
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


def start_desktop(home, tray=True, attempts=3):
    """A desktop, tried again from a new X server when one does not come up (a busy
    machine); the last failure is reported with the window manager's own words."""
    for attempt in range(attempts):
        try:
            return Desktop(os.path.join(home, "desktop%d" % attempt), tray)
        except AssertionError:
            if attempt == attempts - 1:
                raise
