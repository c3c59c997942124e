/*
 * Puts a beat ruler on a roll so that duplication can be run with or without a time selection. The
 * press helper saves an undo state before it duplicates, and the readers then report the selected
 * notes, their starts and their links.
 */
#pragma once

// What the note duplication tests share.

#include "RollEditRig.h"
#include "RollFacetCalls.h"
#include "RollGestureRig.h"
#include "RollRenderCalls.h"

#include "arranger/BeatRulerComponent.h"
#include "model/MidiCCAutomation.h"
#include "processor/Recording.h"

namespace duplicatenotestest
{
using rolltest::RollRig;
using rolltest::setLane;
using rolltest::pointsOf;
using Point = MidiCC::AutomationPoint;

struct DuplicateRig : RollRig
{
    BeatRulerComponent ruler { *p };
    explicit DuplicateRig (int tracks = 1) : RollRig (tracks) { roll->setBeatRuler (&ruler); }
    // Detaches the ruler while it still exists; the roll belongs to the base and outlives it.
    ~DuplicateRig() { roll->setBeatRuler (nullptr); }
    void timeSelection (float s, float e)
    {
        ruler.selectionStartBeat = s;
        ruler.selectionEndBeat = e;
    }
    // What the "duplicate" and "duplicate_inherit" keys do.
    void press (bool inherit)
    {
        rolltest::saveUndoState (*p);
        roll->duplicateNotes (inherit);
        roll->invalidateRelationshipCache();
        roll->repaint();
    }
    // The id has to be that of a present note, as the result is dereferenced unchecked.
    float startOf (int id) { return notes().findNoteById (id)->startBeat; }
    std::vector<Sonvale::Note> selected()
    {
        std::vector<Sonvale::Note> found;
        for (const auto& n : notes().getNotes())
            if (roll->selectedNoteIds.count (n.id) != 0)
                found.push_back (n);
        std::sort (found.begin(), found.end(), [] (const auto& a, const auto& b) { return a.startBeat < b.startBeat; });
        return found;
    }
    // Keyed by master id, with the slave's harmonic first: a 3:2 link to note 7 reads as { 7, { 3,
    // 2 } }. A second link to the same master would replace the first.
    std::map<int, std::pair<int, int>> mastersOf (int slave)
    {
        std::map<int, std::pair<int, int>> masters;
        for (const auto& l : notes().getLinks())
            if (l.slaveNoteId == slave)
                masters[l.masterNoteId] = { l.slaveHarmonic, l.masterHarmonic };
        return masters;
    }
};

inline void expectPoints (const std::vector<Point>& got, const std::vector<Point>& want, const char* what)
{
    ASSERT_EQ (got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
    {
        // Beats get ten times the tolerance of values.
        EXPECT_NEAR (got[i].beat, want[i].beat, 1e-4) << what << " point " << i;
        EXPECT_NEAR (got[i].value, want[i].value, 1e-5) << what << " point " << i;
    }
}
} // namespace duplicatenotestest
