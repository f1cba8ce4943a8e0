// Other programs' changes to the list file, seen at once: the front end
// reports that the file changed; here the window decides whether what it
// shows is still what the file holds, and what to do about it.
#include "uForm.h"

#include <cstring>
#include <exception>

namespace {

// What the file holds where the window looks: its count and the record at P.
struct TFileView {
    bool read = false;
    int32_t count = 0;
    bool hasRecord = false;
    TPersonRecord record = {};
};

// Read outside any action, so a file that cannot be read now gives no box:
// the refresh that follows, as an action, says why.
TFileView LookAtFile(int32_t P)
{
    TFileView view;
    try {
        DataFile.Open();
        view.count = DataFile.Count();
        if (P >= 0 && P < view.count) {
            DataFile.Seek(P);
            DataFile.Read(view.record);
            view.hasRecord = true;
        }
        DataFile.Close();
        view.read = true;
    } catch (const std::exception &) {
        try {
            if (DataFile.IsOpen())
                DataFile.Close();
        } catch (const std::exception &) {
        }
    }
    return view;
}

bool SameRecord(const TPersonRecord &a, const TPersonRecord &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class TFlag {
public:
    explicit TFlag(bool &flag) : flag_(flag) { flag_ = true; }
    ~TFlag() { flag_ = false; }
    TFlag(const TFlag &) = delete;
    TFlag &operator=(const TFlag &) = delete;

private:
    bool &flag_;
};

} // namespace

namespace {

// The notice place's texts (the summary line is the record's): the change
// underneath stands over the others, as it decides what "apply" does next.
const char16_t *const ChangedUnderneath = u"Der angezeigte Datensatz wurde von einem anderen Programm geändert";
const char16_t *const RemovedUnderneath = u"Der angezeigte Datensatz wurde von einem anderen Programm entfernt";
const char16_t *const WatchStopped = u"Änderungen anderer Programme werden erst bei der nächsten Aktion angezeigt.";

} // namespace

TText TForm1::WatchNews()
{
    if (FileWatchRuns(this)) {
        watchStopTold_ = false;
        return TText();
    }
    if (watchStopTold_)
        return TText();
    watchStopTold_ = true;
    watchNoticeStands_ = true;
    return u"Changes by other programs are shown at the next action.";
}

void TForm1::ShowStandingNotice()
{
    SetStandingNotice(this, noticedUnderneath_ ? (noticedRemoved_ ? RemovedUnderneath : ChangedUnderneath)
                            : watchNoticeStands_ ? WatchStopped
                                                 : u"");
}

void TForm1::RecordReadAgain()
{
    if (!noticedUnderneath_)
        return;
    noticedUnderneath_ = false;
    ShowStandingNotice();
}

void TForm1::FileChanged() noexcept
{
    // An action under way (its question box open, say) shows the file as it
    // finds it when it is done.
    if (actionDepth_ > 0 || watching_)
        return;
    TFlag busy(watching_);
    ++WatchLooks;
    try {
        const TFileView now = LookAtFile(CurrentPos);
        const bool sameRecord =
            HasRecordOnShow ? now.hasRecord && SameRecord(now.record, RecordOnShow) : !now.hasRecord;
        // Told outside an action: a stopped watch, and what the window
        // learnt of the record on show.
        const auto tell = [this](const TText &underneath) {
            const TText watch = WatchNews();
            Announce(this, underneath.empty() || watch.empty() ? underneath + watch : underneath + u" " + watch);
            ShowStandingNotice();
        };
        // Put back as it was, the record on show is no longer changed.
        if (sameRecord)
            noticedUnderneath_ = false;
        // The window's own actions end showing the file as they left it:
        // their changes come back here and find nothing to show.
        if (now.read && now.count == RecordCount && sameRecord)
            return tell(TText());
        if (CheckBox1->Checked()) {
            ++WatchRefreshes;
            // An error the user was told of already, by this watch or by
            // the action before, is not told again for each change.
            const bool told = watchFailed_ || lastActionFailed_;
            try {
                RunAction(&TForm1::Button1Click);
                watchFailed_ = false;
            } catch (const std::exception &error) {
                watchFailed_ = true;
                if (!told)
                    ShowErrorBox(this, error);
            }
            return;
        }
        // Editing: the typing stays, but the user learns at once that
        // "apply" would now be refused or hit another record, in the notice
        // place until the record is read again.
        if (!now.read || !HasRecordOnShow || NewRecordPending || sameRecord)
            return tell(TText());
        // Fewer records than the window counted and another at its place:
        // the one on show was removed, or moved down by a removal before it.
        const bool removed = !now.hasRecord || now.count < RecordCount;
        if (noticedUnderneath_ && noticedRemoved_ == removed &&
            (removed || SameRecord(noticedRecord_, now.record)))
            return tell(TText());
        noticedUnderneath_ = true;
        noticedRemoved_ = removed;
        noticedRecord_ = now.record;
        tell(removed ? u"The record on show was removed by another program."
                     : u"The record on show was changed by another program.");
    } catch (...) {
        // Nothing escapes into the front end's event loop.
    }
}
