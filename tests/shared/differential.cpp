// Seeded random actions against the window, as a user makes them, with the
// window's state and the file's bytes printed after each. After each action
// the window and the file are also compared with a reference model of the
// rules; a difference is printed and fails the run. The same seeds must give
// the same lines on both front ends: tests compare the output of the Linux
// and the Windows program line by line.
//
//   differential FIRST_SEED SEEDS ACTIONS
#include "Cp1252.h"
#include "FrontEnd.h"
#include "Model.h"
#include "Records.h"
#include "uForm.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

// The digits after "safety" are the checkbox, two read-only flags and two enabled flags, so a
// locked window prints 11100 and an unlocked one 00011. Those after "nav" are first, previous,
// next, last.
std::string Shown(const TForm1 &f)
{
    auto on = [](bool b) { return b ? "1" : "0"; };
    return ToUtf8(f.Label1->Caption()) + " | #" + ToUtf8(f.Label2->Caption()) + " | " +
           ToUtf8(f.Edit1->Text()) + ", " + ToUtf8(f.Edit2->Text()) + " (" +
           std::to_string(f.SpinEdit1->Value()) + ") " + on(f.RadioButton1->Checked()) +
           on(f.RadioButton2->Checked()) + " | safety " + on(f.CheckBox1->Checked()) + on(f.Edit1->ReadOnly()) +
           on(f.SpinEdit1->ReadOnly()) + on(f.RadioButton1->Enabled()) + on(f.Button5->Enabled()) + " | nav " +
           on(f.Button8->Enabled()) + on(f.Button6->Enabled()) + on(f.Button7->Enabled()) +
           on(f.Button9->Enabled());
}

// The byte count and a 64-bit FNV-1a hash stand for the contents, which keeps each line short. A
// file that cannot be opened reads as empty and prints as 0 bytes.
std::string FileDigest()
{
    std::ifstream in("dings.dat", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : bytes)
        h = (h ^ c) * 0x100000001b3ULL;
    char line[64];
    std::snprintf(line, sizeof line, "%zu bytes %016llx", bytes.size(), (unsigned long long)h);
    return line;
}

// Names as typed: letters, umlauts, a space, a hyphen.
const char16_t Alphabet[] = u"AbcKoÄäÖöÜüß -";

TText RandomName(std::mt19937 &random)
{
    TText name;
    const int length = std::uniform_int_distribution<int>(0, 12)(random);
    // The upper bound is inclusive and the array ends in a null: 15 elements, so indexes 0 to 13
    // reach the 14 letters and never the terminator.
    for (int i = 0; i < length; ++i)
        name += Alphabet[std::uniform_int_distribution<size_t>(0, std::size(Alphabet) - 2)(random)];
    return name.substr(0, MaxNameLength);
}

// Set before "delete" is clicked, because the question callback installed in main reads it while
// the handler is still running.
bool NextAnswer = true;
TText LastQuestion;
bool ModelDiffers = false;

// Where the window and the model part ways, or nothing.
std::string Compare(const TForm1 &f, const TModel &m)
{
    // Differences are collected rather than stopping at the first, so one report shows everything
    // an action got wrong.
    std::string diff;
    auto check = [&](const char *what, const TText &window, const TText &model) {
        if (window != model)
            diff += std::string(" ") + what + ": window \"" + ToUtf8(window) + "\", model \"" + ToUtf8(model) + "\";";
    };
    auto flag = [](bool b) { return TText(b ? u"yes" : u"no"); };
    if (ReadAll("dings.dat") != m.Bytes())
        diff += " file bytes differ;";
    check("CurrentPos", Number(CurrentPos), Number(m.cur));
    check("Label1", f.Label1->Caption(), m.label1);
    check("Label2", f.Label2->Caption(), m.label2);
    check("Edit1", f.Edit1->Text(), m.edit1);
    check("Edit2", f.Edit2->Text(), m.edit2);
    check("SpinEdit1", Number(f.SpinEdit1->Value()), m.spin);
    check("male", flag(f.RadioButton1->Checked()), flag(m.male));
    check("female", flag(f.RadioButton2->Checked()), flag(m.female));
    // Every control that the safety lock governs must agree with the model's one flag; enabled
    // states are negated so that true means locked throughout.
    for (bool locked : {f.Edit1->ReadOnly(), f.Edit2->ReadOnly(), f.SpinEdit1->ReadOnly(),
                        !f.RadioButton1->Enabled(), !f.RadioButton2->Enabled(), !f.Button5->Enabled(),
                        f.CheckBox1->Checked()})
        check("safety", flag(locked), flag(m.safety));
    check("first", flag(f.Button8->Enabled()), flag(m.first));
    check("previous", flag(f.Button6->Enabled()), flag(m.previous));
    check("next", flag(f.Button7->Enabled()), flag(m.next));
    check("last", flag(f.Button9->Enabled()), flag(m.last));
    check("Memo1", f.Memo1->Lines.Text(), m.Memo());
    // Neither side clears its question between actions, so the last one asked is compared again
    // until the next "delete".
    check("question", LastQuestion, m.question);
    return diff;
}

// Plays one seed on a new window and a new model. The caller must have made an empty directory
// current, since the model starts without records.
void Run(uint32_t seed, int actions)
{
    std::mt19937 random(seed);
    std::printf("seed %u\n", seed);
    LastQuestion.clear();
    TForm1 f;
    TModel m;
    m.Refresh();
    for (int i = 0; i < actions; ++i) {
        // Weighted towards what builds up records: new, typing, apply.
        static const int weights[16] = {1, 1, 2, 1, 3, 3, 4, 1, 2, 1, 1, 4, 2, 2, 1, 1};
        // The weights add up to 30, which is why the draw ends at 29; a changed weight needs a
        // changed bound, or the loop can run off the table. A draw of 9 loses 1, 1, 2, 1 and 3,
        // and the 1 left is below the 3 of kind 5, "new".
        int pick = std::uniform_int_distribution<int>(0, 29)(random), kind = 0;
        while (pick >= weights[kind])
            pick -= weights[kind++];
        std::string what;
        // Only an enabled button runs its handler, as for a real user; a disabled one still leaves
        // its name in the output.
        auto click = [&](TButton *b, const char *name) {
            what = name;
            if (b->Enabled())
                RunHandler(b, b->OnClick);
            else
                what += " (disabled)";
        };
        try {
        switch (kind) {
        // The model moves by its own flag, not the button's state, so a button wrongly enabled or
        // disabled shows up as a difference.
        case 0: click(f.Button8, "first"); if (m.first) m.Show(0); break;
        case 1: click(f.Button6, "previous"); if (m.previous) m.Show(m.cur - 1); break;
        case 2: click(f.Button7, "next"); if (m.next) m.Show(m.cur + 1); break;
        // With no records `last` is still true, and Show(-1) then leaves the model's position at
        // 0.
        case 3: click(f.Button9, "last"); if (m.last) m.Show(m.N() - 1); break;
        case 4: click(f.Button3, "edit"); m.SetSafety(false); break;
        case 5: click(f.Button4, "new"); m.New(); break;
        case 6: click(f.Button5, "apply"); m.Apply(); break;
        case 7: click(f.Button1, "refresh"); m.Refresh(); break;
        case 8:
        case 9:
            NextAnswer = kind == 8;
            click(f.Button10, NextAnswer ? "delete, yes" : "delete, no");
            m.Delete(NextAnswer);
            break;
        case 10:
            what = "safety";
            f.CheckBox1->SetChecked(!f.CheckBox1->Checked());
            // Where there is a record at the current position, switching the lock either way reads
            // it again, which drops typed text and a pending "new".
            m.SetSafety(!m.safety);
            break;
        case 11:
        case 12: {
            TEdit *edit = kind == 11 ? f.Edit1 : f.Edit2;
            // Drawn before the lock is looked at, so the random sequence does not depend on the
            // window's state.
            const TText name = RandomName(random);
            what = "type " + ToUtf8(name);
            if (!edit->ReadOnly())
                edit->SetText(name);
            if (!m.safety)
                (kind == 11 ? m.edit1 : m.edit2) = name;
            break;
        }
        case 13: {
            // Reaches past both the field's 100 and a byte: on "apply" the model stores 300 as 44,
            // and -5 as 251, which the label shows in full and the age field as 100.
            const int age = std::uniform_int_distribution<int>(-5, 300)(random);
            what = "age " + std::to_string(age);
            if (!f.SpinEdit1->ReadOnly())
                f.SpinEdit1->SetText(Number(age));
            if (!m.safety)
                m.spin = Number(age);
            break;
        }
        default:
            what = kind == 14 ? "female" : "male";
            if (f.RadioButton1->Enabled())
                (kind == 14 ? f.RadioButton2 : f.RadioButton1)->SetChecked(true);
            if (!m.safety) {
                m.female = kind == 14;
                m.male = !m.female;
            }
            break;
        }
        } catch (const std::exception &e) {
            // An exception out of a click skips the model's step after it; the text joins the
            // printed line and the comparison below still runs.
            what += std::string(" threw ") + e.what();
        }
        std::printf("%s -> %s | %s\n", what.c_str(), Shown(f).c_str(), FileDigest().c_str());
        if (const std::string diff = Compare(f, m); !diff.empty()) {
            std::printf("the model differs:%s\n", diff.c_str());
            ModelDiffers = true;
            return; // the rest of this seed would only repeat it
        }
    }
}

} // namespace

// Exits with 0 when window and model agreed throughout, 1 after a difference or an error box, and
// 2 for wrong arguments.
int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: differential FIRST_SEED SEEDS ACTIONS\n");
        return 2;
    }
    StartFrontEnd(argc, argv);
    AnswerBoxes(
        [](const TText &question) {
            LastQuestion = question;
            return NextAnswer;
        },
                [](const TText &message) {
                    std::printf("error box: %s\n", ToUtf8(message).c_str());
                    ModelDiffers = true; // no action of these may fail
                });
    const uint32_t first = uint32_t(std::strtoul(argv[1], nullptr, 10));
    const int seeds = std::atoi(argv[2]);
    const int actions = std::atoi(argv[3]);
    const fs::path home = fs::current_path();
    // The first seed is part of the name, so runs started side by side with different first seeds
    // keep apart.
    const fs::path dir = fs::temp_directory_path() / ("dings-differential-" + std::to_string(first));
    for (int s = 0; s < seeds; ++s) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
        // Arguments 100 3 50 play seeds 100, 101 and 102 with 50 actions each; a failing seed can
        // be replayed alone as 102 1 50.
        Run(first + uint32_t(s), actions);
        // Leaves the directory before it is removed, as Windows does not delete a process's
        // current directory.
        fs::current_path(home);
    }
    fs::remove_all(dir);
    return ModelDiffers ? 1 : 0;
}
