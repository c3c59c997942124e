// The DAWproject reader: the frame and its failures, the structure's tracks,
// the report text, MIDI clips with loops, references and pitch expression.

#include "DawProjectTestSupport.h"

#include <filesystem>

using namespace dawproject_test;

namespace
{
// Built from UTF-8 bytes, since juce::String expects a plain char literal to be ASCII. The report
// of flattened groups contains this character.
const juce::String emDash = juce::String::fromUTF8 ("\xe2\x80\x94");

// Attributes and children are pasted in as raw XML, so callers escape and quote them. The channel
// comes before the child tracks, and the content type is always "notes", also when children are
// given.
juce::String track (const juce::String& id, const juce::String& attrs = {}, const juce::String& channel = {},
                    const juce::String& children = {})
{
    return "<Track id=\"" + id + "\" contentType=\"notes\" " + attrs + ">" + channel + children + "</Track>";
}

// A clip whose only content is a notes element; note times count in the clip's content, not on the
// timeline.
juce::String clipWithNotes (const juce::String& clipAttrs, const juce::String& notes)
{
    return "<Clip " + clipAttrs + "><Notes>" + notes + "</Notes></Clip>";
}

// The track id has to match one in the structure, otherwise the clips find no track.
juce::String onTrack (const juce::String& trackId, const juce::String& content)
{
    return "<Lanes track=\"" + trackId + "\"><Clips>" + content + "</Clips></Lanes>";
}

// Does not check the outcome of the import; a test that depends on it looks at in.ok. The default
// structure has one track "t0", which fits onTrack ("t0", ...).
Import importOne (const juce::String& lanes, const juce::String& structure = track ("t0", "name=\"A\""))
{
    Import in;
    in.run (zipDocument (document (structure, lanes)));
    return in;
}
} // namespace

TEST (DawProjectImport, ExampleProjectImportsWithItsReport)
{
    zibrotest::ScopedTempHome home;
    const juce::File media (juce::String ((home.root() / "example Media").string()));
    // The archive supplies the sample and the plug-in state under the paths that the example
    // document refers to, so nothing is reported as missing.
    const auto archive = zip ({ { "project.xml", textBytes (fixture ("readme-example/project.xml").loadFileAsString()) },
                                { "samples/drumloop.wav", rampWav (4800, 2) },
                                { "plugins/d19b1f6e-bbb6-42fe-a6c9-54b41d97a05d.clap-preset", textBytes ("diva") } });
    Import in;
    // The last argument is the name that appears in the report's first line.
    ASSERT_TRUE (in.run (archive, media, {}, "example.dawproject"));
    // Compares the whole report, so an additional note or dropped line fails the test as well.
    EXPECT_EQ ("DAWproject import: example.dawproject\n"
               "tracks: 2 imported\n"
               "clips: 1 MIDI (0 looped), 1 audio (0 reversed pre-rendered); 0 disabled skipped, 0 empty skipped\n"
               "notes: 4 in clips\n",
               in.result.summary);
    EXPECT_DOUBLE_EQ (149.0, in.bpm);
    ASSERT_EQ (2u, in.tracks.size());
    EXPECT_EQ ("Drumloop", in.tracks[0].name);
    EXPECT_EQ (0xffa2eabfu, in.tracks[0].color.getARGB());
    ASSERT_EQ (1u, in.result.plugins.size());
    EXPECT_EQ ("ClapPlugin", in.result.plugins[0].format);
    // The index counts imported tracks from 0, so the instrument sits on the second track.
    EXPECT_EQ (1, in.result.plugins[0].trackIndex);
    EXPECT_TRUE (in.result.plugins[0].isInstrument);
    EXPECT_EQ ("diva", in.result.plugins[0].state.toString());

    const auto& audio = in.tracks[0].clips.at (0);
    EXPECT_EQ (Sonvale::Clip::kindAudio, audio.kind);
    EXPECT_EQ ("drumloop", audio.name);
    // The entry is "samples/drumloop.wav", but the file lies directly in the media folder: the
    // folder part of the entry's path is not kept.
    EXPECT_EQ (media.getChildFile ("drumloop.wav").getFullPathName(), audio.audioFilePath);
    EXPECT_TRUE (media.getChildFile ("drumloop.wav").existsAsFile());
    const auto& bass = in.tracks[1].clips.at (0);
    EXPECT_FLOAT_EQ (8.0f, bass.startBeat);
    ASSERT_EQ (4u, bass.notes.size());
    EXPECT_EQ (65, bass.notes[3].midiNote);
    EXPECT_FLOAT_EQ (3.0f, bass.notes[3].startBeat);
    EXPECT_EQ (89, bass.notes[3].velocity);
}

TEST (DawProjectImport, FrameFailuresChangeNothing)
{
    const auto ok = document (track ("t0"), {});
    struct Case
    {
        const char* what;
        juce::MemoryBlock archive;
        bool expected;
    };
    // The first two rows show how the document is found: upper or lower case does not matter, but
    // sub-folders are not searched. The wrong root holds a tempo of 90, which must not reach the
    // caller's 77.
    const std::vector<Case> cases {
        { "upper-case document name", zip ({ { "PROJECT.XML", textBytes (ok) } }), true },
        { "document in a sub-folder", zip ({ { "sub/project.xml", textBytes (ok) } }), false },
        { "no entries", zip ({}), false },
        { "not a zip", textBytes ("PK but not really"), false },
        { "root not Project", zipDocument ("<Projekt><Transport><Tempo value=\"90\"/></Transport></Projekt>"), false },
        { "not XML", zipDocument ("<Project"), false },
        { "document type", zipDocument ("<!DOCTYPE Project><Project/>"), false },
    };
    for (const auto& c : cases)
    {
        Import in;
        // Values that no import would produce by itself, so that any change made before the
        // failure was noticed becomes visible.
        in.bpm = 77.0;
        in.nextNoteId = 40;
        in.tracks.emplace_back (5);
        EXPECT_EQ (c.expected, in.run (c.archive)) << c.what;
        // Only the failing rows are compared, because a successful import may change all of these.
        if (! c.expected)
        {
            EXPECT_EQ (77.0, in.bpm) << c.what;
            EXPECT_EQ (40, in.nextNoteId) << c.what;
            EXPECT_EQ (1u, in.tracks.size()) << c.what;
            EXPECT_TRUE (in.result.summary.isEmpty()) << c.what;
        }
    }
}

TEST (DawProjectImport, TransportAndEmptyStructure)
{
    // The expected tempo, number of time signatures and numerator. The numerator is compared only
    // when there is a marker, so the 0 in the other rows means nothing.
    struct Case
    {
        const char* transport;
        double bpm;
        int markers, numerator;
    };
    // A missing, zero, negative or non-numeric tempo falls back to 120. A time signature without
    // attributes still counts as a marker and gets the numerator 4.
    for (const auto& c : { Case { "", 120.0, 0, 0 }, Case { "<Transport><Tempo value=\"0\"/></Transport>", 120.0, 0, 0 },
                           Case { "<Transport><Tempo value=\"-5\"/><TimeSignature/></Transport>", 120.0, 1, 4 },
                           Case { "<Transport><Tempo value=\"nan\"/><TimeSignature numerator=\"7\" denominator=\"8\"/></Transport>",
                                  120.0, 1, 7 },
                           Case { "<Transport><Tempo value=\"88.5\"/></Transport>", 88.5, 0, 0 } })
    {
        Import in;
        ASSERT_TRUE (in.run (zipDocument (juce::String ("<Project>") + c.transport + "</Project>"))) << c.transport;
        EXPECT_DOUBLE_EQ (c.bpm, in.bpm) << c.transport;
        ASSERT_EQ ((size_t) c.markers, in.result.timeSignatures.size()) << c.transport;
        if (c.markers > 0)
        {
            EXPECT_EQ (c.numerator, in.result.timeSignatures[0].numerator);
        }
        // No structure: one default track, and the report's four plain lines.
        ASSERT_EQ (1u, in.tracks.size());
        EXPECT_EQ ("Track 1", in.tracks[0].name);
        // The title, tracks, clips and notes lines; a fallback tempo adds no line of its own.
        EXPECT_EQ (4, in.lines().size()) << in.result.summary;
        EXPECT_TRUE (in.hasLine ("tracks: 1 imported"));
    }
}

TEST (DawProjectImport, StructureFlattensGroupsAndBakesGainAndMute)
{
    // Writes a channel with mute and volume. The unit is passed through as it stands, so that "dB"
    // and "decibel" can both be tried.
    const auto vol = [] (const char* value, const char* unit = "linear", const char* mute = "false") {
        return juce::String ("<Channel role=\"regular\"><Mute value=\"") + mute + "\"/><Volume value=\"" + value
               + "\" unit=\"" + unit + "\"/></Channel>";
    };
    // Rows are numbered in document order, each group before its children: Group 0, Child 1, Loud
    // 2, Unity 3, Muted group 4, Inner 5, Off group 6, Kept 7 and the two colour tracks 8 and 9.
    // The master track gets no row, hence ten tracks. Inserting a track shifts the indices below.
    const auto structure =
        "<Track id=\"g\" name=\"Group\" contentType=\"tracks\">" + vol ("2.0") + track ("c1", "name=\"Child\"", vol ("1.0"))
        + "</Track>" + track ("db6", "name=\"Loud\"", vol ("6", "dB")) + track ("db0", "name=\"Unity\"", vol ("0", "decibel"))
        + "<Track id=\"m\" name=\"Muted group\" contentType=\"tracks\">" + vol ("1", "linear", "1")
        + track ("c2", "name=\"Inner\"") + "</Track>" + "<Track id=\"off\" name=\"Off group\" contentType=\"tracks\" loaded=\"false\">"
        + track ("c3", "name=\"Kept\"") + "</Track>" + track ("hex3", "color=\"#abc\"") + track ("hex8", "color=\"#80ff0000\"")
        + "<Track id=\"master\" name=\"Main\" contentType=\"audio\"><Channel role=\"master\"/></Track>";
    Import in;
    ASSERT_TRUE (in.run (zipDocument (document (structure, {}))));
    ASSERT_EQ (10u, in.tracks.size());
    EXPECT_FLOAT_EQ (1.0f, in.tracks[0].volume); // the group row: its own volume, clamped, not counted
    EXPECT_FLOAT_EQ (1.0f, in.tracks[1].volume); // the child's 2.0 clamped and counted
    // 6 dB is a factor of 10^(6/20), about 2, so it is clamped too. Together with the child track
    // this makes the two clamped tracks in the report.
    EXPECT_FLOAT_EQ (1.0f, in.tracks[2].volume);
    // 0 dB is a factor of 1; read as a linear value it would silence the track.
    EXPECT_NEAR (1.0f, in.tracks[3].volume, 1e-6);
    // The mute value is written as "1" here and counts as true just like the word.
    EXPECT_TRUE (in.tracks[4].muted);
    EXPECT_TRUE (in.tracks[5].muted);  // inside a muted group
    EXPECT_TRUE (in.tracks[6].muted);  // deactivated itself
    EXPECT_FALSE (in.tracks[7].muted); // deactivation does not reach the children
    // Three digits are doubled one by one, #abc to #aabbcc, and the colour is opaque. Eight digits
    // start with the alpha, as the next line shows.
    EXPECT_EQ (0xffaabbccu, in.tracks[8].color.getARGB());
    EXPECT_EQ (0x80ff0000u, in.tracks[9].color.getARGB());
    // The ids are the positions in the list, from 0 and without gaps for the master track.
    for (std::size_t i = 0; i < in.tracks.size(); ++i)
        EXPECT_EQ ((int) i, in.tracks[i].id);

    EXPECT_EQ ("DAWproject import: test.dawproject\n"
               "tracks: 10 imported (3 groups flattened to placeholder rows; group gain/mute baked into children "
                   + emDash + " no bus routing yet)\n"
                              "  1 deactivated tracks imported muted\n"
                              "  2 tracks had >0 dB gain clamped to unity (Zibro volume tops out at 1.0)\n"
                              "clips: 0 MIDI (0 looped), 0 audio (0 reversed pre-rendered); 0 disabled skipped, 0 empty skipped\n"
                              "notes: 0 in clips\n"
                              "note: deactivated track \"Off group\" imported muted\n",
               in.result.summary);
}

TEST (DawProjectImport, TrackLimitDropsWithOneLineEach)
{
    // The master stands first to show that it does not use up one of the 256 places: T0 to T255
    // are all imported.
    juce::String structure = "<Track id=\"m\" contentType=\"audio\"><Channel role=\"master\"/></Track>";
    for (int i = 0; i < 300; ++i)
        structure << track ("t" + juce::String (i), "name=\"T" + juce::String (i) + "\"");
    // Puts a note on the last track, which is beyond the limit, to see what becomes of its clip.
    const auto lanes = onTrack ("t299", clipWithNotes ("time=\"0\" duration=\"4\"", "<Note time=\"0\" duration=\"1\" key=\"60\"/>"));
    Import in;
    ASSERT_TRUE (in.run (zipDocument (document (structure, lanes))));
    EXPECT_EQ (256u, in.tracks.size());
    int dropped = 0;
    for (const auto& l : in.lines())
        dropped += l.startsWith ("dropped: track \"T") && l.endsWith ("beyond the 256-track limit (with its clips)");
    // 300 - 256 = 44, from T256 to T299, each with a line of its own.
    EXPECT_EQ (44, dropped);
    EXPECT_TRUE (in.hasLine ("dropped: track \"T256\" beyond the 256-track limit (with its clips)"));
    EXPECT_TRUE (in.hasLine ("notes: 0 in clips")); // the dropped track's clip finds no track
}

TEST (DawProjectImport, MidiClipTiming)
{
    // Unless a row says otherwise, the clip holds this note over content beats 1 to 3. The split
    // case needs a note in every beat instead, so that the slices can be counted.
    const juce::String note1 = "<Note time=\"1\" duration=\"2\" key=\"62\"/>";
    const juce::String fourNotes = "<Note time=\"0\" duration=\"1\"/><Note time=\"1\" duration=\"1\"/>"
                                   "<Note time=\"2\" duration=\"1\"/><Note time=\"3\" duration=\"1\"/>";
    // One expected clip of the result. A clip that does not loop has a count of 1 and a loop
    // region of 0, 0.
    struct Piece
    {
        float start, length;
        int loopCount;
        float loopStart, loopLength;
    };
    // An empty list of pieces means that no clip may be imported. The line is one that the report
    // must contain; null means that none is checked.
    struct Case
    {
        const char* what;
        juce::String clip;
        std::vector<Piece> pieces;
        const char* line;
    };
    // Loop counts are rounded up: 8 / 4 gives 2 and 10 / 4 gives 3. With play start 2 and loop
    // 0..4, the 8 beats from beat 4 split into content 2..4 at beat 4, 0..4 at beat 6 and 0..2 at
    // beat 10. The clip at -2 loses its first 2 of 6 beats. In the last row the length is limited
    // to 1e9 beats, and the 1e12 passes that this would need are limited to 65536.
    const std::vector<Case> cases {
        { "plain", clipWithNotes ("time=\"4\" duration=\"8\"", note1), { { 4, 8, 1, 0, 0 } }, nullptr },
        { "loop twice", clipWithNotes ("time=\"4\" duration=\"8\" loopStart=\"0\" loopEnd=\"4\"", note1), { { 4, 8, 2, 0, 4 } }, nullptr },
        { "loop thrice", clipWithNotes ("time=\"4\" duration=\"10\" loopStart=\"0\" loopEnd=\"4\"", note1), { { 4, 10, 3, 0, 4 } }, nullptr },
        { "loop before play start", clipWithNotes ("time=\"4\" duration=\"8\" playStart=\"2\" loopStart=\"0\" loopEnd=\"4\"", fourNotes),
          { { 4, 2, 1, 0, 0 }, { 6, 4, 1, 0, 0 }, { 10, 2, 1, 0, 0 } },
          "note: clip \"\" at beat 4.00: loop region starts before play-start; imported as 3 split clips" },
        { "cut at the origin", clipWithNotes ("time=\"-2\" duration=\"6\" name=\"Early\"", "<Note time=\"3\" duration=\"1\"/>"),
          { { 0, 4, 1, 0, 0 } }, "note: clip \"Early\" trimmed 2.000 beats at its start (timeline origin / parent window)" },
        { "play stop bounds duration", clipWithNotes ("time=\"0\" duration=\"8\" playStart=\"0\" playStop=\"3\"", note1),
          { { 0, 3, 1, 0, 0 } }, nullptr },
        { "duration from play range", clipWithNotes ("time=\"0\" playStart=\"1\" playStop=\"5\"", note1), { { 0, 4, 1, 0, 0 } }, nullptr },
        { "no duration", clipWithNotes ("time=\"0\"", note1), {}, nullptr },
        { "disabled", clipWithNotes ("time=\"0\" duration=\"4\" enable=\"false\"", note1), {}, "clips: 0 MIDI (0 looped), 0 audio (0 reversed pre-rendered); 1 disabled skipped, 0 empty skipped" },
        { "empty", clipWithNotes ("time=\"0\" duration=\"1\"", "<Note time=\"3\" duration=\"1\"/>"), {}, "clips: 0 MIDI (0 looped), 0 audio (0 reversed pre-rendered); 0 disabled skipped, 1 empty skipped" },
        { "tiny loop, huge duration", clipWithNotes ("time=\"0\" duration=\"1e12\" loopStart=\"0\" loopEnd=\"0.001\"", "<Note time=\"0\" duration=\"0.0005\"/>"),
          { { 0, 1.0e9f, 65536, 0, 0.001f } }, "note: clip \"\" at beat 0.00: loop count clamped to 65536" },
    };
    for (const auto& c : cases)
    {
        const auto in = importOne (onTrack ("t0", c.clip));
        ASSERT_TRUE (in.ok) << c.what;
        const auto& clips = in.tracks[0].clips;
        // Has to stop the test on a mismatch, since the loop below uses one index for both lists.
        ASSERT_EQ (c.pieces.size(), clips.size()) << c.what << "\n" << in.result.summary;
        for (std::size_t i = 0; i < clips.size(); ++i)
        {
            EXPECT_FLOAT_EQ (c.pieces[i].start, clips[i].startBeat) << c.what << " " << i;
            EXPECT_FLOAT_EQ (c.pieces[i].length, clips[i].lengthBeats) << c.what << " " << i;
            EXPECT_EQ (c.pieces[i].loopCount, clips[i].loopCount) << c.what << " " << i;
            EXPECT_FLOAT_EQ (c.pieces[i].loopStart, clips[i].loopStartBeat) << c.what << " " << i;
            EXPECT_FLOAT_EQ (c.pieces[i].loopLength, clips[i].loopLengthBeats) << c.what << " " << i;
            // Clip ids start at 1 and follow the order of the clips, also for the pieces of one
            // split clip.
            EXPECT_EQ ((int) i + 1, clips[i].id) << c.what;
        }
        if (c.line != nullptr)
        {
            EXPECT_TRUE (in.hasLine (c.line)) << c.what << "\n" << in.result.summary;
        }
    }

    // Split passes take their own slice of the content.
    const auto split = importOne (onTrack ("t0", cases[3].clip));
    // The clip comes from cases[3], the row "loop before play start", so a row inserted above it
    // has to be matched by a new index here.
    ASSERT_EQ (3u, split.tracks[0].clips.size());
    EXPECT_EQ (2u, split.tracks[0].clips[0].notes.size()); // content 2..4
    EXPECT_EQ (4u, split.tracks[0].clips[1].notes.size()); // content 0..4
    EXPECT_EQ (2u, split.tracks[0].clips[2].notes.size()); // content 0..2
}

TEST (DawProjectImport, SplitLoopsStopAt256Passes)
{
    // The first pass covers only 0.5..1 and holds the note at 0.6, while the later ones cover 0..1
    // and hold both notes, so no pass is empty. Playing 1000 beats would take half a beat and then
    // 1000 more passes, far beyond the limit.
    const auto in = importOne (onTrack ("t0", clipWithNotes ("time=\"0\" duration=\"1000\" playStart=\"0.5\" loopStart=\"0\" loopEnd=\"1\"",
                                                             "<Note time=\"0.6\" duration=\"0.1\"/><Note time=\"0.1\" duration=\"0.1\"/>")));
    EXPECT_EQ (256u, in.tracks[0].clips.size());
    EXPECT_TRUE (in.hasLine ("note: clip \"\" at beat 0.00: loop region starts before play-start; imported as 256 split "
                             "clips (truncated at 256 passes)"));
}

TEST (DawProjectImport, NotesKeysVelocityAndPitchExpression)
{
    // The target element marks the points as pitch; the unit decides whether a value of 150 means
    // semitones or cents.
    const auto bendPoints = [] (const char* unit, const char* points) {
        return juce::String ("<Points unit=\"") + unit + "\"><Target expression=\"pitchBend\"/>" + points + "</Points>";
    };
    struct Case
    {
        const char* what;
        juce::String note;
        int key, velocity;
        float cents;
        std::vector<std::pair<float, float>> bends;
    };
    // A missing key gives 60 and a missing velocity 127, but a velocity that is not a number gives
    // 0; 0.5 * 127 = 63.5 rounds to 64. A single pitch point moves into key and cents: 60.5
    // becomes 61 with -50 cents, and 150 cents is 61.5, thus 62 with -50. Two points stay a curve
    // with positions relative to the length, 1 / 2 beats = 0.5, and the infinite value becomes 0.
    const std::vector<Case> cases {
        { "no key", "<Note time=\"0\" duration=\"2\"/>", 60, 127, 0, {} },
        { "full velocity", "<Note time=\"0\" duration=\"2\" key=\"61\" vel=\"1.0\"/>", 61, 127, 0, {} },
        { "half velocity", "<Note time=\"0\" duration=\"2\" key=\"61\" vel=\"0.5\"/>", 61, 64, 0, {} },
        { "NaN velocity", "<Note time=\"0\" duration=\"2\" key=\"61\" vel=\"nan\"/>", 61, 0, 0, {} },
        { "half semitone up", "<Note time=\"0\" duration=\"2\" key=\"60\">" + bendPoints ("semitones", "<RealPoint time=\"0\" value=\"0.5\"/>") + "</Note>",
          61, 127, -50, {} },
        { "quarter down", "<Note time=\"0\" duration=\"2\" key=\"60\">" + bendPoints ("semitones", "<RealPoint time=\"0\" value=\"-0.25\"/>") + "</Note>",
          60, 127, -25, {} },
        { "cents unit", "<Note time=\"0\" duration=\"2\" key=\"60\">" + bendPoints ("cents", "<RealPoint time=\"0\" value=\"150\"/>") + "</Note>",
          62, 127, -50, {} },
        { "curve", "<Note time=\"0\" duration=\"2\" key=\"60\">" + bendPoints ("semitones", "<RealPoint time=\"0\" value=\"0\"/><RealPoint time=\"1\" value=\"inf\"/>") + "</Note>",
          60, 127, 0, { { 0.0f, 0.0f }, { 0.5f, 0.0f } } },
    };
    for (const auto& c : cases)
    {
        const auto in = importOne (onTrack ("t0", clipWithNotes ("time=\"0\" duration=\"4\"", c.note)));
        ASSERT_EQ (1u, in.tracks[0].clips.size()) << c.what;
        ASSERT_EQ (1u, in.tracks[0].clips[0].notes.size()) << c.what;
        const auto& n = in.tracks[0].clips[0].notes[0];
        EXPECT_EQ (c.key, n.midiNote) << c.what;
        EXPECT_EQ (c.velocity, n.velocity) << c.what;
        EXPECT_FLOAT_EQ (c.cents, n.centsOffset) << c.what;
        ASSERT_EQ (c.bends.size(), n.pitchBendPoints.size()) << c.what;
        for (std::size_t i = 0; i < c.bends.size(); ++i)
        {
            EXPECT_FLOAT_EQ (c.bends[i].first, n.pitchBendPoints[i].pos) << c.what;
            EXPECT_FLOAT_EQ (c.bends[i].second, n.pitchBendPoints[i].semi) << c.what;
        }
    }
    // Skipped notes: key out of range, no duration.
    const auto skipped = importOne (onTrack ("t0", clipWithNotes ("time=\"0\" duration=\"4\"",
                                                                  "<Note time=\"0\" duration=\"1\" key=\"128\"/><Note time=\"0\" duration=\"0\"/>"
                                                                  "<Note time=\"0\" duration=\"1\" key=\"-1\"/>")));
    // Keys 128 and -1 lie just outside 0..127, and the third note has no length. With all its
    // notes skipped, the clip itself is not imported either.
    EXPECT_TRUE (skipped.tracks[0].clips.empty());
}

TEST (DawProjectImport, FreeformNotesReferencesContainersAndAutomation)
{
    // The parts share one document so that the totals in the report can be checked across them;
    // adding a note or clip to one part changes the counts below.
    const juce::String lanes =
        // Freeform notes on a lane, one before the origin.
        "<Lanes track=\"t0\"><Notes><Note time=\"-1\" duration=\"3\" key=\"50\"/><Note time=\"-5\" duration=\"1\"/></Notes>"
        "<Points><RealPoint time=\"0\" value=\"1\"/><RealPoint time=\"1\" value=\"0\"/></Points></Lanes>"
        // A notes element elsewhere, referenced with the referencing clip's timing.
        "<Lanes><Notes id=\"shared\"><Note time=\"0\" duration=\"1\" key=\"70\"/></Notes></Lanes>"
        "<Lanes track=\"t0\"><Clips>"
        "<Clip time=\"10\" duration=\"2\" name=\"Alias\" reference=\"shared\"/>"
        "<Clip time=\"0\" duration=\"2\" name=\"Lost\" reference=\"nowhere\"/>"
        // A looped container: imported once, its inner lanes shifted by its position.
        "<Clip time=\"20\" duration=\"4\" loopStart=\"0\" loopEnd=\"2\" name=\"Box\"><Lanes><Clips>"
        "<Clip time=\"1\" duration=\"1\"><Notes><Note time=\"0\" duration=\"1\" key=\"72\"/></Notes></Clip>"
        "<Clip time=\"9\" duration=\"1\"><Notes><Note time=\"0\" duration=\"1\" key=\"73\"/></Notes></Clip>"
        "</Clips></Lanes></Clip>"
        "</Clips></Lanes>"
        // A lane without a track: its content vanishes without a line.
        "<Lanes><Clips><Clip time=\"0\" duration=\"1\"><Notes><Note time=\"0\" duration=\"1\"/></Notes></Clip></Clips></Lanes>";
    const auto in = importOne (lanes);
    // Of the two freeform notes, the one from -5 to -4 ends before the origin and is dropped. The
    // other runs from -1 to 2 and is cut to 0..2, hence the length of 2.
    ASSERT_EQ (1u, in.notes.size());
    EXPECT_EQ (50, in.notes[0].midiNote);
    EXPECT_FLOAT_EQ (0.0f, in.notes[0].startBeat);
    EXPECT_FLOAT_EQ (2.0f, in.notes[0].lengthBeats);
    const auto& clips = in.tracks[0].clips;
    // The alias and the first clip inside "Box". The second inner clip starts at 9, outside the
    // container's 4 beats, and "Lost" has nothing to import.
    ASSERT_EQ (2u, clips.size()) << in.result.summary;
    EXPECT_FLOAT_EQ (10.0f, clips[0].startBeat);
    EXPECT_EQ (70, clips[0].notes.at (0).midiNote);
    // The container's position plus the inner clip's own time: 20 + 1.
    EXPECT_FLOAT_EQ (21.0f, clips[1].startBeat);
    // The clips contribute keys 70 and 72; the freeform note is counted separately.
    EXPECT_TRUE (in.hasLine ("notes: 2 in clips + 1 freeform"));
    // The lane of points next to the freeform notes is counted but not imported.
    EXPECT_TRUE (in.hasLine ("automation: 1 lanes not imported (tempo/volume/param automation)"));
    EXPECT_TRUE (in.hasLine ("note: container clip \"Box\" has a loop region (unsupported; single pass imported)"));
    EXPECT_TRUE (in.hasLine ("dropped: alias clip \"Lost\": referenced timeline \"nowhere\" not resolvable"));
    // Every note id is distinct and the counter stands past them.
    EXPECT_EQ (4, in.nextNoteId);
}

TEST (DawProjectImport, ReferenceChainsEndAtTheEighthLevel)
{
    // Clip k refers to a Clips element holding clip k+1; the last holds notes.
    const auto chain = [] (int depth) {
        // The clip "Top" refers to c0, and each clip Lk to the next element, so a chain of the
        // given depth needs depth + 1 references before it reaches the note.
        juce::String s = "<Lanes>";
        for (int k = 0; k < depth; ++k)
            s << "<Clips id=\"c" << k << "\"><Clip time=\"0\" duration=\"4\" name=\"L" << k << "\" reference=\"c" << (k + 1)
              << "\"/></Clips>";
        s << "<Clips id=\"c" << depth << "\"><Clip time=\"0\" duration=\"4\"><Notes><Note time=\"0\" duration=\"1\"/></Notes></Clip></Clips>";
        s << "</Lanes><Lanes track=\"t0\"><Clips><Clip time=\"0\" duration=\"4\" name=\"Top\" reference=\"c0\"/></Clips></Lanes>";
        return s;
    };
    // Eight references, from "Top" through L6 to c7: the longest chain that still yields its note.
    EXPECT_TRUE (importOne (chain (7)).hasLine ("notes: 1 in clips"));
    const auto deep = importOne (chain (8));
    EXPECT_TRUE (deep.hasLine ("notes: 0 in clips"));
    // The ninth reference, from L7 to c8, is not followed. The element exists, but the report uses
    // the same wording as for an unknown id.
    EXPECT_TRUE (deep.hasLine ("dropped: alias clip \"L7\": referenced timeline \"c8\" not resolvable")) << deep.result.summary;
}
