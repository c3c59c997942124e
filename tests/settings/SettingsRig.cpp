/*
 * Builds a real processor in a temporary home with a settings menu on top, and gives tests short
 * ways to act on the menu as a user would. Input goes directly to the controls' handlers, so no
 * window is needed. Changes made on the processor's side reach the menu through resync, which also
 * fits its height again.
 */
#include "SettingsRig.h"

#include "commands/CommandServer.h"
#include "harmony/IntervalSettings.h"
#include "processor/CommandServerMaker.h"
#include "processor/DirtyMarks.h"
#include "processor/HarmonyTools.h"
#include "support/DisplayShots.h"
#include "support/MessagePump.h"
#include "support/ScopedTempHome.h"

namespace settingstest
{
namespace
{
// The command server is installed here because this runs while the processor's arguments are
// evaluated, and so before the processor exists.
ProcessorFlavour flavourFor (bool withCommandServer)
{
    if (! withCommandServer)
        return ProcessorFlavour::pluginIn ("/usr/bin/some-host");
    CommandServer::installAsCommandServer();
    return ProcessorFlavour::pluginIn ({});
}
} // namespace

// The home comes first, so that the processor already finds the temporary folders when it is made,
// and the menu comes last because it holds on to the processor.
MenuRig::MenuRig (int width, bool withCommandServer)
    : home (std::make_unique<zibrotest::ScopedTempHome>()),
      p (createProcessor (flavourFor (withCommandServer))),
      menu (std::make_unique<SettingsMenuComponent> (*p))
{
    // The maker is process-wide, so it is cleared once this processor is made and does not carry
    // over to the next rig.
    setCommandServerMaker (nullptr);
    menu->setSize (width, SettingsMenuComponent::minimumHeight);
    menu->resizeForChips();
}

MenuRig::~MenuRig()
{
    // The menu refers to the processor and has to go first. The pump then delivers what both left
    // in the queue while the temporary home still exists.
    menu.reset();
    p.reset();
    zibrotest::pumpPending();
}

Sonvale::harmony::IntervalSettings& MenuRig::intervals() { return p->getHarmonyTools().getIntervalSettings(); }

// Modes count from 0 and combo ids from 1, so mode 1 selects id 2.
void MenuRig::chooseMode (int mode) { menu->ratioSourceCombo.setSelectedId (mode + 1, juce::sendNotificationSync); }

void MenuRig::resync()
{
    menu->syncFromProcessor();
    menu->resizeForChips();
}

void MenuRig::enter (const juce::String& text, bool sub)
{
    auto& field = sub ? menu->subIntervalField : menu->intervalField;
    field.setText (text, juce::dontSendNotification);
    field.onReturnKey();
}

void MenuRig::press (juce::Point<int> at) { pressOn (*menu, at); }

// Sends a single left press with no release after it, at a position in the component's own
// coordinates.
void pressOn (juce::Component& c, juce::Point<int> at)
{
    const auto now = juce::Time::getCurrentTime();
    c.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(),
                                   juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                                   at.toFloat(), now, 1, false));
}

std::uint64_t MenuRig::sessionEditMark() { return p->getDirtyMarks().getSessionEditMark(); }

// Looks at direct children and their own visible flag, so it also works when the component is not
// on screen.
juce::Array<juce::Component*> visibleChildren (juce::Component& c)
{
    juce::Array<juce::Component*> shown;
    for (auto* child : c.getChildren())
        if (child->isVisible())
            shown.add (child);
    return shown;
}

juce::Image render (juce::Component& c, float scale) { return c.createComponentSnapshot (c.getLocalBounds(), true, scale); }

juce::File shotsFolder() { return zibrotest::shotsFolder ("ZIBRO_SETTINGS_SHOTS", "settings-shots"); }
} // namespace settingstest
