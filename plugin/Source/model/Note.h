#pragma once

// Sonvale::Note: one sounding event of the project's timeline, with its
// nominal pitch, tuning data, bend curve and vibrato, and the data that the
// singing, sample and vocal-resynthesis features attach to it.
//
// A plain value record. The processor keeps the free notes of all tracks in
// one list guarded by its note lock; clip notes (ClipNote.h) become Notes
// when the timeline is projected. Copies are deep, moves leave the source's
// lists and strings empty. Nothing here enforces invariants: the processor's
// operations do. The member functions are pure and allocation-free, so the
// audio thread may call them on its own copies.

#include "model/CompactVector.h"
#include "model/PitchBendPoint.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace Sonvale
{
// Marker of an unset EDO step.
inline constexpr int32_t edoStepUnset = std::numeric_limits<int32_t>::min();
// Marker of an unset singing value (gender, velocity).
inline constexpr float singingValueUnset = -999.0f;

struct Note
{
    // Note-level vibrato over the last `length` percent of the note.
    struct VibratoParams
    {
        float length = 0.0f;   // percent of the note, counted back from its end; 0 = none
        float period = 175.0f; // ms per cycle
        float depth = 25.0f;   // cents
        float fadeIn = 25.0f;  // percent of the vibrato span
        float fadeOut = 25.0f; // percent of the vibrato span
        float shift = 0.0f;    // phase offset, percent of a cycle
        float drift = 0.0f;    // constant offset, percent of depth

        // Offset in semitones at `position` (fraction 0..1 of the note) of a
        // note lasting `durationSec` seconds. Any thread.
        float evaluate (float position, float durationSec) const noexcept;
    };

    struct PitchOverride
    {
        float p = 0.0f;
        float hz = 0.0f; // 0 or less = none
        bool frozen = false;
    };

    struct WarpMarker
    {
        float sampleTime = 0.0f; // seconds into the sample
        float beatPos = 0.0f;    // beat that sample time maps to
    };

    // Grouped by size (four-byte fields and flags, then doubles, strings
    // and lists) so the record has no padding holes; the fields the solver
    // and playback read most stay in the first cache line.
    int32_t id = 0;
    int32_t midiNote = 60;
    float startBeat = 0.0f;
    float swingBaseStartBeat = 0.0f; // read only while hasSwingBase
    float lengthBeats = 1.0f;
    int32_t velocity = 100;
    int32_t pan = 64;
    int32_t expression = 127;
    int32_t trackId = 0;
    float centsOffset = 0.0f;
    int32_t edoStep = edoStepUnset;
    float edoMicroCents = 0.0f; // read only while edoStep is set
    bool hasSwingBase = false;
    bool muted = false;
    bool isRoot = false;
    bool rootPathGeneratedAnchor = false;
    bool sampleLoop = false;
    bool bounced = false;
    bool vocalMode = false;
    bool clipProjectionScratch = false;
    int32_t rootPathSplitGroupId = -1;
    int32_t blobKind = 0;
    float fadeInBeats = 0.0f;
    float fadeOutBeats = 0.0f;
    VibratoParams vibrato;
    float portaLengthMs = -1.0f; // negative = unset
    float portaStartMs = -1.0f;  // negative = unset
    float dsNoteGender = singingValueUnset;
    float dsNoteVelocity = singingValueUnset;
    float utauPreutterDeltaMs = 0.0f;
    float utauOverlapDeltaMs = 0.0f;
    float samplePlaybackRate = 1.0f;
    int32_t sampleReferencePitch = -1;
    int32_t sampleMode = 0; // 0 repitch, 1 stretch, 2 vocal resynthesis
    float sampleSyncBeats = 0.0f;
    float sampleLoopLengthBeats = 0.0f;
    float sampleLoopCrossfadeBeats = 0.0f;
    int32_t originalDetectedPitch = -1;
    float correctionStrength = 1.0f;
    float pitchCenterStrength = 0.0f;
    float pitchDriftStrength = 0.0f;
    float pitchModulationDepth = 1.0f;
    float formantShiftCents = 0.0f;
    int32_t loopId = -1;
    int32_t loopIteration = 0;
    int32_t loopVerticalOctave = 0;
    int32_t sourceNoteId = -1;
    int32_t fromClipId = -1;
    int32_t fromClipRepeatIndex = 0;
    double sampleOffsetSec = 0.0;
    double originalSliceDurationSec = 0.0;
    juce::String lyrics;
    juce::String phonemes;
    juce::String language;
    juce::String utauFlags;
    juce::String utauVoiceColor;
    juce::String samplePath;
    CompactVector<PitchBendPoint> pitchBendPoints;
    CompactVector<PitchBendPoint> originalPitchBendPoints;
    CompactVector<float> phonemeDurations;
    CompactVector<PitchOverride> userPitchOverrides;
    CompactVector<std::vector<std::pair<float, float>>> blobGainEnvelopes; // per blob: (t, g)
    CompactVector<bool> blobMuted;
    CompactVector<float> blobTimescales;
    CompactVector<WarpMarker> warpMarkers;

    // Gain 0..1 of the fade-in and fade-out at `position` (fraction 0..1 of
    // the note; callers clamp it first). Any thread.
    float evaluateFadeGain (float position) const noexcept;

    // After the note was transposed by `semitones`, keeps a bounced sample in
    // tune by scaling samplePlaybackRate. Message thread (piano-roll edits).
    void adjustSampleRateForPitchShift (int semitones) noexcept;
};
} // namespace Sonvale
