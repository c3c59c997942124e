// The "Tuning:" row over a store in a temporary home, with stand-in host
// callbacks; its alert windows are answered in code.

#include "tuningpresets/ui/TuningPresetBrowserComponent.h"

#include "support/MessagePump.h"
#include "support/ScopedTempHome.h"
#include "support/XServerErrors.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using Ratios = std::vector<Sonvale::IntervalRatio>;

// The environment variable is tested first, so without DISPLAY the short-circuit keeps the Desktop
// singleton from being asked. The second half covers a variable that is set while JUCE found no
// display.
bool haveDisplay()
{
    return std::getenv ("DISPLAY") != nullptr && juce::Desktop::getInstance().getDisplays().displays.size() > 0;
}

// Store, browser and a recording host in one object. The callbacks capture `this`, so the rig has
// to stay where it was built for as long as the browser lives.
struct BrowserRig
{
    // Declared first: the temporary home is in place before the store is constructed and is
    // removed after the other members are gone.
    zibrotest::ScopedTempHome home;
    TuningPresetManager store;
    std::unique_ptr<TuningPresetBrowserComponent> browser;
    // One entry per call of onPresetLoaded, so its size tells whether the host was called at all.
    std::vector<TuningPresetManager::TuningData> loaded;
    // What the host answers when asked for its sets. The callbacks read these members at call
    // time, so a test can assign new ratios before the next Save.
    Ratios intervals { { 1, 1 }, { 5, 4 }, { 3, 2 }, { 2, 1 } }, subIntervals { { 1, 1 }, { 4, 3 } };

    BrowserRig()
    {
        prepareXServerForWindows();
        browser = std::make_unique<TuningPresetBrowserComponent> (store);
        browser->onPresetLoaded = [this] (const TuningPresetManager::TuningData& d) { loaded.push_back (d); };
        browser->getIntervals = [this] { return intervals; };
        browser->getSubIntervals = [this] { return subIntervals; };
        browser->setBounds (0, 0, 260, 48);
    }
    ~BrowserRig()
    {
        // Reset by hand instead of leaving it to member destruction: messages still queued are
        // then pumped with the browser gone but the store and home still there.
        browser.reset();
        zibrotest::pumpPending();
    }

    juce::ComboBox& list() { return browser->getList(); }
    // Factory entries hold the ids 1 to getFactoryCount(), so with 25 of them an id of 26 or more
    // is a user file. The texts come out in list order.
    juce::StringArray userEntries()
    {
        juce::StringArray out;
        for (int i = 0; i < list().getNumItems(); ++i)
            if (list().getItemId (i) > browser->getFactoryCount())
                out.add (list().getItemText (i));
        return out;
    }
    // The synchronous notification makes the browser's reaction finish before this returns, so
    // tests can check the result without pumping messages.
    void choose (int id) { list().setSelectedId (id, juce::sendNotificationSync); }
    // Returns 0 when no entry has the text. ComboBox uses 0 for "nothing selected", so passing a
    // failed lookup to choose() clears the selection instead of reporting an error.
    int idOf (const juce::String& text)
    {
        for (int i = 0; i < list().getNumItems(); ++i)
            if (list().getItemText (i) == text)
                return list().getItemId (i);
        return 0;
    }
};

// Null when nothing is modal, and also when the modal component in front is not an AlertWindow.
juce::AlertWindow* openAlert()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

// Answers the alert that is up; with a name, types it into the Save field first.
void answer (int result, const juce::String* name = nullptr)
{
    auto* w = openAlert();
    // A failed ASSERT leaves only this helper; the calling test continues with its next line.
    ASSERT_NE (w, nullptr) << "an alert window is up";
    if (name != nullptr)
    {
        auto* field = w->getTextEditor ("tuningName");
        ASSERT_NE (field, nullptr);
        field->setText (*name);
    }
    // Ending the modal state does not run the window's callback at once; that arrives through the
    // message loop. Without the pumping below, tests would look at the files before the save or
    // delete had happened. Result 1 confirms, 0 cancels.
    w->exitModalState (result);
    zibrotest::pumpUntil ([] { return openAlert() == nullptr; }, 5000);
    zibrotest::pumpPending();
}

// A macro because GTEST_SKIP returns from the function it is expanded in; inside a helper function
// it would not end the test. It stands before the rig so that a skipped test builds no browser.
#define BROWSER_NEEDS_DISPLAY()                                                                                        \
    if (! haveDisplay())                                                                                               \
    GTEST_SKIP() << "needs an X display (xvfb-run)"
} // namespace

TEST (TuningPresetBrowser, ListsFactoryEntriesThenUserFilesAndSelectsTheCurrentName)
{
    BrowserRig r;
    auto& list = r.list();
    EXPECT_EQ (r.browser->getFactoryCount(), 25);
    ASSERT_EQ (list.getNumItems(), 25) << "no user files: nothing after the separator";
    for (int i = 0; i < 25; ++i)
    {
        EXPECT_EQ (list.getItemId (i), i + 1);
        EXPECT_EQ (list.getItemText (i), "[F] " + TuningPresetManager::getFactoryNames()[i]);
    }
    EXPECT_TRUE (list.getRootMenu()->containsAnyActiveItems());
    bool separatorAfterFactory = false;
    // The flag stays true once a separator has been met. getNumItems() does not count separators,
    // which is why the list can report 25 items and still hold one.
    for (juce::PopupMenu::MenuItemIterator it (*list.getRootMenu()); it.next();)
        separatorAfterFactory = it.getItem().isSeparator || separatorAfterFactory;
    EXPECT_TRUE (separatorAfterFactory);
    // Ids are one above the index in the factory names, so id 3 is the name at index 2.
    EXPECT_EQ (list.getSelectedId(), 3) << "the store starts at 5-limit JI (chromatic)";
    EXPECT_FALSE (r.browser->getDeleteButton().isEnabled());

    // User files follow in listing order; a current name that is a user file selects it.
    ASSERT_TRUE (r.store.saveUserPreset ("b", r.intervals, {}));
    // Two files whose names differ only in case, so the file system must tell them apart. "B"
    // (code 66) sorts before "b" (98) and gets the first id after the factory entries, 25 + 1 =
    // 26.
    ASSERT_TRUE (r.store.saveUserPreset ("B", r.intervals, {}));
    r.browser->refreshList();
    EXPECT_EQ (r.userEntries(), juce::StringArray ({ "B", "b" }));
    EXPECT_EQ (list.getSelectedId(), 26) << "B, the last one saved";
    EXPECT_TRUE (r.browser->getDeleteButton().isEnabled());

    r.store.currentName = "no such preset";
    r.browser->refreshList();
    // A current name that matches no entry clears the selection instead of keeping the previous
    // one.
    EXPECT_EQ (list.getSelectedId(), 0);
    EXPECT_FALSE (r.browser->getDeleteButton().isEnabled());
}

TEST (TuningPresetBrowser, ChoosingAnEntryHandsTheLoadedPresetToTheHost)
{
    BrowserRig r;
    r.choose (11); // Harmonic Series 8-16
    ASSERT_EQ (r.loaded.size(), 1u);
    EXPECT_EQ (r.loaded[0].intervals.size(), 9u);
    EXPECT_EQ (r.loaded[0].subIntervals.size(), 9u);
    EXPECT_EQ (r.store.currentName, "Harmonic Series 8-16");

    r.choose (1); // Pythagorean Dorian
    ASSERT_EQ (r.loaded.size(), 2u);
    EXPECT_EQ (r.loaded[1].intervals.size(), 8u);
    // The preset before this one had nine sub-intervals; a preset without any must arrive with an
    // empty set, not with those left over.
    EXPECT_TRUE (r.loaded[1].subIntervals.empty());

    // After a refresh the loaded factory entry is selected again.
    r.browser->refreshList();
    EXPECT_EQ (r.list().getSelectedId(), 1);

    // A user file without intervals is dropped without calling the host, but still names the store.
    TuningPresetManager::getPresetFolder().getChildFile ("Empty.zibro-tuning").replaceWithText ("<TuningPreset/>");
    r.browser->refreshList();
    r.choose (r.idOf ("Empty"));
    EXPECT_EQ (r.loaded.size(), 2u);
    EXPECT_EQ (r.store.currentName, "Empty");
    // The button follows the kind of entry selected, not whether its load gave any intervals, so
    // an empty user file can still be deleted.
    EXPECT_TRUE (r.browser->getDeleteButton().isEnabled());

    // A file that went away after the listing: the load fails quietly.
    TuningPresetManager::getPresetFolder().getChildFile ("Gone.zibro-tuning").replaceWithText (
        "<TuningPreset><Interval num=\"1\" den=\"1\"/></TuningPreset>");
    r.browser->refreshList();
    // The id is read while the file is still listed. No refresh follows the deletion, so the entry
    // remains and choosing it leads to a load of a missing file.
    const int gone = r.idOf ("Gone");
    TuningPresetManager::getPresetFolder().getChildFile ("Gone.zibro-tuning").deleteFile();
    r.choose (gone);
    EXPECT_EQ (r.loaded.size(), 2u);
}

TEST (TuningPresetBrowser, SaveWritesTheHostSetsUnderTheTypedName)
{
    BROWSER_NEEDS_DISPLAY();
    BrowserRig r;

    // Blank or spaces only: nothing written.
    for (const juce::String blank : { "", "   " })
    {
        // The call opens the window and returns without waiting for it, which lets the test answer
        // afterwards.
        r.browser->onSaveClicked();
        auto* w = openAlert();
        ASSERT_NE (w, nullptr);
        EXPECT_EQ (w->getTextEditorContents ("tuningName"), "5-limit JI (chromatic)") << "pre-filled";
        answer (1, &blank);
        EXPECT_TRUE (r.store.getUserPresets().isEmpty());
    }

    // Cancel writes nothing either.
    const juce::String mine = "  My Set  ";
    r.browser->onSaveClicked();
    // A usable name is typed here, so only the result 0 can be what prevents the file.
    answer (0, &mine);
    EXPECT_TRUE (r.store.getUserPresets().isEmpty());

    r.browser->onSaveClicked();
    answer (1, &mine);
    const auto file = TuningPresetManager::getPresetFolder().getChildFile ("My_Set.zibro-tuning");
    ASSERT_TRUE (file.existsAsFile());
    // The store keeps the trimmed name with its space, while the file name and the list entry show
    // "My_Set".
    EXPECT_EQ (r.store.currentName, "My Set") << "trimmed, as typed";
    EXPECT_EQ (r.userEntries(), juce::StringArray ({ "My_Set" }));
    // A second store does the reading, because load() sets currentName and would disturb the one
    // under test.
    TuningPresetManager reader;
    auto back = reader.load (file);
    EXPECT_EQ (back.intervals, r.intervals);
    EXPECT_EQ (back.subIntervals, r.subIntervals);

    // The same name again replaces the file without asking.
    r.intervals = { { 1, 1 }, { 7, 4 } };
    r.browser->onSaveClicked();
    answer (1, &mine);
    EXPECT_EQ (openAlert(), nullptr) << "no overwrite question";
    back = reader.load (file);
    EXPECT_EQ (back.intervals, r.intervals);
    EXPECT_EQ (r.store.getUserPresets().size(), 1);

    // Without the intervals provider Save writes nothing.
    r.browser->getIntervals = nullptr;
    const juce::String other = "Other";
    // The window opens even without the provider, as answer() requires one to be up; the save is
    // dropped only after the confirmation.
    r.browser->onSaveClicked();
    answer (1, &other);
    EXPECT_EQ (r.store.getUserPresets().size(), 1);
}

TEST (TuningPresetBrowser, DeleteRemovesTheSelectedUserFileAfterConfirmation)
{
    BROWSER_NEEDS_DISPLAY();
    BrowserRig r;
    ASSERT_TRUE (r.store.saveUserPreset ("One", r.intervals, {}));
    ASSERT_TRUE (r.store.saveUserPreset ("Two", r.intervals, {}));
    r.browser->refreshList();
    EXPECT_EQ (r.list().getSelectedId(), r.idOf ("Two"));

    // On a factory entry Del opens nothing.
    r.choose (2);
    EXPECT_FALSE (r.browser->getDeleteButton().isEnabled());
    // Called directly, past the disabled button, so the handler's own check for a user entry is
    // what gets tested.
    r.browser->onDeleteClicked();
    EXPECT_EQ (openAlert(), nullptr);

    r.choose (r.idOf ("One"));
    EXPECT_TRUE (r.browser->getDeleteButton().isEnabled());
    r.browser->onDeleteClicked();
    auto* w = openAlert();
    ASSERT_NE (w, nullptr);
    EXPECT_EQ (w->getName(), "Delete Tuning");
    answer (0);
    EXPECT_EQ (r.userEntries(), juce::StringArray ({ "One", "Two" })) << "Cancel keeps it";

    // Cancelling left "One" selected, so this asks about the same file again.
    r.browser->onDeleteClicked();
    answer (1);
    EXPECT_EQ (r.userEntries(), juce::StringArray ({ "Two" }));
    EXPECT_EQ (r.store.currentName, "One") << "deleting leaves the current name";
    // The current name "One" no longer matches an entry, so the refresh after the deletion selects
    // nothing.
    EXPECT_EQ (r.list().getSelectedId(), 0);
    EXPECT_FALSE (r.browser->getDeleteButton().isEnabled()) << "enabled only on a user entry";

    // A file already gone when confirmed: only the list is refreshed.
    r.choose (r.idOf ("Two"));
    r.browser->onDeleteClicked();
    TuningPresetManager::getPresetFolder().getChildFile ("Two.zibro-tuning").deleteFile();
    r.store.currentName = "Two";
    answer (1);
    EXPECT_TRUE (r.userEntries().isEmpty());
}

TEST (TuningPresetBrowser, LayoutAndScreenshot)
{
    BrowserRig r;
    const auto bounds = [&r] (juce::Component& c) { return c.getBounds(); };
    // In a width of 260, the list ends at 52 + 204 = 256 and so does Del at 208 + 48, leaving a
    // margin of 4. Save ends at 156 + 48 = 204, 4 before Del. The button row fills the height: 26
    // + 22 = 48.
    EXPECT_EQ (bounds (r.list()), juce::Rectangle<int> (52, 0, 204, 24));
    EXPECT_EQ (bounds (r.browser->getDeleteButton()), juce::Rectangle<int> (208, 26, 48, 22));
    EXPECT_EQ (bounds (r.browser->getSaveButton()), juce::Rectangle<int> (156, 26, 48, 22));
    // Narrower than the list's left edge (52) and lower than the button row (26): sizes must stop
    // at 0 and not turn negative.
    r.browser->setBounds (0, 0, 30, 10);
    EXPECT_EQ (r.list().getWidth(), 0);
    EXPECT_EQ (r.browser->getDeleteButton().getHeight(), 0);

    if (! haveDisplay())
        GTEST_SKIP() << "screenshot needs an X display";
    ASSERT_TRUE (r.store.saveUserPreset ("My Set", r.intervals, {}));
    // Saving made "My Set" current; this puts a factory entry back into the picture.
    r.store.currentName = "Harmonic Series 8-16";
    r.browser->refreshList();
    juce::Component host;
    host.setOpaque (true);
    host.setSize (280, 60);
    host.addAndMakeVisible (*r.browser);
    // Undoes the 30 x 10 squeeze and centres the browser: 10 + 260 + 10 = 280 and 6 + 48 + 6 = 60.
    r.browser->setBounds (10, 6, 260, 48);
    const auto shot = host.createComponentSnapshot (host.getLocalBounds(), true, 2.0f);
    zibrotest::savePng (shot, juce::File (ZIBRO_TUNINGPRESETS_RENDER_DIR).getChildFile ("tuning_browser.png"));
    // Adding the browser to the host passed no ownership. The rig still owns it, so it is taken
    // out before the host goes out of scope.
    host.removeChildComponent (r.browser.get());
}
