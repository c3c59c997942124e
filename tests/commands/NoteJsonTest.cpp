// The note wire object: which keys a note carries, in which order.

#include "commands/NoteJson.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace
{
// JUCE keeps an object's properties in the order they were set, so comparing the returned names
// checks the order of the keys as well as their presence. The object pointer is used without a
// null check, so the argument must hold an object, not an array or a plain value.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    for (const auto& property : object.getDynamicObject()->getProperties())
        keys.add (property.name.toString());
    return keys;
}

// Each case below expects this list first and its own extra keys after it. A key that noteToJson
// writes unconditionally has to stand here at the position where it is written, or every row of
// the table fails.
const juce::StringArray alwaysPresent { "id",         "midiNote",    "startBeat",  "lengthBeats",
                                        "velocity",   "pan",         "expression", "trackId",
                                        "centsOffset", "muted",      "isRoot",     "rootPathGeneratedAnchor",
                                        "rootPathSplitGroupId", "sourceNoteId", "fromClipId",
                                        "fromClipRepeatIndex", "clipProjectionScratch" };

// These four are written as a group: moving only the modulation depth past neutral is expected to
// bring out the other three as well.
const juce::StringArray vocalKeys { "correctionStrength", "pitchCenterStrength", "pitchDriftStrength",
                                    "pitchModulationDepth" };

TEST (NoteJson, OptionalKeysFollowTheirAttributes)
{
    // Each row edits a default note and names the keys this adds. Several rows sit on either side
    // of a threshold: a modulation depth of 1.00005 still counts as neutral while 1.001 does not,
    // and -999.0005 still counts as unset while 0 is a real value that gets written. Sample mode 1
    // adds no key, mode 2 does.
    struct Case
    {
        const char* what;
        std::function<void (Sonvale::Note&)> edit;
        juce::StringArray extraKeys; // after the 17, in order
    } cases[] = {
        { "default note", [] (Sonvale::Note&) {}, {} },
        { "fade-out only writes both fades", [] (Sonvale::Note& n) { n.fadeOutBeats = 0.5f; },
          { "fadeInBeats", "fadeOutBeats" } },
        { "sample without loop", [] (Sonvale::Note& n) { n.editDetails().samplePath = "/s.wav"; },
          { "samplePath", "sampleOffsetSec", "samplePlaybackRate" } },
        { "looped sample",
          [] (Sonvale::Note& n)
          {
              // The loop keys need both the path and the flag. The row after this one sets the
              // flag alone and expects nothing extra.
              n.editDetails().samplePath = "/s.wav";
              n.sampleLoop = true;
          },
          { "samplePath", "sampleOffsetSec", "samplePlaybackRate", "sampleLoop", "sampleLoopLengthBeats" } },
        { "loop flag without a sample", [] (Sonvale::Note& n) { n.sampleLoop = true; }, {} },
        { "sample mode 1", [] (Sonvale::Note& n) { n.editDetails().sampleMode = 1; }, {} },
        { "sample mode 2", [] (Sonvale::Note& n) { n.editDetails().sampleMode = 2; }, { "sampleMode" } },
        { "negative pitch center", [] (Sonvale::Note& n) { n.editDetails().pitchCenterStrength = -0.5f; }, {} },
        { "modulation just inside neutral", [] (Sonvale::Note& n) { n.editDetails().pitchModulationDepth = 1.00005f; }, {} },
        { "modulation past neutral", [] (Sonvale::Note& n) { n.editDetails().pitchModulationDepth = 1.001f; }, vocalKeys },
        { "vocal mode",
          [] (Sonvale::Note& n) { n.vocalMode = true; },
          juce::StringArray { "vocalMode", "correctionStrength", "pitchCenterStrength", "pitchDriftStrength",
                              "pitchModulationDepth" } },
        { "portamento length 0", [] (Sonvale::Note& n) { n.editDetails().portaLengthMs = 0.0f; }, { "portaLengthMs" } },
        { "singing value near unset", [] (Sonvale::Note& n) { n.editDetails().dsNoteGender = -999.0005f; }, {} },
        { "singing value set", [] (Sonvale::Note& n) { n.editDetails().dsNoteVelocity = 0.0f; }, { "dsNoteVelocity" } },
        { "everything optional",
          [] (Sonvale::Note& n)
          {
              n.editDetails().lyrics = "la";
              n.editDetails().phonemes = "l a";
              // Only the fade-in is set, yet both fade keys are expected, the mirror of the
              // fade-out row above.
              n.fadeInBeats = 0.25f;
              n.editDetails().samplePath = "/s.wav";
              n.sampleLoop = true;
              n.blobKind = 1;
              n.vocalMode = true;
              // Zero is a detected pitch in its own right here. The default note writes no such
              // key, so "not set" must be some other value.
              n.editDetails().originalDetectedPitch = 0;
              n.editDetails().sampleMode = 2;
              n.editDetails().formantShiftCents = 3.0f;
              n.editDetails().vibrato.length = 30.0f;
              n.editDetails().portaLengthMs = 10.0f;
              n.editDetails().portaStartMs = 0.0f;
              n.editDetails().dsNoteGender = 0.1f;
              n.editDetails().dsNoteVelocity = 1.0f;
              n.editDetails().blobMuted = { true, false };
              n.editDetails().blobTimescales = { 1.0f };
              // One default-constructed point is enough to bring out the key, since it depends on
              // the list not being empty.
              n.pitchBendPoints.push_back ({});
          },
          { "lyrics", "phonemes", "fadeInBeats", "fadeOutBeats", "samplePath", "sampleOffsetSec",
            "samplePlaybackRate", "sampleLoop", "sampleLoopLengthBeats", "blobKind", "vocalMode",
            "originalDetectedPitch", "sampleMode", "correctionStrength", "pitchCenterStrength",
            "pitchDriftStrength", "pitchModulationDepth", "formantShiftCents", "vibrato", "portaLengthMs",
            "portaStartMs", "dsNoteGender", "dsNoteVelocity", "blobMuted", "blobTimescales", "pitchBendPoints" } },
    };
    for (const auto& c : cases)
    {
        // A fresh note for each row, so that one row's edits can't add keys to the next.
        Sonvale::Note note;
        c.edit (note);
        auto expected = alwaysPresent;
        expected.addArray (c.extraKeys);
        // Joining the names into one string makes a missing, extra or swapped key visible in a
        // single failure message, and the row's text tells which case it was.
        EXPECT_EQ (keysOf (zibro::commands::noteToJson (note)).joinIntoString (","), expected.joinIntoString (","))
            << c.what;
    }
}

TEST (NoteJson, ValuesAndNestedObjects)
{
    Sonvale::Note n;
    n.id = 7;
    // 0.1 has no exact float. Widened to double it reads 0.100000001490116 at 15 decimals, which
    // is the text expected below, so the float's own value is written and not a rounded one.
    n.startBeat = 0.1f;
    n.editDetails().portaLengthMs = 0.0f;
    n.sampleLoop = true;
    n.editDetails().samplePath = "/a.wav";
    n.editDetails().sampleOffsetSec = 0.1; // double precision: written as it is
    // Only the length is set, so the period of 175 expected below is the vibrato's default,
    // written along with the rest of the nested object.
    n.editDetails().vibrato.length = 50.0f;
    Sonvale::PitchBendPoint a, b;
    a.pos = 0.25f;
    a.semi = -1.0f;
    // Set so that the key check on the points means something: the tension must not show up beside
    // position and semitones.
    a.tension = 0.5f;
    b.pos = 1.0f;
    b.semi = 2.0f;
    n.pitchBendPoints = { a, b };

    const auto json = zibro::commands::noteToJson (n);
    const auto text = juce::JSON::toString (json, true, 15);
    EXPECT_TRUE (text.contains ("\"startBeat\": 0.100000001490116")) << text;
    // The comma belongs to the check. Without it, 0.1 followed by further digits would match too.
    EXPECT_TRUE (text.contains ("\"sampleOffsetSec\": 0.1,")) << text;
    EXPECT_TRUE (text.contains ("\"portaLengthMs\": 0.0")) << text;
    // Checks the type and not just the value, since a flag stored as the number 0 would read as
    // false all the same.
    EXPECT_TRUE (json["muted"].isBool());
    EXPECT_TRUE (json["id"].isInt());
    EXPECT_EQ (keysOf (json["vibrato"]).joinIntoString (","), "length,period,depth,fadeIn,fadeOut,shift,drift");
    EXPECT_DOUBLE_EQ ((double) json["vibrato"]["period"], 175.0);

    const auto* points = json["pitchBendPoints"].getArray();
    // Ends the test here if the value is no array, because the lines below dereference the
    // pointer.
    ASSERT_NE (points, nullptr);
    ASSERT_EQ (points->size(), 2);
    for (const auto& p : *points)
        EXPECT_EQ (keysOf (p).joinIntoString (","), "position,semitones");
    EXPECT_DOUBLE_EQ ((double) (*points)[0]["position"], 0.25);
    EXPECT_DOUBLE_EQ ((double) (*points)[1]["semitones"], 2.0);
}

// The direct writer of a note list against JSON::toString of noteToJson's
// objects, on random notes whose numbers cover every way a double is written
// (whole, each magnitude band, tiny, huge, signed zeros, not finite) and
// whose texts need escaping.
TEST (NoteJson, ListTextMatchesTheObjectsWritten)
{
    // The fixed seed makes the raw draws repeat from run to run, so a failure can be reproduced.
    // Adding, removing or reordering a draw changes the notes generated after it.
    std::mt19937 random (5);
    const float specials[] = { 0.0f, -0.0f, 1.0f, -3.0f, 0.1f, -0.25f, 1.0e-6f, 1.0e-5f, 1.5e-5f, 0.00012f, 999999.9f,
                               1.0e6f, 3.0e9f, -7.0e12f, std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::denorm_min(), 123456.789f, 2147483648.0f };
    // Picks one of four sources with equal chance: the special values, quarter steps, a wide
    // spread of magnitudes, or an even spread from -1000 to 1000.
    const auto anyFloat = [&]() -> float {
        switch (random() % 4)
        {
            case 0: return specials[random() % std::size (specials)];
            // Gives -250 to 250 in steps of 0.25, so about one in four is a whole number. A draw
            // of 3 becomes -997 * 0.25 = -249.25.
            case 1: return (float) ((int) (random() % 2001) - 1000) * 0.25f;
            // A fraction below 1 is scaled by a power of two from -30 to 19, which reaches from
            // tiny values up to just under 524288, with either sign.
            case 2: return std::ldexp ((float) (random() % 100000) / 100000.0f, (int) (random() % 50) - 30) * (random() % 2 ? 1.0f : -1.0f);
            default: return std::uniform_real_distribution<float> (-1000.0f, 1000.0f) (random);
        }
    };
    const juce::String texts[] = { "la", "say \"hi\"\\ now", juce::String::fromUTF8 ("s\xc3\xa9\xe2\x82\xac \xf0\x9f\x8e\xb5"),
                                   "tab\tnew\nline\x01", "/a/b.wav" };
    std::vector<Sonvale::Note> notes;
    for (int i = 0; i < 400; ++i)
    {
        Sonvale::Note n;
        n.id = (int) (random() % 100000) - 50;
        n.midiNote = (int) (random() % 128);
        n.startBeat = anyFloat();
        n.lengthBeats = anyFloat();
        n.centsOffset = anyFloat();
        n.velocity = (int) (random() % 128);
        n.muted = random() % 2 == 0;
        n.isRoot = random() % 2 == 0;
        // A third of the notes get -1. The others take a full 32-bit draw, so negative and very
        // large ids are written too.
        n.sourceNoteId = random() % 3 == 0 ? -1 : (int) random();
        if (random() % 3 == 0)
            n.editDetails().lyrics = texts[random() % std::size (texts)];
        if (random() % 5 == 0)
            n.editDetails().phonemes = texts[random() % std::size (texts)];
        if (random() % 3 == 0)
            n.fadeInBeats = anyFloat();
        // The sample fields are drawn together because the loop flag and length only matter once
        // there is a path. The path comes from the same texts, so it needs escaping as well.
        if (random() % 3 == 0)
        {
            n.editDetails().samplePath = texts[random() % std::size (texts)];
            // Drawn as a double, so it carries more digits than the float fields can.
            n.editDetails().sampleOffsetSec = std::uniform_real_distribution<double> (0.0, 100.0) (random);
            n.editDetails().samplePlaybackRate = anyFloat();
            n.sampleLoop = random() % 2 == 0;
            n.editDetails().sampleLoopLengthBeats = anyFloat();
        }
        if (random() % 4 == 0)
            n.vocalMode = true;
        if (random() % 4 == 0)
            n.editDetails().pitchDriftStrength = anyFloat();
        if (random() % 4 == 0)
            n.editDetails().formantShiftCents = anyFloat();
        if (random() % 4 == 0)
        {
            // The absolute value plus 1 keeps a finite length at 1 or more whatever the drawn
            // sign. NaN and infinity still pass through.
            n.editDetails().vibrato.length = 1.0f + std::abs (anyFloat());
            n.editDetails().vibrato.shift = anyFloat();
        }
        if (random() % 4 == 0)
            n.editDetails().portaLengthMs = anyFloat();
        if (random() % 4 == 0)
            n.editDetails().dsNoteGender = anyFloat();
        if (random() % 4 == 0)
            n.editDetails().blobMuted = { true, random() % 2 == 0, false };
        if (random() % 4 == 0)
            n.editDetails().blobTimescales = { anyFloat(), anyFloat() };
        // Runs p times, for 0 to 3 points: starting at 2, the body runs twice and then stops. Zero
        // leaves the list empty and the key absent.
        for (int p = (int) (random() % 4); p-- > 0;)
        {
            Sonvale::PitchBendPoint point;
            point.pos = anyFloat();
            point.semi = anyFloat();
            n.pitchBendPoints.push_back (point);
        }
        notes.push_back (n);
    }

    // The empty list and the single note are tried on their own because brackets and separators
    // are where a hand-written list most easily goes wrong.
    for (const auto count : { (std::size_t) 0, (std::size_t) 1, notes.size() })
    {
        const std::vector<Sonvale::Note> some (notes.begin(), notes.begin() + (long) count);
        juce::Array<juce::var> objects;
        for (const auto& n : some)
            objects.add (zibro::commands::noteToJson (n));
        const auto expected = juce::JSON::toString (juce::var (objects), true).toStdString();
        const auto actual = zibro::commands::notesToJsonText (some).toStdString();
        // With both ends given, mismatch stops at the shorter text, so a difference in length
        // can't make it read past the end. The result is the number of leading bytes that agree.
        const auto same = (std::size_t) (std::mismatch (expected.begin(), expected.end(), actual.begin(), actual.end()).first
                                         - expected.begin());
        EXPECT_EQ (actual.size(), expected.size()) << count << " notes";
        // Shows 60 bytes before the first difference and 60 from it on: a difference at 1000
        // compares bytes 940 to 1059. The test against 60 keeps the unsigned subtraction from
        // wrapping. The start is never beyond either text, so substr can't throw, and together
        // with the size check this amounts to comparing the whole texts.
        const auto from = same < 60 ? 0 : same - 60;
        EXPECT_EQ (actual.substr (from, 120), expected.substr (from, 120)) << count << " notes, first difference at " << same;
    }
}
} // namespace
