// The DAWproject writer: the golden document, the schema, the archive's
// entries, the value mapping of notes and channels, and the round trip
// through the reader. Regenerate the golden with ZIBRO_UPDATE_GOLDEN=1 and
// review the diff.

#include "DawProjectTestSupport.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace dawproject_test;

namespace
{
// Start and length are in beats. Bend points and the muted flag are not parameters: a test that
// needs them sets them on the returned note before storing it.
Sonvale::Note note (int id, int track, int key, float start, float length, int velocity = 100, float cents = 0.0f)
{
    Sonvale::Note n;
    n.id = id;
    n.trackId = track;
    n.midiNote = key;
    n.startBeat = start;
    n.lengthBeats = length;
    n.velocity = velocity;
    n.centsOffset = cents;
    return n;
}

// The position is a fraction of the note's length, not a beat: 0.5 on a note of two beats is
// written as time 1.000000.
Sonvale::PitchBendPoint bend (float pos, float semi)
{
    Sonvale::PitchBendPoint p;
    p.pos = pos;
    p.semi = semi;
    return p;
}

// The manufacturer follows from the id, so an entry without an id has neither.
Sonvale::Track::SerializedEffect effect (int type, const juce::String& name, const juce::String& id = {},
                                         const juce::String& state = {}, bool bypassed = false)
{
    Sonvale::Track::SerializedEffect fx;
    fx.type = type;
    fx.name = name;
    fx.pluginId = id;
    fx.manufacturer = id.isNotEmpty() ? "Acme" : "";
    fx.bypassed = bypassed;
    // The byte count leaves out the terminating zero, so "dly" becomes exactly three bytes and can
    // be compared with the archive entry as text.
    if (state.isNotEmpty())
        fx.state.append (state.toRawUTF8(), state.getNumBytesAsUTF8());
    return fx;
}

// The arguments that every export call takes, with two time signatures by default so that the
// tests can show that only the one at beat 0 is written.
struct Session
{
    std::vector<Sonvale::Note> notes;
    std::vector<Sonvale::Track> tracks;
    std::vector<TimeSignatureMarker> markers { { 0.0, 3, 4 }, { 8.0, 6, 8 } };
    double bpm = 96.5;
};

// Two tracks: a hosted instrument with a chain of every kind of entry, and a
// built-in instrument; notes with detune, bends and one muted.
Session session()
{
    using FX = Sonvale::Track::SerializedEffect;
    Session s;
    Sonvale::Track lead (3);
    // The ampersand and the quotes have to be escaped in an XML attribute; the round trip compares
    // the name after it has been read back.
    lead.name = "Lead & \"Pad\"";
    lead.color = Sonvale::ArgbColour (0xffff0000u);
    lead.volume = 0.75f;
    lead.pan = -0.5f;
    lead.soloed = true;
    lead.synthType = Sonvale::SynthType::HostedVST3;
    lead.vst3PluginId = "VST3-Synth-1234";
    lead.vst3PluginName = "Synth";
    lead.vst3State.append ("inst", 4);
    // The positions matter. The built-in effect is entry 0, the entry with neither name nor id is
    // 1 and yields no device, and the bypassed delay is 2. Tests look for the delay under index 2,
    // so inserting or reordering entries here changes the expected ids, file names and golden
    // document.
    lead.effectChain = { effect (FX::typeBuiltIn, "Console7"), effect (FX::typeVST3, "", ""),
                         effect (FX::typeVST3, "Delay", "VST3-Delay-9", "dly", true) };
    Sonvale::Track bass (7);
    // An empty name makes the writer leave out the name attribute, which ValueMapping checks.
    bass.name = "";
    // An alpha other than ff, so that its loss on export becomes visible.
    bass.color = Sonvale::ArgbColour (0x8000ff80u);
    bass.muted = true;
    s.tracks = { lead, bass };

    s.notes.push_back (note (1, 3, 60, 0.0f, 1.0f, 127));
    s.notes.push_back (note (2, 3, 64, 1.0f, 2.0f, 64, 25.0f));
    // The 30 cents come on top of both bend values, which gives 0.3 and 2.3 semitones in the
    // document.
    auto bent = note (3, 7, 40, 2.0f, 2.0f, 100, 30.0f);
    bent.pitchBendPoints = { bend (0.0f, 0.0f), bend (0.5f, 2.0f) };
    s.notes.push_back (bent);
    // This note would end at beat 51, far behind all the others, so a clip length that wrongly
    // counted it would stand out at once.
    auto muted = note (4, 7, 41, 50.0f, 1.0f);
    muted.muted = true;
    s.notes.push_back (muted);
    s.notes.push_back (note (5, 99, 50, 5.0f, 1.5f)); // no such track: counts in the length only
    return s;
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
{
    return juce::parseXML (text);
}

// Searches depth first and returns the first match in document order, or null if there is none;
// the tests also use the null to show that an element was not written. The pointer belongs to the
// tree under root and is valid only as long as that tree.
juce::XmlElement* findById (juce::XmlElement& root, const juce::String& id)
{
    if (root.getStringAttribute ("id") == id)
        return &root;
    for (auto* c : root.getChildIterator())
        if (auto* found = findById (*c, id))
            return found;
    return nullptr;
}

std::string readFile (const juce::File& f)
{
    // Binary mode keeps line endings as they are on disk, so the golden is compared byte for byte.
    // A file that cannot be opened yields an empty string and thus shows up as a mismatch.
    std::ifstream in (f.getFullPathName().toStdString(), std::ios::binary);
    std::stringstream b;
    b << in.rdbuf();
    return b.str();
}
} // namespace

TEST (DawProjectExport, DocumentMatchesGoldenAndSchema)
{
    auto s = session();
    // Only note 1 has a frequency of its own; for the others 0 is returned here and a negative
    // value in ValueMapping.
    const auto frequencyOf = [] (int32_t id) { return id == 1 ? 446.0f : 0.0f; };
    juce::StringArray report;
    const auto text = DawProjectExporter::buildProjectDocument (s.notes, s.tracks, s.bpm, s.markers, frequencyOf, &report);

    const auto golden = fixture ("golden-project.xml");
    // The rewrite happens before the comparison reads the file, so in such a run the comparison no
    // longer holds the writer to its earlier output.
    if (std::getenv ("ZIBRO_UPDATE_GOLDEN") != nullptr)
        golden.replaceWithText (text);
    EXPECT_EQ (readFile (golden), text.toStdString());
    EXPECT_TRUE (report.isEmpty());

    zibrotest::ScopedTempHome home;
    bool skipped = false;
    const auto errors = schemaErrors (text, juce::File (home.root().string()), skipped);
    // The skip comes after the golden comparison, so that part still counts on a machine without
    // the tool; a failure recorded before a skip keeps the test failed.
    if (skipped)
        GTEST_SKIP() << "xmllint is not installed";
    EXPECT_EQ ("", errors);
}

// Does not call the exporter. If this fails together with the schema check above, look at the
// schema or the tool first rather than at the writer.
TEST (DawProjectExport, ExampleProjectFixtureValidatesAgainstTheSchema)
{
    zibrotest::ScopedTempHome home;
    bool skipped = false;
    const auto errors = schemaErrors (fixture ("readme-example/project.xml").loadFileAsString(),
                                      juce::File (home.root().string()), skipped);
    if (skipped)
        GTEST_SKIP() << "xmllint is not installed";
    EXPECT_EQ ("", errors);
}

TEST (DawProjectExport, ValueMapping)
{
    auto s = session();
    const auto frequencyOf = [] (int32_t id) { return id == 1 ? 446.0f : -3.0f; };
    const auto root = parse (DawProjectExporter::buildProjectDocument (s.notes, s.tracks, s.bpm, s.markers, frequencyOf));
    ASSERT_NE (nullptr, root);

    // Only the first time signature; the colour without alpha.
    EXPECT_EQ ("3", findById (*root, "tsig")->getStringAttribute ("numerator"));
    EXPECT_EQ ("#FF0000", findById (*root, "track0")->getStringAttribute ("color"));
    EXPECT_EQ ("#00FF80", findById (*root, "track1")->getStringAttribute ("color"));
    EXPECT_FALSE (findById (*root, "track1")->hasAttribute ("name"));
    // Pan goes from -1..1 to 0..1: (-0.5 + 1) / 2 = 0.25.
    EXPECT_EQ ("0.250000", findById (*root, "pan0")->getStringAttribute ("value"));

    // The chain keeps its positions in ids and entry names, also past entries without a device.
    auto* fx = findById (*root, "vst3fx0_2");
    ASSERT_NE (nullptr, fx);
    // The delay is bypassed, which the document expresses as a device that is not loaded.
    EXPECT_EQ ("false", fx->getStringAttribute ("loaded"));
    EXPECT_EQ ("plugins/track0_fx2.vstpreset", fx->getChildByName ("State")->getStringAttribute ("path"));
    EXPECT_EQ (nullptr, findById (*root, "vst3fx0_1"));
    EXPECT_NE (nullptr, findById (*root, "awfx0_0"));
    // The second track has neither a hosted instrument nor effects, so its channel carries no
    // empty device list.
    EXPECT_EQ (nullptr, findById (*root, "channel1")->getChildByName ("Devices"));

    // Muted notes are left out of the notes and the length; notes of unknown tracks only of the notes.
    auto* clip = findById (*root, "clips0")->getChildByName ("Clip");
    // The end of the latest counted note: 1 and 3 on the first track, 4 on the second, and 5 + 1.5
    // = 6.5 from the note of track 99. The first track's clip gets this length although its own
    // notes end at beat 3.
    EXPECT_EQ ("6.500000", clip->getStringAttribute ("duration"));
    EXPECT_EQ (1, findById (*root, "notes1")->getNumChildElements());

    auto* first = findById (*root, "notes0")->getChildElement (0);
    // The frequency wins over the stored key 60: 69 + 12 * log2 (446 / 440) is about 69.2345, so
    // the key is 69 and the remainder of 0.2345 semitones becomes a pitch point.
    EXPECT_EQ (69, first->getIntAttribute ("key"));
    auto* firstPoint = first->getChildByName ("Points")->getChildByName ("RealPoint");
    EXPECT_NEAR (0.2345, firstPoint->getDoubleAttribute ("value"), 0.001);
    EXPECT_EQ ("1.000000", first->getStringAttribute ("vel"));

    auto* detuned = findById (*root, "notes0")->getChildElement (1);
    EXPECT_EQ (64, detuned->getIntAttribute ("key")); // frequency below 0: the stored pitch
    auto* hold = detuned->getChildByName ("Points")->getChildByName ("RealPoint");
    EXPECT_EQ ("0.0", hold->getStringAttribute ("time"));
    // 25 cents as semitones. A note without bends needs just this one held point at its start.
    EXPECT_EQ ("0.250000", hold->getStringAttribute ("value"));
    EXPECT_EQ ("hold", hold->getStringAttribute ("interpolation"));

    // The detune rides on every bend point.
    auto* bent = findById (*root, "notes1")->getChildElement (0);
    auto* points = bent->getChildByName ("Points");
    // The two bend points are children 1 and 2; child 0 is not one of them. The second lies at 0.5
    // * 2 beats = 1.0.
    ASSERT_EQ (3, points->getNumChildElements());
    EXPECT_EQ ("0.000000", points->getChildElement (1)->getStringAttribute ("time"));
    EXPECT_EQ ("0.300000", points->getChildElement (1)->getStringAttribute ("value"));
    EXPECT_EQ ("1.000000", points->getChildElement (2)->getStringAttribute ("time"));
    EXPECT_EQ ("2.300000", points->getChildElement (2)->getStringAttribute ("value"));
}

TEST (DawProjectExport, EdgeCases)
{
    // No tracks, no notes: empty structure and lanes, length 4.
    {
        // The empty marker list still gives a time signature, with 4 as the denominator.
        const auto root = parse (DawProjectExporter::buildProjectDocument ({}, {}, 120.0, {}, {}));
        EXPECT_EQ (0, root->getChildByName ("Structure")->getNumChildElements());
        EXPECT_EQ (0, findById (*root, "lanesRoot")->getNumChildElements());
        EXPECT_EQ ("4", findById (*root, "tsig")->getStringAttribute ("denominator"));
    }
    // Pan clamped; tiny cents give no points; keys outside the format's range clamped and reported.
    {
        // The expected value is (pan + 1) / 2, limited to the pan range first: 1.5 would otherwise
        // give 1.25.
        struct Case
        {
            float pan;
            const char* value;
        };
        for (const auto& c : { Case { -1.0f, "0.000000" }, Case { 0.0f, "0.500000" }, Case { 1.0f, "1.000000" },
                               Case { 1.5f, "1.000000" } })
        {
            Sonvale::Track t (0);
            t.pan = c.pan;
            const auto root = parse (DawProjectExporter::buildProjectDocument ({}, { t }, 120.0, {}, {}));
            EXPECT_EQ (c.value, findById (*root, "pan0")->getStringAttribute ("value")) << c.pan;
        }
        // Keys on both sides of 0..127. The first note also has a detune of 0.0005 cents, too
        // small to be worth a pitch point, so its element stays without children.
        std::vector<Sonvale::Note> notes { note (1, 0, 130, 0, 1, 100, 0.0005f), note (2, 0, -4, 0, 1) };
        juce::StringArray report;
        const auto root = parse (DawProjectExporter::buildProjectDocument (notes, { Sonvale::Track (0) }, 120.0, {},
                                                                           {}, &report));
        auto* list = findById (*root, "notes0");
        EXPECT_EQ (127, list->getChildElement (0)->getIntAttribute ("key"));
        EXPECT_EQ (0, list->getChildElement (0)->getNumChildElements());
        EXPECT_EQ (0, list->getChildElement (1)->getIntAttribute ("key"));
        // One line per clamped note, in the order of the notes, naming the note's id and both
        // keys.
        EXPECT_EQ (juce::StringArray ({ "note 1: key 130 clamped to 127", "note 2: key -4 clamped to 0" }), report);
    }
    // The second argument is the number of decimals, and trailing zeros are kept.
    EXPECT_EQ ("120.000000", DawProjectExporter::fmtFloat (120.0, 6));
    EXPECT_EQ ("0.0", DawProjectExporter::fmtFloat (0.0, 1));
    EXPECT_EQ ("-0.250000", DawProjectExporter::fmtFloat (-0.25, 6));
}

TEST (DawProjectExport, ArchiveHoldsDocumentAndPluginStates)
{
    zibrotest::ScopedTempHome home;
    const juce::File file (juce::String ((home.root() / "out.dawproject").string()));
    auto s = session();
    ASSERT_TRUE (DawProjectExporter::exportToDawProjectFile (file, s.notes, {}, s.tracks, s.bpm, s.markers, {}));
    juce::ZipFile zip (file);
    // The document, the instrument's state and the delay's state. The built-in effect and the
    // entry without a device add no file.
    ASSERT_EQ (3, zip.getNumEntries());
    EXPECT_EQ ("project.xml", zip.getEntry (0)->filename);
    EXPECT_EQ ("plugins/track0_vst3.vstpreset", zip.getEntry (1)->filename);
    EXPECT_EQ ("plugins/track0_fx2.vstpreset", zip.getEntry (2)->filename);
    std::unique_ptr<juce::InputStream> state (zip.createStreamForEntry (2));
    EXPECT_EQ ("dly", state->readEntireStreamAsString());

    // A second export to the same file gives the same content.
    std::unique_ptr<juce::InputStream> firstDoc (zip.createStreamForEntry (0));
    // The text has to be taken out before the second export replaces the file on disk.
    const auto before = firstDoc->readEntireStreamAsString();
    ASSERT_TRUE (DawProjectExporter::exportToDawProjectFile (file, s.notes, {}, s.tracks, s.bpm, s.markers, {}));
    juce::ZipFile again (file);
    // Still three entries and not six: the export replaces an existing archive instead of adding
    // to it.
    EXPECT_EQ (3, again.getNumEntries());
    std::unique_ptr<juce::InputStream> secondDoc (again.createStreamForEntry (0));
    EXPECT_EQ (before, secondDoc->readEntireStreamAsString());

    // The target lies below an ordinary file, where no folder can exist, so the export has to
    // report failure through its return value.
    EXPECT_FALSE (DawProjectExporter::exportToDawProjectFile (file.getChildFile ("no/such/folder.dawproject"), s.notes,
                                                              {}, s.tracks, s.bpm, s.markers, {}));
}

// Goes through an archive in memory, without a file. The expected values are those that survive
// the format, which is not everything the session holds.
TEST (DawProjectExport, RoundTripKeepsTracksNotesCentsAndBends)
{
    auto s = session();
    const auto archive = DawProjectExporter::buildDawProjectArchive (s.notes, s.tracks, s.bpm, s.markers, {});
    Import in;
    ASSERT_TRUE (in.run (archive));
    EXPECT_DOUBLE_EQ (96.5, in.bpm);
    ASSERT_EQ (1u, in.result.timeSignatures.size());
    EXPECT_EQ (3, in.result.timeSignatures[0].numerator);

    ASSERT_EQ (2u, in.tracks.size());
    EXPECT_EQ ("Lead & \"Pad\"", in.tracks[0].name);
    EXPECT_EQ (0xffff0000u, in.tracks[0].color.getARGB());
    EXPECT_EQ (0xff00ff80u, in.tracks[1].color.getARGB()); // the alpha does not travel
    EXPECT_NEAR (0.75f, in.tracks[0].volume, 1e-6);
    EXPECT_NEAR (-0.5f, in.tracks[0].pan, 1e-6);
    EXPECT_TRUE (in.tracks[0].soloed);
    EXPECT_TRUE (in.tracks[1].muted);

    // Own built-in effects come back as chain entries; hosted ones as references with their state.
    ASSERT_EQ (1u, in.tracks[0].effectChain.size());
    EXPECT_EQ ("Console7", in.tracks[0].effectChain[0].name);
    // The instrument comes first, then the delay. The hosted delay is found only here and not in
    // the effect chain, which therefore has one entry.
    ASSERT_EQ (2u, in.result.plugins.size());
    EXPECT_TRUE (in.result.plugins[0].isInstrument);
    EXPECT_EQ ("inst", in.result.plugins[0].state.toString());
    EXPECT_EQ ("VST3-Delay-9", in.result.plugins[1].deviceId);
    EXPECT_TRUE (in.result.plugins[1].bypassed);

    ASSERT_EQ (1u, in.tracks[0].clips.size());
    const auto& lead = in.tracks[0].clips[0].notes;
    ASSERT_EQ (2u, lead.size());
    EXPECT_EQ (127, lead[0].velocity);
    EXPECT_EQ (64, lead[1].midiNote);
    EXPECT_NEAR (25.0f, lead[1].centsOffset, 1e-3);
    // 64 / 127 is written as a fraction of about 0.504 and rounds back to 64.
    EXPECT_EQ (64, lead[1].velocity);

    const auto& bass = in.tracks[1].clips[0].notes;
    // Only the bent note returns; the muted one was never written.
    ASSERT_EQ (1u, bass.size());
    EXPECT_EQ (40, bass[0].midiNote);
    ASSERT_EQ (2u, bass[0].pitchBendPoints.size());
    EXPECT_NEAR (0.0f, bass[0].pitchBendPoints[0].pos, 1e-6);
    // The detune returns as part of the curve: the point that started at 0 semitones now reads
    // 0.3, and the one at 2 reads 2.3.
    EXPECT_NEAR (0.3f, bass[0].pitchBendPoints[0].semi, 1e-6);
    EXPECT_NEAR (0.5f, bass[0].pitchBendPoints[1].pos, 1e-6);
    EXPECT_NEAR (2.3f, bass[0].pitchBendPoints[1].semi, 1e-6);
}
