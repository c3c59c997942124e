// The toolbar's follow mode clears the shortcut overlay, and the input device
// list chooses none, a name or shows the device error.

#include "EditorWiringRig.h"

#include "theme/ColorPalette.h"

namespace
{
using namespace editortest;
using G = SonvaleEditor::BottomBarGroup;

// Drives two toolbar settings that depend on outside state: held shortcut keys, and an audio
// device manager backed by a fake device type. The fake type lists two inputs and makes a device
// whose open call either succeeds or returns an error text, so the error path runs without
// hardware. A choice in the input combo goes to the manager, which opens the device, and a failure
// comes back as text in the record status label. Time comes from the rig's own clock, which the
// test moves by hand.
TEST (EditorToolbarSettings, FollowModeOffClearsTheShortcutOverlay)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.followPlayheadButton.onClick();
    EXPECT_TRUE (e.followPlayheadMode);
    EXPECT_TRUE (e.followPlayheadButton.getToggleState());
    // The key is put straight into the list with the rig's current time, as no real key event is
    // sent.
    e.youtubeOverlayKeys.push_back ({ 'Z', r.now });
    e.refreshYoutubeShortcutOverlay();
    // The text must be there first, otherwise the empty checks after the second click would prove
    // nothing.
    ASSERT_TRUE (e.heldKeysText.isNotEmpty());
    e.followPlayheadButton.onClick();
    EXPECT_FALSE (e.followPlayheadMode);
    EXPECT_TRUE (e.youtubeOverlayKeys.empty());
    EXPECT_TRUE (e.heldKeyLabels.isEmpty());
    EXPECT_TRUE (e.heldKeysText.isEmpty());
}

// A device type with two inputs, one of which fails to open.
struct FakeDevice : juce::AudioIODevice
{
    // Every device carries the name "Out", whichever input was asked for. The input name matters
    // only to the caller, which turns it into the fails flag.
    FakeDevice (const juce::String& in, bool fails) : juce::AudioIODevice ("Out", "Fake"), fails (fails) { juce::ignoreUnused (in); }
    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override { return { "In" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
    int getDefaultBufferSize() override { return 512; }
    // JUCE reads an empty string as success and anything else as the error message, so this text
    // is what the status label must show later.
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override
    {
        opened = ! fails;
        return fails ? "the input is busy" : juce::String();
    }
    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return false; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 512; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    // A BigInteger is used as a bit mask here: 3 sets bits 0 and 1 for the left and right outputs,
    // and the 1 below sets bit 0 for the single input.
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 1; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
    bool fails = false, opened = false;
};

struct FakeType : juce::AudioIODeviceType
{
    FakeType() : juce::AudioIODeviceType ("Fake") {}
    // Nothing to scan, since the names are fixed.
    void scanForDevices() override {}
    // The order matters to the test: the combo puts "No input" first, so "Mic A" gets id 2 and
    // "Broken Mic" id 3.
    juce::StringArray getDeviceNames (bool wantInputs) const override
    {
        return wantInputs ? juce::StringArray { "Mic A", "Broken Mic" } : juce::StringArray { "Out" };
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const override
    {
        return d == nullptr ? -1 : getDeviceNames (asInput).indexOf (asInput ? d->getName() : d->getName());
    }
    // Inputs and outputs are separate here, so the setup holds an input name of its own.
    bool hasSeparateInputsAndOutputs() const override { return true; }
    // The caller takes ownership of the returned device, as JUCE requires of a device type.
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String& in) override
    {
        return new FakeDevice (in, in == "Broken Mic");
    }
};

TEST (EditorToolbarSettings, InputDeviceListChoosesNoneANameOrShowsTheDeviceError)
{
    EDITOR_NEEDS_DISPLAY();
    // The settings window's device selectors listen to the manager: it outlives the editor.
    juce::AudioDeviceManager dm;
    dm.addAudioDeviceType (std::make_unique<FakeType>());
    // The type must be current before the editor gets the manager, because the combo is filled
    // from its device names.
    dm.setCurrentAudioDeviceType ("Fake", true);
    WiringRig r;
    auto& e = r.e();
    e.setStandaloneAudioDeviceSettings (&dm, nullptr, false, 2, 2, false);

    e.audioRecordGroupButton.onClick();
    ASSERT_TRUE (e.inputDeviceCombo.isVisible());
    // Three items: "No input" and the two microphones.
    ASSERT_EQ (e.inputDeviceCombo.getNumItems(), 3);
    EXPECT_EQ (e.inputDeviceCombo.getItemText (0), "No input");
    EXPECT_EQ (e.inputDeviceCombo.getItemText (2), "Broken Mic");

    e.inputDeviceCombo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (dm.getAudioDeviceSetup().inputDeviceName, "Mic A");
    EXPECT_EQ (e.inputDeviceCombo.getSelectedId(), 2);
    // Id 1 is "No input", which the manager's setup holds as an empty input name.
    e.inputDeviceCombo.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (dm.getAudioDeviceSetup().inputDeviceName, "");

    // Opens another group first, so that an open audio-record row afterwards is the error's doing
    // and not left over from the button click above.
    e.toggleBottomBarGroup ((int) G::snap);
    e.inputDeviceCombo.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_TRUE (e.isGroupOpen (G::audioRecord)) << "the error opens the audio-record row";
    EXPECT_TRUE (e.audioRecordStatusLabel.getText().startsWith ("Audio device: "));
    EXPECT_TRUE (e.audioRecordStatusLabel.getText().contains ("the input is busy"));
    EXPECT_EQ (e.audioRecordStatusLabel.findColour (juce::Label::textColourId), ColorPalette::accentRed);
    // After its four seconds the status line is the plain one again.
    r.now += 4001.0;
    // 4001 ms is just past the limit. The update is called directly instead of waiting for a
    // timer.
    e.updateAudioRecordUi();
    EXPECT_EQ (e.audioRecordStatusLabel.findColour (juce::Label::textColourId), ColorPalette::textTertiary);
    // Takes the manager away from the editor before the locals are destroyed; r goes first, then
    // dm.
    e.standaloneDeviceManager = nullptr;
}
} // namespace
