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
# What a refused import says to do, after the reason.
REMEDY = ("Speichern Sie die Tabelle als CSV (Komma, Semikolon oder Tabulator zwischen den Feldern, UTF-8 oder "
          "Windows-1252) mit der ersten Zeile \u201efirst name,second name,age,gender\u201c und darunter je Person "
          "einer Zeile mit zwei Namen von h\u00f6chstens 10 Zeichen, einem Alter von 0 bis 255 und \u201emale\u201c "
          "oder \u201efemale\u201c, und importieren Sie sie dann noch einmal")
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


# What a spreadsheet takes as a formula, a number, a date, a sum of money or
# a truth value, or as a mark of its own: such a name goes out with an
# apostrophe in front, quoted.
MARKED_FIRST = set(b"=+-@'.,($#\x80")
DIGITS = set(range(0x30, 0x3A))
TRUTH_VALUES = (b"true", b"false", b"wahr", b"falsch")


def needs_mark(name):
    return bool(name) and (name[0] in MARKED_FIRST or name.lower() in TRUTH_VALUES or any(b in DIGITS for b in name))


def csv_name(name):
    text = "".join(shown(b) for b in name)
    if needs_mark(name):
        text = "'" + text
    if needs_mark(name) or "," in text or '"' in text:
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
            check(f"bad import ({why}): what to do", said.endswith(f"; nichts wurde importiert. {REMEDY}.\n"), True)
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


# Names a spreadsheet would run, turn into a number, a date or a truth value,
# or take a mark off; the ages are numbers and stay so.
SPREADSHEET_NAMES = [b"=1+2", b"+1", b"-2+3", b"@SUM(1)", b'=A1&"x"', b"0815", b"1-2", b"3.4", b"true", b"'quote",
                     b"-Anna", b"M\xfcller", b"a\tb", b"=ROW()", b"\tTab", b"O'Neil", b"FALSE", b"(1)", b"$5",
                     b"Jan-1", b"Mar 2020", b"#N/A", b"Anna-Lena"]
SPREADSHEET_PEOPLE = [(n, SPREADSHEET_NAMES[-1 - i], 20 + i, i % 2) for i, n in enumerate(SPREADSHEET_NAMES)]
SPREADSHEET_LIST = b"".join(record(*p) for p in SPREADSHEET_PEOPLE)


def through_a_real_spreadsheet():
    """Gnumeric opens the export: every name a text cell as the window shows
    it (no formula run, no number made), every age a number; the CSV it
    saves imports to the same records."""
    ssconvert = shutil.which("ssconvert")
    if not ssconvert:
        print("SKIP through_a_real_spreadsheet: ssconvert (Debian package gnumeric) is not installed")
        return
    import gzip
    import re
    with Work() as w:
        write(w.path("dings.dat"), SPREADSHEET_LIST)
        for options in ([], ["--excel"]):
            r = dings(w.dir, "--export", "out.csv", *options)
            check(f"export {options} for the spreadsheet", (r.returncode, r.stderr), (0, b""))
            env = dict(ENV, HOME=w.dir)
            for target in ("sheet.gnumeric", "back.csv"):
                r = subprocess.run([ssconvert, "out.csv", target], cwd=w.dir, env=env, capture_output=True,
                                   timeout=120)
                check(f"ssconvert {options} to {target}", r.returncode, 0)
            with gzip.open(w.path("sheet.gnumeric"), "rt", encoding="utf-8") as f:
                sheet = f.read()
            cells = {(int(row), int(col)): (kind, text) for row, col, kind, text in
                     re.findall(r'<gnm:Cell Row="(\d+)" Col="(\d+)"(?: ValueType="(\d+)")?>([^<]*)</gnm:Cell>', sheet)}
            unescape = lambda t: t.replace("&quot;", '"').replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&")
            for i, (name1, name2, age, female) in enumerate(SPREADSHEET_PEOPLE):
                for col, name in ((0, name1), (1, name2)):
                    want = "".join(shown(b) for b in name)
                    kind, text = cells.get((i + 1, col), (None, None))
                    check(f"{options} row {i + 1} column {col}: a text cell as the window shows it",
                          (kind, unescape(text or "")), ("60", want))
                check(f"{options} row {i + 1}: the age a number", cells.get((i + 1, 2)), ("40", str(age)))
            check(f"{options}: no more cells", len(cells), 4 * (len(SPREADSHEET_PEOPLE) + 1))
            if os.path.exists(w.path("back.dat")):
                os.unlink(w.path("back.dat"))
            r = dings(w.dir, "--import", "back.csv", "back.dat")
            check(f"{options} the spreadsheet's CSV imports", (r.returncode, r.stderr), (0, b""))
            check(f"{options} the spreadsheet's CSV: the same records", read(w.path("back.dat")), SPREADSHEET_LIST)


def what_spreadsheets_save_imports():
    """LibreOffice's default CSV (Windows-1252, LF, text with a comma quoted),
    German Excel's (';', Windows-1252, CR LF, empty rows at the end), and
    Gnumeric's (UTF-8, LF, the header quoted) are the same records."""
    people = [(b"M\xfcller", b"Stra\xdfe", 40, 0), (b"=1+2", b"Berg, A", 7, 1), (b"0815", b"\x80uro", 255, 0)]
    listed = b"".join(record(*p) for p in people)
    libreoffice = (b"first name,second name,age,gender\nM\xfcller,Stra\xdfe,40,male\n"
                   b"'=1+2,\"Berg, A\",7,female\n0815,\x80uro,255,male\n")
    excel = (b"first name;second name;age;gender\r\nM\xfcller;Stra\xdfe;40;male\r\n"
             b"=1+2;Berg, A;7;female\r\n'0815;\x80uro;255;male\r\n;;;\r\n;;;\r\n")
    gnumeric = ('"first name","second name",age,gender\nM\u00fcller,Stra\u00dfe,40,male\n'
                '=1+2,"Berg, A",7,female\n0815,\u20acuro,255,male\n\n').encode()
    windows = "kein g\u00fcltiges UTF-8, als Windows-1252 gelesen.\n"
    with Work() as w:
        for what, content, said in (("LibreOffice", libreoffice, f"dings: in.csv: {windows}"),
                                    ("German Excel", excel, f"dings: in.csv: {windows}"),
                                    ("Gnumeric", gnumeric, "")):
            write(w.path("in.csv"), content)
            if os.path.exists(w.path("dings.dat")):
                os.unlink(w.path("dings.dat"))
            r = dings(w.dir, "--import", "in.csv")
            check(f"{what}'s CSV: status and what was said", (r.returncode, r.stderr.decode()), (0, said))
            check(f"{what}'s CSV: the records", read(w.path("dings.dat")), listed)
            # Through a pipe the same, Windows-1252 found after the copy began.
            os.unlink(w.path("dings.dat"))
            r = subprocess.run([DINGS, "--import", "-"], cwd=w.dir, env=ENV, input=content, capture_output=True,
                               timeout=60)
            check(f"{what}'s CSV through a pipe", (r.returncode, r.stderr.decode().replace("dings: -:", "dings: in.csv:")),
                  (0, said))
            check(f"{what}'s CSV through a pipe: the records", read(w.path("dings.dat")), listed)


def exports_for_each_spreadsheet():
    """The default stays as it was; --excel puts UTF-8's byte order mark in
    front, --semicolon separates by ';'; each imports back the same."""
    with Work() as w:
        write(w.path("dings.dat"), SPREADSHEET_LIST)
        plain = HEADER + b"".join(csv_line(*p) for p in SPREADSHEET_PEOPLE)
        for options, want in (([], plain), (["--excel"], b"\xef\xbb\xbf" + plain),
                              (["--semicolon"], plain.replace(b",", b";")),
                              (["--excel", "--semicolon"], b"\xef\xbb\xbf" + plain.replace(b",", b";"))):
            r = dings(w.dir, "--export", "-", *options)
            check(f"export {options}", (r.returncode, r.stderr), (0, b""))
            check(f"export {options}: the CSV", r.stdout, want)
            write(w.path("in.csv"), r.stdout)
            if os.path.exists(w.path("back.dat")):
                os.unlink(w.path("back.dat"))
            r = dings(w.dir, "--import", "in.csv", "back.dat")
            check(f"export {options} imported", (r.returncode, r.stderr, read(w.path("back.dat"))),
                  (0, b"", SPREADSHEET_LIST))
        r = dings(w.dir, "--import", "in.csv", "--excel")
        check("--excel with --import", r.returncode, 2)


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
        # A list already past the limit takes not even a CSV of no records.
        write(w.path("none.csv"), HEADER)
        r = dings(w.dir, "--import", "none.csv", "huge.dat")
        check("header-only import into too many records", (r.returncode, r.stderr),
              (1, "dings: huge.dat: mehr Datens\u00e4tze, als eine Position benennen kann (2147483647); "
                  "nichts wurde importiert.\n".encode()))
        check("header-only import into too many records: the list", os.path.getsize(w.path("huge.dat")),
              (limit + 1) * 28)
        r = dings(w.dir, "--import", "none.csv", "full.dat")
        check("header-only import into a full list", (r.returncode, r.stderr), (0, b""))


def import_from_a_pipe():
    """A CSV that cannot be read twice (a pipe, standard input) is copied
    into a scratch file of the program's own first, which is gone when the
    import ends, done or not."""
    with Work() as w:
        os.mkdir(w.path("tmp"))
        env = dict(ENV, TMPDIR=w.path("tmp"))
        write(w.path("in.csv"), CSV)
        for name in ("-", "/dev/stdin"):
            for content, status in ((CSV, 0), (HEADER + b"a,b,1,male\r\nx,y,300,male\r\n", 1)):
                if os.path.exists(w.path("dings.dat")):
                    os.unlink(w.path("dings.dat"))
                # Standard input a pipe, written as the program reads it.
                r = subprocess.run([DINGS, "--import", name], cwd=w.dir, env=env, input=content,
                                   capture_output=True, timeout=60)
                what = f"import from a pipe as {name}, status {status}"
                check(what, r.returncode, status)
                if status == 0:
                    check(what + ": said", r.stderr, b"")
                    check(what + ": the list", read(w.path("dings.dat")), LIST)
                else:
                    check(what + ": said", r.stderr,
                          f"dings: {name}, Zeile 3, Feld 3 (age): kein Alter von 0 bis 255; "
                          f"nichts wurde importiert. {REMEDY}.\n".encode())
                    check(what + ": no list made", os.path.exists(w.path("dings.dat")), False)
                check(what + ": the scratch folder", os.listdir(w.path("tmp")), [])
        # Standard input that is a file is read as a stream too.
        with open(w.path("in.csv"), "rb") as f:
            r = dings(w.dir, "--import", "-", stdin=f)
        check("import from a file as standard input", (r.returncode, read(w.path("dings.dat"))), (0, LIST))
        check("import from a pipe: files", w.files(), ["dings.dat", "in.csv", "tmp"])


def lines_too_long_refused_at_once():
    """No valid record takes more than 84 bytes: a line that goes on past
    that is refused there, however long it would go on."""
    with Work() as w:
        r = dings(w.dir, "--import", "/dev/zero")
        check("import of /dev/zero", (r.returncode, r.stderr),
              (1, "dings: /dev/zero, Zeile 1: Die erste Zeile muss \u201efirst name,second name,age,gender\u201c "
                  f"lauten; nichts wurde importiert. {REMEDY}.\n".encode()))
        long_line = b'"' + b"x" * 100000 + b'",b,1,male\r\n'
        write(w.path("long.csv"), HEADER + b"a,b,1,male\r\n" + long_line + b"c,d,2,male\r\n")
        r = dings(w.dir, "--import", "long.csv")
        check("import of a 100 KB line", (r.returncode, r.stderr),
              (1, "dings: long.csv, Zeile 3: l\u00e4nger als die l\u00e4ngste g\u00fcltige Zeile (84 Bytes); "
                  f"nichts wurde importiert. {REMEDY}.\n".encode()))
        # Endless bytes through a pipe: the first line never ends.
        zeros = subprocess.Popen(["cat", "/dev/zero"], stdout=subprocess.PIPE)
        r = subprocess.run([DINGS, "--import", "-"], cwd=w.dir, env=ENV, stdin=zeros.stdout,
                           capture_output=True, timeout=60)
        zeros.stdout.close()
        zeros.kill()
        zeros.wait()
        check("import of endless zeros through a pipe", (r.returncode, b"Zeile 1: Die erste Zeile" in r.stderr),
              (1, True))
        check("too long: files", w.files(), ["long.csv"])


def sanitized():
    # A sanitizer's shadow memory takes more address space than any limit here.
    with open(DINGS, "rb") as f:
        return b"__asan_init" in f.read()


def lines(n):
    return HEADER + b"".join(b"Name%d,Berg,%d,female\r\n" % (i, i % 256) for i in range(n))


def limited(limit, work, *args):
    return subprocess.run(["prlimit", f"--as={limit}", DINGS, *args], cwd=work, env=ENV, capture_output=True,
                          timeout=60)


def import_in_bounded_memory():
    """400,000 lines take no more memory than 10: the same peak resident
    size within 5 MB, and an address space just large enough for 10 lines
    (plus 4 MB) is enough for them; reading the whole CSV into memory, as
    an import once did, needs some 25 MB more."""
    if sanitized():
        return
    with Work() as w:
        write(w.path("small.csv"), lines(10))
        write(w.path("big.csv"), lines(400000))
        peaks = []
        for name in ("small.csv", "big.csv"):
            r = subprocess.run(["/usr/bin/time", "-v", DINGS, "--import", name, name + ".dat"], cwd=w.dir,
                               env=ENV, capture_output=True, timeout=60)
            check(f"import of {name} under time", r.returncode, 0)
            peaks += [int(line.split(b":")[1]) for line in r.stderr.splitlines()
                      if b"Maximum resident set size" in line]
        check("peak of 400,000 lines within 5 MB of 10 lines' (kB)", peaks[1] - peaks[0] <= 5 * 1024, True)
        # The least address space in which the small import succeeds, to 1 MB.
        limit = 64 << 20
        while limited(limit, w.dir, "--import", "small.csv", "limit.dat").returncode != 0:
            limit += 1 << 20
            if limit > 1 << 31:
                check("an address space for the small import", limit, "at most 2 GB")
                return
        os.unlink(w.path("limit.dat")) if os.path.exists(w.path("limit.dat")) else None
        r = limited(limit + (4 << 20), w.dir, "--import", "big.csv", "limited.dat")
        check("400,000 lines in the small import's address space + 4 MB", (r.returncode, r.stderr), (0, b""))
        check("400,000 lines imported", os.path.getsize(w.path("limited.dat")), 400000 * 28)


def out_of_memory_said_in_words():
    """Address spaces from too small to load the program to enough for the
    import: where memory runs out in the import, it says so in the window's
    words, never in the library's."""
    if sanitized():
        return
    with Work() as w:
        write(w.path("in.csv"), lines(10))
        seen = set()
        limit = 32 << 20
        while limit < 1 << 31:
            r = limited(limit, w.dir, "--import", "in.csv", "out.dat")
            # Qt's libraries may run out while they load, before the program
            # has a word to say: then --version fails there the same way.
            loading = b"bad_alloc" in r.stderr and b"bad_alloc" in limited(limit, w.dir, "--version").stderr
            check(f"under {limit} bytes: no library words", b"bad_alloc" in r.stderr and not loading, False)
            if r.returncode == 0:
                break
            # A library that finds no memory as it loads may say so itself.
            if r.returncode == 1 and r.stderr.startswith(b"dings:"):
                check(f"under {limit} bytes: said", r.stderr, b"dings: Zu wenig Arbeitsspeicher.\n")
                check(f"under {limit} bytes: the list", os.path.exists(w.path("out.dat")) and
                      os.path.getsize(w.path("out.dat")) not in (0, 280), False)
            seen.add(r.stderr == b"dings: Zu wenig Arbeitsspeicher.\n")
            limit += 256 << 10
        check("memory ran out in the import at some limit", True in seen, True)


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


def one_list_under_two_names():
    """An import through a link, killed right at the removal of its journal:
    the list's other name finds that journal beside the real file, and the
    records stay as the journal leaves them, never a later edit lost. A list
    with a second hard link is exported, but an import into it is refused."""
    old = record(b"Alt", b"Eins", 5, 0)
    part = HEADER + b"".join(csv_line(*p) for p in PEOPLE[:2])
    traced = dict(ENV, ASAN_OPTIONS=ENV.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
    with Work() as w:
        os.mkdir(w.path("real"))
        os.mkdir(w.path("other"))
        os.symlink("../real/dings.dat", w.path("other/dings.dat"))
        write(w.path("real/dings.dat"), old)
        write(w.path("in.csv"), part)
        r = subprocess.run(["strace", "-f", "-o", "/dev/null", "-e", "trace=unlink,unlinkat",
                            "-e", "inject=unlink,unlinkat:signal=KILL:when=1", DINGS, "--import", "../in.csv"],
                           cwd=w.path("other"), env=traced, capture_output=True, timeout=60)
        check("import through a link killed at its journal's removal", r.returncode, -9)
        check("the journal lies beside the real file", sorted(os.listdir(w.path("real"))),
              ["dings.dat", "dings.dat.undo"])
        check("nothing beside the link", os.listdir(w.path("other")), ["dings.dat"])
        r = dings(w.path("real"), "--export", "-")
        check("export at the real file after the kill", r.returncode, 0)
        rolled = read(w.path("real/dings.dat"))
        check("the list after the kill, as before or after", rolled in (old, old + LIST[:56]), True)
        r = dings(w.path("other"), "--export", "-")
        check("export through the link: the same list", (r.returncode, read(w.path("real/dings.dat"))), (0, rolled))
        check("no journal left", sorted(os.listdir(w.path("real"))), ["dings.dat"])

        os.link(w.path("real/dings.dat"), w.path("second.dat"))
        r = dings(w.dir, "--import", "in.csv", "second.dat")
        check("import into a list with two hard links: status", r.returncode, 1)
        check("import into a list with two hard links: said", r.stderr.decode(),
              "dings: Die \u00c4nderung wurde nicht geschrieben: second.dat hat 2 Namen (harte Links), und unter "
              "jedem f\u00e4nde eine \u00c4nderung ein anderes Journal und eine andere Sperrdatei. Lesen geht "
              "weiter; ge\u00e4ndert wird die Datei erst, wenn sie nur noch einen Namen hat.\n")
        check("import into a list with two hard links: the list", read(w.path("second.dat")), rolled)
        r = dings(w.dir, "--export", "-", "second.dat")
        check("export of a list with two hard links", r.returncode, 0)


def an_export_never_writes_into_the_list():
    """OUT under any name of the list or of a file beside it: refused, with
    the list and every file as they were."""
    cases = [
        ("the names swapped", ["--export", "dings.dat"], None),
        ("a symbolic link", ["--export", "link.csv"], lambda w: os.symlink("dings.dat", w.path("link.csv"))),
        ("a link to a link", ["--export", "l2.csv"],
         lambda w: (os.symlink("dings.dat", w.path("l1.csv")), os.symlink("l1.csv", w.path("l2.csv")))),
        ("a hard link", ["--export", "hard.csv"], lambda w: os.link(w.path("dings.dat"), w.path("hard.csv"))),
        ("through a folder link", ["--export", "d/dings.dat"], lambda w: os.symlink(".", w.path("d"))),
        ("/dev/stdout on the list", ["sh", "-c", 'exec "$0" --export /dev/stdout 1<>dings.dat'], None),
        ("- on the list", ["sh", "-c", 'exec "$0" --export - 1<>dings.dat'], None),
        ("the lock file", ["--export", "dings.dat.lock"], None),
        ("the journal", ["--export", "dings.dat.undo"], None),
        ("a kept journal", ["--export", "dings.dat.undo.1"], None),
        ("the last kept journal", ["--export", "dings.dat.undo.100"], None),
        ("a link to where the journal goes", ["--export", "j.csv"],
         lambda w: os.symlink("dings.dat.undo", w.path("j.csv"))),
        ("a hard link to a kept journal", ["--export", "k.csv"],
         lambda w: (write(w.path("dings.dat.undo.3"), b"kept"), os.link(w.path("dings.dat.undo.3"), w.path("k.csv")))),
    ]
    for what, args, prepare in cases:
        with Work() as w:
            write(w.path("dings.dat"), LIST)
            if prepare:
                prepare(w)
            before = {n: (os.readlink(w.path(n)) if os.path.islink(w.path(n)) else read(w.path(n))) for n in w.files()}
            if args[0] == "sh":
                r = subprocess.run(args[:3] + [DINGS], cwd=w.dir, env=ENV, capture_output=True, timeout=60)
            else:
                r = dings(w.dir, *args)
            check(f"export to {what}: status", r.returncode, 1)
            check(f"export to {what}: said", r.stderr.count(b"nichts wurde exportiert"), 1)
            after = {n: (os.readlink(w.path(n)) if os.path.islink(w.path(n)) else read(w.path(n))) for n in w.files()}
            check(f"export to {what}: the files", after, before)


def closed_descriptors_stay_ours():
    """Started with descriptors 0 to 2 closed, the program opens no file of
    its own as one of them: the list, in every mode, keeps its bytes."""
    write_csv = HEADER + csv_line(b"Neu", b"Dazu", 7, 1)
    for what, args, closed in [
        ("export to closed standard output", ["--export", "-"], ">&-"),
        ("export with all three closed", ["--export", "-"], "<&- >&- 2>&-"),
        ("export to a file, all three closed", ["--export", "out.csv"], "<&- >&- 2>&-"),
        ("a bad import, all three closed", ["--import", "bad.csv"], "<&- >&- 2>&-"),
        ("an import, all three closed", ["--import", "in.csv"], "<&- >&- 2>&-"),
        ("the window, all three closed", [], "<&- >&- 2>&-"),
    ]:
        with Work() as w:
            write(w.path("dings.dat"), LIST)
            write(w.path("in.csv"), write_csv)
            write(w.path("bad.csv"), HEADER + b"a,b,300,male\r\n")
            quoted = " ".join(f"'{a}'" for a in args)
            r = subprocess.run(["sh", "-c", f'exec "$0" {quoted} {closed}', DINGS], cwd=w.dir, env=ENV,
                               capture_output=True, timeout=60)
            want = LIST + record(b"Neu", b"Dazu", 7, 1) if what.startswith("an import") else LIST
            check(f"{what}: the list", read(w.path("dings.dat")), want)
            if "window" not in what:
                check(f"{what}: status", r.returncode, 1 if "bad" in what else 0)
            if what == "export to a file, all three closed":
                check(f"{what}: the CSV", read(w.path("out.csv")), CSV)


def an_export_replaces_out_whole():
    """A regular OUT becomes the new file whole: its mode kept, a link to it
    left a link, the file it names replaced; a folder that takes no new file
    leaves it as it was."""
    with Work() as w:
        write(w.path("dings.dat"), LIST)
        write(w.path("out.csv"), b"old backup")
        os.chmod(w.path("out.csv"), 0o640)
        old_inode = os.stat(w.path("out.csv")).st_ino
        r = dings(w.dir, "--export", "out.csv")
        check("replace: status", (r.returncode, r.stderr), (0, b""))
        check("replace: the CSV", read(w.path("out.csv")), CSV)
        check("replace: the mode", os.stat(w.path("out.csv")).st_mode & 0o777, 0o640)
        check("replace: a new file", os.stat(w.path("out.csv")).st_ino != old_inode, True)
        os.mkdir(w.path("real"))
        write(w.path("real/target.csv"), b"old")
        os.symlink("real/target.csv", w.path("link.csv"))
        r = dings(w.dir, "--export", "link.csv")
        check("through a link: status", (r.returncode, r.stderr), (0, b""))
        check("through a link: still a link", os.readlink(w.path("link.csv")), "real/target.csv")
        check("through a link: the file it names", read(w.path("real/target.csv")), CSV)
        check("through a link: nothing beside", (w.files(), os.listdir(w.path("real"))),
              (["dings.dat", "link.csv", "out.csv", "real"], ["target.csv"]))
        os.symlink("real/new.csv", w.path("dangling.csv"))
        r = dings(w.dir, "--export", "dangling.csv")
        check("through a dangling link", (r.returncode, read(w.path("real/new.csv"))), (0, CSV))
        r = dings(w.dir, "--export", "/dev/null")
        check("to a device", (r.returncode, r.stderr), (0, b""))
        with open(w.path("appended.csv"), "wb") as f:
            f.write(b"kept\n")
        with open(w.path("appended.csv"), "ab") as f:
            r = subprocess.run([DINGS, "--export", "-"], cwd=w.dir, env=ENV, stdout=f, stderr=subprocess.PIPE,
                               timeout=60)
        check("- on a file, appended", (r.returncode, read(w.path("appended.csv"))), (0, b"kept\n" + CSV))
        # A folder this user may not write to: OUT stays as it was.
        os.mkdir(w.path("shut"))
        write(w.path("shut/dings.dat"), LIST)
        write(w.path("shut/out.csv"), b"old")
        if os.getuid() == 0:
            for n in ("shut/dings.dat", "shut/out.csv"):
                os.chown(w.path(n), 65534, 65534)
            as_user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        else:
            os.chmod(w.path("shut"), 0o555)
            as_user = []
        r = subprocess.run(as_user + [DINGS, "--export", "out.csv"], cwd=w.path("shut"), env=ENV,
                           capture_output=True, timeout=60)
        os.chmod(w.path("shut"), 0o755)
        check("a folder that takes no new file", (r.returncode, read(w.path("shut/out.csv"))), (1, b"old"))
        check("a folder that takes no new file: said", r.stderr,
              "dings: out.csv: Der Ordner nimmt keine neue Datei an, die out.csv als Ganzes ersetzen könnte "
              "(Dateizugriff verweigert); out.csv blieb unverändert.\n".encode())
        check("a folder that takes no new file: files", sorted(os.listdir(w.path("shut"))), ["dings.dat", "out.csv"])
        # Where the folder takes no new file (a descriptor's link to a file
        # that has lost its name), the file stays as it was.
        with open(w.path("gone.csv"), "wb+") as f:
            f.write(b"old")
            f.flush()
            os.unlink(w.path("gone.csv"))
            r = subprocess.run([DINGS, "--export", f"/dev/fd/{f.fileno()}"], cwd=w.dir, env=ENV,
                               capture_output=True, timeout=60, pass_fds=[f.fileno()])
            f.seek(0)
            check("no folder to replace it in", (r.returncode, f.read()), (1, b"old"))
            check("no folder to replace it in: said", b"blieb unver\xc3\xa4ndert" in r.stderr, True)


def wait_for(what, condition, seconds=10):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            failures.append(f"{what}: never came")
            return False
        time.sleep(0.01)
    return True


def waits_for_its_reader_without_the_list(pid, list_path):
    """The export holds its scratch file and no longer the list."""
    try:
        links = [os.readlink(f"/proc/{pid}/fd/{fd}") for fd in os.listdir(f"/proc/{pid}/fd")]
    except OSError:
        return False
    return any(l.endswith("(deleted)") for l in links) and list_path not in links


def a_reader_that_waits_never_holds_up_the_writers():
    """A FIFO nobody opens and a pipe nobody drains: meanwhile another
    process appends to the list; the reader then gets the list as it was
    when the export read it."""
    people = PEOPLE * 20  # more than a pipe holds
    listed = b"".join(record(*p) for p in people)
    exported = HEADER + b"".join(csv_line(*p) for p in people)
    for through in ("a FIFO", "an undrained pipe"):
        with Work() as w:
            write(w.path("dings.dat"), listed)
            write(w.path("in.csv"), HEADER + csv_line(b"Neu", b"Dazu", 7, 1))
            if through == "a FIFO":
                os.mkfifo(w.path("fifo"))
                export = subprocess.Popen([DINGS, "--export", "fifo"], cwd=w.dir, env=ENV, stderr=subprocess.PIPE)
            else:
                export = subprocess.Popen([DINGS, "--export", "-"], cwd=w.dir, env=ENV, stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE)
            try:
                if wait_for(f"{through}: the export lets go of the list",
                            lambda: waits_for_its_reader_without_the_list(export.pid, w.path("dings.dat"))):
                    r = dings(w.dir, "--import", "in.csv")
                    check(f"{through}: the writer meanwhile", (r.returncode, r.stderr), (0, b""))
                if through == "a FIFO":
                    with open(w.path("fifo"), "rb") as f:
                        got = f.read()
                else:
                    got = export.stdout.read()
                export.wait(timeout=60)
                check(f"{through}: the export", (export.returncode, export.stderr.read()), (0, b""))
                check(f"{through}: one state of the list", got, exported)
                check(f"{through}: the list", read(w.path("dings.dat")), listed + record(b"Neu", b"Dazu", 7, 1))
            finally:
                export.kill()
                export.wait()


def export_killed_at_every_call():
    """strace kills the real export at each call that opens, writes, syncs,
    renames, removes or closes a file, in turn: OUT is the old file or the
    whole new one, the list is untouched."""
    old = b"first name,second name,age,gender\r\nAlt,Eins,5,male\r\n"
    calls = ("openat", "write", "fsync", "fchmod", "linkat", "rename", "unlink", "close")
    traced = dict(ENV, ASAN_OPTIONS=ENV.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
    with Work() as w:
        write(w.path("dings.dat"), LIST)
        write(w.path("out.csv"), old)
        subprocess.run(["strace", "-f", "-o", w.path("trace"), "-e", "trace=" + ",".join(calls),
                        DINGS, "--export", "out.csv"], cwd=w.dir, env=traced, capture_output=True, timeout=60)
        with open(w.path("trace")) as f:
            trace = f.read().splitlines()
        opened = next(i for i, line in enumerate(trace) if '"dings.dat"' in line)
        first = {call: 1 + sum(1 for line in trace[:opened] if f" {call}(" in line) for call in calls}
    kills = 0
    for call in calls:
        for nth in range(first[call], 200):
            with Work() as w:
                write(w.path("dings.dat"), LIST)
                write(w.path("out.csv"), old)
                r = subprocess.run(["strace", "-f", "-o", "/dev/null", "-e", f"trace={call}",
                                    "-e", f"inject={call}:signal=KILL:when={nth}", DINGS, "--export", "out.csv"],
                                   cwd=w.dir, env=traced, capture_output=True, timeout=60)
                if r.returncode == 0:
                    check(f"export not killed at {call} #{nth}", read(w.path("out.csv")), CSV)
                    break
                if r.returncode != -9:
                    check(f"export at {call} #{nth}: status", (r.returncode, r.stderr), (-9, b""))
                    break
                kills += 1
                check(f"OUT after a kill at {call} #{nth}", read(w.path("out.csv")) in (old, CSV), True)
                check(f"the list after a kill at {call} #{nth}", read(w.path("dings.dat")), LIST)
                left = [n for n in w.files() if n not in ("dings.dat", "out.csv")]
                check(f"files after a kill at {call} #{nth}", all(n.startswith(".out.csv.") for n in left), True)
    check(f"kills made ({kills})", kills >= 6, True)


TESTS = [through_a_real_spreadsheet, what_spreadsheets_save_imports, exports_for_each_spreadsheet, export_to_a_file_and_to_standard_output, a_list_file_named_as_an_argument,
         export_of_a_missing_list_makes_nothing, import_appends_all_or_nothing, wrong_arguments,
         the_position_limit, import_from_a_pipe, lines_too_long_refused_at_once, import_in_bounded_memory,
         out_of_memory_said_in_words, import_where_no_journal_can_be_made, import_written_but_not_cleaned_up,
         import_killed_at_every_change, one_list_under_two_names,
         an_export_never_writes_into_the_list, closed_descriptors_stay_ours, an_export_replaces_out_whole,
         a_reader_that_waits_never_holds_up_the_writers, export_killed_at_every_call]

if __name__ == "__main__":
    outcome = []
    chosen = sys.argv[2:]  # test names, to run only those
    for test in [t for t in TESTS if not chosen or t.__name__ in chosen]:
        before = len(failures)
        started = time.monotonic()
        test()
        outcome.append(("ok   " if len(failures) == before else "FAIL ") + test.__name__ +
                       f" ({time.monotonic() - started:.1f} s)")
        print(outcome[-1], flush=True)
    for f in failures:
        print("  " + f)
    failed = sum(1 for line in outcome if line.startswith("FAIL"))
    print(f"{len(outcome) - failed} passed, {failed} failed")
    sys.exit(1 if failures else 0)
