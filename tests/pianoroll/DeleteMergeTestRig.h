/*
 * Stores notes that carry lyrics and phonemes, and reads the longest note length back from the
 * render side.
 */
#pragma once

// What the merge and delete tests share.

#include "RollFacetCalls.h"
#include "RollGestureRig.h"
#include "RollRenderCalls.h"
#include "RollSampleFiles.h"

#include "pianoroll/PianoRollDeleteMerge.h"

namespace deletemergetest
{
using rolltest::RollRig;
using rolltest::undoCount;

// The edit happens under the note lock, which is released before the change is marked. The note is
// then copied afresh, as n was taken before the lyric was set.
inline Sonvale::Note addWithLyric (RollRig& r, int midi, float start, float length, const juce::String& lyric, int track = 0)
{
    const auto n = zibrotest::addStoredNote (*r.p, midi, start, length, track);
    {
        const auto held = r.notes().lockNotes();
        auto* stored = r.notes().findNoteForEdit (n.id);
        stored->editDetails().lyrics = lyric;
        stored->editDetails().phonemes = "l a";
        stored->editDetails().phonemeDurations = std::vector<float> { 0.5f, 0.5f };
    }
    r.notes().markNoteLinkDataChanged (true);
    return *r.notes().copyStoredNote (n.id);
}

inline double longestPlayedLength (RollRig& r) { return rolltest::renderedLongestNoteLength (*r.p); }
} // namespace deletemergetest
