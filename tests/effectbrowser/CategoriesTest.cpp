// The category column over a fixture library and fixture plug-ins: what each
// effect set and grouping lists, with counts and places; favourites coming
// and going through a row's right-click; the note-effect mode; the set and
// grouping switches moving the page.

#include "EffectBrowserRig.h"

#include "hosting/VST3PluginScanner.h"
#include "preferences/UserPreferences.h"
#include "processor/PluginHosting.h"
#include "processor/ProjectSession.h"
#include "processor/UserSettings.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

using EffectBrowser::BrowserContainer;

namespace
{
// These tables stand at namespace scope because the container is handed their addresses, so they
// must outlive every Column. "Filter" and "filter" are separate keys, and the map sorts capitals
// first, which puts "filter" last among the library categories.
const std::map<std::string, std::set<std::string>> fixtureCategories {
    { "Delay", { "Oddity" } },
    { "Filter", { "FennoFilter", "Parametric", "Slew" } },
    { "Reverb", { "Chamber" } },
    { "filter", { "Baxandall" } },
};
const EffectBrowser::Collections fixtureCollections { { "FennoWorks", { "FennoFilter" } }, { "Recommended", { "Chamber" } } };

// Holds a processor rig and one browser at a time. The effect set is stored before the browser is
// built, since the opening page depends on it.
struct Column
{
    effectbrowsertest::Rig rig;
    // Declared after rig so that it is destroyed first: the container holds a pointer to the rig's
    // processor.
    std::unique_ptr<BrowserContainer> c;

    explicit Column (int effectSet = 0)
    {
        rig.p().getProjectSession().setEffectTier (effectSet);
        open();
    }
    // Replaces the browser with a new one on the same processor, as a second opening would. Set,
    // favourites and plug-ins persist in the rig, but pointers to the old browser's buttons are
    // dead afterwards.
    void open (bool noteEffects = false)
    {
        c = std::make_unique<BrowserContainer> (&rig.p(), 0, [this] (const auto& s) { rig.selections.push_back (s); }, noteEffects,
                                                BrowserContainer::Library { &fixtureCategories, &fixtureCollections });
        c->setSize (500, 420);
    }
    // Three effects and one instrument, so hosted counts read 3. Thing has no manufacturer and
    // Solo makes only an instrument. An open column does not follow by itself: call
    // rebuildCategories() or open() afterwards.
    void addHosted()
    {
        rig.addPlugin (effectbrowsertest::plugin ("Comp", "Acme", "Fx|Dynamics"));
        rig.addPlugin (effectbrowsertest::plugin ("Verb", "Acme", "Fx|Reverb"));
        rig.addPlugin (effectbrowsertest::plugin ("Thing", "", "Fx"));
        rig.addPlugin (effectbrowsertest::plugin ("Synth", "Solo", "Instrument|Synth", true));
    }
    // The selectors' ids are the values plus one, because a ComboBox keeps id 0 for "nothing
    // selected". The synchronous notification moves the page before the call returns, so no pump
    // is needed.
    void setEffectSet (int set) { c->effectSetSelector.setSelectedId (set + 1, juce::sendNotificationSync); }
    void setGrouping (int grouping) { c->groupingSelector.setSelectedId (grouping + 1, juce::sendNotificationSync); }
    void click (const juce::String& id)
    {
        auto* b = c->findCategoryButton (id);
        // A failed assertion here leaves only this helper, not the test that called it.
        ASSERT_NE (b, nullptr) << id;
        b->triggerClick();
        zibrotest::pumpPending();
    }
    juce::StringArray hostedGroups (bool byManufacturer)
    {
        juce::StringArray rows;
        auto& scanner = rig.p().getPluginHosting().getVST3Scanner();
        // The expected rows come from the scanner's own grouping, in its order, so the tests do
        // not fix the names it gives to subcategories. Each has the form id|text|count used by the
        // column.
        if (! byManufacturer)
            for (const auto& [name, plugins] : scanner.getEffectsBySubcategory())
                rows.add ("__vst3sub_" + name + "|" + name + "|" + juce::String (plugins.size()));
        return rows;
    }
};

// Joins expected rows in the order given, which matters because the comparisons are of whole
// ordered lists.
juce::StringArray operator+ (juce::StringArray a, const juce::StringArray& b)
{
    a.addArray (b);
    return a;
}
} // namespace

TEST (EffectBrowserCategories, EachSetListsItsCategoriesWithoutHostedPlugins)
{
    struct Case
    {
        int set;
        juce::StringArray expected;
    };
    // All Effects counts each effect once, although FennoFilter also appears under All Fennos: set
    // 0 gives 2 + 1 = 3, set 1 adds Chamber for 4, and set 2 adds Oddity and Slew for 6. Its id is
    // empty, hence the leading bar.
    const Case cases[] = {
        { 0, { "|All Effects|3", "__fennos__|All Fennos|1", "__nodegraph__|Patch (Modular)|1", "Filter|Filter|2", "filter|filter|1" } },
        { 1,
          { "|All Effects|4", "__fennos__|All Fennos|1", "__nodegraph__|Patch (Modular)|1", "Filter|Filter|2", "Reverb|Reverb|1",
            "filter|filter|1" } },
        { 2,
          { "|All Effects|6", "__fennos__|All Fennos|1", "__nodegraph__|Patch (Modular)|1", "Delay|Delay|1", "Filter|Filter|3",
            "Reverb|Reverb|1", "filter|filter|1" } },
        { 3, { "__nodegraph__|Patch (Modular)|1" } },
    };
    for (const auto& k : cases)
    {
        Column col (k.set);
        EXPECT_EQ (effectbrowsertest::column (*col.c), k.expected) << "set " << k.set;
        EXPECT_FALSE (col.c->groupingSelector.isVisible());
        const auto& buttons = col.c->categoryButtons;
        // Buttons are 24 px high and 26 apart from y = 4, so five of them make a panel of 26 * 5 +
        // 8 = 138. The width is 124 plus 4 on either side.
        for (int i = 0; i < buttons.size(); ++i)
            EXPECT_EQ (buttons[i]->getBounds(), juce::Rectangle<int> (4, 4 + 26 * i, 124, 24));
        EXPECT_EQ (col.c->categoryPanelHeight, 26 * buttons.size() + 8);
        EXPECT_EQ (col.c->categoryPanel.getBounds().getWidth(), 132);
    }
    // Case apart: the two filter categories differ in colour as well as name.
    EXPECT_NE (EffectBrowser::categoryColour ("Filter"), EffectBrowser::categoryColour ("filter"));
}

TEST (EffectBrowserCategories, HostedPluginsByTypeAndByManufacturer)
{
    Column col;
    col.addHosted();
    col.c->rebuildCategories();
    // The 6 is three library effects and three hosted ones. All Airwindows is the library without
    // FennoFilter, 3 - 1 = 2, and Synth is counted nowhere.
    const juce::StringArray head { "|All Effects|6", "__fennos__|All Fennos|1", "__airwindows__|All Airwindows|2",
                                   "__nodegraph__|Patch (Modular)|1", "__vst3__|All VST3/2|3" };
    EXPECT_EQ (effectbrowsertest::column (*col.c), (head + juce::StringArray { "Filter|Filter|2", "filter|filter|1" } + col.hostedGroups (false)));
    EXPECT_TRUE (col.c->groupingSelector.isVisible());

    // By manufacturer the library is one button; a maker of instruments alone has none, a nameless one reads "Unknown".
    col.setGrouping (1);
    // The nameless maker's id is the bare prefix "__vst3mfr_", and its empty name sorts before
    // Acme.
    EXPECT_EQ (effectbrowsertest::column (*col.c),
               (juce::StringArray { "|All Effects|6", "__fennos__|All Fennos|1", "__aw_mfr__|Airwindows|2", "__nodegraph__|Patch (Modular)|1",
                                    "__vst3__|All VST3/2|3", "__vst3mfr_|Unknown|1", "__vst3mfr_Acme|Acme|2" }));

    // Hosted only: no library, no favourites, no grouping switch.
    col.rig.p().getUserSettings().getUserPreferences().toggleEffectFavorite ("Parametric");
    col.setGrouping (0);
    col.setEffectSet (3);
    EXPECT_EQ (effectbrowsertest::column (*col.c),
               (juce::StringArray { "__nodegraph__|Patch (Modular)|1", "__vst3__|All VST3/2|3" } + col.hostedGroups (false)));
    EXPECT_FALSE (col.c->groupingSelector.isVisible());
    EXPECT_EQ (col.c->currentCategory, "__vst3__");
    EXPECT_EQ (col.c->pageShown, "showVST3Effects");
}

TEST (EffectBrowserCategories, SetAndGroupingSwitchesMoveThePage)
{
    Column col (3);
    col.addHosted();
    // The constructor opened a browser before any plug-in was there; only a new one can choose its
    // first page with them present.
    col.open();
    EXPECT_EQ (col.c->currentCategory, "__vst3__") << "a hosted-only browser opens on the hosted plug-ins";
    const auto sub = col.c->categoryButtons.getLast()->getComponentID();
    ASSERT_TRUE (sub.startsWith ("__vst3sub_"));
    col.click (sub);
    // substring (10) cuts off the ten characters of "__vst3sub_" and leaves the group's name.
    EXPECT_EQ (col.c->pageShown, "showVST3Category:" + sub.substring (10));

    // Leaving the hosted-only set drops the hosted group and goes to All Effects, whose id is the
    // empty string. The selector also writes the new set to the project session.
    col.setEffectSet (1);
    EXPECT_EQ (col.rig.p().getProjectSession().getEffectTier(), 1);
    EXPECT_EQ (col.c->currentCategory, "");
    EXPECT_EQ (col.c->pageShown, "showAllEffects");
    EXPECT_EQ (effectbrowsertest::toggled (*col.c), juce::StringArray { "" }) << "All Effects alone is on";

    col.click ("__airwindows__");
    col.setGrouping (1);
    // The library button has a different id in each grouping, so the switch carries the page over
    // to its counterpart instead of resetting it.
    EXPECT_EQ (col.c->currentCategory, "__aw_mfr__");
    EXPECT_EQ (effectbrowsertest::toggled (*col.c), juce::StringArray { "__aw_mfr__" });
    col.click ("__vst3mfr_Acme");
    EXPECT_EQ (col.c->pageShown, "showVST3Manufacturer:Acme");
    col.setGrouping (0);
    EXPECT_EQ (col.c->currentCategory, "__vst3__") << "a maker's page has no place by type";
    EXPECT_EQ (col.c->pageShown, "showVST3Effects");
    col.click ("Reverb");
    col.setEffectSet (0);
    EXPECT_EQ (col.c->pageShown, "showCategory:Reverb") << "the category stays, even one the set now hides";
}

TEST (EffectBrowserCategories, FavouritesComeAndGoByARowsRightClick)
{
    Column col;
    auto& prefs = col.rig.p().getUserSettings().getUserPreferences();
    col.click ("Filter");
    // Calls mouseDown directly on the row with the given text, and returns false if there is none,
    // so a missing row fails the test instead of passing unnoticed.
    const auto rightClick = [&col] (const juce::String& name) {
        for (auto* row : col.c->effectButtons)
            if (row->getButtonText() == name)
            {
                const auto now = juce::Time::getCurrentTime();
                row->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {},
                                                  juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f,
                                                  0.0f, row, row, now, {}, now, 1, false));
                // Return at once: the press has emptied effectButtons and deleted row, so neither
                // the loop nor the pointer may be used again.
                return true;
            }
        return false;
    };
    // The page's rows are the caller's to build; this one stands for a row of the Filter page.
    col.c->addBuiltInRow ("Parametric", "EQ", EffectBrowser::categoryColour ("Filter"));
    ASSERT_TRUE (rightClick ("Parametric")); // the toggle rebuilds the page, deleting the row under the press
    EXPECT_TRUE (prefs.isEffectFavorite ("Parametric"));
    EXPECT_TRUE (col.c->effectButtons.isEmpty());
    EXPECT_TRUE (effectbrowsertest::column (*col.c).contains ("__favorites__|Favorites|1"));
    EXPECT_EQ (col.c->pageShown, "showCategory:Filter");
    EXPECT_EQ (effectbrowsertest::toggled (*col.c), juce::StringArray { "Filter" });

    // The rebuild removed the row added by hand, so it is added again. The new row reads the
    // favourite state as it is built, and a second right-click takes the favourite away.
    col.c->addBuiltInRow ("Parametric", "EQ", EffectBrowser::categoryColour ("Filter"));
    EXPECT_TRUE (col.c->effectButtons[0]->isFavourite);
    ASSERT_TRUE (rightClick ("Parametric"));
    EXPECT_TRUE (prefs.getEffectFavorites().empty());
    EXPECT_EQ (col.c->findCategoryButton ("__favorites__"), nullptr);

    // A browser opened with favourites starts on them.
    prefs.toggleEffectFavorite ("vst3:Gone|Nobody");
    col.open();
    EXPECT_EQ (col.c->currentCategory, "__favorites__");
    EXPECT_EQ (col.c->pageShown, "showFavorites");
}

TEST (EffectBrowserCategories, NoteEffectsListOneButtonOfInstruments)
{
    Column col;
    col.addHosted();
    col.rig.addPlugin (effectbrowsertest::plugin ("Synth", "Solo", "Instrument|Synth", true)); // the same once more
    col.rig.addPlugin (effectbrowsertest::plugin ("Keys", "Acme", "Instrument", true));
    col.open (true);
    // The count is 2, for Synth and Keys: the repeated Synth counts once, and the three effects
    // from addHosted() do not count.
    EXPECT_EQ (effectbrowsertest::column (*col.c), juce::StringArray { "__vst3_instruments__|VST3 Instruments|2" });
    EXPECT_EQ (effectbrowsertest::toggled (*col.c), juce::StringArray { "__vst3_instruments__" });
    EXPECT_FALSE (col.c->effectSetSelector.isVisible());
    EXPECT_FALSE (col.c->groupingSelector.isVisible());
    EXPECT_EQ (col.c->pageShown, "showVST3Instruments");
}
