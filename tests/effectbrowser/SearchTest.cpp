// The search of both browsers and the favourites page over a fixture library
// and plug-ins of the test's own; the matching, the favourite key's parts and
// the subcategory names on their own.

#include "PageRig.h"

#include "effectbrowser/EffectSearch.h"
#include "hosting/VST3PluginScanner.h"
#include "preferences/UserPreferences.h"
#include "processor/PluginHosting.h"
#include "processor/UserSettings.h"
#include "theme/ColorPalette.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

using effectbrowsertest::layout;
using effectbrowsertest::rowNames;

namespace
{
// Built on the first call and shared by all tests, which only read it. FennoFilter sits both in
// the Filter category and in the FennoWorks group, so a search that comes across it twice still
// has to show it once.
const effectbrowsertest::FixtureLibrary& fixture()
{
    static const effectbrowsertest::FixtureLibrary library {
        { { "Delay", { "Echoplex", "Oddity" } },
          { "Filter", { "FennoFilter", "Parametric", "Slew" } },
          { "Reverb", { "Chamber", "Hall", "Verbity" } } },
        { { "FennoWorks", { "FennoFilter" } } },
        { { "Echoplex", { "Delay", "tape echo" } },
          { "Oddity", { "Delay", "a strange reverb" } }, // only its description says reverb
          { "FennoFilter", { "Filter", "our filter" } },
          { "Parametric", { "Filter", "four bands" } },
          { "Slew", { "Filter", "slew limiter" } },
          { "Chamber", { "Reverb", "a small room" } },
          { "Hall", { "Reverb", "a big room" } },
          { "Verbity", { "Reverb", "a reverb" } } },
    };
    return library;
}

// Adds four plug-ins to the fixture library: two effects, then two instruments, marked by the last
// argument. The tests use the difference: an effect must not turn up in a note effect search, nor
// an instrument in a track search.
struct SearchRig : effectbrowsertest::PageRig
{
    explicit SearchRig (int effectSet = EffectBrowser::fullSet) : PageRig (fixture(), effectSet)
    {
        rig.addPlugin (effectbrowsertest::plugin ("RoomVerb", "Acme", "Fx|Reverb"));
        // No maker and no subcategory, so both fall-backs of the group name are used up and the
        // row lands in "Other".
        rig.addPlugin (effectbrowsertest::plugin ("Thing", "", "Fx"));
        rig.addPlugin (effectbrowsertest::plugin ("VerbSynth", "Acme", "Instrument|Synth", true));
        // Only the maker holds "verb", so finding Pad proves that the maker's name is searched
        // too.
        rig.addPlugin (effectbrowsertest::plugin ("Pad", "Verbosoft", "Instrument", true));
    }
    // The same preferences that the page reads for its stars, so a toggle made here shows in the
    // next page built.
    UserPreferences& prefs() { return rig.p().getUserSettings().getUserPreferences(); }
};
} // namespace

TEST (EffectBrowserSearch, TheSubcategoryNameOfAHostedEffect)
{
    struct Case
    {
        const char* category;
        const char* maker;
        const char* group;
    };
    // The last part of the category is looked up first, then the maker stands in, then "Other".
    // "Fx|Delay|Reverb" is cut to "Reverb" and shown as "Reverbs". A bare "Fx" counts as no
    // subcategory, while a bare "Reverb" counts as one.
    const Case cases[] = {
        { "Fx", "", "Other" },                // no subcategory and no maker
        { "Fx", "Acme", "Acme" },             // the maker stands in
        { "", "", "Other" },
        { "Fx|Reverb", "Acme", "Reverbs" },
        { "Reverb", "Acme", "Reverbs" },      // text without "|"
        { "Fx|Delay|Reverb", "", "Reverbs" }, // the part after the last "|"
        { "Fx|Dynamics", "", "Dynamics & Compression" },
        { "Fx|Tools", "", "Utilities" },
        { "Fx|Analysis", "", "Analyzers" },
        { "Fx|reverb", "", "reverb" },        // exact case only: an unknown part is kept
        { "Fx|Granular", "Acme", "Granular" },
        { "Fx|", "Acme", "Acme" },            // an empty part
    };
    for (const auto& k : cases)
        EXPECT_EQ (VST3PluginScanner::getSubcategoryDisplayName (effectbrowsertest::plugin ("P", k.maker, k.category)),
                   juce::String (k.group))
            << k.category << " / " << k.maker;
}

TEST (EffectBrowserSearch, MatchingAndTheFavouriteKey)
{
    // The query may sit anywhere in the name and case is ignored: "eq" is found at the end of
    // "ParametricEQ".
    EXPECT_TRUE (EffectBrowser::matchesQuery ("ParametricEQ", "eq"));
    EXPECT_TRUE (EffectBrowser::matchesQuery ("Déjà Vu", "déjà"));
    EXPECT_FALSE (EffectBrowser::matchesQuery ("Deja Vu", "déjà")) << "no accent folding";
    EXPECT_FALSE (EffectBrowser::matchesQuery ("Para metric", "param")) << "no splitting into words";

    struct Key
    {
        const char* key;
        bool hosted;
        const char* name;
        const char* maker;
    };
    // After the prefix only the first "|" divides, so "vst3:A|B|C" gives the name "A" and the
    // maker "B|C". The prefix has to match in case, and a key without it is a library effect's.
    const Key keys[] = {
        { "vst3:Verb|Acme", true, "Verb", "Acme" },
        { "vst3:Verb", true, "Verb", "" },
        { "vst3:A|B|C", true, "A", "B|C" },
        { "vst3:|Acme", true, "", "Acme" },
        { "Parametric", false, "", "" },
        { "VST3:Verb|Acme", false, "", "" },
    };
    for (const auto& k : keys)
    {
        // Fresh strings for each key, so nothing is left over from the key before and a library
        // key must end with both of them empty.
        juce::String name, maker;
        EXPECT_EQ (EffectBrowser::splitHostedFavouriteKey (k.key, name, maker), k.hosted) << k.key;
        EXPECT_EQ (name, juce::String (k.name)) << k.key;
        EXPECT_EQ (maker, juce::String (k.maker)) << k.key;
    }
}

TEST (EffectBrowserSearch, TheTrackSearchListsLibraryEffectsThenHostedOnes)
{
    // Rows are written as name@y, with a star at the end for a favourite. The first row is at 4
    // and each next one 28 lower, so the fourth is at 4 + 3 * 28 = 88.
    struct Case
    {
        int effectSet;
        const char* query;
        juce::StringArray rows;
    };
    const Case cases[] = {
        // The category name matches: every effect of it; a name in it once, in category order; then the hosted.
        { EffectBrowser::fullSet, "verb", { "Chamber@4", "Hall@32", "Verbity@60", "RoomVerb@88" } },
        { EffectBrowser::fullSet, "VERB", { "Chamber@4", "Hall@32", "Verbity@60", "RoomVerb@88" } },
        { EffectBrowser::fullSet, "plex", { "Echoplex@4" } },
        { EffectBrowser::fullSet, "strange", {} }, // only a description holds it
        { EffectBrowser::fullSet, "acme", { "RoomVerb@4" } }, // the maker's name
        { EffectBrowser::basicSet, "filter", { "FennoFilter@4", "Parametric@32" } },
        { EffectBrowser::hostedOnlySet, "verb", { "RoomVerb@4" } },
        { EffectBrowser::fullSet, "synth", {} }, // instruments are not effects
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.query) + " in set " + juce::String (k.effectSet));
        SearchRig r (k.effectSet);
        r.c->showSearchResults (k.query);
        EXPECT_EQ (layout (*r.c), k.rows);
        // Four rows give 8 + 28 * 4 = 120, and an empty result still keeps the 8.
        EXPECT_EQ (r.c->contentHeight, 8 + 28 * k.rows.size());
        EXPECT_TRUE (r.c->sectionLabels.isEmpty());
    }

    // A favourite gets its star but keeps its place: Hall stays second.
    SearchRig r;
    r.prefs().toggleEffectFavorite ("Hall");
    r.c->showSearchResults ("verb");
    EXPECT_EQ (layout (*r.c), (juce::StringArray { "Chamber@4", "Hall@32*", "Verbity@60", "RoomVerb@88" }));
    EXPECT_EQ (r.c->effectButtons[0]->getTooltip(), "a small room");
    EXPECT_EQ (r.c->effectButtons[0]->colour, EffectBrowser::categoryColour ("Reverb"));
    // The hosted row follows the three library rows. Its tooltip and colour go by the display name
    // "Reverbs", not by the library's category "Reverb".
    auto* hosted = r.c->effectButtons[3];
    EXPECT_EQ (hosted->getTooltip(), "Reverbs  -  Acme");
    EXPECT_EQ (hosted->colour, EffectBrowser::categoryColour ("Reverbs"));
    // The right press has to build the key from prefix, name and maker, in the very form that the
    // favourites page later splits again.
    hosted->mouseDown (effectbrowsertest::rightPress (*hosted));
    EXPECT_TRUE (r.prefs().isEffectFavorite ("vst3:RoomVerb|Acme")) << "the full hosted wiring";

    r.c->showSearchResults ("thing");
    ASSERT_EQ (r.c->effectButtons.size(), 1);
    // The separator stays even when the maker is empty.
    EXPECT_EQ (r.c->effectButtons[0]->getTooltip(), "Other  -  ");
    EXPECT_EQ (r.c->effectButtons[0]->colour, EffectBrowser::categoryColour ("Other"));

    // Typing runs the search, a cleared field brings the category's page back.
    r.c->searchField.setText ("  plex ", true);
    // The field's change arrives through the message queue, so the page may be read only after
    // pumping. The blanks around "plex" are dropped, otherwise Echoplex would not match.
    zibrotest::pumpPending();
    EXPECT_EQ (rowNames (*r.c), juce::StringArray { "Echoplex" });
    r.c->searchField.setText ("", true);
    zibrotest::pumpPending();
    EXPECT_EQ (r.c->pageShown, "showAllEffects");
}

TEST (EffectBrowserSearch, TheNoteEffectSearchListsInstrumentsWithoutStars)
{
    SearchRig r;
    // Made a favourite beforehand, so that the missing star below comes from the page and not from
    // an empty favourites list.
    r.prefs().toggleEffectFavorite ("vst3:VerbSynth|Acme");
    // Opened for note effects, which sends the typed text to the note effect search instead of the
    // track search.
    r.open (true);
    r.c->searchField.setText ("verb", true);
    zibrotest::pumpPending();
    EXPECT_EQ (r.c->pageShown, "showSearchResultsNoteEffects:verb");
    // The known list keeps the latest addition first.
    EXPECT_EQ (layout (*r.c), (juce::StringArray { "Pad@4", "VerbSynth@32" })) << "by maker and by name; no star";
    EXPECT_EQ (r.c->contentHeight, 64);
    // The maker comes first here, whereas the track search shows subcategory and maker.
    EXPECT_EQ (r.c->effectButtons[0]->getTooltip(), "Verbosoft - Pad");
    for (auto* row : r.c->effectButtons)
    {
        EXPECT_EQ (row->colour, ColorPalette::accentPurple);
        // With no handler set, a right press cannot change the favourites from this page.
        EXPECT_FALSE (row->onRightClick);
    }
    auto* pad = r.c->effectButtons[0];
    pad->mouseDown (effectbrowsertest::rightPress (*pad));
    EXPECT_TRUE (pad->isDown()) << "a right press is an ordinary press";
    // Releases the button by hand, since the press above had no matching mouse-up. The click that
    // follows is queued and needs the pump.
    pad->setState (juce::Button::buttonNormal);
    pad->triggerClick();
    zibrotest::pumpPending();
    // Exactly one selection, so the right press alone has chosen nothing.
    ASSERT_EQ (r.rig.selections.size(), 1u);
    EXPECT_EQ (r.rig.selections[0].pluginDescription.name, "Pad");
    EXPECT_FALSE (r.prefs().isEffectFavorite ("vst3:Pad|Verbosoft"));

    r.c->showSearchResultsNoteEffects ("chamber");
    EXPECT_TRUE (r.c->effectButtons.isEmpty()) << "never a library effect";
    EXPECT_EQ (r.c->contentHeight, 8);
}

TEST (EffectBrowserSearch, FavouritesResolveAndGoByARightClick)
{
    // The set hides library effects from a search, which makes it the strict case for a built-in
    // favourite.
    SearchRig r (EffectBrowser::hostedOnlySet);
    // Same name and maker but another format and file. The favourite key holds neither of these,
    // so "vst3:RoomVerb|Acme" fits both plug-ins and the page must settle on one.
    auto copy = effectbrowsertest::plugin ("RoomVerb", "Acme", "Fx|Reverb");
    copy.pluginFormatName = "LADSPA";
    copy.fileOrIdentifier = "/plugins/Acme/RoomVerb.so";
    r.rig.addPlugin (copy);
    // "Gone" is not in the library and no plug-in fits "vst3:Missing|Nobody". "vst3:Thing" has no
    // "|" because its maker is empty, and it must still resolve.
    for (const auto* key : { "Hall", "Gone", "vst3:RoomVerb|Acme", "vst3:Missing|Nobody", "vst3:Thing" })
        r.prefs().toggleEffectFavorite (key);

    r.c->showFavorites();
    EXPECT_EQ (layout (*r.c), (juce::StringArray { "Hall@4*", "RoomVerb@32*", "Thing@60*" }))
        << "built-in ones under the hosted-only set too; unresolvable keys skipped";
    EXPECT_EQ (r.c->contentHeight, 92);
    EXPECT_EQ (r.c->effectButtons[0]->getTooltip(), "a big room");
    EXPECT_EQ (r.c->effectButtons[0]->colour, EffectBrowser::categoryColour ("Reverb"));
    EXPECT_EQ (r.c->effectButtons[1]->getTooltip(), "Acme - RoomVerb");
    // Hosted favourites share one fixed colour, unlike the hosted rows of a search, which are
    // coloured by subcategory.
    EXPECT_EQ (r.c->effectButtons[1]->colour, ColorPalette::accentGreen);
    r.c->effectButtons[1]->triggerClick();
    zibrotest::pumpPending();
    ASSERT_EQ (r.rig.selections.size(), 1u);
    // Both copies answer to the name, so the loop stops at the first and compares the whole
    // description. The differing file tells the two apart.
    const auto first = r.rig.p().getPluginHosting().getVST3Scanner().getEffects();
    for (const auto& d : first)
        if (d.name == "RoomVerb")
        {
            EXPECT_TRUE (r.rig.selections[0].pluginDescription.isDuplicateOf (d)) << "the copy listed first";
            break;
        }

    // Right-clicks remove, one by one; the unresolvable keys stay.
    const auto userPreferencesFile = UserPreferences::getPrefsFile();
    for (const auto* name : { "RoomVerb", "Hall", "Thing" })
    {
        // The right press rebuilds the page and with it the list being walked, so the loop must be
        // left at once.
        for (auto* row : r.c->effectButtons)
            if (row->getButtonText() == name)
            {
                row->mouseDown (effectbrowsertest::rightPress (*row));
                break;
            }
        EXPECT_FALSE (rowNames (*r.c).contains (name)) << name;
    }
    // Removing the visible rows must not tidy away keys that did not resolve: their plug-in may
    // only be absent for now.
    EXPECT_EQ (r.prefs().getEffectFavorites(), (std::set<juce::String> { "Gone", "vst3:Missing|Nobody" }));
    EXPECT_TRUE (r.c->effectButtons.isEmpty());
    EXPECT_EQ (r.c->contentHeight, 8);

    // The last one: gone from the saved file as well.
    for (const auto* key : { "Gone", "vst3:Missing|Nobody" })
        r.prefs().toggleEffectFavorite (key);
    r.prefs().toggleEffectFavorite ("Chamber");
    r.c->showFavorites();
    // Stops the test here if the row is missing, since the next line reads the first button.
    ASSERT_EQ (r.c->effectButtons.size(), 1);
    r.c->effectButtons[0]->mouseDown (effectbrowsertest::rightPress (*r.c->effectButtons[0]));
    EXPECT_TRUE (r.c->effectButtons.isEmpty());
    EXPECT_EQ (r.c->contentHeight, 8);
    // With the last favourite gone, the favourites entry leaves the category list too.
    EXPECT_EQ (r.c->findCategoryButton ("__favorites__"), nullptr);
    EXPECT_FALSE (userPreferencesFile.loadFileAsString().contains ("Chamber"));
}
