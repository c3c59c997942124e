#pragma once

// Sonvale::Clip: one region on a track's timeline, of one of three kinds:
// a MIDI clip (notes and CC events that repeat with its loop), an audio clip
// (an audio file) or a video clip (a video file, an image sequence, or a
// generated picture when `generator` has a type). One record serves all
// kinds; fields of the other kinds keep their defaults.
//
// Plain value record held by its track. Copies are deep (notes, CC events,
// markers, link patterns, speed keys, generator parameters); moves leave the
// source's lists empty. No lock of its own: the processor's note lock guards
// the tracks' clips. The loop, projection and conversion code lives in its
// own files.

#include "model/ClipNote.h"
#include "video/GeneratorSpec.h"
#include "video/VideoBeatMarker.h"
#include "video/VideoClipParams.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace Sonvale
{
// One controller event of a MIDI clip, at a beat relative to the clip.
struct ClipCCAutomationEvent
{
    int32_t cc = 0;
    float beat = 0.0f;
    int32_t value = 0;
};

struct Clip
{
    // Values of `kind`.
    static constexpr int32_t kindMidi = 0;
    static constexpr int32_t kindAudio = 1;
    static constexpr int32_t kindVideo = 2;

    // Which events of a MIDI clip belong to a loop pass.
    enum class LoopEventMode : int32_t
    {
        StartsOnly = 0,   // "MIDI Events: Starts Only"
        WindowOverlap = 1 // "MIDI Events: Window Overlap"
    };

    // A link joining a note of one loop pass to a note of the next, kept by
    // source-note ids.
    struct CrossIterationLinkPattern
    {
        int32_t prevNoteId = 0;
        int32_t nextNoteId = 0;
        int32_t slaveH = 0;
        int32_t masterH = 0;
        int32_t octave = 0;
    };

    int32_t id = 0;
    int32_t trackId = 0;
    int32_t kind = kindMidi;
    juce::String name;
    float startBeat = 0.0f;
    float lengthBeats = 0.0f;
    int32_t loopCount = 1; // 1 = no loop
    float loopStartBeat = 0.0f;   // from the clip's start
    float loopLengthBeats = 0.0f; // 0 or less = not limited by this field
    LoopEventMode loopEventMode = LoopEventMode::StartsOnly;

    juce::String audioFilePath;
    float audioOffsetSeconds = 0.0f;
    float audioVolume = 1.0f;

    juce::String videoFilePath;
    float videoInPointSec = 0.0f;
    float videoSourceDurationSec = 0.0f;
    float videoFps = 0.0f;
    int32_t videoWidth = 0;
    int32_t videoHeight = 0;
    bool videoIsImageSequence = false;
    int32_t videoSeqStartNumber = 0;
    int32_t videoStretchMode = 0;
    float videoDetectedBpm = 0.0f;
    float videoManualBpm = 0.0f;
    std::vector<VideoBeatMarker> videoMarkers;

    juce::String audioSourceFilePath;
    int32_t audioStretchMode = 0;
    float audioDetectedBpm = 0.0f;
    float audioManualBpm = 0.0f;
    float audioSourceDurationSec = 0.0f;
    std::vector<VideoBeatMarker> audioMarkers;

    VideoClipParams videoParams;
    GeneratorSpec generator;

    std::vector<ClipNote> notes;
    std::vector<ClipCCAutomationEvent> ccAutomation;
    std::vector<CrossIterationLinkPattern> crossLinks;

    // Seconds in the source video at display beat `displayBeat`, following the
    // clip's stretch mode and beat markers; outside the markers the project
    // tempo `bpm` sets the rate. Defined with the clip conversions.
    double mapDisplayBeatToVideoSourceSec (double displayBeat, double bpm) const;
};
} // namespace Sonvale
