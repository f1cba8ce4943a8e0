// The window's way back: each change it made to the file in this run, kept
// so small (64 bytes a step) that a long session costs next to nothing, and
// taken back or made again only where the file still holds, byte for byte,
// what the change left at its place.
#pragma once

#include "FileSystem.h"
#include "PersonRecord.h"

#include <cstddef>
#include <cstdint>
#include <deque>

enum class TUndoKind : uint8_t { Delete, Apply, Append };

// One change at one place. Which record is which:
//   Delete: `before` was removed; `after` moved up into its place, when
//           `followed` (else the file ended there).
//   Apply:  `before` was written over with `after`.
//   Append: `after` was appended; `before` moved up into its place when the
//           append was undone, when `followed`.
struct TUndoStep {
    TPersonRecord before;
    TPersonRecord after;
    int32_t pos;
    TUndoKind kind;
    bool followed;
};
static_assert(sizeof(TUndoStep) <= 64, "the window keeps at most 64 bytes a step");

class TUndoSteps {
public:
    // Far more than anyone takes back by hand, and still only a few
    // megabytes: the oldest step goes beyond it.
    static constexpr size_t MaxSteps = 100000;

    // A change was made to the file with `identity`: what could be redone
    // is gone, and so is everything, when that is another file than the
    // steps were made on. Never throws: the change is made already.
    void Made(const TUndoStep &step, const Os::TIdentity &identity) noexcept;
    // The file at the list's name now; steps made on another are dropped.
    void See(const Os::TIdentity &identity) noexcept;
    bool CanUndo() const { return done_ > 0; }
    bool CanRedo() const { return done_ < steps_.size(); }
    // The step Undo or Redo acts on; Undone and Redone move past it once
    // it is made.
    TUndoStep &ToUndo() { return steps_[done_ - 1]; }
    TUndoStep &ToRedo() { return steps_[done_]; }
    void Undone() { --done_; }
    void Redone() { ++done_; }
    size_t Count() const { return steps_.size(); }

private:
    std::deque<TUndoStep> steps_;
    size_t done_ = 0; // the steps before it are made; those from it on undone
    bool known_ = false;
    Os::TIdentity identity_;
};
