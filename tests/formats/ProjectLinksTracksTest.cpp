/*
 * Checks the links and tracks sections of the project text. Links name notes by their position in
 * the file, so one test follows ids to positions and back, and another feeds in links that would
 * break the note graph and looks for the warnings. The track tests compare written tracks with a
 * golden file and read them back, then give the reader odd entries to show how it falls back,
 * clamps or drops.
 */
#include "FormatTestSupport.h"

using formats_test::doc;
using formats_test::Project;
using formats_test::sectionOf;

namespace
{
Sonvale::Note noteWithId (int id, int midi = 60)
{
    Sonvale::Note n;
    n.id = id;
    n.midiNote = midi;
    return n;
}

// The id stays 0, so a test that cares sets it afterwards. s is the slave's harmonic and m the
// master's, giving 3/2 by default.
Sonvale::HarmonicLink link (int slave, int master, int s = 3, int m = 2, int oct = 0)
{
    return { 0, slave, master, s, m, oct };
}
} // namespace

TEST (ProjectTextLinks, ReferencesAreNotePositionsAcrossTimelineAndClips)
{
    Project p;
    for (int k = 0; k < 5; ++k)
        p.notes.push_back (noteWithId (100 + k * 7, 60 + k));
    p.tracks.emplace_back (0);
    p.tracks.emplace_back (1);
    Sonvale::Clip first, second;
    first.id = 1;
    first.trackId = 0;
    second.id = 2;
    second.trackId = 1;
    for (int k = 0; k < 3; ++k)
    {
        Sonvale::ClipNote cn;
        cn.id = 900 + k;
        first.notes.edit().push_back (cn);
        cn.id = 950 + k;
        second.notes.edit().push_back (cn);
    }
    p.tracks[0].clips.push_back (first);
    p.tracks[1].clips.push_back (second);
    // Positions run through the timeline notes (0 to 4), the first clip (5 to 7) and the second (8
    // to 10). So 901 and 107 become 6 and 1, and 952 and 900 become 10 and 5. No note has id
    // 12345.
    p.links = { link (100, 114), link (901, 107, 5, 4, -1), link (952, 900, 7, 4, 1), link (100, 12345) };
    p.links[0].id = 40;

    const auto text = p.write();
    formats_test::expectGolden (sectionOf (text, "links:"), "links.txt");

    Project q;
    // Counters that do not start at 1 show that new ids are drawn from the receiving project:
    // notes count from 20, and links take 7 to 9, so link id 40 is not kept.
    q.nextNoteId = 20;
    q.nextLinkId = 7;
    ASSERT_TRUE (q.read (text)) << q.report.error;
    ASSERT_EQ (q.notes.size(), 5u);
    EXPECT_EQ (q.notes[0].id, 20);
    ASSERT_EQ (q.links.size(), 3u); // the link to a deleted note is not read back
    EXPECT_EQ (q.links[0].id, 7);
    EXPECT_EQ (q.links[2].id, 9);
    EXPECT_EQ (q.nextLinkId, 10);
    EXPECT_EQ (q.links[0].slaveNoteId, q.notes[0].id);
    EXPECT_EQ (q.links[0].masterNoteId, q.notes[2].id);
    EXPECT_EQ (q.links[1].slaveNoteId, 901); // clip notes keep their ids
    EXPECT_EQ (q.links[1].masterNoteId, q.notes[1].id);
    EXPECT_EQ (q.links[1].octaveTranspose, -1);
    EXPECT_EQ (q.links[2].slaveNoteId, 952);
    EXPECT_EQ (q.links[2].masterNoteId, 900);
}

TEST (ProjectTextLinks, UnsoundLinksAreDroppedAndReported)
{
    const auto notes = std::string ("notes:\n  - id: 0\n  - id: 1\n  - id: 2\n");
    const auto entry = [] (int s, int m, const char* ratio) {
        return "  - id: 0\n    slave: " + std::to_string (s) + "\n    master: " + std::to_string (m) + "\n    ratio: "
               + ratio + "\n";
    };
    // Read as slave to master, 1 to 0, 2 to 1 and the last 2 to 0 are kept, so one note can have
    // two masters. 0 to 2 is dropped because 2 already leads to 0 through 1. A dropped link does
    // not block a later one: 2 to 0 fails with 0/1 and -3/2, then passes with 7/4.
    const std::string links = "links:\n" + entry (1, 0, "3/2") + entry (2, 1, "5/4") + entry (0, 2, "2/1") // closes a loop
                              + entry (2, 0, "0/1") + entry (1, 1, "2/1") + entry (2, 0, "-3/2")
                              + entry (0, 1, "3/2/1") // ratio ignored, 1/1, but a loop
                              + entry (2, 0, "7/4");
    Project p;
    ASSERT_TRUE (p.read (doc (notes + links)));
    ASSERT_EQ (p.links.size(), 3u);
    EXPECT_EQ (p.links[0].slaveHarmonic, 3);
    EXPECT_EQ (p.links[1].slaveHarmonic, 5);
    EXPECT_EQ (p.links[2].slaveHarmonic, 7);
    const auto warnings = p.report.warnings.joinIntoString ("\n");
    EXPECT_TRUE (warnings.contains ("2 link(s) that would close a loop")) << warnings;
    EXPECT_TRUE (warnings.contains ("2 link(s) with a harmonic of 0 or less")) << warnings;
    EXPECT_TRUE (warnings.contains ("1 link(s) from a note to itself")) << warnings;

    // Alone, the link with the three-part ratio is kept as 1/1, which shows that above it was the
    // loop, not the ratio, that had it dropped.
    Project q;
    ASSERT_TRUE (q.read (doc (notes + "links:\n" + entry (0, 1, "3/2/1"))));
    ASSERT_EQ (q.links.size(), 1u);
    EXPECT_EQ (q.links[0].slaveHarmonic, 1);
    EXPECT_EQ (q.links[0].masterHarmonic, 1);
}

TEST (ProjectTextTracks, EntryGoldenAndRoundTrip)
{
    Project p;
    Sonvale::Track t (0);
    t.name = "Lead";
    t.soundfontName = "FluidR3";
    t.soundfontBank = 128;
    t.adsrAttack = 0.01f;
    t.laneHeightScale = 2.0f;
    Sonvale::Track::SerializedEffect builtIn;
    builtIn.name = "Galactic";
    // nParams is not set here, yet it is read back as 3, the number of values.
    builtIn.params = { 0.5f, 0.25f, 1.0f };
    builtIn.dryWet = 0.5f;
    Sonvale::Track::SerializedEffect padded;
    padded.name = "Mackity";
    // More parameters than values: the list comes back filled up to five entries.
    padded.nParams = 5;
    padded.params = { 0.1f, 0.2f };
    padded.bypassed = true;
    Sonvale::Track::SerializedEffect vst;
    vst.type = Sonvale::Track::SerializedEffect::typeVST3;
    vst.name = "Comp";
    vst.pluginId = "VST3-Comp-1234";
    vst.manufacturer = "Acme";
    // These bytes are not text, so the length is given and the state must survive as binary data.
    vst.state = juce::MemoryBlock ("\x01\x02\x03\xff", 4);
    t.effectChain = { builtIn, padded, vst };
    p.tracks.push_back (t);
    Sonvale::Track plain (1);
    p.tracks.push_back (plain);

    // Instrument, mute and solo travel in keys of their own.
    Sonvale::Track inst (2);
    inst.muted = true;
    inst.soloed = true;
    inst.synthType = Sonvale::SynthType::HostedVST3;
    inst.vst3PluginId = "VST3-Synth";
    inst.vst3PluginName = "Synth";
    inst.vst3State = juce::MemoryBlock ("abc", 3);
    inst.dx7PatchIndex = 12;
    inst.diffSingerVoice = "voice";
    inst.utauVoicebankName = "bank";
    inst.utauFlags = "g-5";
    inst.dsLanguage = "ja";
    // 0.8125 is 13/16, exact in binary but in need of four decimals, so the exact comparison below
    // fails if the text is rounded shorter.
    inst.dsExprTension = 0.8125f;
    p.tracks.push_back (inst);

    const auto text = p.write();
    // Runs from the tracks header to the end of the text, so anything written after the tracks is
    // compared too. Without the header, find gives npos and substr throws.
    formats_test::expectGolden (text.substr (text.find ("tracks:\n")), "tracks.txt");

    Project q;
    ASSERT_TRUE (q.read (text)) << q.report.error;
    ASSERT_EQ (q.tracks.size(), 3u);
    const auto& a = q.tracks[0];
    EXPECT_EQ (a.name, juce::String ("Lead"));
    EXPECT_EQ (a.color, t.color);
    EXPECT_EQ (a.soundfontBank, 128);
    EXPECT_FLOAT_EQ (a.laneHeightScale, 2.0f);
    EXPECT_EQ (a.adsrAttack, 0.01f) << "the one-decimal key alone gives 0";
    EXPECT_EQ (q.tracks[2].utauFlags, inst.utauFlags);
    EXPECT_EQ (q.tracks[2].dsLanguage, inst.dsLanguage);
    EXPECT_EQ (q.tracks[2].dsExprTension, inst.dsExprTension);
    ASSERT_EQ (a.effectChain.size(), 3u);
    EXPECT_EQ (a.effectChain[0].nParams, 3);
    EXPECT_FLOAT_EQ (a.effectChain[0].dryWet, 0.5f);
    EXPECT_EQ (a.effectChain[1].params.size(), 5u);
    EXPECT_TRUE (a.effectChain[1].bypassed);
    EXPECT_EQ (a.effectChain[2].type, Sonvale::Track::SerializedEffect::typeVST3);
    EXPECT_EQ (a.effectChain[2].pluginId, vst.pluginId);
    EXPECT_EQ (a.effectChain[2].state, vst.state);
    EXPECT_TRUE (q.tracks[1].effectChain.empty());
    const auto& b = q.tracks[2];
    EXPECT_TRUE (b.muted);
    EXPECT_TRUE (b.soloed);
    EXPECT_EQ (b.synthType, Sonvale::SynthType::HostedVST3);
    EXPECT_EQ (b.vst3PluginId, inst.vst3PluginId);
    EXPECT_EQ (b.vst3PluginName, inst.vst3PluginName);
    EXPECT_EQ (b.vst3State, inst.vst3State);
    EXPECT_EQ (b.dx7PatchIndex, 12);
    EXPECT_EQ (b.diffSingerVoice, inst.diffSingerVoice);
    EXPECT_EQ (b.utauVoicebankName, inst.utauVoicebankName);
}

TEST (ProjectTextTracks, ReaderEdgeCases)
{
    const auto text = doc ("tracks:\n"
                           "  - id: 2\n    channel: 3\n    laneHeightScale: 9\n    external: 1\n"
                           "    adsr: [1.0, 2.0, 3.0]\n    color: \"#FF8000\"\n"
                           "    effectChain:\n"
                           "      - type: VST3\n        bypassed: 1\n"
                           "      - type: vst3 name: Verb bypassed: true\n"
                           "      - type: x\n        p0: 0.5\n        p12: 2\n"
                           "  - id: 2\n    name: \"second\"\n"
                           "    - id: 5\n    laneHeightScale: 0.25\n"
                           "  - id: -1\n"
                           "  - id: 6\n    effectChain:\n      - type: airwindows name: Verb bypassed: true\n"
                           "        state: \"99999999999.ABCD\"\n");
    Project p;
    ASSERT_TRUE (p.read (text)) << p.report.error;
    ASSERT_EQ (p.tracks.size(), 3u); // id 2 once, 5, 6; -1 dropped
    const auto& a = p.tracks[0];
    EXPECT_EQ (a.id, 2);
    EXPECT_EQ (a.name, juce::String()); // no "name" line: empty, not "Track 3"
    EXPECT_EQ (a.midiChannel, 3);
    // 9 is clamped to 5; at the other end, track 5 has 0.25 and comes back with 1.
    EXPECT_FLOAT_EQ (a.laneHeightScale, 5.0f);
    // external does not take 1 as true, whereas bypassed does below.
    EXPECT_FALSE (a.useExternalInstrument);
    // An adsr list of three values is ignored, its 1.0 included.
    EXPECT_FLOAT_EQ (a.adsrAttack, -1.0f);
    EXPECT_EQ (a.color.getARGB(), 0x00ff8000u); // six digits: alpha 0
    ASSERT_EQ (a.effectChain.size(), 3u);
    EXPECT_EQ (a.effectChain[0].type, 1);
    EXPECT_TRUE (a.effectChain[0].bypassed);
    // The type is found in either case, VST3 or vst3. This later item of the chain may also hold
    // several keys on one line.
    EXPECT_EQ (a.effectChain[1].type, 1);
    EXPECT_EQ (a.effectChain[1].name, juce::String ("Verb"));
    EXPECT_TRUE (a.effectChain[1].bypassed);
    EXPECT_EQ (a.effectChain[2].type, 0);
    // p12 is the highest index given, so the list grows to 13 entries and the gap after p0 is
    // filled in.
    EXPECT_EQ (a.effectChain[2].params.size(), 13u);
    EXPECT_FLOAT_EQ (a.effectChain[2].params[0], 0.5f);
    EXPECT_EQ (a.effectChain[2].nParams, 13);
    // Track 5's id line is indented deeper than the others and still starts a new track.
    EXPECT_FLOAT_EQ (p.tracks[1].laneHeightScale, 1.0f);
    // As the first item of a chain the whole rest of the line is the type.
    ASSERT_EQ (p.tracks[2].effectChain.size(), 1u);
    EXPECT_EQ (p.tracks[2].effectChain[0].type, 0);
    // The type took in the words after it, so no name was split off, unlike in the second item of
    // track 2's chain.
    EXPECT_TRUE (p.tracks[2].effectChain[0].name.isEmpty());
    EXPECT_EQ (p.tracks[2].effectChain[0].state.getSize(), 0u); // impossible size refused
    EXPECT_TRUE (p.report.warnings.joinIntoString (" ").contains ("impossible size"));
}
