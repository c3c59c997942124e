// The hosted instruments of an imported project and of an export: each
// imported instrument loads with its state, a DAW project's matched
// instrument plays, and an export honours the track's mute, solo and volume.
#include "HostedRenderFixture.h"
#include "HostingTestRig.h"

#include "model/Track.h"
#include "preferences/UserPreferences.h"
#include "processor/FileExchange.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "processor/UserSettings.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

using namespace hostingtest;

// A round trip between two processors: p only stores the plug-in id and a saved state on its
// track, and q rebuilds the instrument from the file. The value 0.25 can therefore reach q's
// instance only through the exported project.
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
    // q keeps its own list of plug-ins, so the fixture is made known there before the import has
    // to find it by its id.
    knowFixture (q, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    ASSERT_TRUE (q.getFileExchange().importFromZibroFile (file));
    // Read after the import, since the track now at index 0 is the one the file brought in.
    const int id = q.getTrackSettings().getTracks()[0].id;
    ASSERT_TRUE (pumpUntil ([&] { return q.getPluginHosting().isVST3InstrumentReady (id); }));
    EXPECT_NEAR (firstParameter (q.getPluginHosting().getVST3Instrument (id)), 0.25f, 1e-6f);
    settleLoads();
}

// The device in the XML carries just a name, a vendor and a role, no plug-in id, so the import has
// to match it to the known tone fixture by those. The single note lasts 64 beats, 32 seconds at
// 120 bpm, and so is still sounding throughout the blocks measured at the end.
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
    // The stream keeps its own copy of the text (the last argument), and the builder takes
    // ownership of the stream, which it reads only when the archive is written.
    zip.addEntry (new juce::MemoryInputStream (xml.toRawUTF8(), xml.getNumBytesAsUTF8(), true), 9, "project.xml",
                  juce::Time (2026, 0, 1, 0, 0));
    const auto file = juce::File (juce::String (home.home().string())).getChildFile ("keys.dawproject");
    {
        // The inner scope closes the file before the import opens it, so that no buffered bytes
        // are still unwritten.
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
    // The id belongs to the track as soon as the import returns; the instance itself may still be
    // loading, hence the wait that follows.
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
    // Off centre, so the two channels differ in level and peakOf has to take the louder one.
    settings.setTrackPan (trackId, -0.4f);
    p.getFileExchange().exportMaxTailSeconds = 0.0;
    const auto folder = juce::File (juce::String (home.root().string()));
    // Gives -1 for a file that is unreadable or empty. No real peak is negative, so a failed
    // export cannot pass for the silence expected of a muted track.
    const auto peakOf = [] (const juce::File& file) {
        juce::WavAudioFormat wav;
        // The format takes over the raw stream, and the true makes it delete the stream even when
        // no reader can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr || reader->lengthInSamples < 1)
            return -1.0f;
        juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        return std::max (audio.getMagnitude (0, 0, audio.getNumSamples()), audio.getMagnitude (1, 0, audio.getNumSamples()));
    };
    const auto exportPeak = [&] {
        const auto file = folder.getChildFile ("mix.wav");
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and would
        // not compile in a lambda that returns a float. Each call reuses mix.wav, so the peak is
        // read before the next export.
        EXPECT_TRUE (p.getFileExchange().exportToAudioFile (file, 32, (int) rate, 0.0, 2.0, FileExchange::ExportFormat::WAV, -1, false));
        return peakOf (file);
    };

    // The reference for the comparisons below, taken at volume 0.8 with nothing muted or soloed.
    // The floor of 0.05 keeps them from holding trivially between silent files.
    const float full = exportPeak();
    ASSERT_GT (full, 0.05f);
    settings.setTrackMuted (trackId, true);
    EXPECT_EQ (exportPeak(), 0.0f) << "muted";
    settings.setTrackMuted (trackId, false);
    settings.setTrackSoloed (other, true);
    EXPECT_EQ (exportPeak(), 0.0f) << "another track soloed";
    // Cleared before the hosted track is soloed, so that exactly one solo is active in the next
    // export.
    settings.setTrackSoloed (other, false);
    settings.setTrackSoloed (trackId, true);
    EXPECT_NEAR (exportPeak(), full, 1.0e-3f * full) << "soloed";
    settings.setTrackSoloed (trackId, false);
    settings.setTrackVolume (trackId, 0.4f);
    // Volume scales the peak linearly: 0.4 / 0.8 = 0.5. The tolerance follows the reference, so a
    // full peak of 0.5 would allow 0.25 plus or minus 0.0005.
    EXPECT_NEAR (exportPeak(), 0.5f * full, 1.0e-3f * full) << "half the volume";
    // Restored because the stem is compared with the peak measured at 0.8.
    settings.setTrackVolume (trackId, 0.8f);

    const auto stems = folder.getChildFile ("stems");
    ASSERT_TRUE (p.getFileExchange().exportStemsToFolder (stems, 32, (int) rate, 0.0, 2.0, FileExchange::ExportFormat::WAV, -1, false));
    juce::Array<juce::File> found;
    stems.findChildFiles (found, juce::File::findFiles, false, "*.wav");
    // The project has a second track, which this test gives no notes, yet one stem is expected.
    // Stopping here on another count also protects the access to found[0].
    ASSERT_EQ (found.size(), 1);
    // Matching the full mix shows that the stem carries the track's volume and pan as well.
    EXPECT_NEAR (peakOf (found[0]), full, 1.0e-3f * full) << "the stem";
}
