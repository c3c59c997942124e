// The metering, spectrum, loudness and reference-audio commands on a real
// processor rendered offline: a sine file loaded as the reference track is
// played through the master output and measured as the audio thread
// publishes it.

#include "TcpClient.h"

#include "analysis/ReferenceAudioTrack.h"
#include "commands/CommandServer.h"
#include "processor/MediaPlayback.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "support/ScopedTempHome.h"

#include <filesystem>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Both the sine files and the processor use this rate, so a file frame lasts as long as a rendered
// frame.
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// A stereo sine of `amplitude` in both channels, written in the format the extension picks.
juce::File writeSine (const juce::File& file, double hz, float amplitude, double seconds)
{
    // The cast drops any part of a frame, so durations that are whole numbers of frames stay
    // exact: 0.75 s gives 36000.
    const int frames = (int) (seconds * rate);
    juce::AudioBuffer<float> audio (2, frames);
    for (int k = 0; k < frames; ++k)
    {
        const auto v = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * k / rate);
        audio.setSample (0, k, v);
        audio.setSample (1, k, v);
    }
    std::unique_ptr<juce::AudioFormat> format;
    // Any extension other than flac is written as WAV.
    if (file.hasFileExtension ("flac"))
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();
    // A JUCE file stream opened on an existing file appends to it, so an old file has to go first.
    file.deleteFile();
    auto* stream = file.createOutputStream().release();
    // The writer takes over the released stream. WAV offers up to 32 bits and FLAC up to 24, so
    // the test on the last depth picks 24 for both.
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream, rate, 2, format->getPossibleBitDepths().getLast() >= 24 ? 24 : 16, {}, 0));
    EXPECT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (audio, 0, frames);
    // Leaving the function destroys the writer, which finishes the header and closes the stream,
    // so the caller can load the file at once.
    return file;
}

// Holds a processor and a command server that is called directly, without a socket unless a test
// starts it. Tests that need sound call play and then render; those that need only silent blocks
// call prepare and then render.
class MeteringCommands : public ::testing::Test
{
protected:
    // The body runs while the processor still exists. The flag keeps releaseResources from being
    // called in tests that never prepared.
    ~MeteringCommands() override
    {
        if (prepared)
            processor->releaseResources();
    }

    // The reply is JSON text, so a plain ok comes back with its quotes, which is why tests compare
    // with "\"ok\"". Use object for replies whose fields are read.
    juce::String run (const char* method, const juce::String& json = "{}") { return server.dispatch (method, juce::JSON::parse (json)); }
    juce::var object (const char* method, const juce::String& json = "{}") { return juce::JSON::parse (run (method, json)); }

    // As a host does: the rate first, then the preparation.
    void prepare()
    {
        processor->setRateAndBufferSizeDetails (rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
        prepared = true;
    }

    // Works only after prepare. Each call continues from where the last one stopped, so playback
    // position and meter state carry over between calls.
    void render (int blocks)
    {
        auto& audio = *processor;
        juce::AudioBuffer<float> buffer (audio.getTotalNumOutputChannels(), blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            // The buffer is input as well as output, so without clearing, one block's output would
            // be fed into the next.
            buffer.clear();
            midi.clear();
            audio.processBlock (buffer, midi);
        }
    }
    // Rounds up to whole blocks so that at least the asked time is rendered: 0.5 s is 24000
    // frames, or 46.875 blocks, and gives 47; 4 s gives exactly 375.
    static int blocksOf (double seconds) { return (int) std::ceil (seconds * rate / blockSize); }

    // The reference track plays the file at unity gain through a unity master.
    void play (const juce::File& file)
    {
        // A failed ASSERT leaves only this helper, and the calling test carries on with its own
        // checks.
        ASSERT_TRUE ((bool) object ("load_reference_audio", "{\"path\":" + juce::JSON::toString (file.getFullPathName()) + "}")["loaded"]);
        // A new reference track starts at volume 0.5, which would lower each measured level by
        // about 6 dB.
        run ("set_reference_volume", "{\"volume\":1}");
        run ("set_master_volume", "{\"volume\":1}");
        // The processor must be prepared before the transport starts and blocks are rendered.
        prepare();
        processor->getTransport().startPreviewTransport (false);
    }

    juce::File temp (const char* name) const { return juce::File (home.root().string()).getChildFile (name); }

    // Declaration order matters here. The temporary home exists before the processor is created,
    // and the server, which holds a plain pointer to the processor, is destroyed before it.
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> processor = createProcessor (ProcessorFlavour::standaloneProgram());
    CommandServer server { "ZibroCommandServer", 0, processor.get() };
    bool prepared = false;
};

TEST_F (MeteringCommands, BeforeAnyAudioSpectrumAndLoudnessAnswerNoData)
{
    for (bool afterPrepare : { false, true })
    {
        if (afterPrepare)
            prepare(); // a prepared processor that has rendered nothing has no rate to report
        const auto spectrum = object ("get_spectrum");
        // The size is asserted first because the next line indexes into the array. Index 17 at
        // 1000 Hz matches the nominal third-octave series counted from 20 Hz.
        ASSERT_EQ (spectrum["bandsHz"].size(), 31);
        EXPECT_DOUBLE_EQ ((double) spectrum["bandsHz"][17], 1000.0);
        // Having no data is no error: the reply keeps its full shape and is filled with floor
        // values, -120 dB for levels and -70 for the loudness figures below.
        for (const auto& level : *spectrum["bandsDb"].getArray())
            EXPECT_DOUBLE_EQ ((double) level, -120.0);
        EXPECT_DOUBLE_EQ ((double) spectrum["centroidHz"], 1000.0);
        for (const char* key : { "sub_db", "low_db", "lowmid_db", "mid_db", "highmid_db", "high_db" })
            EXPECT_DOUBLE_EQ ((double) spectrum[key], -120.0) << key;
        EXPECT_DOUBLE_EQ ((double) spectrum["tiltDbPerOct"], 0.0);

        const auto loudness = object ("get_loudness");
        EXPECT_DOUBLE_EQ ((double) loudness["integratedLufs"], -70.0);
        EXPECT_DOUBLE_EQ ((double) loudness["shortTermLufs"], -70.0);
        EXPECT_DOUBLE_EQ ((double) loudness["momentaryLufs"], -70.0);
        EXPECT_DOUBLE_EQ ((double) loudness["truePeakDb"], -120.0);
        EXPECT_DOUBLE_EQ ((double) loudness["lra"], 0.0);
    }
}

TEST_F (MeteringCommands, AOneKilohertzToneAtMinus23ReadsMinus23Lufs)
{
    // The amplitude is about 0.0708. Each channel's mean square lies 3.01 dB under the peak,
    // summing two equal channels adds 3.01 dB back, and the K-weighting gain at 1 kHz cancels the
    // formula's constant, so the LUFS figure equals the peak level. The 8 s file outlasts the 4.5
    // s rendered below.
    play (writeSine (temp ("tone.wav"), 1000.0, (float) std::pow (10.0, -23.0 / 20.0), 8.0));
    render (blocksOf (0.5)); // the filters settle
    // Resetting here keeps the onset of the tone out of the integrated loudness and the range.
    EXPECT_EQ (run ("reset_loudness"), "\"ok\"");
    // Four seconds fill the 3 s short-term window as well as the 400 ms momentary one, so all
    // three figures can agree.
    render (blocksOf (4.0));
    const auto loudness = object ("get_loudness");
    for (const char* key : { "integratedLufs", "shortTermLufs", "momentaryLufs" })
        EXPECT_NEAR ((double) loudness[key], -23.0, 0.1) << key;
    EXPECT_NEAR ((double) loudness["truePeakDb"], -23.0, 0.1);
    EXPECT_NEAR ((double) loudness["lra"], 0.0, 0.5) << "a steady tone has no loudness range";

    const auto spectrum = object ("get_spectrum");
    // Finds the band with the highest level; on a tie the lower band wins.
    int loudest = 0;
    for (int b = 1; b < 31; ++b)
        if ((double) spectrum["bandsDb"][b] > (double) spectrum["bandsDb"][loudest])
            loudest = b;
    EXPECT_DOUBLE_EQ ((double) spectrum["bandsHz"][loudest], 1000.0);
    EXPECT_NEAR ((double) spectrum["centroidHz"], 1000.0, 150.0);
    EXPECT_GT ((double) spectrum["mid_db"], (double) spectrum["high_db"] + 20.0);

    // No block is rendered between this reset and the query, so the reply must show the floor
    // values again.
    EXPECT_EQ (run ("reset_loudness"), "\"ok\"");
    const auto cleared = object ("get_loudness");
    EXPECT_DOUBLE_EQ ((double) cleared["integratedLufs"], -70.0) << "the rate stays, the sums go";
    EXPECT_DOUBLE_EQ ((double) cleared["momentaryLufs"], -70.0);
    EXPECT_DOUBLE_EQ ((double) cleared["truePeakDb"], -120.0);
}

TEST_F (MeteringCommands, AFullScaleSineIsNearClippingWithNoHeadroomAndAResetClearsIt)
{
    // 997 shares no factor with 48000, so the samples move through many phases of the sine instead
    // of repeating every 48 frames, and some land very close to the peak of 1.0.
    play (writeSine (temp ("loud.wav"), 997.0, 1.0f, 4.0));
    render (blocksOf (1.0));
    const auto loud = object ("get_audio_meters");
    EXPECT_TRUE ((bool) loud["nearClipping"]);
    EXPECT_NEAR ((double) loud["headroom_dB"], 0.0, 0.05);
    EXPECT_NEAR ((double) loud["heldPeakL"], 1.0, 0.01);
    // The RMS of a full-scale sine is 1/sqrt(2), about 0.7071, which is -3.01 dB.
    EXPECT_NEAR ((double) loud["rmsL_dB"], -3.01, 0.1);
    EXPECT_FALSE ((bool) loud["isSilent"]);
    // The order of the reply's keys is checked too: peakL comes first and tracks last.
    const auto keys = loud.getDynamicObject()->getProperties();
    EXPECT_EQ (keys.getName (0).toString(), "peakL");
    EXPECT_EQ (keys.getName (keys.size() - 1).toString(), "tracks");

    processor->getTransport().stopPreviewTransport (false);
    render (1); // the stop block may still carry the tone's tail
    // The reset follows the stop block, because a tail rendered after it would fill the held
    // values again.
    EXPECT_EQ (run ("reset_audio_meters"), "\"ok\"");
    render (4);
    const auto quiet = object ("get_audio_meters");
    // With silence these meters bottom out at -100 dB, which leaves 100 dB of headroom; the
    // spectrum and true peak use -120 instead.
    EXPECT_DOUBLE_EQ ((double) quiet["headroom_dB"], 100.0);
    EXPECT_FALSE ((bool) quiet["nearClipping"]);
    // Builds twelve keys, such as heldPeakL with its level twin heldPeakL_dB. The linear value
    // must be 0 and the level -100.
    for (const char* stem : { "heldPeak", "heldRms", "heldPreClipPeak" })
        for (const char* side : { "L", "R" })
        {
            const auto key = juce::String (stem) + side;
            EXPECT_DOUBLE_EQ ((double) quiet[juce::Identifier (key)], 0.0) << key;
            EXPECT_DOUBLE_EQ ((double) quiet[juce::Identifier (key + "_dB")], -100.0) << key;
        }
    EXPECT_EQ ((int) quiet["clipSamples"], 0);
    EXPECT_FALSE ((bool) quiet["hasClicks"]);
}

TEST_F (MeteringCommands, SilenceCountsOnlyFromTheEleventhBlock)
{
    prepare();
    run ("reset_audio_meters");
    for (int block = 1; block <= 12; ++block)
    {
        render (1);
        const auto meters = object ("get_audio_meters");
        // The count rises from the first silent block, while isSilent stays false through block 10
        // and turns true at 11.
        EXPECT_EQ ((int) meters["silentBlocks"], block);
        EXPECT_EQ ((bool) meters["isSilent"], block >= 11) << block;
    }
}

TEST_F (MeteringCommands, TrackMetersListTheTracksByTheirIds)
{
    auto& settings = processor->getTrackSettings();
    // Adds tracks until the next free id is 6, so that id 5 exists.
    while (settings.getNextTrackId() <= 5)
        settings.addTrack (false);
    // Ids 0, 2 and 5 remain, so position and id differ: the entry at index 1 has id 2. A reply
    // that used the index as the id would fail.
    for (int gone : { 1, 3, 4 })
        settings.removeTrack (gone);
    prepare();
    render (2);
    const auto tracks = object ("get_audio_meters")["tracks"];
    ASSERT_EQ (tracks.size(), 3);
    const int ids[] = { 0, 2, 5 };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ ((int) tracks[i]["trackId"], ids[i]);
        EXPECT_DOUBLE_EQ ((double) tracks[i]["headroom_dB"], 100.0);
        EXPECT_DOUBLE_EQ ((double) tracks[i]["peakL_dB"], -100.0);
        EXPECT_FALSE ((bool) tracks[i]["hasClipping"]);
    }
}

TEST_F (MeteringCommands, ReferenceAudioLoadsRealFilesAndRefusesOthers)
{
    // The lengths are whole frame counts, 72000 and 36000, so the reported durations can be held
    // to 1e-9.
    const auto wav = writeSine (temp ("ref.wav"), 440.0, 0.5f, 1.5);
    const auto flac = writeSine (temp ("ref.flac"), 440.0, 0.5f, 0.75);
    // This file exists and has an audio extension but no audio content, so it gets past the
    // missing-file check and fails in decoding, which has its own error.
    const auto text = temp ("notes.wav");
    text.replaceWithText ("this is not audio\n");
    const auto missing = temp ("nowhere.wav").getFullPathName();

    // The cases run in order on one processor, and the three refusals expect the FLAC file loaded
    // by the second case. Moving a case changes what the later ones must find.
    struct Case
    {
        juce::String path;
        juce::String error; // empty: loads
        double seconds;     // of the track afterwards
        juce::File held;    // the track's file afterwards
    } cases[] = {
        { wav.getFullPathName(), {}, 1.5, wav },
        { flac.getFullPathName(), {}, 0.75, flac },
        { missing, "file not found: " + missing, 0.75, flac },
        { text.getFullPathName(), "failed to load audio file", 0.75, flac },
        { {}, "missing 'path' parameter", 0.75, flac },
    };
    for (const auto& c : cases)
    {
        // An empty path sends a request without the key.
        const auto reply = object ("load_reference_audio", c.path.isEmpty() ? "{}" : "{\"path\":" + juce::JSON::toString (c.path) + "}");
        if (c.error.isEmpty())
        {
            EXPECT_TRUE ((bool) reply["loaded"]) << c.path;
            EXPECT_EQ (reply["path"].toString(), c.path);
            EXPECT_NEAR ((double) reply["durationSec"], c.seconds, 1e-9);
        }
        else
            EXPECT_EQ (reply["error"].toString(), c.error);
        // A refused file leaves what was loaded before.
        const auto state = object ("get_reference_audio");
        EXPECT_TRUE ((bool) state["loaded"]);
        EXPECT_NEAR ((double) state["durationSec"], c.seconds, 1e-9) << c.path;
        EXPECT_EQ (state["filePath"].toString(), c.held.getFullPathName());
    }
    const auto state = object ("get_reference_audio");
    EXPECT_TRUE ((bool) state["visible"]);
    EXPECT_TRUE ((bool) state["audible"]);
    EXPECT_DOUBLE_EQ ((double) state["volume"], 0.5) << "a new reference track plays at half volume";

    EXPECT_TRUE ((bool) object ("clear_reference_audio")["cleared"]);
    const auto cleared = object ("get_reference_audio");
    EXPECT_FALSE ((bool) cleared["loaded"]);
    EXPECT_EQ (cleared["filePath"].toString(), "");
    EXPECT_DOUBLE_EQ ((double) cleared["durationSec"], 0.0);
}

TEST_F (MeteringCommands, ReferenceVolumeAnswersWhatWasAskedAndStoresItClamped)
{
    // The reply repeats the number asked for, while the track stores it held to 0..1: a request of
    // 2 answers 2.0 and stores 1.0. Without a number both are 0.5, and as the case before stored
    // 0.25, this shows the default being written rather than the old value kept.
    auto& reference = processor->getMediaPlayback().getReferenceTrack();
    const std::tuple<const char*, double, float> cases[] = {
        { "{\"volume\":2}", 2.0, 1.0f },
        { "{\"volume\":-1}", -1.0, 0.0f },
        { "{\"volume\":0.25}", 0.25, 0.25f },
        { "{}", 0.5, 0.5f },
    };
    for (const auto& [request, answered, stored] : cases)
    {
        EXPECT_DOUBLE_EQ ((double) object ("set_reference_volume", request)["volume"], answered) << request;
        EXPECT_FLOAT_EQ (reference.getVolume(), stored) << request;
    }
}

TEST_F (MeteringCommands, EveryMeteringCommandAnswersARealClient)
{
    const auto wav = writeSine (temp ("client.wav"), 440.0, 0.5f, 0.5);
    // Port 0 lets the system pick a free port, which getPort then gives to the client.
    ASSERT_TRUE (server.start (0));
    // The order matters for the last two checks: a file is loaded, the volume set, and the file
    // cleared at the end.
    const std::pair<const char*, juce::String> requests[] = {
        { "get_audio_meters", "{}" },
        { "reset_audio_meters", "{}" },
        { "get_spectrum", "{}" },
        { "get_loudness", "{}" },
        { "reset_loudness", "{}" },
        { "load_reference_audio", "{\"path\":" + juce::JSON::toString (wav.getFullPathName()) + "}" },
        { "get_reference_audio", "{}" },
        { "set_reference_volume", "{\"volume\":0.3}" },
        { "clear_reference_audio", "{}" },
    };
    for (const auto& [method, params] : requests)
    {
        // Each request is one line of JSON, and the newline ends it.
        const auto reply = commandstest::roundTrip (
            server.getPort(), std::string ("{\"method\":\"") + method + "\",\"id\":3,\"params\":" + params.toStdString() + "}\n");
        const auto parsed = juce::JSON::parse (juce::String (reply));
        ASSERT_TRUE (parsed.hasProperty ("result")) << method << ": " << reply;
        EXPECT_FALSE (parsed["result"].hasProperty ("error")) << method << ": " << reply;
    }
    // Clearing removes the file but leaves the volume at the 0.3 set before.
    EXPECT_FLOAT_EQ (processor->getMediaPlayback().getReferenceTrack().getVolume(), 0.3f);
    EXPECT_FALSE (processor->getMediaPlayback().getReferenceTrack().isLoaded());
}
} // namespace
