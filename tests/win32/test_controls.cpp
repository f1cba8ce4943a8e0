// The Windows front end's own parts, in-process under the real window
// manager of the platform: the boxes, keys on buttons, the name gate, the
// spin field, the names for screen readers.
#include "Controls.h"
#include "Cp1252.h"
#include "FileSystemCalls.h"
#include "FrontEnd.h"
#include "InputNotice.h"
#include "NoticePlace.h"
#include "Records.h"
#include "uForm.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Handles what is queued, as the message loop would.
void Pump()
{
    // PM_REMOVE makes this return as soon as the queue is empty, so it covers what has been posted
    // by now and what those handlers post in turn. For something that still has to arrive from
    // outside, such as a change to the file, use PumpUntil.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchOne(msg);
}

// Bit 30 of a key message says that the key was down before it, which is how Windows marks a
// repeat. The low word is the repeat count: a fresh press gives 1, a repeat 0x40000001.
LPARAM KeyBits(bool alreadyDown) { return 1 | (alreadyDown ? (1 << 30) : 0); }

// Posted, not sent, so that the key passes through whichever message loop is running, Pump's or a
// box's own. Only the press can be marked as a repeat; a release follows it either way.
void PostKey(HWND to, WPARAM key, bool alreadyDown = false)
{
    PostMessageW(to, WM_KEYDOWN, key, KeyBits(alreadyDown));
    // A release has bit 30 (was down) and bit 31 (goes up) set. The shifts are unsigned because
    // bit 31 does not fit a signed int.
    PostMessageW(to, WM_KEYUP, key, LPARAM(1 | (1u << 30) | (1u << 31)));
}

// Handles messages as they come until `done`; false when it has not come
// within seconds. Between messages it sleeps in the wait for the next one.
bool PumpUntil(const std::function<bool()> &done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Wakes at the next message, or after 100 ms, so that the condition and the deadline are
        // looked at even when no message comes. Pump then empties the queue, since the wait counts
        // only input that has arrived since the last look.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        Pump();
    }
    return true;
}

// Acts on the next box once it can take the answer: it is the active
// window and one of its controls has the focus. A box that does not come,
// or does not close after the answer, fails the test within seconds.
class TBoxAnswer {
public:
    // Must exist before the call that opens the box, because that call returns only when the box
    // has closed. Meanwhile the box's modal loop dispatches the timer, and so Tick runs while the
    // test itself is blocked.
    explicit TBoxAnswer(std::function<void(HWND box)> answer) : answer_(std::move(answer))
    {
        // A timer callback gets no pointer of the caller's, so Tick finds its object through this
        // static member. For that reason only one TBoxAnswer may live at a time.
        current_ = this;
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Without a window the timer belongs to the thread and the id passed in is ignored; the
        // returned one is what KillTimer needs.
        timer_ = SetTimer(nullptr, 0, 20, Tick);
    }
    ~TBoxAnswer()
    {
        // KillTimer does not take back a timer message that is already queued. Should one still
        // reach Tick, the null current_ makes it return.
        KillTimer(nullptr, timer_);
        current_ = nullptr;
        // A timeout sets answered_ too and reports its own failure, so this one speaks when Tick
        // never came to a decision, for instance because the tested call returned without opening
        // a box.
        EXPECT_TRUE(answered_) << "no box came";
    }
    // What the box showed.
    std::wstring caption, text;
    std::vector<std::wstring> buttons;
    std::wstring focused; // the text of the control with the focus
    LONG defaultStyle = 0; // of the Ja button

private:
    // Called for each child of the box. A static control without text, as one holding an icon, is
    // passed over; of several with text, the last one enumerated stays in `text`.
    static BOOL CALLBACK Child(HWND child, LPARAM self)
    {
        wchar_t cls[32] = {}, text[256] = {};
        GetClassNameW(child, cls, 32);
        GetWindowTextW(child, text, 256);
        auto *me = reinterpret_cast<TBoxAnswer *>(self);
        if (_wcsicmp(cls, L"Button") == 0)
            me->buttons.push_back(text);
        else if (_wcsicmp(cls, L"Static") == 0 && *text)
            me->text = text;
        return TRUE;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD)
    {
        TBoxAnswer *me = current_;
        if (!me || me->answered_)
            return;
        // GetActiveWindow and GetFocus know only this thread's windows, so a box of another
        // program is not answered by mistake. #32770 is the class of Windows' dialogs.
        const HWND box = GetActiveWindow();
        wchar_t cls[32] = {};
        GetClassNameW(box, cls, 32);
        const HWND focus = GetFocus();
        if (wcscmp(cls, L"#32770") == 0 && focus && IsChild(box, focus)) {
            // Set before anything else happens, so that a tick arriving while the answer runs
            // returns at once instead of answering twice.
            me->answered_ = true;
            wchar_t caption[256] = {};
            GetWindowTextW(box, caption, 256);
            me->caption = caption;
            EnumChildWindows(box, Child, LPARAM(me));
            wchar_t focusText[64] = {};
            GetWindowTextW(focus, focusText, 64);
            me->focused = focusText;
            // Reduced to the button's type, to compare with BS_DEFPUSHBUTTON. A box without a Ja
            // button has no IDYES item, and the value is then 0.
            me->defaultStyle = GetWindowLongW(GetDlgItem(box, IDYES), GWL_STYLE) & BS_TYPEMASK;
            // Comes last because the answer may close the box, after which its texts could no
            // longer be read.
            me->answer_(box);
        } else if (std::chrono::steady_clock::now() > me->deadline_) {
            // Gives up. Closing the box matters as much as the failure: the call that opened it
            // would otherwise not return, and the whole run would hang.
            me->answered_ = true;
            ADD_FAILURE() << "the box never became able to take an answer";
            if (box && wcscmp(cls, L"#32770") == 0)
                EndDialog(box, IDCANCEL);
        }
    }

    std::function<void(HWND)> answer_;
    std::chrono::steady_clock::time_point deadline_;
    UINT_PTR timer_ = 0;
    bool answered_ = false;
    static inline TBoxAnswer *current_ = nullptr;
};

class Win32Window : public testing::Test {
protected:
    void SetUp() override
    {
        home_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("dings-controls-" + std::to_string(GetCurrentProcessId()) + "-" +
                                            std::to_string(counter_++));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    void TearDown() override
    {
        form_.reset();
        AnswerBoxes(nullptr, nullptr);
        Unattended.beep = nullptr;
        fs::current_path(home_);
        fs::remove_all(dir_);
    }
    TForm1 &Start(const std::string &records)
    {
        std::ofstream("dings.dat", std::ios::binary) << records;
        form_ = std::make_unique<TForm1>();
        form_->Show();
        SetForegroundWindow(form_->Handle());
        Pump();
        return *form_;
    }

private:
    fs::path home_, dir_;
    std::unique_ptr<TForm1> form_;
    static inline int counter_ = 0;
};

// Two records of 28 bytes each, at positions 0 and 1. The last argument is the gender: 1 is shown
// as f. and 0 as m.
const std::string Two = Rec("Anna", "Berg", 34, 1) + Rec("Bert", "Kurz", 51, 0);

TEST_F(Win32Window, QuestionIsGermanWithJaAsDefaultAndEscapeMeansNein)
{
    TForm1 &f = Start(Two);
    {
        TBoxAnswer escape([](HWND box) { PostKey(GetFocus(), VK_ESCAPE); (void)box; });
        // Returns only after the box has closed, so the lines below check what Tick stored while
        // it was open.
        f.Button10->Click();
        EXPECT_EQ(escape.caption, L"Bestätigen");
        EXPECT_EQ(escape.text, L"Wollen sie den Datensatz #0 wirklich entfernen??");
        EXPECT_EQ(escape.buttons, (std::vector<std::wstring>{L"&Ja", L"&Nein"}));
        EXPECT_EQ(escape.defaultStyle, BS_DEFPUSHBUTTON);
        EXPECT_EQ(escape.focused, L"&Ja");
    }
    EXPECT_EQ(f.Label1->Caption(), u"0: Anna, Berg (34) f.");
    {
        TBoxAnswer enter([](HWND) { PostKey(GetFocus(), VK_RETURN); });
        f.Button10->Click();
    }
    // Return took the default, Ja: Anna is gone and Bert has moved up from position 1 to 0.
    EXPECT_EQ(f.Label1->Caption(), u"0: Bert, Kurz (51) m.");
}

TEST_F(Win32Window, AKeyHeldSinceBeforeTheBoxNeverAnswersIt)
{
    TForm1 &f = Start(Two);
    TBoxAnswer held([](HWND) {
        // Repeats of a Return held down before the box came, then its
        // release; then a fresh Escape.
        PostKey(GetFocus(), VK_RETURN, true);
        PostKey(GetFocus(), VK_RETURN, true);
        PostKey(GetFocus(), VK_ESCAPE);
    });
    f.Button10->Click();
    // Had one of the repeats counted as an answer, Ja would have removed Anna and the label would
    // name Bert. Only the Escape, a fresh press, closed the box, as Nein.
    EXPECT_EQ(f.Label1->Caption(), u"0: Anna, Berg (34) f.");
}

TEST_F(Win32Window, ErrorBoxHasTheTitleTheMessageAndOneOk)
{
    TForm1 &f = Start(Two);
    // Taken away after the form has read it, so that the handler meets a missing file.
    fs::remove("dings.dat");
    TBoxAnswer ok([](HWND) { PostKey(GetFocus(), VK_RETURN); });
    RunHandler(f.Button7, f.Button7->OnClick);
    EXPECT_EQ(ok.text, L"Datei nicht gefunden.");
    EXPECT_EQ(ok.buttons, std::vector<std::wstring>{L"OK"});
    // The title is held in 16-bit units, the size wchar_t has on Windows, so the cast reads the
    // same text.
    EXPECT_EQ(ok.caption, std::wstring(reinterpret_cast<const wchar_t *>(ApplicationTitleText().c_str())));
}

TEST_F(Win32Window, ReturnClicksTheFocusedButtonOnceWhileHeld)
{
    // The third record leaves room for another step. With two, a repeat that did click would find
    // the end already reached at position 1, and the last check would pass all the same.
    TForm1 &f = Start(Two + Rec("Cleo", "Lang", 7, 1));
    f.Button7->SetFocus();
    PostKey(f.Button7->Handle(), VK_RETURN);
    Pump();
    EXPECT_EQ(CurrentPos, 1);
    PostKey(f.Button7->Handle(), VK_RETURN, true); // a repeat
    Pump();
    EXPECT_EQ(CurrentPos, 1);
}

TEST_F(Win32Window, TabGoesRoundTheControlsInTheirOrder)
{
    TForm1 &f = Start(Two + Rec("Cleo", "Lang", 7, 1));
    // Goes to the middle one of three records, so that there is a record on either side. It is
    // Bert, a man, which is why RadioButton1 stands in the list below.
    f.Button7->Click();
    f.Button3->Click(); // everything enabled that can be
    // As everywhere on Windows, Tab enters the gender at the checked button
    // (here male); the arrow keys go between the two.
    const std::vector<TControl *> expected = {f.Edit1, f.Edit2, f.RadioButton1, f.SpinEdit1, f.Button5, f.Button6, f.Button7, f.Button8,
                                              f.Button9, f.Button3, f.Button4, f.CheckBox1, f.Button10};
    f.Edit1->SetFocus();
    HWND at = f.Edit1->Handle();
    for (size_t i = 1; i < expected.size(); ++i) {
        // Asks Windows for the next tab stop after the one reached last, without sending a key.
        // Hidden and disabled controls are skipped, so a single disabled one would shift every
        // later comparison.
        at = GetNextDlgTabItem(f.Handle(), at, FALSE);
        EXPECT_EQ(at, expected[i]->Handle()) << "after " << i << " tabs";
    }
}

// A key pressed while `held` are down, as the thread's key state says,
// through the message loop (which makes characters of keys).
void PressWith(HWND to, std::initializer_list<int> held, WPARAM key)
{
    // This table belongs to the calling thread alone, and the translation of keys into characters
    // reads it. Bit 0x80 of an entry says that the key is down.
    BYTE keys[256];
    GetKeyboardState(keys);
    for (int k : held)
        keys[k] |= 0x80;
    SetKeyboardState(keys);
    PostKey(to, key);
    // The key must be handled while the held ones still count as down; if they were released
    // first, Ctrl+V would arrive as a plain V. Afterwards they are marked up, so that the next
    // test's keys are not taken for shortcuts.
    Pump();
    for (int k : held)
        keys[k] &= 0x7F;
    SetKeyboardState(keys);
}

// Whoever reads or writes the clipboard holds it for moments (wine's
// bridge to the X selection does after every change).
bool OpenTheClipboard()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // OpenClipboard fails while another window has the clipboard open, hence the repeated
    // attempts, for five seconds at most.
    while (!OpenClipboard(nullptr))
        if (std::chrono::steady_clock::now() > deadline)
            return false;
    return true;
}

void SetClipboardText(const std::wstring &text)
{
    // ASSERT_TRUE leaves only this helper; the calling test goes on, with the failure recorded.
    ASSERT_TRUE(OpenTheClipboard());
    EmptyClipboard();
    // CF_UNICODETEXT needs its terminating null, so one more character is allocated and copied. An
    // empty text still takes two bytes.
    HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    memcpy(GlobalLock(data), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(data);
    // Once this succeeds the memory belongs to the system, which is why it is not freed here.
    SetClipboardData(CF_UNICODETEXT, data);
    CloseClipboard();
}

std::wstring ClipboardText()
{
    std::wstring text;
    // A text that no test expects, so that a clipboard that stays locked shows up in the failed
    // comparison.
    if (!OpenTheClipboard())
        return L"(clipboard not opened)";
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        // Assigning from a pointer stops at the first null, so this returns what another program
        // would read as the text, not necessarily all that was copied.
        text = static_cast<const wchar_t *>(GlobalLock(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

// The balloons a field was asked to show, seen as the edit control's own
// message on its way in.
class TBalloons {
public:
    // The subclass installed last is called first, so Seen gets the message before the field's
    // other handlers. Windows keeps the address of this object, which therefore must stay where it
    // is and be destroyed before the field.
    explicit TBalloons(HWND field) : field_(field) { SetWindowSubclass(field_, Seen, 1, DWORD_PTR(this)); }
    ~TBalloons() { RemoveWindowSubclass(field_, Seen, 1); }
    std::vector<std::wstring> titles, texts;

private:
    static LRESULT CALLBACK Seen(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR self)
    {
        if (msg == EM_SHOWBALLOONTIP) {
            const auto *tip = reinterpret_cast<const EDITBALLOONTIP *>(lParam);
            auto *me = reinterpret_cast<TBalloons *>(self);
            // Copied, because the strings the message points to need not outlive it.
            me->titles.push_back(tip->pszTitle);
            me->texts.push_back(tip->pszText);
        }
        // Each message is passed on, the balloon's too, so the field behaves as it would
        // unwatched.
        return DefSubclassProc(h, msg, wParam, lParam);
    }
    HWND field_;
};

// Converts unit by unit. Both types hold UTF-16 on Windows, so a character beyond 16 bits keeps
// its two halves.
std::wstring W(const TText &text) { return std::wstring(text.begin(), text.end()); }

// An arrow in the gender group selects the button it moves to, as on
// Windows, and round the end; only its button is checked, as the window's
// click handler leaves it, and apply writes what it selected.
TEST_F(Win32Window, ArrowKeysInTheGenderGroupSelectTheButtonTheyReach)
{
    TForm1 &f = Start(Two); // Anna, female
    f.Button3->Click();
    // The focus starts on RadioButton2, the last of the group, so the first Down goes round the
    // end to RadioButton1. With two buttons each arrow leads to the other one, whatever its
    // direction.
    const struct {
        WPARAM key;
        TRadioButton *reached;
    } steps[] = {{VK_DOWN, f.RadioButton1}, {VK_DOWN, f.RadioButton2}, {VK_UP, f.RadioButton1},
                 {VK_RIGHT, f.RadioButton2}, {VK_LEFT, f.RadioButton1}};
    f.RadioButton2->SetFocus();
    for (const auto &step : steps) {
        // Sent to wherever the focus is, so that each step starts from the button the step before
        // has reached.
        PostKey(GetFocus(), step.key);
        Pump();
        TRadioButton *other = step.reached == f.RadioButton1 ? f.RadioButton2 : f.RadioButton1;
        EXPECT_EQ(GetFocus(), step.reached->Handle()) << "key " << step.key;
        EXPECT_TRUE(step.reached->Checked()) << "key " << step.key;
        EXPECT_FALSE(other->Checked()) << "key " << step.key;
    }
    f.Button5->Click(); // apply: male
    // The first 28 bytes are Anna's record, with only the gender changed, from 1 to 0.
    EXPECT_EQ(ReadAll("dings.dat").substr(0, 28), Rec("Anna", "Berg", 34, 0));

    // Read-only again: the buttons are disabled, and an arrow that still
    // reaches one changes nothing.
    ASSERT_FALSE(f.RadioButton1->Enabled());
    // Posted straight to the button's handle, since a disabled control would not get the key by
    // way of the focus.
    PostKey(f.RadioButton1->Handle(), VK_DOWN);
    Pump();
    EXPECT_TRUE(f.RadioButton1->Checked());
    EXPECT_FALSE(f.RadioButton2->Checked());
}

TEST_F(Win32Window, NameFieldsKeepWhatTheFileCanStore)
{
    TForm1 &f = Start(Two);
    f.Button3->Click();
    const HWND edit = f.Edit1->Handle();
    f.Edit1->SetText(u"");
    for (wchar_t c : std::wstring(L"Zo\u0416\u00EB")) // Ж has no Windows-1252 byte
        SendMessageW(edit, WM_CHAR, c, 1);
    EXPECT_EQ(f.Edit1->Text(), u"Zo\u00EB");

    // Text from outside: up to its first line break, what the code page
    // holds, at most ten characters.
    SendMessageW(edit, WM_SETTEXT, 0, LPARAM(L"M\u00FCller\u4E00-L\u00FCdenscheid\nzwei"));
    EXPECT_EQ(f.Edit1->Text(), u"M\u00FCller-L\u00FCd");

    f.Edit1->SetText(u"ab");
    // An empty selection behind the second letter: the paste adds to the text instead of replacing
    // it.
    SendMessageW(edit, EM_SETSEL, 2, 2);
    SetClipboardText(L"\u00C4rger\u4E00\r\nweiter");
    SendMessageW(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(f.Edit1->Text(), u"ab\u00C4rger");

    // Any other way in (an input method's result, another program's
    // EM_REPLACESEL) passes the same gate once the change is made.
    f.Edit2->SetText(u"");
    SendMessageW(f.Edit2->Handle(), EM_REPLACESEL, TRUE, LPARAM(L"Zo\u00EB\u4E00\tX"));
    EXPECT_EQ(f.Edit2->Text(), u"Zo\u00EB\u2409X");

    f.Button5->Click(); // apply; the window is read-only again
    // An edit control made read-only still obeys EM_REPLACESEL and WM_SETTEXT by itself, so the
    // field has to refuse them on its own account, or text would change while no editing is
    // allowed.
    SendMessageW(f.Edit2->Handle(), EM_REPLACESEL, TRUE, LPARAM(L"Fremd"));
    EXPECT_EQ(f.Edit2->Text(), u"Zo\u00EB\u2409X");
    SendMessageW(edit, WM_SETTEXT, 0, LPARAM(L"Fremd"));
    SendMessageW(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(f.Edit1->Text(), u"ab\u00C4rger");
}

TEST_F(Win32Window, ACopiedNameCarriesItsCharactersAndItsBytes)
{
    // A tab, a byte the code page leaves undefined, a line feed, a zero byte.
    const std::string name = std::string("Tab\tL\x81\n", 7) + '\0' + "Z";
    TForm1 &f = Start(Rec(name, "Berg", 34, 1));
    // One character stands for each of the nine bytes: pictures for the tab, the line feed and the
    // zero byte, and a hollow square for 0x81, which has no character in the code page.
    ASSERT_EQ(f.Edit1->Text(), u"Tab\u2409L\u25A1\u240A\u2400Z");
    const HWND edit1 = f.Edit1->Handle(), edit2 = f.Edit2->Handle();
    // The focus is set first because the ways that use keys act on the focused field; 0 and -1
    // select the whole text.
    const auto selectAll = [](HWND field) {
        SetFocus(field);
        SendMessageW(field, EM_SETSEL, 0, -1);
    };
    // Each way to copy or cut, and one to paste; the context menu sends
    // the messages.
    const struct {
        const char *way;
        std::function<void(HWND)> copy, paste;
        bool cut;
    } ways[] = {
        {"Ctrl+C, Ctrl+V", [](HWND h) { PressWith(h, {VK_CONTROL}, 'C'); },
         [](HWND h) { PressWith(h, {VK_CONTROL}, 'V'); }, false},
        {"Ctrl+X, Ctrl+V", [](HWND h) { PressWith(h, {VK_CONTROL}, 'X'); },
         [](HWND h) { PressWith(h, {VK_CONTROL}, 'V'); }, true},
        {"Ctrl+Insert, Shift+Insert", [](HWND h) { PressWith(h, {VK_CONTROL}, VK_INSERT); },
         [](HWND h) { PressWith(h, {VK_SHIFT}, VK_INSERT); }, false},
        {"Shift+Delete, Shift+Insert", [](HWND h) { PressWith(h, {VK_SHIFT}, VK_DELETE); },
         [](HWND h) { PressWith(h, {VK_SHIFT}, VK_INSERT); }, true},
        {"the menu's Copy, Paste", [](HWND h) { SendMessageW(h, WM_COPY, 0, 0); },
         [](HWND h) { SendMessageW(h, WM_PASTE, 0, 0); }, false},
        {"the menu's Cut, Paste", [](HWND h) { SendMessageW(h, WM_CUT, 0, 0); },
         [](HWND h) { SendMessageW(h, WM_PASTE, 0, 0); }, true},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        f.Button3->Click();
        // Made anew in each pass, so that a balloon from an earlier way cannot be counted against
        // this one.
        TBalloons balloons1(edit1), balloons2(edit2);
        // A known text goes in first. A copy that did nothing would leave it there and fail below,
        // where otherwise the right text of the pass before might still be found.
        SetClipboardText(L"stale");
        selectAll(edit1);
        way.copy(edit1);
        // Other programs get the characters, up to the zero byte, where
        // their text ends.
        EXPECT_EQ(ClipboardText(), std::wstring(L"Tab\tL\u0081\n"));
        EXPECT_EQ(f.Edit1->Text(), way.cut ? u"" : u"Tab\u2409L\u25A1\u240A\u2400Z");
        way.paste(edit1); // over the selection, or into the emptied field
        selectAll(edit2);
        way.paste(edit2);
        // The plain text on the clipboard ends before the zero byte and has no Z. That the Z
        // arrives here shows that the paste took the copied bytes and not just that text.
        EXPECT_EQ(f.Edit2->Text(), u"Tab\u2409L\u25A1\u240A\u2400Z");
        EXPECT_TRUE(balloons1.texts.empty() && balloons2.texts.empty());
        f.Button5->Click(); // apply
        EXPECT_EQ(ReadAll("dings.dat"), Rec(name, name, 34, 1));
        // Puts the record back as it was before this pass, and the refresh makes the form read it,
        // so that each way starts from the same state.
        WriteAll("dings.dat", Rec(name, "Berg", 34, 1));
        f.Button1->Click(); // refresh
    }
}

TEST_F(Win32Window, TextFromAnotherProgramKeepsItsTabAsAPicture)
{
    TForm1 &f = Start(Two);
    f.Button3->Click();
    f.Edit1->SetText(u"");
    SetFocus(f.Edit1->Handle());
    SetClipboardText(L"Tab\there");
    PressWith(f.Edit1->Handle(), {VK_CONTROL}, 'V');
    EXPECT_EQ(f.Edit1->Text(), u"Tab\u2409here");
    f.Button5->Click();
    // The field shows the picture, but the file gets the tab byte itself.
    EXPECT_EQ(ReadAll("dings.dat").substr(0, 28), Rec("Tab\there", "Berg", 34, 1));
}

TEST_F(Win32Window, TheFieldSaysWhatTheFileCannotHoldAndWhy)
{
    TForm1 &f = Start(Two);
    f.Button3->Click();
    const HWND edit = f.Edit1->Handle();
    // All characters are queued before the first is handled, so the two halves of a character
    // beyond 16 bits follow each other directly.
    const auto type = [edit](const std::wstring &text) {
        for (wchar_t c : text)
            PostMessageW(edit, WM_CHAR, c, 1);
        Pump();
    };
    const auto paste = [edit](const std::wstring &text) {
        SetClipboardText(text);
        PressWith(edit, {VK_CONTROL}, 'V');
    };
    const std::u16string cannot = u" kann die Datei nicht speichern.";
    const struct {
        std::function<void(const std::wstring &)> way;
        const wchar_t *text;
        const char16_t *kept;
        std::vector<std::u16string> notices; // one a key, or one a paste
    } cases[] = {
        {type, L"\u0141ukasz", u"ukasz", {u"\u201E\u0141\u201C" + cannot}},
        {paste, L"\u0141ukasz", u"ukasz", {u"\u201E\u0141\u201C" + cannot}},
        // A character beyond 16 bits is typed in two halves, and told as one.
        {type, L"Zo\u00EB\U0001F600\u0142", u"Zo\u00EB", {u"\u201E\U0001F600\u201C" + cannot, u"\u201E\u0142\u201C" + cannot}},
        {paste, L"Zo\u00EB\U0001F600\u0142\u00E4\u20AC", u"Zo\u00EB\u00E4\u20AC",
         {u"\u201E\U0001F600\u201C und \u201E\u0142\u201C" + cannot}},
        {paste, L"\u0141\u00F3d\u017A\r\nzweite Zeile", u"\u00F3d",
         {u"\u201E\u0141\u201C und \u201E\u017A\u201C" + cannot + u" Nur die erste Zeile wurde eingef\u00FCgt."}},
        {paste, L"M\u00FCller-L\u00FCdenscheid", u"M\u00FCller-L\u00FCd", {u"H\u00F6chstens 10 Zeichen."}},
        {type, L"abcdefghijkl", u"abcdefghij", {u"H\u00F6chstens 10 Zeichen.", u"H\u00F6chstens 10 Zeichen."}},
        {paste, L"Anna", u"Anna", {}},
        {type, L"Anna", u"Anna", {}},
    };
    // Typing tells of each refused key, a paste of everything at once: twelve letters typed into a
    // field of ten give two notices, for the k and the l, while a pasted name that is too long
    // gives one.
    for (const auto &c : cases) {
        SCOPED_TRACE(ToUtf8(TText(c.text, c.text + wcslen(c.text))));
        f.Edit1->SetText(u"");
        SetFocus(edit);
        TBalloons balloons(edit);
        c.way(c.text);
        EXPECT_EQ(f.Edit1->Text(), c.kept);
        // Must stop here when the counts differ, since the loop below reads both balloon lists by
        // the index of the expected notices.
        ASSERT_EQ(balloons.texts.size(), c.notices.size());
        for (size_t i = 0; i < c.notices.size(); ++i) {
            EXPECT_EQ(balloons.titles[i], L"Zeichen ausgelassen");
            EXPECT_EQ(balloons.texts[i], W(c.notices[i]));
        }
    }
}

// The text of the balloon that shows now; empty when none does.
std::wstring ShownBalloon()
{
    std::wstring shown;
    // An edit control's balloon is a tooltip window of its own, so it is looked for among the
    // thread's windows and not among the form's children. The search ends at the first visible
    // one.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM to) -> BOOL {
            wchar_t cls[64] = {};
            GetClassNameW(h, cls, 64);
            if (_wcsicmp(cls, TOOLTIPS_CLASSW) != 0 || !IsWindowVisible(h) ||
                !(GetWindowLongW(h, GWL_STYLE) & TTS_BALLOON))
                return TRUE;
            wchar_t text[512] = {};
            TTTOOLINFOW tool = {};
            // The size of the structure without its last member, which older common controls
            // accept too.
            tool.cbSize = TTTOOLINFOW_V2_SIZE;
            tool.lpszText = text;
            // Fetches the first tool, whose window and id TTM_GETTEXTW needs to find the text.
            // When there is none, the text stays empty.
            if (SendMessageW(h, TTM_ENUMTOOLSW, 0, LPARAM(&tool))) {
                // The call before may have changed the pointer, so it is aimed at the buffer
                // again.
                tool.lpszText = text;
                SendMessageW(h, TTM_GETTEXTW, std::size(text), LPARAM(&tool));
            }
            *reinterpret_cast<std::wstring *>(to) = text;
            return FALSE;
        },
        LPARAM(&shown));
    return shown;
}

TEST_F(Win32Window, TheBalloonStandsUntilTheNextKeyOrTheFocusLeaves)
{
    TForm1 &f = Start(Two);
    f.Button3->Click();
    const HWND edit = f.Edit1->Handle();
    f.Edit1->SetText(u"");
    SetFocus(edit);
    SetClipboardText(L"\u0141ukasz");
    PressWith(edit, {VK_CONTROL}, 'V');
    EXPECT_EQ(ShownBalloon(), L"\u201E\u0141\u201C kann die Datei nicht speichern.");
    PostMessageW(edit, WM_CHAR, L'x', 1);
    Pump();
    EXPECT_EQ(ShownBalloon(), L"");
    PostMessageW(edit, WM_CHAR, 0x0416, 1); // Ж
    Pump();
    EXPECT_EQ(ShownBalloon(), L"\u201E\u0416\u201C kann die Datei nicht speichern.");
    // The refused letter has left no trace: the pasted rest, then the x typed behind it.
    EXPECT_EQ(f.Edit1->Text(), u"ukaszx");
    // The balloon for the refused letter is still up at this point, so it is the change of focus
    // that has to take it down.
    f.Edit2->SetFocus();
    Pump();
    EXPECT_EQ(ShownBalloon(), L"");
}

TEST_F(Win32Window, SpinFieldTakesNumbersAndStepsWithinRange)
{
    TForm1 &f = Start(Two);
    const HWND spin = f.SpinEdit1->Handle();
    // Sent to the field directly, so the answer is there when the call returns and no Pump is
    // needed.
    SendMessageW(spin, WM_KEYDOWN, VK_UP, 1);
    EXPECT_EQ(f.SpinEdit1->Value(), 34) << "read-only: the arrows do nothing";
    f.Button3->Click();
    SendMessageW(spin, WM_KEYDOWN, VK_UP, 1);
    EXPECT_EQ(f.SpinEdit1->Value(), 35);
    f.SpinEdit1->SetText(u"");
    for (wchar_t c : std::wstring(L"1x2-"))
        SendMessageW(spin, WM_CHAR, c, 1);
    // The filter looks at single characters, not at the number they form: x is refused, but the
    // minus is taken even at the end. What is left is no number, and Value gives 0 for it, not 12.
    EXPECT_EQ(f.SpinEdit1->Text(), u"12-");
    EXPECT_EQ(f.SpinEdit1->Value(), 0);
    // Setting the text does not apply the range; 250 stands until the focus leaves the field.
    f.SpinEdit1->SetText(u"250");
    f.SpinEdit1->SetFocus();
    f.Edit1->SetFocus(); // leaving the field pulls the number into range
    Pump();
    EXPECT_EQ(f.SpinEdit1->Text(), u"100");
    SendMessageW(spin, WM_KEYDOWN, VK_UP, 1);
    EXPECT_EQ(f.SpinEdit1->Value(), 100);
}

TEST_F(Win32Window, PageKeysInTheAgeFieldChangeNothingAndBeep)
{
    TForm1 &f = Start(Two);
    int beeps = 0;
    Unattended.beep = [&] { ++beeps; };
    const HWND spin = f.SpinEdit1->Handle();
    // Read-only and editable alike: the value stays, and each key beeps as
    // a refused key does.
    for (bool editing : {false, true}) {
        if (editing)
            f.Button3->Click();
        beeps = 0;
        for (WPARAM key : {VK_PRIOR, VK_NEXT}) {
            SendMessageW(spin, WM_KEYDOWN, key, 1);
            EXPECT_EQ(f.SpinEdit1->Value(), 34) << "key " << key << (editing ? ", editing" : ", read-only");
        }
        EXPECT_EQ(beeps, 2) << (editing ? "editing" : "read-only");
    }
    SendMessageW(spin, WM_CHAR, L'x', 1);
    EXPECT_EQ(beeps, 3) << "a refused character beeps the same way";
}

TEST_F(Win32Window, TheAgeFieldTakesTheLocalesDecimalSeparator)
{
    TForm1 &f = Start(Two);
    f.Button3->Click();
    wchar_t separator[4] = {};
    // The count includes the terminating null, so 2 means a separator of one character, which the
    // loop below can type as a single WM_CHAR.
    ASSERT_EQ(2, GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 4));
    // Whichever of comma and point is not the locale's. With a comma as separator, the keys 1 , .
    // 5 leave 1,5 in the field.
    const wchar_t other = separator[0] == L',' ? L'.' : L',';
    f.SpinEdit1->SetText(u"");
    for (wchar_t c : {L'1', separator[0], other, L'5'})
        SendMessageW(f.SpinEdit1->Handle(), WM_CHAR, c, 1);
    TText typed = u"1";
    typed += char16_t(separator[0]);
    typed += u'5';
    EXPECT_EQ(f.SpinEdit1->Text(), typed);
}

TEST_F(Win32Window, AHeldArrowStepsOnceAtOnceThenAtEachOfItsOwnTicks)
{
    TForm1 &f = Start(Two);
    f.Button3->Click();
    f.SpinEdit1->SetValue(0);
    const HWND arrows = f.SpinEdit1->Arrows();
    RECT r;
    GetClientRect(arrows, &r);
    // A quarter of the way down lies in the upper half, on the arrow that counts up. The press
    // alone makes the first step, from 0 to 1.
    SendMessageW(arrows, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.right / 2, r.bottom / 4));
    EXPECT_EQ(f.SpinEdit1->Value(), 1);
    // The arrows' own repeat, which speeds up, steps nothing while held.
    NMUPDOWN own = {{arrows, 0, UDN_DELTAPOS}, 0, 1};
    SendMessageW(f.Handle(), WM_NOTIFY, 0, LPARAM(&own));
    EXPECT_EQ(f.SpinEdit1->Value(), 1);
    // 400 ms, then every 100 ms: 1.5 s held give eleven more.
    for (int tick = 0; tick < 11; ++tick)
        SendMessageW(arrows, WM_TIMER, TSpinEdit::RepeatTimer, 0);
    // One step from the press and eleven from the ticks. These are sent directly, so the test does
    // not have to wait for them.
    EXPECT_EQ(f.SpinEdit1->Value(), 12);
    SendMessageW(arrows, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(r.right / 2, r.bottom - 1)); // off it
    // The button is still held, but the pointer has left the arrow that was pressed, so this tick
    // steps nothing. The one after the release below must not step either.
    SendMessageW(arrows, WM_TIMER, TSpinEdit::RepeatTimer, 0);
    EXPECT_EQ(f.SpinEdit1->Value(), 12);
    SendMessageW(arrows, WM_LBUTTONUP, 0, MAKELPARAM(r.right / 2, r.bottom - 1));
    SendMessageW(arrows, WM_TIMER, TSpinEdit::RepeatTimer, 0);
    EXPECT_EQ(f.SpinEdit1->Value(), 12);
    EXPECT_EQ(TSpinEdit::FirstRepeatMs, 400u);
    EXPECT_EQ(TSpinEdit::RepeatMs, 100u);
}

TEST_F(Win32Window, ReadOnlyFieldsKeepAFieldsColours)
{
    TForm1 &f = Start(Two);
    ASSERT_TRUE(f.Edit1->ReadOnly());
    // The window answers the colour message with a brush and sets the colours in the device
    // context it is given, so both the result and the context are checked.
    const HDC dc = GetDC(f.Edit1->Handle());
    // The fields are of different classes; the casts give the list a single element type.
    for (TControl *field : {static_cast<TControl *>(f.Edit1), static_cast<TControl *>(f.Edit2),
                            static_cast<TControl *>(f.SpinEdit1)}) {
        // What a read-only edit asks its parent for.
        const auto brush = HBRUSH(SendMessageW(f.Handle(), WM_CTLCOLORSTATIC, WPARAM(dc), LPARAM(field->Handle())));
        EXPECT_EQ(brush, GetSysColorBrush(COLOR_WINDOW)) << ToUtf8(field->Name());
        EXPECT_EQ(GetBkColor(dc), GetSysColor(COLOR_WINDOW));
    }
    ReleaseDC(f.Edit1->Handle(), dc);
}

TEST_F(Win32Window, FieldsDimmedWhileNoRecordIsOnShow)
{
    TForm1 &f = Start(Rec("Anna", "Berg", 34, 1));
    // Asks the window as a read-only field does before it paints, then reads back the colour it
    // has put into the device context.
    auto textColour = [&](TControl *field) {
        const HDC dc = GetDC(field->Handle());
        SendMessageW(f.Handle(), WM_CTLCOLORSTATIC, WPARAM(dc), LPARAM(field->Handle()));
        const COLORREF colour = GetTextColor(dc);
        ReleaseDC(field->Handle(), dc);
        return colour;
    };
    EXPECT_EQ(textColour(f.Edit1), GetSysColor(COLOR_WINDOWTEXT));
    {
        // Return confirms the removal of the only record, which leaves the window with none to
        // show.
        TBoxAnswer yes([](HWND) { PostKey(GetFocus(), VK_RETURN); });
        f.Button10->Click();
    }
    ASSERT_EQ(f.Label1->Caption(), u"[error in pos]");
    EXPECT_EQ(f.Edit1->Text(), u"Anna"); // kept, but not passing for a record
    for (TControl *field : {static_cast<TControl *>(f.Edit1), static_cast<TControl *>(f.Edit2),
                            static_cast<TControl *>(f.SpinEdit1)})
        EXPECT_EQ(textColour(field), GetSysColor(COLOR_GRAYTEXT)) << ToUtf8(field->Name());
    f.Button3->Click(); // editing: the user's own input
    EXPECT_FALSE(f.Edit1->Dimmed());
}

TEST_F(Win32Window, ARefusedApplyOffersTheTypingBack)
{
    TForm1 &f = Start(Two);
    f.Button3->Click();
    f.Edit1->SetText(u"Mine");
    // Another record takes Anna's place after the form has read hers, so apply finds the file
    // different from what was edited and must not write over it.
    std::ofstream("dings.dat", std::ios::binary) << Rec("Olga", "Neu", 3, 1) + Rec("Bert", "Kurz", 51, 0);
    {
        TBoxAnswer escape([](HWND) { PostKey(GetFocus(), VK_ESCAPE); });
        RunHandler(f.Button5, f.Button5->OnClick);
        EXPECT_EQ(escape.buttons, (std::vector<std::wstring>{L"In die Felder", L"Als neuen Datensatz anfügen",
                                                             L"Verwerfen"}));
        EXPECT_EQ(escape.focused, L"In die Felder");
        EXPECT_NE(escape.text.find(L"Ihre Eingabe: Mine, Berg (34) f"), std::wstring::npos);
    }
    // Escape writes nothing and loses nothing: the typing over the record now on show.
    EXPECT_FALSE(f.CheckBox1->Checked());
    // Field and label differ on purpose: the field keeps the typing, the label names the record
    // now in the file, and editing stays on.
    EXPECT_EQ(f.Edit1->Text(), u"Mine");
    EXPECT_EQ(f.Label1->Caption(), u"0: Olga, Neu (3) f.");
    {
        // Posts the command that a click on the button would send, so the choice does not depend
        // on where the focus is.
        TBoxAnswer drop([](HWND box) { PostMessageW(box, WM_COMMAND, MAKEWPARAM(1202, BN_CLICKED), 0); });
        // The form now knows Olga's record, so the file has to change once more for the second
        // apply to be refused.
        std::ofstream("dings.dat", std::ios::binary) << Rec("Paul", "Neu", 4, 0) + Rec("Bert", "Kurz", 51, 0);
        RunHandler(f.Button5, f.Button5->OnClick);
    }
    EXPECT_TRUE(f.CheckBox1->Checked());
    EXPECT_EQ(f.Edit1->Text(), u"Paul");
}

TEST_F(Win32Window, AMoveThatDropsTypingSaysSoInTheWindow)
{
    TForm1 &f = Start(Two);
    f.Button3->Click();
    f.Edit1->SetText(u"Mine");
    f.Button7->Click();
    const HWND notice = GetDlgItem(f.Handle(), 0x4E54);
    ASSERT_TRUE(notice);
    EXPECT_TRUE(IsWindowVisible(notice));
    EXPECT_EQ(WindowText(notice), u"Ihre Änderungen wurden verworfen.");
    RECT n, group;
    GetWindowRect(notice, &n);
    GetWindowRect(f.RadioGroup1->Handle(), &group);
    EXPECT_GT(n.top, group.bottom); // it covers no control
}

TEST_F(Win32Window, TheTaskbarButtonIsTheApplicationsTheCaptionStays)
{
    TForm1 &f = Start(Two);
    const HWND app = GetWindow(f.Handle(), GW_OWNER);
    ASSERT_EQ(app, ApplicationWindow());
    EXPECT_TRUE(IsWindowVisible(app));
    EXPECT_EQ(WindowText(app), ApplicationTitleText());
    EXPECT_EQ(f.Caption(), u"Form1");
    // Windows gives a button to visible windows without an owner, unless
    // they are tool windows, and to application windows.
    EXPECT_FALSE(GetWindowLongW(app, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    // The window has an owner and lacks the application style, so it gets no button itself and the
    // program shows just one.
    EXPECT_FALSE(GetWindowLongW(f.Handle(), GWL_EXSTYLE) & WS_EX_APPWINDOW);
}

TEST_F(Win32Window, MadeSmallerThanItsControlsTheWindowScrolls)
{
    TForm1 &f = Start(Two);
    const auto bars = [&] { return GetWindowLongW(f.Handle(), GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL); };
    EXPECT_EQ(bars(), 0);
    SetWindowPos(f.Handle(), nullptr, 0, 0, 150, 150, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(bars(), WS_HSCROLL | WS_VSCROLL);
    // Tab to a control out of view brings it into view.
    f.CheckBox1->SetFocus();
    // In tab order Button10 follows CheckBox1, and at this size it lies outside the visible part.
    PostKey(f.CheckBox1->Handle(), VK_TAB);
    Pump();
    ASSERT_EQ(GetFocus(), f.Button10->Handle());
    RECT client;
    GetClientRect(f.Handle(), &client);
    // Bounds move with the scrolling, so a rectangle within the client area means that the button
    // can be seen.
    const RECT r = f.Button10->Bounds();
    EXPECT_TRUE(r.left >= 0 && r.right <= client.right && r.top >= 0 && r.bottom <= client.bottom);
    SetWindowPos(f.Handle(), nullptr, 0, 0, 696, 480, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(bars(), 0);
    // Back at its unscrolled place. An offset left over from the scrolling would show here, as the
    // controls themselves are moved.
    EXPECT_EQ(f.Button9->Bounds().left, 576);
    EXPECT_EQ(f.Button9->Bounds().top, 328);
}

TEST_F(Win32Window, ControlPicturesAreDrawnInAFaceThatHoldsThem)
{
    TForm1 &f = Start(Rec("A\tB", "\x7f", 3, 0));
    for (TControl *shown : {static_cast<TControl *>(f.Edit1), static_cast<TControl *>(f.Edit2),
                            static_cast<TControl *>(f.Label1)}) {
        const TText text = WindowText(shown->Handle());
        // Makes sure that there is a picture to look for; plain text would pass the glyph check in
        // an ordinary face as well.
        ASSERT_TRUE(HasControlPictures(text)) << ToUtf8(text);
        const HDC dc = CreateCompatibleDC(nullptr);
        // The glyphs are looked up in the face selected here, so it has to be the control's own.
        // The old one is put back before the context is deleted.
        const HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessageW(shown->Handle(), WM_GETFONT, 0, 0)));
        std::vector<WORD> glyphs(text.size());
        GetGlyphIndicesW(dc, reinterpret_cast<const wchar_t *>(text.c_str()), int(text.size()), glyphs.data(),
                         GGI_MARK_NONEXISTING_GLYPHS);
        SelectObject(dc, old);
        DeleteDC(dc);
        // With the flag above, 0xFFFF marks a character for which the face has no glyph and would
        // draw a substitute.
        EXPECT_EQ(std::count(glyphs.begin(), glyphs.end(), WORD(0xFFFF)), 0) << ToUtf8(text);
    }
    // Without pictures, the window's own face again.
    f.Button3->Click();
    f.Edit1->SetText(u"Anna");
    EXPECT_EQ(SendMessageW(f.Edit1->Handle(), WM_GETFONT, 0, 0), SendMessageW(f.Handle(), WM_GETFONT, 0, 0));
}

TEST_F(Win32Window, EveryControlHasANameAndADescriptionForScreenReaders)
{
    TForm1 &f = Start(Two);
    for (const TForm1::TSpoken &s : f.SpokenDescriptions()) {
        EXPECT_EQ(s.control->AccessibleDescription(), s.description) << ToUtf8(s.control->Name());
        if (*s.name) {
            EXPECT_EQ(s.control->AccessibleName(), s.name);
        }
    }
    EXPECT_EQ(f.Button8->AccessibleName(), u"First record");
    // A record's fields end their description with where the record stands,
    // which a screen reader asked where the user is reads.
    f.Button9->Click();
    for (TControl *field : std::initializer_list<TControl *>{f.Edit1, f.Edit2, f.SpinEdit1})
        EXPECT_EQ(field->SpokenDescription(), field->AccessibleDescription() + u"; record 1, second of 2")
            << ToUtf8(field->Name());
    f.Button4->Click();
    EXPECT_EQ(f.Edit1->SpokenDescription(), f.Edit1->AccessibleDescription() + u"; a new record, to be record 2");
    EXPECT_EQ(f.Button7->SpokenDescription(), f.Button7->AccessibleDescription());
    // The summary line is the window's status bar to screen readers.
    EXPECT_EQ(f.Label1->AccessibleRole(), TSpokenRole::StatusLine);
    EXPECT_EQ(f.Edit1->AccessibleRole(), TSpokenRole::Own);
}

TEST_F(Win32Window, CtrlKeysWorkTheButtonsFromAnyField)
{
    TForm1 &f = Start(Two + Rec("Cleo", "Lang", 7, 1));
    // Ctrl held down, as the thread's key state says, while the key comes.
    const auto ctrl = [](HWND to, WPARAM key, bool repeat = false) {
        // Does what PressWith does for Ctrl, but can also mark the key as a repeat.
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_CONTROL] |= 0x80;
        SetKeyboardState(keys);
        PostKey(to, key, repeat);
        Pump();
        keys[VK_CONTROL] &= 0x7F;
        SetKeyboardState(keys);
    };
    for (HWND field : {f.Edit1->Handle(), f.SpinEdit1->Handle()}) {
        SetFocus(field);
        // With three records the position goes 0, 1, 2, 1, 0, so the second field starts where the
        // first did.
        ctrl(field, VK_NEXT);
        EXPECT_EQ(CurrentPos, 1);
        ctrl(field, VK_END);
        EXPECT_EQ(CurrentPos, 2);
        ctrl(field, VK_PRIOR);
        EXPECT_EQ(CurrentPos, 1);
        ctrl(field, VK_HOME);
        EXPECT_EQ(CurrentPos, 0);
    }
    const HWND name = f.Edit1->Handle();
    ctrl(name, 'E');
    EXPECT_FALSE(f.Edit1->ReadOnly());
    ctrl(name, 'S'); // apply: written as it stands, safety back on
    EXPECT_TRUE(f.Edit1->ReadOnly());

    // New puts the caret in the first name.
    SetFocus(f.Button7->Handle());
    ctrl(f.Button7->Handle(), 'N');
    EXPECT_EQ(GetFocus(), name);
    f.Edit1->SetText(u"Dora");
    ctrl(name, 'S');
    // Three records and the new one make 4 * 28 = 112 bytes; counted from 0, the new one stands at
    // position 3.
    EXPECT_EQ(fs::file_size("dings.dat"), 4u * 28);
    EXPECT_EQ(CurrentPos, 3);

    // A held Ctrl+D asks once: its repeats never ask again.
    {
        TBoxAnswer escape([](HWND) { PostKey(GetFocus(), VK_ESCAPE); });
        ctrl(name, 'D');
        EXPECT_EQ(escape.text, L"Wollen sie den Datensatz #3 wirklich entfernen??");
    }
    // Nobody waits to answer a box here, so one opened by the repeat would stay up. The unchanged
    // file size shows that nothing was removed either.
    ctrl(name, 'D', true);
    EXPECT_EQ(fs::file_size("dings.dat"), 4u * 28);

    // Each key is in its button's tooltip and description.
    for (const TForm1::TSpoken &s : f.SpokenDescriptions()) {
        if (dynamic_cast<TButton *>(s.control) && s.control->Visible()) {
            EXPECT_EQ(f.ToolTip(s.control), s.description) << ToUtf8(s.control->Name());
        }
    }
    EXPECT_EQ(f.ToolTip(f.Button4), u"Start a new record at the end of the file (Ctrl+N)");
}

TEST_F(Win32Window, CtrlZAndCtrlYActOnTheFileOutsideEditableFields)
{
    TForm1 &f = Start(Two + Rec("Cleo", "Lang", 7, 1));
    const HWND name = f.Edit1->Handle();
    f.Button7->Click();
    {
        TBoxAnswer yes([](HWND) { PostKey(GetFocus(), VK_RETURN); });
        SetFocus(name);
        PressWith(name, {VK_CONTROL}, 'D');
    }
    ASSERT_EQ(fs::file_size("dings.dat"), 2u * 28);
    // In safety mode the fields are read-only: the keys are the file's.
    SetFocus(name);
    PressWith(name, {VK_CONTROL}, 'Z');
    EXPECT_EQ(fs::file_size("dings.dat"), 3u * 28);
    EXPECT_EQ(CurrentPos, 1);
    PressWith(name, {VK_CONTROL}, 'Y');
    EXPECT_EQ(fs::file_size("dings.dat"), 2u * 28);
    PressWith(name, {VK_CONTROL}, 'Z');
    PressWith(name, {VK_CONTROL, VK_SHIFT}, 'Z');
    EXPECT_EQ(fs::file_size("dings.dat"), 2u * 28);
    // Editing, the name field keeps them, with or without typing to undo.
    PressWith(name, {VK_CONTROL}, 'E');
    ASSERT_FALSE(f.Edit1->ReadOnly());
    SetFocus(name);
    for (WPARAM key : {'Z', 'Y', 'Z'})
        PressWith(name, {VK_CONTROL}, key);
    EXPECT_EQ(fs::file_size("dings.dat"), 2u * 28);
    EXPECT_FALSE(f.Edit1->ReadOnly());
    // So does the find field.
    PressWith(name, {VK_CONTROL}, 'F');
    const HWND label = FindWindowExW(f.Handle(), nullptr, L"STATIC", L"&Find:");
    ASSERT_TRUE(label);
    const HWND find = GetWindow(label, GW_HWNDNEXT);
    ASSERT_EQ(GetFocus(), find);
    for (WPARAM key : {'Z', 'Y'})
        PressWith(find, {VK_CONTROL}, key);
    EXPECT_EQ(fs::file_size("dings.dat"), 2u * 28);
    PostKey(find, VK_ESCAPE);
    Pump();
    // Outside the fields the removal is undone.
    SetFocus(f.Button9->Handle());
    ASSERT_EQ(GetFocus(), f.Button9->Handle());
    PressWith(f.Button9->Handle(), {VK_CONTROL}, 'Z');
    EXPECT_EQ(fs::file_size("dings.dat"), 3u * 28);
}

TEST_F(Win32Window, CtrlFOpensTheFindBarTypingFindsEscapeCloses)
{
    TForm1 &f = Start(Two + Rec("Cleo", "M\xFCller", 7, 1));
    const auto ctrl = [](HWND to, WPARAM key) {
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_CONTROL] |= 0x80;
        SetKeyboardState(keys);
        PostKey(to, key);
        Pump();
        keys[VK_CONTROL] &= 0x7F;
        SetKeyboardState(keys);
    };
    const HWND label = FindWindowExW(f.Handle(), nullptr, L"STATIC", L"&Find:");
    ASSERT_TRUE(label);
    const HWND field = GetWindow(label, GW_HWNDNEXT);
    const HWND notice = GetWindow(field, GW_HWNDNEXT);
    RECT before;
    GetWindowRect(f.Button9->Handle(), &before);
    EXPECT_FALSE(IsWindowVisible(field));

    SetFocus(f.Edit2->Handle());
    ctrl(f.Edit2->Handle(), 'F');
    EXPECT_TRUE(IsWindowVisible(field));
    EXPECT_EQ(GetFocus(), field);
    const auto settled = [&f] { return PumpUntil([&f] { return !f.FindSearching(); }); };
    for (wchar_t c : std::wstring(L"MULL")) // an umlaut typed plain
        PostMessageW(field, WM_CHAR, c, 1);
    Pump();
    ASSERT_TRUE(settled());
    EXPECT_EQ(CurrentPos, 2);
    PostKey(field, VK_F3); // the only one: round the end to itself
    Pump();
    ASSERT_TRUE(settled());
    wchar_t said[64] = {};
    GetWindowTextW(notice, said, 64);
    EXPECT_STREQ(said, L"Wrapped to the start.");
    PostMessageW(field, WM_CHAR, L'q', 1);
    Pump();
    ASSERT_TRUE(settled());
    GetWindowTextW(notice, said, 64);
    EXPECT_STREQ(said, L"Nothing found for 'MULLq'.");

    PostKey(field, VK_ESCAPE);
    Pump();
    EXPECT_FALSE(IsWindowVisible(field));
    EXPECT_EQ(GetFocus(), f.Edit2->Handle());
    RECT after;
    GetWindowRect(f.Button9->Handle(), &after);
    EXPECT_TRUE(EqualRect(&before, &after));
}

// The worker's reads, held at a gate the test opens (or failed with
// `failWith`): a search that cannot end until the test lets it. Reads on
// the window's thread pass. A gate never opened lets the read on after
// seconds, so a failing test ends instead of hanging.
class TWorkerReads {
public:
    explicit TWorkerReads(bool held, DWORD failWith = 0)
    {
        window_ = std::this_thread::get_id();
        held_ = held;
        entered_ = false;
        failWith_ = failWith;
        Win32Calls.ReadFile = Read;
    }
    ~TWorkerReads()
    {
        Open();
        Win32Calls.ReadFile = RealWin32Calls.ReadFile;
    }
    void Open()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    static bool Entered()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return entered_;
    }

private:
    static BOOL WINAPI Read(HANDLE file, LPVOID buffer, DWORD n, LPDWORD read, LPOVERLAPPED at)
    {
        if (std::this_thread::get_id() != window_) {
            std::unique_lock<std::mutex> lock(mutex_);
            entered_ = true;
            changed_.wait_for(lock, std::chrono::seconds(10), [] { return !held_; });
            if (failWith_) {
                SetLastError(failWith_);
                return FALSE;
            }
        }
        return RealWin32Calls.ReadFile(file, buffer, n, read, at);
    }
    static inline std::mutex mutex_;
    static inline std::condition_variable changed_;
    static inline std::thread::id window_;
    static inline bool held_ = false, entered_ = false;
    static inline DWORD failWith_ = 0;
};

TEST_F(Win32Window, ALaterKeyOrAClickCancelsTheSearchUnderWay)
{
    TWorkerReads reads(true);
    TForm1 &f = Start(Two + Rec("Cleo", "M\xFCller", 7, 1));
    const HWND label = FindWindowExW(f.Handle(), nullptr, L"STATIC", L"&Find:");
    ASSERT_TRUE(label);
    const HWND field = GetWindow(label, GW_HWNDNEXT);
    const HWND notice = GetWindow(field, GW_HWNDNEXT);
    const auto noticeText = [notice] {
        wchar_t said[64] = {};
        GetWindowTextW(notice, said, 64);
        return std::wstring(said);
    };
    f.Button3->Click(); // editing: a record shown by the search would drop the typing
    SetWindowTextW(f.Edit1->Handle(), L"Annax");
    PressWith(f.Edit1->Handle(), {VK_CONTROL}, 'F');
    ASSERT_EQ(GetFocus(), field);
    // Cleo's search is held in its read; the later key's finds the record on
    // show, which stays, typing and all.
    PostMessageW(field, WM_CHAR, L'c', 1);
    Pump();
    ASSERT_TRUE(PumpUntil([] { return TWorkerReads::Entered(); }));
    EXPECT_EQ(noticeText(), L"Searching\u2026");
    SetWindowTextW(field, L"");
    for (wchar_t c : std::wstring(L"ann"))
        PostMessageW(field, WM_CHAR, c, 1);
    Pump();
    EXPECT_TRUE(f.FindSearching());
    reads.Open();
    ASSERT_TRUE(PumpUntil([&f] { return !f.FindSearching(); }));
    EXPECT_EQ(CurrentPos, 0);
    EXPECT_FALSE(f.CheckBox1->Checked());
    EXPECT_EQ(f.Edit1->Text(), u"Annax");

    // A click while a search is held is handled at once, and ends the search.
    TWorkerReads again(true);
    PostMessageW(field, WM_CHAR, L'l', 1);
    Pump();
    ASSERT_TRUE(PumpUntil([] { return TWorkerReads::Entered(); }));
    RunHandler(f.Button7, f.Button7->OnClick);
    EXPECT_EQ(CurrentPos, 1);
    EXPECT_FALSE(f.FindSearching());
    EXPECT_EQ(noticeText(), L"");
    again.Open();
    PostMessageW(field, WM_CHAR, L'q', 1);
    Pump();
    ASSERT_TRUE(PumpUntil([&f] { return !f.FindSearching(); }));
    EXPECT_EQ(noticeText(), L"Nothing found for 'annlq'.");
    EXPECT_EQ(CurrentPos, 1);
}

TEST_F(Win32Window, AFileErrorDuringASearchShowsTheErrorBox)
{
    std::vector<TText> boxes;
    AnswerBoxes(nullptr, [&](const TText &m) { boxes.push_back(m); });
    TForm1 &f = Start(Two + Rec("Cleo", "M\xFCller", 7, 1));
    TWorkerReads reads(false, ERROR_IO_DEVICE);
    const HWND label = FindWindowExW(f.Handle(), nullptr, L"STATIC", L"&Find:");
    const HWND field = GetWindow(label, GW_HWNDNEXT);
    PressWith(f.Edit1->Handle(), {VK_CONTROL}, 'F');
    PostMessageW(field, WM_CHAR, L'c', 1);
    Pump();
    ASSERT_TRUE(PumpUntil([&] { return !f.FindSearching() && !boxes.empty(); }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"I/O-Fehler 1117.");
    EXPECT_EQ(CurrentPos, 0);
}

TEST_F(Win32Window, DisablingTheFocusedButtonLeavesNoControlFocused)
{
    TForm1 &f = Start(Two);
    f.Button7->SetFocus();
    f.Button7->Click(); // at the last record now: next is disabled
    EXPECT_FALSE(f.Button7->Enabled());
    // A disabled window that kept the focus would swallow the keys; with the focus on the form
    // they still reach a working window.
    EXPECT_EQ(GetFocus(), f.Handle());
}


// A button's tooltip shows when the mouse rests on it, and no subclass of
// the common controls' stands between the button and its messages: that
// chain looks its data up in a window property for every message, each look
// a round trip to wine's server, and a move sends the buttons it disables
// dozens of messages.
TEST_F(Win32Window, AButtonShowsItsTooltipWithoutACommonControlsSubclass)
{
    TForm1 &f = Start(Two);
    for (const TForm1::TSpoken &s : f.SpokenDescriptions()) {
        if (!dynamic_cast<TButton *>(s.control))
            continue;
        for (const wchar_t *subclass : {L"CC32SubclassInfo", L"UxSubclassInfo"}) {
            EXPECT_EQ(GetPropW(s.control->Handle(), subclass), nullptr) << ToUtf8(s.control->Name());
        }
    }

    const HWND button = f.Button4->Handle();
    RECT r;
    GetClientRect(button, &r);
    POINT middle = {r.right / 2, r.bottom / 2};
    POINT onScreen = middle;
    ClientToScreen(button, &onScreen);
    SetCursorPos(onScreen.x, onScreen.y); // where the tooltip looks whether the mouse is still on its tool
    const auto shownTip = [] {
        HWND shown = nullptr;
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND h, LPARAM to) -> BOOL {
                wchar_t cls[64] = {};
                GetClassNameW(h, cls, 64);
                if (_wcsicmp(cls, TOOLTIPS_CLASSW) != 0 || !IsWindowVisible(h) ||
                    (GetWindowLongW(h, GWL_STYLE) & TTS_BALLOON))
                    return TRUE;
                *reinterpret_cast<HWND *>(to) = h;
                return FALSE;
            },
            LPARAM(&shown));
        return shown;
    };
    PostMessageW(button, WM_MOUSEMOVE, 0, MAKELPARAM(middle.x, middle.y));
    ASSERT_TRUE(PumpUntil([&] { return shownTip() != nullptr; })) << "no tooltip came";
    const HWND tip = shownTip();
    TTTOOLINFOW tool = {};
    tool.cbSize = sizeof tool;
    ASSERT_TRUE(SendMessageW(tip, TTM_GETCURRENTTOOLW, 0, LPARAM(&tool)));
    EXPECT_EQ(tool.uId, UINT_PTR(button));
    wchar_t text[512] = {};
    tool.lpszText = text;
    SendMessageW(tip, TTM_GETTEXTW, std::size(text), LPARAM(&tool));
    EXPECT_STREQ(text, L"Start a new record at the end of the file (Ctrl+N)");
}

// Another program's write: a handle of its own, `bytes` at `offset`
// (-1: at the end).
void WriteThroughOtherHandle(const std::string &bytes, LONGLONG offset)
{
    // Shares reading, writing and deletion, so that handles the form may have open on the file do
    // not clash with this one.
    const HANDLE h = CreateFileW(L"dings.dat", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER at;
    // For the end the distance is 0 from FILE_END, which appends; any other offset counts from the
    // start and overwrites in place, as 0 does with the first record.
    at.QuadPart = offset < 0 ? 0 : offset;
    SetFilePointerEx(h, at, nullptr, offset < 0 ? FILE_END : FILE_BEGIN);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr));
    EXPECT_EQ(written, bytes.size());
    CloseHandle(h);
}

const std::string Zora = Rec("Zora", "Zett", 40, 1);

TEST_F(Win32Window, SafetyModeShowsAnotherProgramsChangeWithoutAClick)
{
    TForm1 &f = Start(Two);
    WriteThroughOtherHandle(Zora, 0);
    // The news of a change arrives on its own time, so the test waits for what the window shows
    // instead of checking at once.
    EXPECT_TRUE(PumpUntil([&] { return f.Label1->Caption() == u"0: Zora, Zett (40) f."; }));
    EXPECT_EQ(f.Edit1->Text(), u"Zora");

    f.Button9->Click(); // the last, at 1
    EXPECT_FALSE(f.Button7->Enabled());
    WriteThroughOtherHandle(Rec("Quinn", "Q", 30, 0), -1);
    // The appended record makes next available again, while the position stays at 1.
    EXPECT_TRUE(PumpUntil([&] { return f.RecordCount == 3 && f.Button7->Enabled(); }));
    EXPECT_EQ(f.Label1->Caption(), u"1: Bert, Kurz (51) m.");

    // Replaced by a rename: the new file is shown, and watched in its turn.
    WriteAll("dings.new", Rec("Quinn", "Q", 30, 0) + Zora);
    ASSERT_TRUE(MoveFileExW(L"dings.new", L"dings.dat", MOVEFILE_REPLACE_EXISTING));
    // The position is kept across the replacement: 1 is now Zora, the second of the two records in
    // the new file.
    EXPECT_TRUE(PumpUntil([&] { return f.RecordCount == 2 && f.Label1->Caption() == u"1: Zora, Zett (40) f."; }));
    WriteThroughOtherHandle(Zora, -1);
    EXPECT_TRUE(PumpUntil([&] { return f.RecordCount == 3; }));
    // An overwrite, an append, a rename and another append make four changes. It is a lower bound
    // because Windows may report a single write more than once.
    EXPECT_GE(f.WatchRefreshes, 4);
}

TEST_F(Win32Window, EditingKeepsTheTypingAndShowsAnotherProgramsChange)
{
    TForm1 &f = Start(Two);
    f.Button3->Click();
    f.Edit1->SetText(u"Typed");
    WriteThroughOtherHandle(Zora, 0);
    const TText changed = u"Der angezeigte Datensatz wurde von einem anderen Programm geändert";
    EXPECT_TRUE(PumpUntil([&] { return NoticeShown(f) == changed; }));
    ExpectNoticeReadable(f, changed, 96);
    EXPECT_EQ(f.Label1->Caption(), u"0: Anna, Berg (34) f."); // the summary line keeps the record
    EXPECT_EQ(f.Edit1->Text(), u"Typed");
    EXPECT_FALSE(f.CheckBox1->Checked());
    EXPECT_EQ(f.WatchRefreshes, 0);
    // It stands until the record is read again; then the record is shown.
    f.Edit2->SetText(u"More");
    Pump();
    EXPECT_EQ(NoticeShown(f), changed);
    f.Button1->Click(); // refresh
    EXPECT_EQ(NoticeShown(f), u"Ihre Änderungen wurden verworfen.");
    EXPECT_EQ(f.Label1->Caption(), u"0: Zora, Zett (40) f.");

    // Removed underneath, said in the same place.
    f.Button3->Click();
    f.Edit1->SetText(u"Typed");
    std::filesystem::resize_file("dings.dat", 0);
    const TText removed = u"Der angezeigte Datensatz wurde von einem anderen Programm entfernt";
    EXPECT_TRUE(PumpUntil([&] { return NoticeShown(f) == removed; }));
    ExpectNoticeReadable(f, removed, 96);
    EXPECT_EQ(f.Label1->Caption(), u"0: Zora, Zett (40) f.");
}

// Where Windows gives the folder no change notification, or it fails
// later, the window says once that changes are shown at the next action,
// and asks again at each action.
TEST_F(Win32Window, AWatchThatCannotRunIsToldOnceAndTriedAgain)
{
    struct TRealCallsBack {
        ~TRealCallsBack() { WatchCalls = RealWatchCalls; }
    } back;
    WatchCalls.FindFirstChangeNotificationW = [](LPCWSTR, BOOL, DWORD) -> HANDLE {
        SetLastError(ERROR_INVALID_FUNCTION); // as a share without notifications answers
        return INVALID_HANDLE_VALUE;
    };
    const TText stopped = u"Änderungen anderer Programme werden erst bei der nächsten Aktion angezeigt.";
    TForm1 &f = Start(Two);
    ExpectNoticeReadable(f, stopped, 96);
    // Seen at the next action, which tries again, and not said again.
    WriteThroughOtherHandle(Zora, -1);
    f.Button7->Click();
    EXPECT_EQ(f.RecordCount, 3);
    EXPECT_EQ(NoticeShown(f), u"");
    f.Button7->Click();
    EXPECT_EQ(NoticeShown(f), u"");
    // Notifications to be had again: the next action's watch sees the
    // change after it without a click.
    WatchCalls = RealWatchCalls;
    f.Button6->Click();
    WriteThroughOtherHandle(Zora, -1);
    EXPECT_TRUE(PumpUntil([&] { return f.RecordCount == 4; }));
    EXPECT_EQ(NoticeShown(f), u"");
    // Failing while it runs, and not to be had again: said again.
    WatchCalls.FindNextChangeNotification = [](HANDLE) -> BOOL {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    };
    WatchCalls.FindFirstChangeNotificationW = [](LPCWSTR, BOOL, DWORD) -> HANDLE {
        SetLastError(ERROR_INVALID_FUNCTION);
        return INVALID_HANDLE_VALUE;
    };
    WriteThroughOtherHandle(Zora, -1);
    EXPECT_TRUE(PumpUntil([&] { return NoticeShown(f) == stopped; }));
    ExpectNoticeReadable(f, stopped, 96);
}

} // namespace

int main(int argc, char **argv)
{
    // Takes the test framework's own options out of argv before the front end sees it. The front
    // end is started once, before the first test makes a form.
    testing::InitGoogleTest(&argc, argv);
    StartFrontEnd(argc, argv);
    return RUN_ALL_TESTS();
}
