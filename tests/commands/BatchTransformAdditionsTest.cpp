// The batch transforms that add, split or join notes: what they create,
// what they delete, the fields the new notes carry, and the null or empty
// lists of a request that creates nothing.

#include "BatchTransformRig.h"

#include "vocal/MultiLangPhonemizer.h"
#include "processor/UndoSteps.h"

#include <map>

namespace
{
using batchtest::BatchTransforms;

// The part of a created note that the case tables spell out; start and length are in beats.
struct Made
{
    float start, length;
    int velocity;
};

// Returns the created notes by start time, so expectations do not depend on the order of ids in a
// reply. An id with no note behind it adds nothing, which the callers' size checks then reveal.
std::vector<Made> sortedNew (BatchTransforms* t, const std::vector<Sonvale::Note>& all, const std::vector<int>& ids)
{
    std::vector<Made> out;
    for (const int id : ids)
        for (const auto& n : all)
            if (n.id == id)
                out.push_back ({ n.startBeat, n.lengthBeats, n.velocity });
    std::sort (out.begin(), out.end(), [] (const Made& a, const Made& b) { return a.start < b.start; });
    (void) t;
    return out;
}

TEST_F (BatchTransforms, JoinKeepsTheEarliestNoteAndBendsIntoTheOthers)
{
    const int other = secondTrack();
    const int c = add (60, 0.0f, 1.0f);
    const int e = add (64, 1.0f, 1.0f);
    const int elsewhere = add (67, 0.0f, 1.0f, 100, other);
    // One note on another track refuses the whole request, and the notes stay as they were.
    EXPECT_EQ (batch ("{\"transform\":\"join\",\"noteIds\":" + ids ({ c, elsewhere }) + "}"),
               "\"error: all notes must be on the same track\"");
    EXPECT_TRUE (note (elsewhere).has_value());

    // The ids are given later note first and with c twice: the surviving note is chosen by start
    // time, and a repeated id has no effect on the result.
    const auto reply = batchObject ("{\"transform\":\"join\",\"noteIds\":" + ids ({ e, c, c }) + "}");
    EXPECT_EQ ((int) reply["joinedNoteId"], c);
    EXPECT_FLOAT_EQ ((float) (double) reply["lengthBeats"], 2.0f);
    const auto joined = at (c);
    // From the start of c at 0 to the end of e at 1 + 1 = 2.
    EXPECT_FLOAT_EQ (joined.lengthBeats, 2.0f);
    EXPECT_EQ (joined.midiNote, 60);
    EXPECT_EQ ((int) reply["bendPointCount"], (int) joined.pitchBendPoints.size());
    ASSERT_FALSE (joined.pitchBendPoints.empty());
    EXPECT_NEAR (joined.pitchBendPoints.front().semi, 0.0f, 1e-6);
    // The bend ends on the pitch of the note that was absorbed: 64 - 60 = 4 semitones above the
    // kept key.
    EXPECT_NEAR (joined.pitchBendPoints.back().semi, 4.0f, 1e-6);
    EXPECT_FALSE (note (e).has_value()) << "the later note is gone";
}

TEST_F (BatchTransforms, BowSplitCutsStrokesByLoudness)
{
    // Louder notes get shorter strokes. The default cases fit a stroke of 320 / velocity beats: 80
    // gives 4, so 8 beats make two strokes; 160 gives 2, so four; 8 gives 40, longer than the
    // note, which stays whole. With minSegment 3 the 2 beats are raised to 3, two whole strokes
    // fit, and they share the 8 beats as 4 each. A gap shortens each stroke at its end, 4 - 0.5 =
    // 3.5, but leaves at least 0.1.
    struct Case
    {
        const char* params;
        int velocity;
        std::vector<Made> strokes; // empty: the note stays
    } cases[] = {
        { "", 80, { { 0, 4, 80 }, { 4, 4, 80 } } },
        { "", 160, { { 0, 2, 127 }, { 2, 2, 127 }, { 4, 2, 127 }, { 6, 2, 127 } } },
        { "", 8, {} },
        { ",\"minSegment\":3", 160, { { 0, 4, 127 }, { 4, 4, 127 } } },
        { ",\"gap\":0.5", 80, { { 0, 3.5f, 80 }, { 4, 3.5f, 80 } } },
        { ",\"gap\":9", 80, { { 0, 0.1f, 80 }, { 4, 0.1f, 80 } } },
    };
    for (const auto& c : cases)
    {
        // The request names no noteIds, so the case's note has to be the only one present.
        notes().clearAllNotes();
        const int id = add (60, 0.0f, 8.0f, std::min (c.velocity, 127));
        // Velocity 160 is out of the key range but the rule reads it as it stands.
        edit (id, [&] (Sonvale::Note& n) { n.velocity = c.velocity; n.isRoot = true; n.centsOffset = 7.0f; n.muted = true; });
        const auto reply = batchObject ("{\"transform\":\"bow_split\"" + juce::String (c.params) + "}");
        const auto created = idsOf (reply["newNoteIds"]);
        // This transform answers an empty array when nothing was split, unlike ratchet, flam and
        // ghost, which answer null.
        ASSERT_TRUE (reply["newNoteIds"].isArray()) << c.params;
        EXPECT_EQ ((int) reply["segmentsCreated"], (int) created.size());
        EXPECT_EQ ((int) reply["notesSplit"], c.strokes.empty() ? 0 : 1) << c.params;
        // The strokes replace the note: it is deleted exactly when strokes were made.
        EXPECT_EQ (note (id).has_value(), c.strokes.empty()) << c.params;
        ASSERT_EQ (created.size(), c.strokes.size()) << c.params << " v" << c.velocity;
        for (std::size_t k = 0; k < created.size(); ++k)
        {
            const auto n = at (created[k]);
            EXPECT_FLOAT_EQ (n.startBeat, c.strokes[k].start) << c.params;
            EXPECT_FLOAT_EQ (n.lengthBeats, c.strokes[k].length) << c.params;
            // Strokes take the velocity as stored, 160 included, so the comparison is with the
            // case's velocity and not the one in its stroke list.
            EXPECT_EQ (n.velocity, c.velocity);
            EXPECT_FLOAT_EQ (n.centsOffset, 7.0f);
            EXPECT_TRUE (n.muted);
            EXPECT_EQ (n.isRoot, k == 0) << "only the first stroke keeps the root flag";
        }
    }
}

TEST_F (BatchTransforms, BowStrokesPerNoteAreCapped)
{
    // With velocity 127 and tiny settings the smallest stroke decides the count. In the last case
    // the negative budget leaves minSegment in charge: 6 / 0.5 = 12 strokes.
    struct Case
    {
        const char* params;
        float length;
        int strokes;
    } cases[] = {
        // A stroke of 0.01 / 127 beats over 1000 beats would be 12.7 million strokes.
        { ",\"budget\":0,\"minSegment\":0,\"refVelocity\":1", 1000.0f, 4096 },
        // minSegment 0 becomes 0.01: 6 beats hold 600 such strokes.
        { ",\"budget\":0,\"minSegment\":0,\"refVelocity\":1", 6.0f, 600 },
        { ",\"budget\":-5,\"minSegment\":0.5,\"refVelocity\":1", 6.0f, 12 },
    };
    for (const auto& c : cases)
    {
        notes().clearAllNotes();
        add (60, 0.0f, c.length, 127);
        const auto reply = batchObject ("{\"transform\":\"bow_split\"" + juce::String (c.params) + "}");
        EXPECT_EQ ((int) reply["segmentsCreated"], c.strokes) << c.params << " over " << c.length;
        // The total equals the stroke count only because the original note was removed.
        EXPECT_EQ ((int) noteCount(), c.strokes);
    }
}

TEST_F (BatchTransforms, BowStrokesCutTheBendCurve)
{
    const int id = add (60, 0.0f, 8.0f, 80);
    // Velocity 80 cuts the 8 beats in half, at position 0.5 of the curve. The point at 0.25 lies
    // in the first half and the one at 1.0 ends the second.
    edit (id, [] (Sonvale::Note& n) { n.pitchBendPoints = { { 0.0f, 0.0f }, { 0.25f, 1.5f, 0.3f }, { 1.0f, 2.0f } }; });
    const auto created = idsOf (batchObject ("{\"transform\":\"bow_split\"}")["newNoteIds"]);
    ASSERT_EQ (created.size(), 2u);
    const auto first = at (created[0]).pitchBendPoints.toVector();
    const auto second = at (created[1]).pitchBendPoints.toVector();
    ASSERT_EQ (first.size(), 3u) << "start, the inner point, end";
    EXPECT_FLOAT_EQ (first[0].pos, 0.0f);
    EXPECT_FLOAT_EQ (first[0].semi, 0.0f);
    // Positions are rescaled to the stroke: 0.25 of the whole note is 0.25 / 0.5 = 0.5 of the
    // first half.
    EXPECT_FLOAT_EQ (first[1].pos, 0.5f);
    EXPECT_FLOAT_EQ (first[1].semi, 1.5f);
    EXPECT_FLOAT_EQ (first[1].tension, 0.3f) << "inner points keep their shape";
    EXPECT_FLOAT_EQ (first[2].pos, 1.0f);
    // The cut lies a third of the way from the point at 0.25 to the one at 1.0, on the straight
    // line between 1.5 and 2.0 semitones: about 1.667.
    EXPECT_NEAR (first[2].semi, 1.5f + 0.5f * (0.25f / 0.75f), 1e-6);
    // No inner point falls in the second half, so it has just a start and an end.
    ASSERT_EQ (second.size(), 2u);
    EXPECT_NEAR (second[0].semi, first[2].semi, 1e-6) << "the strokes meet";
    EXPECT_FLOAT_EQ (second[1].semi, 2.0f);
}

// Each letter one phoneme, so the weights are the words' lengths.
class LetterPhonemizer final : public MultiLangPhonemizer
{
public:
    // Puts a space between the letters, so "hi" becomes "h i" and counts as two phonemes. Each
    // call also notes the pair of languages it was given, which the test looks up afterwards.
    juce::String phonemize (const juce::String& lyric, const juce::String& noteLanguage, const juce::String& trackLanguage) const override
    {
        languages.add (noteLanguage + "/" + trackLanguage);
        juce::StringArray letters;
        for (auto c : lyric)
            letters.add (juce::String::charToString (c));
        return letters.joinIntoString (" ");
    }
    // Mutable because phonemize is const and still has to record its calls.
    mutable juce::StringArray languages;
};

TEST_F (BatchTransforms, SplitSentenceSharesTheLengthByPhonemes)
{
    auto fake = std::make_shared<LetterPhonemizer>();
    // The installed phonemizer is shared by the whole program, so the earlier one is kept and put
    // back after the loop.
    auto previous = MultiLangPhonemizer::install (fake);
    // Differs from the notes' "en", so the recorded pair shows which language came from where.
    processor->getTrackSettings().getTracksForEdit().front().dsLanguage = "ja";
    // "hi there you" weighs 2, 5 and 3 letters, so 3 beats split into 0.6, 1.5 and 0.9. Mode
    // "words" ignores the weights, and the double space adds no empty word. In "a bbbbbbbbb" the
    // plain shares of 0.1 beats would be 0.01 and 0.09; the short one counts as 0.05 and both are
    // scaled by 0.1 / 0.14 to fit the note again. A single word, an empty lyric, or a length of
    // zero or less leaves the note alone.
    struct Case
    {
        const char* mode;
        const char* lyric;
        float length;
        std::vector<float> lengths; // empty: nothing changes
    } cases[] = {
        { "syllable", "hi there you", 3.0f, { 0.6f, 1.5f, 0.9f } },
        { "phoneme", "hi there you", 3.0f, { 0.6f, 1.5f, 0.9f } },
        { "words", "hi there  you", 3.0f, { 1.0f, 1.0f, 1.0f } },
        { "syllable", "a bbbbbbbbb", 0.1f, { 0.1f * 5.0f / 14.0f, 0.1f * 9.0f / 14.0f } }, // the short word's floor
        { "syllable", "single", 2.0f, {} },
        { "syllable", "", 2.0f, {} },
        { "syllable", "two words", 0.0f, {} },
        { "syllable", "two words", -1.0f, {} },
    };
    for (const auto& c : cases)
    {
        notes().clearAllNotes();
        const int id = add (62, 4.0f, c.length, 77);
        edit (id, [&] (Sonvale::Note& n) { n.editDetails().lyrics = c.lyric; n.editDetails().language = "en"; n.centsOffset = -3.0f; });
        const auto reply = batchObject ("{\"transform\":\"split_sentence\",\"mode\":\"" + juce::String (c.mode) + "\"}");
        const auto created = idsOf (reply["newNoteIds"]);
        EXPECT_TRUE (reply["newNoteIds"].isArray()) << c.lyric;
        EXPECT_EQ ((int) reply["notesCreated"], (int) created.size());
        ASSERT_EQ (created.size(), c.lengths.size()) << c.mode << " " << c.lyric;
        EXPECT_EQ (note (id).has_value(), c.lengths.empty()) << c.lyric;
        juce::StringArray words;
        words.addTokens (c.lyric, " ", {});
        // Drops the empty token that a double space yields, so word i lines up with created note
        // i.
        words.removeEmptyStrings();
        // Advances by the lengths actually created, so each word must begin where the one before
        // it ends.
        float cursor = 4.0f;
        for (std::size_t i = 0; i < created.size(); ++i)
        {
            const auto n = at (created[i]);
            EXPECT_NEAR (n.startBeat, cursor, 1e-5) << c.lyric << " " << i;
            EXPECT_NEAR (n.lengthBeats, c.lengths[i], 1e-5) << c.mode << " " << c.lyric << " " << i;
            EXPECT_EQ (n.details().lyrics, words[(int) i]);
            // The fake's text does not depend on the languages, so empty ones give the same
            // phonemes here.
            EXPECT_EQ (n.details().phonemes, fake->phonemize (words[(int) i], {}, {}));
            EXPECT_EQ (n.details().language, "en");
            EXPECT_FLOAT_EQ (n.centsOffset, -3.0f);
            EXPECT_EQ (n.velocity, 77);
            cursor += n.lengthBeats;
        }
    }
    EXPECT_TRUE (fake->languages.contains ("en/ja")) << "the note's and the track's language reach the phonemizer";
    // Must come before the last part, which needs the earlier phonemizer's one phoneme per word.
    MultiLangPhonemizer::install (previous);

    notes().clearAllNotes();
    const int id = add (62, 0.0f, 2.0f);
    edit (id, [] (Sonvale::Note& n) { n.editDetails().lyrics = "la li"; });
    const auto created = idsOf (batchObject ("{\"transform\":\"split_sentence\"}")["newNoteIds"]);
    ASSERT_EQ (created.size(), 2u);
    EXPECT_EQ (at (created[1]).details().phonemes, "li") << "the stand-in gives the word as one phoneme";
    // Two words of equal weight share the 2 beats evenly.
    EXPECT_FLOAT_EQ (at (created[1]).lengthBeats, 1.0f);
}

// Ratchet replaces its target, while flam and ghost add notes around one that stays.
TEST_F (BatchTransforms, RepeatingTransformsAddTheirNotesOrAnswerNull)
{
    // Ratchet divides the length by the count and multiplies the velocity by the decay at each
    // step: 100, 50, 25, then 12.5 rounded to 13. Pieces of 0.03 / 4 beats are too short, and a
    // count of 1 repeats nothing. Flam strokes lie 0.0625 apart and lead up to the note, so a note
    // at 0.05 has no room before it. Ghosts sit one grid step before the start and right at the
    // end, half a grid long; for grid 0.05 the length is 0.05, not 0.025.
    struct Case
    {
        const char* params;
        float start, length;
        std::vector<Made> created; // empty: newNoteIds is null
        bool targetStays;
    } cases[] = {
        { "\"transform\":\"ratchet\",\"count\":4,\"velocityDecay\":0.5", 0.0f, 1.0f,
          { { 0, 0.25f, 100 }, { 0.25f, 0.25f, 50 }, { 0.5f, 0.25f, 25 }, { 0.75f, 0.25f, 13 } }, false },
        { "\"transform\":\"ratchet\",\"count\":4", 0.0f, 0.03f, {}, true },
        { "\"transform\":\"ratchet\",\"count\":1", 0.0f, 1.0f, {}, true },
        { "\"transform\":\"flam\"", 0.05f, 1.0f, {}, true },
        { "\"transform\":\"flam\",\"rollCount\":2", 1.0f, 1.0f, { { 0.875f, 0.0625f, 60 }, { 0.9375f, 0.0625f, 60 } }, true },
        { "\"transform\":\"ghost\",\"grid\":0.25", 1.0f, 1.0f, { { 0.75f, 0.125f, 35 }, { 2.0f, 0.125f, 35 } }, true },
        { "\"transform\":\"ghost\",\"grid\":0.25,\"mode\":\"followup\"", 1.0f, 1.0f, { { 2.0f, 0.125f, 35 } }, true },
        { "\"transform\":\"ghost\",\"grid\":0.25,\"mode\":\"anticipation\"", 1.0f, 1.0f, { { 0.75f, 0.125f, 35 } }, true },
        { "\"transform\":\"ghost\",\"mode\":\"x\"", 1.0f, 1.0f, {}, true },
        { "\"transform\":\"ghost\",\"grid\":0.05", 0.0f, 1.0f, { { 1.0f, 0.05f, 35 } }, true }, // no ghost before 0
    };
    for (const auto& c : cases)
    {
        notes().clearAllNotes();
        const int id = add (60, c.start, c.length, 100);
        edit (id, [] (Sonvale::Note& n) { n.centsOffset = 12.5f; });
        const auto reply = batchObject ("{" + juce::String (c.params) + "}");
        EXPECT_EQ ((int) reply["notesCreated"], (int) c.created.size()) << c.params;
        // A JSON null parses to a void var, so this tells null from an empty array.
        EXPECT_EQ (reply["newNoteIds"].isVoid(), c.created.empty()) << c.params << ": null when nothing was made";
        EXPECT_EQ (note (id).has_value(), c.targetStays) << c.params;
        const auto created = idsOf (reply["newNoteIds"]);
        // Sorted by start to match the tables; the cents check below may use the unsorted ids
        // because all new notes must share the target's offset.
        const auto got = sortedNew (this, notes().getNotes(), created);
        ASSERT_EQ (got.size(), c.created.size()) << c.params;
        for (std::size_t k = 0; k < got.size(); ++k)
        {
            EXPECT_NEAR (got[k].start, c.created[k].start, 1e-6) << c.params << " " << k;
            EXPECT_NEAR (got[k].length, c.created[k].length, 1e-6) << c.params << " " << k;
            EXPECT_EQ (got[k].velocity, c.created[k].velocity) << c.params << " " << k;
            EXPECT_FLOAT_EQ (at (created[k]).centsOffset, 12.5f);
        }
    }
}

// What blocks a ghost is a note of the same track beginning where it would begin. The ghost at
// 1.75 lies inside a, which sounds from 1 to 2, and is made all the same.
TEST_F (BatchTransforms, GhostsKeepClearOfExistingNotesAndOfEachOther)
{
    const int otherTrack = secondTrack();
    const int a = add (60, 1.0f, 1.0f);
    const int b = add (60, 2.0f, 1.0f);
    // Would sound across the ghost at 3.0 if tracks were not kept apart.
    add (60, 2.9f, 0.5f, 100, otherTrack); // another track never collides
    const auto reply = batchObject ("{\"transform\":\"ghost\",\"grid\":0.25,\"noteIds\":" + ids ({ a, b, a }) + "}");
    std::vector<float> starts;
    for (const auto& m : sortedNew (this, notes().getNotes(), idsOf (reply["newNoteIds"])))
        starts.push_back (m.start);
    // a: 0.75 and 2.0 (2.0 is b's start); b: 1.75 and 3.0; a again: its keys are placed.
    EXPECT_EQ (starts, (std::vector<float> { 0.75f, 1.75f, 3.0f }));
}

TEST_F (BatchTransforms, RiffMachineRepeatsPerSeedAfterTheLatestEnd)
{
    const int a = add (60, 0.0f, 1.0f);
    // Ends at 2 + 1.5 = 3.5, the latest end in the selection, although a ends at 1.
    const int b = add (67, 2.0f, 1.5f);
    edit (b, [] (Sonvale::Note& n) { n.centsOffset = 2.0f; });
    // Runs the transform, reads the new notes and undoes it, so every call starts from the same
    // two notes. Without the undo the next riff would meet the notes of the last one, and
    // comparing seeds would mean nothing.
    const auto riff = [&] (int seed, const char* extra = "")
    {
        const auto steps = undoSteps();
        const auto reply = batchObject ("{\"transform\":\"riff_machine\",\"seed\":" + juce::String (seed)
                                        + ",\"noteIds\":" + ids ({ a, b }) + juce::String (extra) + "}");
        std::vector<std::tuple<int, float, int, float>> made;
        // The notes have to be read before the undo removes them.
        for (const int id : idsOf (reply["newNoteIds"]))
        {
            const auto n = at (id);
            made.emplace_back (n.midiNote, n.startBeat, n.velocity, n.centsOffset);
        }
        EXPECT_EQ ((int) reply["notesCreated"], (int) made.size());
        processor->getUndoSteps().undo();
        // One undo brings the step count back, so the whole riff is a single step however many
        // notes it made.
        EXPECT_EQ (undoSteps(), steps);
        return made;
    };
    // The same seed must give the same notes, and another seed different ones.
    const auto first = riff (99);
    EXPECT_EQ (riff (99), first);
    EXPECT_NE (riff (100), first);
    ASSERT_FALSE (first.empty());
    for (const auto& [pitch, start, velocity, cents] : first)
    {
        EXPECT_TRUE (pitch == 60 || pitch == 67);
        // Each new note takes the cents offset of the source note whose pitch it repeats.
        EXPECT_FLOAT_EQ (cents, pitch == 67 ? 2.0f : 0.0f);
        EXPECT_GE (start, 3.5f) << "after the latest end";
        EXPECT_TRUE (velocity >= 80 && velocity <= 104);
    }
    const auto dense = riff (1, ",\"density\":5,\"length\":1");
    ASSERT_EQ (dense.size(), 4u) << "density clamps to 1: every step of 0.25 in one beat";
    // With every step filled, the first note falls exactly on the latest end.
    EXPECT_FLOAT_EQ (std::get<1> (dense.front()), 3.5f);
    EXPECT_TRUE (riff (1, ",\"density\":0").empty());
}
} // namespace
