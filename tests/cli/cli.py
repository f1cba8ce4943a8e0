#!/usr/bin/python3
"""The real dings on the command line, with no display to reach: a list file
named as an argument, --export and --import, their exit status, what they say
on standard error, the bytes of every file they leave, and the real process
killed by strace at every call of an import that changes a file.

Usage: cli.py path/to/dings
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

DINGS = os.path.abspath(sys.argv[1])
ENV = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
HEADER = b"first name,second name,age,gender\r\n"
failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def record(name1, name2, age, female):
    def field(name):
        return bytes([len(name)]) + name + bytes(10 - len(name))
    return bytes(4) + field(name1) + field(name2) + bytes([age, female])


# The window's picture of each byte, written out here on its own.
UNDEFINED = {0x81: "\u25a1", 0x8D: "\u25a2", 0x8F: "\u25a3", 0x90: "\u25a4", 0x9D: "\u25a5"}


def shown(b):
    if b < 0x20:
        return chr(0x2400 + b)
    if b == 0x7F:
        return "\u2421"
    if b in UNDEFINED:
        return UNDEFINED[b]
    return bytes([b]).decode("cp1252")


def csv_name(name):
    text = "".join(shown(b) for b in name)
    if "," in text or '"' in text:
        text = '"' + text.replace('"', '""') + '"'
    return text


def csv_line(name1, name2, age, female):
    gender = "female" if female == 1 else "male"
    return f"{csv_name(name1)},{csv_name(name2)},{age},{gender}\r\n".encode()


# Every byte in a name, commas and quotes, every age, both genders.
PEOPLE = [(bytes([b]) * (1 + b % 10), b'",' + bytes([255 - b]), b, b % 2) for b in range(256)]
PEOPLE += [(b"Anna", b"", 0, 1), (b"M\xfcller", b"Stra\xdfe", 100, 0)]
LIST = b"".join(record(*p) for p in PEOPLE)
CSV = HEADER + b"".join(csv_line(*p) for p in PEOPLE)


def dings(work, *args, stdin=None):
    return subprocess.run([DINGS, *args], cwd=work, env=ENV, capture_output=True, timeout=60, stdin=stdin)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


class Work:
    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="dings-cli.")
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def files(self):
        return sorted(os.listdir(self.dir))


def export_to_a_file_and_to_standard_output():
    with Work() as w:
        write(w.path("dings.dat"), LIST + b"tail")  # an incomplete tail is no record
        r = dings(w.dir, "--export", "out.csv")
        check("export: status", r.returncode, 0)
        check("export: said", r.stderr, b"")
        check("export: the CSV", read(w.path("out.csv")), CSV)
        r = dings(w.dir, "--export", "-")
        check("export to -: status", r.returncode, 0)
        check("export to -: standard output", r.stdout, CSV)
        check("export: files left", w.files(), ["dings.dat", "out.csv"])
        check("export: the list", read(w.path("dings.dat")), LIST + b"tail")


def a_list_file_named_as_an_argument():
    with Work() as w:
        os.mkdir(w.path("sub"))
        write(w.path("sub/other.list"), LIST[:28 * 3])
        r = dings(w.dir, "--export", "-", "sub/other.list")
        check("export of a named list", r.stdout, HEADER + b"".join(csv_line(*p) for p in PEOPLE[:3]))
        r = dings(w.dir, "sub/new.list", "--import", "sub/../in.csv")
        check("import of a missing CSV: status", r.returncode, 1)
        check("import of a missing CSV: said", r.stderr, b"dings: sub/../in.csv: Datei nicht gefunden.\n")
        write(w.path("in.csv"), CSV)
        r = dings(w.dir, "sub/new.list", "--import", "in.csv")
        check("import into a new named list: status", (r.returncode, r.stderr), (0, b""))
        check("import into a new named list: the round trip", read(w.path("sub/new.list")), LIST)
        check("a named list: files beside it", sorted(os.listdir(w.path("sub"))), ["new.list", "other.list"])
        check("a named list: no dings.dat", w.files(), ["in.csv", "sub"])
        r = dings(w.dir, "--", "-odd")
        check("a list named after --: no display, one line", (r.returncode, r.stderr.count(b"\n")), (1, 1))


def export_of_a_missing_list_makes_nothing():
    with Work() as w:
        r = dings(w.dir, "--export", "out.csv")
        check("export of a missing list: status", r.returncode, 1)
        check("export of a missing list: said", r.stderr, b"dings: dings.dat: Datei nicht gefunden.\n")
        check("export of a missing list: files", w.files(), [])
        os.mkdir(w.path("dings.dat"))
        r = dings(w.dir, "--export", "-")
        check("export of a folder: said", (r.returncode, r.stderr),
              (1, b"dings: dings.dat: Dateizugriff verweigert.\n"))
        write(w.path("list.dat"), LIST)
        r = dings(w.dir, "--export", "no/such/dir/out.csv", "list.dat")
        check("export into a missing folder", (r.returncode, r.stderr),
              (1, b"dings: no/such/dir/out.csv: Datei nicht gefunden.\n"))


def import_appends_all_or_nothing():
    with Work() as w:
        old = record(b"Alt", b"Eins", 5, 0)
        write(w.path("dings.dat"), old)
        write(w.path("in.csv"), CSV)
        r = dings(w.dir, "--import", "in.csv")
        check("import: status", (r.returncode, r.stderr, r.stdout), (0, b"", b""))
        check("import: appended", read(w.path("dings.dat")), old + LIST)
        check("import: files", w.files(), ["dings.dat", "in.csv"])
        bad = [
            (HEADER + b"a,b,1,male\r\nc,d,300,female\r\n", "Zeile 3, Feld 3 (age): kein Alter von 0 bis 255"),
            (HEADER + b"a,b,1\r\n", "Zeile 2: 4 Felder erwartet, 3 gefunden"),
            (HEADER + b'"x\r\ny",b,1,male\r\nabcdefghijk,b,1,male\r\n',
             "Zeile 4, Feld 1 (first name): mehr als 10 Zeichen"),
            (HEADER + "a,\u4e2d,1,male\r\n".encode(),
             "Zeile 2, Feld 2 (second name): Das Zeichen U+4E2D gibt es in Windows-1252 nicht"),
            (HEADER + b"a,b,1,woman\r\n", "Zeile 2, Feld 4 (gender): weder \u201emale\u201c noch \u201efemale\u201c"),
            (b"vorname,nachname,alter,geschlecht\r\n", "Zeile 1: Die erste Zeile muss"),
        ]
        for content, why in bad:
            write(w.path("bad.csv"), content)
            r = dings(w.dir, "--import", "bad.csv")
            said = r.stderr.decode()
            check(f"bad import ({why}): status", r.returncode, 1)
            check(f"bad import ({why}): said", said.startswith("dings: bad.csv, " + why), True)
            check(f"bad import ({why}): one line", said.count("\n"), 1)
            check(f"bad import ({why}): the list", read(w.path("dings.dat")), old + LIST)
        check("bad imports: files", w.files(), ["bad.csv", "dings.dat", "in.csv"])


def as_unprivileged(args):
    """The command as a user the folder's permissions bind: root ignores them."""
    if os.geteuid() != 0:
        return args
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", *args]


def import_where_no_journal_can_be_made():
    """A folder that takes no new file, a list that is writable: the import is
    refused with the reason, and nothing is written."""
    with Work() as w:
        old = record(b"Alt", b"Eins", 5, 0)
        write(w.path("dings.dat"), old)
        write(w.path("in.csv"), CSV)
        os.chmod(w.path("dings.dat"), 0o666)
        os.chmod(w.dir, 0o555)
        try:
            r = subprocess.run(as_unprivileged([DINGS, "--import", "in.csv"]), cwd=w.dir, env=ENV,
                               capture_output=True, timeout=60)
        finally:
            os.chmod(w.dir, 0o755)
        check("import without a journal: status", r.returncode, 1)
        check("import without a journal: said", r.stderr.decode(),
              "dings: Die Änderung wurde nicht geschrieben: Im Ordner von dings.dat lässt sich kein Journal "
              "anlegen (dings.dat.undo). Ohne Journal könnte ein Abbruch sie halb geschrieben zurücklassen; "
              "dings.dat bleibt unverändert.\n")
        check("import without a journal: the list", read(w.path("dings.dat")), old)
        check("import without a journal: files", w.files(), ["dings.dat", "in.csv"])


def import_written_but_not_cleaned_up():
    """EIO where the journal goes after the records are synced (its unlink,
    the folder's last fsync): a status of its own and the words that the
    change was written; the records are in the list once, and the next
    command keeps them."""
    part = HEADER + b"".join(csv_line(*p) for p in PEOPLE[100:140])
    old = LIST[:28 * 60]
    after = old + LIST[28 * 100:28 * 140]
    listed = HEADER + b"".join(csv_line(*p) for p in PEOPLE[:60] + PEOPLE[100:140])
    for inject, what in (("unlink:error=EIO", "danach ließ sich das Journal dings.dat.undo nicht entfernen: "
                                              "I/O-Fehler 10005; es ist geleert und wird nie angewandt"),
                         ("fsync:error=EIO:when=2", "danach ließ sich das Entfernen des Journals dings.dat.undo "
                                                    "nicht dauerhaft sichern: I/O-Fehler 10005")):
        with Work() as w:
            write(w.path("dings.dat"), old)
            write(w.path("in.csv"), part)
            call = inject.split(":")[0]
            r = subprocess.run(["strace", "-f", "-o", "/dev/null", "-e", f"trace={call}", "-e", f"inject={inject}",
                                DINGS, "--import", "in.csv"], cwd=w.dir,
                               env=dict(ENV, ASAN_OPTIONS=ENV.get("ASAN_OPTIONS", "") + ":detect_leaks=0"),
                               capture_output=True, timeout=60)
            check(f"import with {inject}: status", r.returncode, 3)
            check(f"import with {inject}: said", r.stderr.decode(),
                  f"dings: dings.dat: Die Änderung wurde geschrieben, aber {what}.\n")
            check(f"import with {inject}: the list", read(w.path("dings.dat")), after)
            n = dings(w.dir, "--export", "-")
            check(f"export after {inject}: status", (n.returncode, n.stderr), (0, b""))
            check(f"export after {inject}: the records once", n.stdout, listed)
            check(f"the list after {inject} and an export", read(w.path("dings.dat")), after)
            check(f"files after {inject} and an export", w.files(), ["dings.dat", "in.csv"])


def wrong_arguments():
    with Work() as w:
        for args in (["--bogus"], ["-x", "list.dat"], ["a.dat", "b.dat"], ["--export"], ["-"],
                     ["--export", "a.csv", "--import", "b.csv"]):
            r = dings(w.dir, *args)
            check(f"{args}: status", r.returncode, 2)
            check(f"{args}: nothing on standard output", r.stdout, b"")
            check(f"{args}: the usage", b"Usage: dings [FILE]" in r.stderr, True)
        r = dings(w.dir, "--help")
        check("--help names the verbs", (b"--export OUT.csv" in r.stdout, b"--import IN.csv" in r.stdout), (True, True))
        check("wrong arguments: files", w.files(), [])


def the_position_limit():
    # Sparse files: a list with one record more than a position can name,
    # and one with exactly as many as it can.
    with Work() as w:
        limit = 2**31 - 1
        with open(w.path("huge.dat"), "wb") as f:
            f.truncate((limit + 1) * 28)
        r = dings(w.dir, "--export", "out.csv", "huge.dat")
        check("export of too many records: status", r.returncode, 1)
        check("export of too many records: said", b"mehr Datens\xc3\xa4tze, als eine Position" in r.stderr, True)
        check("export of too many records: files", w.files(), ["huge.dat"])
        with open(w.path("full.dat"), "wb") as f:
            f.truncate(limit * 28)
        write(w.path("one.csv"), HEADER + b"a,b,1,male\r\n")
        r = dings(w.dir, "--import", "one.csv", "full.dat")
        check("import past the limit: status", r.returncode, 1)
        check("import past the limit: said", b"nichts wurde importiert" in r.stderr, True)
        check("import past the limit: the list", os.path.getsize(w.path("full.dat")), limit * 28)
        check("import past the limit: files", w.files(), ["full.dat", "huge.dat", "one.csv"])


def import_killed_at_every_change():
    """strace kills the real import at each call that changes a file, in
    turn; the next command (an export) leaves the list as before or after,
    with nothing beside it."""
    before = LIST[:28 * 60] + b"tail"
    after = LIST[:28 * 60] + LIST[28 * 100:28 * 140]
    part = HEADER + b"".join(csv_line(*p) for p in PEOPLE[100:140])
    calls = ("openat", "pwrite64", "fdatasync", "fsync", "ftruncate", "unlink", "close")
    # The calls the program makes before it opens the CSV (loading its
    # libraries) touch no list: the kills start at the first after them.
    with Work() as w:
        write(w.path("dings.dat"), before)
        write(w.path("in.csv"), part)
        subprocess.run(["strace", "-f", "-o", w.path("trace"), "-e", "trace=" + ",".join(calls),
                        DINGS, "--import", "in.csv"], cwd=w.dir, env=dict(ENV, ASAN_OPTIONS="detect_leaks=0"),
                       capture_output=True, timeout=60)
        with open(w.path("trace")) as f:
            trace = f.read().splitlines()
        opened = next(i for i, line in enumerate(trace) if '"in.csv"' in line)
        first = {call: 1 + sum(1 for line in trace[:opened] if f" {call}(" in line) for call in calls}
    # The leak checker of a sanitizer build cannot work under a tracer.
    traced = dict(ENV, ASAN_OPTIONS=ENV.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
    kills = 0
    for call in calls:
        for nth in range(first[call], 200):
            with Work() as w:
                write(w.path("dings.dat"), before)
                write(w.path("in.csv"), part)
                r = subprocess.run(["strace", "-f", "-o", "/dev/null", "-e", f"trace={call}",
                                    "-e", f"inject={call}:signal=KILL:when={nth}", DINGS, "--import", "in.csv"],
                                   cwd=w.dir, env=traced, capture_output=True, timeout=60)
                if r.returncode == 0:
                    check(f"import not killed at {call} #{nth}", read(w.path("dings.dat")), after)
                    break
                if r.returncode != -9:
                    check(f"import at {call} #{nth}: status", (r.returncode, r.stderr), (-9, b""))
                    break
                kills += 1
                print(f"  killed at {call} #{nth}", flush=True) if os.environ.get("CLI_VERBOSE") else None
                n = dings(w.dir, "--export", "-")
                check(f"export after a kill at {call} #{nth}: status", n.returncode, 0)
                check(f"the list after a kill at {call} #{nth}", read(w.path("dings.dat")) in (before, after), True)
                check(f"files after a kill at {call} #{nth}", w.files(), ["dings.dat", "in.csv"])
    # Every kind of call killed (ftruncate: the journal emptied before it goes).
    check("kills made", kills >= 10, True)


TESTS = [export_to_a_file_and_to_standard_output, a_list_file_named_as_an_argument,
         export_of_a_missing_list_makes_nothing, import_appends_all_or_nothing, wrong_arguments,
         the_position_limit, import_where_no_journal_can_be_made, import_written_but_not_cleaned_up,
         import_killed_at_every_change]

if __name__ == "__main__":
    outcome = []
    for test in TESTS:
        before = len(failures)
        started = time.monotonic()
        test()
        outcome.append(("ok   " if len(failures) == before else "FAIL ") + test.__name__ +
                       f" ({time.monotonic() - started:.1f} s)")
        print(outcome[-1], flush=True)
    for f in failures:
        print("  " + f)
    failed = sum(1 for line in outcome if line.startswith("FAIL"))
    print(f"{len(TESTS) - failed} passed, {failed} failed")
    sys.exit(1 if failures else 0)
