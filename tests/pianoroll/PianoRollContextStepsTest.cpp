// Legato and reset in one step, and a refused repeat preparation stopping move and portamento.

#include "ContextCommandsTestRig.h"


using namespace contextcmdtest;

// --- track rows ---

// --- portamento ---

TEST (PianoRollContextCommands, LegatoAndResetWriteEverySelectedNoteInOneStepAndTheRenderHearsThem)
{
    RollRig r;
    auto& roll = *r.roll;
    std::vector<int> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back (zibrotest::addStoredNote (*r.p, 60 + i, (float) i).id);
    // This note stays unselected and must keep its unset length of -1 through every command.
    const auto outside = zibrotest::addStoredNote (*r.p, 72, 0.0f);
    roll.selectedNoteIds = { ids.begin(), ids.end() };
    ASSERT_FALSE (played (r, ids[0]).has_value()) << "plain notes play from their records";

    // Runs one command on the selection and checks the stored notes, the rendered notes and the
    // undo count. Three notes changed must still cost a single step.
    const auto run = [&] (int command, float length) {
        const auto steps = undoCount (*r.p);
        roll.runContextCommand (command, -1, true);
        EXPECT_EQ (undoCount (*r.p), steps + 1) << command;
        for (const int id : ids)
        {
            EXPECT_FLOAT_EQ (stored (r, id).details().portaLengthMs, length) << command;
            EXPECT_FLOAT_EQ (stored (r, id).details().portaStartMs, -1.0f) << command;
            const auto heard = played (r, id);
            // A note the render does not list counts as -1. That fits the reset, after which a
            // note may play from its plain record again, but fails for Legato, where 200 must be
            // heard.
            EXPECT_FLOAT_EQ (heard ? heard->details().portaLengthMs : -1.0f, length) << "the render takes it: " << command;
        }
        EXPECT_FLOAT_EQ (stored (r, outside.id).details().portaLengthMs, -1.0f);
        EXPECT_EQ (roll.lastClipRepeatPreparation, "Portamento");
    };
    run (92005, 200.0f); // Legato
    run (92101, -1.0f);  // Default (reset)
    // Takes back the reset alone, so the 200 ms written by Legato returns.
    rolltest::undo (*r.p);
    EXPECT_FLOAT_EQ (stored (r, ids[1]).details().portaLengthMs, 200.0f);

    const std::pair<int, float> presets[] = { { 92001, 2.0f }, { 92002, 50.0f }, { 92003, 80.0f }, { 92004, 120.0f } };
    for (const auto& [command, length] : presets)
    {
        roll.runContextCommand (command, -1, true);
        EXPECT_FLOAT_EQ (stored (r, ids[2]).details().portaLengthMs, length) << command;
    }
}

// Moving and portamento both prepare the selected clip repeats before they edit. When that is
// refused, the command must end without an undo step and without writing a portamento length.
TEST (PianoRollContextCommands, ARefusedRepeatPreparationStopsMoveAndPortamentoBeforeAnyStep)
{
    for (const int command : { 91001, 92005 })
    {
        RollRig r;
        rolltest::selectAnUnpreparableRepeat (r);
        const auto steps = undoCount (*r.p);
        const auto before = r.notes().getTimelineNotes();
        r.roll->runContextCommand (command, -1, true);
        EXPECT_EQ (undoCount (*r.p), steps) << command;
        // The preparation is recorded under the command's name even when it is refused, which
        // shows that the command got as far as asking.
        EXPECT_EQ (r.roll->lastClipRepeatPreparation, command == 91001 ? "Move to Track" : "Portamento");
        for (const auto& n : r.notes().getTimelineNotes())
            EXPECT_FLOAT_EQ (n.details().portaLengthMs, -1.0f);
    }
}
