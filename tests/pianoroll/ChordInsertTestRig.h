#pragma once

// What the chord insertion tests share.

#include "RollEditRig.h"
#include "RollFacetCalls.h"
#include "RollGestureRig.h"

#include "arranger/BeatRulerComponent.h"
#include "chords/ChordTemplates.h"
#include "jichord/JIChordSolutions.h"
#include "model/MidiPitch.h"
#include "pianoroll/ChordInsertSteps.h"

#include "support/HostParameters.h"

#include <climits>
#include <cmath>
#include <map>

namespace chordinserttest
{
using rolltest::RollRig;
using rolltest::idsOf;
using rolltest::madeByKey;
using rolltest::undoCount;
using Sonvale::chords::ChordTemplate;
namespace steps = Sonvale::pianoroll::chordsteps;

// A small table of the shapes the cases need.
const ChordTemplate major { "Major", "2. Major", { { 5, 4, 0 }, { 3, 2, 0 } } };
const ChordTemplate bare { "Bare", "1. Intervals", {} };
const ChordTemplate highFifth { "High Fifth", "1. Intervals", { { 3, 2, 2 } } };

inline std::optional<Sonvale::HarmonicLink> linkBetween (RollRig& r, int slave, int master)
{
    for (const auto& l : r.notes().getLinks())
        if (l.slaveNoteId == slave && l.masterNoteId == master)
            return l;
    return std::nullopt;
}

inline void expectLink (RollRig& r, int slave, int master, int s, int m, int octave)
{
    const auto link = linkBetween (r, slave, master);
    ASSERT_TRUE (link.has_value()) << slave << " -> " << master;
    EXPECT_EQ (link->slaveHarmonic, s);
    EXPECT_EQ (link->masterHarmonic, m);
    EXPECT_EQ (link->octaveTranspose, octave);
}

// What the audio thread plays: the render snapshot's frequency ratio of two notes.
inline float soundingRatio (RollRig& r, int a, int b)
{
    EXPECT_TRUE (rolltest::refreshRenderSnapshot (*r.p));
    return rolltest::soundingFrequency (*r.p, a) / rolltest::soundingFrequency (*r.p, b);
}

// One undo step, and undoing it gives back the session as it was.
struct UndoProbe
{
    RollRig& r;
    juce::String before = rolltest::hostStateText (*r.p);
    size_t steps = undoCount (*r.p);
    void expectOneStepBack()
    {
        EXPECT_EQ (undoCount (*r.p), steps + 1);
        rolltest::undo (*r.p);
        const auto after = rolltest::hostStateText (*r.p);
        EXPECT_EQ (after, before) << rolltest::firstDifference (before, after);
    }
};
} // namespace chordinserttest
