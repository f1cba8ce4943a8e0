// A bare Qt window of the program's size that reports when its first frame
// is painted, and quits: the yardstick for the time from starting the
// program to its first painted window. With --text it also shows one line
// of text, which is what any window with words in it pays for at least.
// With --controls it shows Qt's own plain widgets of the program's kinds at
// the program's places, with its captions and font: what any window of
// these controls pays for, without the program's own behaviour or its file.
#include "FirstPaintReport.h"

#include "Controls.h"
#include "FormDesign.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QWidget>

#include <cstring>
#include <variant>

namespace {

template <class W>
W *Plain(QWidget *parent, const TControlDesign &d)
{
    auto *w = new W(parent);
    w->setGeometry(d.left, d.top, d.width, d.height);
    w->setVisible(d.visible);
    w->setEnabled(d.enabled);
    return w;
}

QString Q(const char16_t *text) { return QString::fromUtf16(text); }

void Make(TButton *TForm1::*, QWidget *p, const TControlDesign &d) { Plain<QPushButton>(p, d)->setText(Q(d.caption)); }
void Make(TCheckBox *TForm1::*, QWidget *p, const TControlDesign &d)
{
    auto *box = Plain<QCheckBox>(p, d);
    box->setText(Q(d.caption));
    box->setChecked(d.checked);
}
void Make(TEdit *TForm1::*, QWidget *p, const TControlDesign &d) { Plain<QLineEdit>(p, d)->setReadOnly(d.readOnly); }
void Make(TGroupBox *TForm1::*, QWidget *p, const TControlDesign &d) { Plain<QGroupBox>(p, d)->setTitle(Q(d.caption)); }
void Make(TLabel *TForm1::*, QWidget *p, const TControlDesign &d)
{
    auto *label = Plain<QLabel>(p, d);
    if (d.fontHeight)
        label->setFont(WindowFont(d.fontHeight));
    label->setText(Q(d.caption));
    label->adjustSize();
}
void Make(TMemo *TForm1::*, QWidget *p, const TControlDesign &d) { Plain<QPlainTextEdit>(p, d); }
void Make(TRadioButton *TForm1::*, QWidget *p, const TControlDesign &d)
{
    auto *radio = Plain<QRadioButton>(p, d);
    radio->setText(Q(d.caption));
    radio->setChecked(d.checked);
}
void Make(TSpinEdit *TForm1::*, QWidget *p, const TControlDesign &d)
{
    auto *spin = Plain<QSpinBox>(p, d);
    spin->setValue(QString::fromUtf16(d.caption).toInt());
    spin->setReadOnly(d.readOnly);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(680, 441);
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0)
        (new QLabel(QStringLiteral("First name"), &window))->move(8, 8);
    if (argc > 1 && std::strcmp(argv[1], "--controls") == 0) {
        window.setFont(WindowFont(Form1Design.fontHeight));
        for (const TDesignedControl &c : Form1Controls())
            std::visit([&](auto slot) { Make(slot, &window, c.design); }, c.slot);
    }
    TFirstPaintReport report(&window);
    app.installEventFilter(&report);
    window.show();
    return app.exec();
}
