// The Theme tab: the theme files of the Themes folder, six sliders over the
// parameters the whole palette is derived from, and saving the current
// parameters as a theme file of the user's. Every change applies at once
// (palette, preferences, a repaint of the window), also during a drag.
// Message thread.

#include "settings/SettingsMenuComponent.h"

#include "processor/ProcessorFacets.h"
#include "processor/UserSettings.h"
#include "theme/ColorPalette.h"

namespace
{
// One slider as data. The member pointer names the ThemeParams field the slider edits, so the same
// few lines can read and write any of them.
struct ThemeSliderSpec
{
    const char* header;
    double minimum, maximum, step;
    float ThemeParams::*value;
};

// The row index ties everything together: row k sets up themeSliders[k], fills it from the theme,
// takes its value back and gives the heading painted above it. The loops run to
// themeSliders.size() and index this table unchecked, so the two must keep the same length and
// order.
constexpr ThemeSliderSpec themeSliderSpecs[6] = {
    { "Hue", 0.0, 360.0, 1.0, &ThemeParams::hueBase },
    { "Accent Hue", 0.0, 360.0, 1.0, &ThemeParams::hueAccent },
    { "Brightness", 0.5, 1.5, 0.01, &ThemeParams::brightness },
    { "Surface Saturation", 0.0, 2.0, 0.01, &ThemeParams::saturation },
    { "Accent Saturation", 0.0, 2.0, 0.01, &ThemeParams::saturationAccent },
    { "Contrast", 0.5, 1.5, 0.01, &ThemeParams::contrast },
};
} // namespace

// The controls are added with addChildComponent, which leaves them hidden until showThemeTab turns
// them on.
void SettingsMenuComponent::buildThemeTab()
{
    styleComboBox (themePresetCombo);
    themePresetCombo.onChange = [this] { chooseThemePreset(); };
    addChildComponent (themePresetCombo);

    for (size_t k = 0; k < themeSliders.size(); ++k)
    {
        auto& slider = themeSliders[k];
        const auto& spec = themeSliderSpecs[k];
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 40, 20);
        slider.setRange (spec.minimum, spec.maximum, spec.step);
        slider.setColour (juce::Slider::backgroundColourId, ColorPalette::surfaceInput);
        slider.setColour (juce::Slider::trackColourId, ColorPalette::surfaceSlider);
        slider.setColour (juce::Slider::thumbColourId, ColorPalette::sliderThumb);
        slider.setColour (juce::Slider::textBoxTextColourId, ColorPalette::textSecondary);
        slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        // The index is captured by value, so each slider's callback keeps its own row after the
        // loop ends.
        slider.onValueChange = [this, k] { themeSliderMoved ((int) k); };
        // A drag is bracketed by two calls, true at its start and false at its end. The value
        // changes in between go through onValueChange as usual.
        slider.onDragStart = [this] {
            if (onLivePreviewChanged)
                onLivePreviewChanged (true);
        };
        slider.onDragEnd = [this] {
            if (onLivePreviewChanged)
                onLivePreviewChanged (false);
        };
        addChildComponent (slider);
    }
    // Must follow the loop: setValue clamps to the slider's range and snaps to its step, so the
    // ranges have to be in place first.
    setThemeSlidersFromTheme();

    saveThemeButton.setButtonText (TRANS ("Save Theme..."));
    styleActionButton (saveThemeButton);
    saveThemeButton.onClick = [this] {
        auto* window = new juce::AlertWindow ("Save Theme", "Enter a name for this theme:",
                                              juce::MessageBoxIconType::QuestionIcon);
        window->addTextEditor ("name", ThemeManager::getInstance().getCurrentParams().name, "Theme name:");
        window->addButton ("Save", 1);
        window->addButton ("Cancel", 0);
        // The dialog runs asynchronously and the menu may be deleted while it is open; the
        // SafePointer then reads null. The raw window pointer stays valid in the callback, because
        // a window deleted on dismissal is deleted only after its callbacks have run.
        juce::Component::SafePointer<SettingsMenuComponent> menu (this);
        window->enterModalState (true, juce::ModalCallbackFunction::create ([menu, window] (int result) {
                                     if (menu == nullptr || result != 1)
                                         return;
                                     if (auto* editor = window->getTextEditor ("name"))
                                         menu->saveThemeAs (editor->getText());
                                 }),
                                 true);
    };
    addChildComponent (saveThemeButton);
}

// Sets the sliders without notification. A notified change would run themeSliderMoved, which would
// write the snapped value back into the theme and save it. A brightness of 1.234, for example,
// shows as 1.23 while the theme keeps 1.234 until that slider is moved.
void SettingsMenuComponent::setThemeSlidersFromTheme()
{
    const auto& params = ThemeManager::getInstance().getCurrentParams();
    for (size_t k = 0; k < themeSliders.size(); ++k)
        themeSliders[k].setValue (params.*themeSliderSpecs[k].value, juce::dontSendNotification);
}

void SettingsMenuComponent::repaintTopLevel()
{
    if (auto* top = getTopLevelComponent())
        top->repaint();
}

// Changes one field in a copy of the current parameters, so the other five keep their exact values
// and are not read back from their snapped sliders. The save takes no parameters, so the new ones
// must be set in the manager first.
void SettingsMenuComponent::themeSliderMoved (int index)
{
    auto& themes = ThemeManager::getInstance();
    auto params = themes.getCurrentParams();
    params.*themeSliderSpecs[index].value = (float) themeSliders[(size_t) index].getValue();
    // Recomputes the palette and tells the interface.
    themes.setCurrentParams (params);
    processor.getUserSettings().saveCurrentThemeToUserPreferences();
    repaintTopLevel();
}

// Fills the list and themePresets together, so an item's position is also its index in the vector.
// Item ids are that index plus one, because a combo box reserves id 0 for "nothing selected": the
// third theme gets id 3. Nothing here notifies, since a notification would load a theme through
// chooseThemePreset.
void SettingsMenuComponent::refreshThemePresetList()
{
    themePresetCombo.clear (juce::dontSendNotification);
    themePresets = ThemeManager::getInstance().getAvailableThemes();
    for (size_t i = 0; i < themePresets.size(); ++i)
        themePresetCombo.addItem (themePresets[i].name, (int) i + 1);

    const auto currentPath = ThemeManager::getInstance().getCurrentThemePath();
    // Returns the combo id of the first match, or 0 when there is none.
    const auto find = [this] (auto matches) -> int {
        for (size_t i = 0; i < themePresets.size(); ++i)
            if (matches (themePresets[i]))
                return (int) i + 1;
        return 0;
    };
    // The path is compared first, as it tells apart themes that share a name. Without a path or a
    // match the entry named "Default" is taken, and if that is absent too, nothing is selected.
    int id = currentPath.isNotEmpty() ? find ([&] (const ThemeInfo& t) { return t.path == currentPath; }) : 0;
    if (id == 0)
        id = find ([] (const ThemeInfo& t) { return t.name == "Default"; });
    if (id > 0)
        themePresetCombo.setSelectedId (id, juce::dontSendNotification);
}

void SettingsMenuComponent::chooseThemePreset()
{
    // The index is -1 when no item is selected.
    const int index = themePresetCombo.getSelectedItemIndex();
    if (index < 0 || index >= (int) themePresets.size())
        return;
    // The load comes before the other steps because the sliders are filled from the manager's
    // current parameters.
    ThemeManager::getInstance().loadTheme (themePresets[(size_t) index].path);
    setThemeSlidersFromTheme();
    processor.getUserSettings().saveCurrentThemeToUserPreferences();
    repaintTopLevel();
}

// Replaces blanks and path separators so that the name stays a single file name; getChildFile
// would take a slash as a step into a subfolder. "Night: Blue/2" becomes "Night__Blue_2.json".
juce::String SettingsMenuComponent::themeFileName (const juce::String& name)
{
    auto file = name;
    for (const char* unsafe : { " ", "\t", "/", "\\", ":" })
        file = file.replace (unsafe, "_");
    return file + ".json";
}

// Returns whether the file was written. A name that is blank after trimming returns false at once,
// with nothing changed and no message.
bool SettingsMenuComponent::saveThemeAs (const juce::String& typedName)
{
    const auto name = typedName.trim();
    if (name.isEmpty())
        return false;
    auto& themes = ThemeManager::getInstance();
    auto params = themes.getCurrentParams();
    params.name = name;
    params.author = "User";
    // Set before saving, because saveTheme is handed only a path. The second call below adds the
    // file's path, which refreshThemePresetList then uses to select the new entry.
    themes.setCurrentParams (params);

    const auto file = themes.getThemesDirectory().getChildFile (themeFileName (name));
    const bool saved = themes.saveTheme (file.getFullPathName());
    // A failed write keeps the theme in memory without a file of its own.
    themes.setCurrentParams (params, saved && file.existsAsFile() ? file.getFullPathName() : juce::String());
    processor.getUserSettings().saveCurrentThemeToUserPreferences();
    refreshThemePresetList();
    if (! saved && showMessage)
        showMessage ("Save Theme", TRANS ("Theme could not be saved."));
    return saved;
}

// The list and sliders are refreshed on each showing, so theme files and parameters changed in the
// meantime are picked up.
void SettingsMenuComponent::showThemeTab()
{
    refreshThemePresetList();
    setThemeSlidersFromTheme();
    themePresetCombo.setVisible (true);
    for (auto& slider : themeSliders)
        slider.setVisible (true);
    saveThemeButton.setVisible (true);
}

// The vertical positions pair with those in paintThemeTab: heading k is at 44 + 44k and its slider
// 20 pixels lower. The last slider spans 284 to 308, just above the button at 310, so another row
// would need the button moved.
void SettingsMenuComponent::layoutThemeTab()
{
    const int w = getWidth();
    themePresetCombo.setBounds (88, 22, w - 96, 20);
    for (size_t k = 0; k < themeSliders.size(); ++k)
        themeSliders[k].setBounds (88, 64 + 44 * (int) k, w - 96, 24);
    saveThemeButton.setBounds (88, 310, 100, 20);
}

void SettingsMenuComponent::paintThemeTab (juce::Graphics& g) const
{
    paintSectionHeader (g, "Preset", 0);
    for (size_t k = 0; k < themeSliders.size(); ++k)
        paintSectionHeader (g, themeSliderSpecs[k].header, 44 + 44 * (int) k);
}
