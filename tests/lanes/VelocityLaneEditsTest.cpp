// The velocity lane's batch edits, their undo step and modified mark, the next block playing them, and its
// context menu.

#include "VelocityLaneRig.h"

#include "processor/DirtyMarks.h"
#include "processor/RenderCopies.h"
#include "support/PlayingHost.h"

#include <juce_audio_basics/juce_audio_basics.h>

using namespace velocitylanetest;

TEST (VelocityLane, BatchEditsClampIntoTheModesRange)
{
    struct Case
    {
        const char* what;
        int mode, item;
        float typed;
        int before, after;
    };
    // Modes 0, 1 and 2 are velocity, pan and expression; items 1 to 4 set, scale, add and
    // randomize. Velocity ends at 1 and the other two at 0, so adding -20 to 10 gives 1 for
    // velocity but 0 for pan. Scaling 101 by 0.5 gives 50.5, stored as 51. An expected value of -1
    // means that only the range can be checked.
    const Case cases[] = {
        { "set velocity 0 gives the lowest, 1", 0, 1, 0.0f, 90, 1 },
        { "set velocity 127.9 truncates", 0, 1, 127.9f, 90, 127 },
        { "set velocity 300 clamps", 0, 1, 300.0f, 90, 127 },
        { "set pan 0", 1, 1, 0.0f, 64, 0 },
        { "set pan 300", 1, 1, 300.0f, 64, 127 },
        { "set expression 0", 2, 1, 0.0f, 127, 0 },
        { "set expression 127.9", 2, 1, 127.9f, 10, 127 },
        { "scale 0.5 on 101 rounds half up", 0, 2, 0.5f, 101, 51 },
        { "scale 0.5 on 1 stays at the lowest velocity", 0, 2, 0.5f, 1, 1 },
        { "scale 0 on pan gives 0", 1, 2, 0.0f, 64, 0 },
        { "add 10 near the top", 0, 3, 10.0f, 120, 127 },
        { "add -20 near the bottom", 0, 3, -20.0f, 10, 1 },
        { "add -20 to pan", 1, 3, -20.0f, 10, 0 },
        { "randomize 0 leaves the value", 0, 4, 0.0f, 77, 77 },
        { "text without a number adds 0 but raises velocity 0", 0, 3, 0.0f, 0, 1 },
        // Typed values past any int still clamp.
        { "set velocity 1e20", 0, 1, 1e20f, 90, 127 },
        { "add -1e20", 0, 3, -1e20f, 90, 1 },
        { "scale by infinity", 1, 2, std::numeric_limits<float>::infinity(), 64, 127 },
        { "scale by -1e30", 2, 2, -1e30f, 64, 0 },
        { "randomize 1e20 stays in range", 0, 4, 1e20f, 64, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VelocityRig r;
        const int id = r.note (60, 1.0f, 1.0f, 50);
        const int other = r.note (62, 1.0f, 1.0f, 50);
        {
            // The field is written directly while the notes are locked. The inner scope ends the
            // lock before the panel edits the same notes.
            auto held = r.p->getNotesAndLinks().lockNotes();
            auto* n = r.p->getNotesAndLinks().findNoteForEdit (id);
            (c.mode == 0 ? n->velocity : c.mode == 1 ? n->pan : n->expression) = c.before;
        }
        // This has to be a copy. The note is edited in the store, so a reference would show the
        // new values and the comparisons below would prove nothing.
        const auto before = r.stored (id);
        r.panel->applyVelocityBatchEdit (c.item, c.typed, { id }, c.mode);
        const auto& after = r.stored (id);
        const int value = c.mode == 0 ? after.velocity : c.mode == 1 ? after.pan : after.expression;
        if (c.after < 0) // random: only the range is known
        {
            EXPECT_GE (value, 1);
            EXPECT_LE (value, 127);
        }
        else
            EXPECT_EQ (value, c.after);
        // The other two fields, and notes outside the set, stay.
        if (c.mode != 0)
        {
            EXPECT_EQ (after.velocity, before.velocity);
        }
        if (c.mode != 1)
        {
            EXPECT_EQ (after.pan, before.pan);
        }
        if (c.mode != 2)
        {
            EXPECT_EQ (after.expression, before.expression);
        }
        // The other note has the same start and length and is left out only by its id, so this
        // shows that the edit goes by the set it is given.
        EXPECT_EQ (r.stored (other).velocity, 50);
    }
}

// A range of -10 around 64 must act like 10 and give values from 54 to 74. Taken with its sign,
// the lower bound would lie above the upper one.
TEST (VelocityLane, RandomizeWithANegativeRangeUsesItsSize)
{
    VelocityRig r;
    std::set<int> ids;
    for (int i = 0; i < 200; ++i)
        ids.insert (r.note (40 + i % 40, 0.1f * (float) i, 1.0f, 64));
    r.panel->applyVelocityBatchEdit (4, -10.0f, ids, 0);
    std::set<int> seen;
    for (int id : ids)
    {
        const int v = r.stored (id).velocity;
        EXPECT_GE (v, 54);
        EXPECT_LE (v, 74);
        seen.insert (v);
    }
    // There are 21 possible values for 200 notes, so more than five different ones are as good as
    // certain whatever the random seed.
    EXPECT_GT (seen.size(), 5u); // drawn per note, not once
}

TEST (VelocityLane, ABatchEditIsOneUndoStepAndMarksTheProjectModified)
{
    // Declared before the processor and so destroyed after it: the temporary home outlasts
    // everything that may still use it.
    zibrotest::ScopedTempHome home;
    auto p = createProcessor (ProcessorFlavour::standaloneProgram());
    p->getTrackSettings().initializeTracks (1);
    const int t = p->getTrackSettings().getTracks()[0].id;
    MidiCCLanePanel panel (*p, false);
    panel.stopTimer();
    panel.currentTrackId = t;
    const int a = zibrotest::addStoredNote (*p, 60, 0.0f, 1.0f, t).id;
    const int b = zibrotest::addStoredNote (*p, 64, 0.0f, 1.0f, t).id;
    // Setting up tracks and notes may leave the mark set, so it is cleared here and only the edit
    // can set it again. The three values read next are taken after the setup for the same reason.
    lanestest::clearProjectModified (*p);
    const auto generation = p->getNotesAndLinks().getNoteLinkGeneration();
    const auto undoBefore = lanestest::undoDepth (*p);
    const auto mark = p->getDirtyMarks().getSessionEditMark();

    panel.applyVelocityBatchEdit (1, 30.0f, { a, b }, 0);
    EXPECT_NE (p->getDirtyMarks().getSessionEditMark(), mark); // the state is marked dirty, not only the undo step taken
    // Two notes change but the depth grows by one, which is why the single undo below brings both
    // back to 100.
    EXPECT_EQ (lanestest::undoDepth (*p), undoBefore + 1);
    EXPECT_TRUE (lanestest::projectModified (*p));
    EXPECT_GT (p->getNotesAndLinks().getNoteLinkGeneration(), generation);
    EXPECT_EQ (p->getNotesAndLinks().findNoteById (a)->velocity, 30);
    EXPECT_EQ (p->getNotesAndLinks().findNoteById (b)->velocity, 30);

    lanestest::undo (*p);
    EXPECT_EQ (p->getNotesAndLinks().findNoteById (a)->velocity, 100);
    EXPECT_EQ (p->getNotesAndLinks().findNoteById (b)->velocity, 100);
}

TEST (VelocityLane, TheNextBlockPlaysTheEditedVelocity)
{
    zibrotest::ScopedTempHome home;
    auto p = lanestest::makeProcessor();
    p->getTrackSettings().initializeTracks (1);
    const int t = p->getTrackSettings().getTracks()[0].id;
    MidiCCLanePanel panel (*p, false);
    panel.stopTimer();
    panel.currentTrackId = t;
    // The note starts one beat in; 512 samples at 48 kHz and 120 bpm are 1/48 beat.
    const int id = zibrotest::addStoredNote (*p, 60, 1.0f, 1.0f, t).id;
    p->setRateAndBufferSizeDetails (48000.0, 512);
    p->prepareToPlay (48000.0, 512);
    // Without a snapshot holding the note the silent blocks below would pass for the wrong reason,
    // so the test stops here if the refresh fails.
    ASSERT_TRUE (p->getRenderCopies().refreshRenderSnapshot());
    zibrotest::PlayingHost head;
    p->setPlayHead (&head);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Plays one block and returns the velocity of its note-on for key 60, or -1 if there is none.
    // Both buffers are cleared first, so that events from the block before are not read again.
    const auto block = [&] {
        buffer.clear();
        midi.clear();
        p->processBlock (buffer, midi);
        int velocity = -1;
        for (const auto meta : midi)
            if (meta.getMessage().isNoteOn() && meta.getMessage().getNoteNumber() == 60)
                velocity = meta.getMessage().getVelocity();
        return velocity;
    };
    // At 120 bpm beat 1 lies 24000 samples in, within the 47th block of 512. Ten blocks therefore
    // stay silent, and the up to 60 that follow the edit reach the note.
    for (int k = 0; k < 10; ++k)
        ASSERT_EQ (block(), -1);

    panel.applyVelocityBatchEdit (1, 40.0f, { id }, 0);
    // The snapshot is not refreshed by hand after the edit. The edit itself and the messages
    // delivered here have to bring the new velocity to the playing side.
    zibrotest::pumpPending();
    int played = -1;
    for (int k = 0; k < 60 && played < 0; ++k)
        played = block();
    // The play head is a local declared after the processor and so destroyed first. It is detached
    // here so that the processor does not keep a pointer to it.
    p->setPlayHead (nullptr);
    EXPECT_EQ (played, 40);
}

TEST (VelocityLane, TheContextMenuNamesTheModeAndNeedsASelection)
{
    VelocityRig r;
    for (const auto& [mode, text] : { std::pair { 0, "Set All Velocity To..." }, std::pair { 1, "Set All Pan To..." },
                                      std::pair { 2, "Set All Expression To..." } })
    {
        r.panel->velocityLaneMode = mode;
        const auto menu = r.panel->buildVelocityContextMenu();
        // The iterator reads the menu it is given and does not own it, so the menu is kept in a
        // local for the whole loop.
        juce::PopupMenu::MenuItemIterator it (menu);
        juce::StringArray texts;
        while (it.next())
            texts.add (it.getItem().text);
        EXPECT_EQ (texts, juce::StringArray ({ text, "Scale By...", "Add...", "Randomize..." }));
    }
    // No selection: nothing opens (and nothing changes).
    r.panel->showVelocityContextMenu();
    // A popup menu on screen counts as a modal component in JUCE, so zero means that none was
    // opened.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}
