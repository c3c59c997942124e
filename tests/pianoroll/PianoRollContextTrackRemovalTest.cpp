// Track rows after a track removal, still naming and moving to the track at their position.

#include "ContextCommandsTestRig.h"

#include "processor/NotesAndLinks.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "support/MessagePump.h"
#include "support/NoteBuilders.h"

using namespace contextcmdtest;

// --- track rows ---

TEST (PianoRollContextCommands, AfterATrackRemovalRowsStillNameAndMoveToTheTrackAtTheirPosition)
{
    MenuRig r (3);
    r.allSwitches (false);
    // Each voice name carries the track's original index, so a row's label tells which track it
    // stands for even after the rows are renumbered.
    for (int i = 0; i < 3; ++i)
    {
        trackAt (r, i).useExternalInstrument = false;
        trackAt (r, i).synthType = Sonvale::SynthType::DiffSinger;
        trackAt (r, i).diffSingerVoice = "Voice " + juce::String (i);
    }
    r.p->getTrackSettings().removeTrack (1); // ids 0 and 2 remain
    const auto a = zibrotest::addStoredNote (*r.p, 60, 0.0f);
    const auto b = zibrotest::addStoredNote (*r.p, 64, 0.0f);
    r.roll->selectedNoteIds = { a.id, b.id };
    // The menu is opened on one of the two selected notes, so the chosen row must move both.
    r.open (60, 0.0f, a.id);
    r.hoverRoot (r.rootRow ("Move to Track"));
    ASSERT_NE (r.roll->contextCommandDropdown, nullptr);
    auto& rows = *r.roll->contextCommandDropdown;
    ASSERT_EQ (rows.items.size(), 2u);
    EXPECT_EQ (rows.items[0].label, "1. Voice 0");
    EXPECT_EQ (rows.items[1].label, "2. Voice 2") << "the second row is the track with id 2";

    const auto steps = undoCount (*r.p);
    // Moves the test clock on by 400 ms, past the popup's 300 ms quiet period, so that the press
    // on the row counts.
    r.later (400);
    rows.mouseUp (popupEvent (rows, rows.rowBounds (1).getCentre()));
    // The row's position is 1 but the track's id is 2. A command that used the position as an id
    // would aim at the removed track.
    EXPECT_EQ (stored (r, a.id).trackId, 2);
    EXPECT_EQ (stored (r, b.id).trackId, 2);
    EXPECT_EQ (undoCount (*r.p), steps + 1);
    EXPECT_EQ (r.roll->lastClipRepeatPreparation, "Move to Track");
    // The popups are checked only after pending messages have run, since their closing may wait
    // for the message loop.
    zibrotest::pumpPending();
    EXPECT_FALSE (r.roll->hasOpenContextDropdowns());

    rolltest::undo (*r.p);
    EXPECT_EQ (stored (r, a.id).trackId, 0);

    r.roll->runContextCommand (91003, a.id, true); // a row past the tracks: nothing
    EXPECT_EQ (stored (r, a.id).trackId, 0);
}
