/*
 * Checks how notes are written to the project's text format and read back. Timeline notes use a
 * block form with one key per line, while notes inside clips use an inline form with many keys on
 * a line, and the two follow different rules for flags, ids and cents. A richly filled note goes
 * through a golden comparison and a round trip, where one shared helper compares both note types
 * field by field. The remaining tests feed hand-written text to the reader to pin its repairs and
 * list rules, or search the written text for what must be left out.
 */
#include "FormatTestSupport.h"

using formats_test::doc;
using formats_test::Project;
using formats_test::sectionOf;

namespace
{
// Gives a note with nearly every saved field set, used for both the golden text and the round
// trip. A new note field that is saved should be set here and compared in expectSameNoteFields; a
// change to a value here also changes the golden text.
Sonvale::Note richNote()
{
    Sonvale::Note n;
    // Does not survive a save: the block form writes the note's position instead, so the round
    // trip expects another id.
    n.id = 57;
    n.midiNote = 62;
    n.velocity = 90;
    n.trackId = 1;
    n.startBeat = 1.5f;
    n.lengthBeats = 0.25f;
    // Lies within 50 cents of the key, so the block reader keeps it as it is and does not carry
    // any of it into midiNote.
    n.centsOffset = -12.5f;
    n.edoStep = 7;
    n.edoMicroCents = 3.0f;
    n.muted = true;
    n.rootPathGeneratedAnchor = true;
    // The quotes, the colon and the blank would each end or confuse an unquoted value, so this
    // proves that the writer escapes and the reader restores them.
    n.editDetails().lyrics = "la \"la\": x";
    n.editDetails().phonemes = "l a";
    n.pan = 10;
    n.expression = 100;
    n.isRoot = true;
    n.rootPathSplitGroupId = 2;
    n.editDetails().language = "ja";
    n.editDetails().phonemeDurations = { 0.1f, 0.25f };
    n.fadeInBeats = 0.5f;
    n.fadeOutBeats = 0.25f;
    n.editDetails().vibrato.length = 40.0f;
    n.editDetails().vibrato.period = 150.0f;
    n.editDetails().portaLengthMs = 80.0f;
    n.editDetails().portaStartMs = 0.0f;
    n.editDetails().dsNoteGender = 0.2f;
    n.editDetails().dsNoteVelocity = 1.1f;
    n.editDetails().utauFlags = "g-5";
    n.editDetails().utauPreutterDeltaMs = 4.0f;
    n.editDetails().utauOverlapDeltaMs = -2.0f;
    n.editDetails().utauVoiceColor = "soft";
    // The blank in the path makes sure that it is not cut off at the first space, in the inline
    // form above all.
    n.editDetails().samplePath = "/s/a b.wav";
    n.editDetails().sampleOffsetSec = 0.125;
    n.editDetails().samplePlaybackRate = 1.5f;
    n.editDetails().sampleReferencePitch = 60;
    n.editDetails().sampleMode = 1;
    n.editDetails().sampleSyncBeats = 4.0f;
    n.sampleLoop = true;
    n.editDetails().sampleLoopLengthBeats = 2.0f;
    n.editDetails().sampleLoopCrossfadeBeats = 0.125f;
    n.bounced = true;
    // One frozen and one unfrozen point, so that the flag is seen to travel with its own point.
    n.editDetails().userPitchOverrides = { { 0.25f, 440.0f, true }, { 0.5f, 0.0f, false } };
    n.editDetails().warpMarkers = { { 0.5f, 1.0f } };
    n.vocalMode = true;
    n.blobKind = 2;
    n.editDetails().correctionStrength = 0.5f;
    n.editDetails().pitchCenterStrength = 0.25f;
    n.editDetails().pitchDriftStrength = 0.125f;
    n.editDetails().pitchModulationDepth = 0.75f;
    n.editDetails().formantShiftCents = -30.0f;
    n.editDetails().blobMuted = { true, false };
    n.editDetails().blobTimescales = { 1.0f, 0.5f };
    // The empty envelope in the middle has to keep its place. If it were skipped, the third one
    // would move to the second blob.
    n.editDetails().blobGainEnvelopes = { { { 0.0f, 1.0f }, { 1.0f, 0.5f } }, {}, { { 0.5f, 0.25f } } };
    Sonvale::PitchBendPoint p;
    p.pos = 0.5f;
    p.semi = 2.0f;
    p.tension = 0.3f;
    p.sCurve = -0.2f;
    p.vibDepth = 20.0f;
    p.vibRate = 5.5f;
    p.vibWave = 1;
    p.vibFade = 0.1f;
    p.vibFadeOut = 0.2f;
    n.pitchBendPoints = { p };
    return n;
}

// A template because timeline notes and clip notes are separate types with the same field names.
// It leaves out id, trackId and the edo fields, which the round trip checks itself. A failed
// ASSERT in here ends just this helper, and the calling test goes on.
template <typename A, typename B>
void expectSameNoteFields (const A& a, const B& b)
{
    EXPECT_EQ (a.midiNote, b.midiNote);
    EXPECT_EQ (a.velocity, b.velocity);
    EXPECT_FLOAT_EQ (a.startBeat, b.startBeat);
    EXPECT_FLOAT_EQ (a.lengthBeats, b.lengthBeats);
    EXPECT_FLOAT_EQ (a.centsOffset, b.centsOffset);
    EXPECT_EQ (a.muted, b.muted);
    EXPECT_EQ (a.rootPathGeneratedAnchor, b.rootPathGeneratedAnchor);
    EXPECT_EQ (a.details().lyrics, b.details().lyrics);
    EXPECT_EQ (a.details().phonemes, b.details().phonemes);
    EXPECT_EQ (a.pan, b.pan);
    EXPECT_EQ (a.expression, b.expression);
    EXPECT_EQ (a.isRoot, b.isRoot);
    EXPECT_EQ (a.rootPathSplitGroupId, b.rootPathSplitGroupId);
    EXPECT_EQ (a.details().language, b.details().language);
    // Compared exactly, unlike the single floats around it, so the written digits must parse back
    // to the very same value, even for 0.1, which has no exact binary form.
    EXPECT_EQ (a.details().phonemeDurations, b.details().phonemeDurations);
    EXPECT_FLOAT_EQ (a.fadeInBeats, b.fadeInBeats);
    EXPECT_FLOAT_EQ (a.fadeOutBeats, b.fadeOutBeats);
    EXPECT_FLOAT_EQ (a.details().vibrato.length, b.details().vibrato.length);
    EXPECT_FLOAT_EQ (a.details().vibrato.period, b.details().vibrato.period);
    EXPECT_FLOAT_EQ (a.details().portaLengthMs, b.details().portaLengthMs);
    EXPECT_FLOAT_EQ (a.details().portaStartMs, b.details().portaStartMs);
    // Gender and velocity need only agree to within 1e-4, a looser bound than EXPECT_FLOAT_EQ,
    // which allows four units in the last place.
    EXPECT_NEAR (a.details().dsNoteGender, b.details().dsNoteGender, 1e-4);
    EXPECT_NEAR (a.details().dsNoteVelocity, b.details().dsNoteVelocity, 1e-4);
    EXPECT_EQ (a.details().utauFlags, b.details().utauFlags);
    EXPECT_FLOAT_EQ (a.details().utauPreutterDeltaMs, b.details().utauPreutterDeltaMs);
    EXPECT_FLOAT_EQ (a.details().utauOverlapDeltaMs, b.details().utauOverlapDeltaMs);
    EXPECT_EQ (a.details().utauVoiceColor, b.details().utauVoiceColor);
    EXPECT_EQ (a.details().samplePath, b.details().samplePath);
    EXPECT_DOUBLE_EQ (a.details().sampleOffsetSec, b.details().sampleOffsetSec);
    EXPECT_FLOAT_EQ (a.details().samplePlaybackRate, b.details().samplePlaybackRate);
    EXPECT_EQ (a.details().sampleReferencePitch, b.details().sampleReferencePitch);
    EXPECT_EQ (a.details().sampleMode, b.details().sampleMode);
    EXPECT_FLOAT_EQ (a.details().sampleSyncBeats, b.details().sampleSyncBeats);
    EXPECT_EQ (a.sampleLoop, b.sampleLoop);
    EXPECT_FLOAT_EQ (a.details().sampleLoopLengthBeats, b.details().sampleLoopLengthBeats);
    EXPECT_FLOAT_EQ (a.details().sampleLoopCrossfadeBeats, b.details().sampleLoopCrossfadeBeats);
    EXPECT_EQ (a.bounced, b.bounced);
    EXPECT_EQ (a.vocalMode, b.vocalMode);
    EXPECT_EQ (a.blobKind, b.blobKind);
    EXPECT_FLOAT_EQ (a.details().correctionStrength, b.details().correctionStrength);
    EXPECT_FLOAT_EQ (a.details().pitchCenterStrength, b.details().pitchCenterStrength);
    EXPECT_FLOAT_EQ (a.details().pitchDriftStrength, b.details().pitchDriftStrength);
    EXPECT_FLOAT_EQ (a.details().pitchModulationDepth, b.details().pitchModulationDepth);
    EXPECT_FLOAT_EQ (a.details().formantShiftCents, b.details().formantShiftCents);
    EXPECT_EQ (a.details().blobMuted, b.details().blobMuted);
    EXPECT_EQ (a.details().blobTimescales, b.details().blobTimescales);
    EXPECT_EQ (a.details().blobGainEnvelopes, b.details().blobGainEnvelopes);
    // The sizes must match before the loop indexes both lists; hence ASSERT, which returns from
    // the helper on a mismatch.
    ASSERT_EQ (a.details().userPitchOverrides.size(), b.details().userPitchOverrides.size());
    for (size_t k = 0; k < a.details().userPitchOverrides.size(); ++k)
    {
        EXPECT_FLOAT_EQ (a.details().userPitchOverrides[k].p, b.details().userPitchOverrides[k].p);
        EXPECT_FLOAT_EQ (a.details().userPitchOverrides[k].hz, b.details().userPitchOverrides[k].hz);
        EXPECT_EQ (a.details().userPitchOverrides[k].frozen, b.details().userPitchOverrides[k].frozen);
    }
    ASSERT_EQ (a.details().warpMarkers.size(), b.details().warpMarkers.size());
    ASSERT_EQ (a.pitchBendPoints.size(), b.pitchBendPoints.size());
    for (size_t k = 0; k < a.pitchBendPoints.size(); ++k)
    {
        const auto &p = a.pitchBendPoints[k], &q = b.pitchBendPoints[k];
        EXPECT_FLOAT_EQ (p.pos, q.pos);
        EXPECT_FLOAT_EQ (p.semi, q.semi);
        EXPECT_FLOAT_EQ (p.tension, q.tension);
        EXPECT_FLOAT_EQ (p.sCurve, q.sCurve);
        EXPECT_FLOAT_EQ (p.vibDepth, q.vibDepth);
        EXPECT_FLOAT_EQ (p.vibRate, q.vibRate);
        EXPECT_EQ (p.vibWave, q.vibWave);
        EXPECT_FLOAT_EQ (p.vibFade, q.vibFade);
        EXPECT_FLOAT_EQ (p.vibFadeOut, q.vibFadeOut);
    }
}
} // namespace

// Compares the written notes section with a stored text. The default note shows the shortest entry
// and the rich note the long one. Track 1 is there because the rich note lies on it.
TEST (ProjectTextNotes, BlockFormGolden)
{
    Project p;
    p.tracks.emplace_back (0);
    p.tracks.emplace_back (1);
    p.notes.push_back (Sonvale::Note {});
    p.notes.push_back (richNote());
    formats_test::expectGolden (sectionOf (p.write(), "notes:"), "notes_block.txt");
}

// Sends one rich and one plain timeline note and one clip note through write and read, so both
// forms are covered by a single text.
TEST (ProjectTextNotes, EveryKeyRoundTripsInBothForms)
{
    Project p;
    p.tracks.emplace_back (0);
    p.tracks.emplace_back (1);
    const auto rich = richNote();
    p.notes.push_back (rich);
    Sonvale::Note plain; // no details: it must come back without a block
    plain.id = 58;
    plain.midiNote = 64;
    plain.trackId = 1;
    plain.startBeat = 3.0f; // after the rich note
    p.notes.push_back (plain);

    Sonvale::Clip clip;
    clip.id = 3;
    clip.trackId = 1;
    clip.lengthBeats = 4.0f;
    Sonvale::ClipNote cn;
    // Unlike the ids of timeline notes, this one is stored and must come back. It is far above the
    // others to show its effect on nextNoteId.
    cn.id = 500;
    cn.midiNote = rich.midiNote;
    cn.velocity = rich.velocity;
    cn.startBeat = rich.startBeat;
    cn.lengthBeats = rich.lengthBeats;
    cn.centsOffset = 75.0f; // clip notes are not clamped
    cn.muted = rich.muted;
    cn.rootPathGeneratedAnchor = true;
    cn.editDetails().lyrics = "lyric with blanks";
    cn.editDetails().phonemes = rich.details().phonemes;
    cn.pan = rich.pan;
    cn.expression = rich.expression;
    cn.isRoot = true;
    cn.rootPathSplitGroupId = 2;
    cn.editDetails().language = rich.details().language;
    cn.editDetails().phonemeDurations = rich.details().phonemeDurations;
    cn.fadeInBeats = rich.fadeInBeats;
    cn.editDetails().vibrato = rich.details().vibrato;
    cn.editDetails().portaLengthMs = rich.details().portaLengthMs;
    cn.editDetails().utauFlags = rich.details().utauFlags;
    cn.editDetails().samplePath = rich.details().samplePath;
    cn.editDetails().sampleOffsetSec = rich.details().sampleOffsetSec;
    cn.sampleLoop = true;
    cn.bounced = true;
    cn.vocalMode = true;
    // The values named original, like the loop fields and sourceNoteId below, are not covered by
    // the shared helper and are checked one by one after reading.
    cn.editDetails().originalDetectedPitch = 61;
    cn.editDetails().originalSliceDurationSec = 0.75;
    cn.blobKind = 1;
    cn.editDetails().blobMuted = rich.details().blobMuted;
    cn.editDetails().blobTimescales = rich.details().blobTimescales;
    cn.editDetails().blobGainEnvelopes = rich.details().blobGainEnvelopes;
    cn.pitchBendPoints = rich.pitchBendPoints;
    cn.editDetails().originalPitchBendPoints = rich.pitchBendPoints;
    cn.editDetails().userPitchOverrides = { { 0.25f, 440.0f, true } };
    cn.editDetails().warpMarkers = { { 0.5f, 1.0f } };
    cn.loopId = 4;
    cn.loopIteration = 2;
    cn.loopVerticalOctave = -1;
    cn.sourceNoteId = 77;
    clip.notes.edit().push_back (cn);
    // The index has to agree with clip.trackId, which is 1.
    p.tracks[1].clips.push_back (clip);

    const auto text = p.write();
    Project q;
    ASSERT_TRUE (q.read (text)) << q.report.error;
    ASSERT_EQ (q.notes.size(), 2u);
    // The reader must not create a details block for a note whose text has no such keys; the rich
    // note, in contrast, must have one.
    EXPECT_FALSE (q.notes[1].sharedDetails.hasBlock());
    EXPECT_EQ (q.notes[1].midiNote, 64);
    EXPECT_TRUE (q.notes[0].sharedDetails.hasBlock());
    const auto& n = q.notes[0];
    // The first timeline note comes back with id 1, not the 57 it had before saving.
    EXPECT_EQ (n.id, 1);
    EXPECT_EQ (n.trackId, 1);
    EXPECT_EQ (n.edoStep, 7);
    EXPECT_FLOAT_EQ (n.edoMicroCents, 3.0f);
    expectSameNoteFields (n, rich);

    ASSERT_EQ (q.tracks.size(), 2u);
    ASSERT_EQ (q.tracks[1].clips.size(), 1u);
    ASSERT_EQ (q.tracks[1].clips[0].notes.size(), 1u);
    const auto& back = q.tracks[1].clips[0].notes[0];
    // Also covers the fields that cn never set: they must come back with their defaults, so a
    // wrong fallback in the reader shows up here.
    expectSameNoteFields (back, cn);
    EXPECT_EQ (back.id, 500);
    EXPECT_EQ (back.details().originalDetectedPitch, 61);
    EXPECT_DOUBLE_EQ (back.details().originalSliceDurationSec, 0.75);
    EXPECT_EQ (back.details().originalPitchBendPoints.size(), 1u);
    EXPECT_EQ (back.loopId, 4);
    EXPECT_EQ (back.loopIteration, 2);
    EXPECT_EQ (back.loopVerticalOctave, -1);
    EXPECT_EQ (back.sourceNoteId, 77);
    // The highest id in the project is 500, so the next free one is 501. Without counting clip
    // notes, a new note could later get an id that a clip already uses.
    EXPECT_EQ (q.nextNoteId, 501); // raised past the clip note's id
}

// Each case gives a note one or two odd keys and lists the repaired result. Cents are carried as
// the nearest whole number of semitones: 75 becomes +1 and -25, and -160 becomes -2 and +40, while
// exactly 50 stays. At key 127 nothing can be carried upwards, so the cents stop at 50.
TEST (ProjectTextNotes, OutOfRangeValuesAreRepaired)
{
    // The expected values follow the keys. Where a case does not mention a field, they hold the
    // reader's defaults: midi 60, cents 0, velocity 100, track 0, start 0 and length 1.
    struct Case
    {
        const char* keys;
        int midi;
        float cents;
        int velocity, track;
        float start, length;
    };
    // Highest track id 7 from the file's track entries.
    const Case cases[] = {
        { "    cents: 75\n", 61, -25.0f, 100, 0, 0, 1 },       // whole semitones carried into the pitch
        { "    cents: -160\n", 58, 40.0f, 100, 0, 0, 1 },
        { "    cents: 50\n", 60, 50.0f, 100, 0, 0, 1 },
        { "    midi: 127\n    cents: 75\n", 127, 50.0f, 100, 0, 0, 1 }, // no room above: clamped
        { "    midi: 200\n    velocity: 0\n", 127, 0.0f, 1, 0, 0, 1 },
        { "    length: 0\n    start: -1\n", 60, 0.0f, 100, 0, 0, 0.001f },
        { "    track: 40\n", 60, 0.0f, 100, 7, 0, 1 },
        { "    cents: 1e30\n", 127, 50.0f, 100, 0, 0, 1 },
    };
    for (const auto& c : cases)
    {
        Project p;
        // The tracks section comes after the notes, yet track 40 must be lowered to 7. The limit
        // therefore cannot depend on the tracks having been read before the notes.
        ASSERT_TRUE (p.read (doc (std::string ("notes:\n  - id: 0\n") + c.keys + "\ntracks:\n  - id: 7\n")));
        ASSERT_EQ (p.notes.size(), 1u) << c.keys;
        // Zero is not kept for velocity or length: they are raised to 1 and 0.001. A negative
        // start moves to 0.
        const auto& n = p.notes[0];
        EXPECT_EQ (n.midiNote, c.midi) << c.keys;
        EXPECT_FLOAT_EQ (n.centsOffset, c.cents) << c.keys;
        EXPECT_EQ (n.velocity, c.velocity) << c.keys;
        EXPECT_EQ (n.trackId, c.track) << c.keys;
        EXPECT_FLOAT_EQ (n.startBeat, c.start) << c.keys;
        EXPECT_FLOAT_EQ (n.lengthBeats, c.length) << c.keys;
    }

    Project none; // no tracks anywhere: 15 is the highest track
    ASSERT_TRUE (none.read (doc ("notes:\n  - id: 0\n    track: 99\n")));
    EXPECT_EQ (none.notes[0].trackId, 15);
}

// Reads hand-written text with uneven lists and flags, as the two forms treat the same spelling
// differently: "frozen: 1" is false in a block and true inline.
TEST (ProjectTextNotes, ListsAndFlagsFollowEachFormsRules)
{
    // The clip on track 0 stands before the tracks section and must still end up on that track.
    const auto text = doc ("notes:\n"
                           "  - id: 0\n    muted: 1\n    blobGainEnvelopes:\n      - 0.0:1.0\n      -\n      - 1:2 x 3:4:5\n"
                           "  - id: 0\n    pitchOverrides:\n      - p: 0.5 hz: 300 frozen: 1\n"
                           "    pitchBend:\n      - pos: 0.2 semi: 1 vibDepth: 0.01 vibRate: 9\n"
                           "    pitchBendPoints:\n      - pos: 0.9 semi: 1\n"
                           "links:\n  - id: 0\n    slave: 0\n    master: 0\n    ratio: 2/1\n"
                           "clips:\n  - id: 1\n    track: 0\n    notes:\n"
                           "      - id: 8 midi: 70 lyrics: \"a b\" phonemes: c d\n"
                           "          userPitchOverrides:\n"
                           "          - p: 0.5 frozen: 1\n"
                           "tracks:\n  - id: 0\n");
    Project p;
    ASSERT_TRUE (p.read (text)) << p.report.error;
    ASSERT_EQ (p.notes.size(), 2u);
    // For this key 1 does count as true in the block form, unlike frozen further down.
    EXPECT_TRUE (p.notes[0].muted);
    ASSERT_EQ (p.notes[0].details().blobGainEnvelopes.size(), 3u);
    // A lone dash is an empty envelope and keeps its place in the list.
    EXPECT_TRUE (p.notes[0].details().blobGainEnvelopes[1].empty());
    // In "1:2 x 3:4:5" just the first item is a valid pair. The other two are skipped without
    // losing the row.
    EXPECT_EQ (p.notes[0].details().blobGainEnvelopes[2].size(), 1u);
    ASSERT_EQ (p.notes[1].details().userPitchOverrides.size(), 1u);
    EXPECT_FALSE (p.notes[1].details().userPitchOverrides[0].frozen); // block form: only "true"
    ASSERT_EQ (p.notes[1].pitchBendPoints.size(), 1u);     // "pitchBendPoints:" is no block header
    // The reader keeps even this small depth, although the writer leaves out a vibrato of 0.01.
    EXPECT_FLOAT_EQ (p.notes[1].pitchBendPoints[0].vibDepth, 0.01f);
    // Two entries with file id 0: the link attaches to the later one, and a
    // note linked to itself is dropped and reported.
    EXPECT_TRUE (p.links.empty());
    EXPECT_TRUE (p.report.warnings.joinIntoString (" ").contains ("itself"));

    const auto& cn = p.tracks[0].clips[0].notes[0];
    EXPECT_EQ (cn.details().lyrics, juce::String ("a b"));
    EXPECT_EQ (cn.details().phonemes, juce::String ("c")); // unquoted: up to the blank
    ASSERT_EQ (cn.details().userPitchOverrides.size(), 1u);
    EXPECT_TRUE (cn.details().userPitchOverrides[0].frozen); // inline form: an integer not 0
}

// Checks what the writer leaves out: values without effect are not saved, even when the fields
// they depend on are set.
TEST (ProjectTextNotes, WriterConditionsDropWhatCarriesNothing)
{
    Project p;
    Sonvale::Note n;
    n.edoMicroCents = 5.0f; // no step: not written
    Sonvale::PitchBendPoint b;
    b.pos = 0.5f;
    // Too small to be written, and the rate and the wave go with it, although both are set.
    b.vibDepth = 0.01f;
    b.vibRate = 6.0f;
    b.vibWave = 1;
    n.pitchBendPoints = { b };
    // The detuned note is third, so its position counted from 0 gives the id 2 in the text, in
    // place of the 57 set below.
    p.notes = { Sonvale::Note {}, Sonvale::Note {}, n };
    p.notes[2].id = 57;
    const auto text = p.write();
    EXPECT_EQ (text.find ("edoMicroCents"), std::string::npos);
    // The line break right after semi is part of the search, which proves that no vibrato key
    // follows on that line.
    EXPECT_NE (text.find ("      - pos: 0.500000 semi: 0.0000\n"), std::string::npos);
    EXPECT_NE (text.find ("  - id: 2\n"), std::string::npos); // position, not the stored id

    Project empty;
    // A project without notes still writes the section header, followed by a blank line and the
    // next section.
    EXPECT_NE (empty.write().find ("\nnotes:\n\nclips:\n"), std::string::npos);
}
