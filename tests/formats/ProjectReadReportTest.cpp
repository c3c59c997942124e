// What the project text reader tells about a file: the lines, entries and
// values it passed over, a file cut short, a newer format; note ids that stay
// unique when clip notes keep theirs; the extra session and track keys.

#include "FormatTestSupport.h"

#include <set>

using formats_test::doc;
using formats_test::Project;

namespace
{
// A whole file as the writer ends it: the last section is "tracks:".
const std::string wholeFile = doc ("notes:\n  - id: 0\n    midi: 60\n  - id: 1\n    midi: 64\n\n"
                                   "clips:\n  - id: 4\n    track: 0\n    start: 8.000\n    length: 4.000\n"
                                   "    notes:\n      - id: 1 midi: 67 velocity: 100 start: 0.000 length: 1.000 cents: 0.000\n\n"
                                   "links:\n  - id: 0\n    slave: 1\n    master: 0\n    ratio: 5/4\n    octave: 0\n\n"
                                   "tracks:\n  - id: 0\n    name: \"A\"\n");

// nParams is derived from the vector itself, so the two cannot disagree: two parameters give
// nParams 2.
Sonvale::Track::SerializedEffect builtIn (const char* name, std::vector<float> params)
{
    Sonvale::Track::SerializedEffect e;
    e.name = name;
    // Has to come before the move below, after which the size of params is no longer guaranteed.
    e.nParams = (int32_t) params.size();
    e.params = std::move (params);
    return e;
}
} // namespace

TEST (ProjectReadReport, CountsWhatWasPassedOverAndWhereTheFileEnds)
{
    // One file text with the report it has to produce. The three counts are kept apart: a line
    // that could not be placed, an entry dropped as a whole, and a value that could not be read.
    struct Case
    {
        const char* what;
        std::string text;
        int lines, entries, values;
        std::vector<int> lineNumbers;
        const char* unfinished;
        const char* noticeHas; // nullptr: no notice
    };
    const auto cut = wholeFile.substr (0, wholeFile.find ("    notes:\n") + 9); // "    notes" without its line end
    const Case cases[] = {
        { "whole", wholeFile, 0, 0, 0, {}, "", nullptr },
        // The half line is passed over, and the clip has no track to go to.
        { "cut inside the clips", cut, 1, 1, 0, { 15 }, "clips:", "ends inside its \"clips:\" section" },
        { "garbled lines", doc ("notes:\n  - id: 0\n    midi: sixty\n    %%garbage%%\n  - midi: 62\n\n"
                                "links:\n  - id: 0\n    slave: 0\n    master: 9\n\ntracks:\n  - id: 0\n"),
          1, 2, 1, { 6, 7 }, "", "1 line, 2 entries, 1 value" },
        { "stray item before an entry", doc ("tracks:\nstray: 1\n  - id: 0\n"), 1, 0, 0, { 5 }, "", "See line 5." },
    };
    for (const auto& c : cases)
    {
        // Declared inside the loop, so the report and notes of one case cannot leak into the next.
        Project p;
        // Passing something over is no failure: read() still returns true, and the damage shows in
        // the report alone. After a failed read the counts below would mean nothing, hence the
        // assertion.
        ASSERT_TRUE (p.read (c.text)) << c.what << ": " << p.report.error;
        EXPECT_EQ (p.report.ignoredLines, c.lines) << c.what;
        EXPECT_EQ (p.report.ignoredEntries, c.entries) << c.what;
        EXPECT_EQ (p.report.unreadableValues, c.values) << c.what;
        // The list holds the unplaced lines and the unreadable values, not the dropped entries:
        // the garbled case lists 6 (the midi value) and 7 (the garbage), while its two dropped
        // entries add no number.
        EXPECT_EQ (p.report.firstIgnoredLineNumbers, c.lineNumbers) << c.what;
        EXPECT_EQ (p.report.unfinishedSection, juce::String (c.unfinished)) << c.what;
        // A null noticeHas demands silence, so a whole file that still produced a notice fails
        // here.
        if (c.noticeHas == nullptr)
            EXPECT_TRUE (p.report.notice().isEmpty()) << c.what << ": " << p.report.notice();
        else
            EXPECT_TRUE (p.report.notice().contains (c.noticeHas)) << c.what << ": " << p.report.notice();
    }

    // Only the first few line numbers are listed; the count holds them all.
    std::string many = "notes:\n  - id: 0\n";
    for (int k = 0; k < 12; ++k)
        many += "    nonsense\n";
    Project p;
    ASSERT_TRUE (p.read (doc (many + "\ntracks:\n  - id: 0\n")));
    EXPECT_EQ (p.report.ignoredLines, 12);
    EXPECT_EQ (p.report.firstIgnoredLineNumbers, (std::vector<int> { 6, 7, 8, 9, 10 }));
}

TEST (ProjectReadReport, ANewerFormatIsRefusedAndTheNoticeSaysSo)
{
    Project p;
    // The header is spelled out here so that the version can be 2. The rest is well formed, which
    // leaves the version as the one reason to refuse.
    EXPECT_FALSE (p.read ("# x\nversion: 2\n\nnotes:\n  - id: 0\n\ntracks:\n  - id: 0\n"));
    EXPECT_TRUE (p.report.newerVersion);
    EXPECT_TRUE (p.report.notice().contains ("newer version of Zibro (file format version 2)")) << p.report.notice();
    // The text does hold a note, so an empty list shows that a refused file hands over none of its
    // notes.
    EXPECT_TRUE (p.notes.empty());
}

TEST (ProjectReadReport, ClipNoteIdsStayUniqueAndLinksKeepTheirNotes)
{
    // Clip notes keep ids 1 and 2; the free notes must not get them too.
    Project p;
    // A link names its notes by their place in the file, counted from 0 over the free notes and
    // then on over the clip notes. With three free notes, 3 and 4 mean the clip notes with ids 1
    // and 2.
    ASSERT_TRUE (p.read (doc ("notes:\n  - id: 0\n    midi: 60\n  - id: 1\n    midi: 62\n  - id: 2\n    midi: 64\n\n"
                              "clips:\n  - id: 0\n    track: 0\n    length: 4.000\n    notes:\n"
                              "      - id: 1 midi: 70\n      - id: 2 midi: 72\n\n"
                              "links:\n  - id: 0\n    slave: 3\n    master: 0\n    ratio: 3/2\n"
                              "  - id: 1\n    slave: 4\n    master: 2\n    ratio: 5/4\n\ntracks:\n  - id: 0\n")));
    // The sizes are asserted, not just expected, because the indexing further down would run past
    // the end otherwise.
    ASSERT_EQ (p.notes.size(), 3u);
    ASSERT_EQ (p.tracks.size(), 1u);
    const auto& clipNotes = p.tracks[0].clips.at (0).notes;
    ASSERT_EQ (clipNotes.size(), 2u);
    // A set swallows duplicates: three free and two clip notes leave five ids only if no two are
    // equal.
    std::set<int> ids;
    for (const auto& n : p.notes)
        ids.insert (n.id);
    for (const auto& n : clipNotes)
        ids.insert (n.id);
    EXPECT_EQ (ids.size(), 5u);
    EXPECT_EQ (clipNotes[0].id, 1);
    EXPECT_EQ (clipNotes[1].id, 2);
    ASSERT_EQ (p.links.size(), 2u);
    // Compared with the ids of the notes as read, not with fixed numbers: a free note may get any
    // new id as long as its link follows it.
    EXPECT_EQ (p.links[0].slaveNoteId, clipNotes[0].id);
    EXPECT_EQ (p.links[0].masterNoteId, p.notes[0].id);
    EXPECT_EQ (p.links[1].slaveNoteId, clipNotes[1].id);
    EXPECT_EQ (p.links[1].masterNoteId, p.notes[2].id);
    // The set is sorted, so its last element is the highest id in use. The next note handed out
    // must lie above it, or it would repeat an existing id.
    EXPECT_GT (p.nextNoteId, *ids.rbegin());

    // Two clip notes of a file with one id: the later gets a new id, with a
    // word, and the link naming it by its reference number still finds it.
    Project q;
    // Without free notes the count starts at the clip notes: 0 is the first twin and 1 the second.
    // Both carry id 7, so only their place can tell them apart.
    ASSERT_TRUE (q.read (doc ("notes:\n\nclips:\n  - id: 0\n    track: 0\n    length: 4.000\n    notes:\n"
                              "      - id: 7 midi: 60\n      - id: 7 midi: 67\n\n"
                              "links:\n  - id: 0\n    slave: 1\n    master: 0\n    ratio: 3/2\n\ntracks:\n  - id: 0\n")));
    const auto& twins = q.tracks[0].clips.at (0).notes;
    ASSERT_EQ (twins.size(), 2u);
    EXPECT_EQ (twins[0].id, 7);
    EXPECT_NE (twins[1].id, 7);
    ASSERT_EQ (q.links.size(), 1u);
    // The slave is the renumbered twin. Looking the link up by id 7 would have tied the first twin
    // to itself.
    EXPECT_EQ (q.links[0].slaveNoteId, twins[1].id);
    EXPECT_EQ (q.links[0].masterNoteId, 7);
    EXPECT_TRUE (q.report.warnings.joinIntoString (" ").contains ("given new ids"));
    // The id made up during the read has to be counted too, not only those found in the file.
    EXPECT_GT (q.nextNoteId, twins[1].id);
}

TEST (ProjectReadReport, TempoMasterChainFmSettingsAndNoteLoopsTravelAsExtraKeys)
{
    Project p;
    p.tracks.emplace_back (0);
    // Three notes on beats 0, 1 and 2: the source of a loop, its repetition, and one outside the
    // loop that must come back with loopId -1.
    for (const int id : { 40, 41, 42 })
    {
        Sonvale::Note n;
        n.id = id;
        n.startBeat = (float) (id - 40);
        p.notes.push_back (n);
    }
    p.notes[0].loopId = 5;
    // The source names itself as its source, and the repetition below names the same note.
    p.notes[0].sourceNoteId = 40;
    p.notes[1].loopId = 5;
    p.notes[1].loopIteration = 1;
    p.notes[1].loopVerticalOctave = -1;
    p.notes[1].sourceNoteId = 40;
    Sonvale::NoteLoop loop;
    loop.id = 5;
    loop.startBeat = 0.0f;
    loop.endBeat = 1.0f;
    loop.yTop = 100.0f;
    loop.repetitions = 1;
    loop.verticalRepDown = 1;
    loop.sourceNoteIds = { 40 };
    // Holds note ids like sourceNoteIds does, so the reader has to translate both to the new ids.
    // The third number is the slaveH checked after the read.
    loop.crossLinks.push_back ({ 40, 40, 3, 2, 0 });
    const std::vector<Sonvale::NoteLoop> loops { loop };
    auto& t = p.tracks[0];
    t.synthType = Sonvale::SynthType::FM;
    t.dx7PatchIndex = 3;
    t.dx7UnisonVoices = 4;
    t.dx7UnisonDetune = 0.25;
    t.dx7VoiceMode = 1;
    // 0.35 has no exact binary form, unlike 0.25, 2345.5 and 0.125 around it, so it also tests
    // that enough digits are written to get the same float back.
    t.dx7GlideTime = 0.35f;
    t.dx7FilterEnabled = true;
    t.dx7FilterCutoff = 2345.5f;
    t.dx7FilterDrive = 0.125f;
    const std::vector<TempoPoint> tempo { { 0.0, 90.0 }, { 16.0, 132.5 } };
    const std::vector<Sonvale::Track::SerializedEffect> master { builtIn ("Console", { 0.5f, 0.25f }) };
    auto in = p.input();
    // The input holds pointers to these locals, which therefore have to outlive the call to
    // writeProjectText.
    in.tempo = &tempo;
    in.masterChain = &master;
    in.noteLoops = &loops;
    // Keyed by track id. The quotes and angle brackets inside the string must survive being stored
    // as a value in the text.
    const std::map<int32_t, juce::String> synth { { 0, "<SynthSettings><VAParams voiceMode=\"1\"/></SynthSettings>" } };
    in.trackSynthSettings = &synth;
    const auto text = Sonvale::formats::writeProjectText (in);
    // After the Part's own keys: the session keys close the header, the FM keys follow the track's.
    EXPECT_LT (text.find ("tempoMap: 0.000000:90.000000 16.000000:132.500000\n"), text.find ("timeSignatures:"));
    EXPECT_LT (text.find ("masterEffectChain:\n      - type: airwindows\n        name: \"Console\""), text.find ("timeSignatures:"));
    EXPECT_GT (text.find ("    fmUnisonVoices: 4\n"), text.find ("    adsr: ["));

    Project q;
    // An optional tells a key that was absent from one that was present but empty, which a plain
    // vector could not.
    std::optional<std::vector<TempoPoint>> readTempo;
    std::optional<std::vector<Sonvale::Track::SerializedEffect>> readMaster;
    std::optional<std::vector<Sonvale::NoteLoop>> readLoops;
    auto targets = q.targets();
    targets.tempo = &readTempo;
    targets.masterChain = &readMaster;
    targets.noteLoops = &readLoops;
    std::map<int32_t, juce::String> readSynth;
    targets.trackSynthSettings = &readSynth;
    ASSERT_TRUE (Sonvale::formats::readProject (text.data(), text.size(), targets, {}, &q.report));
    EXPECT_TRUE (q.report.notice().isEmpty()) << q.report.notice();
    ASSERT_TRUE (readTempo.has_value());
    ASSERT_EQ (readTempo->size(), 2u);
    EXPECT_EQ ((*readTempo)[1].beat, 16.0);
    EXPECT_EQ ((*readTempo)[1].bpm, 132.5);
    ASSERT_TRUE (readMaster.has_value());
    ASSERT_EQ (readMaster->size(), 1u);
    EXPECT_EQ ((*readMaster)[0].name, juce::String ("Console"));
    EXPECT_EQ ((*readMaster)[0].params, (std::vector<float> { 0.5f, 0.25f }));
    EXPECT_EQ (readSynth, synth);
    ASSERT_TRUE (readLoops.has_value());
    ASSERT_EQ (readLoops->size(), 1u);
    const auto& l = (*readLoops)[0];
    ASSERT_EQ (q.notes.size(), 3u);
    // Note 40 comes back under a new id, so the loop's references are checked against whatever the
    // first note is called now. The loop's own id stays 5.
    const int source = q.notes[0].id;
    EXPECT_EQ (l.id, 5);
    EXPECT_EQ (l.yTop, 100.0f);
    EXPECT_EQ (l.repetitions, 1);
    EXPECT_EQ (l.verticalRepDown, 1);
    EXPECT_EQ (l.sourceNoteIds, (std::set<int32_t> { source }));
    ASSERT_EQ (l.crossLinks.size(), 1u);
    EXPECT_EQ (l.crossLinks[0].prevNoteId, source);
    EXPECT_EQ (l.crossLinks[0].slaveH, 3);
    EXPECT_EQ (q.notes[1].loopId, 5);
    EXPECT_EQ (q.notes[1].loopIteration, 1);
    EXPECT_EQ (q.notes[1].loopVerticalOctave, -1);
    EXPECT_EQ (q.notes[1].sourceNoteId, source);
    EXPECT_EQ (q.notes[2].loopId, -1);
    ASSERT_EQ (q.tracks.size(), 1u);
    const auto& r = q.tracks[0];
    EXPECT_EQ (r.synthType, Sonvale::SynthType::FM);
    EXPECT_EQ (r.dx7PatchIndex, 3);
    EXPECT_EQ (r.dx7UnisonVoices, 4);
    EXPECT_EQ (r.dx7UnisonDetune, 0.25);
    EXPECT_EQ (r.dx7VoiceMode, 1);
    EXPECT_EQ (r.dx7GlideTime, 0.35f);
    EXPECT_TRUE (r.dx7FilterEnabled);
    EXPECT_EQ (r.dx7FilterCutoff, 2345.5f);
    EXPECT_EQ (r.dx7FilterDrive, 0.125f);

    // Written again from what was read: the same bytes.
    auto again = q.input();
    const std::vector<TempoPoint> tempoAgain = *readTempo;
    again.tempo = &tempoAgain;
    // Points into the optional, which stays filled until the text is written. The loops already
    // carry the new note ids, so they only fit the notes of q, not those of p.
    again.masterChain = &*readMaster;
    again.noteLoops = &*readLoops;
    again.trackSynthSettings = &readSynth;
    EXPECT_EQ (Sonvale::formats::writeProjectText (again), text);

    // A file without the keys leaves both unset and the tracks at their defaults.
    std::optional<std::vector<TempoPoint>> noTempo;
    std::optional<std::vector<Sonvale::Track::SerializedEffect>> noMaster;
    Project old;
    auto oldTargets = old.targets();
    oldTargets.tempo = &noTempo;
    oldTargets.masterChain = &noMaster;
    ASSERT_TRUE (Sonvale::formats::readProject (wholeFile.data(), wholeFile.size(), oldTargets, {}, &old.report));
    EXPECT_FALSE (noTempo.has_value());
    EXPECT_FALSE (noMaster.has_value());
    // Compared with a newly made Track, so the check still holds when the default changes.
    EXPECT_EQ (old.tracks.at (0).dx7UnisonVoices, Sonvale::Track (0).dx7UnisonVoices);
}
