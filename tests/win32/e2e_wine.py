#!/usr/bin/env python3
"""dings.exe under wine, driven through the X server as a person would.

Starts the program in an empty folder, adds two records with umlauts by
mouse and keyboard, moves between them, deletes with the question (Escape,
then Ja) and meets the error box once the file is gone. What the window
shows is read with peek.exe (each control's text, asked for across
processes); what the program wrote is read from dings.dat.

Usage, in a session (wine-run --exec): e2e_wine.py dings.exe peek.exe
DINGS_SCREENSHOT=FILE.png keeps a picture of the window with two records.
"""
import os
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

    def data(self):
        with open(os.path.join(self.folder, "dings.dat"), "rb") as f:
            return f.read()

    def control(self, cls, text=None, nth=0):
        found = [c for c in peek("Form1")[1:] if c.cls == cls and (text is None or c.text == text)]
        assert len(found) > nth, f"no {cls} {text!r} in the window"
        return found[nth]

    def click(self, control):
        # Wine draws the frame itself: the client area lies at the bottom of
        # the X window, a border's width from its sides.
        geometry = dict(line.split("=") for line in subprocess.run(
            ["xdotool", "getwindowgeometry", "--shell", self.wid], capture_output=True, text=True).stdout.split())
        client = peek("Form1")[0]
        border = (int(geometry["WIDTH"]) - client.width) // 2
        top = int(geometry["HEIGHT"]) - client.height - border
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
        wait_for(f"{text!r} in the field", lambda: any(
            c.text == text and c.left == control.left and c.top == control.top for c in peek("Form1")))

    def label1(self):
        return [c for c in peek("Form1") if c.cls == "static" and c.top > 300][0].text

    def add(self, name1, name2, age, female):
        self.button("new")
        edits = [c for c in peek("Form1") if c.cls == "edit" and c.visible]
        edits.sort(key=lambda c: (c.top, c.left))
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

        app.add("Jürgen", "Weiß", 44, True)
        assert app.data() == record("Jürgen", "Weiß", 44, 1), app.data()
        app.add("Ärger", "Öl", 7, False)
        assert app.data() == record("Jürgen", "Weiß", 44, 1) + record("Ärger", "Öl", 7, 0)
        if os.environ.get("DINGS_SCREENSHOT"):
            subprocess.run(["import", "-window", "root", os.environ["DINGS_SCREENSHOT"]], check=True)

        app.button("Button8")
        wait_for("the first record", lambda: app.label1() == "0: Jürgen, Weiß (44) f.")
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

        os.remove(os.path.join(folder, "dings.dat"))
        app.button("edit")
        error = wait_for("the error box", lambda: box("dings"))
        assert "Datei nicht gefunden." in [c.text for c in error[1:]], [c.text for c in error]
        assert [c.text for c in error[1:] if c.cls == "button"] == ["OK"]
        subprocess.run(["xdotool", "key", "Return"], check=True)
        wait_for("the error box to close", lambda: peek("dings") is None)

        subprocess.run(["xdotool", "key", "alt+F4"], check=True)
        assert app.proc.wait(timeout=30) == 0
        print("end to end under wine: passed")
    finally:
        if app.proc.poll() is None:
            app.proc.kill()
        subprocess.run(["rm", "-rf", folder])


if __name__ == "__main__":
    main()
