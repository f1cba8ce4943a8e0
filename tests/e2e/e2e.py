#!/usr/bin/python3
"""End-to-end tests: the real dings executable on its own Xvfb, driven with
real X input (xdotool) and read back through the accessibility tree (AT-SPI)
and the bytes of dings.dat.

Run inside a D-Bus session:  dbus-run-session -- /usr/bin/python3 e2e.py path/to/dings
Screenshots of failures go to $E2E_ARTIFACTS (default: ./e2e-artifacts).
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from dingsrecord import record  # noqa: E402

EXE = os.path.abspath(sys.argv[1])
ARTIFACTS = os.path.abspath(os.environ.get("E2E_ARTIFACTS", "e2e-artifacts"))
ORIGIN = (200, 146)  # where the window sits on a desktop without a window manager
REPEAT_DELAY, REPEAT_INTERVAL = 0.3, 0.03  # the key repeat of our X server, in seconds

# The designed places of the controls, relative to the client area.
PLACES = {
    "CheckBox1": (88, 8, 97, 17), "Button4": (8, 32, 75, 25), "Button3": (88, 32, 75, 25),
    "Button10": (168, 32, 75, 25), "Edit1": (88, 64, 89, 21), "Label2": (32, 80, 18, 37),
    "Edit2": (88, 104, 89, 21), "SpinEdit1": (88, 136, 57, 22), "Button5": (160, 136, 57, 25),
    "RadioButton1": (88, 184, 57, 17), "RadioButton2": (152, 184, 57, 17),
    "Button8": (24, 328, 75, 25), "Button6": (128, 328, 75, 25), "Label1": (224, 336, 32, 13),
    "Button7": (488, 328, 75, 25), "Button9": (576, 328, 75, 25),
}
NAV = ("Button8", "Button6", "Button7", "Button9")

# Letters the scenarios type that a US keyboard lacks. They are put on spare
# keys before the program starts, so the keyboard map never changes while it
# runs. Left to itself, `xdotool type` binds such a letter to a spare key for
# the moment of one keystroke and then unbinds it; a program busy at that
# moment fetches the map only after the unbinding (X11 sends "the map
# changed", not the map) and the key arrives without its letter.
EXTRA_KEYS = ("äÄ", "öÖ", "üÜ", "ëË", "ß")  # a letter and its capital on each key
EXTRA_LETTERS = "".join(EXTRA_KEYS)


def wait_for(what, predicate, timeout=8.0):
    deadline = time.time() + timeout
    last = None
    while time.time() < deadline:
        try:
            last = predicate()
            if last:
                return last
        except Exception as e:  # the tree changes while we read it
            last = e
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what} (last: {last!r})")


def check(what, actual, expected):
    if actual != expected:
        raise AssertionError(f"{what}: expected {expected!r}, got {actual!r}")


def walk(node):
    """Every node below `node` in the accessibility tree."""
    for child in node:
        if child is not None:
            yield child
            yield from walk(child)


def start_accessibility_bus():
    """The AT-SPI bus of this D-Bus session, ready to take a program."""
    bus = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # A program started before the accessibility bus answers never joins
    # it: wait until the bus gives its address and the registry answers.
    wait_for("the accessibility bus", lambda: subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
         "org.a11y.Bus.GetAddress"], stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL).returncode == 0, 30)
    wait_for("the accessibility registry", lambda: pyatspi.Registry.getDesktop(0).childCount >= 0, 30)
    return bus


def stop(*processes):
    for p in processes:
        p.terminate()
        try:
            p.wait(5)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


class Display:
    """A private Xvfb and, unless told otherwise, the AT-SPI bus on it (one
    per D-Bus session)."""

    def __init__(self, size="1024x768", accessibility=True):
        self.size = size
        self.accessibility = accessibility

    def __enter__(self):
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{self.size}x24", "-nolisten", "tcp",
             "-ardelay", str(int(REPEAT_DELAY * 1000)), "-arinterval", str(int(REPEAT_INTERVAL * 1000)),
             # Without -noreset the server starts afresh, keyboard map and all,
             # whenever its last client leaves, as xmodmap does right away.
             "-noreset"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(r)
        self.name = ":" + number.decode().strip()
        os.environ["DISPLAY"] = self.name
        os.environ.pop("WAYLAND_DISPLAY", None)
        put_on_spare_keys(EXTRA_KEYS)
        self.atspi = start_accessibility_bus() if self.accessibility else None
        return self

    def __exit__(self, *exc):
        stop(*[p for p in (self.atspi, self.xvfb) if p])


class App:
    """The program running in its own directory, seen as a user sees it."""

    def __init__(self, directory):
        self.dir = directory
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
        env.pop("QT_QPA_PLATFORM", None)
        # Once in a long while (seen once in a run of about 180 starts, after
        # many programs killed by strace) the registry never lists a program
        # whose window is on the screen: such a start is tried once more.
        for attempt in (1, 2):
            # What Qt says of its accessibility bridge goes into the failure.
            self.log = tempfile.TemporaryFile()
            self.proc = subprocess.Popen([EXE], cwd=directory, env=env,
                                         stdout=subprocess.DEVNULL, stderr=self.log,
                                         start_new_session=True)
            try:
                self.root = wait_for("the window in the accessibility tree", self._find_app, 30)
                break
            except AssertionError as e:
                why = f"{e}; the registry lists {self._listed()}; the program said: {self._said()!r}"
                if attempt == 2 or self.proc.poll() is not None:
                    raise AssertionError(why) from None
                print(f"the registry did not list the program ({why}); starting it again", flush=True)
                self.stop()
        wait_for("the record view", lambda: self.control("Label1"))

    def _find_app(self):
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == self.proc.pid:
                for child in app:
                    if child is not None and child.name == "Form1":
                        return app
        return None

    def _listed(self):
        try:
            return [(a.name, a.get_process_id()) for a in pyatspi.Registry.getDesktop(0) if a is not None]
        except Exception as e:  # the registry itself is what failed
            return f"nothing ({e})"

    def _said(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")[-800:]

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()

    # -- reading --
    def control(self, name):
        x, y, _, _ = PLACES[name]
        want = (ORIGIN[0] + x, ORIGIN[1] + y)
        form = next(c for c in self.root if c is not None and c.name == "Form1")
        for node in walk(form):
            ext = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            if (ext.x, ext.y) == want and node.getRoleName() not in ("filler", "panel"):
                return node
        return None

    def text(self, name):
        node = self.control(name)
        if node.getRoleName() in ("label", "status bar", "push button", "check box", "radio button"):
            return node.name
        return node.queryText().getText(0, -1)

    def focused(self):
        """The name of the control that holds the keyboard focus, or None."""
        for name in PLACES:
            node = self.control(name)
            if node is not None and node.getState().contains(pyatspi.STATE_FOCUSED):
                return name
        return None

    def named(self, role, name):
        """The node of the window with `role` and accessible name `name`, or None."""
        form = next(c for c in self.root if c is not None and c.name == "Form1")
        return next((n for n in walk(form) if n.getRoleName() == role and n.name == name), None)

    def state(self, name, state):
        return self.control(name).getState().contains(state)

    def enabled(self, name):
        return self.state(name, pyatspi.STATE_SENSITIVE)

    def nav(self):
        return tuple(self.enabled(n) for n in NAV)

    def boxes(self):
        """The open message boxes: (title, texts, button names)."""
        found = []
        for top in self.root:
            if top is None or top.name == "Form1":
                continue
            if not top.getState().contains(pyatspi.STATE_SHOWING):
                continue
            texts = [n.name for n in walk(top) if n.getRoleName() == "label" and n.name]
            buttons = [n.name for n in walk(top) if n.getRoleName() == "push button"]
            found.append((top.name, texts, buttons))
        return found

    def box_has_focus(self):
        """True once an open box holds the keyboard focus, so that a key
        pressed now goes to the box and not to the main window."""
        for top in self.root:
            if top is None or top.name == "Form1":
                continue
            if any(n.getState().contains(pyatspi.STATE_FOCUSED) for n in walk(top)):
                return True
        return False

    def answer_box(self, key):
        # The focus event comes through the accessibility bus, which lags
        # far behind the screen when both cores are busy (seen once past 8 s
        # with the box drawn): a box that never takes the focus still fails.
        wait_for("the box to hold the focus", self.box_has_focus, 30)
        self.key(key)
        wait_for("the box closed", lambda: not self.boxes())

    def file(self):
        with open(os.path.join(self.dir, "dings.dat"), "rb") as f:
            return f.read()

    # -- acting, with real X events --
    def click(self, name):
        x, y, w, h = PLACES[name]
        xdotool("mousemove", "--sync", str(ORIGIN[0] + x + w // 2), str(ORIGIN[1] + y + h // 2))
        xdotool("click", "1")

    def type(self, text):
        missing = {c for c in text if not c.isascii()} - set(EXTRA_LETTERS)
        if missing:  # xdotool would bind them for a moment: see EXTRA_LETTERS
            raise AssertionError(f"add {''.join(sorted(missing))!r} to EXTRA_LETTERS")
        xdotool("type", "--delay", "30", text)

    def key(self, *keys):
        xdotool("key", "--delay", "30", *keys)

    def replace_text(self, name, text):
        self.click(name)
        self.key("ctrl+a", "BackSpace")
        self.type(text)


def rgb_pixels(command):
    """The RGB bytes of the PPM image that `command` writes to its output."""
    ppm = subprocess.run(command, check=True, capture_output=True).stdout
    return ppm.split(b"\n", 3)[3]  # after P6, the size and the maximum value


def screen_pixels(x, y, w, h):
    """The screen's pixels in a rectangle, as RGB bytes."""
    return rgb_pixels(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", "ppm:-"])


def dark_pixels(x, y, w, h):
    rgb = screen_pixels(x, y, w, h)
    return sum(1 for i in range(0, len(rgb) - 2, 3) if rgb[i] + rgb[i + 1] + rgb[i + 2] < 200)


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


def xmodmap(*expressions):
    args = [a for e in expressions for a in ("-e", e)]
    subprocess.run(["xmodmap", *args], check=True)


def put_on_spare_keys(keys):
    """Puts each string's letters on a key that has no symbols yet."""
    table = subprocess.run(["xmodmap", "-pke"], check=True, capture_output=True, text=True).stdout
    spare = [line.split()[1] for line in table.splitlines() if line.rstrip().endswith("=")]
    if len(spare) < len(keys):
        raise RuntimeError("not enough spare keys for the extra letters")
    xmodmap(*(f"keycode {code} = " + " ".join(f"U{ord(c):04X}" for c in letters)
              for code, letters in zip(spare, keys)))


# ---- the scenarios ----

def first_start_in_an_empty_directory(app):
    check("dings.dat", app.file(), b"")
    check("Label1", app.text("Label1"), "[error in pos]")
    check("Label2", app.text("Label2"), "2")
    check("navigation", app.nav(), (False, False, True, True))
    check("safety", app.state("CheckBox1", pyatspi.STATE_CHECKED), True)
    check("apply", app.enabled("Button5"), False)


PEOPLE = [("Jürgen", "Weiß", 42, 0), ("Käthe", "Groß", 7, 1), ("Björn", "Süßmann", 63, 0)]


def add_three_records(app):
    expected = b""
    for name1, name2, age, female in PEOPLE:
        app.click("Button4")  # new
        wait_for("editing", lambda: app.enabled("Button5"))
        app.click("Edit1")
        app.type(name1)
        app.click("Edit2")
        app.type(name2)
        app.replace_text("SpinEdit1", str(age))
        app.click("RadioButton2" if female else "RadioButton1")
        app.click("Button5")  # apply
        expected += record(name1, name2, age, female)
        wait_for("the record on disk", lambda: app.file() == expected)
    check("the file, byte for byte in Windows-1252", app.file(), expected)
    check("Label1", app.text("Label1"), "2: Björn, Süßmann (63) m.")
    check("navigation at the last record", app.nav(), (True, True, False, False))


def navigate(app):
    steps = [("Button8", "0: Jürgen, Weiß (42) m.", (False, False, True, True)),
             ("Button7", "1: Käthe, Groß (7) f.", (True, True, True, True)),
             ("Button9", "2: Björn, Süßmann (63) m.", (True, True, False, False)),
             ("Button6", "1: Käthe, Groß (7) f.", (True, True, True, True))]
    for button, line, nav in steps:
        app.click(button)
        wait_for(line, lambda: app.text("Label1") == line)
        check(f"navigation after {button}", app.nav(), nav)
        check("Edit1", app.text("Edit1"), line.split(": ")[1].split(",")[0])


def edit_a_record(app):
    app.click("Button3")  # edit, at position 1
    wait_for("editing", lambda: app.enabled("Button5"))
    app.replace_text("Edit1", "Zoë")
    app.click("Button5")
    want = record("Zoë", "Groß", 7, 1)
    wait_for("record 1 rewritten", lambda: app.file()[28:56] == want)
    check("Label1", app.text("Label1"), "1: Zoë, Groß (7) f.")
    check("safety back on", app.state("CheckBox1", pyatspi.STATE_CHECKED), True)


def spin_field_clamps_on_leaving(app):
    app.click("Button3")
    wait_for("editing", lambda: app.enabled("Button5"))
    app.replace_text("SpinEdit1", "150")
    check("typed", app.text("SpinEdit1"), "150")
    app.key("Tab")  # a real focus change
    wait_for("the nearer bound", lambda: app.text("SpinEdit1") == "100")
    app.click("Button5")
    wait_for("age 100 stored", lambda: app.file()[28 + 26] == 100)


def remove_with_escape_then_enter(app):
    before = app.file()
    app.click("Button10")
    box = wait_for("the question", lambda: app.boxes())[0]
    check("question title", box[0], "Bestätigen")
    check("question", "Wollen sie den Datensatz #1 wirklich entfernen??" in box[1], True)
    check("buttons", sorted(box[2]), ["Ja", "Nein"])
    app.answer_box("Escape")
    check("the file after Escape", app.file(), before)

    app.click("Button10")
    wait_for("the question", lambda: app.boxes())
    app.answer_box("Return")
    wait_for("record 1 removed", lambda: app.file() == before[:28] + before[56:])
    check("Label1", app.text("Label1"), "0: Jürgen, Weiß (42) m.")


def undo_and_redo_by_keyboard(app):
    """Ctrl+D removes the record on show, Ctrl+Z brings it back at its place,
    Ctrl+Y removes it again, and Ctrl+Shift+Z after another Ctrl+Z too; the
    last Ctrl+Z leaves the file as it was."""
    before = app.file()
    shown = app.text("Label1")
    app.click("Edit1")
    wait_for("Edit1 focused", lambda: app.focused() == "Edit1")
    app.key("ctrl+d")
    wait_for("the question", lambda: app.boxes())
    app.answer_box("Return")
    wait_for("the record removed", lambda: len(app.file()) == len(before) - 28)
    removed = app.file()
    for keys, expected in (("ctrl+z", before), ("ctrl+y", removed), ("ctrl+z", before),
                           ("ctrl+shift+z", removed), ("ctrl+z", before)):
        app.key(keys)
        wait_for(f"the file after {keys}", lambda: app.file() == expected)
    wait_for("the record shown again", lambda: app.text("Label1") == shown)
    check("no box", app.boxes(), [])


def held_return_never_answers_the_question(app):
    """Return held down on a focused "delete": the press opens the question,
    the key's repeats and its release must not answer it."""
    before = app.file()
    app.click("Edit1")
    wait_for("Edit1 focused", lambda: app.focused() == "Edit1")
    app.key("shift+Tab")
    wait_for("delete focused", lambda: app.focused() == "Button10")
    xdotool("keydown", "Return")
    try:
        wait_for("the question", app.box_has_focus)
        time.sleep(REPEAT_DELAY + 10 * REPEAT_INTERVAL)  # held: ten repeats and more
    finally:
        xdotool("keyup", "Return")
    # Tab moves the box's focus from "Ja" to "Nein"; once it has, every
    # repeat sent before it has been handled.
    app.key("Tab")
    wait_for("Nein focused", lambda: any(n.name == "Nein" and n.getState().contains(pyatspi.STATE_FOCUSED)
                                         for top in app.root if top is not None and top.name != "Form1"
                                         for n in walk(top)))
    check("the question still open", len(app.boxes()), 1)
    check("the file while the key was held", app.file(), before)
    app.answer_box("Escape")
    check("the file after Escape", app.file(), before)


def error_box_when_the_file_is_removed(app):
    os.remove(os.path.join(app.dir, "dings.dat"))
    app.click("Button7")
    box = wait_for("the error box", lambda: app.boxes())[0]
    check("error box title", box[0], "dings")
    check("error text", "Datei nicht gefunden." in box[1], True)
    app.answer_box("Return")
    check("still running", app.proc.poll(), None)
    with open(os.path.join(app.dir, "dings.dat"), "wb") as f:
        f.write(record("Neu", "Da", 1, 1) + record("Noch", "Einer", 2, 0))
    app.click("Button7")
    wait_for("the program answers again", lambda: app.text("Label1") == "1: Noch, Einer (2) m.")


SPOKEN = {  # what a screen reader says: the accessible name of each control
    "Button8": "First record", "Button6": "Previous record", "Button7": "Next record",
    "Button9": "Last record", "Edit1": "First name", "Edit2": "Second name", "SpinEdit1": "Age",
    "Button4": "new", "Button3": "edit", "Button10": "delete", "Button5": "apply",
    "CheckBox1": "safety", "RadioButton1": "male", "RadioButton2": "female",
}


def screen_reader_names(app):
    for name, spoken in SPOKEN.items():
        node = app.control(name)
        check(f"accessible name of {name}", node.name, spoken)
        check(f"{name} has a description", bool(node.description), True)
    for label in ("Label1", "Label2"):  # read with their data, described by what they are
        node = app.control(label)
        check(f"{label} is read as its text", node.name, app.text(label))
        check(f"{label} has a description", bool(node.description), True)


def names_are_shown_as_plain_text(app):
    with open(os.path.join(app.dir, "dings.dat"), "wb") as f:
        f.write(record("<h1>Ida", "<b>Bob", 3, 1) + record("&lt;3", "a<br>b", 4, 0))
    app.click("Button8")
    line = "0: <h1>Ida, <b>Bob (3) f."
    wait_for("the names as they are", lambda: app.text("Label1") == line)
    ext = app.control("Label1").queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    check("one line of window font, no heading", ext.height < 20, True)
    app.click("Button7")
    wait_for("entities and tags shown", lambda: app.text("Label1") == "1: &lt;3, a<br>b (4) m.")


def keyboard_only(app):
    with open(os.path.join(app.dir, "dings.dat"), "wb") as f:
        f.write(b"".join(record(*p) for p in PEOPLE))
    app.click("Button8")
    wait_for("the first of three", lambda: app.text("Label1") == "0: Jürgen, Weiß (42) m.")
    app.click("Edit1")
    wait_for("Edit1 focused", lambda: app.focused() == "Edit1")
    app.key("shift+Tab")  # backwards from the first control: the last, not the window
    wait_for("delete focused", lambda: app.focused() == "Button10")
    app.key("Tab")
    wait_for("Edit1 focused again", lambda: app.focused() == "Edit1")
    path = ["Edit1"]  # Tab on to "next", one control at a time
    while path[-1] != "Button7" and len(path) < 20:
        app.key("Tab")
        path.append(wait_for("the focus to move on", lambda: (lambda now: now != path[-1] and now)(app.focused())))
    check("Tab order up to next", path, ["Edit1", "Edit2", "SpinEdit1", "Button7"])
    app.key("Return")
    wait_for("Enter clicked next", lambda: app.text("Label1").startswith("1: "))
    app.key("shift+Tab")  # to "previous"
    wait_for("previous focused", lambda: app.focused() == "Button6")
    app.key("KP_Enter")
    wait_for("keypad Enter clicked previous", lambda: app.text("Label1").startswith("0: "))


def paste_into_a_name(app):
    app.click("Button3")  # edit
    wait_for("editing", lambda: app.enabled("Button5"))
    for clip, kept in (("Zeile1\nZeile2", "Zeile1"), ("Mü😀ller", "Müller")):
        owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"],
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        owner.stdin.write(clip.encode())
        owner.stdin.close()
        try:
            app.click("Edit1")
            app.key("ctrl+a", "ctrl+v")
            wait_for(f"{kept!r} pasted", lambda: app.text("Edit1") == kept)
        finally:
            owner.terminate()
            owner.wait(5)
    app.click("Button5")
    wait_for("the pasted name on disk", lambda: app.file()[:12] == record("Müller", "", 0, 0)[:12])
    check("Label1", app.text("Label1").split(",")[0], "0: Müller")


def out_of_file_handles(app):
    """With the process's limit of open files lowered from outside, the error
    box still appears, painted, and the window goes on repainting."""
    pid = str(app.proc.pid)
    soft = subprocess.run(["prlimit", "--pid", pid, "--nofile", "--output", "SOFT", "--noheadings"],
                          check=True, capture_output=True, text=True).stdout.strip()
    open_fds = {int(n) for n in os.listdir(f"/proc/{pid}/fd")}
    lowest_free = min(set(range(len(open_fds) + 1)) - open_fds)
    x, y, w, h = PLACES["Button5"]
    apply_button = (ORIGIN[0] + x, ORIGIN[1] + y, w, h)
    for limit, toggle in ((lowest_free, "Button3"), (5, "CheckBox1")):
        before = screen_pixels(*apply_button)
        subprocess.run(["prlimit", "--pid", pid, f"--nofile={limit}:"], check=True)
        try:
            app.click(toggle)  # changes safety mode, then fails to open the file
            box = wait_for("the error box", lambda: app.boxes())[0]
            check(f"error text at limit {limit}", "Zu viele Dateien geöffnet." in box[1], True)
            top = next(t for t in app.root if t is not None and t.name == box[0])
            e = top.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            wait_for(f"the box painted at limit {limit}", lambda: dark_pixels(e.x, e.y, e.width, e.height) > 100)
            app.answer_box("Return")
            wait_for(f"the window repainted at limit {limit}", lambda: screen_pixels(*apply_button) != before)
        finally:
            subprocess.run(["prlimit", "--pid", pid, f"--nofile={soft}:"], check=True)
    app.click("Button9")  # handles are back: the next click works
    wait_for("the last record", lambda: app.text("Label1").startswith("2: "))
    check("no box", app.boxes(), [])


def layout_switch_while_typing(app):
    """The keyboard layout changes while the program runs: the same keys give
    the new layout's letters at once, and the old ones once switched back."""
    app.click("Button3")
    wait_for("editing", lambda: app.enabled("Button5"))
    app.click("Edit1")
    app.key("ctrl+a", "BackSpace")
    keys = ("29", "47", "48")  # y ; ' on a US keyboard, z ö ä on a German one
    try:
        for layout in ("us", "de", "us"):
            subprocess.run(["setxkbmap", "-layout", layout], check=True)
            app.key(*keys)
        wait_for("every letter in its layout", lambda: app.text("Edit1") == "y;'zöäy;'")
    finally:
        put_on_spare_keys(EXTRA_KEYS)  # a new layout drops them
    app.click("CheckBox1")  # safety back on: the typing is dropped
    wait_for("safety on", lambda: app.state("CheckBox1", pyatspi.STATE_CHECKED))


def show_first(app):
    """Shows record 0 as it is in the file now, with safety on."""
    if app.enabled("Button8"):
        app.click("Button8")
    else:  # at position 0 already: edit and back read it again
        app.click("Button3")
        app.click("CheckBox1")


def control_bytes_shown_as_pictures(app):
    stored = record("A\tB\nC\rD\0E", "x\x01y\x7f", 30, 1)
    with open(os.path.join(app.dir, "dings.dat"), "wb") as f:
        f.write(stored)
    show_first(app)
    line = "0: A\u2409B\u240aC\u240dD\u2400E, x\u2401y\u2421 (30) f."
    wait_for("every control byte in its picture", lambda: app.text("Label1") == line)
    ext = app.control("Label1").queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    check("the summary on one line", ext.height < 20, True)
    check("Edit1", app.text("Edit1"), "A\u2409B\u240aC\u240dD\u2400E")
    app.click("Button3")  # edit, then apply without a change
    wait_for("editing", lambda: app.enabled("Button5"))
    app.click("Button5")
    wait_for("safety back on", lambda: app.state("CheckBox1", pyatspi.STATE_CHECKED))
    check("the bytes written back", app.file(), stored)


def screen_reader_edits_and_age(app):
    with open(os.path.join(app.dir, "dings.dat"), "wb") as f:
        f.write(record("Noch", "Da", 34, 0))
    show_first(app)
    wait_for("the record", lambda: app.text("Label1") == "0: Noch, Da (34) m.")
    age = app.control("SpinEdit1").queryValue()
    check("age range", (age.minimumValue, age.maximumValue, age.currentValue), (0, 100, 34))

    def states():
        return [(app.state(n, pyatspi.STATE_EDITABLE), app.state(n, pyatspi.STATE_READ_ONLY))
                for n in ("Edit1", "SpinEdit1")]
    wait_for("both fields read-only", lambda: [s[1] for s in states()] == [True, True])
    check("the age field's states as the name field's", states()[1], states()[0])
    insert = "Mü中ller"
    app.control("Edit1").queryEditableText().insertText(0, insert, len(insert))
    check("nothing inserted while read-only", app.text("Edit1"), "Noch")

    app.click("Button3")
    wait_for("both fields editable", lambda: states() == [(True, False), (True, False)])
    app.control("Edit1").queryEditableText().insertText(0, insert, len(insert))
    wait_for("what a name can store", lambda: app.text("Edit1") == "MüllerNoch")
    app.click("CheckBox1")  # safety on drops the change
    wait_for("the stored name again", lambda: app.text("Edit1") == "Noch")


def find_by_keyboard(app):
    """Ctrl+F opens the find bar, typing narrows to a record (ß typed as
    "ss"), F3 steps on round the end with a visible notice, Escape closes
    the bar and gives the focus back."""
    with open(os.path.join(app.dir, "dings.dat"), "wb") as f:
        f.write(b"".join(record(*p) for p in PEOPLE))
    show_first(app)
    wait_for("the first of three", lambda: app.text("Label1") == "0: Jürgen, Weiß (42) m.")
    app.click("Edit2")
    wait_for("Edit2 focused", lambda: app.focused() == "Edit2")
    app.key("ctrl+f")
    field = wait_for("the find field", lambda: app.named("text", "Find"))
    wait_for("the find field focused", lambda: field.getState().contains(pyatspi.STATE_FOCUSED))
    app.type("suss")
    wait_for("Süßmann found", lambda: app.text("Label1") == "2: Björn, Süßmann (63) m.")
    app.key("ctrl+a", "BackSpace")
    app.type("gros")
    wait_for("Groß found", lambda: app.text("Label1") == "1: Käthe, Groß (7) f.")
    app.key("ctrl+a", "BackSpace")
    app.type("n")
    wait_for("the first name with an n at or after the record on show",
             lambda: app.text("Label1").startswith("2: "))
    app.key("F3")
    wait_for("round the end, said in the bar",
             lambda: app.text("Label1").startswith("0: ") and app.named("label", "Wrapped to the start."))
    app.key("shift+F3")
    wait_for("back round the start", lambda: app.text("Label1").startswith("2: "))
    app.type("q")
    wait_for("nothing found, said", lambda: app.named("label", "Nothing found for 'nq'."))
    app.key("Escape")
    wait_for("the focus back where it was", lambda: app.focused() == "Edit2")
    bar = app.named("text", "Find")
    check("the bar closed", bar is not None and bar.getState().contains(pyatspi.STATE_SHOWING), False)


def change_from_another_process(app):
    """Another program's change shows at once, with no click: written over,
    replaced by a rename; while editing, the fields stay and the notice
    place says the record underneath changed: the status bar reads it
    before the summary line, which keeps the record."""
    with open(os.path.join(app.dir, "dings.dat"), "wb") as f:
        f.write(b"".join(record(*p) for p in PEOPLE))
    show_first(app)
    wait_for("the first of three", lambda: app.text("Label1") == "0: Jürgen, Weiß (42) m.")
    with open(os.path.join(app.dir, "dings.dat"), "r+b") as f:
        f.write(record("Neu", "Hier", 5, 1))
    wait_for("the record written over, shown", lambda: app.text("Label1") == "0: Neu, Hier (5) f.")
    replacement = os.path.join(app.dir, "dings.new")
    with open(replacement, "wb") as f:
        f.write(record("Ganz", "Neu", 9, 0) + record("Zwei", "Te", 2, 0))
    os.replace(replacement, os.path.join(app.dir, "dings.dat"))
    wait_for("the replaced file, shown", lambda: app.text("Label1") == "0: Ganz, Neu (9) m.")
    wait_for("next enabled for the second record", lambda: app.enabled("Button7"))
    app.click("Button3")
    wait_for("editing", lambda: app.enabled("Button5"))
    app.replace_text("Edit1", "Meins")
    with open(os.path.join(app.dir, "dings.dat"), "r+b") as f:
        f.write(record("Fremd", "X", 1, 0))
    wait_for("the change underneath, said",
             lambda: app.text("Label1") == "Der angezeigte Datensatz wurde von einem anderen Programm geändert. "
                                           "0: Ganz, Neu (9) m.")
    check("the typing kept", app.text("Edit1"), "Meins")
    app.click("CheckBox1")  # safety on: the typing dropped, the record as it is now
    wait_for("the other program's record",
             lambda: app.text("Label1") == "Ihre Änderungen wurden verworfen. 0: Fremd, X (1) m.")


def list_window(app):
    """The list window's frame while it is on the screen, or None."""
    for top in app.root:
        if top is not None and top.name.startswith("List of dings.dat") and \
                top.getState().contains(pyatspi.STATE_SHOWING):
            return top
    return None


def list_rows(window):
    """The first names of the rows the list window's table shows."""
    table = next(n for n in walk(window) if n.getRoleName() == "table")
    t = table.queryTable()
    return [t.getAccessibleAt(r, 1).name for r in range(t.nRows)]


def list_by_keyboard(app):
    """Ctrl+L opens the list window with the focus in its filter; typing
    narrows the rows, folded as find folds ("suss" finds "Süßmann"); Tab
    and Return show the record found in the main window, and the list stays
    open; Escape clears the filter, and again closes the list."""
    with open(os.path.join(app.dir, "dings.dat"), "wb") as f:
        f.write(b"".join(record(*p) for p in PEOPLE))
    show_first(app)
    wait_for("the first of three", lambda: app.text("Label1") == "0: Jürgen, Weiß (42) m.")
    app.click("Edit2")
    wait_for("Edit2 focused", lambda: app.focused() == "Edit2")
    app.key("ctrl+l")
    window = wait_for("the list window", lambda: list_window(app))
    field = wait_for("the filter", lambda: next((n for n in walk(window) if n.name == "Filter"
                                                 and n.getRoleName() == "text"), None))
    wait_for("the filter focused", lambda: field.getState().contains(pyatspi.STATE_FOCUSED))
    wait_for("every record listed", lambda: list_rows(window) == ["Jürgen", "Käthe", "Björn"])
    app.type("suss")
    wait_for("the filter narrowing to Süßmann", lambda: list_rows(window) == ["Björn"])
    wait_for("the count", lambda: any(n.name == "1 of 3 records" for n in walk(window)))
    app.key("Tab", "Return")
    wait_for("the record shown in the main window", lambda: app.text("Label1") == "2: Björn, Süßmann (63) m.")
    check("the list still open", list_window(app) is not None, True)
    app.key("Escape")
    wait_for("the filter cleared", lambda: list_rows(window) == ["Jürgen", "Käthe", "Björn"])
    app.key("Escape")
    wait_for("the list closed", lambda: list_window(app) is None)


def window_id(name):
    """The X window whose title is exactly `name`."""
    out = subprocess.run(["xdotool", "search", "--name", f"^{name}$"], capture_output=True, text=True)
    ids = out.stdout.split()
    return int(ids[0]) if len(ids) == 1 else None


def question_over_the_window(app):
    app.click("Button10")
    wait_for("the question", lambda: app.boxes())
    box = wait_for("the question's window", lambda: window_id("Bestätigen"))
    main = window_id("Form1")
    hint = subprocess.run(["xprop", "-id", str(box), "WM_TRANSIENT_FOR"], capture_output=True,
                          text=True).stdout
    check("the question is transient for the window", hint.strip().endswith(hex(main)), True)
    def extents(name):
        top = next(t for t in app.root if t is not None and t.name == name)
        return top.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    b, w = extents("Bestätigen"), extents("Form1")
    # Over the window's middle; with no window manager to draw frames, Qt
    # allows for a frame it guesses (10 by 40 pixels).
    check("the question over the window",
          w.x <= b.x and b.x + b.width <= w.x + w.width and w.y <= b.y and b.y + b.height <= w.y + w.height
          and abs((b.x + b.width // 2) - (w.x + w.width // 2)) <= 50
          and abs((b.y + b.height // 2) - (w.y + w.height // 2)) <= 50, True)
    app.answer_box("Escape")


def window_on_a_small_scaled_screen():
    """The window (680 x 441, 696 x 480 with a usual frame) lies on the
    screen whole. On 800x600 it is moved just enough from its designed place
    200, 146. Scaled by 2 on 1280x1024 its designed width does not fit the
    640 logical pixels: it takes the screen's width less a usual frame, goes
    to the left edge and scrolls; its designed height fits below 32. Checked
    in the screen's own pixels."""
    cases = [("800x600", "1", (104, 120), (680, 441)),
             ("1280x1024", "2", (0, 64), (1248, 882))]
    for screen, scale, place, size in cases:
        work = tempfile.mkdtemp(prefix="dings-e2e-scaled.")
        try:
            with Display(screen, accessibility=False):
                env = dict(os.environ, QT_SCALE_FACTOR=scale)
                env.pop("QT_QPA_PLATFORM", None)
                proc = subprocess.Popen([EXE], cwd=work, env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
                try:
                    window = wait_for("the window", lambda: window_id("Form1"), 30)
                    shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window)],
                                           check=True, capture_output=True, text=True).stdout
                    geometry = dict(line.split("=") for line in shell.split())
                    check(f"the window's place on {screen} at scale {scale}",
                          (int(geometry["X"]), int(geometry["Y"])), place)
                    check(f"its size on {screen} at scale {scale}",
                          (int(geometry["WIDTH"]), int(geometry["HEIGHT"])), size)
                finally:
                    stop(proc)
        finally:
            shutil.rmtree(work, ignore_errors=True)


def things_at_the_journals_name(app):
    """What someone else puts at the journal's name is never read or
    written through: a FIFO does not block the start, a link's target stays
    as it is, and a folder that cannot be removed stops "delete" with a box
    while moving goes on."""
    people = [(f"Name{i}", f"Zweit{i}", i, i % 2) for i in range(30)]
    before = b"".join(record(*p) for p in people)
    work = tempfile.mkdtemp(prefix="dings-e2e-journal.")
    path = os.path.join(work, "dings.dat")
    journal = path + ".undo"
    mine = os.path.join(work, "mine.txt")
    try:
        with open(path, "wb") as f:
            f.write(before)
        with open(mine, "w") as f:
            f.write("the user's own file")
        os.mkfifo(journal)
        other = App(work)
        try:
            check("the FIFO cleared away", os.path.exists(journal), False)
            os.symlink("mine.txt", journal)
            other.click("Button10")
            other.answer_box("Return")
            wait_for("record 0 removed", lambda: other.file() == before[28:])
            with open(mine) as f:
                check("the link's target", f.read(), "the user's own file")
            check("no journal left", os.path.lexists(journal), False)

            os.mkdir(journal)
            with open(os.path.join(journal, "inside"), "w") as f:
                f.write("x")
            other.click("Button9")
            wait_for("the last record", lambda: other.text("Label1") == "28: Name29, Zweit29 (29) f.")
            other.click("Button10")
            wait_for("the question", other.box_has_focus)
            other.key("Return")
            box = wait_for("the refusal", lambda: [b for b in other.boxes() if b[0] == "dings"])[0]
            check("the refusal says why", "im Weg" in " ".join(box[1]), True)
            other.answer_box("Return")
            check("the file after the refusal", other.file(), before[28:])
        finally:
            other.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def killed_at_every_change_of_delete(app):
    """The real program killed (strace injects SIGKILL) at each call of
    "delete" that changes a file, in turn: the next start leaves the file
    exactly as before or after, with no journal beside it."""
    people = [(f"Name{i}", f"Zweit{i}", i, i % 2) for i in range(60)]
    before = b"".join(record(*p) for p in people)
    after = before[28:]
    changes = ("pwrite64", "fdatasync", "fsync", "ftruncate", "unlink")
    kills = 0
    for call in changes:
        for nth in range(1, 100):
            work = tempfile.mkdtemp(prefix="dings-e2e-kill.")
            try:
                path = os.path.join(work, "dings.dat")
                with open(path, "wb") as f:
                    f.write(before)
                victim = App(work)
                tracer = subprocess.Popen(
                    ["strace", "-f", "-o", "/dev/null", "-p", str(victim.proc.pid), "-e", f"trace={call}",
                     "-e", f"inject={call}:signal=KILL:when={nth}"],
                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                try:
                    wait_for("strace attached", lambda: "attached" in tracer.stderr.readline())
                    xdotool("mousemove", "5", "5")  # away first: a synced move to where it is waits long
                    victim.click("Button10")
                    wait_for("the question", victim.box_has_focus)
                    victim.key("Return")
                    # Done once the window shows the record after the
                    # removed one's place: the last step, after every sync.
                    done = wait_for("the delete to end or the program to die", lambda: (
                        "killed" if victim.proc.poll() is not None else
                        "done" if victim.text("Label1") == "1: Name2, Zweit2 (2) m." else None))
                finally:
                    stop(tracer)
                    victim.stop()
                if done == "done":
                    break  # no `nth` call of this kind: the next kind
                kills += 1
                App(work).stop()  # its start-up is the next action
                with open(path, "rb") as f:
                    left = f.read()
                check(f"the file after a kill at {call} #{nth}", left in (before, after), True)
                check(f"a journal after a kill at {call} #{nth}", os.path.exists(path + ".undo"), False)
                check(f"files beside the data after a kill at {call} #{nth}", os.listdir(work), ["dings.dat"])
            finally:
                shutil.rmtree(work, ignore_errors=True)
    check("kills made", kills >= len(changes), True)


SCENARIOS = [first_start_in_an_empty_directory, add_three_records, navigate, edit_a_record,
             spin_field_clamps_on_leaving, remove_with_escape_then_enter, undo_and_redo_by_keyboard,
             held_return_never_answers_the_question,
             error_box_when_the_file_is_removed, screen_reader_names,
             names_are_shown_as_plain_text, keyboard_only, paste_into_a_name,
             out_of_file_handles, layout_switch_while_typing, control_bytes_shown_as_pictures,
             screen_reader_edits_and_age, find_by_keyboard, list_by_keyboard, change_from_another_process,
             question_over_the_window, things_at_the_journals_name,
             killed_at_every_change_of_delete]
# Each on a screen of its own.
ALONE = [window_on_a_small_scaled_screen]


def main():
    failures = 0
    work = tempfile.mkdtemp(prefix="dings-e2e.")
    try:
        with Display():
            app = App(work)
            try:
                for scenario in SCENARIOS:
                    try:
                        scenario(app)
                        print(f"PASS {scenario.__name__}", flush=True)
                    except Exception:
                        failures += 1
                        os.makedirs(ARTIFACTS, exist_ok=True)
                        shot = os.path.join(ARTIFACTS, f"{scenario.__name__}.png")
                        subprocess.run(["import", "-window", "root", shot], check=False)
                        print(f"FAIL {scenario.__name__} (screenshot: {shot})", flush=True)
                        traceback.print_exc()
                        break  # later scenarios build on this one
            finally:
                app.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for scenario in ALONE:
        try:
            scenario()
            print(f"PASS {scenario.__name__}", flush=True)
        except Exception:
            failures += 1
            print(f"FAIL {scenario.__name__}", flush=True)
            traceback.print_exc()
    print("all scenarios passed" if not failures else f"{failures} scenario(s) failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
