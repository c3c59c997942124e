#pragma once

// Sonvale::Clip: one region on a track's timeline, of one of three kinds:
// a MIDI clip (notes and CC events that repeat with its loop), an audio clip
// (an audio file) or a video clip (a video file, an image sequence, or a
// generated picture when `generator` has a type). One record serves all
// kinds; fields of the other kinds keep their defaults.
//
// Plain value record held by its track. Copies are deep (CC events, markers,
// link patterns, speed keys, generator parameters) but for the notes, which
// copies share until one of them writes its own (see ClipNotes); moves leave
// the source's lists empty. The notes are written only through
// `notes.edit()`, and every write gives them a new revision. No lock of its own: the processor's note lock guards
// the tracks' clips. The loop, projection and conversion code lives in its
// own files.

#include "model/ClipNote.h"
#include "model/ClipNoteChunks.h"
#include "video/GeneratorSpec.h"
#include "video/VideoBeatMarker.h"
#include "video/VideoClipParams.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace Sonvale
{
// The notes of a MIDI clip: read like a const vector (in shared chunks, see
// ClipNoteChunks), written only through edit(), and every write gives the
// list a revision no other content ever had (one counter for the whole
// process). Equal revisions so mean equal notes, copies included, and a kept
// copy of the notes can tell whether they changed without comparing every
// note. Copies keep the revision with the notes and share them: a copy costs
// no note, and a write to notes another copy also holds copies the chunks it
// writes first, so a kept copy (an undo entry's) never sees a later write. A
// list moved from is empty with revision 0, as a new one is.
//
// A reference or pointer edit() gave is good until the notes are copied:
// write through it before the next copy is taken.
class ClipNotes : private ClipNoteChunks
{
public:
    using value_type = ClipNote;
    using size_type = ClipNoteChunks::size_type;
    using const_iterator = ClipNoteChunks::const_iterator;
    using iterator = const_iterator;

    ClipNotes() = default;
    ClipNotes (std::vector<ClipNote> notes) : ClipNoteChunks (std::move (notes)) {}
    ClipNotes (std::initializer_list<ClipNote> notes) : ClipNotes (std::vector<ClipNote> (notes)) {}
    ClipNotes& operator= (std::vector<ClipNote> notes)
    {
        assign (std::move (notes));
        return *this;
    }
    ClipNotes& operator= (std::initializer_list<ClipNote> notes) { return *this = std::vector<ClipNote> (notes); }

    // The notes to write; every call, and every write through it, is a new
    // revision. Writes copy first the chunks another copy also holds.
    ClipNoteChunks& edit() noexcept
    {
        renew();
        return *this;
    }
    uint64_t revision() const noexcept { return ClipNoteChunks::revision(); }

    size_type size() const noexcept { return ClipNoteChunks::size(); }
    bool empty() const noexcept { return ClipNoteChunks::empty(); }
    const_iterator begin() const noexcept { return ClipNoteChunks::begin(); }
    const_iterator end() const noexcept { return ClipNoteChunks::end(); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    const ClipNote& operator[] (size_type i) const noexcept { return ClipNoteChunks::operator[] (i); }
    const ClipNote& at (size_type i) const { return ClipNoteChunks::at (i); }
    const ClipNote& front() const noexcept { return ClipNoteChunks::front(); }
    const ClipNote& back() const noexcept { return ClipNoteChunks::back(); }
    std::vector<ClipNote> toVector() const { return ClipNoteChunks::toVector(); }

    const void* storage() const noexcept { return ClipNoteChunks::storage(); }
    std::size_t chunkCount() const noexcept { return ClipNoteChunks::chunkCount(); }
    std::size_t chunksSharedWith (const ClipNotes& other) const noexcept { return ClipNoteChunks::chunksSharedWith (other); }
};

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

    ClipNotes notes;
    std::vector<ClipCCAutomationEvent> ccAutomation;
    std::vector<CrossIterationLinkPattern> crossLinks;

    // Seconds in the source video at display beat `displayBeat`, following the
    // clip's stretch mode and beat markers; outside the markers the project
    // tempo `bpm` sets the rate. Defined with the clip conversions.
    double mapDisplayBeatToVideoSourceSec (double displayBeat, double bpm) const;
};
} // namespace Sonvale
