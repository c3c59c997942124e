/*
 * Exercises the preset store on its own, with no window: built-in tunings, user files read from
 * disk, the folder listing and saving. Each test first sets up a temporary home, then either
 * plants raw documents in the preset folder or lets the store write them, and compares what comes
 * back with ratios written as plain text. The thread through the tests is the store's current
 * name, which follows a successful load or save and has to survive a failed one. Stores are cheap
 * to create here, and a fresh one is used where an earlier name could hide a mistake.
 */
#include "tuningpresets/TuningPresetManager.h"

#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

namespace
{
using Ratios = std::vector<Sonvale::IntervalRatio>;

// Looked up on each call and not kept in a static, since each test has a temporary home of its
// own.
juce::File tunings()
{
    return TuningPresetManager::getPresetFolder();
}

// Writes the text as it is, past saveUserPreset, so malformed and foreign documents can be planted
// too. EXPECT is used because ASSERT cannot stand in a function that returns a value. A name such
// as "sub/d.zibro-tuning" ends up in the subfolder.
juce::File writePreset (const juce::String& fileName, const juce::String& text)
{
    auto f = tunings().getChildFile (fileName);
    EXPECT_TRUE (f.replaceWithText (text));
    return f;
}

// Turns "1/1 32/27" into { 1, 1 }, { 32, 27 }. Empty text has no tokens and gives an empty set,
// which the rows below use for "no sub-intervals". A token without a slash would get the
// denominator 0.
Ratios parse (const juce::String& text)
{
    Ratios out;
    for (const auto& t : juce::StringArray::fromTokens (text, " ", ""))
        out.push_back ({ t.upToFirstOccurrenceOf ("/", false, false).getIntValue(),
                         t.fromFirstOccurrenceOf ("/", false, false).getIntValue() });
    return out;
}
} // namespace

// Every stored document reads back to the ratios of its row; spot rows the list depends on.
TEST (TuningPresetStore, FactoryDocumentsParseBackToTheirRows)
{
    zibrotest::ScopedTempHome home;
    const auto& names = TuningPresetManager::getFactoryNames();
    ASSERT_EQ (names.size(), 25);
    EXPECT_EQ (names[0], "Pythagorean Dorian");
    EXPECT_EQ (names[10], "Harmonic Series 8-16");
    EXPECT_EQ (names[24], "La Monte Young WTP");

    for (int i = 0; i < names.size(); ++i)
    {
        const auto xml = juce::parseXML (TuningPresetManager::getFactoryTuningXml (names[i]));
        ASSERT_NE (xml, nullptr) << names[i];
        EXPECT_EQ (xml->getStringAttribute ("name"), names[i]);
        // A new store on each pass, so the name checked below can only come from this load.
        TuningPresetManager store;
        const auto data = store.loadFactory (names[i]);
        EXPECT_FALSE (data.intervals.empty()) << names[i];
        EXPECT_EQ (data.intervals.front(), (Sonvale::IntervalRatio { 1, 1 })) << names[i];
        EXPECT_EQ (store.currentName, names[i]);
    }

    // The index points into the factory names; the ratios are compared in order, so a swapped pair
    // fails as well as a wrong one.
    struct Row { int index; const char* intervals; const char* subIntervals; };
    const Row rows[] = {
        { 0, "1/1 9/8 32/27 4/3 3/2 27/16 16/9 2/1", "" },
        { 10, "1/1 9/8 5/4 11/8 3/2 13/8 7/4 15/8 2/1", "1/1 16/15 8/7 16/13 4/3 16/11 8/5 16/9 2/1" },
        { 13, "1/1 21/20 7/6 4/3 3/2 63/40 7/4 2/1", "1/1 9/8 5/4 4/3 3/2 5/3 15/8 2/1" },
        { 22, "1/1 8/7 4/3 16/11 8/5 16/9 2/1", "1/1 9/8 5/4 11/8 3/2 7/4 2/1" },
        { 24, "1/1 567/512 9/8 147/128 1323/1024 21/16 189/128 3/2 441/256 7/4 243/128 63/32 2/1", "" },
    };
    for (const auto& row : rows)
    {
        TuningPresetManager store;
        const auto data = store.loadFactory (names[row.index]);
        EXPECT_EQ (data.intervals, parse (row.intervals)) << names[row.index];
        EXPECT_EQ (data.subIntervals, parse (row.subIntervals)) << names[row.index];
    }

    TuningPresetManager store;
    EXPECT_EQ (store.loadFactory (names[20]).intervals.size(), 44u);
    // This set ends on 3/1, so code that uses factory sets cannot take 2/1 for granted as the last
    // ratio.
    EXPECT_EQ (store.loadFactory (names[23]).intervals.back(), (Sonvale::IntervalRatio { 3, 1 }));

    // The stored form: declaration, name first, sub-intervals only when present.
    const auto doc = TuningPresetManager::getFactoryTuningXml ("Pythagorean Dorian");
    EXPECT_TRUE (doc.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (doc.contains ("SubIntervals"));
}

TEST (TuningPresetStore, OlderNamesMapToCurrentOnesAndUnknownNamesLoadNothing)
{
    zibrotest::ScopedTempHome home;
    const auto& names = TuningPresetManager::getFactoryNames();
    // Several older names may lead to the same current one, as "5-limit" and "Quarter Comma
    // Meantone" do, so the mapping cannot be reversed.
    const std::pair<const char*, const char*> older[] = {
        { "Pythagorean (3-limit)", "Pythagorean Dorian" },
        { "5-limit", "5-limit JI (chromatic)" },
        { "Quarter Comma Meantone", "5-limit JI (chromatic)" },
        { "Just Intonation (default)", "5-limit JI + septimal tritone" },
        { "12-TET Lowest Tenney JI", "12-TET Lowest Tenney JI (100c tolerance)" },
        { "Least Dissonant 12-TET JI", "12-TET Lowest Tenney JI (100c tolerance)" },
        { "7-limit", "7-limit selected JI" },
        { "11-limit", "11-limit selected JI" },
        { "13-limit", "13-limit selected JI" },
        { "Indian 22 Shrutis", "Indian 22 Shrutis - common JI mapping" },
        { "Arabic Maqam (Zalzal)", "Maqam-inspired Zalzal ratios" },
        { "Farey Sequence", "Low-integer ratio set" },
    };
    for (const auto& [from, to] : older)
    {
        EXPECT_EQ (TuningPresetManager::getCanonicalFactoryName (from), to);
        EXPECT_TRUE (names.contains (to)) << "older name " << from << " points at a listed name";
    }
    // A name without a mapping comes back unchanged, not empty; whether it exists is decided
    // later, by the load.
    EXPECT_EQ (TuningPresetManager::getCanonicalFactoryName ("5-LIMIT"), "5-LIMIT") << "exact, case-sensitive";

    TuningPresetManager store;
    const auto data = store.loadFactory ("5-limit");
    EXPECT_EQ (data.intervals, parse ("1/1 16/15 9/8 6/5 5/4 4/3 45/32 3/2 8/5 5/3 9/5 15/8 2/1"));
    // The store takes on the current name, not the older one it was asked for, so the browser can
    // find the entry in its list.
    EXPECT_EQ (store.currentName, "5-limit JI (chromatic)");

    // Not a factory name, so any change made by the failing loads below would show.
    store.currentName = "Mine";
    // The beginning of a listed name, an empty name and a listed name in the wrong case: lookup
    // takes neither partial nor case-insensitive matches.
    for (const char* unknown : { "12-TET", "", "pythagorean dorian" })
    {
        EXPECT_TRUE (store.loadFactory (unknown).intervals.empty()) << unknown;
        EXPECT_TRUE (TuningPresetManager::getFactoryTuningXml (unknown).isEmpty()) << unknown;
    }
    EXPECT_EQ (store.currentName, "Mine");
}

TEST (TuningPresetStore, UserFilesReadWithFallbacksAndSkipBadRatios)
{
    zibrotest::ScopedTempHome home;
    TuningPresetManager store;

    // No "name": the file name; bad ratios skipped one by one; children in any order,
    // several SubIntervals into one list, unknown tags ignored.
    const auto mine = writePreset ("My_Scale.zibro-tuning",
                                   "<?xml version=\"1.0\"?><TuningPreset>"
                                   "<SubIntervals><Interval num=\"4\" den=\"3\"/></SubIntervals>"
                                   "<Interval num=\"1\" den=\"1\"/><Interval num=\"0\" den=\"3\"/>"
                                   "<Interval num=\"5\"/><Note num=\"9\" den=\"8\"/><Interval num=\"-3\" den=\"2\"/>"
                                   "<Interval num=\"99999999999\" den=\"2\"/>"
                                   "<Interval num=\"7\" den=\"4\"/>"
                                   "<SubIntervals><Interval num=\"3\" den=\"0\"/><Interval num=\"2\" den=\"1\"/></SubIntervals>"
                                   "</TuningPreset>");
    const auto data = store.load (mine);
    // Of the ratios at the top level, 0/3 and -3/2 are not positive, 5 has no denominator and
    // 99999999999 does not fit an int. Each is dropped alone, leaving 1/1 and 7/4 in document
    // order.
    EXPECT_EQ (data.intervals, parse ("1/1 7/4"));
    // 4/3 comes from the first SubIntervals and 2/1 from the second; 3/0 between them is skipped.
    EXPECT_EQ (data.subIntervals, parse ("4/3 2/1"));
    // The fallback is the file name without its extension, and the underscore is not turned back
    // into a space.
    EXPECT_EQ (store.currentName, "My_Scale");

    const auto named = writePreset ("x.zibro-tuning", "<TuningPreset name=\"Shown Name\"/>");
    // A well-formed document without ratios still counts as loaded: it gives empty sets and its
    // name is adopted.
    EXPECT_TRUE (store.load (named).intervals.empty()) << "returned even when empty";
    EXPECT_EQ (store.currentName, "Shown Name");

    // Unreadable, malformed or foreign documents leave the name alone.
    store.currentName = "Kept";
    // The second document has a name and a good ratio, so its root element is the only reason to
    // refuse it. The third file is only named here and does not exist on disk.
    const juce::File bad[] = { writePreset ("broken.zibro-tuning", "<TuningPreset><Interval"),
                               writePreset ("other.zibro-tuning", "<Scale name=\"x\"><Interval num=\"1\" den=\"1\"/></Scale>"),
                               tunings().getChildFile ("missing.zibro-tuning") };
    for (const auto& f : bad)
    {
        EXPECT_TRUE (store.load (f).intervals.empty()) << f.getFileName();
        EXPECT_EQ (store.currentName, "Kept") << f.getFileName();
    }
}

TEST (TuningPresetStore, ListingTakesOnlyPresetFilesInCharacterCodeOrder)
{
    zibrotest::ScopedTempHome home;
    TuningPresetManager store;
    EXPECT_TRUE (store.getUserPresets().isEmpty());
    EXPECT_TRUE (tunings().isDirectory()) << "listing creates the folder";

    writePreset ("a.zibro-tuning", "<TuningPreset/>");
    writePreset ("B.zibro-tuning", "<TuningPreset/>");
    writePreset ("notes.txt", "x");
    writePreset ("c.zibro-tuning.bak", "x");
    // A preset inside a subfolder shows that the listing does not descend; the .bak file above
    // shows that the extension has to be at the end of the name.
    tunings().getChildFile ("sub").createDirectory();
    writePreset ("sub/d.zibro-tuning", "<TuningPreset/>");

    const auto files = store.getUserPresets();
    ASSERT_EQ (files.size(), 2);
    // By character code "B" (66) comes before "a" (97); an alphabetical order that ignores case
    // would swap them.
    EXPECT_EQ (files[0].getFileName(), "B.zibro-tuning");
    EXPECT_EQ (files[1].getFileName(), "a.zibro-tuning");
}

TEST (TuningPresetStore, SavingNamesTheFileSafelyAndRoundTrips)
{
    zibrotest::ScopedTempHome home;
    // The slash, the space and the question mark each become one underscore, so different names
    // can share a file: "a_b_c_" would give this same one.
    EXPECT_EQ (TuningPresetManager::presetFileNameFor ("a/b c?"), "a_b_c_.zibro-tuning");
    // Seven replaced characters give seven underscores; they are not merged into one.
    EXPECT_EQ (TuningPresetManager::presetFileNameFor ("\\:*\"<>|x"), "_______x.zibro-tuning");
    // The dots stay, but without the slash they are part of a plain file name and no longer a step
    // to the parent folder.
    EXPECT_EQ (TuningPresetManager::presetFileNameFor ("../up"), ".._up.zibro-tuning") << "stays in the folder";

    TuningPresetManager store;
    const auto intervals = parse ("1/1 9/8 5/4 2/1"), subs = parse ("1/1 8/7");
    ASSERT_TRUE (store.saveUserPreset ("a/b c?", intervals, subs));
    EXPECT_EQ (store.currentName, "a/b c?") << "the name as typed";
    const auto file = tunings().getChildFile ("a_b_c_.zibro-tuning");
    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.contains ("\n  <Interval")) << "2-space indentation";
    // "<SubIntervals" does not contain "<Interval", so the first position found belongs to a main
    // ratio.
    EXPECT_LT (text.indexOf ("<Interval"), text.indexOf ("<SubIntervals"));

    // Cleared so that the name checked below must come from the file. It also has to be the stored
    // attribute, since the file name would give "a_b_c_".
    store.currentName = {};
    const auto back = store.load (file);
    EXPECT_EQ (back.intervals, intervals);
    EXPECT_EQ (back.subIntervals, subs);
    EXPECT_EQ (store.currentName, "a/b c?");

    // Same name again replaces without asking; no sub-intervals writes no element.
    ASSERT_TRUE (store.saveUserPreset ("a/b c?", parse ("1/1 3/2"), {}));
    EXPECT_FALSE (file.loadFileAsString().contains ("SubIntervals"));
    EXPECT_EQ (store.load (file).intervals, parse ("1/1 3/2"));
    // The same typed name leads to the same file name, so the second save added no file.
    EXPECT_EQ (store.getUserPresets().size(), 1);
}

TEST (TuningPresetStore, FailedWriteKeepsTheCurrentName)
{
    zibrotest::ScopedTempHome home;
    TuningPresetManager store;
    // A directory in the file's place cannot be replaced.
    ASSERT_TRUE (tunings().getChildFile ("Blocked.zibro-tuning").createDirectory());
    // The save reports the failure through its result, and the name is still the one a new store
    // starts with: it changes only once the file is written.
    EXPECT_FALSE (store.saveUserPreset ("Blocked", parse ("1/1 2/1"), {}));
    EXPECT_EQ (store.currentName, "5-limit JI (chromatic)");
}
