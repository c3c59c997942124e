// The effect rows and the description pane: badges, the name area of a
// narrow row, the star's states, right presses with and without an action,
// what a click hands over and what hovering leaves in the pane. Then the
// window over the library's registry and fixture plug-ins examined by the
// scanner program, photographed with rows in their states, and its pages
// (every effect, a hosted subcategory, search results) photographed.

#include "EffectBrowserRig.h"

#include "effects/library/AirwinRegistry.h"
#include "hosting/VST3PluginScanner.h"
#include "preferences/UserPreferences.h"
#include "processor/UserSettings.h"
#include "processor/ProjectSession.h"

#include "support/DisplayShots.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

using EffectBrowser::EffectButton;

namespace
{
// Paints one row off screen by calling paintButton directly, so hover and press are plain
// arguments and neither a window nor a mouse is needed. The row must have its size already, since
// the image takes it from there.
juce::Image paintRow (EffectButton& row, bool highlighted, bool down)
{
    juce::Image image (juce::Image::ARGB, row.getWidth(), row.getHeight(), true);
    juce::Graphics g (image);
    row.paintButton (g, highlighted, down);
    return image;
}

// Compares pixel by pixel over the first image's area, so both must have the same size; callers
// size their rows alike beforehand.
bool sameImage (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// An event to hand straight to a component's mouseDown, past the desktop's own mouse handling. No
// release follows, so a button that accepts the press stays down until its state is set back.
juce::MouseEvent press (juce::Component& c, juce::ModifierKeys::Flags button)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, juce::ModifierKeys (button), 1.0f, 0.0f,
                             0.0f, 0.0f, 0.0f, &c, &c, now, { 5.0f, 5.0f }, now, 1, false);
}

void savePicture (juce::Component& c, const juce::String& name)
{
    const auto file = zibrotest::shotsFolder ("ZIBRO_EFFECTBROWSER_SHOTS", "effectbrowser-shots").getChildFile (name + ".png");
    // A JUCE file stream appends to an existing file, so a picture from an earlier run has to go
    // first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // This leaves only the helper: the test is marked as failed but goes on.
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat().writeImageToStream (c.createComponentSnapshot (c.getLocalBounds()), out);
}
} // namespace

TEST (EffectBrowserRows, BadgesGrowFromTheRightAndANarrowRowHasNoName)
{
    // Each badge is 12 square, centred at (24 - 12) / 2 = 6. The first starts at 276 and ends 12
    // short of the right edge; each further one starts 14 to the left, its width and a gap of 2:
    // 262, then 248.
    const juce::Rectangle<float> row (0.0f, 0.0f, 300.0f, 24.0f);
    PluginCapabilities all;
    all.mpe = all.noteExpression = all.mtsEsp = true;
    using Square = juce::Rectangle<float>;
    EXPECT_EQ (EffectButton::badgeSquares (row, all),
               (juce::Array<Square> { Square (276, 6, 12, 12), Square (262, 6, 12, 12), Square (248, 6, 12, 12) }));
    PluginCapabilities tuningOnly;
    tuningOnly.mtsEsp = true;
    // The badge moves into the rightmost place; no gaps are kept for the missing ones.
    EXPECT_EQ (EffectButton::badgeSquares (row, tuningOnly), (juce::Array<Square> { Square (276, 6, 12, 12) }));
    EXPECT_TRUE (EffectButton::badgeSquares (row, {}).isEmpty());

    // Under 34 px the name has no room: two rows of different names paint alike, in every state.
    EffectButton a ("Alpha", {}, juce::Colours::orange), b ("Omega", {}, juce::Colours::orange);
    for (auto* r : { &a, &b })
        r->setSize (33, 24);
    for (const bool over : { false, true })
        EXPECT_TRUE (sameImage (paintRow (a, over, false), paintRow (b, over, false))) << over;
    // The counterpart: at 60 px the names do show, which proves that the comparison above could
    // have seen a difference.
    a.setSize (60, 24);
    b.setSize (60, 24);
    EXPECT_FALSE (sameImage (paintRow (a, false, false), paintRow (b, false, false)));

    // The star fits its box: 7 px out from the centre of the last 20 px on a full row.
    const auto star = EffectButton::starPath (row).getBounds();
    EXPECT_NEAR (star.getCentreX(), 290.0f, 1.0f);
    EXPECT_NEAR (star.getY(), 5.0f, 0.01f);
    EXPECT_TRUE (EffectButton::starPath ({ 0.0f, 0.0f, 12.0f, 24.0f }).getBounds().getRight() <= 9.0f) << "a narrow row's star stays in it";
}

TEST (EffectBrowserRows, TheStarShowsFavouritesAlwaysAndOthersOnlyWhenHovered)
{
    EffectButton row ("Galactic", {}, juce::Colours::teal);
    row.setSize (200, 24);
    // 200 - 10 = 190 across and 24 / 2 = 12 down. The pixel 30 to the left, at 160, serves as the
    // plain background of the same picture, so the checks need not know the hover colour.
    const int sx = 190, sy = 12; // the star's centre
    const auto idle = paintRow (row, false, false), hovered = paintRow (row, true, false);
    EXPECT_EQ (idle.getPixelAt (sx, sy), idle.getPixelAt (sx - 30, sy)) << "no star on an idle row";
    EXPECT_NE (hovered.getPixelAt (sx, sy), hovered.getPixelAt (sx - 30, sy)) << "a dim star while hovered";
    // Hovering alone must not give the colour that marks a favourite.
    EXPECT_NE (hovered.getPixelAt (sx, sy), juce::Colour (0xFFFFD700));
    row.isFavourite = true;
    // All four mixes of hover and press: the favourite's star keeps one exact colour whatever the
    // row's background does.
    for (const auto& [over, down] : { std::pair { false, false }, { true, false }, { false, true }, { true, true } })
        EXPECT_EQ (paintRow (row, over, down).getPixelAt (sx, sy), juce::Colour (0xFFFFD700)) << over << down;
}

TEST (EffectBrowserRows, ClicksHandOverTheChoiceAndHoveringFillsThePane)
{
    effectbrowsertest::Rig rig;
    auto* o = rig.open();
    ASSERT_NE (o, nullptr);
    auto& c = o->getContainer();
    // Rows are added by hand, so the test depends neither on what a page would list nor on the
    // registry's texts.
    auto* builtIn = c.addBuiltInRow ("Galactic", "Space in a box", juce::Colours::teal);
    auto hosted = effectbrowsertest::plugin ("Verb", "", "Fx|Reverb");
    // With neither maker nor format, the pane has to fall back on "Unknown" and "Plugin".
    hosted.pluginFormatName = {};
    auto* plugged = c.addHostedRow (hosted, "tip", juce::Colours::green, false);
    EXPECT_TRUE (c.descriptionPane.text.isEmpty());

    // Right press: with an action it runs alone, without one it is an ordinary press.
    int actions = 0;
    // Replaces whatever action the row has with a counter, so no favourite is touched.
    builtIn->onRightClick = [&actions] { ++actions; };
    builtIn->mouseDown (press (*builtIn, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (actions, 1);
    // The action takes the press completely: the button does not go down, so no click can follow
    // from it.
    EXPECT_FALSE (builtIn->isDown());
    EXPECT_FALSE (plugged->onRightClick) << "a hosted row may be built without the toggle";
    plugged->mouseDown (press (*plugged, juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE (plugged->isDown());
    // Undoes the press above, which has no release of its own, before the real click.
    plugged->setState (juce::Button::buttonNormal);

    builtIn->triggerClick();
    plugged->triggerClick();
    // The clicks are posted messages, so nothing has been selected before this pump.
    zibrotest::pumpPending();
    ASSERT_EQ (rig.selections.size(), 2u);
    EXPECT_EQ (rig.selections[0].effectName, "Galactic");
    EXPECT_FALSE (rig.selections[0].isHostedPlugin || rig.selections[0].isNodeGraph);
    EXPECT_TRUE (rig.selections[1].isHostedPlugin);
    EXPECT_TRUE (rig.selections[1].effectName.empty());
    // isDuplicateOf compares path and ids, enough to tell that this very plug-in was handed over.
    EXPECT_TRUE (rig.selections[1].pluginDescription.isDuplicateOf (hosted));
    EXPECT_EQ (rig.overlay(), o) << "the browser stays open";

    EXPECT_EQ (builtIn->getTooltip(), "Space in a box");
    // Setting the state stands in for the mouse: entering the over state writes the text, and
    // going back to normal does not clear it.
    builtIn->setState (juce::Button::buttonOver);
    EXPECT_EQ (c.descriptionPane.text, "Space in a box");
    builtIn->setState (juce::Button::buttonNormal);
    plugged->setState (juce::Button::buttonOver);
    plugged->setState (juce::Button::buttonNormal);
    EXPECT_EQ (c.descriptionPane.text, "Plugin - Unknown - Verb") << "the last hovered text stays";
    // From here the two row pointers are dangling, so only the container may be used.
    c.showVST3Effects(); // deletes the rows
    EXPECT_EQ (c.descriptionPane.text, "Plugin - Unknown - Verb") << "a new page keeps it too";
}

TEST (EffectBrowserRows, TheWindowOverTheLibraryAndScannedPlugins)
{
    // The plug-ins must be in the list before the window opens, because the column's counts are
    // read right after opening. Two are scanned, yet "All VST3/2" counts 1, as it leaves
    // instruments out.
    effectbrowsertest::Rig rig (900, 620);
    int scanned = 0;
    for (const auto* bundle : { ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH, ZIBRO_FIXTURE_ZIBRO_FIXTURE_TONE_PATH })
        for (const auto& d : VST3PluginScanner::scanFileWithProgram (juce::File (ZIBRO_PLUGIN_SCANNER), "VST3", bundle, 30000).descriptions)
        {
            rig.addPlugin (d);
            ++scanned;
        }
    EXPECT_EQ (scanned, 2);
    rig.p().getProjectSession(); // the registry is complete once a processor exists
    ASSERT_FALSE (AirwinRegistry::fxByCategory.empty());

    auto* o = rig.open();
    ASSERT_NE (o, nullptr);
    auto& c = o->getContainer();
    const auto ids = effectbrowsertest::column (c);
    EXPECT_TRUE (ids[0].startsWith ("|All Effects|"));
    EXPECT_TRUE (ids.contains ("__vst3__|All VST3/2|1")) << ids.joinIntoString (", ") << ": the tone is an instrument";
    EXPECT_TRUE (c.findCategoryButton ("__fennos__") != nullptr) << "the program's own effects are registered";
    EXPECT_EQ (c.findCategoryButton ("__fennos__")->count,
               (int) AirwinRegistry::namesByCollection[EffectBrowser::ownEffectsCollection].size());
    savePicture (rig.parent, "window");

    // Rows in their states: idle, favourite, hovered with its description in the pane, a plug-in with badges.
    rig.p().getUserSettings().getUserPreferences().toggleEffectFavorite ("Reverb");
    c.showAllEffects();
    // The third name is the first of the program's own collection, looked up so that no particular
    // effect is required there.
    const std::string names[] = { "Reverb", "Compressor", *AirwinRegistry::namesByCollection[EffectBrowser::ownEffectsCollection].begin() };
    int y = 4;
    for (const auto& name : names)
    {
        // at() throws for a name that is not registered, so a renamed effect stops the test here.
        const auto& entry = AirwinRegistry::registry[(size_t) AirwinRegistry::nameToIndex.at (name)];
        auto* row = c.addBuiltInRow (name, entry.whatText, EffectBrowser::categoryColour (entry.category));
        // y advances before it is used: the three rows stand at 32, 60 and 88, and the hosted row
        // below at 116.
        row->setBounds (6, y += 28, 300, 24);
    }
    c.effectButtons[1]->setState (juce::Button::buttonOver);
    auto badged = effectbrowsertest::plugin ("Tuned MPE Synth", "Acme", "Instrument");
    auto* row = c.addHostedRow (badged, {}, juce::Colours::green);
    // The badges are set by hand because a made-up description has no plug-in behind it to
    // examine.
    row->capabilities.mpe = row->capabilities.noteExpression = row->capabilities.mtsEsp = true;
    row->setBounds (6, y += 28, 300, 24);
    // Rows placed by hand do not resize the panel. 116 + 40 = 156 leaves room below the last one.
    c.contentPanel.setSize (c.contentViewport.getWidth() - 12, y + 40);
    EXPECT_FALSE (c.descriptionPane.text.isEmpty());
    savePicture (rig.parent, "rows");
    // The next open() shows the note effects in a browser of its own; the container and row
    // pointers above must not be used after this.
    EffectBrowser::closeIfOpen (&rig.parent);

    rig.open (true);
    savePicture (rig.parent, "note-effects");
}

TEST (EffectBrowserRows, ThePagesPhotographed)
{
    effectbrowsertest::Rig rig (900, 620);
    for (const auto* bundle : { ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH, ZIBRO_FIXTURE_ZIBRO_FIXTURE_TONE_PATH })
        for (const auto& d : VST3PluginScanner::scanFileWithProgram (juce::File (ZIBRO_PLUGIN_SCANNER), "VST3", bundle, 30000).descriptions)
            rig.addPlugin (d);
    auto verb = effectbrowsertest::plugin ("Verb", "Acme", "Fx|Reverb");
    rig.addPlugin (verb);
    // The same variable is changed and added again. Its ids stay equal, so the new path is what
    // keeps the list from replacing the first entry.
    verb.pluginFormatName = "LADSPA";
    verb.fileOrIdentifier = "/plugins/Acme/Verb.so";
    rig.addPlugin (verb);
    // Set before opening, so that the window is built with the full effect set.
    rig.p().getProjectSession().setEffectTier (EffectBrowser::fullSet);
    rig.p().getUserSettings().getUserPreferences().toggleEffectFavorite ("Reverb");

    auto* o = rig.open();
    ASSERT_NE (o, nullptr);
    auto& c = o->getContainer();
    c.showAllEffects();
    // Stops the test before getLast() could return null on an empty page.
    ASSERT_FALSE (c.effectButtons.isEmpty());
    // A last row whose name is not in the registry must come from a hosted plug-in.
    EXPECT_EQ (AirwinRegistry::nameToIndex.count (c.effectButtons.getLast()->getButtonText().toStdString()), 0u)
        << "the hosted sections close the page";
    savePicture (rig.parent, "all-effects");

    c.showVST3Category ("Reverbs");
    // The VST3 and the LADSPA Verb: one row for each format.
    EXPECT_EQ (c.effectButtons.size(), 2);
    savePicture (rig.parent, "hosted-subcategory");

    // The true asks the field to announce the change, which JUCE does with a posted message, so
    // the search page appears only after the pump.
    c.searchField.setText ("verb", true);
    zibrotest::pumpPending();
    EXPECT_EQ (c.pageShown, "showSearchResults:verb");
    // Two hosted Verb rows and at least the library's "Reverb", which contains the text; other
    // library effects may match too, so the count is only a lower bound.
    EXPECT_GE (c.effectButtons.size(), 3);
    savePicture (rig.parent, "search");
}
