// The track list of the state document against real processors: engines,
// patches and hosted instruments travel from one processor into a second.

#include "processor/ProcessorFacets.h"
#include "processor/PluginHosting.h"
#include "processor/SessionGraphs.h"
#include "processor/GraphInstrument.h"
#include "graph/engine/ZibroGraphEngine.h"
#include "processor/TrackInstruments.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "processor/TrackSettings.h"
#include "editing/TrackChangeHandshake.h"
#include "processor/ProjectSession.h"
#include "processor/UserSettings.h"

#include "hosting/ProxyPluginInstance.h"
#include "state/StatePacking.h"
#include "support/KnownFixture.h"
#include "support/ScopedTempHome.h"
#include "synth/va/VAVoiceManager.h"
#include "model/Track.h"
#include "preferences/UserPreferences.h"
#include "state/StateSaveContext.h"
#include "state/StateSerializer.h"
#include "synth/va/Wavetable.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cmath>
#include <functional>
#include <thread>

namespace
{
ProcessorFlavour plugin() { return ProcessorFlavour::pluginIn ("/usr/bin/some-host"); }

std::unique_ptr<juce::XmlElement> document (ProcessorFacets& p)
{
    juce::MemoryBlock block;
    p.getProjectSession().serializeState (block, StateSaveContext::Duplicate, false);
    juce::String error;
    return zibro::state::unpackXml (block.getData(), block.getSize(), error);
}

juce::String tracksText (ProcessorFacets& p)
{
    const auto doc = document (p);
    const auto* tracks = doc != nullptr ? doc->getChildByName ("Tracks") : nullptr;
    return tracks != nullptr ? tracks->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) : juce::String();
}

void moveSession (ProcessorFacets& from, ProcessorFacets& to)
{
    juce::MemoryBlock block;
    from.getProjectSession().serializeState (block, StateSaveContext::Duplicate, false);
    ASSERT_EQ (to.getProjectSession().deserializeState (block.getData(), (int) block.getSize(), StateSaveContext::Duplicate),
               StateSerializer::LoadOutcome::restored);
}

void restoreText (ProcessorFacets& p, const juce::String& children)
{
    juce::MemoryBlock block;
    zibro::state::packXml (*juce::parseXML ("<SonvaleState stateVersion=\"1\">" + children + "</SonvaleState>"), block);
    ASSERT_EQ (p.getProjectSession().deserializeState (block.getData(), (int) block.getSize(), StateSaveContext::Project),
               StateSerializer::LoadOutcome::restored);
}

void writeWav (const juce::File& file, int length)
{
    juce::WavAudioFormat wav;
    auto* stream = new juce::FileOutputStream (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, 44100.0, 1, 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    std::vector<float> samples ((std::size_t) length);
    for (int i = 0; i < length; ++i)
        samples[(std::size_t) i] = 0.5f * (float) std::sin (6.283185307179586 * i / length);
    const float* channels[] = { samples.data() };
    writer->writeFromFloatArrays (channels, 1, length);
}

using zibrotest::knowFixture;

// Runs the message loop until the condition holds or about rounds * 50 ms pass.
bool pumpUntil (const std::function<bool()>& condition, int rounds = 1200)
{
    for (int i = 0; i < rounds && ! condition(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    return condition();
}

void settleLoads()
{
    pumpUntil ([] { return PluginHosting::getHostedLoadsInFlight() == 0; });
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
}

float firstParameter (juce::AudioPluginInstance* instance)
{
    return instance != nullptr && ! instance->getParameters().isEmpty() ? instance->getParameters()[0]->getValue() : -1.0f;
}

struct ScopedWorker
{
    explicit ScopedWorker (const juce::String& path) { ::setenv ("ZIBRO_PLUGIN_HOST_BIN", path.toRawUTF8(), 1); }
    ~ScopedWorker() { ::unsetenv ("ZIBRO_PLUGIN_HOST_BIN"); }
};
} // namespace

TEST (TrackState, TrackListWithEnginesTravelsToASecondProcessor)
{
    zibrotest::ScopedTempHome home;
    auto ownedA = createProcessor (plugin());
    auto& a = *ownedA;
    ASSERT_GE (a.getTrackSettings().getTracks().size(), 4u);
    const int fm = a.getTrackSettings().getTracks()[1].id, va = a.getTrackSettings().getTracks()[2].id, graph = a.getTrackSettings().getTracks()[3].id;

    auto& first = a.getTrackSettings().getTracksForEdit()[0];
    first.name = "Strings";
    first.volume = 0.3f;
    first.pan = 0.5f;
    first.speakers = { { "alto", 0.5f } };

    a.getTrackInstruments().setTrackSynthType (fm, Sonvale::SynthType::FM);
    a.getTrackInstruments().setTrackDx7Unison (fm, 3, 0.25, 0.5);
    a.getTrackInstruments().getTrackFmModMatrix (1)->setSlot (2, { Dx7Mod::srcModWheel, Dx7Mod::dstOp3Level, 0.75f });

    a.getTrackInstruments().setTrackSynthType (va, Sonvale::SynthType::VirtualAnalog);
    const auto table = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zibro_track_state_table.wav");
    writeWav (table, 2048);
    const int index = a.getTrackInstruments().loadVAWavetableFile (va, table);
    ASSERT_GE (index, VA::WavetableBank::NUM_BUILTIN);
    auto* engine = a.getTrackInstruments().getOrCreateTrackVA (va);
    auto osc = engine->getOscParams();
    osc.wavetableIndex1 = index;
    engine->setOscParams (osc);
    engine->modMatrix.slots[1] = { VA::ModSource::LFO1, VA::ModDest::OscMix, 0.5f };

    a.getTrackInstruments().setTrackSynthType (graph, Sonvale::SynthType::NodeGraph);
    a.getSessionGraphs().setTrackGraphInstrumentDoc (graph, SessionGraphs::makeDefaultGraphInstrumentDoc(), "Bells");

    const auto before = tracksText (a);
    ASSERT_TRUE (before.contains ("<GraphInstrument name=\"Bells\"><Graph"));
    ASSERT_TRUE (before.contains ("wavetableName1=\"zibro_track_state_table\""));
    ASSERT_TRUE (before.contains ("<Slot i=\"2\" src=\"modwheel\" dest=\"op3_level\""));

    // The second processor already has a VA engine with another slot on that
    // track: the restore leaves only the saved slots.
    auto ownedB = createProcessor (plugin());
    auto& b = *ownedB;
    b.getTrackInstruments().getOrCreateTrackVA (b.getTrackSettings().getTracks()[2].id)->modMatrix.slots[7] = { VA::ModSource::Velocity, VA::ModDest::PW1, 1.0f };
    moveSession (a, b);
    EXPECT_EQ (tracksText (b), before);
    EXPECT_EQ (b.getTrackSettings().getTracks()[0].name, "Strings");
    EXPECT_NE (b.getTrackInstruments().peekTrackFmVoiceManager (1), nullptr);
    EXPECT_EQ (b.getTrackInstruments().peekTrackFmVoiceManager (1)->unisonVoices, 3);
    ASSERT_NE (b.getTrackInstruments().peekTrackVaVoiceManager (2), nullptr);
    EXPECT_FALSE (b.getTrackInstruments().peekTrackVaVoiceManager (2)->modMatrix.slots[7].isActive());
    const auto* patch = b.getSessionGraphs().findTrackGraphInstrument (graph);
    ASSERT_NE (patch, nullptr);
    EXPECT_EQ (patch->name, "Bells");
    EXPECT_TRUE (patch->engine->hasRunnablePlan());
    table.deleteFile();

    // A shorter list from a document: later tracks go, the id counter follows.
    restoreText (b, "<Tracks nextTrackId=\"0\"><Track id=\"5\"/><Track id=\"9\"/></Tracks>");
    ASSERT_EQ (b.getTrackSettings().getTracks().size(), 2u);
    EXPECT_EQ (b.getTrackSettings().getNumTracks(), 2);
    EXPECT_EQ (b.getTrackSettings().getNextTrackId(), 10);
    EXPECT_EQ (b.getTrackSettings().getSelectedTrackId(), 5);
}

TEST (TrackState, HostedInstrumentStateRoundTripInProcess)
{
    zibrotest::ScopedTempHome home;
    auto ownedA = createProcessor (plugin());
    auto& a = *ownedA;
    a.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess);
    const auto gain = knowFixture (a, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    ASSERT_TRUE (gain.name.isNotEmpty());
    const int trackId = a.getTrackSettings().getTracks()[1].id;
    a.getTrackSettings().getTracksForEdit()[1].synthType = Sonvale::SynthType::HostedVST3;
    a.getPluginHosting().setTrackVST3Plugin (trackId, gain.createIdentifierString());
    ASSERT_TRUE (pumpUntil ([&] { return a.getPluginHosting().isVST3InstrumentReady (trackId); }));
    a.getPluginHosting().getVST3Instrument (trackId)->getParameters()[0]->setValueNotifyingHost (0.25f);

    // The live instance's state is saved, not the record's (empty) one.
    const auto doc = document (a);
    const auto* saved = doc->getChildByName ("Tracks")->getChildElement (1);
    ASSERT_TRUE (saved->hasAttribute ("vst3State"));
    EXPECT_EQ (saved->getStringAttribute ("vst3PluginName"), gain.name);

    auto ownedB = createProcessor (plugin());
    auto& b = *ownedB;
    b.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess);
    knowFixture (b, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    moveSession (a, b);
    ASSERT_TRUE (pumpUntil ([&] { return b.getPluginHosting().isVST3InstrumentReady (trackId); }));
    EXPECT_NEAR (firstParameter (b.getPluginHosting().getVST3Instrument (trackId)), 0.25f, 1e-6f);
    settleLoads();
}

TEST (TrackState, MissingPluginKeepsItsStateByteForByte)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    p.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess);
    juce::MemoryBlock state;
    for (int i = 0; i < 300; ++i)
        state.append (&i, 1);
    const auto encoded = state.toBase64Encoding();
    const juce::String track = "<Track id=\"0\" synthType=\"5\" vst3PluginId=\"VST3-Gone-1234-abcd\" vst3PluginName=\"Gone\" "
                               "vst3LegacyInstanceCount=\"2\" vst3State=\"" + encoded + "\"/>";
    restoreText (p, "<Tracks>" + track + "</Tracks>");
    settleLoads();
    EXPECT_FALSE (p.getPluginHosting().isVST3InstrumentReady (0));

    // A save, a restore of that save and a second save keep the block.
    for (int round = 0; round < 2; ++round)
    {
        const auto doc = document (p);
        const auto* saved = doc->getChildByName ("Tracks")->getChildByName ("Track");
        EXPECT_EQ (saved->getStringAttribute ("vst3State"), encoded);
        EXPECT_EQ (saved->getStringAttribute ("vst3PluginId"), "VST3-Gone-1234-abcd");
        EXPECT_EQ (saved->getIntAttribute ("vst3LegacyInstanceCount"), 2);
        juce::MemoryBlock block;
        p.getProjectSession().serializeState (block, StateSaveContext::Duplicate, false);
        p.getProjectSession().deserializeState (block.getData(), (int) block.getSize(), StateSaveContext::Duplicate);
        settleLoads();
    }
}

TEST (TrackState, DeadWorkerSavesTheLastKnownState)
{
    zibrotest::ScopedTempHome home;
    const ScopedWorker worker (ZIBRO_PLUGIN_HOST);
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    ASSERT_TRUE (p.getPluginHosting().sandboxHostingEnabled());
    const auto gain = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    ASSERT_TRUE (gain.name.isNotEmpty());

    // A state of the gain at 0.25, loaded into the worker with the document.
    juce::String error;
    auto local = p.getPluginHosting().getPluginFormatManager().createPluginInstance (gain, 44100.0, 512, error);
    ASSERT_NE (local, nullptr);
    local->getParameters()[0]->setValueNotifyingHost (0.25f);
    juce::MemoryBlock loaded;
    local->getStateInformation (loaded);
    local.reset();
    restoreText (p, "<Tracks><Track id=\"0\" synthType=\"5\" vst3PluginId=\"" + gain.createIdentifierString()
                        + "\" vst3State=\"" + loaded.toBase64Encoding() + "\"/></Tracks>");
    ASSERT_TRUE (pumpUntil ([&] { return p.getPluginHosting().isVST3InstrumentReady (0); }));
    auto* proxy = dynamic_cast<ProxyPluginInstance*> (p.getPluginHosting().getVST3Instrument (0));
    ASSERT_NE (proxy, nullptr);
    const auto live = document (p)->getChildByName ("Tracks")->getChildByName ("Track")->getStringAttribute ("vst3State");
    ASSERT_TRUE (live.isNotEmpty());

    // The worker dies: the save keeps the last state it answered with.
    const int pid = proxy->getSandbox().getWorkerProcessId();
    ASSERT_GT (pid, 0);
    ::kill (pid, SIGKILL);
    // The worker's supervisor may start it again; either way nothing is lost.
    pumpUntil ([&] { return ! proxy->getSandbox().isReady(); }, 100);
    const auto after = document (p)->getChildByName ("Tracks")->getChildByName ("Track")->getStringAttribute ("vst3State");
    juce::MemoryBlock back;
    ASSERT_TRUE (back.fromBase64Encoding (after));
    EXPECT_GT (back.getSize(), 0u);
    auto check = p.getPluginHosting().getPluginFormatManager().createPluginInstance (gain, 44100.0, 512, error);
    ASSERT_NE (check, nullptr);
    check->setStateInformation (back.getData(), (int) back.getSize());
    EXPECT_NEAR (firstParameter (check.get()), 0.25f, 1e-6f);
    settleLoads();
}

TEST (TrackStateConcurrency, RestoreParksRunningAudioWhileTheListResizes)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    p.prepareToPlay (44100.0, 256);
    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            p.processBlock (buffer, midi);
            std::this_thread::yield();
        }
    });
    juce::String many;
    for (int i = 0; i < 40; ++i)
        many << "<Track id=\"" << i << "\" synthType=\"" << (i % 2 == 0 ? 1 : 4) << "\"/>";
    for (int round = 0; round < 4; ++round)
    {
        const auto before = p.getTrackSettings().getTrackChangeHandshake().requestCount();
        restoreText (p, round % 2 == 0 ? "<Tracks>" + many + "</Tracks>" : juce::String ("<Tracks><Track/><Track/></Tracks>"));
        EXPECT_GT (p.getTrackSettings().getTrackChangeHandshake().requestCount(), before);
        EXPECT_EQ (p.getTrackSettings().getTracks().size(), round % 2 == 0 ? 40u : 2u);
    }
    stop.store (true);
    audio.join();
    p.releaseResources();
}

// A host restores after prepareToPlay before it runs any block (or while the
// plug-in is suspended), or while its audio thread runs blocks: the whole
// document applies at once either way, the track list included.
TEST (TrackStateConcurrency, HostRestoreAfterPrepareAppliesTheTrackListWithOrWithoutBlocks)
{
    for (const bool blocksRun : { false, true })
    {
        SCOPED_TRACE (blocksRun ? "blocks running on another thread" : "no block after prepareToPlay");
        zibrotest::ScopedTempHome home;
        // The standalone program's own default state: one track.
        juce::MemoryBlock oneTrack;
        {
            auto standalone = createProcessor (ProcessorFlavour::standaloneProgram());
            ASSERT_EQ (standalone->getTrackSettings().getTracks().size(), 1u);
            standalone->getStateInformation (oneTrack);
        }
        auto owned = createProcessor (plugin());
        auto& p = *owned;
        juce::MemoryBlock ownDefault;
        p.getStateInformation (ownDefault);
        const auto defaultCount = p.getTrackSettings().getTracks().size();
        ASSERT_GT (defaultCount, 1u);
        p.prepareToPlay (44100.0, 256);

        std::atomic<bool> stop { false };
        std::atomic<int> blocks { 0 };
        std::thread audio;
        if (blocksRun)
        {
            audio = std::thread ([&] {
                juce::AudioBuffer<float> buffer (2, 256);
                juce::MidiBuffer midi;
                while (! stop.load())
                {
                    p.processBlock (buffer, midi);
                    blocks.fetch_add (1);
                    std::this_thread::yield();
                }
            });
            while (blocks.load() < 3)
                std::this_thread::yield();
        }

        p.setStateInformation (oneTrack.getData(), (int) oneTrack.getSize());
        EXPECT_EQ (p.getTrackSettings().getTracks().size(), 1u);
        EXPECT_FALSE (p.getTrackSettings().getTrackChangeHandshake().isChanging());
        // And back to the processor's own default list.
        p.setStateInformation (ownDefault.getData(), (int) ownDefault.getSize());
        EXPECT_EQ (p.getTrackSettings().getTracks().size(), defaultCount);

        if (blocksRun)
        {
            // Blocks go on rendering after the restore.
            const int seen = blocks.load();
            while (blocks.load() < seen + 3)
                std::this_thread::yield();
            stop = true;
            audio.join();
        }
        p.releaseResources();
    }
}
