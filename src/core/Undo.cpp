// Undo and redo of the window's own changes: the steps it keeps, and the
// handlers that take one back or make it again under the action's lock.
#include "Undo.h"

#include "Refusals.h"
#include "uForm.h"

#include <new>

void TUndoSteps::Made(const TUndoStep &step, const Os::TIdentity &identity) noexcept
{
    See(identity);
    steps_.resize(done_);
    // The change is made by now and must not be reported as failed: out of
    // memory, the way back is lost instead.
    try {
        steps_.push_back(step);
    } catch (const std::bad_alloc &) {
        steps_.clear();
    }
    if (steps_.size() > MaxSteps)
        steps_.pop_front();
    done_ = steps_.size();
}

void TUndoSteps::See(const Os::TIdentity &identity) noexcept
{
    if (known_ && identity == identity_)
        return;
    steps_.clear();
    done_ = 0;
    known_ = true;
    identity_ = identity;
}

namespace {

// What a step is to the file when taken back (`back`) or made again: the
// record to insert, remove or write at its place, and what must stand there
// first (none: the file ends there).
struct TStepChange {
    enum { Insert, Remove, Write } op;
    const TPersonRecord *expected;
    const TPersonRecord *record;
};

TStepChange ChangeOf(const TUndoStep &s, bool back)
{
    const TPersonRecord *follower = s.followed ? (s.kind == TUndoKind::Delete ? &s.after : &s.before) : nullptr;
    switch (s.kind) {
    case TUndoKind::Delete:
        return back ? TStepChange{TStepChange::Insert, follower, &s.before}
                    : TStepChange{TStepChange::Remove, &s.before, &s.before};
    case TUndoKind::Apply:
        return back ? TStepChange{TStepChange::Write, &s.after, &s.before}
                    : TStepChange{TStepChange::Write, &s.before, &s.after};
    case TUndoKind::Append:
        break;
    }
    return back ? TStepChange{TStepChange::Remove, &s.after, &s.after}
                : TStepChange{TStepChange::Insert, follower, &s.after};
}

// What a listener hears first, before the record shown.
const char16_t *Said(TUndoKind kind, bool back)
{
    switch (kind) {
    case TUndoKind::Delete: return back ? u"Removal undone:" : u"Removal redone:";
    case TUndoKind::Apply: return back ? u"Change undone:" : u"Change redone:";
    case TUndoKind::Append: break;
    }
    return back ? u"Addition undone:" : u"Addition redone:";
}

} // namespace

void TForm1::UndoClick() { StepFile(true); }
void TForm1::RedoClick() { StepFile(false); }

void TForm1::StepFile(bool back)
{
    TKeepDataFile keep;
    DataFile.Open(TLock::Write);
    Undo.See(DataFile.Identity());
    if (back ? !Undo.CanUndo() : !Undo.CanRedo()) {
        DataFile.Close();
        SaidFirst = back ? u"Nothing to undo." : u"Nothing to redo.";
        return;
    }
    TUndoStep &step = back ? Undo.ToUndo() : Undo.ToRedo();
    const TStepChange change = ChangeOf(step, back);
    const int32_t P = step.pos;
    RequireAtPlace(*this, P, change.expected, back);
    if (step.kind == TUndoKind::Append && back)
        step.followed = ReadFollower(P, step.before); // for the redo's check
    switch (change.op) {
    case TStepChange::Insert: InsertRecordAt(P, *change.record); break;
    case TStepChange::Remove: RemoveRecordAt(P); break;
    case TStepChange::Write: WriteRecordAt(P, *change.record); break;
    }
    TChangeEnd end;
    end.End();
    DataFile.LowerLock();
    back ? Undo.Undone() : Undo.Redone();
    stepped_ = true;
    SaidFirst = Said(step.kind, back);
    // Shown as a move shows a record: the one taken back or made again; for
    // a removal, the one a delete would show; for an append taken back,
    // the one before it, the last.
    CurrentPos = P;
    if (change.op == TStepChange::Remove && P > 0)
        CurrentPos = P - 1;
    DataFile.Close();
    Button1Click();
    end.Tell();
}
