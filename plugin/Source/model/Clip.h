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
// `notes.edit()`, which gives them a new revision. No lock of its own: the processor's note lock guards
// the tracks' clips. The loop, projection and conversion code lives in its
// own files.

#include "model/ClipNote.h"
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
// The notes of a MIDI clip: read like a const vector, written only through
// edit(), which gives the list a revision no other content ever had (one
// counter for the whole process). Equal revisions so mean equal notes,
// copies included, and a kept copy of the notes can tell whether they
// changed without comparing every note. Copies keep the revision with the
// notes and share them: a copy costs no note, and edit() on notes another
// copy also holds gives this one its own list first, so a kept copy (an undo
// entry's) never sees a later write. A list moved from is empty with
// revision 0, as a new one is.
//
// A reference or pointer edit() gave is good until the notes are copied:
// write through it before the next copy is taken.
class ClipNotes
{
public:
    using value_type = ClipNote;
    using size_type = std::vector<ClipNote>::size_type;
    using const_iterator = std::vector<ClipNote>::const_iterator;
    using iterator = const_iterator;

    ClipNotes() = default;
    ClipNotes (std::vector<ClipNote> notes)
        : list (notes.empty() ? nullptr : std::make_shared<std::vector<ClipNote>> (std::move (notes))),
          view (list == nullptr ? &none : list.get()), rev (list == nullptr ? 0 : nextRevision())
    {
    }
    ClipNotes (std::initializer_list<ClipNote> notes) : ClipNotes (std::vector<ClipNote> (notes)) {}
    ClipNotes (const ClipNotes&) = default;
    ClipNotes& operator= (const ClipNotes&) = default;
    ClipNotes (ClipNotes&& other) noexcept : list (std::move (other.list)), view (other.view), rev (other.rev)
    {
        other.view = &none;
        other.rev = 0;
    }
    ClipNotes& operator= (ClipNotes&& other) noexcept
    {
        if (this != &other)
        {
            list = std::move (other.list);
            view = other.view;
            rev = other.rev;
            other.view = &none;
            other.rev = 0;
        }
        return *this;
    }
    ClipNotes& operator= (std::vector<ClipNote> notes)
    {
        if (list != nullptr && list.use_count() == 1)
        {
            std::atomic_thread_fence (std::memory_order_acquire);
            *list = std::move (notes);
        }
        else
            list = std::make_shared<std::vector<ClipNote>> (std::move (notes));
        view = list.get();
        rev = nextRevision();
        return *this;
    }
    ClipNotes& operator= (std::initializer_list<ClipNote> notes) { return *this = std::vector<ClipNote> (notes); }

    // The notes to write; every call is a new revision. Notes another copy
    // also holds are copied first.
    std::vector<ClipNote>& edit()
    {
        rev = nextRevision();
        if (list == nullptr)
            list = std::make_shared<std::vector<ClipNote>>();
        else if (list.use_count() != 1)
            list = std::make_shared<std::vector<ClipNote>> (*list);
        else
            // The last other holder may have let go on another thread: its reads come first.
            std::atomic_thread_fence (std::memory_order_acquire);
        view = list.get();
        return *list;
    }
    uint64_t revision() const noexcept { return rev; }

    const std::vector<ClipNote>& get() const noexcept { return *view; }
    operator const std::vector<ClipNote>&() const noexcept { return get(); }
    size_type size() const noexcept { return get().size(); }
    bool empty() const noexcept { return get().empty(); }
    const_iterator begin() const noexcept { return get().begin(); }
    const_iterator end() const noexcept { return get().end(); }
    const_iterator cbegin() const noexcept { return get().cbegin(); }
    const_iterator cend() const noexcept { return get().cend(); }
    const ClipNote& operator[] (size_type i) const noexcept { return get()[i]; }
    const ClipNote& at (size_type i) const { return get().at (i); }
    const ClipNote& front() const noexcept { return get().front(); }
    const ClipNote& back() const noexcept { return get().back(); }
    const ClipNote* data() const noexcept { return get().data(); }

private:
    static uint64_t nextRevision() noexcept
    {
        static std::atomic<uint64_t> last { 0 };
        return last.fetch_add (1, std::memory_order_relaxed) + 1;
    }

    inline static const std::vector<ClipNote> none {};

    std::shared_ptr<std::vector<ClipNote>> list; // null: no notes
    const std::vector<ClipNote>* view = &none;    // what list holds, or none: read without a test
    uint64_t rev = 0;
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
