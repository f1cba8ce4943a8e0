// Every Win32 call of every action of the window failed once in turn: the
// user sees one error box with the system's code (none where the layer
// may take care of the failure itself), and the next action works, closes
// every handle, and leaves the file as it was before the failed action or
// as it is after it, with no journal.
#include "FrontEnd.h"
#include "Records.h"
#include "WatchedCalls.h"
#include "uForm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string Start = Rec("Anna", "X", 1, 0) + Rec("Bert", "X", 2, 0) + Rec("Cleo", "X", 3, 0);

void UserClick(TButton *b) { RunHandler(b, b->OnClick); }

// A find typed into the bar: the search runs on the find's worker, its
// record is shown on the window's thread when it comes, which the loop
// here waits for (seconds at most).
void UserFinds(TForm1 &f, const TText &text)
{
    RunHandler(&f, [&] { f.Find(text, TFindStep::Narrow); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (f.FindSearching() && std::chrono::steady_clock::now() < deadline) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchOne(msg);
    }
    EXPECT_FALSE(f.FindSearching()) << "the search never ended";
}

struct Action {
    const char *name;
    std::function<void(TForm1 &)> prepare; // before the calls are watched
    std::function<void(TForm1 &)> act;     // the user's click; empty: start-up itself
};

const std::vector<Action> Actions = {
    {"start-up", nullptr, nullptr},
    {"next", nullptr, [](TForm1 &f) { UserClick(f.Button7); }},
    {"last", nullptr, [](TForm1 &f) { UserClick(f.Button9); }},
    {"find", nullptr, [](TForm1 &f) { UserFinds(f, u"cleo"); }},
    {"refresh", nullptr, [](TForm1 &f) { UserClick(f.Button1); }},
    {"new", nullptr, [](TForm1 &f) { UserClick(f.Button4); }},
    {"apply over a record",
     [](TForm1 &f) {
         f.Button7->Click();
         f.Button3->Click();
         f.Edit1->SetText(u"Bernd");
     },
     [](TForm1 &f) { UserClick(f.Button5); }},
    {"apply as a new record",
     [](TForm1 &f) {
         f.Button4->Click();
         f.Edit1->SetText(u"Dora");
     },
     [](TForm1 &f) { UserClick(f.Button5); }},
    {"delete",
     [](TForm1 &f) { f.Button7->Click(); },
     [](TForm1 &f) { UserClick(f.Button10); }},
};

class WindowFaults : public testing::TestWithParam<Action> {
protected:
    void SetUp() override
    {
        home_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("dings-window-faults-" + std::to_string(GetCurrentProcessId()));
        AnswerBoxes([](const TText &) { return true; }, [this](const TText &m) { boxes_.push_back(m); });
    }
    void TearDown() override
    {
        AnswerBoxes(nullptr, nullptr);
        fs::current_path(home_);
        fs::remove_all(dir_);
    }
    void Fresh()
    {
        fs::current_path(home_);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
        std::ofstream("dings.dat", std::ios::binary) << Start;
        boxes_.clear();
    }

    // Runs the action with call `failAt` failing (0: none); `form` is the
    // window afterwards.
    void Run(const Action &a, int failAt, std::unique_ptr<TForm1> &form, TWatchedCalls &calls)
    {
        if (a.act) {
            form = std::make_unique<TForm1>();
            if (a.prepare)
                a.prepare(*form);
        }
        boxes_.clear();
        calls.FailCall(failAt, ERROR_IO_DEVICE);
        if (a.act)
            a.act(*form);
        else
            form = std::make_unique<TForm1>();
        calls.Disarm();
    }

    std::vector<TText> boxes_;

private:
    fs::path home_, dir_;
};

TEST_P(WindowFaults, EveryCallFailedOnceInTurn)
{
    const Action &a = GetParam();
    // The file after the action, and how many calls it makes.
    Fresh();
    std::string after;
    {
        std::unique_ptr<TForm1> form;
        TWatchedCalls calls;
        Run(a, 0, form, calls);
        ASSERT_TRUE(boxes_.empty()) << ToUtf8(boxes_.front());
        after = ReadAll("dings.dat");
    }
    bool reached = true;
    int cleanUps = 0, writtenButTold = 0;
    for (int n = 1; reached; ++n) {
        SCOPED_TRACE(std::string(a.name) + ", call " + std::to_string(n) + " fails");
        Fresh();
        std::unique_ptr<TForm1> form;
        TWatchedCalls calls;
        Run(a, n, form, calls);
        reached = calls.Failed().has_value();
        if (!reached) {
            EXPECT_TRUE(boxes_.empty());
            break;
        }
        const char *call = CallNames[int(*calls.Failed())];
        if (calls.FailedInCleanUp()) {
            // The change is on the disk: shown as made, said to be written,
            // and never rolled back by the next action. Where the journal
            // could not be emptied, its removal empties it: nothing to say.
            ++cleanUps;
            EXPECT_LE(boxes_.size(), 1u) << call;
            if (!boxes_.empty()) {
                const std::string box = ToUtf8(boxes_[0]);
                EXPECT_TRUE(box.starts_with("Die Änderung wurde geschrieben, aber ") &&
                            box.find("I/O-Fehler 1117") != std::string::npos)
                    << call << ": " << box;
                ++writtenButTold;
            }
            EXPECT_EQ(ReadAll("dings.dat"), after) << call;
            EXPECT_TRUE(form->CheckBox1->Checked()) << call << ": still editing";
            EXPECT_FALSE(form->Button5->Enabled()) << call << ": apply could write the record again";
        } else if (calls.FailureMayPass()) {
            EXPECT_LE(boxes_.size(), 1u) << call;
        } else {
            ASSERT_EQ(boxes_.size(), 1u) << call;
            EXPECT_EQ(boxes_[0], u"I/O-Fehler 1117.") << call;
        }
        // A change stopped half way leaves its journal, for the next action
        // to roll it back with.
        const std::string now = ReadAll("dings.dat");
        EXPECT_TRUE(now == Start || now == after || fs::exists("dings.dat.undo"))
            << call << ": the file is half changed, with no journal";

        // The next action works, and leaves the file as before or after.
        boxes_.clear();
        form->Button1->Click();
        EXPECT_TRUE(boxes_.empty()) << call;
        const std::string recovered = ReadAll("dings.dat");
        EXPECT_TRUE(recovered == Start || recovered == after) << call;
        if (calls.FailedInCleanUp()) {
            EXPECT_EQ(recovered, after) << call << ": the next action rolled the change back";
        }
        EXPECT_FALSE(fs::exists("dings.dat.undo")) << call;
        EXPECT_EQ(calls.OpenHandles(), 0u) << call << ": a handle left open";
        EXPECT_TRUE(calls.Violations().empty()) << call << ": " << calls.Violations().front();
        form.reset();
    }
    // A change through a journal fails in its clean-up too, and says so.
    if (std::string_view(a.name) == "apply as a new record" || std::string_view(a.name) == "delete") {
        EXPECT_TRUE(cleanUps > 0 && writtenButTold > 0) << cleanUps << " " << writtenButTold;
    }
}

void PrintTo(const Action &a, std::ostream *out) { *out << a.name; }

std::string ActionName(const testing::TestParamInfo<Action> &info)
{
    std::string name;
    for (const char *c = info.param.name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Window, WindowFaults, testing::ValuesIn(Actions), ActionName);

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    StartFrontEnd(argc, argv);
    return RUN_ALL_TESTS();
}
