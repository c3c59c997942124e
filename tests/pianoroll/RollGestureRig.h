#pragma once

// What the selection, hit-test, projection and drag tests share: a roll on a
// real processor (RollRig) with looping MIDI clips, mouse events at roll
// pixels, the held mouse button and keys, and the undo history's length.

#include "pianoroll/PianoRollComponent.h"
#include "processor/NotesAndLinks.h"
#include "processor/TrackSettings.h"

#include "PianoRollRig.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <vector>

namespace rolltest
{
// A drag event at roll pixels (the left button down).
inline juce::MouseEvent dragAt (PianoRollComponent& roll, float x, float y)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> at (x, y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &roll, &roll, now, at, now, 1, true);
}

// A mouse event at roll pixels with these modifier and button flags.
inline juce::MouseEvent eventAt (PianoRollComponent& roll, juce::Point<int> at, int flags, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(),
                             juce::ModifierKeys (flags), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &roll, &roll, now, at.toFloat(),
                             now, clicks, false);
}

// Sets the modifier keys the hit tests read for the scope of the object.
struct HeldKeys
{
    juce::ModifierKeys before = juce::ModifierKeys::currentModifiers;
    explicit HeldKeys (int flags) { juce::ModifierKeys::currentModifiers = juce::ModifierKeys (flags); }
    ~HeldKeys() { juce::ModifierKeys::currentModifiers = before; }
};

// These three in their own file, so that the roll tests need not see the
// undo area, the preview queues or the clip fixtures.
size_t undoCount (ProcessorFacets& p);
size_t pendingPreviews (ProcessorFacets& p);

// A MIDI clip on the track at `index` playing `passes` passes of `passLength`
// beats: one clip note per key at beats 0, 1, ... of the pass.
int addLoopingClip (ProcessorFacets& p, int index, int clipId, float start, float passLength, int passes,
                    std::vector<int> keys, std::vector<int>* ids = nullptr);

// The timeline note of clip note `clipNoteId` in pass `repeat` of `clipId`.
inline std::optional<Sonvale::Note> instance (ProcessorFacets& p, int clipId, int clipNoteId, int repeat)
{
    for (const auto& n : p.getNotesAndLinks().getTimelineNotes())
        if (n.fromClipId == clipId && (n.sourceNoteId >= 0 ? n.sourceNoteId : n.id) == clipNoteId
            && std::max (n.fromClipRepeatIndex, 0) == repeat && ! n.clipProjectionScratch)
            return n;
    return std::nullopt;
}

inline const Sonvale::Clip* clipOf (ProcessorFacets& p, int trackIndex, int clipId)
{
    for (const auto& c : p.getTrackSettings().getTracks()[(size_t) trackIndex].clips)
        if (c.id == clipId)
            return &c;
    return nullptr;
}

// The centre pixel of a timeline note as the roll draws it (no bend, no cents).
inline juce::Point<int> centreOf (const PianoRollComponent& roll, const Sonvale::Note& n)
{
    return { roll.beatToX (n.startBeat) + (int) (n.lengthBeats * roll.pixelsPerBeat) / 2,
             roll.midiNoteToY (n.midiNote) + (int) roll.noteHeight / 2 };
}
} // namespace rolltest
