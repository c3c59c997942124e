// Effect chains and note effects of a real processor through the state
// document: the fixture plug-ins in process and in the worker program, the
// chains at the root through the whole document, a track's chains through
// the Track element's hooks on a hand-made element.

#include "processor/NotesAndLinks.h"
#include "processor/PluginHosting.h"
#include "processor/Recording.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"
#include "processor/ProcessorStateSession.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProjectSession.h"
#include "processor/UserSettings.h"

#include "hosting/HostedPluginState.h"
#include "hosting/ProxyPluginInstance.h"
#include "state/StatePacking.h"
#include "state/TrackChildren.h"
#include "support/KnownFixture.h"
#include "support/ScopedTempHome.h"
#include "effects/EffectChain.h"
#include "model/Track.h"
#include "preferences/UserPreferences.h"
#include "state/StateSaveContext.h"

#include "processor/NoteEffect.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace
{
ProcessorFlavour plugin() { return ProcessorFlavour::pluginIn ("/usr/bin/some-host"); }

using zibrotest::knowFixture;

std::unique_ptr<juce::AudioPluginInstance> instanceAt (ProcessorFacets& p, const juce::PluginDescription& d, float value)
{
    juce::String error;
    auto instance = p.getPluginHosting().getPluginFormatManager().createPluginInstance (d, 44100.0, 512, error);
    if (instance != nullptr)
    {
        configureHostedEffectAudioBuses (*instance);
        instance->getParameters()[0]->setValueNotifyingHost (value);
    }
    return instance;
}

float firstParameter (const juce::AudioPluginInstance* instance)
{
    return instance != nullptr && ! instance->getParameters().isEmpty() ? instance->getParameters()[0]->getValue() : -1.0f;
}

// The first parameter a state gives the fixture, through an instance of its own.
float parameterOfState (ProcessorFacets& p, const juce::PluginDescription& d, const juce::String& stateText)
{
    juce::MemoryBlock state;
    if (! state.fromBase64Encoding (stateText) || state.getSize() == 0)
        return -1.0f;
    auto probe = instanceAt (p, d, 1.0f);
    if (probe == nullptr)
        return -1.0f;
    applyHostedPluginState (*probe, state);
    return firstParameter (probe.get());
}

void pump (int ms = 100) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

bool pumpUntil (const std::function<bool()>& condition)
{
    for (int i = 0; i < 1200 && ! condition(); ++i)
        pump (50);
    return condition();
}

// A Track element holding what the chain writers make of the track at a position.
std::unique_ptr<juce::XmlElement> trackChainsOf (ProcessorFacets& p, std::size_t position)
{
    ProcessorStateSession session (p);
    const auto lock = p.getNotesAndLinks().lockNotes();
    zibro::state::WriteContext w { session, StateSaveContext::Project, false };
    zibro::state::ChildSink sink;
    zibro::state::writeTrackEffectChains (sink, position, session.tracks()[position], w);
    auto track = std::make_unique<juce::XmlElement> ("Track");
    sink.moveInto (*track);
    return track;
}

void restoreTrackChains (ProcessorFacets& p, const juce::XmlElement& track, std::size_t position)
{
    ProcessorStateSession session (p);
    const auto lock = p.getNotesAndLinks().lockNotes();
    zibro::state::ReadContext r { session, StateSaveContext::Project };
    auto record = session.tracks()[position];
    zibro::state::readTrackInsertChain (track, position, record, r);
    zibro::state::readTrackNoteEffects (track, position, record, r);
}

std::unique_ptr<juce::XmlElement> savedDocument (ProcessorFacets& p)
{
    juce::MemoryBlock block;
    p.getProjectSession().serializeState (block, StateSaveContext::Project, false);
    juce::String error;
    return zibro::state::unpackXml (block.getData(), block.getSize(), error);
}

void restoreDocument (ProcessorFacets& p, const juce::XmlElement& doc)
{
    juce::MemoryBlock block;
    zibro::state::packXml (doc, block);
    p.getProjectSession().deserializeState (block.getData(), (int) block.getSize(), StateSaveContext::Project);
}

juce::String oneLine (const juce::XmlElement* e)
{
    return e == nullptr ? juce::String() : e->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}
} // namespace

TEST (ChainState, InProcessPlugInsTravelToASecondProcessor)
{
    zibrotest::ScopedTempHome home;
    auto ownedA = createProcessor (plugin());
    auto& a = *ownedA;
    a.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess);
    const auto gain = knowFixture (a, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    const auto late = knowFixture (a, ZIBRO_FIXTURE_ZIBRO_FIXTURE_LATENCY_GAIN_PATH);
    ASSERT_TRUE (gain.name.isNotEmpty() && late.name.isNotEmpty());
    const int trackId = a.getTrackSettings().getTracks()[1].id;

    // Track 1: a plug-in, a built-in, a note effect.
    auto& chain = a.getTrackEffectChains().getTrackEffectChain (1);
    chain.addVST3Effect (instanceAt (a, gain, 0.25f), gain.createIdentifierString(), gain.name, gain.manufacturerName, {});
    chain.effects[0].bypassed = true;
    ASSERT_NE (chain.addEffect ("Gain"), nullptr);
    a.getPluginHosting().addNoteEffectInstance (trackId, 0, instanceAt (a, gain, 0.6f), gain.createIdentifierString(), gain.name,
                             gain.manufacturerName);
    // The master chain: a plug-in with latency and one that is not installed.
    a.getTrackEffectChains().getMasterChain().addVST3Effect (instanceAt (a, late, 0.4f), late.createIdentifierString(), late.name, {}, {});
    a.getTrackEffectChains().getMasterChain().addVST3Effect (nullptr, "VST3-NotInstalled", "Gone", "Elsewhere", juce::MemoryBlock ("kept", 4));

    const auto track = trackChainsOf (a, 1);
    const auto* saved = track->getChildByName ("EffectChain");
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getChildElement (0)->getStringAttribute ("bypassed"), "1");
    EXPECT_NEAR (parameterOfState (a, gain, saved->getChildElement (0)->getStringAttribute ("state")), 0.25f, 1e-6f);
    const auto* notes = track->getChildByName ("NoteEffectChain");
    ASSERT_NE (notes, nullptr);
    ASSERT_EQ (notes->getNumChildElements(), 1);
    EXPECT_NEAR (parameterOfState (a, gain, notes->getChildElement (0)->getStringAttribute ("state")), 0.6f, 1e-6f);
    const auto doc = savedDocument (a);
    ASSERT_NE (doc, nullptr);

    auto ownedB = createProcessor (plugin());
    auto& b = *ownedB;
    b.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess);
    knowFixture (b, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    knowFixture (b, ZIBRO_FIXTURE_ZIBRO_FIXTURE_LATENCY_GAIN_PATH);
    const int bTrackId = b.getTrackSettings().getTracks()[1].id;
    b.getPluginHosting().addNoteEffectInstance (bTrackId, 0, instanceAt (b, gain, 0.9f), gain.createIdentifierString(), gain.name, {});
    // A note effect whose plug-in is not installed is dropped.
    track->getChildByName ("NoteEffectChain")->createNewChildElement ("NoteEffect")->setAttribute ("pluginId", "VST3-NotInstalled");
    restoreTrackChains (b, *track, 1);
    auto& restored = b.getTrackEffectChains().getTrackEffectChain (1);
    ASSERT_EQ (restored.effects.size(), 2u);
    ASSERT_NE (restored.effects[0].hosted, nullptr);
    EXPECT_EQ (dynamic_cast<ProxyPluginInstance*> (restored.effects[0].hosted.get()), nullptr);
    EXPECT_NEAR (firstParameter (restored.effects[0].hosted.get()), 0.25f, 1e-6f);
    EXPECT_TRUE (restored.effects[0].isBypassed());
    EXPECT_EQ (restored.effects[0].stableId, chain.effects[0].stableId);
    EXPECT_EQ (restored.effects[1].airwindows->name, "Gain");
    ASSERT_EQ (b.getPluginHosting().getNoteEffectCount (bTrackId), 1); // the note effects are replaced, not added to
    EXPECT_NEAR (firstParameter (b.getPluginHosting().getNoteEffect (bTrackId, 0)->instance.get()), 0.6f, 1e-6f);

    // The master chain through the whole document: the latency follows once
    // the message thread runs, the missing plug-in comes back as it was saved.
    restoreDocument (b, *doc);
    auto& master = b.getTrackEffectChains().getMasterChain();
    ASSERT_EQ (master.effects.size(), 2u);
    EXPECT_NEAR (firstParameter (master.effects[0].hosted.get()), 0.4f, 1e-6f);
    EXPECT_EQ (master.effects[1].hosted, nullptr);
    // The track's restored plug-in records its parameter changes again.
    EXPECT_NE (b.getRecording().getEffectParamRecorder (bTrackId, 0), nullptr);
    pump();
    EXPECT_EQ (b.getLatencySamples(), 64);
    const auto again = savedDocument (b);
    EXPECT_EQ (oneLine (again->getChildByName ("MasterEffectChain")->getChildElement (1)),
               oneLine (doc->getChildByName ("MasterEffectChain")->getChildElement (1)));
}

TEST (ChainState, ASandboxedEffectKeepsItsIdAndItsStateWhenTheWorkerDies)
{
    zibrotest::ScopedTempHome home;
    ::setenv ("ZIBRO_PLUGIN_HOST_BIN", ZIBRO_PLUGIN_HOST, 1);
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    ASSERT_TRUE (p.getPluginHosting().shouldSandboxChainEffect (-1));
    const auto gain = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    ASSERT_TRUE (gain.name.isNotEmpty());
    juce::MemoryBlock state;
    instanceAt (p, gain, 0.25f)->getStateInformation (state);

    const auto entry = [&] (int id, int sidechain) {
        return "<VST3Effect pluginId=\"" + gain.createIdentifierString() + "\" name=\"" + gain.name + "\" effectId=\""
               + juce::String (id) + "\" sidechainSourceTrackId=\"" + juce::String (sidechain) + "\" state=\""
               + state.toBase64Encoding() + "\"/>";
    };
    const auto doc = juce::parseXML ("<SonvaleState stateVersion=\"1\"><MasterEffectChain nextEffectId=\"9\">" + entry (7, -1)
                                     + entry (3, 1) + "</MasterEffectChain></SonvaleState>");
    restoreDocument (p, *doc);
    auto& master = p.getTrackEffectChains().getMasterChain();
    ASSERT_EQ (master.effects.size(), 2u);
    // The worker load waits under the saved id; a sidechained effect runs in process at once.
    EXPECT_EQ (master.effects[0].stableId, 7);
    EXPECT_EQ (master.effects[0].hosted, nullptr);
    EXPECT_EQ (master.effects[0].pluginState, state);
    ASSERT_NE (master.effects[1].hosted, nullptr);
    EXPECT_EQ (dynamic_cast<ProxyPluginInstance*> (master.effects[1].hosted.get()), nullptr);
    EXPECT_EQ (master.effects[1].stableId, 3);

    ASSERT_TRUE (pumpUntil ([&] { return PluginHosting::getHostedLoadsInFlight() == 0 && master.effects[0].hosted != nullptr; }));
    auto* proxy = dynamic_cast<ProxyPluginInstance*> (master.effects[0].hosted.get());
    ASSERT_NE (proxy, nullptr);
    EXPECT_NEAR (firstParameter (proxy), 0.25f, 1e-6f);
    const auto stateSaved = [&] {
        const auto saved = savedDocument (p);
        const auto* chain = saved != nullptr ? saved->getChildByName ("MasterEffectChain") : nullptr;
        return chain != nullptr ? chain->getChildElement (0)->getStringAttribute ("state") : juce::String();
    };
    EXPECT_NEAR (parameterOfState (p, gain, stateSaved()), 0.25f, 1e-6f);

    // The worker dies (this test started it): the save keeps the last known state.
    const int worker = proxy->getSandbox().getWorkerProcessId();
    ASSERT_GT (worker, 0);
    ::kill (worker, SIGKILL);
    EXPECT_NEAR (parameterOfState (p, gain, stateSaved()), 0.25f, 1e-6f);
    // Stopped altogether, likewise.
    proxy->releaseResources();
    EXPECT_NEAR (parameterOfState (p, gain, stateSaved()), 0.25f, 1e-6f);

    p.getPluginHosting().releaseChainPlugins (master);
    p.getPluginHosting().waitForPluginReaper();
    ::unsetenv ("ZIBRO_PLUGIN_HOST_BIN");
}
