// What a name field tells when text that came in could not be taken whole:
// the same words in both front ends.
#pragma once

#include "Text.h"

#include <string>

// The notice's title: "Zeichen ausgelassen".
TText DroppedInputTitle();

// The notice's text, empty when nothing was left out. `dropped` holds the
// characters the file cannot store, each once, in the order they came (a
// character beyond 16 bits as its two surrogates); `cutAtLineBreak` says
// that only the first line was taken, `cutAtMaxLength` that the rest did not
// fit the name's ten characters. Such as
// "„Ł“ kann die Datei nicht speichern. Nur die erste Zeile wurde eingefügt."
TText DroppedInputNotice(const std::u16string &dropped, bool cutAtLineBreak, bool cutAtMaxLength);

// What a single-line name field takes of text that came in, and what of
// it was left out and why: the text up to its first line break, without
// the characters Windows-1252 cannot hold, at most `maxLength` characters,
// as StorableLine takes it.
struct TStorableInput {
    TText kept;
    std::u16string dropped; // as DroppedInputNotice takes it
    bool cutAtLineBreak = false; // something other than line breaks followed the first one
    bool cutAtMaxLength = false; // the first line went on past the room
    bool LeftOut() const { return !dropped.empty() || cutAtLineBreak || cutAtMaxLength; }
    TText Notice() const { return DroppedInputNotice(dropped, cutAtLineBreak, cutAtMaxLength); }
};
TStorableInput StorableInput(const TText &text, int maxLength);
