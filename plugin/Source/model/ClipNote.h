#pragma once

// Sonvale::ClipNote: a note stored inside a MIDI clip. It carries the fields
// of Sonvale::Note with the same names, types and defaults, minus the
// timeline-only ones (track, swing base, projection marks); its startBeat
// counts from the clip's start. Clip notes are never played or solved
// directly: the timeline projection turns them into Notes.
//
// Plain value record: copies are deep, moves leave the source's lists and
// strings empty. No lock of its own; the owner of the clip guards it.

#include "model/Note.h"
#include "model/CompactVector.h"
#include "model/PitchBendPoint.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace Sonvale
{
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

struct ClipNote
{
    // Grouped by size like Note's fields, so the record has no padding holes.
    int32_t id = 0;
    int32_t midiNote = 60;
    float startBeat = 0.0f; // from the clip's start
    float lengthBeats = 1.0f;
    int32_t velocity = 100;
    int32_t pan = 64;
    int32_t expression = 127;
    float centsOffset = 0.0f;
    int32_t edoStep = edoStepUnset;
    float edoMicroCents = 0.0f;
    bool muted = false;
    bool isRoot = false;
    bool rootPathGeneratedAnchor = false;
    bool sampleLoop = false;
    bool vocalMode = false;
    bool bounced = false;
    int32_t rootPathSplitGroupId = -1;
    int32_t blobKind = 0;
    float fadeInBeats = 0.0f;
    float fadeOutBeats = 0.0f;
    Note::VibratoParams vibrato;
    float portaLengthMs = -1.0f;
    float portaStartMs = -1.0f;
    float dsNoteGender = singingValueUnset;
    float dsNoteVelocity = singingValueUnset;
    float utauPreutterDeltaMs = 0.0f;
    float utauOverlapDeltaMs = 0.0f;
    float samplePlaybackRate = 1.0f;
    int32_t sampleReferencePitch = -1;
    int32_t sampleMode = 0;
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
    CompactVector<PitchOverridePoint> userPitchOverrides;
    CompactVector<std::vector<std::pair<float, float>>> blobGainEnvelopes; // per blob: (t, g)
    CompactVector<bool> blobMuted;
    CompactVector<float> blobTimescales;
    CompactVector<WarpMarker> warpMarkers;
};
} // namespace Sonvale
