// The list window's Enter on a row: the record shown in the main window as
// a move shows it, as the user's action, with the safety rules of a move.
#include "TestSupport.h"
#include "uForm.h"

#include <QLabel>
#include <QTest>

namespace {

QLabel *PassingNotice(TForm1 &f) { return f.findChild<QLabel *>(QStringLiteral("PassingNotice")); }

bool NoticeShown(TForm1 &f)
{
    QLabel *notice = PassingNotice(f);
    return notice && notice->isVisible();
}

} // namespace

class ListedTest : public QObject {
    Q_OBJECT

private slots:
    void showsTheRecordAsAMoveDoes();
    void typingIsDroppedWithTheNoticeOfAMove();
    void theRecordOnShowKeepsItsTyping();
};

void ListedTest::showsTheRecordAsAMoveDoes()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Five);
    auto f = StartWindow();
    const struct {
        int32_t pos;
        const char *caption;
    } cases[] = {
        {3, "3: D, d (40) f."},
        {0, "0: A, a (10) m."},
        {4, "4: E, e (50) m."},
        {7, "[error in pos]"}, // the list knew of a record the file no longer holds
    };
    for (const auto &c : cases) {
        f->ShowListed(c.pos);
        QCOMPARE(f->Label1->text(), QString::fromUtf8(c.caption));
        QVERIFY(f->CheckBox1->isChecked());
    }
    f->ShowListed(2);
    QCOMPARE(f->Edit1->text(), QString("C"));
    QCOMPARE(CurrentPos, 2);
    QVERIFY(f->Button6->isEnabled());
    QVERIFY(f->Button7->isEnabled());
    QVERIFY(!NoticeShown(*f));
}

void ListedTest::typingIsDroppedWithTheNoticeOfAMove()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Five);
    const std::string before = ReadAll("dings.dat");
    auto f = StartWindow();
    ClickOn(f->Button3);
    TypeText(f->Edit1, QStringLiteral("x"));
    f->ShowListed(3);
    QCOMPARE(f->Label1->text(), QString("3: D, d (40) f."));
    QCOMPARE(f->Edit1->text(), QString("D"));
    QVERIFY(f->CheckBox1->isChecked());
    QVERIFY(NoticeShown(*f));
    QCOMPARE(PassingNotice(*f)->text(), QString::fromUtf8("Ihre Änderungen wurden verworfen."));
    QCOMPARE(ReadAll("dings.dat"), before);
}

// Enter on the row of the record on show, as the find's result: nothing
// typed is lost.
void ListedTest::theRecordOnShowKeepsItsTyping()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Five);
    auto f = StartWindow();
    ClickOn(f->Button3);
    TypeText(f->Edit1, QStringLiteral("x"));
    const QString typed = f->Edit1->text();
    f->ShowListed(0);
    QCOMPARE(f->Edit1->text(), typed);
    QVERIFY(!f->CheckBox1->isChecked());
    QVERIFY(!NoticeShown(*f));
}

QTEST_MAIN(ListedTest)
#include "test_listed.moc"
