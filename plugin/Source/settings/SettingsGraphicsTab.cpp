// The Graphics tab: seven switches for costly or optional drawing and for
// hosted plug-in windows, each a user preference saved at once; and the
// System tab's Display controls for GPU drawing and the interface scale.
// The views read the switches where they draw. Message thread.

#include "settings/SettingsMenuComponent.h"

#include "processor/ProcessorFacets.h"
#include "processor/TunedOutput.h"
#include "processor/UserSettings.h"
#include "theme/ColorPalette.h"

#include <cmath>

namespace
{
// Drives the tab from one table: each row ties a toggle to its getter and setter in the user
// preferences, and building, showing, layout and painting walk the rows. A click writes the
// preference and then, for rows that ask for it, calls onGraphicsSettingsChanged; showGraphicsTab
// reads the preferences back into the toggles. The display controls stand apart from the table:
// the GPU switch writes a processor parameter, the scale combo writes the user settings, and
// syncDisplayControls refreshes both.
struct GraphicsSwitch
{
    const char* header; // nullptr: below the toggle before it
    // A header sits 20 px above its toggle, as with 44 and 64; a further toggle follows 24 px
    // below the last, at 88. headerY is not read when header is null.
    int headerY, toggleY;
    // noexcept is part of the pointer's type since C++17, so a getter has to be const and noexcept
    // to fit here.
    bool (UserPreferences::*get)() const noexcept;
    void (UserPreferences::*set) (bool);
    bool repaintsViews;
};

// Row i belongs to graphicsToggles[i] and graphicsToggleCaptions[i], so the three keep one order.
// A missing row would compile and leave null member pointers.
constexpr GraphicsSwitch graphicsSwitches[SettingsMenuComponent::numGraphicsToggles] = {
    { "Notes", 0, 20, &UserPreferences::getGlassmorphismEnabled, &UserPreferences::setGlassmorphismEnabled, true },
    { "Links", 44, 64, &UserPreferences::getLinkGlowEnabled, &UserPreferences::setLinkGlowEnabled, true },
    { nullptr, 0, 88, &UserPreferences::getAdvancedLinkMode, &UserPreferences::setAdvancedLinkMode, true },
    { "Pitch Bends", 112, 132, &UserPreferences::getFullQualityBendsEnabled,
      &UserPreferences::setFullQualityBendsEnabled, true },
    { "Sidebar", 156, 176, &UserPreferences::getTrackMetersEnabled, &UserPreferences::setTrackMetersEnabled, true },
    { "Plugin Windows", 200, 220, &UserPreferences::getHostedPluginWindowsAlwaysOnTop,
      &UserPreferences::setHostedPluginWindowsAlwaysOnTop, false },
    { nullptr, 0, 244, &UserPreferences::getUseGenericHostedPluginEditors,
      &UserPreferences::setUseGenericHostedPluginEditors, false },
};

// Entry i has the combo id i + 1. The combo's handler computes the scale from the id instead of
// reading this list, so steps and count have to change in both places.
constexpr int uiScalePercents[] = { 75, 100, 125, 150, 175, 200, 225, 250 };
} // namespace

const char* const SettingsMenuComponent::graphicsToggleCaptions[numGraphicsToggles] = {
    "Glassmorphism",        "Link glow",   "Advanced link lines", "Full quality pitch bends",
    "Track meters",         "Hosted plugin windows stay on top", "Use generic hosted plug-in editors",
};

void SettingsMenuComponent::buildGraphicsControls()
{
    for (int i = 0; i < numGraphicsToggles; ++i)
    {
        auto& toggle = graphicsToggles[(size_t) i];
        toggle.setButtonText (TRANS (graphicsToggleCaptions[i]));
        styleToggle (toggle);
        toggle.onClick = [this, i, &toggle] {
            const auto& entry = graphicsSwitches[i];
            // Each setter writes the preferences file itself.
            (processor.getUserSettings().getUserPreferences().*entry.set) (toggle.getToggleState());
            // The setter has run by now, so views that repaint read the new value.
            if (entry.repaintsViews && onGraphicsSettingsChanged)
                onGraphicsSettingsChanged();
        };
        addChildComponent (toggle);
    }

    openGLToggle.setButtonText (TRANS ("GPU Acceleration"));
    styleToggle (openGLToggle);
    openGLToggle.onClick = [this] {
        const bool on = openGLToggle.getToggleState();
        processor.getTunedOutput().setParameterNotifying ("useOpenGL", on ? 1.0f : 0.0f);
        if (onOpenGLChanged)
            onOpenGLChanged (on);
    };
    addChildComponent (openGLToggle);

    // A JUCE combo box uses id 0 for no selection, so ids start at 1.
    int id = 1;
    for (int percent : uiScalePercents)
        uiScaleCombo.addItem (juce::String (percent) + "%", id++);
    styleComboBox (uiScaleCombo);
    uiScaleCombo.setColour (juce::ComboBox::textColourId, ColorPalette::textSecondary);
    uiScaleCombo.onChange = [this] {
        const int chosen = uiScaleCombo.getSelectedId();
        if (chosen < 1 || chosen > 8)
            return;
        // Id 4 gives 0.75 + 0.25 * 3 = 1.5, the 150 % entry.
        const float scale = 0.75f + 0.25f * (float) (chosen - 1);
        processor.getUserSettings().setUIScaleFactor (scale);
        if (onUIScaleChanged)
            onUIScaleChanged (scale);
    };
    addChildComponent (uiScaleCombo);
    syncDisplayControls();
}

int SettingsMenuComponent::uiScaleIdFor (float scale)
{
    // Rounding absorbs float error, so a stored 1.25 matches 125 and gets id 3.
    const int percent = (int) std::lround (100.0 * scale);
    for (int i = 0; i < 8; ++i)
        if (uiScalePercents[i] == percent)
            return i + 1;
    // A scale off the list, such as 1.1, shows as 100 %; the stored value stays as it is.
    return 2;
}

void SettingsMenuComponent::syncDisplayControls()
{
    openGLToggle.setToggleState (processor.getRawParameterValue ("useOpenGL", 1.0f) > 0.5f, juce::dontSendNotification);
    uiScaleCombo.setSelectedId (uiScaleIdFor (processor.getUserSettings().getUIScaleFactor()), juce::dontSendNotification);
}

void SettingsMenuComponent::showGraphicsTab()
{
    const auto& prefs = processor.getUserSettings().getUserPreferences();
    for (int i = 0; i < numGraphicsToggles; ++i)
    {
        auto& toggle = graphicsToggles[(size_t) i];
        // A notification here could run the click handler and write the preferences file on merely
        // showing the tab.
        toggle.setToggleState ((prefs.*graphicsSwitches[i].get)(), juce::dontSendNotification);
        toggle.setVisible (true);
    }
}

void SettingsMenuComponent::layoutGraphicsTab()
{
    for (int i = 0; i < numGraphicsToggles; ++i)
        graphicsToggles[(size_t) i].setBounds (88, graphicsSwitches[i].toggleY, getWidth() - 96, 22);
}

void SettingsMenuComponent::paintGraphicsTab (juce::Graphics& g) const
{
    for (const auto& entry : graphicsSwitches)
        if (entry.header != nullptr)
            paintSectionHeader (g, TRANS (entry.header), entry.headerY);
}
