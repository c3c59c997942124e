// Hosted instruments and their note effects sounding through processBlock:
// the instrument fixture in process and in the worker, a busy slot silent for
// its block, a note effect in front of the instrument, steady blocks free of
// allocation, and the instruments of an imported project.
#include "processor/FileExchange.h"
#include "processor/PluginHosting.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/ProcessorFacets.h"
#include "processor/UserSettings.h"
#include <filesystem>
#include <juce_audio_formats/juce_audio_formats.h>
#include "processor/NoteEffect.h"
#include "HostingTestRig.h"

#include "support/AllocationCounter.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "model/Clip.h"
#include "model/Note.h"
#include "model/Track.h"
#include "preferences/UserPreferences.h"

#include <gtest/gtest.h>

using namespace hostingtest;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

class HostedRender : public ::testing::Test
{
protected:
    void SetUp() override
    {
        p.getTrackSettings().initializeTracks (1);
        auto& track = p.getTrackSettings().getTracksForEdit()[0];
        track.synthType = Sonvale::SynthType::HostedVST3;
        track.useExternalInstrument = false;
        trackId = track.id;
        tone = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_TONE_PATH);
        emitter = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_EMITTER_PATH);
        ASSERT_TRUE (tone.isInstrument);
        ASSERT_TRUE (emitter.name.isNotEmpty());
        p.prepareToPlay (rate, blockSize);
        midi.ensureSize (8192);
        zibrotest::addStoredNote (p, 69, 0.0f, 64.0f, trackId);
    }
    void TearDown() override
    {
        p.getTransport().stopPreviewTransport (false);
        settleLoads();
        p.releaseResources();
    }

    bool ready() { return pumpUntil ([this] { return p.getPluginHosting().isVST3InstrumentReady (trackId); }); }
    void play()
    {
        p.getTransport().previewStartBeat.store (0.0);
        p.getTransport().startPreviewTransport (false);
    }
    // The block's loudest sample over both channels.
    float block()
    {
        buffer.clear();
        midi.clear();
        p.processBlock (buffer, midi);
        return std::max (buffer.getMagnitude (0, 0, blockSize), buffer.getMagnitude (1, 0, blockSize));
    }
    float loudestOf (int blocks)
    {
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
            peak = std::max (peak, block());
        return peak;
    }

    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> owned = createProcessor (plugin());
    ProcessorFacets& p = *owned;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    juce::PluginDescription tone, emitter;
    int trackId = -1;
};
} // namespace

TEST_F (HostedRender, InProcessInstrumentSoundsOnlyWhileReadyAndItsSlotIsFree)
{
    p.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess);
    EXPECT_EQ (loudestOf (2), 0.0f); // no instrument yet

    p.getPluginHosting().loadVST3Instrument (trackId, tone);
    ASSERT_TRUE (ready());
    play();
    EXPECT_GT (loudestOf (8), 0.05f);

    // The slot's lock held (as while the message thread changes it): the
    // block does not wait, the track is silent.
    EXPECT_TRUE (p.getPluginHosting().tryWithHostedInstrument (0, [&] (juce::AudioPluginInstance&) { EXPECT_EQ (block(), 0.0f); }));
    EXPECT_GT (loudestOf (2), 0.05f);

    p.getPluginHosting().unloadVST3Instrument (trackId);
    EXPECT_EQ (loudestOf (4), 0.0f);
}

TEST_F (HostedRender, NoteEffectsPassTheTrackMidiOnToTheInstrument)
{
    p.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess);
    p.getPluginHosting().loadVST3Instrument (trackId, tone);
    ASSERT_TRUE (ready());
    p.getPluginHosting().insertNoteEffect (trackId, 0, emitter);
    ASSERT_TRUE (pumpUntil ([this] {
        const auto* effect = p.getPluginHosting().getNoteEffect (trackId, 0);
        return effect != nullptr && effect->instance != nullptr;
    }));
    play();
    EXPECT_GT (loudestOf (8), 0.05f);
}

TEST_F (HostedRender, SteadyBlocksOfAnInProcessInstrumentDoNotAllocate)
{
    p.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess);
    p.getPluginHosting().loadVST3Instrument (trackId, tone);
    ASSERT_TRUE (ready());
    play();
    ASSERT_GT (loudestOf (20), 0.05f);

    zibrotest::ScopedAllocationCounter counter;
    for (int b = 0; b < 100; ++b)
        block();
    EXPECT_EQ (counter.allocations(), 0u);
}

TEST_F (HostedRender, SandboxedInstrumentSoundsThroughTheWorker)
{
    const ScopedWorker worker (ZIBRO_PLUGIN_HOST);
    ASSERT_TRUE (p.getPluginHosting().sandboxHostingEnabled());
    p.getPluginHosting().loadVST3Instrument (trackId, tone);
    settleLoads();
    if (! p.getPluginHosting().isVST3InstrumentReady (trackId))
        GTEST_SKIP() << "the plug-in worker did not start here";
    play();
    EXPECT_GT (loudestOf (16), 0.05f);
}

TEST_F (HostedRender, ProjectImportLoadsEachHostedInstrumentWithItsState)
{
    p.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess);
    const auto gain = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    auto& track = p.getTrackSettings().getTracksForEdit()[0];
    track.vst3PluginId = gain.createIdentifierString();
    const auto saved = gainState (p, gain, 0.25f);
    track.vst3State.replaceAll (saved.getData(), saved.getSize());
    const auto file = juce::File (juce::String (home.home().string())).getChildFile ("hosted.zibro");
    ASSERT_TRUE (p.getFileExchange().exportToZibroFile (file));

    auto ownedQ = createProcessor (plugin());
    auto& q = *ownedQ;
    q.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess);
    knowFixture (q, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    ASSERT_TRUE (q.getFileExchange().importFromZibroFile (file));
    const int id = q.getTrackSettings().getTracks()[0].id;
    ASSERT_TRUE (pumpUntil ([&] { return q.getPluginHosting().isVST3InstrumentReady (id); }));
    EXPECT_NEAR (firstParameter (q.getPluginHosting().getVST3Instrument (id)), 0.25f, 1e-6f);
    settleLoads();
}

TEST_F (HostedRender, DawProjectImportLoadsTheMatchedInstrumentAndPlaysIt)
{
    p.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess);
    const auto xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Project version=\"1.0\">"
                     "<Application name=\"Other DAW\" version=\"1\"/>"
                     "<Transport><Tempo value=\"120\" unit=\"bpm\"/></Transport><Structure>"
                     "<Track id=\"t0\" name=\"Keys\" contentType=\"notes\"><Channel><Devices>"
                     "<Vst3Plugin deviceName=\"" + tone.name + "\" deviceVendor=\"" + tone.manufacturerName
                     + "\" deviceRole=\"instrument\"/></Devices></Channel></Track></Structure>"
                       "<Arrangement><Lanes timeUnit=\"beats\"><Lanes track=\"t0\"><Clips>"
                       "<Clip time=\"0\" duration=\"64\" playStart=\"0\"><Notes>"
                       "<Note time=\"0\" duration=\"64\" channel=\"0\" key=\"69\" vel=\"0.8\" rel=\"0.5\"/>"
                       "</Notes></Clip></Clips></Lanes></Lanes></Arrangement></Project>";
    juce::ZipFile::Builder zip;
    zip.addEntry (new juce::MemoryInputStream (xml.toRawUTF8(), xml.getNumBytesAsUTF8(), true), 9, "project.xml",
                  juce::Time (2026, 0, 1, 0, 0));
    const auto file = juce::File (juce::String (home.home().string())).getChildFile ("keys.dawproject");
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        zip.writeToStream (out, nullptr);
    }

    p.releaseResources(); // no block would answer the import's pause
    ASSERT_TRUE (p.getFileExchange().importFromDawProjectFile (file));
    p.prepareToPlay (rate, blockSize);
    EXPECT_TRUE (p.getFileExchange().getLastDawProjectImportReport().contains ("instrument: " + tone.name + " [Vst3] -> VST3 \"" + tone.name
                                                             + "\" on track 0\n"));
    const int id = p.getTrackSettings().getTracks()[0].id;
    EXPECT_EQ (p.getPluginHosting().getTrackVST3PluginId (id), tone.createIdentifierString());
    ASSERT_TRUE (pumpUntil ([&] { return p.getPluginHosting().isVST3InstrumentReady (id); }));
    play();
    EXPECT_GT (loudestOf (8), 0.05f);
}

// A hosted instrument's track in an export: absent when muted or when another
// track is soloed, alone when soloed and in its stem, scaled by its volume.
TEST_F (HostedRender, AnExportHonoursTheHostedTracksMuteSoloAndVolume)
{
    p.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess);
    p.releaseResources(); // no audio thread to wait for while the track list grows
    const int other = p.getTrackSettings().addTrack (false);
    ASSERT_GE (other, 0);
    p.prepareToPlay (rate, blockSize);
    p.getPluginHosting().loadVST3Instrument (trackId, tone);
    ASSERT_TRUE (ready());
    auto& settings = p.getTrackSettings();
    settings.setTrackVolume (trackId, 0.8f);
    settings.setTrackPan (trackId, -0.4f);
    p.getFileExchange().exportMaxTailSeconds = 0.0;
    const auto folder = juce::File (juce::String (home.root().string()));
    const auto peakOf = [] (const juce::File& file) {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr || reader->lengthInSamples < 1)
            return -1.0f;
        juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        return std::max (audio.getMagnitude (0, 0, audio.getNumSamples()), audio.getMagnitude (1, 0, audio.getNumSamples()));
    };
    const auto exportPeak = [&] {
        const auto file = folder.getChildFile ("mix.wav");
        EXPECT_TRUE (p.getFileExchange().exportToAudioFile (file, 32, (int) rate, 0.0, 2.0, FileExchange::ExportFormat::WAV, -1, false));
        return peakOf (file);
    };

    const float full = exportPeak();
    ASSERT_GT (full, 0.05f);
    settings.setTrackMuted (trackId, true);
    EXPECT_EQ (exportPeak(), 0.0f) << "muted";
    settings.setTrackMuted (trackId, false);
    settings.setTrackSoloed (other, true);
    EXPECT_EQ (exportPeak(), 0.0f) << "another track soloed";
    settings.setTrackSoloed (other, false);
    settings.setTrackSoloed (trackId, true);
    EXPECT_NEAR (exportPeak(), full, 1.0e-3f * full) << "soloed";
    settings.setTrackSoloed (trackId, false);
    settings.setTrackVolume (trackId, 0.4f);
    EXPECT_NEAR (exportPeak(), 0.5f * full, 1.0e-3f * full) << "half the volume";
    settings.setTrackVolume (trackId, 0.8f);

    const auto stems = folder.getChildFile ("stems");
    ASSERT_TRUE (p.getFileExchange().exportStemsToFolder (stems, 32, (int) rate, 0.0, 2.0, FileExchange::ExportFormat::WAV, -1, false));
    juce::Array<juce::File> found;
    stems.findChildFiles (found, juce::File::findFiles, false, "*.wav");
    ASSERT_EQ (found.size(), 1);
    EXPECT_NEAR (peakOf (found[0]), full, 1.0e-3f * full) << "the stem";
}
