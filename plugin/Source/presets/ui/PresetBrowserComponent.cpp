/*
 * Shows factory or user presets in one drop-down list, chosen by two tabs, with buttons to save
 * and delete. refreshPresetList rebuilds the list from the manager for the current mode and is the
 * path that tab clicks, saves and deletions end in. An item's id is its index plus one, and for
 * user presets it points into userPresetFiles, so the list and that array must be filled together.
 * The save and delete questions do not block: their windows answer later through callbacks, which
 * must first check that this component still exists.
 */
#include "presets/ui/PresetBrowserComponent.h"

#include "theme/ColorPalette.h"
#include "ui/AlertStyle.h"

void PresetBrowserComponent::GlassButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The fill comes straight from the palette, so a pressed button and a selected tab look alike;
    // only the text is left to the look-and-feel.
    const auto fill = down || getToggleState() ? ColorPalette::accentBlue.withAlpha (0.25f) : ColorPalette::glassPanelFill;
    // Halves the fill's own alpha when disabled: the blue at 0.25 would be drawn at 0.125.
    g.setColour (isEnabled() ? fill : fill.withMultipliedAlpha (0.5f));
    g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 3.0f);
    getLookAndFeel().drawButtonText (g, *this, highlighted, down);
}

PresetBrowserComponent::PresetBrowserComponent (PresetManager& m) : manager (m)
{
    factoryTab.setButtonText (TRANS ("Factory"));
    userTab.setButtonText (TRANS ("User"));
    saveButton.setButtonText (TRANS ("Save"));
    deleteButton.setButtonText (TRANS ("Del"));
    for (auto* b : { &factoryTab, &userTab, &saveButton, &deleteButton })
    {
        b->setColour (juce::TextButton::buttonColourId, ColorPalette::glassPanelFill);
        b->setColour (juce::TextButton::buttonOnColourId, ColorPalette::accentBlue.withAlpha (0.25f));
        b->setColour (juce::TextButton::textColourOffId, ColorPalette::textSecondary);
        b->setColour (juce::TextButton::textColourOnId, ColorPalette::textSecondary);
        addAndMakeVisible (b);
    }
    // Must follow the loop above, as it replaces the text colour set there for the "on" state. The
    // shared radio group makes switching one tab on switch the other off.
    for (auto* tab : { &factoryTab, &userTab })
    {
        tab->setRadioGroupId (tabRadioGroup);
        tab->setClickingTogglesState (true);
        tab->setColour (juce::TextButton::textColourOnId, ColorPalette::textBrightest);
    }
    factoryTab.setToggleState (true, juce::dontSendNotification);

    list.setColour (juce::ComboBox::backgroundColourId, ColorPalette::glassPanelFill);
    list.setColour (juce::ComboBox::textColourId, ColorPalette::textPrimary);
    list.setColour (juce::ComboBox::outlineColourId, ColorPalette::glassBorder);
    list.setColour (juce::ComboBox::arrowColourId, ColorPalette::textTertiary);
    list.setColour (juce::ComboBox::focusedOutlineColourId, ColorPalette::glassBorderBlue);
    addAndMakeVisible (list);

    factoryTab.onClick = [this] { showMode (true); };
    userTab.onClick = [this] { showMode (false); };
    list.onChange = [this] { presetChosen(); };
    saveButton.onClick = [this] { openSavePrompt(); };
    deleteButton.onClick = [this] { openDeleteConfirmation(); };
    // Last, so that the list is first filled when the tabs, colours and handlers are set up.
    refreshPresetList();
}

PresetBrowserComponent::~PresetBrowserComponent() = default;

void PresetBrowserComponent::showMode (bool factory)
{
    factoryMode = factory;
    refreshPresetList();
}

void PresetBrowserComponent::refreshPresetList()
{
    // Without the flag, clearing would report a change and run presetChosen in the middle of the
    // rebuild.
    list.clear (juce::dontSendNotification);
    userPresetFiles.clear();
    const auto current = manager.getCurrentPresetName();

    if (factoryMode)
    {
        const auto names = manager.getFactoryPresetNames();
        // Ids start at 1 because ComboBox uses 0 for "nothing selected".
        for (int i = 0; i < names.size(); ++i)
            list.addItem (names[i], i + 1);
        // A current preset that is not a factory one leaves the list without a selection.
        if (const int index = names.indexOf (current); index >= 0)
            list.setSelectedId (index + 1, juce::dontSendNotification);
        saveButton.setEnabled (false);
        deleteButton.setEnabled (false);
    }
    else
    {
        // Kept as the snapshot the items are made from: item id k stands for userPresetFiles[k -
        // 1] until the next refresh.
        userPresetFiles = manager.getUserPresets();
        int selected = 0;
        for (int i = 0; i < userPresetFiles.size(); ++i)
        {
            const auto name = userPresetFiles[i].getFileNameWithoutExtension();
            list.addItem (name, i + 1);
            // The first match wins when two files share a name without their extension; 0 means
            // none has been found yet.
            if (selected == 0 && name == current)
                selected = i + 1;
        }
        if (selected > 0)
            list.setSelectedId (selected, juce::dontSendNotification);
        saveButton.setEnabled (true);
        // Enabled whenever there are files, even with none selected; openDeleteConfirmation then
        // does nothing.
        deleteButton.setEnabled (! userPresetFiles.isEmpty());
    }
    repaint();
}

// Only a change made in the list itself comes here: refreshes select without notification.
void PresetBrowserComponent::presetChosen()
{
    const int k = list.getSelectedId();
    if (k <= 0)
        return;
    if (factoryMode)
    {
        // The names are asked for again rather than kept, so the id is checked against the present
        // count before it is used as an index.
        const auto names = manager.getFactoryPresetNames();
        if (k > names.size())
            return;
        manager.loadFactoryPreset (names[k - 1]);
    }
    else
    {
        if (k > userPresetFiles.size())
            return;
        // A file removed since the last refresh fails here, without a message.
        manager.loadPreset (userPresetFiles[k - 1]);
    }
    // The callback is optional, and calling an empty std::function would throw.
    if (onPresetLoaded)
        onPresetLoaded();
}

void PresetBrowserComponent::openSavePrompt()
{
    // Allocated with plain new because enterModalState is told below, by its last argument, to
    // delete the window once it is dismissed.
    auto* window = new juce::AlertWindow ("Save Preset", "Enter a name for this preset:", juce::MessageBoxIconType::NoIcon);
    window->addTextEditor ("presetName", manager.getCurrentPresetName(), "Name:");
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    ui::styleAlertFor (*window, *this);
    window->setColour (juce::AlertWindow::outlineColourId, ColorPalette::borderMedium);
    // The answer arrives after this method has returned, and the browser may have been closed by
    // then; the SafePointer turns null in that case. The plain window pointer is still good in the
    // callback, as JUCE deletes the window only after its callbacks have run.
    juce::Component::SafePointer<PresetBrowserComponent> self (this);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([self, window] (int result) {
                                 if (self != nullptr && result == 1)
                                     self->saveAnswered (window->getTextEditorContents ("presetName"));
                             }),
                             true);
}

void PresetBrowserComponent::saveAnswered (const juce::String& typedName)
{
    const auto name = typedName.trim();
    // A name of nothing but white space counts as no answer and leaves the mode and list as they
    // were.
    if (name.isEmpty())
        return;
    manager.savePreset (name); // a failed write simply does not show in the list
    // Switches to the user presets so that the saved one can be seen. The tabs are set without
    // notification because the mode is set here and one refresh follows.
    factoryMode = false;
    userTab.setToggleState (true, juce::dontSendNotification);
    factoryTab.setToggleState (false, juce::dontSendNotification);
    refreshPresetList();
}

void PresetBrowserComponent::openDeleteConfirmation()
{
    const int k = list.getSelectedId();
    // Covers a click with nothing selected, and keeps the index below within the array.
    if (factoryMode || userPresetFiles.isEmpty() || k <= 0 || k > userPresetFiles.size())
        return;
    // Copied now, so the file named in the question is the one deleted, even if a refresh reorders
    // the array while the window is open.
    const auto file = userPresetFiles[k - 1];
    auto* window = new juce::AlertWindow ("Delete Preset", "Delete preset \"" + file.getFileNameWithoutExtension() + "\"?",
                                          juce::MessageBoxIconType::WarningIcon);
    // Unlike Save in the other window, Delete gets no shortcut key; Escape is bound to Cancel.
    window->addButton ("Delete", 1);
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    ui::styleAlertFor (*window, *this);
    juce::Component::SafePointer<PresetBrowserComponent> self (this);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([self, file] (int result) {
                                 if (self == nullptr || result != 1)
                                     return;
                                 // Delete first, then refresh, so that the list is rebuilt without
                                 // the file.
                                 self->manager.deletePreset (file);
                                 self->refreshPresetList();
                             }),
                             true);
}

void PresetBrowserComponent::resized()
{
    auto area = getLocalBounds().withTrimmedLeft (4).withTrimmedRight (4).withTrimmedTop (2);
    const auto splitRow = [] (juce::Rectangle<int> row, juce::Component& left, juce::Component& right) {
        // A row of 193 gives 94 to the left, a gap of 4 and 95 to the right, which takes the odd
        // pixel. The lower limit of 0 matters for rows narrower than the gap.
        const int leftWidth = juce::jmax (0, (row.getWidth() - 4) / 2);
        left.setBounds (row.removeFromLeft (leftWidth));
        row.removeFromLeft (4);
        right.setBounds (row);
    };
    // The three rows need 82 pixels in height: 2 at the top, three times 24 and two gaps of 4. In
    // less, removeFromTop hands out what is left, and the lower rows shrink to nothing.
    splitRow (area.removeFromTop (24), factoryTab, userTab);
    area.removeFromTop (4);
    list.setBounds (area.removeFromTop (24));
    area.removeFromTop (4);
    splitRow (area.removeFromTop (24), saveButton, deleteButton);
}

void PresetBrowserComponent::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setGradientFill (juce::ColourGradient::vertical (ColorPalette::glassPanelTop, bounds.getY(), ColorPalette::glassPanelBottom,
                                                       bounds.getBottom()));
    g.fillRect (bounds);
    // The glow covers at most the top 12 pixels, and less in a lower panel so that it does not run
    // past the bottom.
    const float glow = juce::jmin (12.0f, bounds.getHeight());
    g.setGradientFill (juce::ColourGradient::vertical (ColorPalette::glassInnerGlow, bounds.getY(), juce::Colours::transparentBlack,
                                                       bounds.getY() + glow));
    g.fillRect (bounds.withHeight (glow));
    // Drawn last, so that the bright line of one pixel lies on top of both gradients.
    g.setColour (ColorPalette::glassTopShine);
    g.fillRect (bounds.withHeight (juce::jmin (1.0f, bounds.getHeight())));
}
