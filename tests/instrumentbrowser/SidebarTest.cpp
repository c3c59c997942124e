// The browser's sidebar on a real processor: the sections and their order,
// the hosted instruments by maker with their counts, the first selection
// from the target track, a click on the selected row, and the sidebar of
// real content (Debian's General MIDI banks, an SFZ library that polyphone
// converts, the fixture instrument plug-ins scanned by the scanner program)
// photographed at interface scales 1 and 2.

#include "BrowserRig.h"

#include "instrumentbrowser/SidebarItems.h"

#include "hosting/VST3PluginScanner.h"
#include "model/Track.h"
#include "preferences/UserPreferences.h"
#include "processor/PluginHosting.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackList.h"
#include "processor/UserSettings.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "theme/ColorPalette.h"
#include "userdata/ZibroPaths.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cstdlib>

using Type = Sonvale::SynthType;
using InstrumentBrowser::SidebarButton;

namespace
{
// The path is put together from maker, name and format, so "One" by "Acme" becomes
// "/plugins/Acme/One.VST3". KnownPluginList replaces an entry whose path and ids are equal, so two
// test instruments must differ in at least one of the three to get an entry each.
juce::PluginDescription instrument (const juce::String& name, const juce::String& maker, const juce::String& format = "VST3")
{
    juce::PluginDescription d;
    d.name = name;
    d.manufacturerName = maker;
    d.pluginFormatName = format;
    d.isInstrument = true;
    d.fileOrIdentifier = "/plugins/" + maker + "/" + name + "." + format;
    // Both ids come from the path's hash: the list compares them to find duplicates, and
    // createIdentifierString() puts uniqueId into the id that a track stores for its plug-in.
    d.uniqueId = d.deprecatedUid = (int) d.fileOrIdentifier.hashCode();
    return d;
}

// Puts a description straight into the scanner's list, holding the list's lock while it writes.
// Call it before the browser is opened, as the tests here do, so that the rows are built with the
// entry in place.
void addScanned (ProcessorFacets& p, const juce::PluginDescription& d)
{
    auto& scanner = p.getPluginHosting().getVST3Scanner();
    const std::lock_guard<std::mutex> held (scanner.getListLock());
    scanner.getKnownPluginList().addType (d);
}


// Gives null both when the sidebar has no row of that id and when the component found is not a
// SidebarButton.
SidebarButton* button (const InstrumentBrowser::BrowserContainer& c, const juce::String& id)
{
    return dynamic_cast<SidebarButton*> (browsertest::sidebarRow (c, id));
}

// Collects the ids of all lit rows instead of stopping at the first, so a comparison with a
// one-element list proves two things: the row is lit and no other is.
juce::StringArray litRows (const InstrumentBrowser::BrowserContainer& c)
{
    juce::StringArray lit;
    for (auto* b : c.sidebarButtons)
        if (b->getToggleState())
            lit.add (b->getComponentID());
    return lit;
}

// The rig's first track is the target here, which is why the External MIDI row is among the
// synths.
TEST (Sidebar, WithNothingInstalledTheSynthsComeFirstAtTheirPlaces)
{
    browsertest::Rig rig;
    rig.open (rig.trackId (0));
    auto& c = rig.container();
    // sidebarIds() gives headings in square brackets between the row ids, so one comparison covers
    // the sections, the rows and their order.
    EXPECT_EQ (browsertest::sidebarIds (c),
               (juce::StringArray { "[SYNTHS]", "__dx7__", "__va__", "__diffsinger__", "__utau__", "__nodegraph__", "__external__" }));
    // Sections without rows get no heading: hosted instruments, bundles and libraries are all
    // empty here.
    ASSERT_EQ (c.sectionLabels.size(), 1);
    // The heading ends at 8 + 22 = 30 and the first row starts 2 below it, at 32. Rows are 24 high
    // with a gap of 2, so they are 26 apart: the second is at 58 and the sixth at 32 + 5 * 26 =
    // 162.
    EXPECT_EQ (c.sectionLabels[0]->getBounds(), juce::Rectangle<int> (4, 8, 134, 22));
    EXPECT_EQ (button (c, "__dx7__")->getBounds(), juce::Rectangle<int> (4, 32, 134, 24));
    EXPECT_EQ (button (c, "__va__")->getY(), 58);
    EXPECT_EQ (button (c, "__external__")->getY(), 162);
    // Rebuilding leaves the content at its natural height: the last row ends at 162 + 24 = 186,
    // then come the row gap of 2 and a margin of 4, which makes 192. The resized() call below
    // replaces that by the viewport's height when the rows do not fill it.
    c.rebuildSidebar();
    EXPECT_EQ (c.sidebarContent.getHeight(), 192) << "the last row's end and 4";
    c.resized();
    EXPECT_EQ (c.sidebarContent.getHeight(), c.sidebarViewport.getHeight()) << "laid out, at least the viewport's height";
    EXPECT_EQ (button (c, "__dx7__")->getButtonText(), "Torvo-6 FM");
    EXPECT_EQ (button (c, "__va__")->getButtonText(), "Mirel-12 VA");
    EXPECT_EQ (button (c, "__nodegraph__")->getButtonText(), "Patch (Modular)");
    EXPECT_EQ (button (c, "__external__")->getButtonText(), "External MIDI");
    EXPECT_EQ (button (c, "__dx7__")->accentColour, ColorPalette::accentOrange);
    EXPECT_EQ (button (c, "__diffsinger__")->accentColour, ColorPalette::accentPurple.brighter (0.2f));
    // Toggling on click together with one shared radio group is what lets JUCE put out the old row
    // when another is clicked. The badges stay empty because built-in sources have nothing to
    // count.
    for (auto* b : c.sidebarButtons)
    {
        EXPECT_TRUE (b->getClickingTogglesState());
        EXPECT_EQ (b->getRadioGroupId(), 42);
        EXPECT_TRUE (b->badgeText.isEmpty());
    }
}

TEST (Sidebar, ListsFavouritesHostedMakersSynthsBundlesAndLibrariesInThatOrder)
{
    browsertest::Rig rig;
    auto& prefs = rig.p().getUserSettings().getUserPreferences();
    // Three different pairs of bank and number are toggled on, two of them in the same bank. The
    // badge further down counts the pairs, 3, and not the 2 banks.
    prefs.toggleFavorite ("Alpha", 1);
    prefs.toggleFavorite ("Alpha", 4);
    prefs.toggleFavorite ("Beta", 0);
    // Added in the order Zeta, Acme, Zeta and no maker, to show that the rows are sorted: the
    // empty maker comes first, then Acme, then Zeta once with a count of 2.
    addScanned (rig.p(), instrument ("Two", "Zeta"));
    addScanned (rig.p(), instrument ("One", "Acme"));
    addScanned (rig.p(), instrument ("Three", "Zeta"));
    addScanned (rig.p(), instrument ("Nameless", ""));
    // An instrument of another format by a maker that already has a VST3 row. It gets its own row
    // in the VST2 section, and Acme's VST3 badge stays at 1.
    addScanned (rig.p(), instrument ("Lv", "Acme", "LV2"));
    // The two banks in the Kits folder make one bundle row named after the folder, while the two
    // at the top level become library rows. Row ids are the file names without extension.
    rig.addBanks ({ "Beta.sf2", "alpha.sf2", "Kits/k0.sf2", "Kits/k1.sf2" });

    rig.open (-1);
    auto& c = rig.container();
    const auto ids = browsertest::sidebarIds (c);
    const juce::StringArray expected { "__favorites__", "[VST3 INSTRUMENTS]", "__vst3_mfr_", "__vst3_mfr_Acme",
                                       "__vst3_mfr_Zeta", "[VST2 INSTRUMENTS]", "__vst2_mfr_Acme", "[SYNTHS]",
                                       "__dx7__", "__va__", "__diffsinger__", "__utau__", "__nodegraph__",
                                       "[BUNDLES]", "Kits", "[LIBRARIES]" };
    // Only the start of the list is compared, since the library rows follow the last expected
    // heading and are checked by position below. The size is asserted first because the loop reads
    // every expected index.
    ASSERT_GE (ids.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (ids[i], expected[i]) << i;
    // The libraries: every registered plain bank, alphabetical ignoring case.
    EXPECT_LT (ids.indexOf ("alpha"), ids.indexOf ("Beta"));
    // indexOf() gives -1 for a missing id, so this line also proves that the alpha row exists; the
    // order check before it would pass without one. A comparison that minds case would put Beta
    // first, as capitals sort before small letters.
    EXPECT_GT (ids.indexOf ("alpha"), ids.indexOf ("[LIBRARIES]"));
    EXPECT_FALSE (ids.contains ("__external__")) << "no External MIDI without a target";

    EXPECT_EQ (button (c, "__favorites__")->getButtonText(), "Favorites");
    EXPECT_EQ (button (c, "__favorites__")->badgeText, "3");
    EXPECT_EQ (button (c, "__favorites__")->accentColour, juce::Colour (0xFFFFD700));
    EXPECT_EQ (button (c, "__vst3_mfr_Zeta")->badgeText, "2");
    EXPECT_EQ (button (c, "__vst3_mfr_Acme")->badgeText, "1");
    EXPECT_EQ (button (c, "__vst3_mfr_Acme")->accentColour, ColorPalette::accentGreen);
    // The row's id is then the bare prefix with nothing after it.
    EXPECT_EQ (button (c, "__vst3_mfr_")->getButtonText(), "") << "an empty maker keeps its row";
    EXPECT_EQ (button (c, "__vst2_mfr_Acme")->accentColour, ColorPalette::accentTeal);
    EXPECT_EQ (button (c, "Kits")->accentColour, ColorPalette::accentBlue.brighter (0.15f));
    EXPECT_EQ (button (c, "Beta")->accentColour, ColorPalette::accentBlue);
    EXPECT_EQ (button (c, "__favorites__")->getY(), 4) << "no heading before the favourites";

    auto* last = c.sidebarButtons.getLast();
    // The same end as in the test above: the last row's bottom, the row gap of 2 and the margin of
    // 4.
    EXPECT_EQ (c.sidebarContent.getHeight(), last->getBottom() + 2 + 4);
}

// One track is set up anew for each case and the browser opened on it. The opening alone must
// choose the row; nothing is clicked.
TEST (Sidebar, TheFirstSelectionFollowsTheTargetTracksInstrument)
{
    browsertest::Rig rig;
    rig.addBanks ({ "Alpha.sf2", "Beta.sf2" });
    const auto hosted = instrument ("Piano", "Acme");
    addScanned (rig.p(), hosted);
    auto& instruments = rig.p().getTrackInstruments();
    // Asked of the registry instead of written down, because the default may depend on which banks
    // the machine has.
    const auto defaultBank = instruments.getSoundfontRegistry().getDefaultSoundfontName();

    struct Case
    {
        const char* what;
        Type type;
        const char* bank;
        const char* lastBrowsed;
        juce::String hostedId;
        // Empty means that nothing is selected and no row is lit.
        juce::String expected;
    };
    // The last four rows show the order of choice: a hosted plug-in that is not in the list
    // selects nothing and does not fall back to a bank; a track's own bank wins over the last
    // browsed one (Beta over Alpha); the last browsed wins over the default.
    const Case cases[] = {
        { "FM", Type::FM, "", "", {}, "__dx7__" },
        { "DiffSinger", Type::DiffSinger, "", "", {}, "__diffsinger__" },
        { "UTAU", Type::Utau, "", "", {}, "__utau__" },
        { "VA", Type::VirtualAnalog, "", "", {}, "__va__" },
        { "patch", Type::NodeGraph, "", "", {}, "__nodegraph__" },
        { "hosted, scanned", Type::HostedVST3, "", "", hosted.createIdentifierString(), "__vst3_mfr_Acme" },
        { "hosted, gone", Type::HostedVST3, "", "", "VST3-Gone-1", "" },
        { "bank", Type::SoundFont, "Beta", "Alpha", {}, "Beta" },
        { "no bank: the last browsed", Type::SoundFont, "", "Alpha", {}, "Alpha" },
        { "no bank, none browsed: the default", Type::SoundFont, "", "", {}, defaultBank },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        // The same track serves every case, so kind, bank, plug-in id and last browsed bank are
        // all written each time; a field left out would carry over from the case before.
        auto& t = rig.track (rig.trackId (0));
        t.synthType = k.type;
        t.soundfontName = k.bank;
        t.vst3PluginId = k.hostedId;
        instruments.setLastBrowsedSoundfont (k.lastBrowsed);
        rig.open (t.id);
        auto& c = rig.container();
        EXPECT_EQ (c.selectedId, k.expected);
        // An empty id needs the empty list: a StringArray made from an empty string holds one
        // element and would never equal "no row lit".
        EXPECT_EQ (litRows (c), k.expected.isEmpty() ? juce::StringArray() : juce::StringArray (k.expected));
        if (k.expected.startsWith ("__vst3_mfr_"))
        {
            EXPECT_EQ (browsertest::pageId (c), "vstPage") << "its page is filled at once";
        }
        // Closed so that the next case gets a new browser, which makes its first selection again.
        InstrumentBrowser::closeIfOpen (&rig.parent);
    }

    // Without a target: the last browsed bank, else the default.
    instruments.setLastBrowsedSoundfont ("Alpha");
    rig.open (-1);
    EXPECT_EQ (rig.container().selectedId, "Alpha");
    InstrumentBrowser::closeIfOpen (&rig.parent);
    // An empty name clears the last browsed bank, which leaves only the default.
    instruments.setLastBrowsedSoundfont ({});
    rig.open (-1);
    EXPECT_EQ (rig.container().selectedId, defaultBank);
}

// loadGeneration counts the loads that were started, so an unchanged number shows that the second
// click began none.
TEST (Sidebar, ClickingTheSelectedRowAgainLoadsNothing)
{
    browsertest::Rig rig;
    rig.addBanks ({ "Alpha.sf2" });
    rig.open (rig.trackId (0));
    auto& c = rig.container();
    browsertest::clickRow (c, "Alpha");
    const int loads = c.loadGeneration;
    ASSERT_EQ (loads, 1);
    // A lit button of a radio group stays on when it is clicked, so the row must not go dark even
    // though its source is not chosen again.
    browsertest::clickRow (c, "Alpha");
    EXPECT_EQ (c.loadGeneration, loads);
    EXPECT_EQ (litRows (c), juce::StringArray ("Alpha")) << "the row stays lit";
    browsertest::clickRow (c, "__dx7__");
    // The pointer is kept to show that the second click leaves the existing FM page alone and does
    // not build another.
    auto* page = c.synthBrowser.get();
    browsertest::clickRow (c, "__dx7__");
    EXPECT_EQ (c.synthBrowser.get(), page);
    EXPECT_EQ (litRows (c), juce::StringArray ("__dx7__"));
}

// Ids only grow, so a project's tracks may all lie past 15: a track of id 17
// is a target like any other.
TEST (Sidebar, AnFmTrackOfId17OpensOnTheFmSynthAndChoicesChangeIt)
{
    browsertest::Rig rig;
    int id = rig.trackId (0);
    // Adds tracks until the id is no longer below 17. The assertion after the loop catches ids
    // that jump past it.
    while (id < 17)
        id = rig.addTrack();
    ASSERT_EQ (id, 17);
    rig.p().getTrackInstruments().setTrackSynthType (17, Type::FM);
    rig.open (17);
    auto& c = rig.container();
    EXPECT_TRUE (c.hasTrack);
    EXPECT_EQ (c.trackId, 17);
    EXPECT_EQ (c.selectedId, "__dx7__");
    // The FM page is up right after opening, without a click on its row.
    EXPECT_TRUE (c.synthBrowserShown);
    EXPECT_NE (browsertest::sidebarRow (c, "__external__"), nullptr);
    browsertest::clickRow (c, "__va__");
    EXPECT_EQ (rig.track (17).synthType, Type::VirtualAnalog);
    // Choosing External MIDI also closes the browser, so c must not be used after this click; the
    // code below asks the rig for the container again.
    browsertest::clickRow (c, "__external__");
    EXPECT_TRUE (rig.track (17).useExternalInstrument);

    // An id that names no track opens without a target.
    rig.open (99);
    EXPECT_FALSE (rig.container().hasTrack);
    EXPECT_EQ (rig.container().trackId, -1);
}

// The registry changed: a selection whose bank went falls back, the rows are new.
TEST (Sidebar, ARegistryRefreshRebuildsTheRowsAndReplacesAGoneSelection)
{
    browsertest::Rig rig;
    rig.addBanks ({ "Alpha.sf2" });
    rig.open (rig.trackId (0));
    auto& c = rig.container();
    // Written by hand to stand for a bank that has since disappeared: no row and no registry entry
    // has this id.
    c.selectedId = "Gone";
    rig.addBanks ({ "Beta.sf2" });
    InstrumentBrowser::refreshIfOpen(); // not on the desktop: nothing found
    EXPECT_EQ (c.selectedId, "Gone");
    // Called on the container itself, the refresh does take effect: the row for Beta appears and
    // the selection moves to an id that exists.
    c.refreshSoundfontRegistry();
    EXPECT_NE (c.selectedId, "Gone");
    EXPECT_TRUE (browsertest::sidebarIds (c).contains ("Beta"));
    // The rebuilt rows are new buttons, so the selected one has to be lit again.
    EXPECT_EQ (litRows (c), juce::StringArray (c.selectedId));
    // The built-in sources are not banks of the registry, so a check against the registry alone
    // would wrongly take this id for a vanished one.
    c.selectedId = "__dx7__";
    c.refreshSoundfontRegistry();
    EXPECT_EQ (c.selectedId, "__dx7__") << "a built-in source stays";
}

// True when the shell finds the program: "command -v" then ends with 0. The name goes into the
// command line as it stands, so it has to be a plain program name.
bool haveCommand (const char* name)
{
    return std::system ((juce::String ("command -v ") + name + " >/dev/null 2>&1").toRawUTF8()) == 0;
}

// The sidebar over real content, photographed; skips what is not installed.
TEST (Sidebar, RealBanksAnSfzLibraryAndTheFixtureInstrumentsAtScales1And2)
{
    browsertest::Rig rig (900, 700);
    const juce::File tim ("/usr/share/sounds/sf2/TimGM6mb.sf2");
    const auto fonts = ZibroPaths::getDataDirectory().getChildFile ("Soundfonts");
    fonts.createDirectory();
    bool haveSfz = false;
    if (tim.existsAsFile())
    {
        // Copied into the data directory's Soundfonts folder, where the SFZ conversion is written
        // too, so that the scan below finds both.
        ASSERT_TRUE (tim.copyFileTo (fonts.getChildFile ("TimGM6mb.sf2")));
        if (haveCommand ("polyphone") && haveCommand ("xvfb-run"))
        {
            // polyphone leaves its lock file in TMPDIR: a folder of its own, removed after.
            const auto scratch = fonts.getParentDirectory().getChildFile ("polyphone-tmp");
            scratch.createDirectory();
            // xvfb-run supplies the virtual display that polyphone needs, and -3 asks for SFZ
            // output. The single quotes keep paths with spaces in one piece.
            const auto command = "TMPDIR='" + scratch.getFullPathName() + "' xvfb-run -a polyphone -3 -i '"
                                 + tim.getFullPathName() + "' -d '" + fonts.getFullPathName()
                                 + "' -o TimGM6mb_SFZ >/dev/null 2>&1";
            // Both the exit code and the folder must be right. Otherwise haveSfz stays false and
            // the SFZ checks below are left out, not failed.
            haveSfz = std::system (command.toRawUTF8()) == 0 && fonts.getChildFile ("TimGM6mb_SFZ").isDirectory();
            scratch.deleteRecursively();
        }
    }
    // Has to come after the files are in place and before the browser is opened, whose rows come
    // from the registry.
    rig.scanSoundfonts();
    juce::StringArray scanned;
    for (const auto* bundle : { ZIBRO_FIXTURE_ZIBRO_FIXTURE_TONE_PATH, ZIBRO_FIXTURE_ZIBRO_FIXTURE_NAN_TONE_PATH,
                                ZIBRO_FIXTURE_ZIBRO_FIXTURE_FAILING_TONE_PATH })
    {
        // The scan runs in the scanner program and hands its descriptions back; the loop below
        // puts them into this processor's list.
        const auto result = VST3PluginScanner::scanFileWithProgram (juce::File (ZIBRO_PLUGIN_SCANNER), "VST3", bundle, 30000);
        for (const auto& d : result.descriptions)
        {
            addScanned (rig.p(), d);
            scanned.add (d.name);
        }
    }
    // One instrument from each of the three bundles; on a mismatch the message lists the names
    // that were found.
    EXPECT_EQ (scanned.size(), 3) << scanned.joinIntoString (", ");

    rig.open (rig.trackId (0));
    auto& c = rig.container();
    const auto ids = browsertest::sidebarIds (c);
    const auto& registry = rig.p().getTrackInstruments().getSoundfontRegistry();
    // This bank is not copied by the test, so its row shows that the system's sound font folder is
    // scanned as well.
    if (juce::File ("/usr/share/sounds/sf2/FluidR3_GM.sf2").existsAsFile())
    {
        EXPECT_TRUE (ids.contains ("FluidR3_GM"));
    }
    if (tim.existsAsFile())
    {
        EXPECT_TRUE (ids.contains ("TimGM6mb"));
    }
    if (haveSfz)
    {
        // A converted library is a folder, and its row stands among the bundles, before the
        // libraries heading.
        EXPECT_TRUE (registry.isSfzLibraryEntry ("TimGM6mb_SFZ"));
        EXPECT_LT (ids.indexOf ("[BUNDLES]"), ids.indexOf ("TimGM6mb_SFZ"));
        EXPECT_LT (ids.indexOf ("TimGM6mb_SFZ"), ids.indexOf ("[LIBRARIES]"));
    }
    if (! scanned.isEmpty())
    {
        // The maker's name goes into the row id unchanged, with its space. All the fixtures share
        // this maker, so the badge equals the number scanned.
        ASSERT_NE (button (c, "__vst3_mfr_Zibro Fixtures"), nullptr);
        EXPECT_EQ (button (c, "__vst3_mfr_Zibro Fixtures")->badgeText, juce::String (scanned.size()));
    }

    // The panel at interface scales 1 and 2, with the sidebar taller than it
    // (scrolled to its end at scale 2) and one row lit.
    browsertest::clickRow (c, "__dx7__");
    // The pictures go to the folder named by the environment variable or, when that is not set, to
    // one below the working directory.
    const auto dir = [] {
        const auto env = juce::SystemStats::getEnvironmentVariable ("ZIBRO_INSTRUMENTBROWSER_SHOTS", {});
        auto d = env.isNotEmpty() ? juce::File (env) : juce::File::getCurrentWorkingDirectory().getChildFile ("instrumentbrowser-shots");
        d.createDirectory();
        return d;
    }();
    auto* o = rig.overlay();
    for (const float scale : { 1.0f, 2.0f })
    {
        // The content's whole height is more than can be scrolled; the viewport limits the
        // position, so this lands at the end of the list.
        if (scale > 1.0f)
            c.sidebarViewport.setViewPosition (0, c.sidebarContent.getHeight());
        // Only the panel's area of the overlay is drawn. The picture grows with the scale: a panel
        // 570 wide gives 1140 pixels at scale 2.
        const auto shot = o->createComponentSnapshot (o->getPanelBounds(), true, scale);
        EXPECT_EQ (shot.getWidth(), juce::roundToInt (o->getPanelBounds().getWidth() * scale));
        const auto file = dir.getChildFile ("instrument-browser-sidebar-x" + juce::String ((int) scale) + ".png");
        zibrotest::savePng (shot, file);
        EXPECT_TRUE (file.existsAsFile());
        // The lit row's accent bar, at the row's left edge.
        if (scale == 1.0f)
        {
            // Turns the row's bounds into overlay coordinates and then takes off the panel's
            // corner, where the picture begins. The result is a pixel position only at scale 1,
            // where one unit is one pixel, and at scale 2 the list has been scrolled besides.
            const auto row = o->getLocalArea (button (c, "__dx7__"), button (c, "__dx7__")->getLocalBounds()) - o->getPanelBounds().getPosition();
            EXPECT_EQ (shot.getPixelAt (row.getX() + 1, row.getCentreY()).getRed(), ColorPalette::accentOrange.getRed());
        }
    }
}
} // namespace
