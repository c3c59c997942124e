#pragma once

// In-memory halves of the plain MIDI note-list exchange and the
// just-intonation note file. The file entry points on MidiExporter read the
// file into memory and call these; the tests and the fuzzer drive them
// directly.

#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "model/Track.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Sonvale::formats
{
// The bytes of a type-1 MIDI file of one track (480 ticks per quarter note,
// 120 bpm, channel 1).
juce::MemoryBlock writeMidiNotes (const std::vector<Note>& notes);

// Parses MIDI file bytes. On false (not a MIDI file) `notes` is untouched;
// on true it holds the file's notes.
bool readMidiNotes (const void* data, std::size_t size, std::vector<Note>& notes, int& nextNoteId);

// The text of a just-intonation note file; empty when `notes` is empty.
std::string writeJiText (const std::vector<Note>& notes, const std::vector<HarmonicLink>& links,
                         const std::vector<Track>& tracks);

// Reads a just-intonation note file. Everything is built privately: the
// caller's lists, tracks and counters change only when it returns true
// (header recognised and at least one note read).
bool readJiText (std::string_view text, std::vector<Note>& notes, std::vector<HarmonicLink>& links,
                 std::vector<Track>& tracks, int& nextNoteId, int& nextLinkId);

// Largest file the readers load.
inline constexpr juce::int64 maxNoteFileBytes = 536870912;
} // namespace Sonvale::formats
