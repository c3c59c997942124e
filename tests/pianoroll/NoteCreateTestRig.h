/*
 * Plays pen gestures on a roll and reports which notes and links they made. Constructing a Pen
 * switches the roll to the pen tool, after which down, drag and up send one mouse event each with
 * matching held keys. A test takes idsOf before a gesture and hands the set to madeSince
 * afterwards.
 */
#pragma once

// What the pen tests share.

#include "RollGestureRig.h"

#include "pianoroll/NoteCreateModifier.h"
#include "pianoroll/NoteMoveModifier.h"
#include "pianoroll/NoteResizeModifier.h"
#include "pianoroll/PropertyLineModifier.h"
#include "pianoroll/VelocityModifier.h"
#include "support/HostParameters.h"

#include <cmath>
#include <map>

namespace notecreatetest
{
using rolltest::eventAt;
using rolltest::HeldKeys;
using rolltest::RollRig;
using rolltest::undoCount;

constexpr int left = juce::ModifierKeys::leftButtonModifier;
constexpr int shift = juce::ModifierKeys::shiftModifier;

// Keeps a reference, so the roll has to outlive it. By default down and drag hold the left button
// and up holds nothing.
struct Pen
{
    PianoRollComponent& roll;
    explicit Pen (PianoRollComponent& r) : roll (r) { roll.setCurrentTool (PianoRollComponent::Pen); }
    void down (juce::Point<int> at, int flags = left)
    {
        const HeldKeys keys (flags);
        roll.mouseDown (eventAt (roll, at, flags));
    }
    void drag (juce::Point<int> at, int flags = left)
    {
        const HeldKeys keys (flags);
        roll.mouseDrag (eventAt (roll, at, flags));
    }
    void up (juce::Point<int> at, int flags = 0)
    {
        const HeldKeys keys (flags);
        roll.mouseUp (eventAt (roll, at, flags));
    }
};

inline juce::Point<int> cell (const PianoRollComponent& roll, float beat, int midi)
{
    // One pixel right of the beat and half a row down, so the point lies inside the cell and not
    // on its border.
    return { roll.beatToX (beat) + 1, roll.midiNoteToY (midi) + (int) roll.noteHeight / 2 };
}

inline juce::Point<int> centre (RollRig& r, const Sonvale::Note& n) { return rolltest::centreOf (*r.roll, n); }

// The stored notes that were not there before.
inline std::vector<Sonvale::Note> madeSince (RollRig& r, const std::set<int>& before)
{
    std::vector<Sonvale::Note> made;
    for (const auto& n : r.notes().getNotes())
        if (before.count (n.id) == 0)
            made.push_back (n);
    return made;
}

inline std::set<int> idsOf (RollRig& r)
{
    std::set<int> ids;
    for (const auto& n : r.notes().getNotes())
        ids.insert (n.id);
    return ids;
}

// Maps each master of the slave to { slave harmonic, master harmonic }; an empty map means the
// slave has no link.
inline std::map<int, std::pair<int, int>> linksOf (RollRig& r, int slave)
{
    std::map<int, std::pair<int, int>> masters;
    for (const auto& l : r.notes().getLinks())
        if (l.slaveNoteId == slave)
            masters[l.masterNoteId] = { l.slaveHarmonic, l.masterHarmonic };
    return masters;
}
} // namespace notecreatetest
