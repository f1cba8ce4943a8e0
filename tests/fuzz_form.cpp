// libFuzzer target: arbitrary bytes become the data file, a short action
// sequence decoded from the input runs against the window, and the file must
// never grow by more than one record, nor produce an error box: with a
// regular, writable file no action has a reason to fail. The one box that
// may come is the refusal of "delete" to remove a record it never showed.
//
// Input: byte 0 = number of action bytes n (mod 32); the last n bytes are the
// actions; everything in between is the contents of dings.dat.
#include "uForm.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QApplication *app = nullptr;
bool answerYes = false;

const char *const Names[] = {"", "A", "Jürgen", "Weiß", "ABCDEFGHIJKL", "Ö Ü", "x", "Straße"};

long FileSize()
{
    struct stat st;
    return ::stat("dings.dat", &st) == 0 ? long(st.st_size) : -1;
}

void Act(TForm1 &f, uint8_t byte)
{
    const int arg = byte >> 4;
    switch (byte & 15) {
    case 0: f.Button8Click(); break;
    case 1: f.Button6Click(); break;
    case 2: f.Button7Click(); break;
    case 3: f.Button9Click(); break;
    case 4: f.Button1Click(); break;
    case 5: f.Button3Click(); break;
    case 6: f.CheckBox1->SetChecked(!f.CheckBox1->Checked()); break;
    case 7: f.Button4Click(); break;
    case 8: f.Edit1->SetText(QString::fromUtf8(Names[arg & 7])); break;
    case 9: f.Edit2->SetText(QString::fromUtf8(Names[arg & 7])); break;
    case 10: f.SpinEdit1->SetText(QString::number(arg * 17 - 20)); break;
    case 11: f.RadioButton2->SetChecked(arg & 1); f.RadioButton1->SetChecked(!(arg & 1)); break;
    case 12:
    case 13: f.Button5Click(); break;
    case 14:
    case 15: answerYes = arg & 1; f.Button10Click(); break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app = new QApplication(*argc, *argv);
    char dir[] = "/tmp/dings-fuzz.XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0)
        std::abort();
    Unattended.answerQuestion = [](const QString &) { return answerYes; };
    Unattended.reportError = [](const QString &message) {
        // Handlers run here even where their buttons are disabled: "delete"
        // after a move past the last record finds no record on show but one
        // at its position, and rightly refuses.
        if (message.startsWith(QString::fromUtf8("Nichts wurde entfernt: ")))
            return;
        std::fprintf(stderr, "unexpected error box: %s\n", qPrintable(message));
        std::abort();
    };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t actions = std::min<size_t>(data[0] % 32, size - 1);
    const size_t fileLen = size - 1 - actions;
    {
        std::ofstream out("dings.dat", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data + 1), std::streamsize(fileLen));
    }
    {
        TForm1 form;
        for (size_t i = 0; i < actions; ++i) {
            const long before = FileSize();
            RunHandler(&form, [&] { Act(form, data[1 + fileLen + i]); });
            const long after = FileSize();
            // Only "apply" adds, and only one record at the end.
            if (after < 0 || after > std::max(before, (before / 28 + 1) * 28))
                std::abort();
            if (CurrentPos < 0)
                std::abort();
        }
    }
    return 0;
}
