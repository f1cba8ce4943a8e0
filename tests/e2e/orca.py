#!/usr/bin/python3
"""The real dings with a real screen reader: Orca on a private Xvfb, its
speech captured line by line, the program driven by keyboard alone.

Run:  /usr/bin/python3 orca.py path/to/dings
Everything runs private to the run: Xvfb, openbox, a D-Bus session, the
AT-SPI bus and registry, speech-dispatcher speaking into a file, and Orca
with its own preferences. Each step sends keys and waits until what must be
heard has been heard (or fails after STEP_TIMEOUT), then for the speech to
go quiet: no step depends on a sleep being long enough.
DINGS_ORCA_DEBUG=file keeps Orca's own debug log there.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from dingsrecord import record  # noqa: E402

EXE = os.path.abspath(sys.argv[1])
STEP_TIMEOUT = 30.0   # what must be heard comes within this, even on a loaded machine
QUIET = 1.0           # speech is over when nothing new was said for this long
START_TIMEOUT = 90.0

PEOPLE = [("Anna", "Berg", 34, 1), ("Bernd", "Cole", 51, 0), ("Clara", "Dahl", 18, 1)]

# Orca's speech, as spoken: each line Orca hands to the speech server.
CUSTOMIZATIONS = """\
import logging, os
_handler = logging.FileHandler(os.environ["DINGS_SPEECH_LOG"], encoding="utf-8")
_handler.setFormatter(logging.Formatter("%(message)s"))
logging.getLogger("speech").addHandler(_handler)
"""

# Orca's own launcher, run with two of its functions replaced. It refuses to
# start beside another Orca of the same user, which it finds by process name
# ("orca") anywhere on the machine (the user's own screen reader, another run
# of this suite in a chroot), and it takes that name itself. This one is
# private to its own display and buses: it neither looks for others nor
# takes the name by which they would find it.
PRIVATE_ORCA = """
import sys
launcher = sys.argv[1]
sys.argv = ["orca"] + sys.argv[2:]
scope = {"__name__": "orca_launcher", "__file__": launcher}
with open(launcher) as f:
    exec(compile(f.read(), launcher, "exec"), scope)
scope["otherOrcas"] = lambda: []
scope["setProcessName"] = lambda name: None
sys.exit(scope["main"]())
"""

# ALSA's default device writes into a file: no sound card, no PulseAudio.
ASOUNDRC = """\
pcm.!default {{
  type file
  slave.pcm "null"
  file "{audio}"
  format "raw"
}}
"""

# A line the screen reader speaks for something other than a notification.
NOT_NOTIFIED = r"^SPEECH OUTPUT: '(?!notification).*"
# A row of the list said again in an announcement, after Orca read it.
NOTIFIED_ROW = r"notification.*row \d+ of \d+"
# A step's "key" that is no key: another program writes over the first
# record of the list (the folder is the session's, set in main).
WRITE_OVER_FIRST = "write over the first record"
DATA_FOLDER = [None]

# Steps: keys to press (xdotool key names; "ctrl+" holds Ctrl down until
# "-ctrl", as a person holds it), then what must be heard, in this order,
# the names that must be heard exactly once (a focused field read twice, or
# once more cut short, fails), and words that must not be heard.
# Each step starts where the one before it left the focus.
STEPS = [
    ("word navigation in the first name leaves the program responsive",
     ["ctrl+", "Right", "Right", "Left", "Left", "Left", "-ctrl", "End"], [], [], []),
    ("the second name is heard once, whole",
     ["Tab"], ["Second name", "Berg"], ["Berg"], []),
    ("leaving a name field and coming back says nothing of its selection",
     ["Tab", "shift+Tab"], ["Age", "Second name", "Berg"], ["Berg"], [r"[Uu]nselected"]),
    ("word navigation in the second name",
     ["ctrl+", "Right", "Right", "Left", "Right", "-ctrl"], [], [], []),
    ("the age, and word navigation in it",
     ["Tab", "ctrl+", "Right", "Right", "Left", "Left", "-ctrl"], ["Age", "34"], [], []),
    ("next record is heard with its names",
     ["Tab", "space"], ["Next record", "Record 1, second of 3: Bernd Cole, 51, male."], [], []),
    ("last record is heard, and that the focus went nowhere",
     ["Tab", "Tab", "space"],
     ["Record 2, third of 3: Clara Dahl, 18, female.", "no control has the focus"], [], []),
    ("where am I, with no control focused",
     ["KP_Enter"], ["no control has the focus"], [], []),
    ("Tab from no control goes to the first name",
     ["Tab"], ["First name", "Clara"], ["Clara"], []),
    ("editing on is heard",
     ["Tab"] * 5 + ["space"], ["edit", "Editing: the fields can be changed."], [], []),
    ("Tab enters the gender group at the checked button, its caption heard",
     ["shift+Tab"] * 5, ["gender", "female"], [], [r"\bmale\b"]),
    ("Up in the gender group checks the other button", ["Up"], ["male"], [], []),
    ("Down checks it back", ["Down"], ["female"], [], []),
    ("Down at the group's end goes round to the first button", ["Down"], ["'male."], [], []),
    ("Up at its start goes round to the last", ["Up"], ["female"], [], []),
    ("the age is heard", ["Tab"], ["Age", "18"], [], []),
    ("every step of the age is heard: up", ["Up"], ["19"], [], []),
    ("and up again", ["Up"], ["20"], [], []),
    ("and down", ["Down"], ["19"], [], []),
    ("back in the gender group, with nothing said of the age's selection",
     ["shift+Tab"], ["female"], [], [r"[Uu]nselected"]),
    ("a move while editing is heard: the typing dropped, safety on, the record",
     ["shift+Tab", "End", "9"] + ["Tab"] * 4 + ["space"],
     ["Previous record", "Your changes were dropped.", "Safety on: the fields are read-only.",
      "Record 1, second of 3: Bernd Cole, 51, male."], [], []),
    ("delete asks",
     ["Tab"] * 7 + ["space"], ["Wollen sie den Datensatz #1 wirklich entfernen??"], [], []),
    ("the removal is heard with the record now on show",
     ["Return"], ["Record 1 removed.", "Record 0, first of 2: Anna Berg, 34, female."], [], []),
    ("Ctrl+Z brings the removed record back at its place, and it is heard",
     ["ctrl+", "z", "-ctrl"], ["Removal undone: Record 1, second of 3: Bernd Cole, 51, male."], [], []),
    ("Ctrl+Y removes it again, as delete did",
     ["ctrl+", "y", "-ctrl"], ["Removal redone: Record 0, first of 2: Anna Berg, 34, female."], [], []),
    ("Tab goes round to the first name", ["Tab"], ["First name", "Anna"], [], []),
    ("Ctrl+End shows the last record, its name heard once, in the record",
     ["ctrl+", "End", "-ctrl"], ["Record 1, second of 2: Clara Dahl, 18, female."], [],
     [NOT_NOTIFIED + "Clara", "'blank'", r"[Uu]nselected"]),
    ("where am I in a field tells where the record stands",
     ["KP_Enter"], ["First name", "record 1, second of 2"], [], []),
    ("Ctrl+Page Down at the last record says why nothing happens",
     ["ctrl+", "Next", "-ctrl"], ["This is the last record."], [], []),
    ("Ctrl+N starts a new record with the caret in the first name",
     ["ctrl+", "n", "-ctrl"],
     ["New record: the names are empty, the age is 18, male. The first name has the focus."], [],
     [r"[Uu]nselected", "Selection deleted"]),
    ("Ctrl+S saves what was typed, and says so",
     ["D", "o", "r", "a", "ctrl+", "s", "-ctrl"], ["Record 2 saved.", "Record 2, third of 3: Dora, 18, male."],
     [], [r"[Uu]nselected"]),
    ("Ctrl+Home shows the first record",
     ["ctrl+", "Home", "-ctrl"], ["Record 0, first of 3: Anna Berg, 34, female."], [], []),
    ("the window's title is read on request", ["insert+", "KP_Enter", "-insert"], ["Form1"], [], []),
    ("the status bar is read on request: the summary line",
     ["insert+", "KP_Enter KP_Enter", "-insert"], ["0: Anna, Berg (34) f."], [], []),
    ("editing the first record", ["ctrl+", "e", "-ctrl"], ["Editing: the fields can be changed."], [], []),
    ("another program writes over the record on show: heard",
     [WRITE_OVER_FIRST], ["The record on show was changed by another program."], [], []),
    ("the status bar reads the notice, then the summary line, which keeps the record",
     ["insert+", "KP_Enter KP_Enter", "-insert"],
     ["Der angezeigte Datensatz wurde von einem anderen Programm geändert. 0: Anna, Berg (34) f."], [], []),
    ("Ctrl+F opens the find field", ["ctrl+", "f", "-ctrl"], ["Find"], [], []),
    ("typing there finds a record, and it is heard",
     ["d", "a", "h"], ["Record 1, second of 3: Clara Dahl, 18, female."], [], []),
    ("F3 round the end is heard", ["F3"], ["Wrapped to the start."], [], []),
    ("finding nothing is heard", ["q"], ["Nothing found for 'dahq'."], [], []),
    ("Escape closes the find field", ["Escape"], [], [], []),
    ("Ctrl+Home, then a new record", ["ctrl+", "Home", "-ctrl", "ctrl+", "n", "-ctrl"], ["New record"], [], []),
    # Each key finds anew, the second before the first result is read, or
    # it cancels the first search before its record is shown: either way
    # the result that stays says that the typing was dropped.
    ("typing dropped by a find is heard with the result that stays",
     ["H", "a", "n", "s", "ctrl+", "f", "-ctrl", "d", "o"],
     ["Your changes were dropped.", "Record 2, third of 3: Dora, 18, male."], [], []),
    ("Ctrl+L opens the list window: its title, and the filter that has the focus",
     ["ctrl+", "l", "-ctrl"], ["List of dings.dat", "Filter"], [], []),
    # The first record is the one another program wrote over. Orca reads
    # the row's cells itself, the place last; nothing reads it again.
    ("Tab into the table reads the first row once, with its place",
     ["Tab"], ["Records", "Zora", "Zett", "40", "female, row 1 of 3"], ["Zora", "row 1 of 3"], [NOTIFIED_ROW]),
    ("Down reads the next row once, with its place",
     ["Down"], ["Clara", "Dahl", "18", "female, row 2 of 3"], ["Clara", "row 2 of 3"], [NOTIFIED_ROW]),
    ("End reads the last row once", ["End"], ["Dora", "18", "male, row 3 of 3"], ["Dora", "row 3 of 3"],
     [NOTIFIED_ROW]),
    ("where am I in the table tells the row's place", ["KP_Enter"], ["row 3 of 3"], [], []),
    # Dora has no second name: first in that order, the selection kept on her.
    ("a sort by key reads the row at its new place, then the count with the sort",
     ["ctrl+", "3", "-ctrl"], ["Dora", "male, row 1 of 3", "3 of 3 records, sorted by second name, ascending"],
     ["Dora"], [NOTIFIED_ROW]),
    ("the count is heard once the filter has settled",
     ["shift+Tab", "d", "a", "h"], ["1 of 3 records"], [], []),
    ("Escape clears the filter, and the count is heard", ["Escape"], ["3 of 3 records"], [], []),
    ("the status bar reads the count on request",
     ["insert+", "KP_Enter KP_Enter", "-insert"], ["3 of 3 records"], [], []),
    ("Escape again closes the list: back in the main window", ["Escape"], ["Form1"], [], []),
]

# A name heard without its last letter.
CUT_NAMES = re.compile(r"\b(Ann|Ber|Bern|Col|Clar|Dah)\b")


class Speech:
    """Orca's speech log, read as it grows."""

    def __init__(self, path):
        self.path = path
        self.seen = 0

    def lines(self):
        try:
            with open(self.path, encoding="utf-8") as f:
                return [l.rstrip("\n") for l in f]
        except FileNotFoundError:
            return []

    def new(self):
        return self.lines()[self.seen:]

    def wait_heard(self, wanted, timeout=STEP_TIMEOUT):
        """Waits until every text in `wanted` was spoken, in order, since the
        last step; then until the speech is quiet. Returns what was said."""
        deadline = time.monotonic() + timeout
        while True:
            said = self.new()
            text = "\n".join(said)
            pos = 0
            missing = None
            for w in wanted:
                i = text.find(w, pos)
                if i < 0:
                    missing = w
                    break
                pos = i + len(w)
            if missing is None:
                break
            if time.monotonic() > deadline:
                raise AssertionError(f"never heard {missing!r}; heard: {said!r}")
            time.sleep(0.05)
        self.wait_quiet()
        said = self.new()
        self.seen += len(said)
        return said

    def wait_quiet(self, timeout=STEP_TIMEOUT):
        deadline = time.monotonic() + timeout
        count, since = len(self.lines()), time.monotonic()
        while time.monotonic() - since < QUIET:
            if time.monotonic() > deadline:
                raise AssertionError("Orca never went quiet")
            time.sleep(0.05)
            n = len(self.lines())
            if n != count:
                count, since = n, time.monotonic()


class Session:
    """Everything private to one run, torn down in reverse."""

    def __init__(self):
        self.procs = []
        self.tmp = tempfile.mkdtemp(prefix="dings-orca-")
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("DBUS_", "XDG_", "AT_SPI", "WAYLAND", "DISPLAY", "QT_"))}
        home = self.path("home")
        runtime = self.path("run")
        os.chmod(runtime, 0o700)
        self.env.update(HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=self.path("home/.config"),
                        XDG_DATA_HOME=self.path("home/.local/share"),
                        XDG_CACHE_HOME=self.path("home/.cache"), LANG="C.UTF-8", LC_ALL="C.UTF-8",
                        DINGS_SPEECH_LOG=self.file("speech.log"))
        with open(os.path.join(home, ".asoundrc"), "w") as f:
            f.write(ASOUNDRC.format(audio=self.file("audio.raw")))

    def path(self, *parts):
        p = os.path.join(self.tmp, *parts)
        os.makedirs(p, exist_ok=True)
        return p

    def file(self, name):
        return os.path.join(self.tmp, name)

    def spawn(self, argv, name=None, **kw):
        log = open(self.file((name or os.path.basename(argv[0])) + ".log"), "ab")
        p = subprocess.Popen(argv, env=kw.pop("env", self.env), stdout=log, stderr=subprocess.STDOUT,
                             start_new_session=True, **kw)
        self.procs.append(p)
        return p

    def run(self, argv, timeout=30, **kw):
        return subprocess.run(argv, env=self.env, timeout=timeout, check=True,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)

    def wait_for(self, what, predicate, timeout=START_TIMEOUT):
        deadline = time.monotonic() + timeout
        while not predicate():
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what}")
            time.sleep(0.1)

    def start(self):
        # The X server, with a window manager: without one nobody tells Orca
        # that the window is active again after a box closed.
        r, w = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24",
                                 "-nolisten", "tcp", "-noreset"],
                                pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        self.procs.append(xvfb)
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(r)
        self.env["DISPLAY"] = ":" + number.decode().strip()

        # The session bus, and the accessibility bus with its registry.
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               start_new_session=True)
        self.procs.append(bus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        self.spawn(["openbox", "--sm-disable"])
        self.spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        self.wait_for("the accessibility bus", lambda: subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"], env=self.env, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL).returncode == 0)

        # Speech: speech-dispatcher with espeak-ng, its sound into a file.
        conf = os.path.join(self.tmp, "speechd")
        shutil.copytree("/etc/speech-dispatcher", conf)
        with open(os.path.join(conf, "speechd.conf"), "a") as f:
            f.write('\nAudioOutputMethod "alsa"\nAddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"\n'
                    'DefaultModule espeak-ng\nLogDir "%s"\n' % self.path("speechd-log"))
        socket = os.path.join(self.env["XDG_RUNTIME_DIR"], "speech-dispatcher", "speechd.sock")
        os.makedirs(os.path.dirname(socket), exist_ok=True)
        self.env["SPEECHD_ADDRESS"] = "unix_socket:" + socket
        self.spawn(["speech-dispatcher", "-s", "-t", "0", "-c", "unix_socket", "-S", socket, "-C", conf])
        self.wait_for("speech-dispatcher", lambda: os.path.exists(socket))

        # Orca, with preferences of its own.
        prefs = self.path("orca")
        with open(os.path.join(prefs, "orca-customizations.py"), "w") as f:
            f.write(CUSTOMIZATIONS)
        self.speech = Speech(self.env["DINGS_SPEECH_LOG"])
        debug = ["--debug-file=" + os.environ["DINGS_ORCA_DEBUG"]] if os.environ.get("DINGS_ORCA_DEBUG") else []
        orca = self.spawn(["/usr/bin/python3", "-c", PRIVATE_ORCA, shutil.which("orca") or "/usr/bin/orca",
                           "-u", prefs] + debug, name="orca")
        # Orca greets once it speaks.
        self.wait_for("Orca's first words", lambda: self.speech.lines() or orca.poll() is not None)
        if orca.poll() is not None:
            with open(self.file("orca.log"), errors="replace") as f:
                raise AssertionError(f"Orca exited with {orca.returncode}: {f.read()}")
        self.speech.wait_quiet()
        self.speech.seen = len(self.speech.lines())

    def start_program(self, directory):
        env = dict(self.env, QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.program = self.spawn([EXE], cwd=directory, env=env)
        return self.program

    def keys(self, words):
        """Types xdotool key words; "ctrl+" holds Ctrl down until "-ctrl",
        "insert+" holds Orca's key until "-insert". Words in one string go
        in one call, as quickly as a double press."""
        for word in words:
            if word == WRITE_OVER_FIRST:
                with open(os.path.join(DATA_FOLDER[0], "dings.dat"), "r+b") as f:
                    f.write(record("Zora", "Zett", 40, 1))
            elif word.endswith("+") and len(word) > 1:
                self.run(["xdotool", "keydown", word[:-1].replace("insert", "Insert")])
            elif word.startswith("-") and len(word) > 1:
                self.run(["xdotool", "keyup", word[1:].replace("insert", "Insert")])
            else:
                self.run(["xdotool", "key", "--delay", "0"] + word.split())

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for p in reversed(self.procs):
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()


# Asks every text field of the program what froze Qt 6.4's line edit: the
# word at, before and after the end of its text.
PROBE = """
import pyatspi, sys
def walk(n):
    for c in n:
        if c is not None:
            yield c
            yield from walk(c)
app = [a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.name == "dings"][0]
# The main window's fields; the list window's headers have the same names.
form = [w for w in app if w is not None and w.name == "Form1"][0]
fields = [n for n in walk(form) if n.name in ("First name", "Second name", "Age")]
assert len(fields) == 3, [f.name for f in fields]
for f in fields:
    t = f.queryText()
    end = t.characterCount
    for ask in (t.getTextAtOffset, t.getTextBeforeOffset, t.getTextAfterOffset):
        ask(end, pyatspi.TEXT_BOUNDARY_WORD_START)
"""


def responsive(session, timeout=STEP_TIMEOUT):
    """The program answers the questions of the kind that froze it, within
    seconds: a frozen program answers nothing."""
    try:
        probe = subprocess.run(["/usr/bin/python3", "-c", PROBE], env=session.env, timeout=timeout,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    except subprocess.TimeoutExpired:
        return False
    if probe.returncode != 0:
        print(probe.stdout.decode(errors="replace"), flush=True)
    return probe.returncode == 0


def check_heard(title, said, once, unwanted, failures):
    # What the field says, not the notifications.
    read = [line for line in said if "notification" not in line]
    for name in once:
        if sum(name in line for line in read) != 1:
            failures.append(f"{title}: {name!r} not heard exactly once: {said!r}")
    for line in said:
        if CUT_NAMES.search(line):
            failures.append(f"{title}: a name cut short: {line!r}")
        for u in unwanted:
            if re.search(u, line):
                failures.append(f"{title}: heard {u!r}: {line!r}")


def run_steps(s, steps, first_timeout, failures):
    for i, (title, keys, wanted, once, unwanted) in enumerate(steps):
        print(f"- {title}: {' '.join(keys)}", flush=True)
        s.keys(keys)
        try:
            said = s.speech.wait_heard(wanted, first_timeout if i == 0 else STEP_TIMEOUT)
        except AssertionError as e:
            # Nothing at all, not even the keys' echo, from a program that
            # still answers: the screen reader itself fell silent.
            if not s.speech.new() and responsive(s):
                raise OrcaFellSilent(f"{title}: {e}")
            failures.append(f"{title}: {e}")
            return
        print("  heard: " + " | ".join(said), flush=True)
        check_heard(title, said, once, unwanted, failures)
        # Orca asks the program what it needs to know; a program that
        # froze answers nothing.
        if not responsive(s):
            failures.append(f"{title}: the program no longer answers")
            return


def restart_with_late_bridge(s, directory):
    """Starts the program anew with its accessibility bridge held back until
    its window is on the screen and focused: the order a busy machine can
    give, where the window's first focus goes out before the bridge is up.
    The bridge waits for the bus launcher's answer, so the launcher is
    stopped until the window has the focus."""
    os.killpg(s.program.pid, signal.SIGTERM)
    s.program.wait(STEP_TIMEOUT)
    s.speech.wait_quiet()
    s.speech.seen = len(s.speech.lines())
    launcher = next(p for p in s.procs if "at-spi-bus-launcher" in p.args[0])
    os.kill(launcher.pid, signal.SIGSTOP)
    try:
        s.start_program(directory)

        def focused():
            r = subprocess.run(["xdotool", "getwindowfocus", "getwindowname"], env=s.env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            return r.stdout.decode().strip() == "Form1"
        s.wait_for("the window to have the focus", focused, STEP_TIMEOUT)
    finally:
        os.kill(launcher.pid, signal.SIGCONT)


class OrcaFellSilent(Exception):
    """Orca said nothing at all for a whole step while the program went on
    answering its questions: a fault of the screen reader under load, not
    of the program."""


def main():
    try:
        return run_suite()
    except OrcaFellSilent as e:
        # Once more, in a session of its own: a second silence fails.
        print(f"Orca fell silent ({e}); the suite runs once more in a new session", flush=True)
    try:
        return run_suite()
    except OrcaFellSilent as e:
        print(f"FAIL: Orca fell silent again: {e}")
        return 1


def run_suite():
    s = Session()
    failures = []
    try:
        s.start()
        directory = s.path("data")
        DATA_FOLDER[0] = directory
        with open(os.path.join(directory, "dings.dat"), "wb") as f:
            for p in PEOPLE:
                f.write(record(*p))
        s.start_program(directory)
        # The window comes up with the focus on the first name: heard once.
        opening = ("the first name is heard once, whole, as the window opens", [], ["First name", "Anna"],
                   ["Anna"], [])
        run_steps(s, [opening] + STEPS, START_TIMEOUT, failures)
        if not failures:
            print("- the program started again, its accessibility bridge up only after its window has "
                  "the focus", flush=True)
            restart_with_late_bridge(s, directory)
            # The first record is the one another program wrote over.
            reopening = ("the first name is heard once, whole, as the window opens", [], ["First name", "Zora"],
                         ["Zora"], [])
            run_steps(s, [reopening], START_TIMEOUT, failures)
    except AssertionError as e:
        failures.append(str(e))
    except OrcaFellSilent:
        failures.append("(Orca fell silent)")
        raise
    finally:
        s.stop()
        if failures:
            print("speech log:\n" + "\n".join(s.speech.lines() if hasattr(s, "speech") else []))
        shutil.rmtree(s.tmp, ignore_errors=True)
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
