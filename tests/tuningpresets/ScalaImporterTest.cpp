/*
 * Checks the import of Scala scale files and keyboard mappings into a list of notes, and the scale
 * parser on its own. The import tests write small files into a temporary home, pass in a note list
 * and an id counter owned by the caller, and compare the notes by exact key, the MIDI note plus
 * cents / 100. Success replaces the list and moves the counter on by the number of notes made; a
 * refusal leaves both alone. An unreadable scale refuses the import, while an unreadable mapping
 * gives way to the defaults, middle key 60 and key 69 at 440 Hz.
 */
#include "tuningpresets/ScalaImporter.h"

#include "support/ScopedTempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace
{
// Writing under a name already used replaces that file, which the loops over bad texts rely on.
// The file belongs to the given home, so the home has to outlive its use.
juce::File write (const zibrotest::ScopedTempHome& home, const char* name, const juce::String& text)
{
    const auto f = juce::File (home.root().string()).getChildFile (name);
    f.replaceWithText (text);
    return f;
}

// Mixes the accepted spellings on purpose: comment lines, leading spaces, "200." with nothing
// after the point, and a ratio as the last pitch. The tonic 1/1 is not listed in a Scala file, so
// twelve pitches make thirteen notes.
const char* twelveEqual = "! 12edo.scl\n!\n12-tone equal temperament\n 12\n!\n"
                          " 100.0\n 200.\n 300.0\n 400.0\n 500.0\n 600.0\n 700.0\n 800.0\n 900.0\n 1000.0\n 1100.0\n 2/1\n";

TEST (ScalaImporter, EqualTemperamentGivesPlainNotesFromMiddleC)
{
    zibrotest::ScopedTempHome home;
    // Three notes go in and must be gone afterwards: the import replaces the list and does not
    // append to it.
    std::vector<Sonvale::Note> notes (3);
    int next = 1;
    ASSERT_TRUE (ScalaImporter::importScalaFile (write (home, "a.scl", twelveEqual), notes, next, juce::File()));
    ASSERT_EQ (notes.size(), 13u); // degrees 0..12 inclusive
    for (int d = 0; d <= 12; ++d)
    {
        const auto& n = notes[(size_t) d];
        EXPECT_EQ (n.id, d + 1);
        EXPECT_EQ (n.midiNote, 60 + d);
        EXPECT_NEAR (n.centsOffset, 0.0f, 1e-3f);
        EXPECT_EQ (n.startBeat, (float) d);
        EXPECT_EQ (n.lengthBeats, 1.0f);
        EXPECT_EQ (n.velocity, 80);
        EXPECT_EQ (n.trackId, 0);
    }
    // Thirteen notes took ids 1 to 13, and the counter is left at the next free one.
    EXPECT_EQ (next, 14);
}

TEST (ScalaImporter, JustRatiosAndAKeyboardMappingSetThePitch)
{
    zibrotest::ScopedTempHome home;
    const auto scale = write (home, "just.scl", "Just major third\n2\n5/4 the third\n2\n");
    // Middle note 62 sounds at the reference 62 = 300 Hz.
    const auto kbm = write (home, "m.kbm", "! map\n0\n0\n127\n62\n62\n300.0\n2\n");
    std::vector<Sonvale::Note> notes;
    int next = 10;
    ASSERT_TRUE (ScalaImporter::importScalaFile (scale, notes, next, kbm));
    ASSERT_EQ (notes.size(), 3u);
    const double degrees[] = { 300.0, 375.0, 600.0 };
    for (int d = 0; d < 3; ++d)
    {
        // 440 Hz is key 69 and an octave is 12 keys. 300 Hz gives 12 * log2 (300 / 440) + 69,
        // about 62.37, so the note is 62 with roughly 37 cents on top. Rounding to the nearest key
        // keeps the offset within 50 cents.
        const double exact = 12.0 * std::log2 (degrees[d] / 440.0) + 69.0;
        EXPECT_EQ (notes[(size_t) d].midiNote, (int) std::lround (exact));
        EXPECT_NEAR (notes[(size_t) d].midiNote + notes[(size_t) d].centsOffset / 100.0, exact, 1e-4);
    }
    EXPECT_EQ (notes[0].id, 10);

    // Without a readable mapping: middle 60, 69 at 440 Hz. Key 69 lies nine
    // degrees up, four periods and one step: 440 / (16 * 5/4) = 22 Hz at 60.
    const auto badKbm = write (home, "bad.kbm", "junk\n");
    ASSERT_TRUE (ScalaImporter::importScalaFile (scale, notes, next, badKbm));
    // 22 Hz lies at about key 17.14, so the note is 17 with nearly 14 cents. The list still held
    // the three notes of the first import, which this one replaces.
    EXPECT_EQ (notes[0].midiNote, 17);
    EXPECT_NEAR (notes[0].midiNote + notes[0].centsOffset / 100.0, 12.0 * std::log2 (22.0 / 440.0) + 69.0, 1e-4);
}

TEST (ScalaImporter, UnreadableScalesLeaveTheNotesAlone)
{
    zibrotest::ScopedTempHome home;
    const char* bad[] = {
        "",                               // nothing
        "desc only\n",                    // no count
        "desc\nthree\n1/1\n",             // count not a number
        "desc\n3\n5/4\n3/2\n",            // fewer pitches than the count
        "desc\n1\n-5/4\n",                // negative ratio
        "desc\n1\n5/0\n",                 // zero denominator
        "desc\n1\nabc\n",                 // not a pitch
        "desc\n99999\n",                  // absurd size
    };
    for (const char* text : bad)
    {
        // The marked id and the counter value of 5 show whether a refused import touched anything.
        // It must not clear the list before it knows that the scale can be read.
        std::vector<Sonvale::Note> notes (2);
        notes[0].id = 77;
        int next = 5;
        EXPECT_FALSE (ScalaImporter::importScalaFile (write (home, "bad.scl", text), notes, next, juce::File())) << text;
        EXPECT_EQ (notes.size(), 2u);
        EXPECT_EQ (notes[0].id, 77);
        EXPECT_EQ (next, 5);
    }
    std::vector<Sonvale::Note> notes (1);
    int next = 1;
    EXPECT_FALSE (ScalaImporter::importScalaFile (juce::File ("/no/such.scl"), notes, next, juce::File()));
    EXPECT_EQ (notes.size(), 1u);
}

TEST (ScalaImporter, AMappingThatPlacesEveryDegreeOutsideItsKeysMakesNoNote)
{
    zibrotest::ScopedTempHome home;
    // The mapping itself is readable, but its keys run from 0 to 10 while the degrees start at
    // middle key 60. No key is left to play, and that counts as a refusal instead of an empty
    // result.
    const auto kbm = write (home, "narrow.kbm", "0\n0\n10\n60\n69\n440\n12\n");
    std::vector<Sonvale::Note> notes (4);
    int next = 1;
    EXPECT_FALSE (ScalaImporter::importScalaFile (write (home, "a.scl", twelveEqual), notes, next, kbm));
    EXPECT_EQ (notes.size(), 4u) << "nothing made, so the list stays as it was";
    EXPECT_EQ (next, 1);
}
} // namespace

namespace
{
// Tempered up to 1200 cents and just above that, so the two octaves differ. Degree 13 is 9/4,
// about 14.04 keys above the tonic, while degree 1 an octave up lies exactly 13 above. A mapping
// that repeats at degree 12 must give the second.
const char* twoOctaves = "ET below, just above\n24\n"
                         "100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n1100.0\n1200.0\n"
                         "9/4\n7/3\n5/2\n8/3\n11/4\n3/1\n13/4\n10/3\n7/2\n11/3\n15/4\n4/1\n";

// Exact key (MIDI note plus cents) of each note the import makes, in order.
std::vector<double> exactKeys (const std::vector<Sonvale::Note>& notes)
{
    std::vector<double> keys;
    for (const auto& n : notes)
        keys.push_back (n.midiNote + n.centsOffset / 100.0);
    return keys;
}
} // namespace

TEST (ScalaImporter, TheKeyboardMappingPlacesDegreesOnKeys)
{
    // The import walks one key more than the scale has pitches, upwards from the middle key, and
    // unmapped keys drop out. Twelve pitches thus cover 13 keys, or fewer notes if some are
    // silent.
    struct Case
    {
        const char* what;
        const char* scale;
        const char* mapping;
        std::vector<double> keys; // exact key of each note made, from the middle key up
    };
    // Key k above the middle takes entry k % size, plus one octave degree for each full pattern
    // passed. With seven white keys, k = 12 takes entry 5, which is 9, plus 12: 60 + 21 = 81. An
    // entry of 19 is one period and degree 7, key 79. The mapping's key range applies to the key
    // played, not to its pitch, so key 71 may sound at 139. With size 0 the octave degree of 5
    // does not fold the scale.
    const Case cases[] = {
        { "the second key unmapped: silent, and the notes after it close up", twelveEqual,
          "12\n0\n127\n60\n69\n440.0\n12\n0\nx\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n",
          { 60, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72 } },
        { "white keys: seven keys to the octave, the eighth an octave up", twelveEqual,
          "7\n0\n127\n60\n60\n261.6255653\n12\n0\n2\n4\n5\n7\n9\n11\n",
          { 60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79, 81 } },
        { "the reference key unmapped counts as the tonic", twelveEqual,
          "12\n0\n127\n60\n69\n440.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\nX\n10\n11\n",
          { 69, 70, 71, 72, 73, 74, 75, 76, 77, 79, 80, 81 } },
        { "the octave degree, not the scale's last pitch, is the step between patterns", twoOctaves,
          "12\n0\n127\n60\n69\n440.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n",
          { 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84 } },
        { "a map shorter than its size leaves the rest of the keys silent", twelveEqual,
          "4\n0\n127\n60\n60\n261.6255653\n12\n0\n4\n7\n",
          { 60, 64, 67, 72, 76, 79, 84, 88, 91, 96 } },
        { "entries above the scale size reach the next period", twelveEqual,
          "2\n0\n127\n60\n60\n261.6255653\n12\n0\n19\n",
          { 60, 79, 72, 91, 84, 103, 96, 115, 108, 127, 120, 139, 132 } },
        { "a linear mapping (size 0) keeps one degree per key", twelveEqual,
          "0\n0\n127\n62\n62\n293.6647679\n5\n",
          { 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74 } },
    };
    for (const auto& c : cases)
    {
        zibrotest::ScopedTempHome home;
        const auto scale = write (home, "s.scl", c.scale);
        const auto kbm = write (home, "s.kbm", c.mapping);
        std::vector<Sonvale::Note> notes;
        int next = 1;
        ASSERT_TRUE (ScalaImporter::importScalaFile (scale, notes, next, kbm)) << c.what;
        const auto keys = exactKeys (notes);
        // Stops the test on a wrong count, because the loop below indexes both lists together.
        ASSERT_EQ (keys.size(), c.keys.size()) << c.what;
        for (size_t i = 0; i < keys.size(); ++i)
        {
            EXPECT_NEAR (keys[i], c.keys[i], 1e-4) << c.what << ", note " << i;
            // Beats count the notes made, not the keys walked, so a silent key leaves no gap in
            // time.
            EXPECT_EQ (notes[i].startBeat, (float) i) << c.what;
        }
    }
}

TEST (ScalaImporter, AMalformedMappingIsIgnored)
{
    // Each falls back to middle key 60 and key 69 at 440 Hz over the scale:
    // thirteen equal-tempered notes from key 60.
    const char* bad[] = {
        "12\n0\n127\n60\n69\n440.0\n12\n0\n1\nseven\n",   // an entry that is no degree
        "-1\n0\n127\n60\n69\n440.0\n12\n",               // a negative map size
        "12\n0\n127\n60\n69\n440.0\ntwelve\n0\n",        // no octave degree
    };
    for (const char* text : bad)
    {
        zibrotest::ScopedTempHome home;
        std::vector<Sonvale::Note> notes;
        int next = 1;
        ASSERT_TRUE (ScalaImporter::importScalaFile (write (home, "a.scl", twelveEqual), notes, next,
                                                     write (home, "a.kbm", text)))
            << text;
        ASSERT_EQ (notes.size(), 13u) << text;
        for (size_t i = 0; i < notes.size(); ++i)
            EXPECT_NEAR (exactKeys (notes)[i], 60.0 + (double) i, 1e-4) << text;
    }
}

namespace
{
// Takes raw bytes with their length, because text written through a juce::String would be encoded
// anew and could not end inside a sequence. Zero bytes are kept as well.
juce::File writeBytes (const zibrotest::ScopedTempHome& home, const char* name, const std::string& bytes)
{
    const auto f = juce::File (home.root().string()).getChildFile (name);
    f.replaceWithData (bytes.data(), bytes.size());
    return f;
}

// Scala files are read as bytes: one that ends inside a UTF-8 sequence (its
// text once went to String::trim as it was), one in Latin-1 and one in
// UTF-16 read as they did, the mapping too.
TEST (ScalaImporter, TextEncodingsAndCutOffSequences)
{
    zibrotest::ScopedTempHome home;
    const std::string just = "Just major third\n2\n5/4 the third\n2\n";
    const std::string kbm = "! map\n0\n0\n127\n62\n62\n300.0\n2\n";
    // The little-endian byte order mark, followed by each character and a zero byte. That is valid
    // UTF-16 only because the text is plain ASCII. The initialiser list keeps the zero, which a C
    // string would drop.
    std::string utf16 = "\xFF\xFE";
    for (char c : just)
        utf16 += std::string ({ c, '\0' });
    // The cut-off rows end with the first bytes of a longer UTF-8 sequence. In the Latin-1 row
    // \xE9 is a whole character, though in UTF-8 it would open a three-byte sequence. The damage
    // sits in descriptions, comments or trailing text, so the pitches must come out unchanged.
    const struct
    {
        const char* what;
        std::string scale, mapping;
    } cases[] = {
        { "scale cut off", just + "\xE2\x82", kbm },
        { "description cut off", "Just \xF0\x9F\n2\n5/4\n2\n\xC3", kbm },
        { "mapping cut off", just, kbm + "\xE2" },
        { "Latin-1", "Tierce juste \xE9gale\n2\n5/4\n2\n", kbm + "! \xE9\n" },
        { "UTF-16", utf16, kbm },
    };
    for (const auto& c : cases)
    {
        std::vector<Sonvale::Note> notes;
        int next = 1;
        ASSERT_TRUE (ScalaImporter::importScalaFile (writeBytes (home, "s.scl", c.scale), notes, next,
                                                     writeBytes (home, "m.kbm", c.mapping)))
            << c.what;
        ASSERT_EQ (notes.size(), 3u) << c.what;
        // The scale and mapping are the same in every row, 1/1, 5/4 and 2 over 300 Hz, so one set
        // of frequencies serves them all.
        const double degrees[] = { 300.0, 375.0, 600.0 };
        for (int d = 0; d < 3; ++d)
            EXPECT_NEAR (notes[(size_t) d].midiNote + notes[(size_t) d].centsOffset / 100.0,
                         12.0 * std::log2 (degrees[d] / 440.0) + 69.0, 1e-4)
                << c.what;
    }
}
} // namespace

TEST (ScalaImporter, HostileCentsLinesAreRefusedOrReadExactly)
{
    struct Case
    {
        const char* line;
        std::optional<double> ratio;
    } cases[] = {
        { "1e99999999999.", std::nullopt }, // an exponent is no cents value
        { "1.0e99999999999", std::nullopt },
        { "9999999999999999999999999999999999999.5", std::nullopt }, // a ratio beyond double
        { "-9999999999999999999999999999999999999.5", std::nullopt }, // a ratio of zero
        { "1200.", 2.0 },
        { "+.0", 1.0 },
        { "-1200.0", 0.5 },
    };
    for (const auto& c : cases)
    {
        const auto scale = zibro::tuning::parseScalaText (juce::String ("desc\n1\n ") + c.line + "\n");
        // Comparing presence first makes it correct to dereference the scale below whenever a
        // ratio is expected.
        ASSERT_EQ (scale.has_value(), c.ratio.has_value()) << c.line;
        if (c.ratio)
        {
            ASSERT_EQ (scale->ratios.size(), 1u) << c.line;
            EXPECT_DOUBLE_EQ (scale->ratios[0], *c.ratio) << c.line;
        }
    }
}

namespace
{
// The published formats' corner cases, each as a small pair of files: the
// exact keys (MIDI note plus cents) of the notes made, or a refusal that
// leaves the caller's notes and id counter alone.
TEST (ScalaImporter, FormatCornerCasesGiveTheirKeysOrARefusal)
{
    // Middle key and reference on C4 at its equal-tempered pitch: degree d
    // of a scale then lies exactly at 60 + cents / 100.
    const char* onC = "0\n0\n127\n60\n60\n261.6255653\n12\n";
    // n pitches 100 cents apart: every one given, so only the count decides.
    const auto semitones = [] (int n)
    {
        juce::String text = "Semitones\n" + juce::String (n) + "\n";
        for (int d = 1; d <= n; ++d)
            text << (d * 100) << ".0\n";
        return text;
    };
    // Keys 60 to 127 make 68 notes. The scale of 1000 pitches has far more degrees than that, and
    // the ones past the top key are dropped without failing the import.
    std::vector<double> middleCUp;
    for (int key = 60; key <= 127; ++key)
        middleCUp.push_back (key);
    struct Case
    {
        const char* what;
        juce::String scale;
        const char* mapping; // null: no mapping file
        // No value means that the import must refuse the pair.
        std::optional<std::vector<double>> keys;
    };
    // Some expected keys follow from the mapping. Reference 0 puts key 62 at 440 Hz, so the notes
    // start at 69. The six-line mapping would have started at 62 on 300 Hz; notes from 60 show
    // that it was dropped whole. A count of 0 is valid and gives one note at middle key 64, with
    // the 300 Hz reference ignored. From middle key 127 the other twelve degrees would need keys
    // 128 to 139.
    const Case cases[] = {
        { "five just ratios over a mapping on C4 at 261.6256 Hz", "Pentatonic\n5\n9/8\n5/4\n3/2\n5/3\n2/1\n",
          "0\n0\n127\n60\n60\n261.6256\n12\n",
          std::vector<double> { 60.0, 62.0391, 63.8631, 67.0196, 68.8436, 72.0 } },
        { "a lone whole number is a ratio over 1", "Fifth harmonic\n1\n5\n", onC, std::vector<double> { 60.0, 87.8631 } },
        { "a number ending in a point is cents", "Octave\n1\n1200.\n", onC, std::vector<double> { 60.0, 72.0 } },
        { "text after the cents value is ignored", "Fifth\n2\n701.955 x\n1200.0\n", onC,
          std::vector<double> { 60.0, 67.01955, 72.0 } },
        { "a blank line between pitches is passed over", "Steps\n2\n100.0\n\n200.0\n", nullptr,
          std::vector<double> { 60.0, 61.0, 62.0 } },
        { "a reference frequency of 0 is 440 Hz", twelveEqual, "0\n0\n127\n62\n62\n0\n12\n",
          std::vector<double> { 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81 } },
        { "a mapping of six lines is passed over for the defaults", twelveEqual, "0\n0\n127\n62\n62\n300.0\n",
          std::vector<double> { 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72 } },
        { "no pitches: the middle key alone, equal-tempered", "Empty\n0\n", "0\n0\n127\n64\n69\n300.0\n12\n",
          std::vector<double> { 64.0 } },
        { "the middle key on 127: only the tonic fits the keyboard", twelveEqual, "0\n0\n127\n127\n69\n440.0\n12\n",
          std::vector<double> { 127.0 } },
        { "seven pitches declared, six given", "Short\n7\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n", nullptr,
          std::nullopt },
        { "1000 pitches: the keys up to 127 get notes", semitones (1000), nullptr, middleCUp },
        { "1001 pitches", semitones (1001), nullptr, std::nullopt },
    };
    for (const auto& c : cases)
    {
        zibrotest::ScopedTempHome home;
        const auto scale = write (home, "s.scl", c.scale);
        // An empty juce::File stands for an import with no mapping chosen.
        const auto kbm = c.mapping != nullptr ? write (home, "s.kbm", c.mapping) : juce::File();
        std::vector<Sonvale::Note> notes (2);
        notes[0].id = 41;
        int next = 7;
        const bool made = ScalaImporter::importScalaFile (scale, notes, next, kbm);
        ASSERT_EQ (made, c.keys.has_value()) << c.what;
        if (! c.keys)
        {
            EXPECT_EQ (notes.size(), 2u) << c.what;
            EXPECT_EQ (notes[0].id, 41) << c.what;
            EXPECT_EQ (next, 7) << c.what;
            // A refused case has no keys to compare, and reading the empty optional below would be
            // undefined.
            continue;
        }
        const auto keys = exactKeys (notes);
        ASSERT_EQ (keys.size(), c.keys->size()) << c.what;
        for (size_t i = 0; i < keys.size(); ++i)
        {
            // The tolerance is 0.2 cents, which covers expected keys written to four decimals and
            // the reference rounded to 261.6256 Hz.
            EXPECT_NEAR (keys[i], (*c.keys)[i], 2e-3) << c.what << ", note " << i;
            EXPECT_EQ (notes[i].id, 7 + (int) i) << c.what;
            EXPECT_EQ (notes[i].startBeat, (float) i) << c.what;
        }
        // Ids run on from the caller's 7 without gaps, so five pitches make six notes, 7 to 12,
        // and leave the counter at 13.
        EXPECT_EQ (next, 7 + (int) keys.size()) << c.what;
    }
}
} // namespace
