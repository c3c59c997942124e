// The preset browser over a real processor's preset manager in a temporary
// home: its two modes and buttons, the save prompt and the delete
// confirmation answered in code, loads from the list, and its picture.

#include "presets/ui/PresetBrowserComponent.h"

#include "BrowserRig.h"

#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "processor/TrackSettings.h"
#include "support/ScopedTempHome.h"
#include "support/XServerErrors.h"

namespace
{
using namespace browsertest;

// Member order matters: the home comes before the processor, presets refers into the processor,
// and the browser, which works on presets, is declared after both and so is destroyed before them.
struct PresetBrowserRig
{
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> p = createProcessor (ProcessorFlavour::standaloneProgram());
    PresetManager& presets = p->getProgramServices().getPresetManager();
    std::unique_ptr<PresetBrowserComponent> browser;
    int loads = 0;

    PresetBrowserRig()
    {
        prepareXServerForWindows();
        browser = std::make_unique<PresetBrowserComponent> (presets);
        browser->onPresetLoaded = [this] { ++loads; };
        browser->setBounds (0, 0, 308, 84);
    }
    ~PresetBrowserRig()
    {
        // Same order as in BrowserRig's destructor. A test may have reset the browser already;
        // resetting an empty pointer does nothing.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pump();
        browser.reset();
        pump();
    }

    juce::ComboBox& list() { return browser->getList(); }
    juce::StringArray entries()
    {
        juce::StringArray out;
        for (int i = 0; i < list().getNumItems(); ++i)
            out.add (list().getItemText (i));
        return out;
    }
    juce::String selected() { return list().getText(); }
    void click (juce::Button& b)
    {
        b.triggerClick();
        pump();
    }
    // Takes an item id, not an index: ids start at 1, and 0 means no selection. The change handler
    // runs before this returns, so no pump is needed. JUCE sends nothing when the id is already
    // selected, so callers must choose a different one.
    void choose (int id) { list().setSelectedId (id, juce::sendNotificationSync); }
    juce::File file (const juce::String& fileName) { return presets.getPresetDirectory().getChildFile (fileName); }
    // Opens the save prompt, types the name and answers it.
    void saveAs (const juce::String& name, int result = 1)
    {
        // Result 1 confirms the prompt and 0 cancels it. A failed ASSERT below leaves only this
        // helper.
        browser->openSavePrompt();
        auto* w = openAlert();
        ASSERT_NE (w, nullptr);
        ASSERT_NE (w->getTextEditor ("presetName"), nullptr);
        w->getTextEditor ("presetName")->setText (name);
        answer (result);
    }
};
} // namespace

// Follows the buttons and the selection through both tabs. Save depends on the mode alone, Delete
// also on there being a user preset.
TEST (PresetBrowser, FactoryModeDisablesBothButtonsAndUserModeEnablesThemByPresets)
{
    BROWSER_NEEDS_DISPLAY();
    PresetBrowserRig r;
    auto& b = *r.browser;
    EXPECT_TRUE (b.isShowingFactoryPresets());
    EXPECT_TRUE (b.getFactoryTab().getToggleState());
    EXPECT_EQ (r.entries(), juce::StringArray ({ "Default" }));
    EXPECT_EQ (r.list().getSelectedId(), 1) << "the current name";
    EXPECT_FALSE (b.getSaveButton().isEnabled());
    EXPECT_FALSE (b.getDeleteButton().isEnabled());

    r.click (b.getUserTab());
    EXPECT_FALSE (b.isShowingFactoryPresets());
    EXPECT_TRUE (b.getUserTab().getToggleState());
    EXPECT_FALSE (b.getFactoryTab().getToggleState()) << "one radio group";
    EXPECT_TRUE (r.entries().isEmpty());
    EXPECT_TRUE (b.getSaveButton().isEnabled());
    EXPECT_FALSE (b.getDeleteButton().isEnabled()) << "no user presets";

    // These saves go straight to the manager, so the list is refreshed by hand afterwards.
    ASSERT_TRUE (r.presets.savePreset ("Beta"));
    ASSERT_TRUE (r.presets.savePreset ("Alpha"));
    b.refreshPresetList();
    EXPECT_EQ (r.entries(), juce::StringArray ({ "Alpha", "Beta" }));
    // Saving makes a preset the current one, and Alpha was saved last. The entries are sorted by
    // name, not by time of saving.
    EXPECT_EQ (r.selected(), "Alpha");
    EXPECT_TRUE (b.getDeleteButton().isEnabled());

    r.click (b.getFactoryTab());
    EXPECT_FALSE (b.getSaveButton().isEnabled());
    EXPECT_FALSE (b.getDeleteButton().isEnabled());
    EXPECT_EQ (r.list().getSelectedId(), 0) << "the current name is no factory preset";
    EXPECT_EQ (r.loads, 0) << "switching and refreshing load nothing";
    EXPECT_EQ (r.presets.getCurrentPresetName(), "Alpha");
}

// Covers the prompt's ways out: a new name, the same name again, a name that changes on its way to
// the file, a blank one and Cancel.
TEST (PresetBrowser, SavePromptSavesOverTheCurrentNameAndListsNewNamesByFile)
{
    BROWSER_NEEDS_DISPLAY();
    PresetBrowserRig r;
    auto& b = *r.browser;

    // From the factory tab (its Save is disabled, so the prompt is driven): the user tab comes up with it.
    r.saveAs ("Pad");
    // Saving has to switch the mode, or the new preset would not be in the list on show.
    EXPECT_FALSE (b.isShowingFactoryPresets());
    EXPECT_TRUE (b.getUserTab().getToggleState());
    EXPECT_FALSE (b.getFactoryTab().getToggleState());
    EXPECT_EQ (r.entries(), juce::StringArray ({ "Pad" }));
    EXPECT_EQ (r.selected(), "Pad");

    // Save prompts with the current name; confirming it replaces that file, still selected.
    r.p->getTrackSettings().setTrackName (0, "Changed");
    r.click (b.getSaveButton());
    auto* w = openAlert();
    ASSERT_NE (w, nullptr) << "Save opens the prompt";
    EXPECT_EQ (w->getName(), "Save Preset");
    EXPECT_EQ (w->getTextEditorContents ("presetName"), "Pad");
    answer (1);
    EXPECT_EQ (r.entries(), juce::StringArray ({ "Pad" }));
    EXPECT_EQ (r.selected(), "Pad");
    // The list looks the same whether or not the file was rewritten, so the changed track name is
    // looked for in the file itself.
    EXPECT_TRUE (r.file ("Pad.zibro-preset").loadFileAsString().contains ("name=\"Changed\""));

    // A name with a blank is listed by its file name, which is no current name.
    r.saveAs ("  My Song ");
    EXPECT_EQ (r.presets.getCurrentPresetName(), "My Song") << "trimmed";
    EXPECT_EQ (r.entries(), juce::StringArray ({ "My_Song", "Pad" }));
    // The current name is "My Song" but the entry reads "My_Song"; they do not match, so nothing
    // is selected.
    EXPECT_EQ (r.list().getSelectedId(), 0);

    // Blank names and Cancel do nothing.
    r.saveAs ("   ");
    r.saveAs ("Cancelled", 0);
    // Still just Pad and My_Song: neither the blank nor the cancelled name left a file.
    EXPECT_EQ (r.presets.getUserPresets().size(), 2);
    EXPECT_EQ (r.presets.getCurrentPresetName(), "My Song");
    EXPECT_EQ (r.loads, 0);
}

// The track name shows whether a load took place: both presets store "Saved" while the live name
// is changed to "Edited".
TEST (PresetBrowser, ListChangesLoadAndReportEvenWhenTheLoadFails)
{
    BROWSER_NEEDS_DISPLAY();
    PresetBrowserRig r;
    auto& b = *r.browser;
    r.p->getTrackSettings().setTrackName (0, "Saved");
    ASSERT_TRUE (r.presets.savePreset ("One"));
    ASSERT_TRUE (r.presets.savePreset ("Two"));
    r.p->getTrackSettings().setTrackName (0, "Edited");
    r.click (b.getUserTab());
    // Two was saved last and is current, with id 2, so choosing id 1 next is a real change and
    // sends a notification.
    EXPECT_EQ (r.selected(), "Two");

    r.choose (1);
    EXPECT_EQ (r.loads, 1);
    EXPECT_EQ (r.presets.getCurrentPresetName(), "One");
    EXPECT_EQ (r.p->getTrackSettings().getTracks()[0].name, "Saved");

    // A file removed behind the list's back stays listed until a refresh; choosing it fails quietly.
    ASSERT_TRUE (r.file ("Two.zibro-preset").deleteFile());
    r.choose (2);
    EXPECT_EQ (r.loads, 2) << "reported after a failed load too";
    // The failed load leaves the last preset that did load as the current one.
    EXPECT_EQ (r.presets.getCurrentPresetName(), "One");

    r.click (b.getFactoryTab());
    // "One" is no factory preset, so nothing is selected on this tab and choosing id 1 counts as a
    // change.
    r.choose (1);
    EXPECT_EQ (r.loads, 3);
    EXPECT_EQ (r.presets.getCurrentPresetName(), "Default");
    EXPECT_EQ (r.p->getTrackSettings().getTracks()[0].name, "Track 1");
}

TEST (PresetBrowser, DeleteAsksThenRemovesTheSelectedPresetAndRefreshes)
{
    BROWSER_NEEDS_DISPLAY();
    PresetBrowserRig r;
    auto& b = *r.browser;
    ASSERT_TRUE (r.presets.savePreset ("Keep"));
    // The blank makes the file name differ from the current name, which gives the case of a filled
    // list with no selection.
    ASSERT_TRUE (r.presets.savePreset ("Drop me"));
    r.click (b.getUserTab());
    ASSERT_EQ (r.entries(), juce::StringArray ({ "Drop_me", "Keep" }));
    ASSERT_EQ (r.list().getSelectedId(), 0);

    b.openDeleteConfirmation();
    EXPECT_EQ (openAlert(), nullptr) << "nothing selected: nothing to delete";

    // Selected without a notification, so the preset is not loaded and the load count can still be
    // 0 at the end.
    r.list().setSelectedId (1, juce::dontSendNotification);
    r.click (b.getDeleteButton());
    auto* w = openAlert();
    ASSERT_NE (w, nullptr);
    EXPECT_EQ (w->getName(), "Delete Preset");
    // The file must survive a cancelled confirmation; the same button is then used again and
    // confirmed.
    answer (0);
    EXPECT_TRUE (r.file ("Drop_me.zibro-preset").existsAsFile()) << "cancelled";

    r.click (b.getDeleteButton());
    answer (1);
    EXPECT_FALSE (r.file ("Drop_me.zibro-preset").exists());
    EXPECT_EQ (r.entries(), juce::StringArray ({ "Keep" }));
    EXPECT_EQ (r.loads, 0);

    // A prompt outliving its browser answers into nothing.
    b.openSavePrompt();
    ASSERT_NE (openAlert(), nullptr);
    // The browser goes while its alert is still modal, so the answer arrives with no browser left
    // to act on it. Only Keep remains afterwards.
    r.browser.reset();
    answer (1);
    EXPECT_EQ (r.presets.getUserPresets().size(), 1);
}

// Nothing compares the pictures. Lead is saved last because its name equals its file name, so the
// user tab shows it selected; "Warm Strings" would leave the selection empty.
TEST (PresetBrowser, Picture)
{
    BROWSER_NEEDS_DISPLAY();
    PresetBrowserRig r;
    ASSERT_TRUE (r.presets.savePreset ("Warm Strings"));
    ASSERT_TRUE (r.presets.savePreset ("Lead"));
    savePicture (*r.browser, "preset-browser-factory");
    r.click (r.browser->getUserTab());
    savePicture (*r.browser, "preset-browser-user");
}
