// The preset pages on a real processor: a SoundFont 2 bank by General MIDI
// family (Debian's banks against the list fluidsynth prints, and a generated
// bank's edge cases), an SFZ library by folder, what a click on each does,
// the favourites page and its file, and a maker's hosted instruments.

#include "BrowserRig.h"

#include "instrumentbrowser/BrowserPages.h"
#include "instrumentbrowser/ContentPanel.h"
#include "instrumentbrowser/PresetChoice.h"
#include "instrumentbrowser/PreviewButton.h"

#include "model/Track.h"
#include "preferences/UserPreferences.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackList.h"
#include "processor/UserSettings.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "sampler/sf2/Sf2Fixture.h"
#include "theme/ColorPalette.h"
#include "userdata/ZibroPaths.h"

#include "support/DisplayShots.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

using Type = Sonvale::SynthType;
using InstrumentBrowser::ContentPanel;
using InstrumentBrowser::PreviewButton;

namespace
{
// Each group's heading and its entries' texts, in page order.
using PageGroups = std::vector<std::pair<juce::String, juce::StringArray>>;

// Null when the viewport shows nothing or a page of another kind, such as the favourites hint.
// Filling the container again replaces the page, so callers ask anew instead of keeping the
// pointer.
ContentPanel* shownPanel (InstrumentBrowser::BrowserContainer& c)
{
    return dynamic_cast<ContentPanel*> (c.contentViewport.getViewedComponent());
}

PageGroups groupsOf (const ContentPanel& panel)
{
    // Copies the texts out, so the result stays valid after the page is rebuilt. A group without a
    // header gets an empty heading, and entries are taken to be juce::Buttons.
    PageGroups groups;
    for (const auto& g : panel.getGroups())
    {
        juce::StringArray texts;
        for (auto* b : g.buttons)
            texts.add (dynamic_cast<juce::Button*> (b)->getButtonText());
        groups.push_back ({ g.header != nullptr ? g.header->getText() : juce::String(), texts });
    }
    return groups;
}

// Returns the first match in page order, so a text that occurs in two groups finds the earlier
// one. Entries that are no PreviewButton are passed over, and null means no match.
PreviewButton* entry (ContentPanel& panel, const juce::String& text)
{
    for (const auto& g : panel.getGroups())
        for (auto* b : g.buttons)
            if (auto* button = dynamic_cast<PreviewButton*> (b); button != nullptr && button->getButtonText() == text)
                return button;
    return nullptr;
}

// fluidsynth's preset list of a bank: "bank-program name" lines.
std::vector<std::tuple<int, int, juce::String>> fluidsynthPresets (const juce::File& bank)
{
    // The shell feeds two commands to fluidsynth: list the presets of the first loaded bank, then
    // quit. Audio goes to a file driver writing to /dev/null, so no sound device is needed. The
    // quotes keep a path with spaces in one piece. If fluidsynth is not installed, there is no
    // output and the list is empty.
    const auto command = "printf 'inst 1\\nquit\\n' | fluidsynth -q -n -a file -o audio.file.name=/dev/null '"
                         + bank.getFullPathName() + "' 2>/dev/null";
    std::vector<std::tuple<int, int, juce::String>> presets;
    if (auto* pipe = popen (command.toRawUTF8(), "r"))
    {
        char line[512];
        while (std::fgets (line, sizeof (line), pipe) != nullptr)
        {
            const juce::String text = juce::String (line).trimEnd();
            // Keeps just the preset lines, told by the dash at position 3, the space at 7 and at
            // least one character of name. "128-000 Standard" becomes bank 128, program 0,
            // "Standard"; other output fails the test and is dropped.
            if (text.length() > 8 && text[3] == '-' && text[7] == ' ')
                presets.emplace_back (text.substring (0, 3).getIntValue(), text.substring (4, 7).getIntValue(), text.substring (8));
        }
        pclose (pipe);
    }
    return presets;
}

void writeBank (const juce::File& file, std::vector<sf2test::Preset> presets)
{
    // Samples and instruments come from the fixture's standard bank and only the presets are
    // replaced, so the zones passed in must refer to that bank's instruments by index.
    auto bank = sf2test::standardBank();
    bank.presets = std::move (presets);
    file.getParentDirectory().createDirectory();
    sf2test::writeFile (file.getFullPathName().toStdString(), sf2test::build (bank));
}

// Asks for the data directory on each call instead of keeping a static copy, so it follows the
// directory in force at that moment.
juce::File fontsFolder() { return ZibroPaths::getDataDirectory().getChildFile ("Soundfonts"); }

TEST (PresetPages, DebiansGeneralMidiBanksListWhatFluidsynthLists)
{
    // Counts the banks really compared, so the test can tell success from having found nothing to
    // compare.
    int checked = 0;
    for (const char* name : { "FluidR3_GM", "TimGM6mb" })
    {
        SCOPED_TRACE (name);
        const juce::File file ("/usr/share/sounds/sf2/" + juce::String (name) + ".sf2");
        const auto expected = fluidsynthPresets (file);
        // Either a missing bank or an empty list from fluidsynth leaves nothing to compare with,
        // so that bank is passed over without failing.
        if (! file.existsAsFile() || expected.empty())
            continue;
        browsertest::Rig rig;
        rig.scanSoundfonts();
        // The registry takes the system's default candidates; another bank is copied in.
        if (! rig.p().getTrackInstruments().getSoundfontRegistry().getAvailableSoundfonts().contains (name))
        {
            ASSERT_TRUE (file.copyFileTo (fontsFolder().getChildFile (file.getFileName())));
            // The copied file becomes known through a second scan; the first ran before it was
            // there.
            rig.scanSoundfonts();
        }
        rig.open (rig.trackId (0));
        auto& c = rig.container();
        InstrumentBrowser::populateSoundfontContent (&c, rig.p(), c.trackId, name, nullptr, {});
        auto* panel = shownPanel (c);
        ASSERT_NE (panel, nullptr);
        ASSERT_FALSE (panel->getGroups().empty()) << rig.p().getTrackInstruments().getSoundfontRegistry().getSoundfontPresetInfos (name).size();

        std::map<juce::String, juce::StringArray> want;
        // The expected family comes from fluidsynth's numbers: bank 128 is drums, and elsewhere
        // each run of eight programs is one family. Program 25 gives 25 / 8 = 3, the fourth name.
        // The cast binds before the division, so this is whole-number division.
        for (const auto& [bank, program, text] : expected)
            want[bank == 128 ? juce::String ("Drums") : juce::String (InstrumentBrowser::categoryNames[(size_t) program / 8])].add (text);
        std::map<juce::String, juce::StringArray> got;
        for (auto [heading, texts] : groupsOf (*panel))
        {
            // Cuts the count off the heading, "Piano (8)" becoming "Piano". Searching for the last
            // bracket leaves one inside the family's own name alone. The heading is then put
            // together again to check its count against the entries.
            const auto family = heading.upToLastOccurrenceOf (" (", false, false);
            EXPECT_EQ (heading, family + " (" + juce::String (texts.size()) + ")");
            got[family] = texts;
        }
        for (auto& [family, texts] : want)
        {
            // operator[] adds an empty list for a family the page lacks, so that family fails in
            // the comparison below and not through a missing key. Both lists are sorted because
            // the order within a family is not under test; repeated names stay and must match in
            // number.
            auto& mine = got[family];
            texts.sort (false);
            mine.sort (false);
            EXPECT_EQ (mine, texts) << family << ": " << mine.joinIntoString ("|") << " / " << texts.joinIntoString ("|");
        }
        // The loop covers the families fluidsynth has. One that exists on the page alone shows up
        // here, as an extra entry in got.
        EXPECT_EQ (got.size(), want.size());
        ++checked;
    }
    // One compared bank is enough for the test to count; it is skipped just when neither could be
    // compared.
    if (checked == 0)
        GTEST_SKIP() << "Debian's General MIDI banks or fluidsynth are not installed";
}

TEST (PresetPages, ABankOfDrumsOnlyAndProgramsOutOfRangeAndUnnamedPresets)
{
    browsertest::Rig rig;
    // A preset zone with a single generator that links to an instrument of the standard bank by
    // its index.
    const auto zone = [] (int instrument) { return std::vector<sf2test::Zone> { { { sf2test::gen (41, instrument) } } }; };
    // The numbers are program, then bank. Both presets are in bank 128, so programs 0 and 16,
    // which would belong to different families elsewhere, share the one drums group.
    writeBank (fontsFolder().getChildFile ("Kit.sf2"), { { "Room", 0, 128, zone (2) }, { "Power", 16, 128, zone (2) } });
    // Program 127 falls in the last of the sixteen families, 127 / 8 = 15, while 130 / 8 = 16 is
    // past the end and must be left out. These two come first in the file, yet the page is
    // expected to start with the pianos.
    std::vector<sf2test::Preset> mixed { { "Effects", 127, 0, zone (0) }, { "Beyond", 130, 0, zone (0) } };
    for (int program = 0; program < 6; ++program)
        mixed.push_back ({ "Piano " + std::to_string (program), (std::uint16_t) program, 0, zone (0) });
    // Program 6 is still a piano, 6 / 8 = 0, so the unnamed preset brings that group to seven.
    mixed.push_back ({ "", 6, 0, zone (0) });
    writeBank (fontsFolder().getChildFile ("Mixed.sf2"), mixed);
    rig.scanSoundfonts();
    rig.open (rig.trackId (0));
    auto& c = rig.container();

    InstrumentBrowser::populateSoundfontContent (&c, rig.p(), c.trackId, "Kit", nullptr, {});
    ASSERT_NE (shownPanel (c), nullptr);
    const auto kit = groupsOf (*shownPanel (c));
    ASSERT_EQ (kit.size(), 1u);
    EXPECT_EQ (kit[0].first, "Drums (2)");

    InstrumentBrowser::populateSoundfontContent (&c, rig.p(), c.trackId, "Mixed", nullptr, {});
    const auto infos = rig.p().getTrackInstruments().getSoundfontRegistry().getSoundfontPresetInfos ("Mixed");
    int unnamed = -1;
    for (const auto& info : infos)
        if (info.name.empty())
            unnamed = info.index;
    ASSERT_GE (unnamed, 0);
    const auto mixedGroups = groupsOf (*shownPanel (c));
    ASSERT_EQ (mixedGroups.size(), 2u);
    EXPECT_EQ (mixedGroups[0].first, "Piano (7)");
    // An empty name would give a blank button, so the entry shows "Preset" and the index instead.
    EXPECT_TRUE (mixedGroups[0].second.contains ("Preset " + juce::String (unnamed)));
    EXPECT_EQ (mixedGroups[1].first, "Sound Effects (1)") << "program 130 is not listed";
    EXPECT_EQ (mixedGroups[1].second, juce::StringArray ("Effects"));
}

TEST (PresetPages, SfzPresetsGroupByFolderAndAClickCloses)
{
    browsertest::Rig rig;
    const auto lib = fontsFolder().getChildFile ("Brassy");
    // On Linux a backslash is an ordinary character in a file name, so the second path makes a
    // folder literally called "Brass\Horns". The page has to treat it as the same two levels as
    // Brass/Horns and put both horns in one group.
    for (const char* path : { "Brass/Horns/Horn A.sfz", "Brass\\Horns/Horn B.sfz", "Top.sfz" })
    {
        const auto file = lib.getChildFile (path);
        file.getParentDirectory().createDirectory();
        // The built-in *sine generator needs no sample file, so each preset is complete in itself.
        file.replaceWithText ("<region> sample=*sine\n");
    }
    rig.addBanks ({ "Alpha.sf2" });
    auto& registry = rig.p().getTrackInstruments().getSoundfontRegistry();
    // The folder was written before addBanks and no scan is asked for by name here, so this makes
    // sure the library is registered before its page is built.
    ASSERT_TRUE (registry.isSfzLibraryEntry ("Brassy"));
    const int id = rig.trackId (0);
    rig.open (id);
    auto& c = rig.container();
    InstrumentBrowser::populateSoundfontContent (&c, rig.p(), id, "Brassy", nullptr, {});
    auto* panel = shownPanel (c);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->columnWidth, 180);
    const auto groups = groupsOf (*panel);
    ASSERT_EQ (groups.size(), 2u);
    EXPECT_EQ (groups[0].first, "Brass > Horns (2)");
    // A preset directly in the library's folder has no path to be grouped by and goes under
    // "Other". Its text is the file name without the extension.
    EXPECT_EQ (groups[1], (std::pair<juce::String, juce::StringArray> { "Other (1)", juce::StringArray ("Top") }));

    // An SF2 click keeps the browser; an SFZ click closes it. Both set the track.
    InstrumentBrowser::populateSoundfontContent (&c, rig.p(), id, "Alpha", nullptr, {});
    auto* sine = entry (*shownPanel (c), "Sine Decay");
    ASSERT_NE (sine, nullptr);
    // Set by hand, as if a hover had swapped the track's preset. The click has to clear it, or the
    // swap would still count as one to be undone.
    PreviewButton::hoverSwapped = true;
    // triggerClick posts a message instead of calling the handler, so the click takes effect in
    // the pump that follows.
    sine->triggerClick();
    zibrotest::pumpPending();
    EXPECT_FALSE (PreviewButton::hoverSwapped) << "the choice stands";
    ASSERT_NE (rig.overlay(), nullptr);
    EXPECT_EQ (rig.track (id).soundfontName, "Alpha");
    EXPECT_EQ (rig.track (id).soundfontPreset, sine->getPresetIndex());

    InstrumentBrowser::populateSoundfontContent (&c, rig.p(), id, "Brassy", nullptr, {});
    auto* top = entry (*shownPanel (c), "Top");
    ASSERT_NE (top, nullptr);
    // Copied before the click, because an SFZ click closes the browser and the button goes with
    // it.
    const int topIndex = top->getPresetIndex();
    top->triggerClick();
    zibrotest::pumpPending();
    EXPECT_EQ (rig.overlay(), nullptr);
    EXPECT_EQ (rig.track (id).synthType, Type::SoundFont);
    EXPECT_EQ (rig.track (id).soundfontName, "Brassy");
    EXPECT_EQ (rig.track (id).soundfontPreset, topIndex);
}

TEST (PresetPages, WithoutATargetAClickGivesTheInternalSynthThePreset)
{
    browsertest::Rig rig;
    rig.addBanks ({ "Alpha.sf2" });
    rig.p().getTrackInstruments().getSoundfontRegistry().ensureSoundfontLoaded ("Alpha");
    int changed = 0;
    rig.clock.advance (500);
    // Opened with track id -1, so a click has no track to set. The counter shows that the change
    // callback reaches the caller, and exactly once.
    InstrumentBrowser::show (rig.p(), -1, &rig.parent, nullptr, [&changed] { ++changed; }, { -1, -1 });
    auto& c = rig.container();
    // A copy, not a reference, so the comparison after the click is with the track's earlier
    // state.
    const auto before = rig.track (rig.trackId (0));
    InstrumentBrowser::populateSoundfontContent (&c, rig.p(), -1, "Alpha", nullptr, c.onInstrumentChanged);
    auto* kit = entry (*shownPanel (c), "Kit");
    ASSERT_NE (kit, nullptr);
    kit->triggerClick();
    zibrotest::pumpPending();
    EXPECT_EQ (changed, 1);
    // Without a target the preset goes to the internal synth itself, so its current preset is the
    // thing to check.
    EXPECT_EQ (rig.p().getTrackInstruments().getSoundfontSynth().getCurrentPreset(), kit->getPresetIndex());
    EXPECT_EQ (rig.track (rig.trackId (0)).soundfontName, before.soundfontName) << "no track changes";
    EXPECT_NE (rig.overlay(), nullptr);
}

TEST (PresetPages, FavouritesGroupByNameWithTheirHintAndFile)
{
    browsertest::Rig rig;
    auto& prefs = rig.p().getUserSettings().getUserPreferences();
    const int id = rig.trackId (0);
    rig.track (id).soundfontName = "A";
    // (A, 5) is among the favourites added below, and (B, 5) shares its preset number. That pair
    // shows whether the page lights an entry by name and number together or by number alone.
    rig.track (id).soundfontPreset = 5;
    rig.open (id);
    auto& c = rig.container();

    InstrumentBrowser::populateFavoritesContent (&c, rig.p(), id, nullptr, {});
    // With no favourites the page is a plain component holding one label and not a ContentPanel,
    // which is why shownPanel isn't used here.
    auto* hintPage = c.contentViewport.getViewedComponent();
    ASSERT_NE (hintPage, nullptr);
    EXPECT_EQ (hintPage->getBounds().withZeroOrigin(), juce::Rectangle<int> (0, 0, 300, 40));
    ASSERT_EQ (hintPage->getNumChildComponents(), 1);
    EXPECT_EQ (dynamic_cast<juce::Label*> (hintPage->getChildComponent (0))->getText(),
               "No favorites yet. Right-click or click the star on any instrument to add it.");

    // Added out of order on purpose, with Alpha's 10 before its 2, so the page can't pass by
    // keeping the order of adding.
    for (const auto& [name, preset] : { std::pair<const char*, int> { "Bass", 3 }, { "Alpha", 10 }, { "Alpha", 2 }, { "A", 5 }, { "B", 5 } })
        prefs.toggleFavorite (name, preset);
    // The first of these two toggles removes the entry and the second adds it again, so it ends as
    // a favourite listed once.
    prefs.toggleFavorite ("Bass", 3);
    prefs.toggleFavorite ("Bass", 3); // one key, however often it is added
    InstrumentBrowser::populateFavoritesContent (&c, rig.p(), id, nullptr, {});
    auto* panel = shownPanel (c);
    ASSERT_NE (panel, nullptr);
    // Groups are ordered by name and their entries by preset number. Sorting the texts instead
    // would put "Preset 10" before "Preset 2".
    const PageGroups expected { { "A (1)", { "Preset 5" } },
                                { "Alpha (2)", { "Preset 2", "Preset 10" } },
                                { "B (1)", { "Preset 5" } },
                                { "Bass (1)", { "Preset 3" } } };
    EXPECT_EQ (groupsOf (*panel), expected);
    const auto lit = [] (const juce::Component* b) { return b->findColour (juce::TextButton::buttonColourId) == ColorPalette::selectedButton; };
    EXPECT_TRUE (lit (panel->getGroups()[0].buttons[0])) << "(A, 5) is the track's";
    EXPECT_FALSE (lit (panel->getGroups()[2].buttons[0])) << "(B, 5) is not";
    for (const auto& g : panel->getGroups())
        for (auto* b : g.buttons)
            EXPECT_TRUE (dynamic_cast<PreviewButton*> (b)->isFavorite);

    const auto file = ZibroPaths::getUserPreferencesFile();
    // The test asks for no save: the toggles by themselves must have brought the file up to date.
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr) << file.getFullPathName();
    const auto* listed = xml->getChildByName ("Favorites");
    ASSERT_NE (listed, nullptr);
    EXPECT_EQ (listed->getNumChildElements(), 5);
    EXPECT_EQ (listed->getChildElement (1)->getStringAttribute ("soundfontName"), "Alpha");
    EXPECT_EQ (listed->getChildElement (1)->getIntAttribute ("presetIndex"), 2);

    // The star of a group's last entry removes the group; the last one brings back the hint.
    // Pressed as the mouse does: the press rebuilds the page, the button with it.
    const auto star = [&c] (int group) {
        // The button is looked up afresh on every press, since the press before it replaced the
        // page. The panel pointer from above must not be used after the first one.
        auto* b = dynamic_cast<PreviewButton*> (shownPanel (c)->getGroups()[(size_t) group].buttons[0]);
        b->mouseDown (browsertest::mouseAt (*b, b->getStarBounds().getCentre()));
    };
    // Group 3 is Bass, which has one entry, so the whole group goes and three remain.
    star (3);
    EXPECT_EQ (shownPanel (c)->getGroups().size(), 3u);
    EXPECT_FALSE (prefs.isFavorite ("Bass", 3));
    // Each press removes the first entry of the first group. Four presses are needed, for A, Alpha
    // 2, Alpha 10 and B, as Alpha has two entries. The loop ends only if a press really removes a
    // favourite.
    while (! prefs.getFavorites().empty())
        star (0);
    EXPECT_EQ (c.contentViewport.getViewedComponent()->getBounds().withZeroOrigin(), juce::Rectangle<int> (0, 0, 300, 40));
    // The Favorites element stays in the file when the list is empty; what goes is its children.
    EXPECT_EQ (juce::parseXML (file)->getChildByName ("Favorites")->getNumChildElements(), 0);
}

TEST (PresetPages, AMakersPageListsItsInstrumentsAndAClickRenamesTheTrack)
{
    browsertest::Rig rig;
    browsertest::addScanned (rig.p(), browsertest::instrument ("Organ", "Acme"));
    browsertest::addScanned (rig.p(), browsertest::instrument ("Lead", "Acme", "LV2"));
    browsertest::addScanned (rig.p(), browsertest::instrument ("Bass", "Acme", "LADSPA"));
    browsertest::addScanned (rig.p(), browsertest::instrument ("Other", "Zeta"));
    const int id = rig.trackId (0);
    rig.open (id);
    auto& c = rig.container();
    // The key joins a format prefix and the maker's name. Of Acme's three instruments the LV2 and
    // LADSPA ones are listed here, Organ has its place on the VST3 page, and "Other" is left out
    // for its maker.
    c.populateVstInstrumentContent ("__vst2_mfr_Acme");
    auto* page = c.contentViewport.getViewedComponent();
    ASSERT_NE (page, nullptr);
    ASSERT_EQ (page->getNumChildComponents(), 2) << "every format but VST3";
    // Rows are 22 high and 24 apart after a margin of 8, so the second starts at 8 + 24 = 32. The
    // page is 8 + 390 + 8 = 406 wide. Its rows end at 54, yet it is 300 high, the height an empty
    // page has too.
    EXPECT_EQ (page->getChildComponent (1)->getBounds(), juce::Rectangle<int> (8, 32, 390, 22));
    EXPECT_EQ (page->getBounds().withZeroOrigin(), juce::Rectangle<int> (0, 0, 406, 300));
    EXPECT_EQ (rig.overlay()->getPanelBounds().getWidth(), 572);
    EXPECT_EQ (rig.overlay()->getPanelBounds().getHeight(), 500);

    // A maker without instruments gives an empty page and not a null one, so the viewport still
    // has a component to show.
    c.populateVstInstrumentContent ("__vst3_mfr_Nobody");
    EXPECT_EQ (c.contentViewport.getViewedComponent()->getNumChildComponents(), 0);
    EXPECT_EQ (c.contentViewport.getViewedComponent()->getHeight(), 300);

    c.populateVstInstrumentContent ("__vst3_mfr_Acme");
    auto* organ = dynamic_cast<juce::Button*> (c.contentViewport.getViewedComponent()->getChildComponent (0));
    ASSERT_NE (organ, nullptr);
    EXPECT_EQ (organ->getButtonText(), "Organ");
    // As with an SFZ preset, choosing a hosted instrument closes the browser. The track also takes
    // the instrument's name.
    organ->triggerClick();
    zibrotest::pumpPending();
    EXPECT_EQ (rig.overlay(), nullptr);
    EXPECT_EQ (rig.track (id).synthType, Type::HostedVST3);
    EXPECT_EQ (rig.track (id).name, "Organ");
}
} // namespace

namespace
{
// Each page in the browser's panel, saved for a look: a General MIDI bank
// (the current preset lit, one favourite), an SFZ library by folder, the
// favourites, a maker's instruments and a search.
TEST (PresetPages, ThePagesPhotographed)
{
    browsertest::Rig rig (1000, 700);
    const auto lib = fontsFolder().getChildFile ("Brassy");
    for (const char* path : { "Brass/Horns/Horn A.sfz", "Brass/Horns/Horn B.sfz", "Brass/Trumpets/Trumpet.sfz", "Top.sfz" })
    {
        const auto file = lib.getChildFile (path);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("<region> sample=tone.wav\n");
    }
    rig.addBanks ({ "Alpha.sf2" });
    browsertest::addScanned (rig.p(), browsertest::instrument ("Organ", "Acme"));
    browsertest::addScanned (rig.p(), browsertest::instrument ("Piano Model", "Acme"));
    auto& registry = rig.p().getTrackInstruments().getSoundfontRegistry();
    const auto names = registry.getAvailableSoundfonts();
    // FluidR3_GM is photographed where the registry knows it; elsewhere the generated bank takes
    // its place, so the test runs on any machine.
    const juce::String gm = names.contains ("FluidR3_GM") ? "FluidR3_GM" : "Alpha";
    auto& prefs = rig.p().getUserSettings().getUserPreferences();
    // The preset numbers 1, 0 and 2 differ, so this holds even when gm is "Alpha" too: toggling
    // the same pair twice would remove it again.
    prefs.toggleFavorite (gm, 1);
    prefs.toggleFavorite ("Alpha", 0);
    prefs.toggleFavorite ("Alpha", 2);
    const int id = rig.trackId (0);
    rig.track (id).soundfontName = gm;
    // Set before the browser opens, so that the page built from this track has a lit entry for the
    // pixel check to find.
    rig.track (id).soundfontPreset = 1;
    rig.open (id);
    auto& c = rig.container();
    auto* o = rig.overlay();
    o->resizePanelTo (700, 520);
    const auto dir = zibrotest::shotsFolder ("ZIBRO_INSTRUMENTBROWSER_SHOTS", "instrumentbrowser-shots");
    const auto photograph = [&] (const char* name) {
        // The page was just swapped in, so the container is laid out again before the snapshot.
        // The picture covers the panel's area of the overlay, which puts its pixel (0, 0) at the
        // panel's top left corner.
        c.resized();
        const auto shot = o->createComponentSnapshot (o->getPanelBounds(), true, 1.0f);
        const auto file = dir.getChildFile (juce::String ("instrument-browser-") + name + ".png");
        zibrotest::savePng (shot, file);
        EXPECT_TRUE (file.existsAsFile()) << name;
        return shot;
    };

    InstrumentBrowser::populateSoundfontContent (&c, rig.p(), id, gm, nullptr, {});
    const auto bank = photograph ("soundfont-page");
    // The lit entry (the track's preset 1) is tinted blue.
    juce::Component* lit = nullptr;
    // Finds the lit entry by its colour, so the test need not know in which group or place the
    // bank lists preset 1.
    for (const auto& g : shownPanel (c)->getGroups())
        for (auto* b : g.buttons)
            if (b->findColour (juce::TextButton::buttonColourId) == ColorPalette::selectedButton)
                lit = b;
    ASSERT_NE (lit, nullptr);
    // Takes the entry's centre to overlay coordinates, then subtracts the panel's position to get
    // a pixel of the picture. With a panel at (150, 90), the overlay point (300, 200) is pixel
    // (150, 110).
    const auto at = o->getLocalPoint (lit, juce::Point<int> (lit->getWidth() / 2, lit->getHeight() / 2)) - o->getPanelBounds().getPosition();
    // Comparing blue with red tests for the tint without fixing an exact colour, which the
    // button's drawing may shade.
    EXPECT_GT (bank.getPixelAt (at.x, at.y).getBlue(), bank.getPixelAt (at.x, at.y).getRed());

    InstrumentBrowser::populateSoundfontContent (&c, rig.p(), id, "Brassy", nullptr, {});
    photograph ("sfz-page");
    InstrumentBrowser::populateFavoritesContent (&c, rig.p(), id, nullptr, {});
    photograph ("favorites-page");
    c.populateVstInstrumentContent ("__vst3_mfr_Acme");
    photograph ("hosted-page");
    // The second argument asks for a change notification, as typing would cause, and the pump
    // delivers it before the picture is taken.
    c.searchBox.setText ("piano", true);
    zibrotest::pumpPending();
    photograph ("search");
}
} // namespace
