// Seeded random actions against the window, compared after every action with
// a small reference model of the rules on an in-memory copy of the file.
//
//   DINGS_MODEL_SEED=n     replay one seed (printed on failure)
//   DINGS_MODEL_RUNS=n     number of seeds (default 30)
//   DINGS_MODEL_ACTIONS=n  actions per seed (default 150)
#include "TestSupport.h"
#include "uForm.h"

#include <QApplication>
#include <QTest>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>

namespace {

using Raw = std::array<uint8_t, 28>;

// The order fixes what a seed means, because Generate casts a random number straight to Kind.
// Adding or moving an entry changes the action sequence of existing seeds. Count_ must stay last,
// since it serves as the exclusive upper bound for that draw.
enum class Kind {
    First, Previous, Next, Last, Edit, Safety, New, TypeName1, TypeName2, TypeAge,
    Female, Male, Apply, DeleteYes, DeleteNo, Refresh, Count_
};

// Indexed by the numeric value of Kind in Describe, so it needs one entry per kind in the same
// order.
const char *const KindNames[] = {"first", "previous", "next", "last", "edit", "safety",
                                 "new", "type name1", "type name2", "type age", "female",
                                 "male", "apply", "delete+yes", "delete+no", "refresh"};

// text is used only by the two name kinds and number only by TypeAge; the other kinds ignore both.
struct Action {
    Kind kind;
    QString text;
    int number = 0;
};

QString Describe(const Action &a)
{
    QString s = KindNames[int(a.kind)];
    if (a.kind == Kind::TypeName1 || a.kind == Kind::TypeName2)
        s += " \"" + a.text + "\"";
    if (a.kind == Kind::TypeAge)
        s += " " + QString::number(a.number);
    return s;
}

// Name characters: plain letters, umlauts and ß, and one character that has
// no Windows-1252 byte (the edit must refuse it).
const QString TypedAlphabet = QString::fromUtf8("AbcKoÄäÖöÜüß -Ж");
// Draws from this array use sizeof minus one, so that the terminating zero is not picked as a name
// character.
const char StoredAlphabet[] = "AbcKo\xC4\xE4\xD6\xF6\xDC\xFC\xDF -";

// ---- the reference model ----

struct Model {
    // Whole 28-byte records as they stand in the file. Bytes the rules do not interpret are kept
    // too, so a change to them in an untouched record shows up in the byte comparison.
    std::vector<Raw> records;
    // The 0 to 27 bytes after the last whole record. They do not count towards N(), but Bytes()
    // still appends them.
    std::string tail;
    int32_t cur = 0;
    // These starting values matter when the file is empty: Show then returns early, so label2
    // stays "2", spin stays "18", and next and last stay enabled.
    QString label1 = "Label1", label2 = "2", edit1, edit2, spin = "18";
    bool male = true, female = false, safety = true;
    bool first = false, previous = false, next = true, last = true;
    // The record list: the design's "0" until the first refresh, then as
    // many lines as the last refresh counted (one fewer for each record this
    // window removed since), each read from the file as it is now.
    bool listed = false;
    int32_t listCount = 0;
    QString question;
    // It can differ from cur, for example after the only record was deleted: cur is 0 and shownAt
    // is -1. Apply and Delete use the difference to decide whether there is a record to overwrite
    // or remove.
    int32_t shownAt = -1;    // the record on show, as last read; -1: none
    bool newPending = false; // "new" cleared the fields for a record at the end

    int32_t N() const { return int32_t(records.size()); }

    // at is the offset of the length byte, 4 or 15, with up to ten characters behind it. A stored
    // length of 13 is cut to 10, which keeps the second name from running into the age byte at 26.
    static QString Name(const Raw &r, int at)
    {
        const int len = std::min<int>(r[size_t(at)], 10);
        // The stored alphabet has the same code points in Latin-1.
        return QString::fromLatin1(reinterpret_cast<const char *>(r.data() + at + 1), len);
    }

    // Uses the raw age byte, so a stored 200 reads "(200)" here while Show limits the spin field
    // to 100. A last byte other than 1, such as 2, counts as male.
    static QString Summary(const Raw &r, int32_t p)
    {
        return QString::number(p) + ": " + Name(r, 4) + ", " + Name(r, 15) + " (" +
               QString::number(r[26]) + ") " + (r[27] == 1 ? "f." : "m.");
    }

    void Show(int32_t p)
    {
        // Moving to another position locks the fields first, even if the target turns out to be
        // out of range. SetSafety calls Show again, but with p equal to cur, so the recursion ends
        // after one level.
        if (p != cur)
            SetSafety(true);
        // On an empty file "last" asks for position -1 and "next" for 1, and both end here. cur,
        // the edit fields and the button states keep their previous values; only the label and
        // shownAt change.
        if (p >= N() || p < 0) {
            label1 = "[error in pos]";
            shownAt = -1;
            return;
        }
        cur = p;
        shownAt = p;
        newPending = false;
        const Raw &r = records[size_t(p)];
        label1 = Summary(r, p);
        edit1 = Name(r, 4);
        edit2 = Name(r, 15);
        spin = QString::number(std::min<int>(r[26], 100));
        female = r[27] == 1;
        male = !female;
        label2 = QString::number(p);
        previous = first = cur != 0;
        next = last = cur < N() - 1;
    }

    // Switching in either direction rereads the current record, so typed but unapplied text is
    // lost and a pending new record is dropped.
    void SetSafety(bool on)
    {
        safety = on;
        Show(cur);
    }

    void Refresh()
    {
        SetSafety(true);
        listed = true;
        // Counted before Show, and the only place where the list can grow. With a torn tail the
        // count still covers whole records only.
        listCount = N();
        Show(cur);
    }

    // A refused character takes up no room: the limit counts kept characters, so ten letters with
    // one Ж among them all survive.
    static QString Typed(const QString &text, int max)
    {
        QString kept;
        for (QChar c : text)
            if (c.unicode() < 0x100 && kept.size() < max)
                kept += c;
        return kept;
    }

    void Apply()
    {
        if (safety || edit1.isEmpty())
            return;
        // Starts from zeros, so applying over an existing record also clears its unused bytes and
        // any old characters behind a shorter name.
        Raw r{};
        // Typed, or Name when the text came from a record, has limited both strings to ten Latin-1
        // characters, so the copies below stay within their fields.
        const QByteArray n1 = edit1.toLatin1(), n2 = edit2.toLatin1();
        r[4] = uint8_t(n1.size());
        std::copy(n1.begin(), n1.end(), r.begin() + 5);
        r[15] = uint8_t(n2.size());
        std::copy(n2.begin(), n2.end(), r.begin() + 16);
        r[26] = uint8_t(spin.toInt() & 0xFF);
        r[27] = female ? 1 : 0;
        int32_t p = label2.toInt();
        cur = p;
        // Example: deleting the only record leaves its text in the fields with shownAt at -1. If
        // the fields are unlocked, applying then appends that text as a new record instead of
        // overwriting. cur must be set before Refresh, which shows the record at cur.
        if (newPending || shownAt != p) // nothing on show to write over: at the end
            cur = p = N();
        if (p == N()) {
            records.push_back(r);
            tail.clear(); // the new record covers the torn tail
        } else {
            records[size_t(p)] = r;
        }
        Refresh();
    }

    void Delete(bool yes)
    {
        // Set before the answer is looked at, because the question appears for "no" as well. It
        // then stays until the next delete, as lastQuestion does on the window's side.
        question = "Wollen sie den Datensatz #" + QString::number(cur) + " wirklich entfernen??";
        if (!yes)
            return;
        if (shownAt != cur) { // nothing on show, nothing removed
            if (cur >= 0 && cur < N())
                SetSafety(true); // refused: what stands there now is shown
            else
                Show(cur);
            return;
        }
        records.erase(records.begin() + cur);
        tail.clear();
        // Keeps Memo from gaining an empty line at the end: with five lines listed, removing
        // record 2 leaves four, read from the shifted records.
        if (listed && cur < listCount)
            --listCount;
        // Steps back where possible: deleting record 2 of 0 to 2 shows record 1. At position 0 it
        // steps forward if at least two records remain, so deleting A from A, B, C shows C. Since
        // cur is changed before Show, Show sees no move and the safety state stays as it was.
        if (cur > 0)
            --cur;
        else if (N() > cur + 1)
            ++cur;
        Show(cur);
    }

    // Navigation depends on the button flags and typing on safety, mirroring disabled or read-only
    // controls. Deleting has no such condition and works with safety on.
    void Do(const Action &a)
    {
        switch (a.kind) {
        case Kind::First: if (first) Show(0); break;
        case Kind::Previous: if (previous) Show(cur - 1); break;
        case Kind::Next: if (next) Show(cur + 1); break;
        case Kind::Last: if (last) Show(N() - 1); break;
        case Kind::Edit: SetSafety(false); break;
        case Kind::Safety: SetSafety(!safety); break;
        case Kind::New:
            // Must come before the fields are cleared: it goes through Show, which would refill
            // them from the current record and reset newPending. cur and shownAt still refer to
            // the old record, so a delete at this point removes that one.
            SetSafety(false);
            label2 = QString::number(N());
            edit1 = edit2 = QString();
            spin = "18";
            male = true;
            female = false;
            newPending = true;
            break;
        case Kind::TypeName1: if (!safety) edit1 = Typed(a.text, 10); break;
        case Kind::TypeName2: if (!safety) edit2 = Typed(a.text, 10); break;
        case Kind::TypeAge: if (!safety) spin = QString::number(std::clamp(a.number, 0, 100)); break;
        case Kind::Female: if (!safety) { female = true; male = false; } break;
        case Kind::Male: if (!safety) { male = true; female = false; } break;
        case Kind::Apply: Apply(); break;
        case Kind::DeleteYes: Delete(true); break;
        case Kind::DeleteNo: Delete(false); break;
        case Kind::Refresh: Refresh(); break;
        case Kind::Count_: break;
        }
    }

    QString Memo() const
    {
        if (!listed)
            return "0";
        QStringList lines;
        // A line whose record no longer exists is left empty rather than dropped, so the number of
        // lines follows listCount.
        for (int32_t i = 0; i < listCount; ++i)
            lines << (i < N() ? Summary(records[size_t(i)], i) : QString());
        return lines.join('\n');
    }

    std::string Bytes() const
    {
        std::string b;
        for (const Raw &r : records)
            b.append(reinterpret_cast<const char *>(r.data()), 28);
        return b + tail;
    }
};

// ---- driving the window ----

QString lastQuestion;
// Read by the question hook while the click on the delete button is being handled, so Perform has
// to set it before clicking.
bool answerYes = false;
// Collects messages for a whole replay and is cleared only at the start of the next one. One
// message is enough to make Compare report a disagreement.
QStringList errors;

void Perform(TForm1 &f, const Action &a)
{
    switch (a.kind) {
    case Kind::First: ClickOn(f.Button8); break;
    case Kind::Previous: ClickOn(f.Button6); break;
    case Kind::Next: ClickOn(f.Button7); break;
    case Kind::Last: ClickOn(f.Button9); break;
    case Kind::Edit: ClickOn(f.Button3); break;
    case Kind::Safety: ClickOn(f.CheckBox1); break;
    case Kind::New: ClickOn(f.Button4); break;
    case Kind::TypeName1:
    case Kind::TypeName2: {
        TEdit *edit = a.kind == Kind::TypeName1 ? f.Edit1 : f.Edit2;
        // Select all and delete first, so the typed text replaces the old content instead of
        // adding to it. An empty text therefore leaves an empty field, as in the model.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        TypeText(edit, a.text);
        break;
    }
    case Kind::TypeAge:
        QTest::keyClick(f.SpinEdit1, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(f.SpinEdit1, Qt::Key_Delete);
        TypeText(f.SpinEdit1, QString::number(a.number));
        f.Edit2->setFocus(); // leaving the field
        break;
    case Kind::Female: ClickOn(f.RadioButton2); break;
    case Kind::Male: ClickOn(f.RadioButton1); break;
    case Kind::Apply: ClickOn(f.Button5); break;
    case Kind::DeleteYes:
    case Kind::DeleteNo:
        answerYes = a.kind == Kind::DeleteYes;
        ClickOn(f.Button10);
        break;
    case Kind::Refresh: f.Button1->Click(); break;
    case Kind::Count_: break;
    }
}

// Where the window and the model part ways, or nothing.
std::optional<QString> Compare(const TForm1 &f, const Model &m)
{
    QStringList diff;
    auto check = [&](const char *what, const QString &window, const QString &model) {
        // The arg overload with several strings substitutes in one pass, so a percent sign in a
        // window text is not taken for a placeholder.
        if (window != model)
            diff << QString("%1: window \"%2\", model \"%3\"").arg(what, window, model);
    };
    auto flag = [](bool b) { return QString(b ? "yes" : "no"); };
    if (ReadAll("dings.dat") != m.Bytes())
        diff << "file bytes differ";
    check("CurrentPos", QString::number(CurrentPos), QString::number(m.cur));
    check("Label1", f.Label1->text(), m.label1);
    check("Label2", f.Label2->text(), m.label2);
    check("Edit1", f.Edit1->text(), m.edit1);
    check("Edit2", f.Edit2->text(), m.edit2);
    check("SpinEdit1", f.SpinEdit1->text(), m.spin);
    check("male", flag(f.RadioButton1->isChecked()), flag(m.male));
    check("female", flag(f.RadioButton2->isChecked()), flag(m.female));
    // Seven separate widget states have to match the model's single safety flag, which catches a
    // control left out when the mode is switched.
    for (bool readOnly : {f.Edit1->isReadOnly(), f.Edit2->isReadOnly(), f.SpinEdit1->isReadOnly(),
                          !f.RadioButton1->isEnabled(), !f.RadioButton2->isEnabled(),
                          !f.Button5->isEnabled(), f.CheckBox1->isChecked()})
        check("safety", flag(readOnly), flag(m.safety));
    check("first", flag(f.Button8->isEnabled()), flag(m.first));
    check("previous", flag(f.Button6->isEnabled()), flag(m.previous));
    check("next", flag(f.Button7->isEnabled()), flag(m.next));
    check("last", flag(f.Button9->isEnabled()), flag(m.last));
    check("Memo1", f.Memo1->PlainText(), m.Memo());
    check("question", lastQuestion, m.question);
    if (!errors.isEmpty())
        diff << "error box: " + errors.join("; ");
    if (diff.isEmpty())
        return std::nullopt;
    return diff.join('\n');
}

struct Scenario {
    std::string file;
    std::vector<Action> actions;
};

// Depends only on the seed and count. The file is drawn before the actions, so a larger count
// extends the same sequence and leaves its beginning unchanged. An extra draw anywhere shifts
// everything after it.
Scenario Generate(uint32_t seed, int count)
{
    std::mt19937 rng(seed);
    // n must be positive. The plain remainder keeps seeds portable: the mt19937 sequence is fixed
    // by the standard, whereas the results of the library's distributions are not.
    auto below = [&](int n) { return int(rng() % uint32_t(n)); };
    Scenario s;
    const int records = below(7);
    for (int i = 0; i < records; ++i) {
        Raw r;
        for (auto &b : r) // other software may leave anything in unused bytes
            b = uint8_t(below(4) == 0 ? below(256) : 0);
        for (int at : {4, 15}) {
            // About one name in twelve claims 11 to 13 characters, more than the field holds, to
            // exercise the cut in Name. Only ten are written, so the neighbouring field is not
            // touched.
            const int len = below(12) == 0 ? 11 + below(3) : below(11);
            r[size_t(at)] = uint8_t(len);
            for (int k = 0; k < std::min(len, 10); ++k)
                r[size_t(at + 1 + k)] = uint8_t(StoredAlphabet[below(int(sizeof StoredAlphabet) - 1)]);
        }
        // A third of the ages come from the full byte range, so values above the spin field's
        // limit of 100 occur. The last byte is sometimes 2, which is neither of the values Apply
        // writes.
        r[26] = uint8_t(below(3) == 0 ? below(256) : below(101));
        r[27] = uint8_t(below(7) == 0 ? 2 : below(2));
        s.file.append(reinterpret_cast<const char *>(r.data()), 28);
    }
    if (below(4) == 0)
        s.file.append(size_t(1 + below(27)), char(below(256)));

    for (int i = 0; i < count; ++i) {
        Action a{Kind(below(int(Kind::Count_))), QString(), 0};
        if (a.kind == Kind::TypeName1 || a.kind == Kind::TypeName2) {
            const int len = below(13);
            for (int k = 0; k < len; ++k)
                a.text += TypedAlphabet[below(int(TypedAlphabet.size()))];
        }
        // Drawn for every kind, used or not. Values from 101 to 255 test the limit in the age
        // field.
        a.number = below(256);
        s.actions.push_back(a);
    }
    return s;
}

// Runs the actions on a fresh window over the scenario's file; returns the
// first disagreement and the index of the action after which it showed.
std::optional<QString> Replay(const std::string &file, const std::vector<Action> &actions, int *at)
{
    TempWorkDir dir;
    // The file has to be in place before the window is constructed, because the window's initial
    // read is part of what the first Compare checks.
    WriteAll("dings.dat", file);
    errors.clear();
    lastQuestion.clear();
    Model m;
    // The initial file read goes through the same "refresh".
    {
        // For 66 bytes this gives two records and a tail of 10 bytes.
        const size_t n = file.size() / 28;
        for (size_t i = 0; i < n; ++i) {
            Raw r;
            std::copy(file.begin() + long(i * 28), file.begin() + long(i * 28 + 28), r.begin());
            m.records.push_back(r);
        }
        m.tail = file.substr(n * 28);
    }
    auto f = std::make_unique<TForm1>();
    m.Refresh();
    f->show();
    f->activateWindow();
    if (!QTest::qWaitForWindowActive(f.get()))
        return QString("window not active");
    if (auto d = Compare(*f, m)) {
        *at = -1;
        return d;
    }
    for (size_t i = 0; i < actions.size(); ++i) {
        Perform(*f, actions[i]);
        m.Do(actions[i]);
        if (auto d = Compare(*f, m)) {
            *at = int(i);
            return d;
        }
    }
    return std::nullopt;
}

// Drops actions one at a time while the run still fails.
std::vector<Action> Shrink(const std::string &file, std::vector<Action> actions)
{
    int at = 0;
    // One greedy pass. When a removal still fails, i stays put because the next action has moved
    // into its place. Earlier actions are not tried again, so the result is short but not
    // necessarily minimal. Any disagreement counts as failing, even a different one from the
    // first.
    for (size_t i = 0; i < actions.size();) {
        std::vector<Action> fewer = actions;
        fewer.erase(fewer.begin() + long(i));
        if (Replay(file, fewer, &at)) {
            // Actions after the one where the shorter run failed play no part, so they are cut off
            // at once. This saves replays, each of which opens a new window.
            fewer.resize(size_t(at + 1));
            actions = fewer;
        } else {
            ++i;
        }
    }
    return actions;
}

int EnvInt(const char *name, int fallback)
{
    // The fallback applies only if the variable is not set; atoi turns text without a leading
    // number into 0.
    const char *v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
}

} // namespace

class ModelTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Answers the question without a dialog and records its text for Compare. The hooks are
        // shared by the whole test program, so cleanupTestCase resets them.
        Unattended.answerQuestion = [](const QString &q) {
            lastQuestion = q;
            return answerYes;
        };
        Unattended.reportError = [](const QString &message) { errors << message; };
    }
    void cleanupTestCase() { Unattended = {}; }

    void randomActionsAgreeWithTheModel()
    {
        const int runs = EnvInt("DINGS_MODEL_RUNS", 30);
        const int count = EnvInt("DINGS_MODEL_ACTIONS", 150);
        const char *fixed = std::getenv("DINGS_MODEL_SEED");
        for (int run = 0; run < (fixed ? 1 : runs); ++run) {
            // Without a fixed seed the runs use 1000, 1001 and so on, so the default 30 runs cover
            // the same seeds each time. A fixed seed needs the same action count as the failing
            // run, or a larger one, to reach the failure.
            const uint32_t seed = fixed ? uint32_t(std::strtoul(fixed, nullptr, 10)) : 1000u + uint32_t(run);
            const Scenario s = Generate(seed, count);
            int at = 0;
            if (auto diff = Replay(s.file, s.actions, &at)) {
                std::vector<Action> failing(s.actions.begin(), s.actions.begin() + (at + 1));
                failing = Shrink(s.file, failing);
                QStringList steps;
                for (const Action &a : failing)
                    steps << Describe(a);
                int shrunkAt = 0;
                // Replayed once more because the shortened sequence may disagree in a different
                // way from the full one. If it does not fail this time, the message falls back to
                // the first difference. QFAIL returns from the test, so later seeds are not run.
                const auto shrunkDiff = Replay(s.file, failing, &shrunkAt);
                QFAIL(qPrintable(QString("seed %1 (replay: DINGS_MODEL_SEED=%1), %2 records in the file; "
                                         "shortest failing actions:\n  %3\n%4")
                                     .arg(seed).arg(s.file.size() / 28)
                                     .arg(steps.join("\n  "), shrunkDiff.value_or(*diff))));
            }
        }
    }
};

QTEST_MAIN(ModelTest)
#include "test_model.moc"
