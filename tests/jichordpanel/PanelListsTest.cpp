// The panel's lists: normalised settings, the cache and its key, the
// tonality filter, completions with left-out notes, grouping, and the song
// view of the project's linked notes.

#include "PanelRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Panel = JIChordPanelComponent;
using JIChord::Ratio;
using JIChord::Solution;

namespace
{
// Takes the ratios as written and lets makeSolution build the whole Solution, so the tests compare
// real chords and not hand-filled structs.
Solution chord (std::vector<Ratio> ratios)
{
    return JIChord::makeSolution (ratios);
}

// A panel whose generator counts its calls and remembers the last key.
struct CountingPanel : Panel
{
    // Goes up only when the panel really asks for a new list, so an unchanged count after a
    // rebuild shows that the cache served it.
    int generated = 0;
    CacheKey lastKey;
    std::vector<Solution> list { chord ({ { 1, 1 }, { 5, 4 }, { 3, 2 } }), chord ({ { 1, 1 }, { 6, 5 }, { 3, 2 } }),
                                 chord ({ { 1, 1 }, { 3, 2 } }) };

    // The base constructor has already run with its own generator by now, so the replacement has
    // to be followed by emptying the cache. Otherwise a list made earlier could answer the
    // rebuild. The one rebuild here leaves generated at 1, which later tests take as their
    // starting count. The lambda holds this, so it is tied to this one panel.
    CountingPanel()
    {
        generateList = [this] (const CacheKey& key, const std::vector<int>&) {
            ++generated;
            lastKey = key;
            return list;
        };
        solutionCache.clear();
        rebuildSolutions();
    }

    // Reads the rows from items, after filtering and grouping, and skips headers because they
    // carry a label and not a chord. The texts come in display order, so callers that don't test
    // the order sort them first.
    std::vector<std::string> chordTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& item : items)
            if (! item.isHeader)
                texts.push_back (item.solution.ratioText());
        return texts;
    }
};

// Derives the nearest MIDI note from the frequency, with 440 Hz as note 69. For example 200 Hz
// gives 12 x log2(200/440) + 69 = 55.35, so note 55, while hz keeps the exact pitch.
JIChord::SelectedTone tone (int id, double hz, bool root = false)
{
    return { id, (int) std::lround (12.0 * std::log2 (hz / 440.0) + 69.0), hz, root };
}
} // namespace

TEST (JIChordPanelLists, SettingsAreNormalisedIntoTheirFields)
{
    struct Case
    {
        // A pointer to member lets one table drive different fields; the loop applies it to a new
        // panel for each case.
        DraggableNumberField Panel::*field;
        const char* typed;
        const char* shown;
    };
    // Out-of-range input doesn't always go to the nearest end. Tolerance "2" is raised to the
    // minimum 5 and "70" lowered to 50, but "-3" and "x" fall back to 25. One voice is no chord
    // size here and reads as All, as does an empty field.
    const Case cases[] {
        { &Panel::voicesField, "all", "All" }, { &Panel::voicesField, "a", "All" },   { &Panel::voicesField, "", "All" },
        { &Panel::voicesField, "1", "All" },   { &Panel::voicesField, "20", "12" },   { &Panel::voicesField, "4", "4" },
        { &Panel::complexityField, "1", "2.0" }, { &Panel::complexityField, "20", "14.0" },
        { &Panel::tolField, "-3", "25" },      { &Panel::tolField, "x", "25" },       { &Panel::tolField, "70", "50" },
        { &Panel::tolField, "2", "5" },        { &Panel::spanField, "50", "100" },    { &Panel::spanField, "9000", "3600" },
    };
    for (const auto& c : cases)
    {
        // A new panel for each row keeps the text left by one case from affecting the next.
        CountingPanel panel;
        (panel.*c.field).setText (c.typed, juce::dontSendNotification);
        // The text was set without a notification, so this call is what reads the field, corrects
        // it and writes the shown text back.
        panel.rebuildSolutions();
        EXPECT_EQ ((panel.*c.field).getText(), c.shown) << c.typed;
    }

    // The key must hold the corrected value and not the typed one: All is stored as 0 voices, and
    // "20" as 12. Two spellings of one setting then share a cached list.
    CountingPanel panel;
    panel.voicesField.setText ("a", juce::dontSendNotification);
    panel.rebuildSolutions();
    EXPECT_EQ (panel.lastKey.voices, 0);
    panel.voicesField.setText ("20", juce::dontSendNotification);
    panel.rebuildSolutions();
    EXPECT_EQ (panel.lastKey.voices, 12);
}

TEST (JIChordPanelLists, AllMeansTheLargestLimitOfTheMode)
{
    CountingPanel panel;
    // 99 is above both modes' largest limits, so the key shows the resolved value: 11 here, and 15
    // once odd mode is on. No explicit rebuild follows either call, so both must rebuild by
    // themselves for lastKey to change.
    panel.pickLimit (99);
    EXPECT_EQ (panel.lastKey.limit, 11);
    panel.setLimitOddMode (true);
    EXPECT_EQ (panel.lastKey.limit, 15);
    EXPECT_EQ (panel.lastKey.oddLimit, 1);
}

TEST (JIChordPanelLists, BuildKeysCarryPaletteReachAndCount)
{
    CountingPanel panel;
    // Build mode zeroes the limit and complexity in its key and carries the primes as text, each
    // one followed by a dot, together with the row count.
    panel.setBuildMode (true);
    EXPECT_EQ (panel.lastKey.buildMode, 1);
    EXPECT_EQ (panel.lastKey.limit, 0);
    EXPECT_EQ (panel.lastKey.complexityTenths, 0);
    EXPECT_EQ (panel.lastKey.primesText, "3.5.7.");
    EXPECT_EQ (panel.lastKey.count, 40);
    // Taken after the mode switch, so the difference below counts only the rebuild caused by the
    // new row count.
    const int before = panel.generated;

    // Raising "top N" alone must not serve the list cut at 40.
    panel.topNField.setText ("80", juce::dontSendNotification);
    panel.rebuildSolutions();
    EXPECT_EQ (panel.generated, before + 1);
    EXPECT_EQ (panel.lastKey.count, 80);

    // Zero is not raised to a minimum but returns to the default 40, while a reach of 9 is lowered
    // to its maximum, 6.
    panel.topNField.setText ("0", juce::dontSendNotification);
    panel.reachField.setText ("9", juce::dontSendNotification);
    panel.rebuildSolutions();
    EXPECT_EQ (panel.topNField.getText(), "40");
    EXPECT_EQ (panel.reachField.getText(), "6");
}

TEST (JIChordPanelLists, BuildCountCutsTheRealList)
{
    // Uses the plain panel and its own generator, because the counting one returns its fixed list
    // whatever count the key asks for.
    Panel panel;
    panel.setBuildMode (true);
    panel.voicesField.setText ("3", juce::dontSendNotification);
    panel.topNField.setText ("5", juce::dontSendNotification);
    panel.rebuildSolutions();
    int rows = 0;
    // Headers share the vector with the chords, so they are left out before comparing with the
    // requested 5.
    for (const auto& item : panel.items)
        rows += item.isHeader ? 0 : 1;
    EXPECT_EQ (rows, 5);
}

TEST (JIChordPanelLists, TonalityHeights)
{
    struct Case
    {
        Solution s;
        int64_t o, u;
    };
    // The otonal height is the largest term once the denominators are cleared: 1/1 5/4 3/2 times 4
    // is 4:5:6, so 6. The utonal height does the same with the inverted ratios, over the common
    // multiple of the numerators: 15 gives 15:12:10, so 15. The minor chord swaps the two, and 1/1
    // 3/2 has 3 both ways.
    const Case cases[] {
        { chord ({ { 1, 1 }, { 5, 4 }, { 3, 2 } }), 6, 15 },
        { chord ({ { 1, 1 }, { 6, 5 }, { 3, 2 } }), 15, 6 },
        { chord ({ { 1, 1 }, { 3, 2 } }), 3, 3 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (Panel::otonalHeight (c.s), c.o) << c.s.ratioText();
        EXPECT_EQ (Panel::utonalHeight (c.s), c.u) << c.s.ratioText();
    }

    // L stays under 2^40 but L x 2147483647 passes 64 bits: the largest value.
    Solution wide;
    // Only the otonal height overflows. The denominators' common multiple is about 1.1 x 10^12,
    // and times 2147483647 it passes the int64 range. For the utonal height the numerators' common
    // multiple is 2147483647, and times 1048573 that is about 2.3 x 10^15, which fits.
    wide.ratios = { { 1, 1048573 }, { 1, 1048571 }, { 2147483647, 1 } };
    EXPECT_EQ (Panel::otonalHeight (wide), std::numeric_limits<int64_t>::max());
    EXPECT_LT (Panel::utonalHeight (wide), std::numeric_limits<int64_t>::max());
    // A zero denominator gives the largest value as well, so such a chord ranks as the most
    // complex and causes no division by zero.
    Solution badDenominator;
    badDenominator.ratios = { { 1, 0 }, { 3, 2 } };
    EXPECT_EQ (Panel::otonalHeight (badDenominator), std::numeric_limits<int64_t>::max());
}

TEST (JIChordPanelLists, TonalityFilterAndGroupingReuseTheCachedList)
{
    CountingPanel panel;
    // The counts below are absolute, so this stops the test if the constructor's single rebuild
    // ever changes.
    ASSERT_EQ (panel.generated, 1);
    const std::vector<std::string> all { "1/1 5/4 3/2", "1/1 6/5 3/2", "1/1 3/2" };
    // Takes its argument by value, so neither the expected list nor the panel's rows are reordered
    // in place.
    auto sorted = [] (std::vector<std::string> v) { std::sort (v.begin(), v.end()); return v; };
    EXPECT_EQ (sorted (panel.chordTexts()), sorted (all));

    // Each click moves the button one step, and a chord stays when its height on the chosen side
    // is not larger than on the other. The major chord has 6 against 15 and stays; the minor has
    // 15 against 6 and goes. The bare fifth ties at 3 and 3, so it shows under both filters.
    jichordpaneltest::click (panel.tonalityButton, 2, 2); // Otonal
    EXPECT_EQ (sorted (panel.chordTexts()), sorted ({ "1/1 5/4 3/2", "1/1 3/2" }));
    jichordpaneltest::click (panel.tonalityButton, 2, 2); // Utonal
    EXPECT_EQ (sorted (panel.chordTexts()), sorted ({ "1/1 6/5 3/2", "1/1 3/2" }));
    // The third click brings the filter back to its first state, and the two after it change only
    // the grouping. None of the five may reach the generator, as filter and grouping work on the
    // list after it leaves the cache.
    jichordpaneltest::click (panel.tonalityButton, 2, 2);
    jichordpaneltest::click (panel.groupButton, 2, 2);
    jichordpaneltest::click (panel.groupButton, 2, 2);
    EXPECT_EQ (panel.generated, 1);
    EXPECT_EQ (panel.solutionCache.begin()->second.size(), 3u) << "the cached list is not filtered";

    // Complexity is part of the key, so unlike the filter it needs a new list.
    panel.complexityField.setText ("9", juce::dontSendNotification);
    panel.rebuildSolutions();
    EXPECT_EQ (panel.generated, 2);
}

TEST (JIChordPanelLists, TheCacheKeepsThirtyTwoListsAndNeverEvictsTheNewOne)
{
    CountingPanel panel;
    // Drops the list cached by the constructor, so that the 32 below are exactly the ones added
    // here.
    panel.solutionCache.clear();
    // Only the span differs between these keys, so the order of the keys is the order of the
    // spans.
    auto spanKeyed = [&] (int span) {
        panel.spanField.setText (juce::String (span), juce::dontSendNotification);
        panel.rebuildSolutions();
    };
    // Walks the map instead of asking the panel, as a rebuild for a missing span would add the
    // very list being looked for.
    auto hasSpan = [&] (int span) {
        for (const auto& [key, list] : panel.solutionCache)
            if (key.spanCents == span)
                return true;
        return false;
    };
    // Spans 200 to 1750 in steps of 50, all inside the field's 100 to 3600 range. A corrected
    // value would make two keys equal and leave fewer than 32 lists.
    for (int i = 0; i < 32; ++i)
        spanKeyed (200 + 50 * i);
    EXPECT_EQ (panel.solutionCache.size(), 32u);
    spanKeyed (3500); // the 33rd: the smallest key goes
    EXPECT_EQ (panel.solutionCache.size(), 32u);
    EXPECT_FALSE (hasSpan (200));
    EXPECT_TRUE (hasSpan (3500));
    // Evicting the first key without checking would throw out the list just made. With 100 as the
    // new smallest key, 250 must go, since 200 went in the step before.
    spanKeyed (100); // smallest itself: the next smallest goes instead
    EXPECT_TRUE (hasSpan (100));
    EXPECT_FALSE (hasSpan (250));
    EXPECT_EQ (panel.solutionCache.size(), 32u);
}

TEST (JIChordPanelLists, CompletionsWithLeftOutNotes)
{
    Panel panel; // the real 5-limit list
    // 1/1, 3/2 and 15/8 over 200 Hz: complete chords exist, and so do chords of two of them.
    panel.selectedTones = { tone (1, 200.0), tone (2, 300.0), tone (3, 375.0) };
    panel.rebuildSolutions();

    // Chords that keep all the selected notes come first, and those that leave some out follow
    // under "Remove" headers. The first such header is therefore the border between the two
    // groups.
    int removeHeader = -1;
    for (int i = 0; i < (int) panel.items.size(); ++i)
        if (panel.items[(size_t) i].isHeader && panel.items[(size_t) i].label.startsWith ("Remove "))
        {
            removeHeader = i;
            break;
        }
    ASSERT_GE (removeHeader, 0);
    int complete = 0;
    for (int i = 0; i < removeHeader; ++i)
    {
        const auto& item = panel.items[(size_t) i];
        if (item.isHeader)
            continue;
        // An assertion that stops the test, because the index is used to read suggestions on the
        // next line and a plain chord row carries a negative one.
        ASSERT_GE (item.suggestionIndex, 0);
        EXPECT_TRUE (panel.suggestions[(size_t) item.suggestionIndex].droppedNoteIds.empty());
        ++complete;
    }
    EXPECT_GT (complete, 0);
    // Counts the rows up to the next header or the end. The same k is then expected in the
    // header's label, so the label has to agree with the rows really shown.
    int k = 0;
    for (int i = removeHeader + 1; i < (int) panel.items.size() && ! panel.items[(size_t) i].isHeader; ++i)
    {
        EXPECT_EQ (panel.suggestions[(size_t) panel.items[(size_t) i].suggestionIndex].droppedNoteIds.size(), 1u);
        ++k;
    }
    EXPECT_EQ (panel.items[(size_t) removeHeader].label, "Remove 1 note (" + juce::String (k) + ")");

    // Shown once: no two suggestions share root note, chord, dropped and added counts.
    std::set<std::string> seen;
    for (const auto& s : panel.suggestions)
    {
        // The root is rounded to its MIDI note, so roots that differ by a few cents count as the
        // same. The key holds how many notes are dropped and added but not which, so two
        // suggestions that differ only in that are duplicates.
        const int root = (int) std::lround (12.0 * std::log2 (s.rootFrequency / 440.0) + 69.0);
        const auto key = std::to_string (root) + s.solution.ratioText() + "-" + std::to_string (s.droppedNoteIds.size()) + "+"
                         + std::to_string (s.addedRatioIndices.size());
        EXPECT_TRUE (seen.insert (key).second) << key;
    }
    EXPECT_LE (panel.suggestions.size(), 96u);
}

TEST (JIChordPanelLists, APinnedLowestToneIsNeverLeftOut)
{
    Panel panel;
    panel.pinRoot = true;
    // Lowest tone 250 Hz is listed second; 350 cents above it fits no 5-limit interval.
    panel.selectedTones = { tone (1, 375.0), tone (2, 250.0), tone (3, 250.0 * std::pow (2.0, 350.0 / 1200.0)), tone (4, 312.5) };
    panel.rebuildSolutions();
    int withDrops = 0;
    for (const auto& s : panel.suggestions)
    {
        if (s.droppedNoteIds.empty())
            continue;
        ++withDrops;
        // The 2 is the note id of the 250 Hz tone. As the pinned root it must also be the chord's
        // 1/1, which the check on the first ratio confirms.
        EXPECT_EQ (std::count (s.droppedNoteIds.begin(), s.droppedNoteIds.end(), 2), 0);
        ASSERT_FALSE (s.solution.ratios.empty());
        EXPECT_EQ (s.solution.ratios.front(), (Ratio { 1, 1 }));
    }
    // Without this the loop could pass by finding no suggestion that drops a note.
    EXPECT_GT (withDrops, 0);
}

TEST (JIChordPanelLists, NoSubsetSearchForOneOrSeventeenTones)
{
    // One tone has no smaller selection to try, and 17 lies above the number of tones for which
    // subsets are searched.
    for (const int n : { 1, 17 })
    {
        Panel panel;
        for (int i = 0; i < n; ++i)
            panel.selectedTones.push_back (tone (i + 1, 200.0 * (1.0 + 0.5 * (i % 3) / 2.0) * std::pow (2.0, i / 3)));
        panel.rebuildSolutions();
        for (const auto& s : panel.suggestions)
            EXPECT_TRUE (s.droppedNoteIds.empty()) << n;
    }
}

TEST (JIChordPanelLists, HeaderOrders)
{
    // "septimal" has no number but must sort as 7, between 5 and 11, and "Generated" goes last.
    // The voices compare as numbers, since as text "12 voices" would come before "2 voices".
    // Quality, mode 0, keeps the order it is given.
    std::vector<juce::String> limits { "11-limit", "septimal", "5-limit", "Generated", "3-limit", "13-limit" };
    Panel::sortCategoryOrder (limits, 1);
    EXPECT_EQ (limits, (std::vector<juce::String> { "3-limit", "5-limit", "septimal", "11-limit", "13-limit", "Generated" }));
    std::vector<juce::String> voices { "4 voices", "12 voices", "2 voices", "3 voices" };
    Panel::sortCategoryOrder (voices, 2);
    EXPECT_EQ (voices, (std::vector<juce::String> { "2 voices", "3 voices", "4 voices", "12 voices" }));
    std::vector<juce::String> quality { "2. Major", "8. Microtonal", "1. Minor" };
    Panel::sortCategoryOrder (quality, 0);
    EXPECT_EQ (quality, (std::vector<juce::String> { "2. Major", "8. Microtonal", "1. Minor" }));

    Panel panel;
    panel.pickLimit (7);
    jichordpaneltest::click (panel.groupButton, 2, 2); // Limit
    std::vector<juce::String> headers;
    // The count after " (" depends on the vocabulary, so it is cut off and only names and order
    // are compared.
    for (const auto& item : panel.items)
        if (item.isHeader)
            headers.push_back (item.label.upToFirstOccurrenceOf (" (", false, false));
    EXPECT_EQ (headers, (std::vector<juce::String> { "3-limit", "5-limit", "septimal" }));

    jichordpaneltest::click (panel.groupButton, 2, 2); // Voices
    headers.clear();
    for (const auto& item : panel.items)
        if (item.isHeader)
            headers.push_back (item.label);
    ASSERT_FALSE (headers.empty());
    EXPECT_TRUE (headers.front().startsWith ("2 voices ("));
    // getIntValue reads the leading number of the label. The strict comparison also rules out two
    // headers for the same number of voices.
    for (size_t i = 1; i < headers.size(); ++i)
        EXPECT_LT (headers[i - 1].getIntValue(), headers[i].getIntValue());
}

TEST (JIChordPanelLists, GroupHeaders)
{
    // A number and dot in front of a category serve the order and are removed from the shown text.
    // "x." stays whole, as it has no digits before the dot.
    const std::tuple<const char*, size_t, const char*> cases[] { { "2. Major", 4, "Major (4)" },
                                                                 { "Generated JI", 3, "Generated JI (3)" },
                                                                 { "8. Microtonal", 1, "Microtonal (1)" },
                                                                 { "x.", 2, "x. (2)" } };
    for (const auto& [label, size, text] : cases)
        EXPECT_EQ (Panel::groupHeaderText (label, size), text) << label;

    Panel panel; // Quality: the vocabulary's categories, then chords it does not name
    bool sawMajor = false;
    for (const auto& item : panel.items)
        sawMajor = sawMajor || (item.isHeader && item.label.startsWith ("Major ("));
    EXPECT_TRUE (sawMajor);
}

TEST (JIChordPanelLists, RootChordAtUnison)
{
    // Divides each ratio by the first: 3/2 over 5/4 is 6/5, and 15/8 over 5/4 is 3/2. An empty
    // chord has no first ratio and must come back empty.
    EXPECT_EQ (Panel::rootChordAtUnison (chord ({ { 5, 4 }, { 3, 2 }, { 15, 8 } })).ratioText(), "1/1 6/5 3/2");
    EXPECT_TRUE (Panel::rootChordAtUnison (Solution {}).ratios.empty());
}

namespace
{
JIChord::ProjectNoteRatio noteRatio (int id, int midi, int num, int den, bool linked = true)
{
    return { id, midi, num, den, false, linked };
}

// A negative suggestionIndex marks a row that is not a completion. The set drops repeated texts,
// so its size counts distinct chords.
std::set<std::string> chordRows (const Panel& panel)
{
    std::set<std::string> rows;
    for (const auto& item : panel.items)
        if (item.suggestionIndex < 0)
            rows.insert (item.solution.ratioText());
    return rows;
}
} // namespace

TEST (JIChordPanelLists, SongViewListsInversionsOnceWithoutTruePositions)
{
    Panel panel;
    // A major scale over C: with true positions off every chord is rooted at 1/1 and each inversion class shows once.
    panel.projectNoteRatios = { noteRatio (1, 60, 1, 1), noteRatio (2, 64, 5, 4), noteRatio (3, 67, 3, 2), noteRatio (4, 71, 15, 8),
                                noteRatio (5, 69, 5, 3), noteRatio (6, 62, 9, 8) };
    panel.setSongView (1);
    const auto trueRows = chordRows (panel);
    ASSERT_FALSE (trueRows.empty());

    // One click turns true positions off. The rows before it are kept for comparison, because
    // merging inversions can lower their number but never raise it.
    jichordpaneltest::click (panel.truePosButton, 2, 2); // Tonic
    EXPECT_EQ (panel.truePosButton.label, "Tonic");
    std::set<std::string> keys;
    int rows = 0;
    for (const auto& item : panel.items)
        if (item.suggestionIndex < 0)
        {
            ++rows;
            EXPECT_EQ (item.solution.ratios.front(), (Ratio { 1, 1 }));
            EXPECT_TRUE (keys.insert (JIChord::inversionInvariantKey (item.solution)).second) << item.solution.ratioText();
        }
    EXPECT_LE (rows, (int) trueRows.size());
    for (const auto& item : panel.items)
        EXPECT_FALSE (item.isHeader);
}

TEST (JIChordPanelLists, SongViewReadsLinkedNotesAgainstTheReference)
{
    struct Case
    {
        const char* what;
        std::vector<JIChord::ProjectNoteRatio> notes;
        double referenceHz;
        std::vector<std::string> ratios;
    };
    // MIDI note 60 is nine semitones below 440 Hz, so 2^(-9/12) gives about 261.63 Hz.
    const double middleC = 440.0 * std::pow (2.0, -0.75);
    // In the first case the unlinked 1/1 on note 60 must be passed over for the linked one on note
    // 69. In the third, 2/1 on note 69 folds into 1/1 and the reference stays with note 57, at 220
    // Hz.
    const Case cases[] {
        { "first linked 1/1", { noteRatio (1, 60, 1, 1, false), noteRatio (2, 69, 1, 1), noteRatio (3, 72, 3, 2) }, 440.0, { "1/1", "3/2" } },
        { "no linked 1/1: middle C", { noteRatio (1, 69, 5, 4), noteRatio (2, 72, 3, 2), noteRatio (3, 60, 1, 1, false) }, middleC,
          { "5/4", "3/2" } },
        { "octaves fold into one ratio", { noteRatio (1, 57, 1, 1), noteRatio (2, 69, 2, 1), noteRatio (3, 64, 3, 2) }, 220.0,
          { "1/1", "3/2" } },
    };
    for (const auto& c : cases)
    {
        Panel panel;
        panel.projectNoteRatios = c.notes;
        panel.setSongView (1);
        std::vector<std::string> got;
        for (const auto& r : panel.songRatios)
            got.push_back (r.text());
        EXPECT_EQ (got, c.ratios) << c.what;
        EXPECT_NEAR (panel.songReferenceHz, c.referenceHz, 1e-6) << c.what;
        // Every one-note completion matches the song's tones at that reference.
        for (const auto& s : panel.suggestions)
        {
            EXPECT_EQ (s.addedRatioIndices.size(), 1u) << c.what;
        }
    }

    Panel panel;
    panel.projectNoteRatios = { noteRatio (1, 60, 1, 1), noteRatio (2, 64, 5, 4), noteRatio (3, 67, 3, 2) };
    // These tones carry the ids of the 1/1 and 3/2 notes. Note 2 is not selected, so its 5/4 must
    // be missing from the song's ratios.
    panel.selectedTones = { tone (1, 261.63), tone (3, 392.0) };
    panel.setSongView (2);
    std::vector<std::string> got;
    for (const auto& r : panel.songRatios)
        got.push_back (r.text());
    EXPECT_EQ (got, (std::vector<std::string> { "1/1", "3/2" })) << "Sel: only the selected notes";
    EXPECT_FALSE (panel.suggestions.empty()) << "two tones get one-note completions";
}

TEST (JIChordPanelLists, TheSubsetPrefilterKeepsTheResults)
{
    // Seeded selections of 3 to 7 tones near 7-limit pitches, with and
    // without octave matching and a pinned root.
    juce::Random random (1234);
    int withDrops = 0;
    const double steps[] { 1.0, 9.0 / 8.0, 5.0 / 4.0, 4.0 / 3.0, 3.0 / 2.0, 5.0 / 3.0, 7.0 / 4.0, 15.0 / 8.0, 1.41, 1.06 };
    for (int round = 0; round < 24; ++round)
    {
        std::vector<JIChord::SelectedTone> tones;
        const int n = 3 + random.nextInt (5);
        // Each tone is detuned by up to 7.5 cents either way, so the matching has to use its
        // tolerance and not exact ratios.
        for (int i = 0; i < n; ++i)
        {
            const double hz = 180.0 * steps[random.nextInt (10)] * (random.nextBool() ? 2.0 : 1.0) * std::pow (2.0, (random.nextFloat() - 0.5f) * 15.0f / 1200.0f);
            tones.push_back (tone (i + 1, hz));
        }
        // Builds a new panel for each run, so the second can't reuse anything from the first. The
        // tests on 2 and 3 go through all four mixes of octave matching and pinned root within six
        // rounds.
        auto run = [&] (bool prefilter) {
            Panel panel;
            panel.pickLimit (7);
            panel.matchOctaves = round % 2 == 0;
            panel.pinRoot = round % 3 == 0;
            panel.subsetPrefilter = prefilter;
            panel.selectedTones = tones;
            panel.rebuildSolutions();
            std::vector<std::string> out;
            for (const auto& s : panel.suggestions)
            {
                // One line holds the chord, the root in thousandths of a hertz, the tone matched
                // to each ratio and the dropped ids marked with r. Comparing the vectors checks
                // the order of the suggestions too.
                std::string line = s.solution.ratioText() + "@" + std::to_string (std::llround (s.rootFrequency * 1000.0)) + "@";
                for (const int t : s.toneForRatio)
                    line += std::to_string (t) + ",";
                for (const int d : s.droppedNoteIds)
                    line += "r" + std::to_string (d) + ",";
                // Counts in both runs, so when the results agree each suggestion with dropped
                // notes adds two.
                withDrops += s.droppedNoteIds.empty() ? 0 : 1;
                out.push_back (line);
            }
            return out;
        };
        const auto fast = run (true);
        EXPECT_EQ (fast, run (false)) << "round " << round;
    }
    EXPECT_GT (withDrops, 100) << "the selections exercise the subset search";
}

TEST (JIChordPanelLists, BuildLimitGroupsNameTheLargestPrime)
{
    CountingPanel panel;
    // Replaced before the mode switch, because the new key then makes the generator return this
    // list. 9/8 has only the primes 2 and 3 and joins 3/2 under 3-limit, and 7 is shown as
    // "7-limit" here, not as "septimal".
    panel.list = { chord ({ { 1, 1 }, { 7, 4 } }), chord ({ { 1, 1 }, { 3, 2 } }), chord ({ { 1, 1 }, { 5, 4 }, { 3, 2 } }),
                   chord ({ { 1, 1 }, { 9, 8 } }), chord ({ { 1, 1 }, { 17, 16 } }) };
    panel.setBuildMode (true);
    jichordpaneltest::click (panel.groupButton, 2, 2); // Limit
    std::vector<juce::String> headers;
    for (const auto& item : panel.items)
        if (item.isHeader)
            headers.push_back (item.label);
    EXPECT_EQ (headers, (std::vector<juce::String> { "3-limit (2)", "5-limit (1)", "7-limit (1)", "17-limit (1)" }));
}

TEST (JIChordPanelLists, HidingThePanelForgetsTheSongNotes)
{
    CountingPanel panel;
    // A JUCE component starts hidden and reports only real changes of visibility. Without showing
    // it first, hiding would do nothing and the ids would stay.
    panel.setVisible (true);
    panel.songNoteIds = { 4, 5 };
    panel.setVisible (false);
    EXPECT_TRUE (panel.songNoteIds.empty());
}
