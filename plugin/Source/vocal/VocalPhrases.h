#pragma once

// Phrases of sample notes in vocal resynthesis mode: how notes of one sample
// group into phrases, the hashes that key a phrase in the resynthesis engine,
// the frame windows of a note on the engine's 5 ms analysis grid, the
// pitch-shaping pass (centre, drift, modulation) and the time map from the
// timeline onto the analysis frames.
//
// Pure functions of their arguments; any thread. The processor's vocal glue
// feeds them notes it copied under the note lock.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zibro::vocal
{
inline constexpr double analysisFrameSeconds = 0.005; // 200 analysis frames per second
inline constexpr std::uint64_t fnvPrime = 1099511628211ULL;
inline constexpr std::uint64_t fnvOffset = 14695981039346656037ULL;

// Groups notes (anything with float startBeat and lengthBeats) into phrases:
// sorted by start, a note joins the first group, in the order the groups were
// opened, whose last note ends within 0.02 beat of its start (either side)
// and starts at least 0.01 beat before it; otherwise it opens a group.
template <typename NoteT>
std::vector<std::vector<NoteT>> groupPhraseNotes (std::vector<NoteT> notes)
{
    std::stable_sort (notes.begin(), notes.end(),
                      [] (const NoteT& a, const NoteT& b) { return a.startBeat < b.startBeat; });
    std::vector<std::vector<NoteT>> groups;
    for (auto& n : notes)
    {
        bool placed = false;
        for (auto& g : groups)
        {
            const auto& last = g.back();
            const float gap = n.startBeat - (last.startBeat + last.lengthBeats);
            if (gap >= -0.02f && gap < 0.02f && n.startBeat >= last.startBeat + 0.01f)
            {
                g.push_back (n);
                placed = true;
                break;
            }
        }
        if (! placed)
            groups.push_back ({ n });
    }
    return groups;
}

// Key of a phrase group: first note id times the FNV prime, xor the sample path's hash.
std::uint64_t phraseHash (int firstNoteId, const juce::String& samplePath) noexcept;

// Key of one ordinary sample note (also used by the pitch editor for single notes).
std::uint64_t samplePhraseHash (int noteId, const juce::String& samplePath, double sampleOffsetSec,
                                float lengthBeats) noexcept;

// Frames [k0, k1) of a note whose slice starts `offsetSec` after the phrase's
// source start and lasts `lengthSec`, on an analysis of `frames` frames.
struct FrameWindow
{
    int k0 = 0, k1 = 0;
    bool empty() const noexcept { return k0 >= k1; }
};
FrameWindow noteFrameWindow (double offsetSec, double lengthSec, int frames) noexcept;

// Second-order Butterworth low-pass at 4 Hz on the 200 Hz frame rate, run
// forward then backward (zero phase) from a zero state, without padding.
std::vector<float> lowPass4HzZeroPhase (const std::vector<float>& x);

// Pitch shaping of one note's frames [window.k0, window.k1) of the pitch track
// `f0` (Hz, 0 = unvoiced) around `midiNote`: the mean voiced pitch pulled
// onto the note by `centre`, the low-passed drift removed by `drift`, the
// faster movement scaled by `depth`. Unvoiced frames stay 0.
void shapeNotePitch (std::vector<float>& f0, FrameWindow window, int midiNote, float centre, float drift, float depth);

// True when the note asks for any pitch shaping.
bool wantsPitchShaping (float centre, float drift, float depth) noexcept;

// One note of a phrase for the time map, in seconds.
struct TimeMapNote
{
    double timelineStart = 0.0, timelineLength = 0.0;
    double sourceOffset = 0.0;  // slice start minus the phrase's source start
    double sliceDuration = 0.0; // the recorded slice length; <= 0 unknown
};

// Source frame per 5 ms output frame when the phrase's timeline length and
// the analysis length differ by more than 0.01 s; empty when they agree.
std::vector<float> buildTimeMap (const std::vector<TimeMapNote>& notes, double phraseStart, double phraseDuration,
                                 int frames);
} // namespace zibro::vocal
