// The MIDI tab (grid snap, the preview transport with tempo-controller
// learning, the desktop program's MIDI devices, and how tuned notes leave:
// tuning output, MTS-ESP publication, MIDI mute, the sidebar's channel
// filter, the pitch-bend range) and the Audio tab (the desktop program's
// audio devices and its input mute). In the plug-in the host owns the
// devices and both device areas are absent. Message thread.
//
// The learn state crosses to the audio thread through the incoming-MIDI
// handler's atomics: this tab only starts a learn; the next controller
// message ends it there, and the caption shows the result at the next sync.

#include "settings/SettingsMenuComponent.h"

#include "playback/output/IncomingMidi.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProjectSession.h"
#include "processor/TunedOutput.h"
#include "processor/TuningSharing.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

namespace
{
// Floors for the two device areas, in pixels. They reserve the space when a selector is null or
// still has no height; midiSelectorHeight() and audioSelectorHeight() go above them for a taller
// selector.
constexpr int midiSelectorMinimum = 180, audioSelectorMinimum = 360;

// Draws in content coordinates, so a caption at x 8 lines up with a control placed at x 88. Text
// too long for the given width ends in an ellipsis.
void paintCaption (juce::Graphics& g, const juce::String& text, int x, int y, int w, int h, float size = 11.0f)
{
    g.setColour (ColorPalette::textTertiary);
    g.setFont (ui::font (size));
    g.drawText (text, x, y, w, h, juce::Justification::centredLeft, true);
}
} // namespace

// Sets up the controls of both tabs once and adds them hidden. Handlers go in before the closing
// syncMidiTab(), which is harmless because that call sets its values without notifications.
void SettingsMenuComponent::buildMidiAudioTabs()
{
    // Snap: "Smart" first. Selected without a notification: one posted now
    // would apply "Smart" over whatever snap the editor sets meanwhile.
    snapCombo.addItem ("Smart", 6);
    // The ids, not the list positions, carry the meaning: 1/4 is 1 and 1/64 is 5, although "Smart"
    // with id 6 stands on top. Reordering the list is possible as long as the ids stay.
    int id = 1;
    for (const char* item : { "1/4", "1/8", "1/16", "1/32", "1/64" })
        snapCombo.addItem (item, id++);
    styleComboBox (snapCombo);
    snapCombo.onChange = [this] {
        if (onSnapDivisionChanged)
            onSnapDivisionChanged();
    };
    snapCombo.setSelectedId (6, juce::dontSendNotification);

    styleTextEditor (tempoField);
    tempoField.setInputRestrictions (3, "0123456789");
    tempoField.configure (20, 999, 1, 0, {});
    tempoField.pixelsPerStep = 10;
    tempoField.dragEnabled = true;
    // One handler serves Return, focus loss and the end of a drag. The callback carries no value,
    // so whoever binds it has to fetch the tempo itself, and it must bear repeated calls: focus
    // loss reports even when nothing was edited.
    const auto bpmChanged = [this] {
        if (onBpmChanged)
            onBpmChanged();
    };
    tempoField.onReturnKey = bpmChanged;
    tempoField.onFocusLost = bpmChanged;
    tempoField.onDragCommit = [bpmChanged] (double) { bpmChanged(); };

    learnButton.setButtonText (TRANS ("Learn"));
    learnButton.setColour (juce::TextButton::buttonColourId, ColorPalette::glassBorder);
    learnButton.setColour (juce::TextButton::buttonOnColourId, ColorPalette::accentBlue.withAlpha (0.18f));
    learnButton.setColour (juce::TextButton::textColourOffId, ColorPalette::textQuaternary);
    learnButton.setColour (juce::ComboBox::outlineColourId, ColorPalette::glassBorder);
    // Only requests the learn and shows the waiting caption at once. The controller number
    // replaces the dots when syncMidiTab() next asks learnCaption().
    learnButton.onClick = [this] {
        processor.getTunedOutput().getIncomingMidi().startTempoControllerLearn();
        learnButton.setButtonText ("...");
    };

    styleTextEditor (timeSigField);
    // Five characters leave room for a metre such as 12/16. The filter limits characters and
    // length, not the form, so the handler behind onTimeSigChanged receives unparsed text.
    timeSigField.setInputRestrictions (5, "0123456789/");
    timeSigField.setText ("4/4", juce::dontSendNotification);
    const auto timeSigChanged = [this] {
        if (onTimeSigChanged)
            onTimeSigChanged();
    };
    timeSigField.onReturnKey = timeSigChanged;
    timeSigField.onFocusLost = timeSigChanged;

    // While the host sets the tempo the field takes no input. syncMidiTab() repeats the enabling,
    // because a toggle state set there without a notification does not run this handler.
    syncToDawToggle.onClick = [this] {
        const bool on = syncToDawToggle.getToggleState();
        processor.getTunedOutput().setSyncToHostTempo (on);
        tempoField.setEnabled (! on);
    };

    // Caption order is a contract: the id is the output mode plus one, since a combo box uses id 0
    // for no selection. "All" is the fourth item, so it has id 4 and selects mode 3. Inserting a
    // caption in the middle would shift the modes of those after it.
    id = 1;
    for (const char* item : { "MPE Bend", "NoteOn.tuning", "NE Event", "All", "None", "NE + MPE", "NoteOn + NE" })
        tuningOutputCombo.addItem (item, id++);
    styleComboBox (tuningOutputCombo);
    tuningOutputCombo.onChange = [this] {
        if (tuningOutputCombo.getSelectedId() > 0)
            processor.getTunedOutput().setTuningOutputMode (tuningOutputCombo.getSelectedId() - 1);
    };

    mtsEspMasterToggle.setTooltip (TRANS ("Publish Zibro's current tuned notes to MTS-ESP-compatible plugins."));
    mtsEspMasterToggle.onClick = [this] {
        const bool wanted = mtsEspMasterToggle.getToggleState();
        // The call stands first in the condition so that it runs for switching off as well as on.
        // Its result matters only when publishing was wanted: on a refusal the toggle drops back
        // to off, so it doesn't claim a publication that isn't running.
        if (! processor.getTuningSharing().setPublishMTSESPMaster (wanted, false) && wanted)
            mtsEspMasterToggle.setToggleState (false, juce::dontSendNotification);
    };
    muteMidiOutToggle.onClick = [this] { processor.getTunedOutput().setMuteMidiOutput (muteMidiOutToggle.getToggleState()); };
    activeChannelsToggle.onClick = [this] {
        processor.getProjectSession().setShowOnlyActiveChannels (activeChannelsToggle.getToggleState());
    };

    styleTextEditor (pitchBendRangeField);
    pitchBendRangeField.setInputRestrictions (3, "0123456789");
    pitchBendRangeField.configure (1, 96, 1, 0, {});
    pitchBendRangeField.pixelsPerStep = 8;
    pitchBendRangeField.dragEnabled = true;
    pitchBendRangeField.onReturnKey = [this] { commitPitchBendRange (pitchBendRangeField.getText().getIntValue()); };
    // Copies the handler as it is now; assigning a new onReturnKey later would leave focus loss on
    // the old one.
    pitchBendRangeField.onFocusLost = pitchBendRangeField.onReturnKey;
    pitchBendRangeField.onDragCommit = [this] (double v) { commitPitchBendRange (v); };

    feedbackLabel.setText (TRANS ("Feedback loop protection"), juce::dontSendNotification);
    feedbackLabel.setColour (juce::Label::textColourId, ColorPalette::textTertiary);
    feedbackLabel.setFont (ui::font (10.0f));

    syncToDawToggle.setButtonText (TRANS ("Sync to DAW"));
    mtsEspMasterToggle.setButtonText (TRANS ("MTS-ESP Master"));
    muteMidiOutToggle.setButtonText (TRANS ("Mute MIDI Out"));
    activeChannelsToggle.setButtonText (TRANS ("Show Only Active Channels"));
    for (auto* t : { &syncToDawToggle, &mtsEspMasterToggle, &muteMidiOutToggle, &activeChannelsToggle })
        styleToggle (*t);
    // The list needs its explicit element type because the controls are of different classes.
    // addChildComponent() leaves them invisible and takes no ownership; they are members. The last
    // two belong to the Audio tab, and showAudioTab() alone reveals them.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &snapCombo, &tempoField, &learnButton, &timeSigField, &syncToDawToggle, &tuningOutputCombo,
             &mtsEspMasterToggle, &muteMidiOutToggle, &activeChannelsToggle, &pitchBendRangeField, &feedbackLabel,
             &muteInputToggle })
        addChildComponent (c);
    syncMidiTab();
}

// Writes the corrected number back into the field, so what is shown is what was stored. An empty
// field reads as 0 and becomes 1, a typed 150 becomes 96, and a dragged 47.6 becomes 48.
void SettingsMenuComponent::commitPitchBendRange (double typed)
{
    const int range = juce::jlimit (1, 96, (int) std::lround (typed));
    processor.getTunedOutput().setPitchBendRange (range);
    pitchBendRangeField.setText (juce::String (range), juce::dontSendNotification);
}

juce::String SettingsMenuComponent::learnCaption() const
{
    auto& incoming = processor.getTunedOutput().getIncomingMidi();
    // A running learn is tested first, so the dots also cover a controller learnt earlier. After
    // that a negative number means none is assigned, while 0 is a valid controller and shows "CC
    // 0".
    if (incoming.isLearningTempoController())
        return "...";
    const int controller = incoming.getTempoController();
    return controller >= 0 ? "CC " + juce::String (controller) : TRANS ("Learn");
}

// Refreshes the controls from the processor without notifications, so reading a value never writes
// it back through a handler. The snap combo and the metre field are left untouched here.
void SettingsMenuComponent::syncMidiTab()
{
    const auto whole = [this] (const char* id, float fallback) {
        return juce::String (juce::roundToInt (processor.getRawParameterValue (id, fallback)));
    };
    tempoField.setText (whole ("previewBpm", 120.0f), juce::dontSendNotification);
    // Parameters arrive as floats, so a switch counts as on above 0.5.
    const bool synced = processor.getRawParameterValue ("syncToHost", 0.0f) > 0.5f;
    syncToDawToggle.setToggleState (synced, juce::dontSendNotification);
    tempoField.setEnabled (! synced);
    muteMidiOutToggle.setToggleState (processor.getRawParameterValue ("muteMidiOutput", 0.0f) > 0.5f,
                                      juce::dontSendNotification);
    // Mode to id, the reverse of the combo's handler: a stored 2 selects id 3, "NE Event".
    tuningOutputCombo.setSelectedId (juce::roundToInt (processor.getRawParameterValue ("tuningOutputMode", 0.0f)) + 1,
                                     juce::dontSendNotification);
    // Takes the actual publishing state rather than a stored wish, so a publication that has ended
    // shows as off.
    mtsEspMasterToggle.setToggleState (processor.getTuningSharing().isPublishingMTSESPMaster(),
                                       juce::dontSendNotification);
    activeChannelsToggle.setToggleState (processor.getProjectSession().showsOnlyActiveChannels(),
                                         juce::dontSendNotification);
    pitchBendRangeField.setText (whole ("pitchBendRange", 48.0f), juce::dontSendNotification);
    learnButton.setButtonText (learnCaption());
}

// Only turns controls on; hiding the previous tab's controls has to come first, as
// showCurrentTabControls() does.
void SettingsMenuComponent::showMidiTab()
{
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &snapCombo, &tempoField, &learnButton, &timeSigField, &syncToDawToggle, &tuningOutputCombo,
             &mtsEspMasterToggle, &muteMidiOutToggle, &activeChannelsToggle, &pitchBendRangeField })
        c->setVisible (true);
    if (midiDeviceSelector != nullptr)
        midiDeviceSelector->setVisible (hasStandaloneDevices);
}

void SettingsMenuComponent::showAudioTab()
{
    if (audioDeviceSelector != nullptr)
        audioDeviceSelector->setVisible (hasStandaloneDevices);
    // The label explains the mute toggle, so both share one condition and appear or stay away
    // together.
    feedbackLabel.setVisible (hasStandaloneDevices && showMuteInput);
    muteInputToggle.setVisible (hasStandaloneDevices && showMuteInput);
}

// Layout, painting and content height all take the area's height from here, which keeps the
// painted "Output" header above its controls. It follows the selector's current height: null or
// 120 gives 180, and 250 gives 250.
int SettingsMenuComponent::midiSelectorHeight() const
{
    return juce::jmax (midiSelectorMinimum, midiDeviceSelector != nullptr ? midiDeviceSelector->getHeight() : 0);
}

int SettingsMenuComponent::audioSelectorHeight() const
{
    return juce::jmax (audioSelectorMinimum, audioDeviceSelector != nullptr ? audioDeviceSelector->getHeight() : 0);
}

void SettingsMenuComponent::layoutMidiTab()
{
    const int w = getWidth();
    snapCombo.setBounds (130, 22, w - 138, 20);
    tempoField.setBounds (124, 66, 44, 20);
    learnButton.setBounds (172, 66, 44, 20);
    timeSigField.setBounds (144, 90, 44, 20);
    syncToDawToggle.setBounds (88, 112, w - 96, 22);
    // Without device pages the output block starts at 158, 22 below its header painted at 136.
    // With a 180-pixel selector it starts at 358, and paintMidiTab() puts the header at 336.
    // Change these offsets in both methods together.
    int y0 = 158;
    if (hasStandaloneDevices)
    {
        const int h = midiSelectorHeight();
        if (midiDeviceSelector != nullptr)
        {
            midiDeviceSelector->setBounds (88, 156, w - 96, h);
            styleStandaloneAudioSelectorTree (*midiDeviceSelector);
        }
        y0 = h + 178;
    }
    tuningOutputCombo.setBounds (162, y0, w - 170, 20);
    mtsEspMasterToggle.setBounds (88, y0 + 22, w - 96, 22);
    muteMidiOutToggle.setBounds (88, y0 + 46, w - 96, 22);
    activeChannelsToggle.setBounds (88, y0 + 70, w - 96, 22);
    pitchBendRangeField.setBounds (148, y0 + 96, 44, 20);
}

void SettingsMenuComponent::layoutAudioTab()
{
    // Leaves the old bounds in place, which doesn't matter because showAudioTab() keeps these
    // controls hidden under the same condition.
    if (! hasStandaloneDevices)
        return;
    const int w = getWidth(), h2 = audioSelectorHeight();
    if (audioDeviceSelector != nullptr)
    {
        audioDeviceSelector->setBounds (88, 20, w - 96, h2);
        styleStandaloneAudioSelectorTree (*audioDeviceSelector);
    }
    if (showMuteInput)
    {
        // "Input:" is painted at the row's left; the label says under the toggle what it is for.
        feedbackLabel.setBounds (186, h2 + 40, w - 194, 14);
        muteInputToggle.setBounds (186, h2 + 20, w - 194, 22);
    }
}

int SettingsMenuComponent::midiContentHeight() const
{
    // The bend-range field ends 116 below the start of the output block: at 274 without devices,
    // or selector height plus 294 with them. Both results leave 10 pixels under it, so a new row
    // has to raise both numbers.
    return hasStandaloneDevices ? midiSelectorHeight() + 304 : 284;
}

int SettingsMenuComponent::audioContentHeight() const
{
    if (! hasStandaloneDevices)
        return 52;
    // At the minimum selector height this gives 412 with the input row and 388 without it.
    return audioSelectorHeight() + 52 - (showMuteInput ? 0 : 24);
}

void SettingsMenuComponent::paintMidiTab (juce::Graphics& g) const
{
    paintSectionHeader (g, TRANS ("Grid & Snap"), 0);
    paintCaption (g, TRANS ("Snap:"), 8, 22, 40, 20);
    paintSectionHeader (g, TRANS ("Transport"), 44);
    paintCaption (g, TRANS ("BPM:"), 8, 66, 35, 20);
    paintCaption (g, TRANS ("Time Sig:"), 8, 90, 55, 20);
    int v = 136;
    if (hasStandaloneDevices)
    {
        paintSectionHeader (g, TRANS ("MIDI Devices"), 136);
        v = midiSelectorHeight() + 156;
    }
    paintSectionHeader (g, TRANS ("Output"), v);
    // 118 below the header equals 96 below the start of the output block, the row where
    // layoutMidiTab() puts the field.
    paintCaption (g, TRANS ("PB Range:"), 8, v + 118, 58, 20);
}

void SettingsMenuComponent::paintAudioTab (juce::Graphics& g) const
{
    paintSectionHeader (g, TRANS ("Audio Devices"), 0);
    if (hasStandaloneDevices)
    {
        if (showMuteInput)
            paintCaption (g, TRANS ("Input:"), 8, audioSelectorHeight() + 22, 42, 20);
        return;
    }
    g.setColour (ColorPalette::textDim);
    g.setFont (ui::font (10.0f));
    // The width subtracts the 80-pixel tab column and a margin of 8 on each side, since painting
    // here starts right of the column.
    g.drawText (TRANS ("Audio device settings are only available in the standalone app."), 8, 20, getWidth() - 96, 24,
                juce::Justification::centredLeft, true);
}
