#pragma once

// Sonvale::ClipNote: a note stored inside a MIDI clip. It carries the fields
// of Sonvale::Note with the same names, types and defaults, minus the
// timeline-only ones (track, swing base, projection marks); its startBeat
// counts from the clip's start. Clip notes are never played or solved
// directly: the timeline projection turns them into Notes.
//
// Plain value record: copies are deep, moves leave the source's lists and
// strings empty. No lock of its own; the owner of the clip guards it.
// Note the field order differs from Note around vocalMode and bounced, as
// stored projects and the projection expect.

#include "model/Note.h"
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
    int32_t rootPathSplitGroupId = -1;
    std::vector<PitchBendPoint> pitchBendPoints;
    std::vector<PitchBendPoint> originalPitchBendPoints;
    int32_t blobKind = 0;
    juce::String lyrics;
    juce::String phonemes;
    juce::String language;
    std::vector<float> phonemeDurations;
    float fadeInBeats = 0.0f;
    float fadeOutBeats = 0.0f;
    Note::VibratoParams vibrato;
    float portaLengthMs = -1.0f;
    float portaStartMs = -1.0f;
    float dsNoteGender = singingValueUnset;
    float dsNoteVelocity = singingValueUnset;
    juce::String utauFlags;
    float utauPreutterDeltaMs = 0.0f;
    float utauOverlapDeltaMs = 0.0f;
    juce::String utauVoiceColor;
    std::vector<PitchOverridePoint> userPitchOverrides;
    juce::String samplePath;
    double sampleOffsetSec = 0.0;
    float samplePlaybackRate = 1.0f;
    int32_t sampleReferencePitch = -1;
    int32_t sampleMode = 0;
    float sampleSyncBeats = 0.0f;
    bool sampleLoop = false;
    float sampleLoopLengthBeats = 0.0f;
    float sampleLoopCrossfadeBeats = 0.0f;
    bool vocalMode = false;
    int32_t originalDetectedPitch = -1;
    double originalSliceDurationSec = 0.0;
    bool bounced = false;
    float correctionStrength = 1.0f;
    float pitchCenterStrength = 0.0f;
    float pitchDriftStrength = 0.0f;
    float pitchModulationDepth = 1.0f;
    float formantShiftCents = 0.0f;
    std::vector<std::vector<std::pair<float, float>>> blobGainEnvelopes; // per blob: (t, g)
    std::vector<bool> blobMuted;
    std::vector<float> blobTimescales;
    std::vector<WarpMarker> warpMarkers;
    int32_t loopId = -1;
    int32_t loopIteration = 0;
    int32_t loopVerticalOctave = 0;
    int32_t sourceNoteId = -1;
};
} // namespace Sonvale
