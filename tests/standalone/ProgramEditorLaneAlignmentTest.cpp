// A beat has one x in the roll and in the lanes under it: a note's left edge
// and its velocity bar's left edge, as each view's own hit test finds them,
// lie within a pixel of each other at any zoom and scroll, in the main
// window as the program builds and sizes it (no lane height set by the test).

#include "ProgramEditorRig.h"

#include "editor/PluginEditor.h"
#include "lanes/MidiCCLanePanel.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// The first editor x (scanning right from `from`) at which the probe hits; -1 when none does.
template <typename Probe>
int firstHit (int from, int to, Probe&& hits)
{
    for (int x = from; x < to; ++x)
        if (hits (x))
            return x;
    return -1;
}

TEST (ProgramEditorLaneAlignment, ANoteAndItsVelocityBarShareTheirLeftEdge)
{
    juce::ScopedJuceInitialiser_GUI gui;
    if (! zibrotest::haveDisplay())
        GTEST_SKIP() << "no display";
    zibrotest::ProgramWindow w;
    auto& e = w.editor();
    const int track = w.processor().getTrackSettings().getSelectedTrackId();
    const int note = w.processor().getNotesAndLinks().addNoteWithParams (60, 8.0f, 2.0f, 100, track);
    e.scrollToInitialPosition();
    struct Case
    {
        float ppb;
        int scroll;
    };
    for (const auto c : { Case { 30.0f, 0 }, Case { 54.0f, 120 }, Case { 120.0f, 700 } })
    {
        SCOPED_TRACE (juce::String (c.ppb) + " px a beat, scrolled " + juce::String (c.scroll));
        e.pianoRoll.pixelsPerBeat = c.ppb;
        e.pianoRoll.updateSize();
        e.timerCallback();
        e.pianoRollViewport.setViewPosition (c.scroll, e.pianoRollViewport.getViewPositionY());
        for (int i = 0; i < 3; ++i)
            e.timerCallback();
        ASSERT_TRUE (e.ccLanePanel.isVisible());
        ASSERT_GT (e.ccLanePanel.getVelocityLaneHeight(), 2) << "the program gives the lanes no room";
        auto& roll = e.pianoRoll;
        auto& lane = e.ccLanePanel;
        const int rowY = roll.midiNoteToY (60) + (int) roll.noteHeight / 2;
        const int width = e.getWidth();
        const int rollEdge = firstHit (0, width, [&] (int x) {
            const auto at = roll.getLocalPoint (&e, juce::Point<int> (x, 0));
            return e.pianoRollViewport.getBounds().contains (x, e.pianoRollViewport.getY() + 1)
                   && roll.findNoteAtPosition (at.x, rowY, true, false) == note;
        });
        const int laneHeight = lane.getVelocityLaneHeight();
        const int laneEdge = firstHit (0, width, [&] (int x) {
            const auto at = lane.getLocalPoint (&e, juce::Point<int> (x, 0));
            if (at.x < MidiCCLanePanel::headerWidth || at.x >= lane.getWidth())
                return false;
            const auto hits = lane.findNotesAtVelocityPos (at.x, laneHeight - 2, 0, laneHeight);
            return std::find (hits.begin(), hits.end(), note) != hits.end();
        });
        ASSERT_GE (rollEdge, 0);
        ASSERT_GE (laneEdge, 0);
        EXPECT_NEAR (laneEdge, rollEdge, 1);
    }
}
} // namespace
