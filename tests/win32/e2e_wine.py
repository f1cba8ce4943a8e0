#!/usr/bin/env python3
"""dings.exe under wine, driven through the X server as a person would.

Starts the program in an empty folder, adds two records with umlauts by
mouse and keyboard, moves between them, deletes with the question (Escape,
then Ja) and meets the error box once the file is gone. On the way: the
taskbar button's title, the read-only fields' colour, the age field's
decimal separator (a comma in the test prefix) and its held
arrow, the summary line drawn whole after a move, scroll bars in a window
made smaller. Then control pictures in a face that holds them, the list window by
keyboard (Ctrl+L, typing, Return, Escape), and, where
a tmpfs can be mounted, a full disk that keeps browsing. What the window
shows is read with peek.exe (each control's text, asked for across
processes) and from the screen's pixels; what the program wrote is read
from dings.dat.

Usage, in a session (wine-run --exec): e2e_wine.py dings.exe peek.exe
DINGS_SCREENSHOT=FILE.png keeps a picture of the window with two records.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

EXE, PEEK = sys.argv[1], sys.argv[2]


def wait_for(what, check, seconds=30):
    """Polls until check() gives something; the deadline only bounds a failure."""
    deadline = time.monotonic() + seconds
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError(f"gave up waiting for {what}")
        time.sleep(0.05)


class Control:
    def __init__(self, line):
        cls, self.text, enabled, visible, focused, place = line.split("|")
        self.cls = cls.lower()
        self.enabled, self.visible, self.focused = enabled == "1", visible == "1", focused == "1"
        self.left, self.top, self.width, self.height = map(int, place.split(","))


def peek(title):
    """The window titled `title` and its controls, or None when it is not up."""
    run = subprocess.run(["wine", PEEK, title], capture_output=True, text=True, encoding="utf-8")
    if run.returncode != 0:
        return None
    return [Control(line) for line in run.stdout.splitlines() if line.count("|") == 5]


def frame(title):
    """What the window's frame shows: scrollbars, owner, taskbar."""
    run = subprocess.run(["wine", PEEK, "--frame", title], capture_output=True, text=True, encoding="utf-8",
                         check=True)
    return dict(line.split("=", 1) for line in run.stdout.splitlines() if "=" in line)


def grab(x, y, width, height):
    """The screen's pixels in that rectangle, as RGB bytes."""
    return subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "-depth", "8",
                           "rgb:-"], capture_output=True, check=True).stdout


def settled(x, y, width, height):
    """The pixels once two looks in a row agree: drawing is done."""
    last = [None]

    def same():
        now = grab(x, y, width, height)
        done, last[0] = now == last[0], now
        return now if done else None
    return wait_for("the pixels to settle", same)


def x_window(title):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                         capture_output=True, text=True).stdout.split()
    return out[0] if out else None


def record(name1, name2, age, female):
    def field(name):
        data = name.encode("cp1252")
        return bytes([len(data)]) + data + bytes(10 - len(data))
    return bytes(4) + field(name1) + field(name2) + struct.pack("BB", age, female)


class App:
    def __init__(self, folder):
        self.folder = folder
        self.proc = subprocess.Popen(["wine", EXE], cwd=folder)
        self.wid = wait_for("the window", lambda: x_window("Form1"), 60)
        self.controls = wait_for("the window's controls", lambda: peek("Form1"))

    def geometry(self):
        return {k: int(v) for k, v in (line.split("=") for line in subprocess.run(
            ["xdotool", "getwindowgeometry", "--shell", self.wid], capture_output=True, text=True).stdout.split())
            if k in ("X", "Y", "WIDTH", "HEIGHT")}

    def client_origin(self):
        """Where the client area lies in the window, and on the screen."""
        # Wine draws the frame itself: the client area lies at the bottom of
        # the X window, a border's width from its sides.
        g = self.geometry()
        client = peek("Form1")[0]
        border = (g["WIDTH"] - client.width) // 2
        top = g["HEIGHT"] - client.height - border
        return border, top, g["X"] + border, g["Y"] + top

    def background(self, control):
        """A few pixels at the blank right end of a field, clear of text and caret."""
        _, _, x, y = self.client_origin()
        return settled(x + control.left + control.width - 9, y + control.top + control.height // 2 - 2, 4, 4)

    def pixels(self, control, inset=0):
        """The control's pixels on the screen, once drawn."""
        _, _, x, y = self.client_origin()
        return settled(x + control.left + inset, y + control.top + inset, control.width - 2 * inset,
                       control.height - 2 * inset)

    def data(self):
        with open(os.path.join(self.folder, "dings.dat"), "rb") as f:
            return f.read()

    def control(self, cls, text=None, nth=0):
        found = [c for c in peek("Form1")[1:] if c.cls == cls and (text is None or c.text == text)]
        assert len(found) > nth, f"no {cls} {text!r} in the window"
        return found[nth]

    def drag_size_to(self, width, height):
        """Drags the window's lower right corner, as a person makes it smaller or larger."""
        g = self.geometry()
        for step in (["mousemove", "--window", self.wid, str(g["WIDTH"] - 2), str(g["HEIGHT"] - 2)],
                     ["mousedown", "1"], ["mousemove", "--window", self.wid, str(width), str(height)],
                     ["mouseup", "1"]):
            subprocess.run(["xdotool"] + step, check=True)
            time.sleep(0.3)
        wait_for("the new size", lambda: abs(self.geometry()["WIDTH"] - width) < 10)

    def click(self, control):
        border, top, _, _ = self.client_origin()
        x, y = border + control.left + control.width // 2, top + control.top + control.height // 2
        subprocess.run(["xdotool", "mousemove", "--window", self.wid, str(x), str(y), "click", "1"], check=True)

    def button(self, caption):
        self.click(self.control("button", caption))

    def type_into(self, control, text):
        self.click(control)
        wait_for("the focus in the field", lambda: self.control(control.cls, nth=0) and any(
            c.focused and c.left == control.left and c.top == control.top for c in peek("Form1")))
        subprocess.run(["xdotool", "key", "End"] + ["BackSpace"] * 12, check=True)
        subprocess.run(["xdotool", "type", "--delay", "30", text], check=True)
        try:
            wait_for(f"{text!r} in the field", lambda: any(
                c.text == text and c.left == control.left and c.top == control.top for c in peek("Form1")))
        except AssertionError:
            now = [c.text for c in peek("Form1") if c.left == control.left and c.top == control.top]
            raise AssertionError(f"{text!r} typed, the field shows {now}")

    def label1_control(self):
        return [c for c in peek("Form1") if c.cls == "static" and c.top > 300][0]

    def label1(self):
        return self.label1_control().text

    def fields(self):
        """The two name fields and the age field, top to bottom."""
        edits = [c for c in peek("Form1") if c.cls == "edit" and c.visible]
        return sorted(edits, key=lambda c: (c.top, c.left))

    def add(self, name1, name2, age, female):
        self.button("new")
        edits = self.fields()
        self.type_into(edits[0], name1)
        self.type_into(edits[1], name2)
        self.type_into(edits[2], str(age))
        self.button("female" if female else "male")
        size = len(self.data())
        self.button("apply")
        wait_for("the record in the file", lambda: len(self.data()) == size + 28)


def box(title):
    controls = peek(title)
    # Ready for a key once something inside it has the focus.
    return controls if controls and any(c.focused for c in controls[1:]) else None


def main():
    folder = tempfile.mkdtemp(prefix="dings-e2e-")
    app = App(folder)
    try:
        assert app.data() == b"", "a new empty dings.dat"
        assert app.label1() == "[error in pos]", app.label1()

        # The taskbar shows the application's title; the caption stays.
        shown = frame("Form1")
        assert shown["taskbar"] == "dings" and shown["owner"] == "dings", shown
        assert shown["scrollbars"] == "none", shown

        # Read-only fields keep a field's colour: the same as editable ones.
        read_only = [app.background(c) for c in app.fields()]
        app.button("new")
        wait_for("editing", lambda: app.control("button", "apply").enabled)
        editable = [app.background(c) for c in app.fields()]
        assert editable == read_only, f"read-only fields look different: {read_only[0][:3]} {editable[0][:3]}"

        # The age field takes the locale's decimal separator, a comma in
        # the test prefix.
        age = app.fields()[2]
        app.type_into(age, "1,5")
        # Held for 1.5 s from 0, the up arrow steps at once, after 400 ms,
        # then every 100 ms: 12. Timers never come early, so however slow
        # the machine, no more than that for the time it was held.
        app.type_into(age, "0")
        arrows = [c for c in peek("Form1") if c.cls == "msctls_updown32"][0]
        border, top, _, _ = app.client_origin()
        subprocess.run(["xdotool", "mousemove", "--window", app.wid, str(border + arrows.left + arrows.width // 2),
                        str(top + arrows.top + arrows.height // 4)], check=True)
        pressed = time.monotonic()
        subprocess.run(["xdotool", "mousedown", "1"], check=True)
        time.sleep(1.5)
        subprocess.run(["xdotool", "mouseup", "1"], check=True)
        held = time.monotonic() - pressed
        reached = int(wait_for("the age", lambda: app.fields()[2].text))
        most = 2 + int((held - 0.4) / 0.1)
        print(f"the up arrow held {held:.2f} s reached {reached} (at most {most})")
        assert 2 <= reached <= most, (reached, held)

        app.add("Jürgen", "Weiß", 44, True)
        assert app.data() == record("Jürgen", "Weiß", 44, 1), app.data()
        app.add("Ärger", "Öl", 7, False)
        assert app.data() == record("Jürgen", "Weiß", 44, 1) + record("Ärger", "Öl", 7, 0)
        if os.environ.get("DINGS_SCREENSHOT"): # the window alone, frame and all
            g = app.geometry()
            subprocess.run(["import", "-window", "root", "-crop", f"{g['WIDTH']}x{g['HEIGHT']}+{g['X']}+{g['Y']}",
                            "+repage", os.environ["DINGS_SCREENSHOT"]], check=True)

        # A wider summary line is drawn whole: as a full repaint draws it.
        app.button("Button8")
        wait_for("the first record", lambda: app.label1() == "0: Jürgen, Weiß (44) f.")
        label = app.label1_control()
        after_move = app.pixels(label)
        subprocess.run(["wine", PEEK, "--repaint", "Form1"], check=True)
        assert app.pixels(label) == after_move, "the summary line was not drawn whole"
        app.button("Button7")
        wait_for("the second record", lambda: app.label1() == "1: Ärger, Öl (7) m.")

        before = app.data()
        app.button("delete")
        question = wait_for("the question", lambda: box("Bestätigen"))
        texts = [c.text for c in question[1:]]
        assert "Wollen sie den Datensatz #1 wirklich entfernen??" in texts, texts
        assert [c.text for c in question[1:] if c.cls == "button"] == ["&Ja", "&Nein"], texts
        assert [c.text for c in question[1:] if c.focused] == ["&Ja"], texts
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        wait_for("the question to close", lambda: peek("Bestätigen") is None)
        assert app.data() == before, "Escape removed nothing"

        app.button("delete")
        wait_for("the question again", lambda: box("Bestätigen"))
        subprocess.run(["xdotool", "key", "Return"], check=True)
        wait_for("the record removed", lambda: app.data() == record("Jürgen", "Weiß", 44, 1))
        wait_for("the first record on show", lambda: app.label1() == "0: Jürgen, Weiß (44) f.")

        # Made smaller than its controls, the window shows scroll bars, and
        # Tab scrolls the focused control into view.
        app.click(app.fields()[0])
        app.drag_size_to(160, 160)
        wait_for("scroll bars", lambda: frame("Form1")["scrollbars"] == "HV")
        for _ in range(12):
            subprocess.run(["xdotool", "key", "Tab"], check=True)
            if [c for c in peek("Form1") if c.focused and c.text == "delete"]:
                break
        client = peek("Form1")[0]
        delete = app.control("button", "delete")
        assert delete.focused and 0 <= delete.left and delete.left + delete.width <= client.width, delete.__dict__
        app.drag_size_to(900, 700)
        wait_for("no scroll bars", lambda: frame("Form1")["scrollbars"] == "none")
        last = app.control("button", "Button9")
        assert (last.left, last.top) == (576, 328), last.__dict__

        os.remove(os.path.join(folder, "dings.dat"))
        app.button("edit")
        error = wait_for("the error box", lambda: box("dings"))
        assert "Datei nicht gefunden." in [c.text for c in error[1:]], [c.text for c in error]
        assert [c.text for c in error[1:] if c.cls == "button"] == ["OK"]
        subprocess.run(["xdotool", "key", "Return"], check=True)
        wait_for("the error box to close", lambda: peek("dings") is None)

        subprocess.run(["xdotool", "key", "alt+F4"], check=True)
        assert app.proc.wait(timeout=30) == 0
    finally:
        if app.proc.poll() is None:
            app.proc.kill()
        subprocess.run(["rm", "-rf", folder])
    control_pictures()
    list_window()
    full_disk()
    print("end to end under wine: passed")


def control_pictures():
    """A tab and a line feed in a name show as their pictures: different
    glyphs, not the same empty box."""
    folder = tempfile.mkdtemp(prefix="dings-e2e-")
    with open(os.path.join(folder, "dings.dat"), "wb") as f:
        f.write(record("\t", "", 1, 0) + record("\n", "", 2, 0))
    app = App(folder)
    try:
        wait_for("the first record", lambda: app.fields()[0].text == "\u2409")
        tab = app.pixels(app.fields()[0], 3)
        app.button("Button7")
        wait_for("the second record", lambda: app.fields()[0].text == "\u240a")
        assert app.pixels(app.fields()[0], 3) != tab, "the control pictures are drawn alike"
        subprocess.run(["xdotool", "key", "alt+F4"], check=True)
        assert app.proc.wait(timeout=30) == 0
    finally:
        if app.proc.poll() is None:
            app.proc.kill()
        shutil.rmtree(folder)


def list_window():
    """Ctrl+L opens the list with the focus in its filter; typing narrows
    it, Return shows the record found in the main window, Escape clears the
    filter and then closes the list, all by keyboard.
    DINGS_LIST_SCREENSHOT=FILE.png keeps a picture of the list window."""
    folder = tempfile.mkdtemp(prefix="dings-e2e-")
    with open(os.path.join(folder, "dings.dat"), "wb") as f:
        f.write(record("Anna", "Berg", 34, 1) + record("Bert", "Müller", 51, 0) + record("Cleo", "Straße", 7, 1))
    app = App(folder)
    title = "List of dings.dat - dings"
    try:
        wait_for("the first record", lambda: app.label1() == "0: Anna, Berg (34) f.")
        subprocess.run(["xdotool", "key", "ctrl+l"], check=True)
        listed = wait_for("the list window, its filter focused", lambda: box(title))
        assert [c.cls for c in listed[1:] if c.focused] == ["edit"], [c.__dict__ for c in listed]
        wait_for("every record counted", lambda: "3 of 3 records" in [c.text for c in peek(title)[1:]])
        if os.environ.get("DINGS_LIST_SCREENSHOT"):
            wid = wait_for("the list's X window", lambda: x_window(title))
            g = {k: int(v) for k, v in (line.split("=") for line in subprocess.run(
                ["xdotool", "getwindowgeometry", "--shell", wid], capture_output=True, text=True).stdout.split())
                if k in ("X", "Y", "WIDTH", "HEIGHT")}
            time.sleep(1)  # the rows drawn
            subprocess.run(["import", "-window", "root", "-crop", f"{g['WIDTH']}x{g['HEIGHT']}+{g['X']}+{g['Y']}",
                            "+repage", os.environ["DINGS_LIST_SCREENSHOT"]], check=True)
        subprocess.run(["xdotool", "type", "--delay", "30", "strasse"], check=True)
        wait_for("the filter settled", lambda: "1 of 3 records" in [c.text for c in peek(title)[1:]])
        subprocess.run(["xdotool", "key", "Return"], check=True)
        wait_for("the record found on show", lambda: app.label1() == "2: Cleo, Straße (7) f.")
        assert peek(title) is not None, "the list stays open"
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        wait_for("the filter cleared", lambda: "3 of 3 records" in [c.text for c in peek(title)[1:]])
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        wait_for("the list closed", lambda: peek(title) is None)
        subprocess.run(["xdotool", "key", "alt+F4"], check=True)
        assert app.proc.wait(timeout=30) == 0
    finally:
        if app.proc.poll() is None:
            app.proc.kill()
        shutil.rmtree(folder)


def full_disk():
    """On a full disk a failed "apply" leaves nothing beside dings.dat, and
    moving between records goes on without a box."""
    folder = tempfile.mkdtemp(prefix="dings-e2e-")
    disk = os.path.join(folder, "disk")
    os.mkdir(disk)
    if os.geteuid() != 0 or subprocess.run(["mount", "-t", "tmpfs", "-o", "size=28k", "tmpfs", disk],
                                           capture_output=True).returncode != 0:
        print("full disk: skipped, no tmpfs can be mounted here")
        shutil.rmtree(folder)
        return
    app = None
    try:
        people = b"".join(record(f"P{i}", "", i % 256, 0) for i in range(1024)) # fills the disk
        with open(os.path.join(disk, "dings.dat"), "wb") as f:
            f.write(people)
        app = App(disk)
        app.button("new")
        app.type_into(app.fields()[0], "Last")
        app.button("apply")
        error = wait_for("the error box", lambda: box("dings"))
        assert "I/O-Fehler 112." in [c.text for c in error[1:]], [c.text for c in error]
        subprocess.run(["xdotool", "key", "Return"], check=True)
        wait_for("the error box to close", lambda: peek("dings") is None)
        assert sorted(os.listdir(disk)) == ["dings.dat"], os.listdir(disk)
        # The failed "apply" aimed at the end already: "last" comes back.
        for button, line in (("Button9", "1023: P1023,  (255) m."), ("Button8", "0: P0,  (0) m."),
                             ("Button7", "1: P1,  (1) m.")):
            app.button(button)
            wait_for(line, lambda: app.label1() == line)
            assert peek("dings") is None, f"a box after {button}"
        assert app.data() == people
        subprocess.run(["xdotool", "key", "alt+F4"], check=True)
        assert app.proc.wait(timeout=30) == 0
    finally:
        if app and app.proc.poll() is None:
            app.proc.kill()
            app.proc.wait()
        subprocess.run(["umount", "-l", disk])
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
