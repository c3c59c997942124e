// The processor's project state with hosted plug-ins: a new project after
// hosted effects, hosted effects coming back live or waiting with their
// state, and a sandboxed effect going into its waiting entry.

#include "processor/BlockRenderContext.h"
#include "processor/FileExchange.h"
#include "processor/NotesAndLinks.h"
#include "processor/PluginHosting.h"
#include "processor/ProjectSession.h"
#include "processor/TrackEffectCapture.h"
#include "processor/TrackEffectChains.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/UndoSteps.h"

#include "effects/EffectChain.h"
#include "hosting/HostedPluginState.h"
#include "hosting/ProxyPluginInstance.h"
#include "model/Track.h"
#include "presets/ProjectLibrary.h"
#include "support/KnownFixture.h"
#include "support/ProjectBuilders.h"
#include "support/RichProject.h"
#include "support/ScopedTempHome.h"

#include "ExchangeTestHelpers.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using exchangetest::plugin;
using exchangetest::homeFile;
using exchangetest::noteIds;

using zibrotest::knowFixture;

const auto addBuiltIn = &zibrotest::addBuiltInEffect;
} // namespace

TEST (ProjectStateCurrentProject, NewProjectStartsFreshAndCanBeUndone)
{
    zibrotest::ScopedTempHome home;
    for (const bool standalone : { true, false })
    {
        auto owned = createProcessor (standalone ? ProcessorFlavour::standaloneProgram() : plugin());
        auto& p = *owned;
        ProjectLibrary::ProjectInfo info;
        info.folder = homeFile ("P");
        p.getProjectSession().setCurrentProject (info, juce::File());
        p.getTrackSettings().initializeTracks (4);
        const auto a = zibrotest::addStoredNote (p, 60, 0.0f);
        const auto b = zibrotest::addStoredNote (p, 64, 1.0f);
        zibrotest::addLink (p, b.id, a.id, 5, 4);
        addBuiltIn (p, 0, "Reverb", { 0.5f, 0.5f });
        juce::String error;
        auto late = p.getPluginHosting().getPluginFormatManager().createPluginInstance (
            knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_LATENCY_GAIN_PATH), 44100.0, 512, error);
        ASSERT_NE (late, nullptr) << error;
        late->prepareToPlay (44100.0, 512); // the host learns the latency here
        p.getTrackEffectChains().getTrackEffectChain (1).addVST3Effect (std::move (late), "late", "late", {}, {});
        p.getPluginHosting().recomputeEffectChainLatency();
        ASSERT_EQ (p.getRenderContext().getMaxTrackChainLatency(), 64);
        const auto uuid = p.getProjectSession().ensureProjectUUID();
        int called = 0;
        p.getProjectSession().onNewProject = [&] { ++called; };

        p.getProjectSession().startNewProject();
        EXPECT_TRUE (p.getNotesAndLinks().getNotes().empty());
        EXPECT_TRUE (p.getNotesAndLinks().getLinks().empty());
        const std::size_t expected = standalone ? 1u : 16u;
        ASSERT_EQ (p.getTrackSettings().getTracks().size(), expected);
        EXPECT_EQ (p.getTrackSettings().getTracks()[0].name, "Track 1");
        EXPECT_EQ (p.getTrackSettings().getTracks().back().name, "Track " + juce::String ((int) expected));
        EXPECT_TRUE (p.getTrackEffectChains().getTrackEffectChain (0).effects.empty());
        EXPECT_TRUE (p.getTrackEffectChains().getTrackEffectChain (1).effects.empty());
        EXPECT_EQ (p.getRenderContext().getMaxTrackChainLatency(), 0); // the host hears of the emptied chains
        EXPECT_EQ (p.getLatencySamples(), 0);
        const auto tempo = p.getTransport().getTempoMap().getPoints();
        ASSERT_EQ (tempo.size(), 1u);
        EXPECT_EQ (tempo[0].beat, 0.0);
        EXPECT_NEAR (tempo[0].bpm, juce::jlimit (20.0, 999.0, (double) p.getTransport().getPreviewBpm()), 1e-6);
        EXPECT_NE (p.getProjectSession().ensureProjectUUID(), uuid);
        EXPECT_FALSE (p.getProjectSession().hasCurrentProject());
        EXPECT_EQ (called, 1);
        EXPECT_GT (zibrotest::addStoredNote (p, 62, 0.0f).id, b.id); // ids keep counting

        p.getUndoSteps().undo(); // the new project (the note added after it was no undo step)
        EXPECT_EQ (noteIds (p), (std::vector<int> { a.id, b.id }));
        EXPECT_EQ (p.getTrackSettings().getTracks().size(), 4u);
    }
}

namespace
{
float gainOf (const AirwindowsEffectChain::Entry& e) { return e.hosted->getParameters()[0]->getValue(); }
} // namespace

TEST (ProjectStateExchange, HostedEffectsComeBackLiveOrWaitWithTheirState)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    const auto gain = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    ASSERT_TRUE (gain.name.isNotEmpty());
    juce::String error;
    auto instance = p.getPluginHosting().getPluginFormatManager().createPluginInstance (gain, 44100.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    instance->getParameters()[0]->setValueNotifyingHost (0.25f);
    auto& chain = p.getTrackEffectChains().getTrackEffectChain (0);
    chain.addVST3Effect (std::move (instance), gain.createIdentifierString(), gain.name, gain.manufacturerName, {});
    chain.getChainEffect (0)->bypassed = true;
    const juce::MemoryBlock foreignState ("\x01\x02\x03", 3);
    chain.addVST3Effect (nullptr, "VST3-Elsewhere-1-2", "Elsewhere", "Someone", foreignState);
    chain.getChainEffect (1)->sidechainSourceTrackId = 2;

    // Capture: the live plug-in's own state; the waiting entry's stored state and sidechain.
    Sonvale::Track copy (0);
    captureTrackEffectChain (chain, copy);
    ASSERT_EQ (copy.effectChain.size(), 2u);
    using Record = Sonvale::Track::SerializedEffect;
    EXPECT_EQ (copy.effectChain[0].type, Record::typeVST3);
    EXPECT_EQ (copy.effectChain[0].pluginId, gain.createIdentifierString());
    EXPECT_TRUE (copy.effectChain[0].bypassed);
    EXPECT_GT (copy.effectChain[0].state.getSize(), 0u);
    EXPECT_EQ (copy.effectChain[1].name, "Elsewhere");
    EXPECT_EQ (copy.effectChain[1].manufacturer, "Someone");
    EXPECT_EQ (copy.effectChain[1].sidechainSourceTrackId, 2);
    EXPECT_EQ (copy.effectChain[1].state, foreignState);

    // Through the project file: the plug-in is created again with its state;
    // the one not installed waits with its state for the next save.
    const auto file = homeFile ("hosted.zibro");
    ASSERT_TRUE (p.getFileExchange().exportToZibroFile (file));
    chain.clear();
    const int idsBefore = chain.peekNextEffectId();
    ASSERT_TRUE (p.getFileExchange().importFromZibroFile (file));
    ASSERT_EQ (chain.effects.size(), 2u);
    ASSERT_NE (chain.effects[0].hosted, nullptr);
    EXPECT_NEAR (gainOf (chain.effects[0]), 0.25f, 1e-6f);
    EXPECT_TRUE (chain.effects[0].bypassed);
    EXPECT_GE (chain.effects[0].stableId, idsBefore); // fresh ids
    EXPECT_EQ (chain.effects[1].hosted, nullptr);
    EXPECT_EQ (chain.effects[1].pluginId, "VST3-Elsewhere-1-2");
    EXPECT_EQ (chain.effects[1].pluginState, foreignState);
    Sonvale::Track again (0);
    captureTrackEffectChain (chain, again);
    ASSERT_EQ (again.effectChain.size(), 2u);
    EXPECT_EQ (again.effectChain[1].state, foreignState);

    // Restored records carry their sidechain source; a known plug-in whose
    // library is gone waits too; an empty identifier adds nothing.
    auto moved = gain;
    moved.fileOrIdentifier = homeFile ("Gone.vst3").getFullPathName();
    p.getPluginHosting().getKnownPluginList().addType (moved);
    Record sidechained = copy.effectChain[0];
    sidechained.sidechainSourceTrackId = 1;
    sidechained.bypassed = false;
    Record gone = copy.effectChain[0];
    gone.pluginId = moved.createIdentifierString();
    Record blank;
    blank.type = Record::typeVST3;
    restoreTrackEffectChain (p, p.getTrackSettings().getTracks()[0].id, { sidechained, gone, blank });
    ASSERT_EQ (chain.effects.size(), 2u);
    ASSERT_NE (chain.effects[0].hosted, nullptr);
    EXPECT_EQ (chain.effects[0].sidechainSourceTrackId, 1);
    EXPECT_FALSE (chain.effects[0].bypassed);
    EXPECT_NEAR (gainOf (chain.effects[0]), 0.25f, 1e-6f);
    EXPECT_EQ (chain.effects[1].hosted, nullptr);
    EXPECT_EQ (chain.effects[1].pluginState, copy.effectChain[0].state);

    // Into the master chain as well.
    restoreTrackEffectChain (p, -1, { copy.effectChain[0] });
    ASSERT_EQ (p.getTrackEffectChains().getMasterChain().effects.size(), 1u);
    EXPECT_NE (p.getTrackEffectChains().getMasterChain().effects[0].hosted, nullptr);
}

TEST (ProjectStateExchange, ASandboxedEffectGoesIntoItsWaitingEntryOnceTheWorkerRuns)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    const auto gain = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    ASSERT_TRUE (gain.name.isNotEmpty());
    juce::String error;
    auto local = p.getPluginHosting().getPluginFormatManager().createPluginInstance (gain, 44100.0, 512, error);
    ASSERT_NE (local, nullptr) << error;
    local->getParameters()[0]->setValueNotifyingHost (0.25f);
    juce::MemoryBlock state;
    local->getStateInformation (state);

    auto& chain = p.getTrackEffectChains().getTrackEffectChain (0);
    const int trackId = p.getTrackSettings().getTracks()[0].id;
    const auto waiting = [&]
    {
        chain.addVST3Effect (nullptr, gain.createIdentifierString(), gain.name, gain.manufacturerName, state);
        return chain.getChainEffect (chain.size() - 1)->stableId;
    };

    // Without the worker program the entry keeps waiting.
    ::setenv ("ZIBRO_PLUGIN_HOST_BIN", homeFile ("NoWorker").getFullPathName().toRawUTF8(), 1);
    p.getPluginHosting().loadChainVST3EffectSandboxed (trackId, waiting(), gain, state);
    EXPECT_EQ (chain.effects[0].hosted, nullptr);

    ::setenv ("ZIBRO_PLUGIN_HOST_BIN", ZIBRO_PLUGIN_HOST, 1);
    p.getPluginHosting().loadChainVST3EffectSandboxed (trackId, waiting(), gain, state);
    // The worker starts on its own thread; the entry is filled on the message thread.
    for (int i = 0; i < 1200 && chain.effects[1].hosted == nullptr; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    ::unsetenv ("ZIBRO_PLUGIN_HOST_BIN");
    ASSERT_NE (chain.effects[1].hosted, nullptr);
    EXPECT_NE (dynamic_cast<ProxyPluginInstance*> (chain.effects[1].hosted.get()), nullptr);
    EXPECT_EQ (chain.effects[0].hosted, nullptr);

    // A save asks the worker for the state it was given.
    Sonvale::Track copy (0);
    captureTrackEffectChain (chain, copy);
    ASSERT_EQ (copy.effectChain.size(), 2u);
    local->getParameters()[0]->setValueNotifyingHost (1.0f);
    applyHostedPluginState (*local, copy.effectChain[1].state);
    EXPECT_NEAR (local->getParameters()[0]->getValue(), 0.25f, 1e-6f);
}
