// The undo steps a host sees: entries with and without a serialized block,
// a host state restore beside the stacks, the host's own undo calls, undo of
// another instance's edit and the settings every instance is told of.

#include "processor/ProcessorFacets.h"
#include "processor/HarmonyTools.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProjectSession.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/UndoSteps.h"
#include "processor/VST3NoteExpressionProvider.h"

#include "harmony/IntervalSettings.h"
#include "instances/GlobalInstanceRegistry.h"
#include "instances/UndoCoordinator.h"
#include "model/Track.h"
#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"
#include "state/ZodaUndoExtension.h"
#include "state/processor/SessionText.h"
#include "support/HostParameters.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
ProcessorFlavour plugin() { return ProcessorFlavour::pluginIn ("/usr/bin/some-host"); }

using zibrotest::sessionText;
} // namespace

// Saves one entry of each kind with the same content, then checks that they differ in their block
// and that undo, redo and suspension treat the stacks as expected.
TEST (UndoProcessor, PluginEntriesCarryNoBlockAndSerializedOnlyEntriesDo)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    p.getUndoSteps().saveUndoState();
    p.getUndoSteps().saveUndoStateSerialized();
    const auto& undo = p.getUndoSteps().getUndoHistories().undoStack();
    // An ASSERT, because the lines after it index entries 0 and 1. The reference above them is to
    // the live stack, not a copy.
    ASSERT_EQ (undo.size(), 2u);
    EXPECT_EQ (undo[0].serializedState.getSize(), 0u);
    EXPECT_TRUE (undo[1].serializedOnly);
    EXPECT_GT (undo[1].serializedState.getSize(), 0u);

    // Added after both saves, so neither entry knows this note, and the undo has to leave the
    // project without notes.
    zibrotest::addStoredNote (p, 64, 2.0f);
    p.getUndoSteps().undo(); // from the block
    EXPECT_TRUE (p.getNotesAndLinks().getNotes().empty());
    ASSERT_EQ (p.getUndoSteps().getUndoHistories().redoStack().size(), 1u);
    // The entry that undo leaves for redo is of the same kind as the one it used, so the way
    // forward also goes through a serialized block.
    EXPECT_TRUE (p.getUndoSteps().getUndoHistories().redoStack().back().serializedOnly);
    p.getUndoSteps().redo();
    EXPECT_EQ (p.getNotesAndLinks().getNotes().size(), 1u);

    // While capture is suspended both saves answer 0 and push nothing. The undo and redo above
    // brought the stack back to two entries, and it still holds two after the resume, so nothing
    // was held over and pushed late.
    p.getUndoSteps().suspendUndoCapture();
    EXPECT_EQ (p.getUndoSteps().saveUndoState(), 0u);
    EXPECT_EQ (p.getUndoSteps().saveUndoStateSerialized(), 0u);
    p.getUndoSteps().resumeUndoCapture();
    EXPECT_EQ (p.getUndoSteps().getUndoHistories().undoStack().size(), 2u);
}

TEST (UndoProcessor, HostStateRestoreLeavesTheStacksAndPushesTrackParameters)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    p.getUndoSteps().saveUndoState();
    zibrotest::addStoredNote (p, 60, 0.0f);
    p.getUndoSteps().saveUndoState();
    // Two saves and one undo leave one entry on each stack. The restore below can then be seen to
    // leave both alone, which empty stacks could not show.
    p.getUndoSteps().undo();
    // A negative result means no track was added. The ASSERT then leaves the test, where the loop
    // would otherwise never reach 20.
    while ((int) p.getTrackSettings().getTracks().size() < 20)
        ASSERT_GE (p.getTrackSettings().addTrack (false), 0);
    // The restored tracks' values, whatever the parameters held before.
    for (std::size_t i = 0; i < 20; ++i)
    {
        // Volumes differ from track to track, so values pushed to the wrong track show up: index
        // 19 gets 0.1 + 0.19 = 0.29, the figure checked after the restore. Index 2 alone gets
        // attack -1, and its parameter is t3_atk because the parameter names count from one.
        auto& t = p.getTrackSettings().getTracksForEdit()[i];
        t.volume = 0.1f + 0.01f * (float) i;
        t.reverbMix = 0.5f;
        t.adsrAttack = i == 2 ? -1.0f : 0.5f;
    }
    ASSERT_TRUE (zibrotest::hasParameter (p, "t3_atk"));
    // Read before the state is saved, so this is the value the restore has to bring back.
    const float atk3Saved = zibrotest::normalisedParameter (p, "t3_atk");
    juce::MemoryBlock state;
    p.getStateInformation (state);
    // The tracks travel with the state: what changes after the save goes.
    for (auto& t : p.getTrackSettings().getTracksForEdit())
        t = Sonvale::Track (t.id);
    // Moves the parameter off its saved value after the save, so finding the old one again can
    // only come from the restore.
    zibrotest::setNormalisedParameter (p, "t3_atk", 0.9f);
    const auto restoresBefore = p.getProjectSession().getStateRestoreGeneration();

    p.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (p.getUndoSteps().getUndoHistories().undoStack().size(), 1u);
    EXPECT_EQ (p.getUndoSteps().getUndoHistories().redoStack().size(), 1u);
    // One restore counts as exactly one generation.
    EXPECT_EQ (p.getProjectSession().getStateRestoreGeneration(), restoresBefore + 1);
    ASSERT_EQ (p.getTrackSettings().getTracks().size(), 20u);
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTracks()[19].volume, 0.29f);
    // Covers the sixteen tracks that have parameters, out of twenty restored.
    for (int i = 0; i < 16; ++i)
    {
        const auto& t = p.getTrackSettings().getTracks()[(size_t) i];
        const auto vol = "t" + juce::String (i + 1) + "_vol";
        const auto mix = "t" + juce::String (i + 1) + "_rvb_mix";
        ASSERT_TRUE (zibrotest::hasParameter (p, vol));
        // The parameter is read in its 0 to 1 form while the track holds the raw value, so the
        // expected side is converted through the same parameter. For i = 2 this compares t3_vol
        // with the raw volume 0.12.
        EXPECT_NEAR (zibrotest::normalisedParameter (p, vol), zibrotest::normalisedFromRaw (p, vol, t.volume), 1e-3f) << i;
        EXPECT_NEAR (zibrotest::normalisedParameter (p, mix), zibrotest::normalisedFromRaw (p, mix, t.reverbMix), 1e-3f) << i;
    }
    // Attack -1 (the default envelope) is not pushed: the parameter keeps its saved value.
    EXPECT_NEAR (zibrotest::normalisedParameter (p, "t3_atk"), atk3Saved, 1e-6f);
    // Tells the kept value apart from one lying at the bottom end of the range.
    EXPECT_GT (zibrotest::normalisedParameter (p, "t3_atk"), 0.0f);
    // The counterpart: the second track has attack 0.5, which is a real value, so here the
    // parameter must follow the track.
    EXPECT_NEAR (zibrotest::normalisedParameter (p, "t2_atk"),
                 zibrotest::normalisedFromRaw (p, "t2_atk", p.getTrackSettings().getTracks()[1].adsrAttack), 1e-3f);
    EXPECT_FALSE (zibrotest::hasParameter (p, "t17_vol")); // sixteen published sets only
}

TEST (UndoProcessor, HostUndoStepsWithoutAnnouncingAStep)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    p.getUndoSteps().saveUndoState();
    zibrotest::addStoredNote (p, 60, 0.0f);
    // Reaches the processor the way the host does. Casting to a reference throws if the processor
    // doesn't implement the interface, which fails the test at once.
    auto& host = dynamic_cast<ZodaUndoExtension&> (p);
    EXPECT_FALSE (host.canUseHostUndo()); // not a ZODA instance
    host.onHostUndoRequest();
    EXPECT_TRUE (p.getNotesAndLinks().getNotes().empty());
    // The flag must be down again when the request returns, not stay up for later edits.
    EXPECT_FALSE (host.hostUndoInProgress);
    host.onHostRedoRequest();
    EXPECT_EQ (p.getNotesAndLinks().getNotes().size(), 1u);
    // One undo and one redo end with the single entry saved at the start, so neither request
    // pushed a step of its own.
    EXPECT_EQ (p.getUndoSteps().getUndoHistories().undoStack().size(), 1u);
}

TEST (UndoProcessor, CrossInstanceUndo)
{
    zibrotest::ScopedTempHome home;
    // Without a source there is no record to look up, and the call answers false.
    EXPECT_FALSE (UndoSteps::undoCrossInstanceEdit (nullptr));
    auto source = createProcessor (plugin());
    {
        // The inner scope ends the target's life while the source lives on, which the last check
        // depends on.
        auto ownedTarget = createProcessor (plugin());
        auto& target = *ownedTarget;
        // The step goes onto the target's own stack and names the source as the one who edits. The
        // coordinator's record then leads from the source to this target.
        target.getUndoSteps().saveUndoStateBy (source.get());
        zibrotest::addStoredNote (target, 60, 0.0f);
        const auto record = UndoCoordinator::getInstance().getLastEditBySource (source.get());
        EXPECT_EQ (record.target, &target);
        EXPECT_TRUE (UndoSteps::undoCrossInstanceEdit (source.get()));
        EXPECT_TRUE (target.getNotesAndLinks().getNotes().empty());
        EXPECT_FALSE (UndoSteps::undoCrossInstanceEdit (source.get())); // its stack is empty
    }
    // the target is gone: nothing left to reach
    EXPECT_FALSE (UndoSteps::undoCrossInstanceEdit (source.get()));
}

// Uses a coordinator of its own, so records left in the shared instance by other tests don't
// count.
TEST (UndoCoordinator, KeepsTheNewestFiftyAndIgnoresSelfEdits)
{
    UndoCoordinator c;
    // These pointers serve only as distinct keys. No object lives at the addresses, so the
    // coordinator may compare them but must not dereference them.
    auto* x = reinterpret_cast<ProcessorFacets*> (std::uintptr_t { 0x1000 });
    auto* y = reinterpret_cast<ProcessorFacets*> (std::uintptr_t { 0x2000 });
    auto* z = reinterpret_cast<ProcessorFacets*> (std::uintptr_t { 0x3000 });
    c.recordEdit (x, x);
    c.recordEdit (nullptr, y);
    // Neither the edit of x on itself nor the one without a source was recorded.
    EXPECT_EQ (c.getLastEditBySource (x).target, nullptr);
    c.recordEdit (x, y);
    // One record from x and fifty from z make 51, so the oldest, that of x, has to go.
    for (int i = 0; i < 50; ++i)
        c.recordEdit (z, y);
    EXPECT_EQ (c.getLastEditBySource (x).target, nullptr); // pushed out by the bound
    c.recordEdit (x, z);
    c.recordEdit (y, x);
    EXPECT_EQ (c.getLastEditBySource (x).target, z);
    // The record from x leads to z and is dropped with it. The one from y leads to x and has to
    // survive.
    c.removeRecordsForInstance (z);
    EXPECT_EQ (c.getLastEditBySource (x).target, nullptr);
    EXPECT_EQ (c.getLastEditBySource (y).target, x);
}

// Sends settings by key and reads each back through the part of the processor that keeps it.
TEST (SettingsBroadcast, KeyTable)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    // This listener and the provider below are two views of the same processor: a change sent
    // through one is read through the other.
    auto& l = dynamic_cast<SettingsListener&> (p);
    const auto& tunings = dynamic_cast<const VST3NoteExpressionProvider&> (p);

    // The boolean key and tuningOutputMode act on the same mode: true gives 0, false gives 2, and
    // the direct key sets the number itself.
    l.onSettingChanged ("useMPE", true);
    EXPECT_EQ (tunings.getTuningOutputMode(), 0);
    l.onSettingChanged ("useMPE", false);
    EXPECT_EQ (tunings.getTuningOutputMode(), 2);
    l.onSettingChanged ("tuningOutputMode", 3);
    EXPECT_EQ (tunings.getTuningOutputMode(), 3);
    l.onSettingChanged ("harmonicWindowUtonal", true);
    EXPECT_EQ (p.getHarmonyTools().getIntervalSettings().getHarmonicWindowDirection(), 1);
    // The direction is 1 at this point, so going to 0 is a real change and not a default that was
    // there before.
    l.onSettingChanged ("harmonicWindowDirection", 0);
    EXPECT_EQ (p.getHarmonyTools().getIntervalSettings().getHarmonicWindowDirection(), 0);
    l.onSettingChanged ("maxHarmonics", 12);
    EXPECT_EQ (p.getHarmonyTools().getIntervalSettings().maxHarmonics.load(), 12);
    l.onSettingChanged ("beatsPerBar", 7);
    EXPECT_EQ (p.getTransport().getBeatsPerBar(), 7);
    l.onSettingChanged ("gridSwingDivision", 8);
    EXPECT_EQ (p.getTransport().getGridSwingDivision(), 8);
    l.onSettingChanged ("gridSwingEnabled", true);
    EXPECT_TRUE (p.getTransport().isGridSwingEnabled());

    // An unknown key has no getter to ask, so the whole session text is compared to show that
    // nothing moved.
    const auto session = sessionText (p);
    l.onSettingChanged ("noSuchSetting", 5);
    EXPECT_EQ (sessionText (p), session);
}
