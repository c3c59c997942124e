// The DAWproject reader on documents in the shapes other applications write:
// times in seconds under a tempo with a step and a ramp, folder tracks and
// tracks inside tracks with lanes inside lanes, and the metadata file.

#include "DawProjectTestSupport.h"

#include <cmath>

using namespace dawproject_test;

namespace
{
// Runs the reader on one fixture folder's project.xml, which zipDocument places ahead of the
// entries in more. The return value of run is dropped here, so callers must check ok before they
// index the lists.
Import importFixture (const juce::String& folder, std::vector<Entry> more = {})
{
    Import in;
    in.run (zipDocument (fixture (folder + "/project.xml").loadFileAsString(), std::move (more)));
    return in;
}

// Returns the first clip with that name, or null when none matches. The pointer reaches into
// track.clips, so it holds only while that vector stays alive and unchanged.
const Sonvale::Clip* clipNamed (const Sonvale::Track& track, const juce::String& name)
{
    for (const auto& c : track.clips)
        if (c.name == name)
            return &c;
    return nullptr;
}

// One row per clip, in beats. Note starts count from the clip's own start: "Ramp" begins at beat 8
// and its note at 0.
struct Expected
{
    const char* clip;
    double start, length;
    double noteStart, noteLength;
    int loopCount;
};
} // namespace

TEST (DawProjectShapes, SecondsAreReadThroughTheTempoWithItsStepAndRamp)
{
    const auto in = importFixture ("seconds");
    ASSERT_TRUE (in.ok);
    ASSERT_EQ (1u, in.tracks.size());
    const auto& keys = in.tracks[0];

    // 120 bpm held to beat 8 (4 s), then a ramp 60 -> 120 bpm over beats 8..16.
    const double rampBeatAfter2s = 8.0 + 8.0 * std::expm1 (7.5 * 2.0 / 60.0);
    // On the ramp the tempo climbs 60 bpm over 8 beats, 7.5 bpm per beat, so t seconds after beat
    // 8 the position is 8 + 8 * (exp (7.5 * t / 60) - 1). Two seconds give about 10.27, a length
    // of 2.27 beats; a one-second note there lasts about 1.07.
    const std::vector<Expected> cases {
        { "Held", 4.0, 2.0, 1.0, 0.5, 1 },
        { "Ramp", 8.0, rampBeatAfter2s - 8.0, 0.0, 8.0 * std::expm1 (7.5 / 60.0), 1 },
        { "Beats inside", 2.0, 2.0, 1.0, 0.5, 1 },
        { "Loop", 0.0, 4.0, 0.5, 0.25, 4 },
    };
    for (const auto& c : cases)
    {
        const auto* clip = clipNamed (keys, c.clip);
        // A failed ASSERT leaves the test body, so the null pointer is never dereferenced below.
        ASSERT_NE (nullptr, clip) << c.clip;
        // The expected value is worked out in double and rounded once to float, then compared
        // exactly with no tolerance.
        EXPECT_EQ ((float) c.start, clip->startBeat) << c.clip;
        EXPECT_EQ ((float) c.length, clip->lengthBeats) << c.clip;
        EXPECT_EQ (c.loopCount, clip->loopCount) << c.clip;
        // Holds for "Loop" too: its four passes show up in loopCount, not as copies of the note.
        ASSERT_EQ (1u, clip->notes.size()) << c.clip;
        EXPECT_EQ ((float) c.noteStart, clip->notes[0].startBeat) << c.clip;
        EXPECT_EQ ((float) c.noteLength, clip->notes[0].lengthBeats) << c.clip;
    }
    // Needs no null check, because the table above includes "Loop" and has already asserted that
    // it exists.
    const auto* loop = clipNamed (keys, "Loop");
    EXPECT_EQ (0.0f, loop->loopStartBeat);
    // One beat of loop in a clip of four beats gives the loopCount of 4 expected above.
    EXPECT_EQ (1.0f, loop->loopLengthBeats);

    // A freeform note at 4 + 8 ln 2 seconds: beat 16, where the ramp ends.
    ASSERT_EQ (1u, in.notes.size());
    // Putting 8 ln 2 seconds into the ramp formula gives 8 * (exp (ln 2) - 1) = 8 beats past beat
    // 8.
    EXPECT_EQ (16.0f, in.notes[0].startBeat);
    EXPECT_EQ (1.0f, in.notes[0].lengthBeats);
    // hasLine matches a complete line of the summary, so any rewording of the report has to be
    // repeated here.
    EXPECT_TRUE (in.hasLine ("note: times in seconds converted to beats through the document's tempo"));
}

TEST (DawProjectShapes, TempoAutomationBecomesTheTempoMap)
{
    const auto in = importFixture ("seconds");
    ASSERT_TRUE (in.ok);
    // Beat 8 appears twice because a step needs both sides: 120 ends the hold and 60 starts the
    // ramp. Their order matters, since swapping them would describe a different tempo curve.
    const std::vector<std::pair<double, double>> expected { { 0.0, 120.0 }, { 8.0, 120.0 }, { 8.0, 60.0 }, { 16.0, 120.0 } };
    ASSERT_EQ (expected.size(), in.result.tempo.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (expected[i].first, in.result.tempo[i].beat) << i;
        EXPECT_EQ (expected[i].second, in.result.tempo[i].bpm) << i;
    }

    // Tempo automation timed in seconds: a hold and a ramp linear in seconds.
    struct Case
    {
        const char* what;
        juce::String points;
        double noteSeconds, expectedBeat;
    };
    // Worked through: 2 s at 120 bpm is 4 beats, plus 1 s at 60 makes 5. The ramp covers t + t * t
    // / 4 beats after t seconds, so 1.25 after one second and 3 after two; another half second at
    // 120 adds 1, giving 4.
    const std::vector<Case> cases {
        { "held, then slower", "<RealPoint time=\"0\" value=\"120\" interpolation=\"hold\"/><RealPoint time=\"2\" value=\"60\"/>",
          3.0, 5.0 },
        { "ramp over seconds", "<RealPoint time=\"0\" value=\"60\" interpolation=\"linear\"/><RealPoint time=\"2\" value=\"120\"/>",
          1.0, 1.25 },
        { "after a ramp over seconds", "<RealPoint time=\"0\" value=\"60\" interpolation=\"linear\"/><RealPoint time=\"2\" value=\"120\"/>",
          2.5, 4.0 },
    };
    for (const auto& c : cases)
    {
        // The Transport tempo of 120 alone would put the notes at beats 6, 2 and 5, so no case can
        // pass unless the automation is used. The note sits directly in the lane, outside a clip,
        // and is therefore looked up in one.notes.
        const auto xml = "<?xml version=\"1.0\"?><Project version=\"1.0\"><Application name=\"x\" version=\"1\"/>"
                         "<Transport><Tempo value=\"120\" unit=\"bpm\"/></Transport><Structure><Track id=\"t\" contentType=\"notes\"/>"
                         "</Structure><Arrangement><TempoAutomation timeUnit=\"seconds\" unit=\"bpm\">"
                         + c.points + "</TempoAutomation><Lanes timeUnit=\"seconds\"><Lanes track=\"t\"><Notes><Note time=\""
                         + juce::String (c.noteSeconds) + "\" duration=\"0.5\" channel=\"0\" key=\"60\"/></Notes></Lanes></Lanes>"
                           "</Arrangement></Project>";
        Import one;
        ASSERT_TRUE (one.run (zipDocument (xml))) << c.what;
        ASSERT_EQ (1u, one.notes.size()) << c.what;
        EXPECT_EQ ((float) c.expectedBeat, one.notes[0].startBeat) << c.what;
    }
}

TEST (DawProjectShapes, NestedFoldersAndLanesInLanesKeepEveryTrackAndClip)
{
    const auto in = importFixture ("nested");
    ASSERT_TRUE (in.ok);
    // The order counts as well as the names, because the table below picks tracks by index: 1 is
    // Piano, 3 Violin, 5 Layer Child.
    const std::vector<juce::String> names { "Band", "Piano", "Strings", "Violin", "Layer", "Layer Child" };
    ASSERT_EQ (names.size(), in.tracks.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ (names[i], in.tracks[i].name) << i;
    EXPECT_FLOAT_EQ (0.5f, in.tracks[1].volume); // the folder's gain baked in
    EXPECT_FLOAT_EQ (0.5f, in.tracks[3].volume);

    struct Placed
    {
        std::size_t track;
        const char* clip;
        // The note start is relative to the clip, so "Loose" at beat 2 with 0.75 sounds at beat
        // 2.75.
        float start, length, noteStart;
        int key;
    };
    const std::vector<Placed> cases {
        { 1, "Chords", 4.0f, 4.0f, 0.5f, 60 },
        { 3, "Line", 8.0f, 2.0f, 0.5f, 76 },
        { 5, "Loose", 2.0f, 2.0f, 0.75f, 55 },
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ (1u, in.tracks[c.track].clips.size()) << c.clip;
        const auto& clip = in.tracks[c.track].clips[0];
        EXPECT_EQ (c.clip, clip.name);
        EXPECT_EQ (c.start, clip.startBeat) << c.clip;
        EXPECT_EQ (c.length, clip.lengthBeats) << c.clip;
        ASSERT_EQ (1u, clip.notes.size()) << c.clip;
        EXPECT_EQ (c.noteStart, clip.notes[0].startBeat) << c.clip;
        EXPECT_EQ (c.key, clip.notes[0].midiNote) << c.clip;
    }
    // The six include the group rows, matching the size of in.tracks. fromUTF8 is needed because
    // the three escaped bytes form a single character, which a plain char literal would not yield
    // in a juce::String.
    EXPECT_TRUE (in.hasLine ("tracks: 6 imported (3 groups flattened to placeholder rows; group gain/mute baked into children "
                             + juce::String::fromUTF8 ("\xe2\x80\x94") + " no bus routing yet)"));
    EXPECT_TRUE (in.hasLine ("notes: 3 in clips"));
}

TEST (DawProjectShapes, MetadataFieldsAreNamedInTheReport)
{
    Import in;
    ASSERT_TRUE (in.run (zipDocument (fixture ("readme-example/project.xml").loadFileAsString(),
                                      { { "metadata.xml", textBytes (fixture ("metadata/metadata.xml").loadFileAsString()) } })));
    EXPECT_TRUE (in.hasLine ("dropped: project metadata Title \"Night Drive\""));
    EXPECT_TRUE (in.hasLine ("dropped: project metadata Artist \"Ada Example\""));
    EXPECT_TRUE (in.hasLine ("dropped: project metadata Comment \"mixed twice on headphones\""));
    // Searches the whole summary rather than one exact line, so a mention in any wording fails.
    EXPECT_FALSE (in.result.summary.contains ("Genre")); // empty fields say nothing

    // A fresh Import, since run does not itself empty the lists left by an earlier call.
    Import broken;
    // The metadata breaks off with its tags still open. The import must succeed all the same and
    // report the loss in one line.
    ASSERT_TRUE (broken.run (zipDocument (fixture ("readme-example/project.xml").loadFileAsString(),
                                          { { "metadata.xml", textBytes ("<MetaData><Title>") } })));
    EXPECT_TRUE (broken.hasLine ("dropped: project metadata (metadata.xml could not be read)"));
}

TEST (DawProjectShapes, SignatureChangesMarkersAndNoteCurvesAreNamedInTheReport)
{
    const auto curve = [] (const char* expression) {
        // The explicit juce::String is required, as two plain char pointers cannot be joined with
        // +.
        return juce::String ("<Points unit=\"normalized\"><Target expression=\"") + expression
               + "\"/><RealPoint time=\"0\" value=\"0.5\"/><RealPoint time=\"1\" value=\"1\"/></Points>";
    };
    // The clip is 4 beats long and loops over 2, so its note plays twice. Counting curves per pass
    // would report 4 instead of 2.
    const auto xml = "<?xml version=\"1.0\"?><Project version=\"1.0\"><Application name=\"x\" version=\"1\"/>"
                     "<Structure><Track id=\"t\" contentType=\"notes\"/></Structure><Arrangement>"
                     "<TimeSignatureAutomation><Target parameter=\"ts\"/><TimeSignaturePoint time=\"0\" numerator=\"4\" denominator=\"4\"/>"
                     "<TimeSignaturePoint time=\"8\" numerator=\"3\" denominator=\"4\"/></TimeSignatureAutomation>"
                     "<Markers><Marker time=\"4\" name=\"Verse\"/></Markers><Lanes><Lanes track=\"t\"><Clips>"
                     "<Clip time=\"0\" duration=\"4\" loopStart=\"0\" loopEnd=\"2\"><Notes><Note time=\"0\" duration=\"1\" channel=\"0\" key=\"60\">"
                     + curve ("gain") + curve ("pitchBend") + curve ("timbre")
                     + "</Note></Notes></Clip></Clips></Lanes></Lanes></Arrangement></Project>";
    Import in;
    ASSERT_TRUE (in.run (zipDocument (xml)));
    // The count covers both points in the document, including the one at time 0.
    EXPECT_TRUE (in.hasLine ("dropped: time-signature changes: 2 points of signature automation (the first signature is kept)"));
    EXPECT_TRUE (in.hasLine ("dropped: markers: 1 arrangement markers"));
    // Counted once per note, however often its looped clip repeats it.
    EXPECT_TRUE (in.hasLine ("note expressions: 2 curves other than pitch not imported"));
    ASSERT_EQ (1u, in.tracks[0].clips.size());
    // The pitchBend curve's two points arrive on the note itself, which is why only gain and
    // timbre are counted as not imported.
    EXPECT_EQ (2u, in.tracks[0].clips[0].notes[0].pitchBendPoints.size());
}
