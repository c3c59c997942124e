/*
 * Runs whole exports through a processor and then decodes the files written, so length, level, bit
 * depth and names are checked on the real output. Most cases follow one path: build a Rig, put a
 * constant-level audio clip on a track, call an export method of getFileExchange(), and compare
 * the decoded samples with numbers worked out from beats at 120 BPM. The MP3 case swaps PATH for a
 * folder holding a small shell script, so the exporter's command line can be read back. The Rig's
 * home folder takes the output files, while the environment and the system temporary folder belong
 * to the whole process and are restored or compared by count.
 */
#include "processor/FileExchange.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "model/Track.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/ProcessorFacets.h"
#include "processor/MediaPlayback.h"
#include "processor/BlockRenderContext.h"
#include "BlockRig.h"

#include "analysis/ReferenceAudioTrack.h"
#include "model/Clip.h"
#include "model/ClipNote.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

namespace
{
using blocktest::pluginFlavour;
using blocktest::Rig;
using Format = FileExchange::ExportFormat;

// An unreadable file leaves the defaults: no samples, rate 0 and 0 bits. The callers' checks on
// the sample count then fail instead of reading past the buffer.
struct Decoded
{
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    int bits = 0;
};

// By content where the name says MP3 but the stand-in encoder copied a WAV.
Decoded decode (const juce::File& f, bool asWav = false)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The forced WAV path hands the raw stream to the format, and the true argument has it delete
    // the stream if opening fails, so nothing leaks either way.
    std::unique_ptr<juce::AudioFormatReader> reader (
        asWav ? juce::WavAudioFormat().createReaderFor (f.createInputStream().release(), true) : formats.createReaderFor (f));
    Decoded d;
    if (reader == nullptr)
        return d;
    d.rate = reader->sampleRate;
    d.bits = (int) reader->bitsPerSample;
    d.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&d.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return d;
}

// Reads channels 0 and 1 without checking, so the buffer must have at least two channels and from
// + count must stay within its length.
float peak (const juce::AudioBuffer<float>& b, int from, int count)
{
    return std::max (b.getMagnitude (0, from, count), b.getMagnitude (1, from, count));
}

// An audio clip of a constant level on a track: a source whose every sample is known.
void addConstantClip (ProcessorFacets& p, int trackIndex, int clipId, float level, float start, float length)
{
    // The volume is set to 1 so that the clip's level reaches the mix unscaled and can be compared
    // directly. trackIndex must name an existing track.
    auto& track = p.getTrackSettings().getTracksForEdit()[(size_t) trackIndex];
    track.volume = 1.0f;
    const juce::String path = "/clip" + juce::String (clipId) + ".wav";
    Sonvale::Clip c;
    c.id = clipId;
    c.trackId = track.id;
    c.kind = Sonvale::Clip::kindAudio;
    c.startBeat = start;
    c.lengthBeats = length;
    c.audioFilePath = path;
    track.clips.push_back (c);
    // One minute of mono at 48 kHz, which covers 120 beats at 120 BPM. A longer clip has no sample
    // data past that point.
    juce::AudioBuffer<float> b (1, 48000 * 60);
    for (int k = 0; k < b.getNumSamples(); ++k)
        b.setSample (0, k, level);
    auto player = std::make_unique<ReferenceAudioTrack>();
    player->load (std::move (b), 48000.0, path);
    // The player is registered under the same id as the clip, which is what ties the samples to
    // the place on the timeline.
    p.getMediaPlayback().setAudioClipPlayer (clipId, std::move (player));
    p.getNotesAndLinks().markNoteLinkDataChanged (false);
}

juce::File home (const Rig& rig) { return juce::File (rig.home.root().string()); }

// Meant for failure messages: takes the first log found at any depth below the home folder and
// keeps its last 1500 characters, or gives an empty string if there is none.
juce::String debugLog (const Rig& rig)
{
    juce::Array<juce::File> logs;
    home (rig).findChildFiles (logs, juce::File::findFiles, true, "zibro_debug.log");
    return logs.isEmpty() ? juce::String() : logs[0].loadFileAsString().getLastCharacters (1500);
}

// Seconds of beats at the default tempo of 120.
int samplesOf (double beats, int rate) { return (int) (beats * 0.5 * rate); }

// Changes PATH for the whole process while it lives. The old value is read by the member
// initialiser, which runs before the constructor body overwrites the variable, and the destructor
// puts it back even when an ASSERT leaves the test early.
struct ScopedPath
{
    juce::String before = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    explicit ScopedPath (const juce::String& path) { ::setenv ("PATH", path.toRawUTF8(), 1); }
    ~ScopedPath() { ::setenv ("PATH", before.toRawUTF8(), 1); }
};

// A stand-in for the encoder: records its arguments, then runs `body`.
juce::File makeFakeLame (const juce::File& folder, const juce::String& body)
{
    // Calling this again with the same folder replaces the script. The argument list goes to
    // args.txt with one argument per line, and each run overwrites it, so the file describes the
    // latest run only. The script must be marked executable or it cannot be started by name.
    folder.createDirectory();
    auto lame = folder.getChildFile ("lame");
    lame.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + folder.getFullPathName()
                          + "/args.txt\"\n" + body + "\n",
                          false, false, "\n"); // no CR: the kernel reads the #! line as is
    ::chmod (lame.getFullPathName().toRawUTF8(), 0755);
    return lame;
}

// The temporary folder is shared with other processes, so a caller compares this count with one
// taken earlier and does not expect zero.
int countMp3Temporaries()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getNumberOfChildFiles (juce::File::findFiles, ".Zibro-MP3.wav.zibro-tmp-*");
}

// The quiet block counts come from whole-number division: 44100 * 0.2 / 512 = 17.2 gives 17 + 1 =
// 18, 48000 gives 18 + 1 = 19, and 96000 gives 37 + 1 = 38.
TEST (ProcessorExport, LengthIsRangePlusQuietTail)
{
    // The tail stops after quietLimit + 1 quiet blocks, quietLimit = rate * 0.2 / 512.
    const struct
    {
        int rate;
        int quietBlocks;
    } cases[] = { { 44100, 18 }, { 48000, 19 }, { 96000, 38 } };
    for (const auto& c : cases)
    {
        Rig rig (pluginFlavour);
        auto& p = *rig.p;
        addConstantClip (p, 0, 1, 0.5f, 0.0f, 2.0f);
        const auto file = home (rig).getChildFile ("mix out.wav");
        ASSERT_TRUE (p.getFileExchange().exportToAudioFile (file, 24, c.rate, 0.0, 2.0, Format::WAV, -1, true)) << c.rate;
        const auto d = decode (file);
        // Two beats last one second, so the range equals the rate: at 44100 the file must hold
        // 44100 + 18 * 512 = 53316 samples.
        const int range = samplesOf (2.0, c.rate);
        ASSERT_EQ (d.audio.getNumSamples(), range + c.quietBlocks * 512) << c.rate;
        EXPECT_EQ (d.rate, (double) c.rate);
        EXPECT_EQ (d.bits, 24);
        // Sampled in the middle of the clip, away from both edges, and on both channels, since the
        // mono source has to reach left and right at the same level.
        EXPECT_NEAR (d.audio.getSample (0, range / 2), 0.5f, 1.0e-4f);
        EXPECT_NEAR (d.audio.getSample (1, range / 2), 0.5f, 1.0e-4f);
        // 24 bits: no dither, the tail is exactly silent
        EXPECT_EQ (peak (d.audio, range, c.quietBlocks * 512), 0.0f) << c.rate;
        EXPECT_FLOAT_EQ (p.getFileExchange().exportProgress.load(), 1.0f);
    }
}

TEST (ProcessorExport, TransportStopsAtTheRangeEndAndTheTailIsBounded)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    addConstantClip (p, 0, 1, 0.5f, 0.0f, 3.0f); // would sound one beat past the range
    p.getFileExchange().exportMaxTailSeconds = 40.0;                 // treated as 15
    const auto file = home (rig).getChildFile ("tail.flac");
    ASSERT_TRUE (p.getFileExchange().exportToAudioFile (file, 16, 44100, 0.0, 2.0, Format::FLAC, -1, false));
    auto d = decode (file);
    const int range = samplesOf (2.0, 44100);
    // The quiet rule ends the tail after 9216 samples, about 0.21 s, long before a limit in
    // seconds could matter.
    ASSERT_EQ (d.audio.getNumSamples(), range + 18 * 512);
    // The last block inside the range must still sound, which shows the clip is not cut early; the
    // block right after it must be silent although the clip lasts another beat.
    EXPECT_GT (peak (d.audio, range - 512, 512), 0.25f);
    // The limit is a little over three 16-bit steps of 1/32768, so rounding noise passes but any
    // remainder of the 0.5 clip does not.
    EXPECT_LT (peak (d.audio, range, 18 * 512), 1.0e-4f);

    // Zero and negative limits both mean no tail at all: the file ends exactly at the range. Each
    // pass overwrites the same file.
    for (const double seconds : { 0.0, -3.0 })
    {
        p.getFileExchange().exportMaxTailSeconds = seconds;
        ASSERT_TRUE (p.getFileExchange().exportToAudioFile (file, 16, 44100, 0.0, 2.0, Format::FLAC, -1, false));
        EXPECT_EQ (decode (file).audio.getNumSamples(), range) << seconds;
    }
}

// With no clips, anything above zero in the decoded file was added by the export itself, so the
// peak level alone tells whether dither was applied. All four cases pass the same final argument,
// and only the format and bit depth differ.
TEST (ProcessorExport, DitherOnlyBelowTwentyFourBitsAndNotForOgg)
{
    const struct
    {
        Format format;
        int bits;
        bool dithered;
    } cases[] = { { Format::WAV, 16, true }, { Format::FLAC, 16, true }, { Format::WAV, 24, false }, { Format::OGG, 16, false } };
    for (const auto& c : cases)
    {
        Rig rig (pluginFlavour); // silent project
        auto& p = *rig.p;
        p.getFileExchange().exportMaxTailSeconds = 0.0;
        const auto file = home (rig).getChildFile (c.format == Format::OGG ? "d.ogg" : c.format == Format::FLAC ? "d.flac" : "d.wav");
        ASSERT_TRUE (p.getFileExchange().exportToAudioFile (file, c.bits, 44100, 0.0, 4.0, c.format, -1, true));
        const auto d = decode (file);
        ASSERT_GT (d.audio.getNumSamples(), 0);
        // Dither may reach two 16-bit steps, 2/32768 or about 0.000061. The undithered limit of
        // 0.000001 is far below one such step, yet leaves room for the tiny residue of a lossy
        // decoder.
        const float level = peak (d.audio, 0, d.audio.getNumSamples());
        if (c.dithered)
        {
            EXPECT_GT (level, 0.0f) << (int) c.format << " " << c.bits;
            EXPECT_LE (level, 2.0f / 32768.0f + 1.0e-6f);
        }
        else
            EXPECT_LT (level, 1.0e-6f) << (int) c.format << " " << c.bits;
    }
}

// The default range starts at 0 and ends two seconds after the last sound. Two seconds are 4 beats
// at 120 BPM, which is also the whole range of an empty project.
TEST (ProcessorExport, DefaultRangeFollowsClipsAndTempo)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    EXPECT_EQ (p.getFileExchange().getExportBeatRange(), std::make_pair (0.0, 4.0)); // empty, no tempo points

    // A clip-only arrangement: projected clip notes and audio clips count.
    Sonvale::Clip clip;
    clip.id = 7;
    clip.trackId = p.getTrackSettings().getTracks()[2].id;
    clip.startBeat = 8.0f;
    clip.lengthBeats = 4.0f;
    Sonvale::ClipNote cn;
    cn.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
    // The note's start is relative to its clip: 8 + 1 + 2 = 11. The range follows the note's end
    // and not the clip's end at 12.
    cn.midiNote = 60;
    cn.startBeat = 1.0f;
    cn.lengthBeats = 2.0f;
    clip.notes.edit().push_back (cn);
    p.getTrackSettings().getTracksForEdit()[2].clips.push_back (clip);
    p.getNotesAndLinks().markNoteLinkDataChanged (false);
    EXPECT_EQ (p.getFileExchange().getExportBeatRange(), std::make_pair (0.0, 11.0 + 4.0));
    // An audio clip counts with its full length, 10 + 6 = 16, which now lies after the last note.
    addConstantClip (p, 5, 8, 0.1f, 10.0f, 6.0f);
    EXPECT_EQ (p.getFileExchange().getExportBeatRange(), std::make_pair (0.0, 16.0 + 4.0));
    // Tracks holding only clips still count as stems, and the ids come in track order.
    EXPECT_EQ (p.getFileExchange().getExportStemTrackIds(), (std::vector<int> { p.getTrackSettings().getTracks()[2].id, p.getTrackSettings().getTracks()[5].id }));

    p.getTransport().setPreviewBpm (90.0);
    EXPECT_EQ (p.getFileExchange().getExportBeatRange(), std::make_pair (0.0, 16.0 + 3.0)); // two seconds at 90
}

// The output must be replaced only by a finished export. The earlier file holds plain text, so
// even a partly written WAV in its place would be noticed.
TEST (ProcessorExport, CancelAndFailureKeepThePreviousFile)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    addConstantClip (p, 0, 1, 0.5f, 0.0f, 400.0f);
    const auto file = home (rig).getChildFile ("out/keep.wav");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    file.replaceWithText ("previous");
    // Playhead and start differ from each other and from the export's start at 0, so a position
    // that was not restored shows up in the comparisons below.
    p.getTransport().setPreviewPlayheadBeat (3.0);
    p.getTransport().setPreviewStartBeat (2.0);
    const double rateBefore = p.getRenderContext().getPreparedSampleRate();

    std::atomic<bool> done { false };
    // Cancels from a second thread once 5 percent is done. The range of 400 beats is 200 s of
    // audio, which leaves time for that. The done flag ends the wait if the export returns early;
    // without it the loop could spin forever and join() would hang.
    std::thread canceller ([&] {
        while (! done.load() && p.getFileExchange().exportProgress.load() < 0.05f)
            std::this_thread::yield();
        p.getFileExchange().exportCancelRequested = true;
    });
    const bool ok = p.getFileExchange().exportToAudioFile (file, 16, 44100, 0.0, 400.0, Format::WAV, -1, false);
    // Has to be set before join(), because the thread may still be waiting on it.
    done = true;
    canceller.join();
    EXPECT_FALSE (ok);
    EXPECT_EQ (file.loadFileAsString(), "previous");
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1); // no temporary left
    // transport and rate as they were
    EXPECT_FALSE (p.getTransport().isPreviewPlaying());
    EXPECT_EQ (p.getTransport().getPreviewPlayheadBeat(), 3.0);
    EXPECT_EQ (p.getTransport().getPreviewStartBeat(), 2.0);
    EXPECT_EQ (p.getRenderContext().getPreparedSampleRate(), rateBefore);
    EXPECT_FALSE (p.getTransport().isExportInProgress());

    // An empty range writes nothing.
    EXPECT_FALSE (p.getFileExchange().exportToAudioFile (file, 16, 44100, 2.0, 2.0, Format::WAV, -1, false));
    // A folder that does not exist cannot take the temporary.
    EXPECT_FALSE (p.getFileExchange().exportToAudioFile (home (rig).getChildFile ("no/such.wav"), 16, 44100, 0.0, 1.0,
                                       Format::WAV, -1, false));
    EXPECT_EQ (file.loadFileAsString(), "previous");

    // Success replaces it.
    p.getFileExchange().exportMaxTailSeconds = 0.0;
    // The cancel flag set above is not cleared by this test, so success here also shows that an
    // old request does not stop a new export. One beat gives 22050 samples.
    ASSERT_TRUE (p.getFileExchange().exportToAudioFile (file, 16, 44100, 0.0, 1.0, Format::WAV, -1, false));
    EXPECT_EQ (decode (file).audio.getNumSamples(), samplesOf (1.0, 44100));
}

// The base path only supplies folder and name: each target gets its own extension, even though the
// base ends in .flac.
TEST (ProcessorExport, MultiFormatWritesEveryTargetFromOneRender)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    addConstantClip (p, 0, 1, 0.5f, 0.0f, 2.0f);
    const auto base = home (rig).getChildFile ("my mix.flac");
    const std::vector<FileExchange::ExportTarget> targets { { Format::WAV, -1 }, { Format::FLAC, 8 },
                                                                 { Format::OGG, 3 }, { Format::OPUS, -1 } };
    // The negative start is expected to act as 0: the files hold 48000 samples for two beats plus
    // 19 quiet blocks, 57728 in all, as if the range had begun at the first beat.
    ASSERT_TRUE (p.getFileExchange().exportToMultipleFormats (base, targets, 16, 48000, -1.0, 2.0, false));
    for (const char* name : { "my mix.wav", "my mix.flac", "my mix.ogg" })
    {
        const auto d = decode (home (rig).getChildFile (name));
        EXPECT_EQ (d.audio.getNumSamples(), samplesOf (2.0, 48000) + 19 * 512) << name;
        // The wide tolerance of 0.05 is for the OGG file, whose lossy coding does not keep the
        // level exactly.
        EXPECT_NEAR (d.audio.getSample (0, 1000), 0.5f, 0.05f) << name;
    }
    // An OPUS target writes no file, but the call still succeeds because other targets were
    // written. When it is the only target, as further down, the result is false.
    EXPECT_FALSE (home (rig).getChildFile ("my mix.opus").exists());

    // One WAV target with a .flac path writes the .wav.
    home (rig).getChildFile ("my mix.wav").deleteFile();
    ASSERT_TRUE (p.getFileExchange().exportToMultipleFormats (base, { { Format::WAV, -1 } }, 16, 48000, 0.0, 2.0, false));
    EXPECT_TRUE (home (rig).getChildFile ("my mix.wav").existsAsFile());

    EXPECT_FALSE (p.getFileExchange().exportToMultipleFormats (base, { { Format::OPUS, -1 } }, 16, 48000, 0.0, 2.0, false));
    EXPECT_FALSE (p.getFileExchange().exportToMultipleFormats (base, {}, 16, 48000, 0.0, 2.0, false));
}

TEST (ProcessorExport, Mp3GoesThroughLameWithAnArgumentList)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    addConstantClip (p, 0, 1, 0.5f, 0.0f, 1.0f);
    p.getFileExchange().exportMaxTailSeconds = 0.0;
    const auto tools = home (rig).getChildFile ("tool dir");
    const auto out = home (rig).getChildFile ("song x.mp3");
    const auto flac = home (rig).getChildFile ("song x.flac");
    const int temporariesBefore = countMp3Temporaries();

    {
        // No encoder anywhere on PATH: only the FLAC is written.
        const ScopedPath path (home (rig).getChildFile ("empty").getFullPathName());
        // With no encoder to be found, the combined export skips the MP3 and still reports
        // success, while a request for the MP3 alone fails. An encoder that starts and then fails
        // is treated differently: see the end of this test.
        ASSERT_TRUE (p.getFileExchange().exportToMultipleFormats (out, { { Format::FLAC, -1 }, { Format::MP3, -1 } }, 16, 44100, 0.0,
                                                1.0, false));
        EXPECT_TRUE (flac.existsAsFile());
        EXPECT_FALSE (out.exists());
        EXPECT_FALSE (p.getFileExchange().exportToAudioFile (out, 16, 44100, 0.0, 1.0, Format::MP3, -1, false));
    }

    // The stand-in copies the temporary WAV to its output: the .mp3 then holds the 24-bit render.
    makeFakeLame (tools, "cp \"$4\" \"$5\"");
    // The system folders are needed too, because the script itself calls cp.
    const ScopedPath path (tools.getFullPathName() + ":/usr/bin:/bin");
    // The quality number picks the mode: 0 and 9 go to LAME's variable bit rate scale with -V, 12
    // goes to -b as a bit rate, and -1 becomes -V 2.
    const struct
    {
        int quality;
        const char* mode;
        const char* value;
    } cases[] = { { 12, "-b", "12" }, { -1, "-V", "2" }, { 9, "-V", "9" }, { 0, "-V", "0" } };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (p.getFileExchange().exportToAudioFile (out, 16, 44100, 0.0, 1.0, Format::MP3, c.quality, false))
            << c.quality << "\n" << debugLog (rig);
        // The shell counts arguments from 1 and this list from 0, so the script's "$4" and "$5"
        // are args[3], the input WAV, and args[4], the output.
        juce::StringArray args;
        args.addLines (tools.getChildFile ("args.txt").loadFileAsString());
        args.removeEmptyStrings();
        ASSERT_EQ (args.size(), 5) << c.quality;
        EXPECT_EQ (args[0], "--silent");
        EXPECT_EQ (args[1], c.mode);
        EXPECT_EQ (args[2], c.value);
        EXPECT_TRUE (args[3].endsWith (".wav"));
        EXPECT_EQ (juce::File (args[4]).getParentDirectory(), out.getParentDirectory()); // sibling, renamed after
        // Decoded as WAV in spite of the .mp3 name. The 24 bits belong to the temporary file and
        // do not follow the 16 passed to the export.
        const auto d = decode (out, true);
        EXPECT_EQ (d.bits, 24);
        EXPECT_EQ (d.audio.getNumSamples(), samplesOf (1.0, 44100));
    }

    // An encoder that fails: false, the earlier MP3 stays, the other outputs are written.
    const auto previous = out.loadFileAsString();
    // Removed so that its presence afterwards proves the failing call wrote it anew.
    flac.deleteFile();
    makeFakeLame (tools, "echo 'bad input' >&2\nexit 1");
    EXPECT_FALSE (p.getFileExchange().exportToMultipleFormats (out, { { Format::FLAC, -1 }, { Format::MP3, 128 } }, 16, 44100, 0.0, 1.0,
                                             false));
    EXPECT_EQ (out.loadFileAsString(), previous);
    EXPECT_TRUE (flac.existsAsFile());
    // The pattern starts with a dot: hidden siblings of the output must be gone even after the
    // encoder failed.
    EXPECT_EQ (out.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, ".song x*"), 0);
    EXPECT_EQ (countMp3Temporaries(), temporariesBefore);
}

// Solo and mute are set up to work against the stems: track 0 is muted and track 3, which has no
// clip, is soloed. Both stems must sound at their own level all the same.
TEST (ProcessorExport, StemsSoundOneTrackEachAndLeaveMuteAndSolo)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    // Track index 9 is used below, and it also gives a two-digit number in the file name.
    ASSERT_GE (p.getTrackSettings().getNumTracks(), 10);
    auto& tracks = p.getTrackSettings().getTracksForEdit();
    tracks[0].name = "Bass";
    tracks[9].name = "A/B";
    tracks[0].muted = true; // a stem sounds its track even when muted in the mix
    tracks[3].soloed = true;
    addConstantClip (p, 0, 1, 0.5f, 0.0f, 2.0f);
    addConstantClip (p, 9, 2, 0.25f, 0.0f, 2.0f);
    p.getFileExchange().exportMaxTailSeconds = 0.0;
    const auto folder = home (rig).getChildFile ("stems here");

    ASSERT_TRUE (p.getFileExchange().exportStemsToFolder (folder, 24, 44100, 0.0, 2.0, Format::OGG, -1, true));
    // The name is the track's position counted from 1 in two digits, then its name, with the slash
    // in "A/B" turned into a dash so that it does not become a folder.
    const struct
    {
        const char* name;
        float level;
    } stems[] = { { "01 - Bass.ogg", 0.5f }, { "10 - A-B.ogg", 0.25f } };
    for (const auto& s : stems)
    {
        const auto d = decode (folder.getChildFile (s.name));
        ASSERT_EQ (d.audio.getNumSamples(), samplesOf (2.0, 44100)) << s.name;
        EXPECT_NEAR (d.audio.getSample (0, 20000), s.level, 0.03f) << s.name;
    }
    // Exactly two files: tracks without content get no stem, and that includes the soloed one.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2);
    EXPECT_TRUE (p.getTrackSettings().getTracks()[0].muted);
    EXPECT_TRUE (p.getTrackSettings().getTracks()[3].soloed);
    EXPECT_FALSE (p.getTrackSettings().getTracks()[9].soloed);
    // -1 means that no track is singled out for export. A leftover id would show that the stem
    // export did not tidy up after its last track.
    EXPECT_EQ (p.getTransport().getExportSoloTrackId(), -1);

    ASSERT_TRUE (p.getFileExchange().exportStemsMultiFormat (folder, { { Format::WAV, -1 }, { Format::FLAC, -1 } }, 16, 44100, 0.0, 2.0,
                                           false));
    for (const char* name : { "01 - Bass.wav", "01 - Bass.flac", "10 - A-B.wav", "10 - A-B.flac" })
        EXPECT_TRUE (folder.getChildFile (name).existsAsFile()) << name;

    // A project with nothing on its tracks has no stems to write, so the call reports failure,
    // here with -1 passed for both ends of the range.
    Rig empty (pluginFlavour);
    EXPECT_FALSE (empty.p->getFileExchange().exportStemsToFolder (folder, 16, 44100, -1.0, -1.0, Format::WAV, -1, false));
}
} // namespace
