/*
 * Runs clips, automation clips and automation lanes through the project's text format in both
 * directions. Two golden tests fill a Project, write it, compare sections with a stored file, then
 * read the text into a second Project to see which values come back changed. The other tests hand
 * the reader text of their own through doc: short field lists, out-of-range numbers, repeated keys
 * and clips on missing tracks.
 */
#include "FormatTestSupport.h"

#include <functional>

using formats_test::doc;
using formats_test::Project;
using formats_test::sectionOf;

namespace
{
// Some of these values cannot come back as set: loopCount 0 returns as 1 and audioVolume 1.5 as 1.
// The golden text is made from this clip, so a changed value may need a new clips.txt.
Sonvale::Clip videoClip()
{
    Sonvale::Clip c;
    c.id = 7;
    c.trackId = 0;
    c.kind = Sonvale::Clip::kindVideo;
    c.name = "Say \"cheese\"";
    c.startBeat = 4.0f;
    c.lengthBeats = 8.0f;
    c.loopCount = 0; // written as 1
    c.loopEventMode = (Sonvale::Clip::LoopEventMode) 2;
    c.audioVolume = 1.5f;
    // Read back as 123.456787: the nearest float is 123.456787109375, which six decimals cut to
    // that. The original double is 2e-9 away and would fail the tolerance of 1e-9.
    c.videoMarkers = { { 123.456789, 2.0 } };
    c.videoFps = 25.0f;
    c.videoIsImageSequence = true;
    c.videoSeqStartNumber = 10;
    auto& v = c.videoParams;
    v.scale = 0.5f;
    v.blendMode = 2;
    // Slots 0 to 2 stay unset, so the text has to carry the slot number and not just the effect's
    // place among the used ones.
    v.effects[3].type = 5;
    v.effects[3].params[0] = 0.5f;
    v.mask.type = 1;
    v.stabStrength = 0.75f;
    v.transitionIn = { 2, 0.5f };
    v.speedKeys = { { 0.0f, 1.0f, 0 }, { 0.5f, 2.0f, 1 } };
    v.speedRampEnabled = true;
    v.fadeInBeats = 1.0f;
    v.fadeOutCurve = 3;
    c.generator.type = Sonvale::GeneratorSpec::typeGradient;
    c.generator.shaderSource = "void main(){}";
    c.generator.colourA = 0xff000000u;
    c.generator.gradientAngle = 45.0f;
    c.generator.params = { { "b", 2.0 }, { "a", 0.1 } };
    return c;
}
} // namespace

TEST (ProjectTextClips, EntryGoldenAndRepairs)
{
    Project p;
    p.tracks.emplace_back (0);
    auto v = videoClip();
    p.tracks[0].clips.push_back (v);
    Sonvale::Clip audio;
    audio.id = 8;
    audio.kind = Sonvale::Clip::kindAudio;
    audio.audioFilePath = "/a/b.wav";
    // Below the range, where the video clip's 1.5 is above it. The two come back as 0 and 1, which
    // covers both ends of the clamp.
    audio.audioVolume = -0.2f;
    audio.audioStretchMode = 1;
    audio.audioMarkers = { { 0.5, 1.0 }, { 1.0, 2.0 } };
    audio.ccAutomation = { { 7, 0.5f, 100 } };
    p.tracks[0].clips.push_back (audio);
    Sonvale::Clip bare;
    bare.id = 9;
    bare.kind = Sonvale::Clip::kindVideo;
    p.tracks[0].clips.push_back (bare);

    const auto text = p.write();
    formats_test::expectGolden (sectionOf (text, "clips:"), "clips.txt");

    Project q;
    ASSERT_TRUE (q.read (text)) << q.report.error;
    ASSERT_EQ (q.tracks[0].clips.size(), 3u);
    const auto& c = q.tracks[0].clips[0];
    EXPECT_EQ (c.name, v.name);
    EXPECT_EQ (c.loopCount, 1);
    EXPECT_EQ (c.loopEventMode, Sonvale::Clip::LoopEventMode::StartsOnly);
    EXPECT_FLOAT_EQ (c.audioVolume, 1.0f);
    ASSERT_EQ (c.videoMarkers.size(), 1u);
    EXPECT_NEAR (c.videoMarkers[0].s, 123.456787, 1e-9);
    EXPECT_FLOAT_EQ (c.videoParams.scale, 0.5f);
    EXPECT_EQ (c.videoParams.blendMode, 2);
    EXPECT_EQ (c.videoParams.effects[3].type, 5);
    EXPECT_FLOAT_EQ (c.videoParams.effects[3].params[0], 0.5f);
    EXPECT_EQ (c.videoParams.mask.type, 1);
    EXPECT_FLOAT_EQ (c.videoParams.stabStrength, 0.75f);
    EXPECT_EQ (c.videoParams.transitionIn.type, 2);
    ASSERT_EQ (c.videoParams.speedKeys.size(), 2u);
    EXPECT_TRUE (c.videoParams.speedRampEnabled);
    EXPECT_EQ (c.videoParams.fadeOutCurve, 3);
    EXPECT_EQ (c.generator.type, Sonvale::GeneratorSpec::typeGradient);
    EXPECT_EQ (c.generator.shaderSource, v.generator.shaderSource);
    EXPECT_FLOAT_EQ (c.generator.gradientAngle, 45.0f);
    EXPECT_EQ (c.generator.params.size(), 2u);
    EXPECT_TRUE (c.videoIsImageSequence);
    EXPECT_EQ (c.videoSeqStartNumber, 10);
    EXPECT_FLOAT_EQ (q.tracks[0].clips[1].audioVolume, 0.0f);
    EXPECT_EQ (q.tracks[0].clips[1].audioMarkers.size(), 2u);
    EXPECT_EQ (q.tracks[0].clips[1].ccAutomation.size(), 1u);
    EXPECT_TRUE (q.tracks[0].clips[2].videoFilePath.isEmpty());
}

// Each case adds its lines to one clip, reads the document and hands that clip to its check. The
// expected values show which mistakes spoil a whole value and which parts are dropped or clamped
// on their own.
TEST (ProjectTextClips, CompositeValuesFollowTheirFieldRules)
{
    // The lines are pasted between the clip's own keys and the tracks header, so they need four
    // leading spaces and a closing line break. Track 0 must exist, or the clip would be dropped.
    const auto clipWith = [] (const std::string& lines) {
        return doc ("clips:\n  - id: 1\n    track: 0\n    kind: 2\n" + lines + "tracks:\n  - id: 0\n");
    };
    struct Case
    {
        std::string lines;
        std::function<void (const Sonvale::Clip&)> check;
    };
    const std::vector<Case> cases = {
        { "    videoTransform: 2:0:0:0:0:0:0:0:1:1:0\n", [] (const auto& c) { EXPECT_FLOAT_EQ (c.videoParams.scale, 1.0f); } },
        { "    videoTransform: 2:0:0:0:0:0:0:0:1:0:3:4:9\n",
          [] (const auto& c) {
              // Thirteen fields are accepted, while the eleven of the case before are ignored as a
              // whole and leave scale at 1. blendMode comes from the twelfth field, 4; the
              // trailing 9 disturbs none of the checked values.
              EXPECT_FLOAT_EQ (c.videoParams.scale, 2.0f);
              EXPECT_FALSE (c.videoParams.visible);
              EXPECT_EQ (c.videoParams.blendMode, 4);
          } },
        { "    videoEffects: 8:1:1:0.5,3:5:1:0.5\n",
          [] (const auto& c) {
              EXPECT_EQ (c.videoParams.effects[3].type, 5);
              EXPECT_FLOAT_EQ (c.videoParams.effects[3].params[0], 0.5f);
              EXPECT_FLOAT_EQ (c.videoParams.effects[3].params[1], 0.0f);
              // The entry for slot 8 is dropped: it neither lands in one of these slots nor stops
              // the entry for slot 3 after it.
              for (int k : { 0, 1, 2, 4, 5, 6, 7 })
                  EXPECT_EQ (c.videoParams.effects[(size_t) k].type, -1);
          } },
        { "    videoSpeedRamp: 1:0\n",
          [] (const auto& c) {
              EXPECT_TRUE (c.videoParams.speedRampEnabled);
              EXPECT_FALSE (c.videoParams.speedMaintainPitch);
              // 1:0 holds just the two flags, so there are no keys. With the second flag missing,
              // as in the next case, pitch is maintained.
              EXPECT_TRUE (c.videoParams.speedKeys.empty());
          } },
        { "    videoSpeedRamp: 1\n", [] (const auto& c) { EXPECT_TRUE (c.videoParams.speedMaintainPitch); } },
        { "    generatorType: Solid\n", [] (const auto& c) { EXPECT_EQ (c.generator.type, 0); } },
        { "    audioMarkers: 1:2\n    audioMarkers: 3:4,:5,x\n",
          [] (const auto& c) { EXPECT_EQ (c.audioMarkers.size(), 2u); } },
        { "    generatorParams: a:1,b:2\n    generatorParams: c:3, :4\n",
          [] (const auto& c) {
              // The second generatorParams line replaces the first, so a and b are gone, and the
              // item with nothing before its colon is dropped. A failed ASSERT leaves just this
              // lambda; the loop below goes on.
              ASSERT_EQ (c.generator.params.size(), 1u);
              EXPECT_DOUBLE_EQ (c.generator.params.at ("c"), 3.0);
          } },
        { "    videoStabilize: 1:7\n    videoMask: 1:0.1:0.2:0.3:0.4:0.5\n",
          [] (const auto& c) {
              EXPECT_TRUE (c.videoParams.stabilize);
              EXPECT_FLOAT_EQ (c.videoParams.stabStrength, 1.0f);
              EXPECT_EQ (c.videoParams.mask.type, 0); // six fields: ignored
          } },
        { "    loopEventMode: 1\n    loopCount: -3\n    generatorShaderB64: !!!\n",
          [] (const auto& c) {
              EXPECT_EQ (c.loopEventMode, Sonvale::Clip::LoopEventMode::WindowOverlap);
              EXPECT_EQ (c.loopCount, 1);
              // Text that is not Base64 gives an empty shader and does not make the read fail.
              EXPECT_TRUE (c.generator.shaderSource.isEmpty());
          } },
        // Decoded bytes that end inside a UTF-8 sequence become U+FFFD, not raw bytes.
        { "    generatorShaderB64: eOKC\n",
          [] (const auto& c) { EXPECT_EQ (c.generator.shaderSource, juce::String::fromUTF8 ("x\xEF\xBF\xBD\xEF\xBF\xBD")); } },
    };
    for (const auto& c : cases)
    {
        Project p;
        ASSERT_TRUE (p.read (clipWith (c.lines))) << c.lines;
        ASSERT_EQ (p.tracks[0].clips.size(), 1u) << c.lines;
        // The checks do not name their case, so this adds its lines to any failure inside them.
        SCOPED_TRACE (c.lines);
        c.check (p.tracks[0].clips[0]);
    }
}

// A reference number is a note's position in the file, timeline notes first, then clip notes.
// Notes of a dropped clip still use up their numbers; were they skipped, clip 2's notes would be 2
// and 3, and references 4 and 5 would point nowhere.
TEST (ProjectTextClips, DroppedClipsKeepTheNumberingOfLaterClips)
{
    // Two timeline notes (refs 0, 1); clip 1 on a missing track holds refs
    // 2 and 3; clip 2's notes get 4 and 5.
    const auto text = doc ("notes:\n  - id: 0\n  - id: 1\n"
                           "clips:\n"
                           "  - id: 1\n    track: 9\n    notes:\n      - id: 50\n      - id: 51\n"
                           "  - id: 2\n    track: 0\n    notes:\n      - id: 60\n      - id: 61\n"
                           "    crossLinks:\n      - prev: 4 next: 5 ratio: 3/2 octave: 1\n"
                           "      - prev: 61 next: 0 slaveH: 5 masterH: 4\n"
                           "      - prev: 2 next: 5\n"
                           "links:\n  - id: 0\n    slave: 5\n    master: 1\n    ratio: 2/1\n"
                           "  - id: 1\n    slave: 3\n    master: 1\n    ratio: 2/1\n"
                           "tracks:\n  - id: 0\n");
    Project p;
    ASSERT_TRUE (p.read (text)) << p.report.error;
    ASSERT_EQ (p.tracks[0].clips.size(), 1u);
    const auto& clip = p.tracks[0].clips[0];
    // The third crossLink starts at reference 2, a note of the dropped clip, so it is dropped as
    // well.
    ASSERT_EQ (clip.crossLinks.size(), 2u);
    EXPECT_EQ (clip.crossLinks[0].prevNoteId, 60);
    EXPECT_EQ (clip.crossLinks[0].nextNoteId, 61);
    EXPECT_EQ (clip.crossLinks[0].slaveH, 3);
    EXPECT_EQ (clip.crossLinks[1].prevNoteId, 61); // an id, not a reference number
    EXPECT_EQ (clip.crossLinks[1].nextNoteId, p.notes[0].id);
    EXPECT_EQ (clip.crossLinks[1].slaveH, 5);
    // Link 1 has reference 3 as its slave, again a note of the dropped clip, so just link 0 is
    // left.
    ASSERT_EQ (p.links.size(), 1u);
    EXPECT_EQ (p.links[0].slaveNoteId, 61);
    // One past 61, the highest id among the kept notes, so that a new note cannot clash.
    EXPECT_EQ (p.nextNoteId, 62);
}

TEST (ProjectTextAutomation, ClipsAndLanesGoldenAndRoundTrip)
{
    Project p;
    p.tracks.emplace_back (0);
    p.notes.push_back (Sonvale::Note {});
    // Reading gives timeline notes new ids, so 33 is lost; the velocity lane made for it must then
    // point to the new id.
    p.notes[0].id = 33;
    Sonvale::AutomationClip own;
    own.id = 1;
    // -1 keeps the clip in the project's own list; the one with trackId 0 is stored in its track
    // and read back there.
    own.trackId = -1;
    own.name = "Sweep";
    own.lengthBeats = 4.0f;
    own.loopCount = 0;
    own.ccAutomation = { { 1, 0.5f, 64 } };
    Sonvale::AutomationClipPoint point;
    point.laneId = { 2, 74, 0, -1, "Cutoff" };
    point.beat = 1.0f;
    point.value = 0.25f;
    own.points = { point };
    p.automationClips.push_back (own);
    Sonvale::AutomationClip onTrack;
    onTrack.id = 2;
    onTrack.trackId = 0;
    p.tracks[0].automationClips.push_back (onTrack);

    // The store starts out empty: the four getLane calls fill it, and the index checks after the
    // read rely on this order.
    auto& vol = p.lanes.getLane ({ 0, 0, 0, -1, -1, -1, -1, {} });
    vol.points = { { 2.0f, 0.5f, 0.1f, 0.0f }, { 1.0f, 0.8f, 0.0f, 0.2f } }; // out of order
    p.lanes.getLane ({ 10, 0, -1, -1, 4, 2, -1, "Gain" }).defaultValue = 0.3f;
    p.lanes.getLane ({ 11, 0, 0, -1, -1, -1, -1, {} });                      // track mute
    p.lanes.getLane ({ 14, 0, 0, -1, -1, -1, 33, {} }).points = { { 0.0f, 0.9f, 0, 0 } }; // velocity of one note

    const auto text = p.write();
    formats_test::expectGolden (sectionOf (text, "automationClips:") + "--\n" + sectionOf (text, "automationLanes:"),
                                "automation.txt");

    Project q;
    ASSERT_TRUE (q.read (text)) << q.report.error;
    ASSERT_EQ (q.automationClips.size(), 1u);
    EXPECT_EQ (q.automationClips[0].name, juce::String ("Sweep"));
    EXPECT_EQ (q.automationClips[0].loopCount, 1);
    ASSERT_EQ (q.automationClips[0].points.size(), 1u);
    EXPECT_EQ (q.automationClips[0].points[0].laneId.vst3Name, juce::String ("Cutoff"));
    EXPECT_EQ (q.tracks[0].automationClips.size(), 1u);

    ASSERT_EQ (q.lanes.lanes.size(), 4u); // types 11..18 are read back too
    EXPECT_FLOAT_EQ (q.lanes.lanes[0].points[0].beat, 1.0f); // sorted
    EXPECT_EQ (q.lanes.lanes[1].laneId.nodeId, 4);
    EXPECT_EQ (q.lanes.lanes[1].laneId.portIndex, 2);
    EXPECT_FLOAT_EQ (q.lanes.lanes[1].defaultValue, 0.3f);
    EXPECT_EQ (q.lanes.lanes[2].laneId.type, 11);
    EXPECT_EQ (q.lanes.lanes[0].laneId.nodeId, -1);
    EXPECT_EQ (q.lanes.lanes[3].laneId.type, 14);
    EXPECT_EQ (q.lanes.lanes[3].laneId.noteId, q.notes[0].id); // the note's new id
}

TEST (ProjectTextAutomation, ReaderEdgeCases)
{
    const auto text = doc ("automationClips:\n  - id: 3\n    automationPoints:\n      - laneType: 1 beat: 2\n"
                           "  - id: 4\n    track: -1\n"
                           "automationLanes:\n"
                           "  - laneType: 1 trackId: 0\n    points: 2.5:0.8 2.5 1:0.1:0.5:0.25\n"
                           "  - laneType: 1 trackId: 0 default: 1.7\n    points: 0:0.3\n"
                           "  - laneType: 2 default: -0.3\n"
                           "  - laneType: 14 trackId: 0\n"
                           "  - laneType: 19\n"
                           "tracks:\n  - id: 0\n");
    Project p;
    ASSERT_TRUE (p.read (text)) << p.report.error;
    ASSERT_EQ (p.tracks[0].automationClips.size(), 1u); // no "track" line: track 0
    // The point names just its lane type and beat, so value and trackId fall back to 0.5 and -1.
    EXPECT_FLOAT_EQ (p.tracks[0].automationClips[0].points[0].value, 0.5f);
    EXPECT_EQ (p.tracks[0].automationClips[0].points[0].laneId.trackId, -1);
    ASSERT_EQ (p.automationClips.size(), 1u);
    ASSERT_EQ (p.lanes.lanes.size(), 2u); // merged pan lane, CC lane; note lane without note dropped
    const auto& pan = p.lanes.lanes[0];
    // The second entry's 1.7 is clamped to 1, as the CC lane's -0.3 is to 0.
    EXPECT_FLOAT_EQ (pan.defaultValue, 1.0f);
    // 2.5:0.8 and 1:0.1:0.5:0.25 come from the first pan entry and 0:0.3 from the second, sorted
    // by beat. The bare 2.5 has no value and is dropped.
    ASSERT_EQ (pan.points.size(), 3u);
    EXPECT_FLOAT_EQ (pan.points[0].beat, 0.0f);
    EXPECT_FLOAT_EQ (pan.points[1].tension, 0.5f);
    EXPECT_FLOAT_EQ (p.lanes.lanes[1].defaultValue, 0.0f);

    // A lanes-only file replaces the store; a file without notes, clips,
    // links or lanes leaves it alone.
    Project q;
    // Two lanes are put in beforehand so that replacing them, which leaves one, differs from
    // adding, which would leave three.
    q.lanes.getLane ({ 3, 0, -1, -1, -1, -1, -1, {} });
    q.lanes.getLane ({ 0, 0, 1, -1, -1, -1, -1, {} });
    ASSERT_TRUE (q.read (doc ("automationLanes:\n  - laneType: 1 trackId: 2\n")));
    ASSERT_EQ (q.lanes.lanes.size(), 1u);
    ASSERT_TRUE (q.read (doc ("tracks:\n  - id: 0\n")));
    EXPECT_EQ (q.lanes.lanes.size(), 1u);

    Project empty;
    const auto written = empty.write();
    // The automationClips header is written even with nothing under it, and links follows
    // directly, while an empty lane store leaves out its section altogether.
    EXPECT_NE (written.find ("\nautomationClips:\n\nlinks:\n"), std::string::npos);
    EXPECT_EQ (written.find ("automationLanes:"), std::string::npos);
}
