#!/usr/bin/python3
"""The real dings executable natively on Wayland: a headless Weston with no X
server anywhere, the program on Qt's Wayland platform, its window checked on
a screenshot of the compositor, its buttons pressed through the accessibility
tree (a headless compositor takes no outside pointer input), and the bytes of
dings.dat read back.

Run inside a D-Bus session:  dbus-run-session -- /usr/bin/python3 wayland.py path/to/dings
"""
import os
import shutil
import subprocess
import sys
import tempfile
import traceback

import pyatspi

from e2e import check, record, rgb_pixels, start_accessibility_bus, stop, wait_for, walk

EXE = os.path.abspath(sys.argv[1])
WINDOW_GREY = (239, 239, 239)  # the window's background in the default style


class Weston:
    """A headless Weston that draws (pixman) and allows screenshots (--debug)."""

    def __enter__(self):
        self.runtime = tempfile.mkdtemp(prefix="dings-wayland.")
        os.chmod(self.runtime, 0o700)
        self.socket = f"dings-test-{os.getpid()}"
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        env.pop("DISPLAY", None)
        self.proc = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", f"--socket={self.socket}", "--idle-time=0",
             "--width=1024", "--height=768", "--use-pixman", "--debug"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the compositor's socket",
                 lambda: os.path.exists(os.path.join(self.runtime, self.socket)), 30)
        self.env = dict(env, WAYLAND_DISPLAY=self.socket)
        return self

    def __exit__(self, *exc):
        stop(self.proc)
        shutil.rmtree(self.runtime, ignore_errors=True)

    def window_grey_pixels(self, work):
        """Pixels of the window's background colour on a screenshot."""
        for old in os.listdir(work):
            if old.startswith("wayland-screenshot"):
                os.remove(os.path.join(work, old))
        subprocess.run(["weston-screenshooter"], cwd=work, env=self.env, check=True, timeout=20)
        shot = next(os.path.join(work, f) for f in os.listdir(work) if f.startswith("wayland-screenshot"))
        rgb = rgb_pixels(["convert", shot, "ppm:-"])
        grey = bytes(WINDOW_GREY)
        return sum(1 for i in range(0, len(rgb) - 2, 3) if rgb[i:i + 3] == grey)


def main():
    work = tempfile.mkdtemp(prefix="dings-wayland-work.")
    shots = tempfile.mkdtemp(prefix="dings-wayland-shots.")
    atspi = start_accessibility_bus()
    app = None
    try:
        with Weston() as weston:
            check("no window before the program starts", weston.window_grey_pixels(shots) < 1000, True)
            with open(os.path.join(work, "dings.dat"), "wb") as f:
                f.write(record("Anna", "Berg", 34, 1))
            env = dict(weston.env, QT_QPA_PLATFORM="wayland", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                       QT_ACCESSIBILITY="1")
            log = open(os.path.join(shots, "dings.log"), "w+")
            app = subprocess.Popen([EXE], cwd=work, env=env, stdout=log, stderr=log)

            def find_app():
                if app.poll() is not None:
                    log.seek(0)
                    raise AssertionError(f"the program ended: {log.read()}")
                for a in pyatspi.Registry.getDesktop(0):
                    if a is not None and a.get_process_id() == app.pid:
                        return a
                return None

            root = wait_for("the program in the accessibility tree", find_app, 30)
            with open(f"/proc/{app.pid}/maps") as maps:
                check("runs on the Wayland platform plugin", "libqwayland" in maps.read(), True)

            def control(name):
                return next((n for n in walk(root) if n.name == name), None)

            wait_for("the record on show", lambda: control("0: Anna, Berg (34) f."))
            for name in ("First record", "Previous record", "Next record", "Last record",
                         "First name", "Second name", "Age", "new", "edit", "delete", "apply"):
                check(f"control {name!r} present", control(name) is not None, True)
            # The window is drawn: a large area of its grey on the compositor.
            wait_for("the window on screen", lambda: weston.window_grey_pixels(shots) > 200000, 30)

            control("new").queryAction().doAction(0)
            wait_for("editing", lambda: control("apply").getState().contains(pyatspi.STATE_SENSITIVE))
            control("First name").queryEditableText().setTextContents("Wayland")
            control("apply").queryAction().doAction(0)
            path = os.path.join(work, "dings.dat")
            want = record("Anna", "Berg", 34, 1) + record("Wayland", "", 18, 0)
            wait_for("the new record on disk", lambda: open(path, "rb").read() == want)
            wait_for("the new record on show", lambda: control("1: Wayland,  (18) m."))
            print("PASS the window on native Wayland: shown, pressed, file written", flush=True)
            return 0
    except Exception:
        traceback.print_exc()
        print("FAIL the window on native Wayland")
        return 1
    finally:
        if app is not None:
            stop(app)
        stop(atspi)
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(shots, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
