/*
 * Drives a roll with hover, double-click and wheel events under given modifier keys, and reads or
 * changes its stored notes. The event helpers hand one flags value both to HeldKeys and to the
 * event, so the two agree for the length of the call. Note access goes through the note lock.
 */
#pragma once

// What the hover tests share.

#include "RollFacetCalls.h"
#include "RollGestureRig.h"

#include "arranger/BeatRulerComponent.h"
#include "arranger/SharedTimelineState.h"
#include "model/Track.h"

#include <cmath>

namespace hovertest
{
using rolltest::HeldKeys;
using rolltest::RollRig;
using Cursor = juce::MouseCursor;

constexpr int shift = juce::ModifierKeys::shiftModifier;
constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
constexpr int alt = juce::ModifierKeys::altModifier;

// Hover and double clicks as the second click of a pair.
inline juce::MouseEvent eventAt (PianoRollComponent& roll, juce::Point<int> at, int flags)
{
    return rolltest::eventAt (roll, at, flags, 2);
}

inline Cursor hoverAt (PianoRollComponent& roll, juce::Point<int> at, int flags = 0)
{
    const HeldKeys keys (flags);
    roll.mouseMove (eventAt (roll, at, flags));
    return roll.getMouseCursor();
}

inline void doubleClickAt (PianoRollComponent& roll, juce::Point<int> at, int flags = 0)
{
    const HeldKeys keys (flags);
    roll.mouseDoubleClick (eventAt (roll, at, flags));
}

inline void wheelAt (PianoRollComponent& roll, juce::Point<int> at, float deltaY, int flags = 0)
{
    const HeldKeys keys (flags);
    // The braces zero the other wheel fields, so the event carries vertical movement alone.
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = deltaY;
    roll.mouseWheelMove (eventAt (roll, at, flags), wheel);
}

inline void makeVocal (RollRig& r)
{
    r.p->getTrackSettings().getTracksForEdit()[0].synthType = Sonvale::SynthType::DiffSinger;
}

template <typename Write>
inline void edit (RollRig& r, int id, Write&& write)
{
    {
        // The inner block ends the lock before the link data is marked as changed. The id has to
        // belong to a stored note.
        const auto held = r.notes().lockNotes();
        write (*r.notes().findNoteForEdit (id));
    }
    r.notes().markNoteLinkDataChanged (true);
}

inline Sonvale::Note stored (RollRig& r, int id)
{
    // The copy is made while the lock is held, so the caller can keep it afterwards.
    const auto held = r.notes().lockNotes();
    return *r.notes().findNoteById (id);
}
} // namespace hovertest
