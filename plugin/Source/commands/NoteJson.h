#pragma once

// The JSON object of one timeline note that the note queries answer with:
// 17 keys always, then the optional ones, each left out while its attribute
// holds its neutral or unset value. Single-precision values are widened to
// double (0.1f is written 0.100000001490116). Pure; any thread.

#include "model/Note.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace zibro::commands
{
juce::var noteToJson (const Sonvale::Note& note);

// The text juce::JSON::toString (array of noteToJson of each note, true)
// gives, written straight into one buffer: no object per note, no property
// lookups, no stream per number, so a reply of many notes costs its length.
juce::String notesToJsonText (const std::vector<Sonvale::Note>& notes);

// The same text handed to emit in pieces of about pieceBytes, so a reply of
// any size needs no buffer of its length; stops when emit returns false.
void writeNotesJson (const std::vector<Sonvale::Note>& notes, const std::function<bool (const char*, std::size_t)>& emit,
                     std::size_t pieceBytes);
}
