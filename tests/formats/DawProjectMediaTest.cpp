// The DAWproject reader's devices and audio clips: plug-in references and
// what is dropped, media extraction into the media folder (names, reuse,
// files already there), placement and offsets, and reversed copies.

#include "DawProjectTestSupport.h"
#include "safeio/AtomicFile.h"

#include <filesystem>

using namespace dawproject_test;

namespace
{
// The plain char constructor of juce::String is meant for ASCII, so this non-ASCII character goes
// through fromUTF8; the report lines below are compared with it in place.
const juce::String emDash = juce::String::fromUTF8 ("\xe2\x80\x94");

// Builds one audio clip whose content time is in seconds. The arguments go into the XML unescaped,
// so callers must pass text that is already valid there. The default duration of 12 matters to the
// reversed clips, whose expected offset is counted back from it.
juce::String audioClip (const juce::String& clipAttrs, const juce::String& path, const juce::String& warps,
                        const juce::String& duration = "12")
{
    return "<Clip " + clipAttrs + "><Warps contentTimeUnit=\"seconds\"><Audio channels=\"1\" duration=\"" + duration
           + "\"><File path=\"" + path + "\"/></Audio>" + warps + "</Warps></Clip>";
}

// Ties a position in the clip to a position in the media. The two numbers are in different units:
// with warp (0, 2) + warp (4, 4), 4 units of clip time cover 2 seconds of media.
juce::String warp (double time, double content)
{
    return "<Warp time=\"" + juce::String (time) + "\" contentTime=\"" + juce::String (content) + "\"/>";
}

// The track reference must match the id declared in oneTrack, or the clips would belong to no
// track of the document.
juce::String audioLanes (const juce::String& clips)
{
    return "<Lanes track=\"t0\"><Clips>" + clips + "</Clips></Lanes>";
}

const juce::String oneTrack = "<Track id=\"t0\" name=\"Drums\" contentType=\"audio\"/>";

// One media folder inside a temporary home. The folder outlives each call to run, so a test that
// imports twice through the same object sees what the first import left there. Home must stay
// declared before media, because media is initialised from its path.
struct MediaRun
{
    zibrotest::ScopedTempHome home;
    juce::File media { juce::String ((home.root() / "song Media").string()) };

    // Each call starts from a new Import, so results and report lines do not add up between runs;
    // only the files on disk carry over.
    Import run (const juce::String& clips, std::vector<Entry> entries)
    {
        Import in;
        in.run (zipDocument (document (oneTrack, audioLanes (clips)), std::move (entries)), media);
        return in;
    }
};

// Decodes a file and returns its first channel as floats, or an empty vector when no registered
// format can read it.
std::vector<float> samplesOf (const juce::File& f)
{
    juce::AudioFormatManager m;
    m.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> r (m.createReaderFor (f));
    if (r == nullptr)
        return {};
    juce::AudioBuffer<float> b ((int) r->numChannels, (int) r->lengthInSamples);
    r->read (&b, 0, (int) r->lengthInSamples, 0, true, true);
    return std::vector<float> (b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples());
}
} // namespace

TEST (DawProjectMedia, DevicesBecomeReferencesOrReportLines)
{
    // One device for each outcome: three plug-ins that become references, a note-FX, a built-in
    // device and an unknown element. Synth carries both loaded="false" and Enabled true, so the
    // two disagree about bypass; Foo is the one that is switched off.
    const juce::String devices =
        "<Devices><Vst3Plugin deviceID=\"abc\" deviceName=\"Synth\" deviceVendor=\"Acme\" deviceRole=\"instrument\" loaded=\"false\">"
        "<Enabled value=\"true\"/><State path=\"plugins/s.vstpreset\"/></Vst3Plugin>"
        "<ZodaPlugin deviceName=\"Foo\" deviceRole=\"audioFX\"><Enabled value=\"false\"/></ZodaPlugin>"
        "<ClapPlugin deviceID=\"org.x\" deviceName=\"Clappy\" deviceRole=\"audioFX\"/>"
        "<Vst2Plugin deviceName=\"Arp\" deviceRole=\"noteFX\"/>"
        "<BuiltinDevice deviceName=\"Console7\" deviceRole=\"audioFX\"/>"
        "<Equalizer deviceName=\"EQ+\" deviceRole=\"audioFX\"/>"
        "</Devices>";
    // The same kinds of device again in the two other places they can sit: on a group, where
    // nothing is kept, and on the master, where plug-ins go to a list of their own.
    const auto structure = "<Track id=\"t0\" name=\"Keys\" contentType=\"notes\"><Channel>" + devices + "</Channel></Track>"
                           "<Track id=\"g\" name=\"Bus\" contentType=\"tracks\"><Channel><Devices>"
                           "<AuPlugin deviceName=\"Verb\" deviceRole=\"audioFX\"/><BuiltinDevice deviceName=\"Comp\" deviceRole=\"audioFX\"/>"
                           "</Devices></Channel></Track>"
                           "<Channel role=\"master\"><Devices><Vst3Plugin deviceName=\"Limit\" deviceRole=\"audioFX\"/>"
                           "<BuiltinDevice deviceName=\"Meter\" deviceRole=\"analyzer\"/></Devices></Channel>";
    // The application name in the document decides whether built-in devices are recognised, so the
    // same content is read under both names and only the fate of "Console7" may differ.
    for (const auto* app : { "Other DAW", "Zibro 0.5" })
    {
        Import in;
        ASSERT_TRUE (in.run (zipDocument (document (structure, {}, {}, app), { { "plugins/s.vstpreset", textBytes ("state!") } })));
        const bool own = juce::String (app).contains ("Zibro");
        // Synth, Foo and Clappy, in document order. The note-FX on the track and the plug-in on
        // the group must not be counted, and the size has to hold before the list is indexed.
        ASSERT_EQ (3u, in.result.plugins.size());
        const auto& synth = in.result.plugins[0];
        EXPECT_EQ (0, synth.trackIndex);
        EXPECT_TRUE (synth.isInstrument);
        EXPECT_EQ ("Vst3Plugin", synth.format);
        EXPECT_EQ ("abc", synth.deviceId);
        EXPECT_EQ ("Acme", synth.deviceVendor);
        EXPECT_EQ ("state!", synth.state.toString());
        EXPECT_FALSE (synth.bypassed); // Enabled wins over loaded
        EXPECT_FALSE (in.result.plugins[1].isInstrument);
        EXPECT_TRUE (in.result.plugins[1].bypassed);
        EXPECT_EQ ("ClapPlugin", in.result.plugins[2].format);
        ASSERT_EQ (1u, in.result.masterPlugins.size());
        // The master is not in the track list, so its plug-ins carry -1 for the track.
        EXPECT_EQ (-1, in.result.masterPlugins[0].trackIndex);

        EXPECT_TRUE (in.hasLine ("note-FX devices dropped: 1"));
        EXPECT_TRUE (in.hasLine ("dropped: note-FX \"Arp\" on \"Keys\" (no note-FX chain)"));
        EXPECT_TRUE (in.hasLine ("dropped: device Equalizer \"EQ+\" (audioFX) on \"Keys\" (unrecognised device type)"));
        EXPECT_TRUE (in.hasLine ("dropped: AuPlugin \"Verb\" on group \"Bus\" (no group-bus routing yet " + emDash
                                 + " re-add on a track or master)"));
        EXPECT_TRUE (in.hasLine ("dropped: native device \"Comp\" (audioFX) on group \"Bus\" (no equivalent " + emDash
                                 + " replace manually)"));
        EXPECT_TRUE (in.hasLine ("dropped: native device \"Meter\" (analyzer) on master (no equivalent " + emDash
                                 + " replace manually)"));
        // Compares two booleans: the line has to be there for the foreign application and has to
        // be absent for our own, where the device is imported instead.
        EXPECT_EQ (! own, in.hasLine ("dropped: native device \"Console7\" (audioFX) on \"Keys\" (no equivalent " + emDash
                                      + " replace manually)"));
        ASSERT_EQ (own ? 1u : 0u, in.tracks[0].effectChain.size()) << app;
        if (own)
        {
            EXPECT_EQ ("Console7", in.tracks[0].effectChain[0].name);
            EXPECT_EQ (Sonvale::Track::SerializedEffect::typeBuiltIn, in.tracks[0].effectChain[0].type);
        }
    }
}

TEST (DawProjectMedia, MediaAreExtractedOnceUnderLegalUniqueNames)
{
    MediaRun m;
    // Two different contents, so that a name clash between equal bytes can be told from one
    // between different bytes.
    const auto wav = rampWav (100);
    const auto other = rampWav (50);
    const auto in = m.run (audioClip ("time=\"0\" duration=\"4\"", "audio/drums.wav", {})
                               + audioClip ("time=\"4\" duration=\"4\"", "audio/drums.wav", {})
                               + audioClip ("time=\"8\" duration=\"4\"", "a/loop.wav", {})
                               + audioClip ("time=\"12\" duration=\"4\"", "b/loop.wav", {})
                               + audioClip ("time=\"16\" duration=\"4\"", "audio/take 3.final.wav", {})
                               + audioClip ("time=\"20\" duration=\"4\" name=\"Gone\"", "audio/none.wav", {}),
                           { { "audio/drums.wav", wav }, { "a/loop.wav", wav }, { "b/loop.wav", other },
                             { "audio/take 3.final.wav", other } });
    const auto& clips = in.tracks[0].clips;
    // Six clips go in and five come out, because the one whose media is not in the archive is
    // dropped. The indices below count the surviving clips.
    ASSERT_EQ (5u, clips.size()) << in.result.summary;
    EXPECT_EQ (m.media.getChildFile ("drums.wav").getFullPathName(), clips[0].audioFilePath);
    // For a clip that plays forward, the played file and the source file are the same; they part
    // only for reversed clips.
    EXPECT_EQ (clips[0].audioFilePath, clips[0].audioSourceFilePath);
    EXPECT_EQ (clips[0].audioFilePath, clips[1].audioFilePath);
    EXPECT_EQ (m.media.getChildFile ("loop.wav").getFullPathName(), clips[2].audioFilePath);
    // b/loop.wav has the same file name as a/loop.wav but other bytes, so it gets a number instead
    // of sharing or replacing the first file.
    EXPECT_EQ (m.media.getChildFile ("loop (2).wav").getFullPathName(), clips[3].audioFilePath);
    // A clip without a name takes that of its media, and only the last extension is cut off: "take
    // 3.final.wav" gives "take 3.final".
    EXPECT_EQ ("take 3.final", clips[4].name);
    EXPECT_TRUE (in.hasLine ("dropped: audio clip \"Gone\": media \"audio/none.wav\" missing from container"));
    EXPECT_TRUE (in.hasLine ("clips: 0 MIDI (0 looped), 5 audio (0 reversed pre-rendered); 0 disabled skipped, 0 empty skipped"));
    juce::MemoryBlock written;
    // The path alone would not show a mix-up, so the numbered file is read back and compared with
    // the second archive entry.
    m.media.getChildFile ("loop (2).wav").loadFileAsData (written);
    EXPECT_EQ (other, written);
}

TEST (DawProjectMedia, FilesAlreadyInTheMediaFolderAreNeverOverwritten)
{
    MediaRun m;
    // The files below must be in place before the import runs, so the folder is created here and
    // not left to the reader.
    m.media.createDirectory();
    const auto wav = rampWav (100);
    m.media.getChildFile ("drums.wav").replaceWithText ("the user's own file");
    m.media.getChildFile ("same.wav").replaceWithData (wav.getData(), wav.getSize());
    const auto in = m.run (audioClip ("time=\"0\" duration=\"4\"", "x/drums.wav", {})
                               + audioClip ("time=\"4\" duration=\"4\"", "x/same.wav", {}),
                           { { "x/drums.wav", wav }, { "x/same.wav", wav } });
    ASSERT_EQ (2u, in.tracks[0].clips.size());
    EXPECT_EQ ("the user's own file", m.media.getChildFile ("drums.wav").loadFileAsString());
    EXPECT_EQ (m.media.getChildFile ("drums (2).wav").getFullPathName(), in.tracks[0].clips[0].audioFilePath);
    // The same bytes under the same name: that file is used as it is.
    EXPECT_EQ (m.media.getChildFile ("same.wav").getFullPathName(), in.tracks[0].clips[1].audioFilePath);
}

TEST (DawProjectMedia, PlacementOffsetsAndApproximations)
{
    // One clip and what it must become. With clips at 0 the numeric fields are not compared, and a
    // null line means that the report is not checked.
    struct Case
    {
        const char* what;
        juce::String clip;
        int clips;
        float start, length, offset;
        const char* line;
    };
    // The offset is in seconds. In the first case playStart 1 lies a quarter of the way from 2 to
    // 4 seconds, hence 2.5. The three points lie on one straight line, 0.5 seconds per beat, and
    // are still reported as approximated. A clip from -2 to 4 loses its first 2 beats and so
    // starts 1 second into the media; one from -9 to -3 disappears. Values that are not finite end
    // up as 0.
    const std::vector<Case> cases {
        { "forward warp", audioClip ("time=\"8\" duration=\"4\" playStart=\"1\"", "m.wav", warp (0, 2) + warp (4, 4)), 1, 8, 4, 2.5f, nullptr },
        { "three points", audioClip ("time=\"0\" duration=\"4\" name=\"W\"", "m.wav", warp (0, 1) + warp (2, 2) + warp (4, 3)), 1, 0, 4, 1.0f,
          "note: audio clip \"W\": warp markers approximated 1:1" },
        { "looped", audioClip ("time=\"0\" duration=\"6\" loopStart=\"0\" loopEnd=\"2\" name=\"L\"", "m.wav", {}), 1, 0, 6, 0.0f,
          "note: audio clip \"L\": loop region not supported on audio (single pass imported)" },
        { "cut at the origin", audioClip ("time=\"-2\" duration=\"6\"", "m.wav", {}), 1, 0, 4, 1.0f, nullptr },
        { "before the origin", audioClip ("time=\"-9\" duration=\"6\"", "m.wav", {}), 0, 0, 0, 0, nullptr },
        { "NaN and infinity", audioClip ("time=\"nan\" duration=\"4\" playStart=\"inf\" fadeInTime=\"1e999\"", "m.wav",
                                         warp (0, std::numeric_limits<double>::quiet_NaN())), 1, 0, 4, 0.0f, nullptr },
    };
    for (const auto& c : cases)
    {
        // A new folder for each case: an m.wav left by the case before would satisfy the
        // extraction check at the end.
        MediaRun m;
        const auto in = m.run (c.clip, { { "m.wav", rampWav (100) } });
        ASSERT_EQ ((size_t) c.clips, in.tracks[0].clips.size()) << c.what << "\n" << in.result.summary;
        if (c.clips > 0)
        {
            const auto& clip = in.tracks[0].clips[0];
            EXPECT_FLOAT_EQ (c.start, clip.startBeat) << c.what;
            EXPECT_FLOAT_EQ (c.length, clip.lengthBeats) << c.what;
            EXPECT_NEAR (c.offset, clip.audioOffsetSeconds, 1e-5) << c.what;
            // The last case gives a fade of 1e999, which overflows a double; infinity must not
            // reach the clip.
            EXPECT_TRUE (std::isfinite (clip.videoParams.fadeInBeats)) << c.what;
        }
        if (c.line != nullptr)
        {
            EXPECT_TRUE (in.hasLine (c.line)) << c.what << "\n" << in.result.summary;
        }
        // A clip outside its window still has its media extracted.
        EXPECT_TRUE (m.media.getChildFile ("m.wav").existsAsFile()) << c.what;
    }
}

TEST (DawProjectMedia, ReversedWarpRendersABackwardsCopyOnceAndKeysItToItsSource)
{
    MediaRun m;
    const auto forward = rampWav (200000); // more than one rendering block
    // Content time falls from 10 to 6 while clip time rises, which is what marks the clip as
    // reversed.
    const auto clip = audioClip ("time=\"0\" duration=\"4\"", "audio/drums.wav", warp (0, 10) + warp (4, 6));
    // The same clip twice in one import: both count as reversed in the summary, yet they share one
    // rendered copy.
    const auto first = m.run (clip + clip, { { "audio/drums.wav", forward } });
    ASSERT_EQ (2u, first.tracks[0].clips.size());
    const auto copy = m.media.getChildFile ("drums.reversed.wav");
    EXPECT_EQ (copy.getFullPathName(), first.tracks[0].clips[0].audioFilePath);
    EXPECT_EQ (m.media.getChildFile ("drums.wav").getFullPathName(), first.tracks[0].clips[0].audioSourceFilePath);
    // The copy is mirrored, so second 10 of the 12 declared lies 12 - 10 = 2 seconds after its
    // start.
    EXPECT_FLOAT_EQ (2.0f, first.tracks[0].clips[0].audioOffsetSeconds);
    EXPECT_TRUE (first.hasLine ("clips: 0 MIDI (0 looped), 2 audio (2 reversed pre-rendered); 0 disabled skipped, 0 empty skipped"));

    const auto original = samplesOf (m.media.getChildFile ("drums.wav"));
    auto reversed = samplesOf (copy);
    ASSERT_EQ (original.size(), reversed.size());
    // Turning the copy round again must give the source, sample by sample. The sizes are asserted
    // first because the loop indexes both vectors by the length of one.
    std::reverse (reversed.begin(), reversed.end());
    float worst = 0.0f;
    for (size_t i = 0; i < original.size(); ++i)
        worst = std::max (worst, std::abs (original[i] - reversed[i]));
    // Checking only the largest difference gives one failure at most, not one per sample.
    EXPECT_LT (worst, 1.0e-6f);

    // A later import of the same archive reuses both files as they are.
    const auto stamp = copy.getLastModificationTime();
    // Uses the same folder, so both the extracted file and its reversed copy are already there;
    // the unchanged time stamp shows that the copy was not rendered again.
    const auto again = m.run (clip, { { "audio/drums.wav", forward } });
    EXPECT_EQ (copy.getFullPathName(), again.tracks[0].clips[0].audioFilePath);
    EXPECT_EQ (stamp, copy.getLastModificationTime());

    // A reversed copy that is not of this source is left alone.
    const auto foreign = m.media.getChildFile ("other.reversed.wav");
    foreign.replaceWithText ("someone else's");
    // other.wav itself is new to the folder, but the name its reversed copy would take is occupied
    // by text, so the copy moves on to the next number.
    const auto third = m.run (audioClip ("time=\"0\" duration=\"4\"", "other.wav", warp (0, 10) + warp (4, 6)),
                              { { "other.wav", rampWav (300) } });
    EXPECT_EQ ("someone else's", foreign.loadFileAsString());
    EXPECT_EQ (m.media.getChildFile ("other.reversed (2).wav").getFullPathName(), third.tracks[0].clips[0].audioFilePath);

    // Media that cannot be decoded play forward, with a line.
    const auto broken = m.run (audioClip ("time=\"0\" duration=\"4\" name=\"B\"", "junk.wav", warp (0, 10) + warp (4, 6)),
                               { { "junk.wav", textBytes ("not audio") } });
    // Extraction does not depend on decoding: the file is written as it came and the clip points
    // at it.
    EXPECT_EQ (m.media.getChildFile ("junk.wav").getFullPathName(), broken.tracks[0].clips[0].audioFilePath);
    EXPECT_TRUE (broken.hasLine ("dropped: audio clip \"B\": reversed warp (could not pre-render; imported forward)"));

    // Neither a finished nor a failed render leaves its temporary beside the media.
    for (const auto& f : m.media.findChildFiles (juce::File::findFiles, false, "*"))
        EXPECT_FALSE (zibro::safeio::isAtomicTemporaryName (f.getFileName()) || f.getFileName().endsWith (".part"))
            << f.getFileName();
}
