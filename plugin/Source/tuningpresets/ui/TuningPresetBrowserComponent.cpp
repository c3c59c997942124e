/*
 * Lists factory and user tunings in one combo box, hands the chosen one to the owner through
 * onPresetLoaded, and saves or deletes user tunings. The item ids tie it together: 1 to
 * factoryCount are factory entries, and higher ids index userPresetFiles. The list, that array and
 * the count must therefore change together, which refreshList does. Saving and deleting open a
 * modal window and return at once; the work happens in the window's callback, which then rebuilds
 * the list.
 */
#include "tuningpresets/ui/TuningPresetBrowserComponent.h"

#include "theme/ColorPalette.h"
#include "ui/AlertStyle.h"
#include "ui/UiFont.h"

TuningPresetBrowserComponent::TuningPresetBrowserComponent (TuningPresetManager& m) : manager (m)
{
    label.setText (TRANS ("Tuning:"), juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, ColorPalette::textTertiary);
    label.setFont (ui::font (11.0f));
    label.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (label);

    list.setColour (juce::ComboBox::backgroundColourId, ColorPalette::surfaceInput);
    list.setColour (juce::ComboBox::textColourId, ColorPalette::textPrimary);
    list.setColour (juce::ComboBox::outlineColourId, ColorPalette::borderMedium);
    list.setColour (juce::ComboBox::arrowColourId, ColorPalette::textTertiary);
    list.setColour (juce::ComboBox::focusedOutlineColourId, ColorPalette::focusOutline);
    addAndMakeVisible (list);

    for (auto* b : { &saveButton, &deleteButton })
    {
        b->setColour (juce::TextButton::buttonColourId, ColorPalette::borderSubtle);
        b->setColour (juce::TextButton::buttonOnColourId, ColorPalette::surfaceHover);
        b->setColour (juce::TextButton::textColourOffId, ColorPalette::textTertiary);
        addAndMakeVisible (b);
    }
    saveButton.setButtonText (TRANS ("Save"));
    deleteButton.setButtonText (TRANS ("Del"));

    list.onChange = [this] { entryChosen(); };
    saveButton.onClick = [this] { onSaveClicked(); };
    deleteButton.onClick = [this] { onDeleteClicked(); };
    // Fills the list once the controls are set up; it can be called again whenever the presets
    // change.
    refreshList();
}

TuningPresetBrowserComponent::~TuningPresetBrowserComponent() = default;

// Ids start at 1 because JUCE uses 0 for no selection. With 3 factory and 2 user tunings, the ids
// are 1 to 3 and 4 to 5. All changes are silent, so rebuilding the list does not load a tuning.
void TuningPresetBrowserComponent::refreshList()
{
    list.clear (juce::dontSendNotification);
    userPresetFiles.clear();

    const auto& names = TuningPresetManager::getFactoryNames();
    for (int i = 0; i < names.size(); ++i)
        list.addItem ("[F] " + names[i], i + 1);
    factoryCount = names.size();
    list.addSeparator();

    userPresetFiles = manager.getUserPresets();
    for (int i = 0; i < userPresetFiles.size(); ++i)
        list.addItem (userPresetFiles[i].getFileNameWithoutExtension(), factoryCount + i + 1);

    if (manager.currentName.isNotEmpty())
    {
        // Factory names are searched first, so a user file with the same name as a factory tuning
        // is not the one selected.
        if (const int factory = names.indexOf (manager.currentName); factory >= 0)
            list.setSelectedId (factory + 1, juce::dontSendNotification);
        else
            for (int i = 0; i < userPresetFiles.size(); ++i)
                if (userPresetFiles[i].getFileNameWithoutExtension() == manager.currentName)
                {
                    list.setSelectedId (factoryCount + i + 1, juce::dontSendNotification);
                    break;
                }
    }
    // Factory entries cannot be deleted. With nothing selected the id is 0, which also disables
    // the button.
    deleteButton.setEnabled (list.getSelectedId() > factoryCount);
    repaint();
}

void TuningPresetBrowserComponent::entryChosen()
{
    const int id = list.getSelectedId();
    if (id <= 0)
        return;
    deleteButton.setEnabled (id > factoryCount);

    TuningPresetManager::TuningData preset;
    if (id > factoryCount)
    {
        // Reverses the numbering of refreshList: with 3 factory entries, id 5 gives index 1.
        const int index = id - factoryCount - 1;
        if (index >= userPresetFiles.size())
            return;
        preset = manager.load (userPresetFiles[index]);
    }
    else
    {
        preset = manager.loadFactory (TuningPresetManager::getFactoryNames()[id - 1]);
    }
    // A tuning without intervals counts as not loaded, so the owner keeps what it has.
    if (! preset.intervals.empty() && onPresetLoaded)
        onPresetLoaded (preset);
}

// The window is allocated here but not deleted here: the last argument of enterModalState makes
// JUCE delete it once it is dismissed.
void TuningPresetBrowserComponent::onSaveClicked()
{
    auto* window = new juce::AlertWindow (TRANS ("Save Tuning Preset"), TRANS ("Enter a name for this tuning:"),
                                          juce::MessageBoxIconType::NoIcon);
    window->addTextEditor ("tuningName", manager.currentName, TRANS ("Name:"));
    window->addButton (TRANS ("Save"), 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (TRANS ("Cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
    ui::styleAlertFor (*window, *this);
    window->setColour (juce::AlertWindow::outlineColourId, ColorPalette::borderMedium);
    // The result is the number given to the button, 1 for Save and 0 for Cancel. The window still
    // exists during this callback, so its text can be read.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([this, window] (int result) {
                                 saveAnswered (*window, result);
                             }),
                             true);
}

void TuningPresetBrowserComponent::saveAnswered (juce::AlertWindow& window, int result)
{
    if (result != 1)
        return;
    const auto name = window.getTextEditorContents ("tuningName").trim();
    // A name of blanks alone is empty after trimming and saves nothing. getIntervals is required,
    // while a missing getSubIntervals just gives an empty list.
    if (name.isEmpty() || ! getIntervals)
        return;
    const auto subIntervals = getSubIntervals ? getSubIntervals() : std::vector<Sonvale::IntervalRatio> {};
    const auto intervals = getIntervals();
    manager.saveUserPreset (name, intervals, subIntervals); // a failed write is not reported
    refreshList();
}

void TuningPresetBrowserComponent::onDeleteClicked()
{
    const int index = list.getSelectedId() - factoryCount - 1;
    // Checks again that a user entry is selected, since index would be negative for a factory
    // entry or for no selection.
    if (list.getSelectedId() <= factoryCount || index >= userPresetFiles.size())
        return;
    const auto file = userPresetFiles[index];
    auto* window = new juce::AlertWindow ("Delete Tuning",
                                          "Delete tuning \"" + file.getFileNameWithoutExtension() + "\"?",
                                          juce::MessageBoxIconType::WarningIcon);
    window->addButton ("Delete", 1);
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    ui::styleAlertFor (*window, *this);
    // The file is captured by value, so the answer applies to the tuning named in the question
    // even if the list is rebuilt in the meantime.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([this, file] (int result) {
                                 if (result != 1)
                                     return;
                                 // The file may have disappeared while the question was open; the
                                 // list is refreshed either way.
                                 if (file.existsAsFile())
                                     file.deleteFile();
                                 refreshList();
                             }),
                             true);
}

// Two rows, 24 px and 22 px high with 2 px between them, so 48 px shows everything. The buttons
// are placed from the right edge: at a width of 200, Del starts at 148 and Save at 96. The limits
// keep widths and heights from going negative in a small area.
void TuningPresetBrowserComponent::resized()
{
    auto area = getLocalBounds();
    auto row = area.removeFromTop (juce::jmin (area.getHeight(), 24));
    const int labelWidth = juce::jmin (getWidth(), 48);
    label.setBounds (row.getX(), row.getY(), labelWidth, row.getHeight());
    list.setBounds (row.getX() + labelWidth + 4, row.getY(), juce::jmax (0, getWidth() - labelWidth - 8), row.getHeight());

    area.removeFromTop (juce::jmin (area.getHeight(), 2));
    const int buttonHeight = juce::jmin (area.getHeight(), 22);
    const int delWidth = juce::jlimit (0, 48, getWidth() - 8);
    const int delX = getWidth() - 4 - delWidth;
    deleteButton.setBounds (delX, area.getY(), delWidth, buttonHeight);
    const int saveWidth = juce::jlimit (0, 48, delX - 4);
    saveButton.setBounds (delX - 4 - saveWidth, area.getY(), saveWidth, buttonHeight);
}
