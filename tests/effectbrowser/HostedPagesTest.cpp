// The hosted plug-in pages over the fixture plug-ins (examined by the scanner
// program) and descriptions of the test's own in the known list: copies and
// formats, makers without a name, a subcategory gone after a real rescan, a
// maker of instruments only, the instrument page's right press, tooltips and
// hover texts.

#include "PageRig.h"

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
// Static because PageRig keeps a reference to the library and the browser's tables point into it.
// With no library entries, the rows on a page can only be hosted plug-ins.
const effectbrowsertest::FixtureLibrary& noLibrary()
{
    static const effectbrowsertest::FixtureLibrary library;
    return library;
}

// A scan folder holding links to the fixture bundles (an effect and an instrument).
struct FixtureFolder
{
    // createTempFile only picks an unused name; the constructor makes the directory.
    juce::File folder = juce::File::createTempFile ("effect-browser-scan");
    FixtureFolder()
    {
        folder.createDirectory();
        for (const juce::String bundle : { ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH, ZIBRO_FIXTURE_ZIBRO_FIXTURE_TONE_PATH })
            juce::File (bundle).createSymbolicLink (folder.getChildFile (juce::File (bundle).getFileName()), true);
    }
    // JUCE does not follow symbolic links here by default, so the links go and the fixture bundles
    // themselves stay.
    ~FixtureFolder() { folder.deleteRecursively(); }
};

// Switches every default path off so that plug-ins installed on the machine cannot enter the list,
// which the tests compare row by row.
void useFolder (VST3PluginScanner& scanner, const juce::File& folder)
{
    for (const auto& path : VST3PluginScanner::getDefaultScanPaths())
        scanner.setDefaultPathEnabled (path, false);
    scanner.addCustomScanPath (folder.getFullPathName());
    scanner.setScannerProgram (juce::File (ZIBRO_PLUGIN_SCANNER));
}

// Puts the descriptions the scanner program reports straight into the known list, without a scan
// of folders. If the program reports nothing, nothing is added and the fixture names in HostedRig
// stay empty.
void addScannedFixtures (effectbrowsertest::Rig& rig)
{
    for (const auto* bundle : { ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH, ZIBRO_FIXTURE_ZIBRO_FIXTURE_TONE_PATH })
        for (const auto& d : VST3PluginScanner::scanFileWithProgram (juce::File (ZIBRO_PLUGIN_SCANNER), "VST3", bundle, 30000).descriptions)
            rig.addPlugin (d);
}

// Gives the same plug-in in another format, keeping its id: "/plugins/Acme/Verb.vst3" with
// "LADSPA" becomes "/plugins/Acme/Verb.ladspa". The path has to change too, because the known list
// replaces an entry whose path and ids are both equal.
juce::PluginDescription withFormat (juce::PluginDescription d, const juce::String& format)
{
    d.pluginFormatName = format;
    d.fileOrIdentifier = d.fileOrIdentifier.upToLastOccurrenceOf (".", false, false) + "." + format.toLowerCase();
    return d;
}

// A PageRig whose list holds the two scanned fixtures and six descriptions made by hand. The base
// class builds the container before any plug-in is added, so a test has to ask for a page, or call
// open() again, to see them.
struct HostedRig : effectbrowsertest::PageRig
{
    juce::PluginDescription verb = effectbrowsertest::plugin ("Verb", "Acme", "Fx|Reverb");
    juce::String gainName, toneName;

    HostedRig() : PageRig (noLibrary())
    {
        addScannedFixtures (rig);
        // Read while the list holds only the fixtures; later, the hand-made entries would
        // overwrite the names. The instrument flag tells the tone from the gain.
        for (const auto& d : rig.p().getPluginHosting().getVST3Scanner().getKnownTypes())
            (d.isInstrument ? toneName : gainName) = d.name;
        verb.descriptiveName = "Verb, a hall in a box";
        rig.addPlugin (verb);
        // Same ids but another path, so the list keeps both entries and the folding into one row
        // is left to the page.
        auto copy = verb;
        copy.fileOrIdentifier = "/elsewhere/Verb.vst3"; // the same plug-in installed twice
        rig.addPlugin (copy);
        rig.addPlugin (withFormat (verb, "LADSPA"));
        rig.addPlugin (effectbrowsertest::plugin ("Thing", "", "Fx"));
        rig.addPlugin (effectbrowsertest::plugin ("Solo", "", "Instrument|Synth", true));
        rig.addPlugin (effectbrowsertest::plugin ("Keys", "KeysOnly", "Instrument", true));
    }
};
} // namespace

TEST (EffectBrowserHostedPages, SubcategoryAndMakerPagesListOneRowPerCopyAndFormat)
{
    // The positions follow from a top margin of 4, rows 28 apart and a bottom margin of 4: two
    // rows stand at 4 and 32, and the page is 32 + 28 + 4 = 64 high.
    HostedRig r;
    ASSERT_TRUE (r.gainName.isNotEmpty() && r.toneName.isNotEmpty());
    auto& c = *r.c;

    // By type: the two copies of the VST3 are one row, the other format a second.
    c.showVST3Category ("Reverbs");
    EXPECT_EQ (layout (c), (juce::StringArray { "Verb@4", "Verb@32" }));
    EXPECT_EQ (c.contentHeight, 64);
    for (auto* row : c.effectButtons)
    {
        EXPECT_EQ (row->getTooltip(), "Verb, a hall in a box") << "the descriptive name";
        EXPECT_EQ (row->colour, EffectBrowser::categoryColour ("Reverbs"));
        row->triggerClick();
    }
    // triggerClick only posts a message, so the selections arrive during this pump.
    zibrotest::pumpPending();
    ASSERT_EQ (r.rig.selections.size(), 2u);
    // A set, because which of the two formats comes first is not part of the check.
    std::set<juce::String> formats;
    for (const auto& selection : r.rig.selections)
    {
        EXPECT_TRUE (selection.isHostedPlugin);
        EXPECT_EQ (selection.pluginDescription.descriptiveName, "Verb, a hall in a box") << "the whole description";
        formats.insert (selection.pluginDescription.pluginFormatName);
    }
    EXPECT_EQ (formats, (std::set<juce::String> { "LADSPA", "VST3" }));
    c.effectButtons[1]->setState (juce::Button::buttonOver);
    // Row 1 is compared with selection 1, which holds because the clicks were posted in row order.
    EXPECT_EQ (c.descriptionPane.text, r.rig.selections[1].pluginDescription.pluginFormatName + " - Acme - Verb");

    c.showVST3Category ("Other");
    EXPECT_EQ (layout (c), juce::StringArray { "Thing@4" }) << "no maker and no subcategory";
    EXPECT_EQ (c.effectButtons[0]->getTooltip(), "Thing") << "no descriptive name: the name";

    // By maker: the maker without a name is "Unknown"; instruments are not listed.
    c.groupingSelector.setSelectedId (2, juce::sendNotificationSync);
    c.showVST3Effects();
    // A label takes 20 and a section ends with a gap of 6. "Unknown" at 4 puts Thing at 24, and 24
    // + 28 + 6 = 58 is the next label. The last row at 160 gives 160 + 28 + 6 + 4 = 198.
    EXPECT_EQ (layout (c), (juce::StringArray { "L:Unknown@4", "Thing@24", "L:Acme@58", "Verb@78", "Verb@106", "L:Zibro Fixtures@140",
                                                r.gainName + "@160" }));
    EXPECT_EQ (c.contentHeight, 198);
    EXPECT_EQ (dynamic_cast<juce::Label*> (c.sectionLabels[0])->findColour (juce::Label::textColourId), ColorPalette::accentGreen);

    struct Maker
    {
        const char* name;
        juce::StringArray rows;
        int height;
    };
    // KeysOnly is in the list but has no effect to show, so its page is laid out empty, at 4 + 4 =
    // 8. A maker absent from the list is treated differently, as checked below.
    const Maker makers[] = {
        { "Zibro Fixtures", { r.gainName + "@4" }, 36 }, // its instrument is left out
        { "KeysOnly", {}, 8 },                           // instruments only
    };
    for (const auto& m : makers)
    {
        c.showVST3Manufacturer (m.name);
        EXPECT_EQ (layout (c), m.rows) << m.name;
        EXPECT_EQ (c.contentHeight, m.height) << m.name;
    }
    // Acme's two rows set the height to 64 first, so that a kept size can be told from the 8 of an
    // empty page.
    c.showVST3Manufacturer ("Acme");
    c.showVST3Manufacturer ("Nobody"); // not scanned: cleared, the size kept
    EXPECT_TRUE (c.effectButtons.isEmpty());
    EXPECT_EQ (c.contentHeight, 64);
    EXPECT_EQ (c.contentPanel.getHeight(), 64);

    // Right-clicking a plug-in row toggles its favourite.
    c.showVST3Manufacturer ("Acme");
    c.effectButtons[0]->mouseDown (effectbrowsertest::rightPress (*c.effectButtons[0]));
    // The key is made of name and maker without the format, so both Verb rows share one favourite.
    EXPECT_TRUE (r.rig.p().getUserSettings().getUserPreferences().isEffectFavorite ("vst3:Verb|Acme"));
}

TEST (EffectBrowserHostedPages, TheInstrumentPageGroupsByMakerWithoutStars)
{
    HostedRig r;
    // Set before the page is built, so that a missing star means the page ignores favourites and
    // not that there were none.
    r.rig.p().getUserSettings().getUserPreferences().toggleEffectFavorite ("vst3:Keys|KeysOnly");
    r.open (true);
    // open() replaces the container, so the reference may only be taken after it.
    auto& c = *r.c;
    EXPECT_EQ (c.pageShown, "showVST3Instruments");
    EXPECT_EQ (layout (c), (juce::StringArray { "L:Unknown@4", "Solo@24", "L:KeysOnly@58", "Keys@78", "L:Zibro Fixtures@112",
                                                r.toneName + "@132" }))
        << "no star, favourite or not";
    EXPECT_EQ (c.contentHeight, 170);
    for (auto* row : c.effectButtons)
        EXPECT_EQ (row->colour, ColorPalette::accentPurple);

    auto* keys = c.effectButtons[1];
    EXPECT_FALSE (keys->onRightClick);
    keys->mouseDown (effectbrowsertest::rightPress (*keys));
    EXPECT_TRUE (keys->isDown()) << "a right press is an ordinary press, which selects";
    // Releases the button by hand, so that the one selection counted below comes from
    // triggerClick.
    keys->setState (juce::Button::buttonNormal);
    keys->triggerClick();
    zibrotest::pumpPending();
    ASSERT_EQ (r.rig.selections.size(), 1u);
    EXPECT_EQ (r.rig.selections[0].pluginDescription.name, "Keys");
    // A toggle would have switched the favourite off, so finding it still on shows that the right
    // press did not reach it.
    EXPECT_TRUE (r.rig.p().getUserSettings().getUserPreferences().isEffectFavorite ("vst3:Keys|KeysOnly")) << "untouched";

    // No instrument at all.
    effectbrowsertest::PageRig empty (noLibrary());
    empty.open (true);
    EXPECT_TRUE (empty.c->effectButtons.isEmpty());
    EXPECT_EQ (empty.c->contentHeight, 8);
}

TEST (EffectBrowserHostedPages, PagesBuiltWhileTheScanThreadFillsTheList)
{
    HostedRig r;
    FixtureFolder fixtures;
    auto& scanner = r.rig.p().getPluginHosting().getVST3Scanner();
    useFolder (scanner, fixtures.folder);
    // Gives the favourites page a plug-in to look up while the list is changing.
    r.rig.p().getUserSettings().getUserPreferences().toggleEffectFavorite ("vst3:Verb|Acme");
    auto& c = *r.c;
    c.showVST3Category ("Reverbs");
    ASSERT_EQ (c.contentHeight, 64);

    // A full rescan empties the list and fills it from the folder, on its own
    // thread, while every page is built again and again here.
    bool completed = false;
    scanner.startScan (true, nullptr, [&completed] { completed = true; });
    int rounds = 0;
    // The pages are built inside the condition, so building alternates with message handling on
    // this thread until the scan reports its end. Between them the calls cover the library,
    // hosted, search, favourite and instrument pages and the category column.
    const bool finished = zibrotest::pumpUntil ([&] {
        c.showAllEffects();
        c.showVST3Effects();
        c.showSearchResults ("e");
        c.showFavorites();
        c.showVST3Instruments();
        c.rebuildCategories();
        ++rounds;
        return completed;
    }, 120000);
    ASSERT_TRUE (finished);
    // Guards against a pass in which no page was built during the wait.
    EXPECT_GT (rounds, 0);

    c.showVST3Effects();
    // The folder links to both fixtures, but the tone is an instrument and has no row on the
    // effects page.
    EXPECT_EQ (rowNames (c), juce::StringArray { r.gainName }) << "the scanned effect is back, the hand-made ones gone";
    // Both subcategories had rows before the rescan. Now nothing in the list belongs to them, so
    // asking for them must remove the old row and label and leave the height of the page shown
    // before.
    const int height = c.contentHeight;
    // Their subcategory pages are cleared and keep the size.
    for (const auto* gone : { "Reverbs", "Other" })
    {
        c.showVST3Category (gone);
        EXPECT_TRUE (c.effectButtons.isEmpty()) << gone;
        EXPECT_TRUE (c.sectionLabels.isEmpty()) << gone;
        EXPECT_EQ (c.contentHeight, height) << gone;
        EXPECT_EQ (c.contentPanel.getHeight(), height) << gone;
    }
}
