#include <gtest/gtest.h>

#include <thread>

#include "editing/TrackChangeHandshake.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProcessorLimits.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "processor/UndoSteps.h"
#include "support/HostParameters.h"
#include "support/ScopedTempHome.h"
#include "model/Note.h"
#include "model/Track.h"

namespace
{
void expectArraysAligned (const ProcessorFacets& p)
{
    for (int which = 1; which < 4; ++which)
        EXPECT_EQ (p.getTrackSettings().getTrackArrayLength (which), p.getTrackSettings().getTrackArrayLength (0)) << which;
    EXPECT_EQ ((std::size_t) p.getTrackSettings().getNumTracks(), p.getTrackSettings().getTracks().size());
}
} // namespace

TEST (ProcessorTrackList, AddRemoveSelectionAndLimit)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *owned;
    ASSERT_EQ (p.getTrackSettings().getTracks().size(), 1u);

    const int a = p.getTrackSettings().addTrack (false);
    const int b = p.getTrackSettings().addTrack (false);
    const int c = p.getTrackSettings().addTrack (false);
    EXPECT_EQ (p.getTrackSettings().getSelectedTrackId(), c);
    EXPECT_EQ (p.getTrackSettings().getTracks()[(size_t) 2].name, "Track " + juce::String (b + 1));
    expectArraysAligned (p);

    // Notes of the removed track go, others stay.
    Sonvale::Note n;
    n.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
    n.trackId = b;
    p.getNotesAndLinks().appendStoredNote (n);
    n.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
    n.trackId = c;
    p.getNotesAndLinks().appendStoredNote (n);

    // Remove position 2 of 4: later tracks move up, their engines with them.
    auto* engineOfC = p.getTrackInstruments().getTrackFmVoiceManager (3);
    p.getTrackSettings().removeTrack (b);
    EXPECT_EQ (p.getTrackInstruments().getTrackFmVoiceManager (2), engineOfC);
    ASSERT_EQ (p.getTrackSettings().getTracks().size(), 3u);
    EXPECT_EQ (p.getTrackSettings().getTracks()[1].id, a);
    EXPECT_EQ (p.getTrackSettings().getTracks()[2].id, c);
    EXPECT_EQ (p.getTrackSettings().getSelectedTrackId(), c); // another track removed: selection kept
    expectArraysAligned (p);
    ASSERT_EQ (p.getNotesAndLinks().getNotes().size(), 1u);
    EXPECT_EQ (p.getNotesAndLinks().getNotes()[0].trackId, c);
    EXPECT_NE (p.getNotesAndLinks().findNoteById (n.id), nullptr);

    p.getTrackSettings().removeTrack (c); // the selected one
    EXPECT_EQ (p.getTrackSettings().getSelectedTrackId(), p.getTrackSettings().getTracks().front().id);
    p.getTrackSettings().removeTrack (12345);
    EXPECT_EQ (p.getTrackSettings().getTracks().size(), 2u);
    p.getTrackSettings().removeTrack (a);
    p.getTrackSettings().removeTrack (p.getTrackSettings().getTracks().front().id); // the only track stays
    EXPECT_EQ (p.getTrackSettings().getTracks().size(), 1u);
    expectArraysAligned (p);

    while ((int) p.getTrackSettings().getTracks().size() < ProcessorLimits::maxTracks)
        ASSERT_GE (p.getTrackSettings().addTrack (false), 0);
    const int nextBefore = p.getTrackSettings().getNextTrackId();
    EXPECT_EQ (p.getTrackSettings().addTrack (false), -1);
    EXPECT_EQ (p.getTrackSettings().getTracks().size(), 256u);
    EXPECT_EQ (p.getTrackSettings().getNextTrackId(), nextBefore);
    expectArraysAligned (p);
}

// The host's change marker in the plug-in: it only ever steps forward, once
// for each selection change that adding a track makes; removing a track moves
// the selection without a step, and an undo restores the selection without
// one (it tells the host of the change instead). So an add and its undo
// leave the marker one step on, a removal and its undo where it was: both
// follow the track operations and the restore as they are defined, and
// neither undo takes the marker back, which would read as a change to a host
// all the same.
TEST (ProcessorTrackList, StateDirtyStepsOnlyForwardThroughAddRemoveAndUndo)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    auto& p = *owned;
    const auto marker = [&] { return zibrotest::normalisedParameter (p, "stateDirty"); };
    const float start = marker();
    const int selected = p.getTrackSettings().getSelectedTrackId();

    const int added = p.getTrackSettings().addTrack (true);
    EXPECT_EQ (p.getTrackSettings().getSelectedTrackId(), added);
    EXPECT_NEAR (marker(), start + 0.0001f, 1e-7f);
    p.getUndoSteps().undo();
    EXPECT_EQ (p.getTrackSettings().getSelectedTrackId(), selected);
    EXPECT_NEAR (marker(), start + 0.0001f, 1e-7f);

    const int again = p.getTrackSettings().addTrack (true);
    const float beforeRemove = marker();
    EXPECT_NEAR (beforeRemove, start + 0.0002f, 1e-7f);
    p.getTrackSettings().removeTrack (again);
    EXPECT_EQ (p.getTrackSettings().getSelectedTrackId(), p.getTrackSettings().getTracks().front().id);
    EXPECT_EQ (marker(), beforeRemove);
    p.getUndoSteps().undo();
    EXPECT_EQ (p.getTrackSettings().getSelectedTrackId(), again);
    EXPECT_EQ (marker(), beforeRemove);
}

TEST (ProcessorTrackList, HandshakeWithPumpingAudioThreadAndAux)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *owned;
    auto& h = p.getTrackSettings().getTrackChangeHandshake();
    h.setAudioRunning (true);
    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        while (! stop.load())
        {
            { const Sonvale::editing::BlockInProgress block (h); }
            std::this_thread::yield();
        }
    });
    const int a = p.getTrackSettings().addTrack (false);
    const int b = p.getTrackSettings().addTrack (false);
    p.getTrackSettings().removeTrack (a);
    stop.store (true);
    audio.join();
    ASSERT_EQ (p.getTrackSettings().getTracks().size(), 2u);
    h.setAudioRunning (false);

    // Aux: moving the selected track selects the first non-aux one.
    const int first = p.getTrackSettings().getTracks().front().id;
    p.getTrackSettings().setAuxPianoRollCollapsed (true);
    EXPECT_EQ (p.getTrackSettings().getSelectedTrackId(), b);
    p.getTrackSettings().moveTrackToAux (b);
    EXPECT_FALSE (p.getTrackSettings().isAuxPianoRollCollapsed());
    EXPECT_EQ (p.getTrackSettings().getSelectedTrackId(), first);
    p.getTrackSettings().moveTrackToAux (first); // every track aux: selection stays
    EXPECT_EQ (p.getTrackSettings().getSelectedTrackId(), first);
    p.getTrackSettings().moveTrackToAux (999);
    EXPECT_EQ (p.getTrackSettings().getAuxTrackIds().size(), 2u);
    p.getTrackSettings().removeTrack (b);
    EXPECT_EQ (p.getTrackSettings().getAuxTrackIds().count (b), 0u);
}
