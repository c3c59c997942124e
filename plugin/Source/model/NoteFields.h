#pragma once

// The one list of the fields of a timeline note (Sonvale::Note) and of a
// clip note (Sonvale::ClipNote). Both records declare their members from it,
// and the code that must treat every field (the conversions between the two,
// the field-by-field comparisons) walks it, so a field added here reaches
// every one of them and cannot be left out of one.
//
// SONVALE_NOTE_FIELDS (SHARED, CARRIED, TIMELINE) calls, in declaration order:
//   SHARED   (type, name, default...)  both records; the conversions give it
//                                      a value of their own (ids, placement,
//                                      EDO step, source note);
//   CARRIED  (type, name, default...)  both records; the conversions copy it
//                                      unchanged, both ways;
//   TIMELINE (type, name, default...)  Note only (track, swing base, marks of
//                                      the projection).
// An empty default means the type's own. Field types are named as each
// record sees them (VibratoParams, PitchOverride, WarpMarker are members of
// both). The order keeps the records free of padding holes (four-byte fields
// and flags, then doubles, strings and lists) and puts the fields the solver
// and playback read most in a Note's first cache line; the layout checks in
// NoteRelocation.h and TimelineInputs.cpp rely on it. Comments in the list
// must be block comments: a line comment would swallow the next entry.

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

// One blob's gain envelope: (time, gain) points.
using BlobGainEnvelope = std::vector<std::pair<float, float>>;

#define SONVALE_NOTE_FIELDS(SHARED, CARRIED, TIMELINE)                                                             \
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
    CARRIED (VibratoParams, vibrato)                                                                               \
    CARRIED (float, portaLengthMs, -1.0f) /* negative = unset */                                                  \
    CARRIED (float, portaStartMs, -1.0f)  /* negative = unset */                                                  \
    CARRIED (float, dsNoteGender, singingValueUnset)                                                               \
    CARRIED (float, dsNoteVelocity, singingValueUnset)                                                             \
    CARRIED (float, utauPreutterDeltaMs, 0.0f)                                                                     \
    CARRIED (float, utauOverlapDeltaMs, 0.0f)                                                                      \
    CARRIED (float, samplePlaybackRate, 1.0f)                                                                      \
    CARRIED (int32_t, sampleReferencePitch, -1)                                                                    \
    CARRIED (int32_t, sampleMode, 0) /* 0 repitch, 1 stretch, 2 vocal resynthesis */                              \
    CARRIED (float, sampleSyncBeats, 0.0f)                                                                         \
    CARRIED (float, sampleLoopLengthBeats, 0.0f)                                                                   \
    CARRIED (float, sampleLoopCrossfadeBeats, 0.0f)                                                                \
    CARRIED (int32_t, originalDetectedPitch, -1)                                                                   \
    CARRIED (float, correctionStrength, 1.0f)                                                                      \
    CARRIED (float, pitchCenterStrength, 0.0f)                                                                     \
    CARRIED (float, pitchDriftStrength, 0.0f)                                                                      \
    CARRIED (float, pitchModulationDepth, 1.0f)                                                                    \
    CARRIED (float, formantShiftCents, 0.0f)                                                                       \
    CARRIED (int32_t, loopId, -1)                                                                                  \
    CARRIED (int32_t, loopIteration, 0)                                                                            \
    CARRIED (int32_t, loopVerticalOctave, 0)                                                                       \
    SHARED (int32_t, sourceNoteId, -1)                                                                             \
    TIMELINE (int32_t, fromClipId, -1)                                                                             \
    TIMELINE (int32_t, fromClipRepeatIndex, 0)                                                                     \
    CARRIED (double, sampleOffsetSec, 0.0)                                                                         \
    CARRIED (double, originalSliceDurationSec, 0.0)                                                                \
    CARRIED (juce::String, lyrics)                                                                                 \
    CARRIED (juce::String, phonemes)                                                                               \
    CARRIED (juce::String, language)                                                                               \
    CARRIED (juce::String, utauFlags)                                                                              \
    CARRIED (juce::String, utauVoiceColor)                                                                         \
    CARRIED (juce::String, samplePath)                                                                             \
    CARRIED (CompactVector<PitchBendPoint>, pitchBendPoints)                                                       \
    CARRIED (CompactVector<PitchBendPoint>, originalPitchBendPoints)                                               \
    CARRIED (CompactVector<float>, phonemeDurations)                                                               \
    CARRIED (CompactVector<PitchOverride>, userPitchOverrides)                                                     \
    CARRIED (CompactVector<BlobGainEnvelope>, blobGainEnvelopes) /* per blob */                                   \
    CARRIED (CompactVector<bool>, blobMuted)                                                                       \
    CARRIED (CompactVector<float>, blobTimescales)                                                                 \
    CARRIED (CompactVector<WarpMarker>, warpMarkers)

// Helpers for the three arguments: declare the member, or leave it out.
#define SONVALE_DECLARE_NOTE_FIELD(type, name, ...) type name { __VA_ARGS__ };
#define SONVALE_SKIP_NOTE_FIELD(type, name, ...)
} // namespace Sonvale
