/*
 * Gives the chord tests plain values to compare: links as a map, chord voices field by field, and
 * the saved custom chords as the processor's preferences hold them.
 */
#pragma once

// What the just chord tests share.

#include "RollEditRig.h"
#include "RollFacetCalls.h"
#include "RollGestureRig.h"

#include "jichord/JIChordSolutions.h"
#include "model/MidiPitch.h"
#include "pianoroll/ChordInsertSteps.h"
#include "preferences/UserPreferences.h"
#include "processor/UserSettings.h"

#include "support/MessagePump.h"
#include "support/XServerErrors.h"

#include <cstdlib>
#include <map>

namespace justchordstest
{
using rolltest::RollRig;
using rolltest::idsOf;
using rolltest::madeByKey;
using rolltest::undoCount;
namespace steps = Sonvale::pianoroll::chordsteps;
using Voice = Sonvale::chords::ChordVoice;

inline JIChord::Solution chordOf (std::vector<JIChord::Ratio> ratios) { return JIChord::makeSolution (ratios); }

// slave -> master -> (slave harmonic, master harmonic)
inline std::map<std::pair<int, int>, std::pair<int, int>> linksOf (RollRig& r)
{
    // Keyed by the slave and master pair, so the result doesn't depend on link order; a second
    // link between the same pair would replace the first.
    std::map<std::pair<int, int>, std::pair<int, int>> links;
    for (const auto& l : r.notes().getLinks())
        links[{ l.slaveNoteId, l.masterNoteId }] = { l.slaveHarmonic, l.masterHarmonic };
    return links;
}

// Order counts, and ratios are compared as written: 2/4 and 1/2 differ here. The size check comes
// first so that b[i] stays in range.
inline bool sameVoices (const std::vector<Voice>& a, const std::vector<Voice>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].numerator != b[i].numerator || a[i].denominator != b[i].denominator || a[i].octave != b[i].octave)
            return false;
    return true;
}

inline const std::vector<UserPreferences::CustomChord>& savedChords (RollRig& r)
{
    return r.p->getUserSettings().getUserPreferences().getCustomChords();
}
} // namespace justchordstest
