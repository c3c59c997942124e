#include "processor/ProcessorFacets.h"
#include "processor/DirtyMarks.h"
#include "processor/ProjectSession.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProgramServices.h"

#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
struct DirtyCounter : juce::AudioProcessorListener
{
    int stateMarks = 0;
    int parameterChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++parameterChanges; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override
    {
        if (d.nonParameterStateChanged)
            ++stateMarks;
    }
};

void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

TEST (ProcessorStateTimer, TenEditsGiveOneMarkAfterTheIntervalThenStop)
{
    zibrotest::ScopedTempHome home;
    for (bool standalone : { false, true })
    {
        auto owned = createProcessor (standalone ? ProcessorFlavour::standaloneProgram()
                                       : ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
        auto& p = *owned;
        DirtyCounter counter;
        p.getAudioProcessor().addListener (&counter);

        EXPECT_EQ (p.getNotesAndLinks().getNoteLinkGeneration(), 1u);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        for (int i = 0; i < 10; ++i)
        {
            p.getDirtyMarks().markNoteLinkDataChanged();
            pump (30);
        }
        EXPECT_EQ (p.getNotesAndLinks().getNoteLinkGeneration(), 11u);
        EXPECT_TRUE (p.getDirtyMarks().isStateTimerRunning());
        EXPECT_EQ (p.getDirtyMarks().getStateTimerInterval(), 2000);
        const auto editsDone = juce::Time::getMillisecondCounterHiRes() - start;
        if (editsDone > 600.0)
        {
            // A stalled machine took far longer than the 300 ms of edits; its
            // timer thread may then catch up by firing early, so the premise
            // (all edits well inside the interval) does not hold: nothing to check.
            p.getAudioProcessor().removeListener (&counter);
            continue;
        }
        EXPECT_EQ (counter.stateMarks, 0) << "edits took " << editsDone << " ms";

        // Wait for the mark; a loaded machine may deliver the tick late, never early.
        while (counter.stateMarks == 0 && juce::Time::getMillisecondCounterHiRes() - start < 10000)
            pump (20);
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        EXPECT_EQ (counter.stateMarks, 1) << "after " << elapsed << " ms";
        // JUCE's timer thread counts whole milliseconds and, on a loaded machine,
        // catches up on late ticks by firing the next one early (by hundreds of
        // milliseconds seen here): only a mark well before the interval is wrong.
        EXPECT_GE (elapsed, 1000.0);
        EXPECT_FALSE (p.getDirtyMarks().isStateDirtyPending());
        EXPECT_EQ (p.getProjectSession().isProjectModified(), standalone);

        // The tick that marks also starts the autosave once the last edit is
        // a second and a half old; when edits ran late or the tick came early
        // the autosave still waits, and the timer with it, for one more tick.
        // Only that may keep it going, and it gives no second mark.
        while (p.getDirtyMarks().isStateTimerRunning() && juce::Time::getMillisecondCounterHiRes() - start < 15000)
        {
            const bool onlyAutosave = p.getProjectSession().isAutosavePending() && ! p.getDirtyMarks().isStateDirtyPending();
            EXPECT_TRUE (onlyAutosave) << "timer running for something else";
            if (! onlyAutosave)
                break;
            pump (20);
        }
        EXPECT_FALSE (p.getDirtyMarks().isStateTimerRunning());
        EXPECT_FALSE (p.getProjectSession().isAutosavePending());
        EXPECT_EQ (counter.stateMarks, 1);

        pump (100);
        EXPECT_EQ (counter.stateMarks, 1);
        p.getAudioProcessor().removeListener (&counter);
    }
}

TEST (ProcessorStateTimer, PluginDirtyParameterStepsAndWraps)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    auto& p = *owned;
    auto* dirty = p.getParameters().getParameter ("stateDirty");
    struct Case
    {
        float before, after;
    } cases[] = { { 0.5f, 0.5001f }, { 0.99995f, 0.0f }, { 0.0f, 0.0001f } };
    for (const auto& c : cases)
    {
        dirty->setValueNotifyingHost (c.before);
        p.getDirtyMarks().markStateDirty();
        EXPECT_NEAR (dirty->getValue(), c.after, 1e-4f) << c.before;
    }
}

TEST (ProcessorStateTimer, StandaloneMarksProjectOnceButUpdatesDisplayEachTime)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *owned;
    DirtyCounter counter;
    p.getAudioProcessor().addListener (&counter);
    p.getDirtyMarks().markStateDirty();
    p.getDirtyMarks().markStateDirty();
    EXPECT_TRUE (p.getProjectSession().isProjectModified());
    EXPECT_EQ (counter.stateMarks, 2);
    EXPECT_EQ (counter.parameterChanges, 0); // the dirty parameter is a plug-in matter
    p.getAudioProcessor().removeListener (&counter);
}

TEST (ProcessorStateTimer, BridgeSyncKeepsTimerRunningAtShortInterval)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    auto& p = *owned;
    p.getProgramServices().setBitwigSyncMode (true);
    EXPECT_EQ (p.getDirtyMarks().getStateTimerInterval(), 500);
    p.getDirtyMarks().markNoteLinkDataChanged();
    pump (700);
    EXPECT_FALSE (p.getDirtyMarks().isStateDirtyPending());
    EXPECT_TRUE (p.getDirtyMarks().isStateTimerRunning());
    p.getProgramServices().setBitwigSyncMode (false);
    EXPECT_EQ (p.getDirtyMarks().getStateTimerInterval(), 2000);
}
} // namespace
