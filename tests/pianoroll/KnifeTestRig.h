/*
 * Cuts notes with single knife clicks on a roll and reads the results back. The constructor
 * selects track 0 and the knife, so a test can add notes and press at once. Afterwards the notes
 * on a key come back as copies sorted by start, and the links can be looked up or tested for
 * cycles.
 */
#pragma once

// What the knife tests share.

#include "RollFacetCalls.h"
#include "RollGestureRig.h"

#include "model/PitchBend.h"

#include <functional>
#include <map>
#include <span>

namespace knifetest
{
using rolltest::HeldKeys;
using rolltest::RollRig;
using rolltest::undoCount;

constexpr int left = juce::ModifierKeys::leftButtonModifier;

struct KnifeRig : RollRig
{
    KnifeRig()
    {
        roll->setLocalSelectedTrack (0);
        roll->setCurrentTool (PianoRollComponent::Knife);
    }

    int add (int midi, float start, float length)
    {
        return notes().addNoteWithParams (midi, start, length, 100, roll->getEffectiveSelectedTrackId());
    }

    void edit (int id, const std::function<void (Sonvale::Note&)>& change)
    {
        const auto held = notes().lockNotes();
        change (*notes().findNoteForEdit (id));
    }

    Sonvale::Note stored (int id) { return *notes().copyStoredNote (id); }

    // A knife press at this beat on the row of this key.
    void pressAt (float beat, int midi)
    {
        // Half a row is added to aim inside the row rather than at its edge.
        const juce::Point<int> at (roll->beatToX (beat), roll->midiNoteToY (midi) + (int) roll->noteHeight / 2);
        const HeldKeys keys (left);
        roll->mouseDown (rolltest::eventAt (*roll, at, left));
        roll->mouseUp (rolltest::eventAt (*roll, at, 0));
    }

    // The stored notes on this key, by start.
    std::vector<Sonvale::Note> onKey (int midi)
    {
        std::vector<Sonvale::Note> found;
        for (const auto& n : notes().getNotes())
            if (n.midiNote == midi)
                found.push_back (n);
        std::sort (found.begin(), found.end(), [] (const auto& a, const auto& b) { return a.startBeat < b.startBeat; });
        return found;
    }

    const Sonvale::HarmonicLink* linkBetween (int slave, int master)
    {
        return zibrotest::linkBetween (notes(), slave, master);
    }

    // Walks the links depth first from each master to its slaves. Meeting a note that is still on
    // the path means a ring: with 1 -> 2 and 2 -> 1, visit (1) calls visit (2), which calls visit
    // (1) again, finds state 1 and returns false.
    bool linksAcyclic()
    {
        std::map<int, std::vector<int>> slavesOf;
        for (const auto& l : notes().getLinks())
            slavesOf[l.masterNoteId].push_back (l.slaveNoteId);
        std::map<int, int> state; // 1 on the path, 2 done
        std::function<bool (int)> visit = [&] (int id) {
            if (state[id] == 1)
                return false;
            // Two masters may share a slave; a finished one is accepted without walking it again.
            if (state[id] == 2)
                return true;
            state[id] = 1;
            for (const int s : slavesOf[id])
                if (! visit (s))
                    return false;
            state[id] = 2;
            return true;
        };
        // Starting from masters is enough, because every note in a ring is the master of another.
        for (const auto& [master, slaves] : slavesOf)
            if (! visit (master))
                return false;
        return true;
    }
};

inline Sonvale::PitchBendPoint point (float pos, float semi)
{
    Sonvale::PitchBendPoint p;
    p.pos = pos;
    p.semi = semi;
    return p;
}
} // namespace knifetest
