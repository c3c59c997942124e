#pragma once

// What the mouse tests share: the buttons and keys, a press, drag and release
// with the keys held for the hit tests too, a row's centre, a singing track,
// an edit of a stored note and a link test.

#include "RollGestureRig.h"

#include "model/Track.h"
#include "processor/TrackSettings.h"

namespace mousetest
{
using rolltest::HeldKeys;
using rolltest::RollRig;

constexpr int left = juce::ModifierKeys::leftButtonModifier;
constexpr int right = juce::ModifierKeys::rightButtonModifier;
constexpr int middle = juce::ModifierKeys::middleButtonModifier;
constexpr int shift = juce::ModifierKeys::shiftModifier;
constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
constexpr int alt = juce::ModifierKeys::altModifier;

inline juce::MouseEvent eventAt (PianoRollComponent& roll, int x, int y, int flags)
{
    return rolltest::eventAt (roll, { x, y }, flags);
}

// Press, drags and release with the keys held for the hit tests too.
struct Mouse
{
    PianoRollComponent& roll;
    void down (int x, int y, int flags = left)
    {
        const HeldKeys keys (flags);
        roll.mouseDown (eventAt (roll, x, y, flags));
    }
    void drag (int x, int y, int flags = left)
    {
        const HeldKeys keys (flags);
        roll.mouseDrag (eventAt (roll, x, y, flags));
    }
    void up (int x, int y, int flags = 0)
    {
        const HeldKeys keys (flags);
        roll.mouseUp (eventAt (roll, x, y, flags));
    }
    void click (int x, int y, int flags = left)
    {
        down (x, y, flags);
        up (x, y, flags & ~(left | right | middle));
    }
};

inline int rowY (const PianoRollComponent& roll, int midi) { return roll.midiNoteToY (midi) + (int) roll.noteHeight / 2; }

inline void makeVocal (RollRig& r, int trackIndex = 0)
{
    r.p->getTrackSettings().getTracksForEdit()[(size_t) trackIndex].synthType = Sonvale::SynthType::DiffSinger;
}

template <typename Write>
void edit (RollRig& r, int id, Write&& write)
{
    {
        const auto held = r.notes().lockNotes();
        write (*r.notes().findNoteForEdit (id));
    }
    r.notes().markNoteLinkDataChanged (true);
}

inline bool hasLink (RollRig& r, int slave, int master)
{
    for (const auto& l : r.notes().getLinks())
        if (l.slaveNoteId == slave && l.masterNoteId == master)
            return true;
    return false;
}
} // namespace mousetest
