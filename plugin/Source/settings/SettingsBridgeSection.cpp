// The System tab's DAW bridge section: connecting the processor to the
// bridge on two local UDP ports and its sync mode. The three transfers
// (notes out, a clip in, the tuning out) need the bridge's exchange, which
// is not built yet: their buttons stay disabled and say so. Message thread.

#include "settings/SettingsMenuComponent.h"

#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

namespace
{
// Moves connection settings between the section's controls and the program services.
// buildBridgeSection fills the port fields with the two defaults and adds the controls hidden; a
// click on the connect toggle reads the fields through bridgePortFrom and hands the ports to the
// services, whose answer decides whether the toggle stays on. syncBridgeSection goes the other way
// and overwrites toggles and ports with what the services hold. Layout and painting share fixed y
// positions, so a row that moves in one has to move in the other.
constexpr int defaultReceivePort = 8000, defaultSendPort = 8001;
}

void SettingsMenuComponent::buildBridgeSection()
{
    bridgeConnectToggle.setButtonText (TRANS ("Connect"));
    bridgeConnectToggle.setColour (juce::ToggleButton::textColourId, ColorPalette::textTertiary);
    bridgeConnectToggle.setColour (juce::ToggleButton::tickColourId, ColorPalette::bitwigGreen);
    bridgeConnectToggle.onClick = [this] { bridgeConnectClicked(); };

    for (auto* field : { &bridgeReceivePortField, &bridgeSendPortField })
    {
        styleTextEditor (*field);
        // Five digits admit 65535 but also 99999, so bridgePortFrom still has to check the range.
        field->setInputRestrictions (5, "0123456789");
    }
    bridgeReceivePortField.setText (juce::String (defaultReceivePort), juce::dontSendNotification);
    bridgeSendPortField.setText (juce::String (defaultSendPort), juce::dontSendNotification);

    bridgeSendButton.setButtonText (TRANS ("Send (WIP)"));
    bridgeImportButton.setButtonText (TRANS ("Import (WIP)"));
    bridgeSendTuningButton.setButtonText (TRANS ("Send Tuning (WIP)"));
    for (auto* b : { &bridgeSendButton, &bridgeImportButton, &bridgeSendTuningButton })
    {
        styleActionButton (*b);
        b->setEnabled (false);
        b->setTooltip (TRANS ("Not available yet"));
    }

    bridgeSyncModeToggle.setButtonText (TRANS ("Sync Mode (experimental)"));
    styleToggle (bridgeSyncModeToggle);
    bridgeSyncModeToggle.onClick = [this] {
        // The sync that follows shows the mode the services report rather than the one clicked,
        // and replaces unused typing in the port fields with the stored ports.
        processor.getProgramServices().setBitwigSyncMode (bridgeSyncModeToggle.getToggleState());
        syncBridgeSection();
    };

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &bridgeConnectToggle, &bridgeReceivePortField, &bridgeSendPortField, &bridgeSendButton,
             &bridgeImportButton, &bridgeSyncModeToggle, &bridgeSendTuningButton })
        addChildComponent (c);
}

// Falls back on empty text, a non-digit, more than five digits or a port outside 1024 to 65535: "
// 9000 " gives 9000, while "80" and "70000" give the fallback.
int SettingsMenuComponent::bridgePortFrom (const juce::String& text, int fallback)
{
    const auto digits = text.trim();
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 5)
        return fallback;
    const int port = digits.getIntValue();
    return port >= 1024 && port <= 65535 ? port : fallback;
}

void SettingsMenuComponent::bridgeConnectClicked()
{
    auto& services = processor.getProgramServices();
    // The click has flipped the toggle before this handler runs, so on means that a connection is
    // wanted.
    if (bridgeConnectToggle.getToggleState())
    {
        const int receive = bridgePortFrom (bridgeReceivePortField.getText(), defaultReceivePort);
        const int send = bridgePortFrom (bridgeSendPortField.getText(), defaultSendPort);
        // A failed connection turns the toggle off again. With a notification this would count as
        // another click.
        bridgeConnectToggle.setToggleState (services.connectBitwigBridge (receive, send), juce::dontSendNotification);
    }
    else
        services.disconnectBitwigBridge();
    // The fields keep what was typed until the next sync shows the stored ports.
    const bool connected = services.holdsDawBridge();
    bridgeSyncModeToggle.setEnabled (connected);
}

void SettingsMenuComponent::syncBridgeSection()
{
    auto& services = processor.getProgramServices();
    const bool connected = services.holdsDawBridge();
    // Without dontSendNotification, showing the state could run the click handler and connect or
    // disconnect.
    bridgeConnectToggle.setToggleState (connected, juce::dontSendNotification);
    bridgeSyncModeToggle.setToggleState (services.isBridgeSyncOn(), juce::dontSendNotification);
    bridgeSyncModeToggle.setEnabled (connected);
    bridgeReceivePortField.setText (juce::String (services.getBridgePortA()), juce::dontSendNotification);
    bridgeSendPortField.setText (juce::String (services.getBridgePortB()), juce::dontSendNotification);
}

void SettingsMenuComponent::layoutBridgeSection()
{
    // Two buttons with a 4 px gap, ending 8 px from the right: at w = 300 e2 is 100, so they span
    // 88 to 188 and 192 to 292.
    const int w = getWidth(), e2 = (w - 100) / 2;
    bridgeConnectToggle.setBounds (88, 180, w - 96, 22);
    bridgeReceivePortField.setBounds (122, 206, 44, 20);
    bridgeSendPortField.setBounds (w / 2 + 34, 206, 44, 20);
    bridgeSendButton.setBounds (88, 228, e2, 22);
    bridgeImportButton.setBounds (e2 + 92, 228, e2, 22);
    bridgeSyncModeToggle.setBounds (88, 252, w - 96, 22);
    bridgeSendTuningButton.setBounds (88, 276, w - 96, 22);
}

void SettingsMenuComponent::paintBridgeSection (juce::Graphics& g) const
{
    paintSectionHeader (g, TRANS ("Bitwig Bridge"), 160);
    g.setColour (ColorPalette::textTertiary);
    g.setFont (ui::font (10.0f));
    g.drawText (TRANS ("Recv:"), 8, 206, 32, 20, juce::Justification::centredLeft, true);
    // Painted x leaves out the 80 px that control positions include: at a width of 300 the label
    // starts at 70, which is 150 for a control, and ends at 182, just before its field at 184.
    g.drawText (TRANS ("Send:"), getWidth() / 2 - 80, 206, 32, 20, juce::Justification::centredLeft, true);
}
