#pragma once

// The one list of the fields of a timeline note (Sonvale::Note) and of a
// clip note (Sonvale::ClipNote). Both records declare their members from it,
// and the code that must treat every field (the conversions between the two,
// the field-by-field comparisons) walks it, so a field added here reaches
// every one of them and cannot be left out of one.
//
// SONVALE_NOTE_FIELDS (SHARED, CARRIED, TIMELINE, DETAIL) calls, in
// declaration order:
//   SHARED   (type, name, default...)  both records; the conversions give it
//                                      a value of their own (ids, placement,
//                                      EDO step, source note);
//   CARRIED  (type, name, default...)  both records; the conversions copy it
//                                      unchanged, both ways;
//   TIMELINE (type, name, default...)  Note only (track, swing base, marks of
//                                      the projection);
//   DETAIL   (type, name, default...)  both records, out of line: members of
//                                      NoteDetails (NoteDetails.h), one
//                                      shared copy-on-write block per note
//                                      that the conversions share unchanged.
// An empty default means the type's own. Field types are named as each
// record sees them (VibratoParams, PitchOverride, WarpMarker are members of
// all three). The DETAIL fields are those most notes leave at their default
// (singing, sample and vibrato settings, lyrics): a plain note holds no block
// and stays small. What the solver, the render records and playback read of
// every note stays inline. The order keeps the records free of padding holes
// (four-byte fields and flags, then lists) and puts the fields the solver and
// playback read most in a Note's first cache line; the layout checks in
// NoteRelocation.h, TimelineInputs.cpp and UndoHistory.cpp rely on it.
// Comments in the list must be block comments: a line comment would swallow
// the next entry.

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

struct PitchOverridePoint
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

// Note-level vibrato over the last `length` percent of the note
// (Note::VibratoParams).
struct NoteVibratoParams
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

// One blob's gain envelope: (time, gain) points.
using BlobGainEnvelope = std::vector<std::pair<float, float>>;

#define SONVALE_NOTE_FIELDS(SHARED, CARRIED, TIMELINE, DETAIL)                                                     \
    SHARED (int32_t, id, 0)                                                                                        \
    CARRIED (int32_t, midiNote, 60)                                                                                \
    SHARED (float, startBeat, 0.0f) /* a clip note's from the clip's start */                                     \
    TIMELINE (float, swingBaseStartBeat, 0.0f) /* read only while hasSwingBase */                                 \
    SHARED (float, lengthBeats, 1.0f)                                                                              \
    CARRIED (int32_t, velocity, 100)                                                                               \
    CARRIED (int32_t, pan, 64)                                                                                     \
    CARRIED (int32_t, expression, 127)                                                                             \
    TIMELINE (int32_t, trackId, 0)                                                                                 \
    CARRIED (float, centsOffset, 0.0f)                                                                             \
    SHARED (int32_t, edoStep, edoStepUnset)                                                                        \
    SHARED (float, edoMicroCents, 0.0f) /* read only while edoStep is set */                                      \
    TIMELINE (bool, hasSwingBase, false)                                                                           \
    CARRIED (bool, muted, false)                                                                                   \
    CARRIED (bool, isRoot, false)                                                                                  \
    CARRIED (bool, rootPathGeneratedAnchor, false)                                                                 \
    CARRIED (bool, sampleLoop, false)                                                                              \
    CARRIED (bool, bounced, false)                                                                                 \
    CARRIED (bool, vocalMode, false)                                                                               \
    TIMELINE (bool, clipProjectionScratch, false)                                                                  \
    CARRIED (int32_t, rootPathSplitGroupId, -1)                                                                    \
    CARRIED (int32_t, blobKind, 0)                                                                                 \
    CARRIED (float, fadeInBeats, 0.0f)                                                                             \
    CARRIED (float, fadeOutBeats, 0.0f)                                                                            \
    CARRIED (int32_t, loopId, -1)                                                                                  \
    CARRIED (int32_t, loopIteration, 0)                                                                            \
    CARRIED (int32_t, loopVerticalOctave, 0)                                                                       \
    SHARED (int32_t, sourceNoteId, -1)                                                                             \
    TIMELINE (int32_t, fromClipId, -1)                                                                             \
    TIMELINE (int32_t, fromClipRepeatIndex, 0)                                                                     \
    CARRIED (CompactVector<PitchBendPoint>, pitchBendPoints)                                                       \
    DETAIL (VibratoParams, vibrato)                                                                                \
    DETAIL (float, portaLengthMs, -1.0f) /* negative = unset */                                                   \
    DETAIL (float, portaStartMs, -1.0f)  /* negative = unset */                                                   \
    DETAIL (float, dsNoteGender, singingValueUnset)                                                                \
    DETAIL (float, dsNoteVelocity, singingValueUnset)                                                              \
    DETAIL (float, utauPreutterDeltaMs, 0.0f)                                                                      \
    DETAIL (float, utauOverlapDeltaMs, 0.0f)                                                                       \
    DETAIL (float, samplePlaybackRate, 1.0f)                                                                       \
    DETAIL (int32_t, sampleReferencePitch, -1)                                                                     \
    DETAIL (int32_t, sampleMode, 0) /* 0 repitch, 1 stretch, 2 vocal resynthesis */                               \
    DETAIL (float, sampleSyncBeats, 0.0f)                                                                          \
    DETAIL (float, sampleLoopLengthBeats, 0.0f)                                                                    \
    DETAIL (float, sampleLoopCrossfadeBeats, 0.0f)                                                                 \
    DETAIL (int32_t, originalDetectedPitch, -1)                                                                    \
    DETAIL (float, correctionStrength, 1.0f)                                                                       \
    DETAIL (float, pitchCenterStrength, 0.0f)                                                                      \
    DETAIL (float, pitchDriftStrength, 0.0f)                                                                       \
    DETAIL (float, pitchModulationDepth, 1.0f)                                                                     \
    DETAIL (float, formantShiftCents, 0.0f)                                                                        \
    DETAIL (double, sampleOffsetSec, 0.0)                                                                          \
    DETAIL (double, originalSliceDurationSec, 0.0)                                                                 \
    DETAIL (juce::String, lyrics)                                                                                  \
    DETAIL (juce::String, phonemes)                                                                                \
    DETAIL (juce::String, language)                                                                                \
    DETAIL (juce::String, utauFlags)                                                                               \
    DETAIL (juce::String, utauVoiceColor)                                                                          \
    DETAIL (juce::String, samplePath)                                                                              \
    DETAIL (CompactVector<PitchBendPoint>, originalPitchBendPoints)                                                \
    DETAIL (CompactVector<float>, phonemeDurations)                                                                \
    DETAIL (CompactVector<PitchOverride>, userPitchOverrides)                                                      \
    DETAIL (CompactVector<BlobGainEnvelope>, blobGainEnvelopes) /* per blob */                                    \
    DETAIL (CompactVector<bool>, blobMuted)                                                                        \
    DETAIL (CompactVector<float>, blobTimescales)                                                                  \
    DETAIL (CompactVector<WarpMarker>, warpMarkers)

// Helpers for the four arguments: declare the member, or leave it out.
#define SONVALE_DECLARE_NOTE_FIELD(type, name, ...) type name { __VA_ARGS__ };
#define SONVALE_SKIP_NOTE_FIELD(type, name, ...)
} // namespace Sonvale
