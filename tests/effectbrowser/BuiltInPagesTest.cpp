// The pages of the library's effects over fixture tables: layout of the full
// page with and without hosted effects, one category per effect set, the
// filters of the library and utility pages, the node-graph entry; then the
// program's own utility effects in the real registry.

#include "PageRig.h"

#include "effects/library/AirwinRegistry.h"
#include "theme/ColorPalette.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

using EffectBrowser::BrowserContainer;
using effectbrowsertest::layout;
using effectbrowsertest::rowNames;

namespace
{
// Built once and shared by the tests as a const reference; a test that needs a different library
// changes a copy. Ghost names an effect that has no entry in the third table, which gives the
// tests a category that exists but can show no row.
const effectbrowsertest::FixtureLibrary& fixture()
{
    static const effectbrowsertest::FixtureLibrary library {
        { { "Delay", { "Oddity" } },
          { "Filter", { "FennoFilter", "Parametric", "Slew" } },
          { "Ghost", { "Nowhere" } },
          { "Reverb", { "Chamber", "Hall" } } },
        { { "FennoWorks", { "FennoFilter" } }, { "Recommended", { "Chamber" } } },
        { { "Oddity", { "Delay", "odd echoes" } },
          { "FennoFilter", { "Filter", "our filter" } },
          { "Parametric", { "Filter", "four bands" } },
          { "Slew", { "Filter", "slew limiter" } },
          { "Chamber", { "Reverb", "a small room" } },
          { "Hall", { "Reverb", "a big room" } } },
    };
    return library;
}
} // namespace

TEST (EffectBrowserBuiltInPages, TheFullPageStacksSectionsAndHostedEffectsAfterThem)
{
    // One section of two rows makes the sums easy to follow. The label sits at 4 and takes 20 px,
    // rows are 26 px high and 28 apart, and a section ends with 6 px more: 52 + 28 + 6 = 86, and 4
    // px of bottom margin make 90.
    const effectbrowsertest::FixtureLibrary one { { { "Reverb", { "Chamber", "Hall" } } },
                                                  {},
                                                  { { "Chamber", { "Reverb", "a small room" } }, { "Hall", { "Reverb", "a big room" } } } };
    effectbrowsertest::PageRig r (one);
    r.c->showAllEffects();
    EXPECT_EQ (layout (*r.c), (juce::StringArray { "L:Reverb@4", "Chamber@24", "Hall@52" }));
    EXPECT_EQ (r.c->contentHeight, 90) << "no scanned effect: no extra 6 px";
    EXPECT_EQ (r.c->contentPanel.getBounds(), juce::Rectangle<int> (0, 0, 348, 90));
    // The y is set to 0 on purpose: the layout strings already hold it, and this loop checks only
    // the left edge, width and height that all rows share.
    for (auto* row : r.c->effectButtons)
        EXPECT_EQ (row->getBounds().withY (0), juce::Rectangle<int> (8, 0, 340, 26));
    EXPECT_EQ (r.c->effectButtons[1]->getTooltip(), "a big room");
    EXPECT_EQ (r.c->effectButtons[0]->colour, EffectBrowser::categoryColour ("Reverb"));

    r.rig.addPlugin (effectbrowsertest::plugin ("Verb", "Acme", "Fx|Reverb"));
    // An instrument, which must not show on the effects page: below, only Verb joins the list.
    r.rig.addPlugin (effectbrowsertest::plugin ("Keys", "Acme", "Instrument", true));
    r.c->showAllEffects();
    // Hosted effects add 6 px before their first label, 86 + 6 = 92. Their row at 112 then ends
    // the page at 112 + 28 + 6 + 4 = 150.
    EXPECT_EQ (layout (*r.c), (juce::StringArray { "L:Reverb@4", "Chamber@24", "Hall@52", "L:Reverbs@92", "Verb@112" }));
    EXPECT_EQ (r.c->contentHeight, 150);

    // The click hands the effect's registry name over.
    r.c->effectButtons[0]->triggerClick();
    // triggerClick posts a message instead of calling the handler, so the selection arrives only
    // once the queue is pumped.
    zibrotest::pumpPending();
    ASSERT_EQ (r.rig.selections.size(), 1u);
    EXPECT_EQ (r.rig.selections[0].effectName, "Chamber");
}

TEST (EffectBrowserBuiltInPages, ACategoryPageListsWhatTheSetAdmits)
{
    // A category page has no label, so its first row is at 4 and its height is 8 + 28 per row: 92
    // for three rows, 64 for two, 36 for one and 8 for none.
    struct Case
    {
        int effectSet;
        const char* category;
        juce::StringArray rows;
        int height;
    };
    const Case cases[] = {
        { EffectBrowser::fullSet, "Filter", { "FennoFilter@4", "Parametric@32", "Slew@60" }, 92 },
        { EffectBrowser::advancedSet, "Filter", { "FennoFilter@4", "Parametric@32" }, 64 }, // Slew is not basic
        { EffectBrowser::advancedSet, "Reverb", { "Chamber@4" }, 36 },                      // recommended
        { EffectBrowser::advancedSet, "Delay", {}, 8 },                                     // all outside the set
        { EffectBrowser::fullSet, "Ghost", {}, 8 },                                         // no registry entry
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.category) + " in set " + juce::String (k.effectSet));
        effectbrowsertest::PageRig r (fixture(), k.effectSet);
        r.c->showCategory (k.category);
        EXPECT_EQ (layout (*r.c), k.rows);
        EXPECT_EQ (r.c->contentHeight, k.height);
        EXPECT_EQ (r.c->contentPanel.getHeight(), k.height);
        EXPECT_TRUE (r.c->sectionLabels.isEmpty());
    }

    // An unknown category clears the list and keeps the size.
    effectbrowsertest::PageRig r (fixture(), EffectBrowser::advancedSet);
    r.c->showAllEffects();
    EXPECT_EQ (layout (*r.c), (juce::StringArray { "L:Filter@4", "FennoFilter@24", "Parametric@52", "L:Reverb@86", "Chamber@106" }))
        << "a category with nothing admitted gets no label";
    r.c->showCategory ("Filter");
    // Unlike Ghost, which is a known category and shrinks the page to 8, an unknown name stops
    // before the layout. The height stays at the 64 that the two Filter rows gave.
    r.c->showCategory ("Nonesuch");
    EXPECT_TRUE (r.c->effectButtons.isEmpty());
    EXPECT_EQ (r.c->contentHeight, 64);
    EXPECT_EQ (r.c->contentPanel.getHeight(), 64);

    // The hosted-only set shows the hosted page for every effect.
    r.rig.p().getProjectSession().setEffectTier (EffectBrowser::hostedOnlySet);
    // The container is not rebuilt after the change of set: the page method reads the set from the
    // project session at each call.
    r.c->showAllEffects();
    EXPECT_EQ (r.c->pageShown, "showVST3Effects");
}

TEST (EffectBrowserBuiltInPages, TheLibraryAndUtilityPagesSplitTheCollection)
{
    // The two pages share no effect. FennoFilter, the one member of FennoWorks, is missing from
    // the first page and alone on the second, while the Filter label appears on both.
    effectbrowsertest::PageRig r (fixture());
    r.c->showAirwindowsEffects();
    EXPECT_EQ (layout (*r.c), (juce::StringArray { "L:Delay@4", "Oddity@24", "L:Filter@58", "Parametric@78", "Slew@106", "L:Reverb@140",
                                                   "Chamber@160", "Hall@188" }));
    EXPECT_EQ (r.c->contentHeight, 226);
    r.c->showFennosEffects();
    EXPECT_EQ (layout (*r.c), (juce::StringArray { "L:Filter@4", "FennoFilter@24" }));
    EXPECT_EQ (r.c->contentHeight, 62);

    // Without the collection nothing is the program's own.
    auto bare = fixture();
    // Membership of this collection is all that marks an effect as the program's own. With the
    // entry gone, FennoFilter moves to the library page, and the other page falls back to the
    // empty height of 8.
    bare.collections.erase ("FennoWorks");
    effectbrowsertest::PageRig b (bare);
    b.c->showFennosEffects();
    EXPECT_TRUE (layout (*b.c).isEmpty());
    EXPECT_EQ (b.c->contentHeight, 8);
    b.c->showAirwindowsEffects();
    EXPECT_TRUE (rowNames (*b.c).contains ("FennoFilter"));
}

TEST (EffectBrowserBuiltInPages, TheNodeGraphEntry)
{
    effectbrowsertest::PageRig r (fixture());
    r.c->showNodeGraphEffect();
    EXPECT_EQ (layout (*r.c), (juce::StringArray { "L:Modular@4", "Patch (Modular)@24" }));
    // 24 + 28 + 4 = 56: this page ends without the 6 px that close a section on the other labelled
    // pages.
    EXPECT_EQ (r.c->contentHeight, 56);
    EXPECT_EQ (r.c->contentPanel.getHeight(), 56);
    auto* row = r.c->effectButtons[0];
    EXPECT_EQ (row->getBounds(), juce::Rectangle<int> (8, 24, 340, 26));
    EXPECT_EQ (row->colour, ColorPalette::accentTeal);
    EXPECT_FALSE (row->isFavourite);
    EXPECT_FALSE (row->onRightClick) << "no favourite action";
    // The hover state is set directly, without a mouse, and the row fills the description pane
    // during the call, so no pump is needed before the text is read.
    row->setState (juce::Button::buttonOver);
    EXPECT_EQ (r.c->descriptionPane.text,
               juce::String (juce::CharPointer_UTF8 (
                   "A modular node-graph effect \xe2\x80\x94 author DSP from oscillators, filters, envelopes and more.")));
    row->setState (juce::Button::buttonNormal);
    row->triggerClick();
    zibrotest::pumpPending();
    ASSERT_EQ (r.rig.selections.size(), 1u);
    // The flag alone identifies this entry. Name and plug-in description stay empty, so a receiver
    // has to test the flag before it looks for either.
    EXPECT_TRUE (r.rig.selections[0].isNodeGraph);
    EXPECT_FALSE (r.rig.selections[0].isHostedPlugin);
    EXPECT_TRUE (r.rig.selections[0].effectName.empty());
    EXPECT_TRUE (r.rig.selections[0].pluginDescription.name.isEmpty());
}

TEST (EffectBrowserBuiltInPages, TheProgramsOwnEffectsInTheRegistry)
{
    effectbrowsertest::Rig rig; // the registry is complete once a processor exists
    rig.p().getProjectSession().setEffectTier (EffectBrowser::fullSet);
    // Without a library argument the container reads the real registry. The empty callback is
    // enough because this test clicks no row.
    BrowserContainer c (&rig.p(), 0, {}, false);
    c.setSize (500, 420);
    const auto& own = AirwinRegistry::namesByCollection[EffectBrowser::ownEffectsCollection];
    // An assertion that stops the test, since the count of the library page further down also
    // subtracts 19.
    ASSERT_EQ (own.size(), 19u);

    c.showFennosEffects();
    std::set<std::string> listed;
    for (const auto& name : rowNames (c))
        listed.insert (name.toStdString());
    EXPECT_EQ (listed, own);
    // The set above would hide an effect listed twice; the number of rows shows it.
    EXPECT_EQ (c.effectButtons.size(), 19);
    // Each under its own registry category, sections in category order.
    std::set<std::string> categories;
    // A std::set drops repeated categories and sorts them, which gives the order in which the
    // section labels must appear.
    for (const auto& name : own)
        categories.insert (AirwinRegistry::registry[(size_t) AirwinRegistry::nameToIndex.at (name)].category);
    juce::StringArray sections, expected;
    for (auto* label : c.sectionLabels)
        sections.add (dynamic_cast<juce::Label*> (label)->getText());
    for (const auto& category : categories)
        expected.add (category);
    EXPECT_EQ (sections, expected);
    EXPECT_TRUE (expected.contains ("Filter") && expected.contains ("Routing") && expected.contains ("Lo-Fi") && expected.contains ("Effects"));
    for (auto* row : c.effectButtons)
    {
        const auto& entry = AirwinRegistry::registry[(size_t) AirwinRegistry::nameToIndex.at (row->getButtonText().toStdString())];
        EXPECT_EQ (row->getTooltip(), juce::String (entry.whatText));
    }

    c.showAirwindowsEffects();
    // Together with the loop below this shows that the pages divide the registry: the count leaves
    // out just the 19, and no name of theirs turns up here.
    EXPECT_EQ (c.effectButtons.size(), (int) AirwinRegistry::registry.size() - 19);
    for (const auto& name : rowNames (c))
        EXPECT_EQ (own.count (name.toStdString()), 0u) << name;
}
