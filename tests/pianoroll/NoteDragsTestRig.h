/*
 * Sends drag gestures to a roll and reads back the notes, links and log lines that result. Mouse
 * leaves the current tool as it is and holds its flags as modifier keys during each call. select
 * and centre read the stored note first, so they follow a note to where the last drag left it.
 */
#pragma once

// What the note drag tests share: a roll with its keys held, mouse events and
// the stored notes and links they read.

#include "RollGestureRig.h"



namespace notedragstest
{
using rolltest::HeldKeys;
using rolltest::RollRig;
using rolltest::undoCount;

constexpr int left = juce::ModifierKeys::leftButtonModifier;
constexpr int shift = juce::ModifierKeys::shiftModifier;
constexpr int ctrl = juce::ModifierKeys::ctrlModifier;

inline juce::MouseEvent eventAt (PianoRollComponent& roll, int x, int y, int flags)
{
    return rolltest::eventAt (roll, { x, y }, flags);
}

struct Mouse
{
    PianoRollComponent& roll;
    void down (juce::Point<int> at, int flags = left)
    {
        const HeldKeys keys (flags);
        roll.mouseDown (eventAt (roll, at.x, at.y, flags));
    }
    void drag (juce::Point<int> at, int flags = left)
    {
        const HeldKeys keys (flags);
        roll.mouseDrag (eventAt (roll, at.x, at.y, flags));
    }
    void up (juce::Point<int> at, int flags = 0)
    {
        const HeldKeys keys (flags);
        roll.mouseUp (eventAt (roll, at.x, at.y, flags));
    }
};

inline Sonvale::Note stored (RollRig& r, int id)
{
    const auto held = r.notes().lockNotes();
    return *r.notes().findNoteById (id);
}

template <typename Write>
void edit (RollRig& r, int id, Write&& write)
{
    {
        // The lock ends with this block, before the links are marked as changed.
        const auto held = r.notes().lockNotes();
        write (*r.notes().findNoteForEdit (id));
    }
    r.notes().markNoteLinkDataChanged (true);
}

// Replaces the selection. The legacy selection is rebuilt from the timeline addresses, so that
// call comes last, once all of them are in.
inline void select (RollRig& r, std::initializer_list<int> ids)
{
    r.roll->clearSelection();
    for (const int id : ids)
        r.roll->addTimelineSelectionAddress (*PianoRollComponent::makeTimelineNoteAddress (stored (r, id)));
    r.roll->rebuildLegacySelectionFromTimelineAddresses();
}

inline Sonvale::HarmonicLink linkOf (RollRig& r, int slave, int master)
{
    for (const auto& l : r.notes().getLinks())
        if (l.slaveNoteId == slave && l.masterNoteId == master)
            return l;
    ADD_FAILURE() << "no link " << slave << " <- " << master;
    // An empty link lets the test run on after the failure above has been recorded.
    return {};
}

inline std::pair<int, int> ratioOf (const Sonvale::HarmonicLink& l) { return { l.slaveHarmonic, l.masterHarmonic }; }

// Counts log lines by prefix. The log isn't cleared here, so compare with a count taken before the
// drag.
inline int moveLines (const RollRig& r)
{
    return (int) std::count_if (r.log.begin(), r.log.end(), [] (const juce::String& l) { return l.startsWith ("[MOVE NOTE]"); });
}

inline juce::Point<int> centre (RollRig& r, int id) { return rolltest::centreOf (*r.roll, stored (r, id)); }
} // namespace notedragstest
