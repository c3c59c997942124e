// The toolbar's recording controls: the metronome volume text, count-in, MIDI
// recording and its group, beat taps, follow mode and the input device list
// on a fake device manager.

#include "EditorWiringRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "harmony/IntervalSettings.h"
#include "model/Clip.h"
#include "playback/output/IncomingMidi.h"
#include "processor/EditorLink.h"
#include "processor/NotePreviews.h"
#include "processor/ProgramServices.h"
#include "processor/Transport.h"
#include "processor/TunedOutput.h"
#include "theme/ColorPalette.h"
#include "video/MediaClipOperations.h"

namespace
{
using namespace editortest;
using G = SonvaleEditor::BottomBarGroup;


TEST (EditorToolbarSettings, MetronomeVolumeTextInDecibels)
{
    struct Case
    {
        double value;
        const char* text;
    };
    for (const auto& c : { Case { 100, "0.0 dB" }, Case { 50, "-6.0 dB" }, Case { 0, "-inf dB" }, Case { 0.01, "-inf dB" },
                           Case { 10, "-20.0 dB" }, Case { 99.7, "0.0 dB" } })
        EXPECT_EQ (SonvaleEditor::metronomeVolumeText (c.value), c.text) << c.value;
}

TEST (EditorToolbarSettings, BothCountInCombosSetOneValueAndTheVolumeSliderTheClick)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& metronome = r.p().getTransport().getMetronomeSettings();
    e.recordCountInCombo.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (metronome.countInBars.load(), 2);
    EXPECT_EQ (e.playCountInCombo.getSelectedId(), 1) << "the other combo shows it only in the next editor";
    e.playCountInCombo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (metronome.countInBars.load(), 1);

    ASSERT_TRUE (e.metronomeVolumeSlider.formatter != nullptr);
    EXPECT_EQ (e.metronomeVolumeSlider.formatter (50.0), "-6.0 dB");
    e.metronomeVolumeSlider.setValue (25.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (r.p().getTransport().getMetronome().volume.load(), 0.25f);

    // The group button switches the click and opens its group; switching off closes it.
    const bool was = metronome.enabled.load();
    e.metronomeGroupButton.onClick();
    EXPECT_EQ (metronome.enabled.load(), ! was);
    e.metronomeGroupButton.onClick();
    EXPECT_EQ (metronome.enabled.load(), was);
    if (! was)
    {
        EXPECT_EQ (e.bottomBarGroup, 0);
        EXPECT_FALSE (e.metronomeButton.getToggleState());
    }
}

TEST (EditorToolbarSettings, RecordMidiAsksForTheHeldNoteClearAndClosesOnlyItsOwnGroup)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& previews = r.p().getNotePreviews();
    auto& incoming = r.p().getTunedOutput().getIncomingMidi();

    e.recordMidiButton.onClick();
    EXPECT_TRUE (previews.isRecordingMidiInput());
    EXPECT_TRUE (incoming.isHeldNoteClearPending()) << "the audio thread clears the table, not the editor";
    EXPECT_TRUE (e.isGroupOpen (G::midiRecord));
    EXPECT_TRUE (e.recordMidiButton.getToggleState());
    EXPECT_TRUE (e.recordCountInCombo.isVisible());
    e.recordMidiButton.onClick();
    EXPECT_FALSE (previews.isRecordingMidiInput());
    EXPECT_EQ (e.bottomBarGroup, 0);
    EXPECT_FALSE (e.recordCountInCombo.isVisible());

    // Off while another group is open leaves that group open.
    e.recordMidiButton.onClick();
    e.snapGroupButton.onClick();
    EXPECT_TRUE (e.isGroupOpen (G::snap));
    EXPECT_TRUE (e.recordMidiButton.getToggleState()) << "lit while recording, whatever group is open";
    e.recordMidiButton.onClick();
    EXPECT_TRUE (e.isGroupOpen (G::snap));
    EXPECT_TRUE (e.snapCombo.isVisible());
    EXPECT_FALSE (e.recordMidiButton.getToggleState());
}

TEST (EditorToolbarSettings, TapMarkersOffWarpsOnlyATargetClipWithMarkers)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& link = r.p().getProgramServices().getEditorLink();
    Sonvale::MediaClipOperations ops;
    ops.tracks = &tracksForEdit (r.p());
    e.arrangerView.mediaOperations = &ops;

    const int track = r.trackIds (1).front();
    auto& clips = clipsOf (r.p(), track);
    struct Case
    {
        int kind;
        bool markers;
        const char* call; // empty: the clip is left alone
    };
    const Case cases[] = {
        { Sonvale::Clip::kindVideo, true, "video-stretch" },
        { Sonvale::Clip::kindAudio, true, "audio-stretch" },
        { Sonvale::Clip::kindVideo, false, "" },
        { Sonvale::Clip::kindMidi, true, "" },
    };
    int clipId = 100;
    for (const auto& c : cases)
    {
        Sonvale::Clip clip;
        clip.id = ++clipId;
        clip.kind = c.kind;
        if (c.markers)
            (c.kind == Sonvale::Clip::kindAudio ? clip.audioMarkers : clip.videoMarkers).push_back ({});
        clips.push_back (clip);
    }

    // Before any tap the target is -1/-1: no clip is touched.
    e.tapMarkersButton.onClick();
    EXPECT_TRUE (link.tapMarkerMode.load());
    EXPECT_TRUE (link.tapTargetArmed.load());
    EXPECT_EQ (link.tapTargetTrackId.load(), -1);
    EXPECT_EQ (link.tapTargetClipId.load(), -1);
    EXPECT_TRUE (e.tapMarkersButton.getToggleState());
    e.tapMarkersButton.onClick();
    EXPECT_FALSE (link.tapMarkerMode.load());
    EXPECT_FALSE (e.tapMarkersButton.getToggleState());
    EXPECT_TRUE (ops.recordedCalls().empty());

    clipId = 100;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (clipId + 1);
        const auto start = ops.recordedCalls().size();
        e.tapMarkersButton.onClick();
        link.tapTargetTrackId.store (track);
        link.tapTargetClipId.store (++clipId);
        e.tapMarkersButton.onClick();
        const auto all = ops.recordedCalls();
        const std::vector<juce::String> calls (all.begin() + (std::ptrdiff_t) start, all.end());
        if (juce::String (c.call).isEmpty())
        {
            EXPECT_TRUE (calls.empty());
        }
        else
        {
            ASSERT_EQ (calls.size(), 1u);
            EXPECT_EQ (calls[0], juce::String (c.call) + " " + juce::String (track) + " " + juce::String (clipId) + " 1 0 undo");
        }
    }
    e.arrangerView.mediaOperations = nullptr;
}

TEST (EditorToolbarSettings, FollowModeOffClearsTheShortcutOverlay)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.followPlayheadButton.onClick();
    EXPECT_TRUE (e.followPlayheadMode);
    EXPECT_TRUE (e.followPlayheadButton.getToggleState());
    e.youtubeOverlayKeys.push_back ({ 'Z', r.now });
    e.refreshYoutubeShortcutOverlay();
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
    FakeDevice (const juce::String& in, bool fails) : juce::AudioIODevice ("Out", "Fake"), fails (fails) { juce::ignoreUnused (in); }
    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override { return { "In" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
    int getDefaultBufferSize() override { return 512; }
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
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 1; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
    bool fails = false, opened = false;
};

struct FakeType : juce::AudioIODeviceType
{
    FakeType() : juce::AudioIODeviceType ("Fake") {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputs) const override
    {
        return wantInputs ? juce::StringArray { "Mic A", "Broken Mic" } : juce::StringArray { "Out" };
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const override
    {
        return d == nullptr ? -1 : getDeviceNames (asInput).indexOf (asInput ? d->getName() : d->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String& in) override
    {
        return new FakeDevice (in, in == "Broken Mic");
    }
};

TEST (EditorToolbarSettings, InputDeviceListChoosesNoneANameOrShowsTheDeviceError)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    juce::AudioDeviceManager dm;
    dm.addAudioDeviceType (std::make_unique<FakeType>());
    dm.setCurrentAudioDeviceType ("Fake", true);
    e.setStandaloneAudioDeviceSettings (dm, nullptr, false, 2, 2, false);

    e.audioRecordGroupButton.onClick();
    ASSERT_TRUE (e.inputDeviceCombo.isVisible());
    ASSERT_EQ (e.inputDeviceCombo.getNumItems(), 3);
    EXPECT_EQ (e.inputDeviceCombo.getItemText (0), "No input");
    EXPECT_EQ (e.inputDeviceCombo.getItemText (2), "Broken Mic");

    e.inputDeviceCombo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (dm.getAudioDeviceSetup().inputDeviceName, "Mic A");
    EXPECT_EQ (e.inputDeviceCombo.getSelectedId(), 2);
    e.inputDeviceCombo.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (dm.getAudioDeviceSetup().inputDeviceName, "");

    e.toggleBottomBarGroup ((int) G::snap);
    e.inputDeviceCombo.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_TRUE (e.isGroupOpen (G::audioRecord)) << "the error opens the audio-record row";
    EXPECT_TRUE (e.audioRecordStatusLabel.getText().startsWith ("Audio device: "));
    EXPECT_TRUE (e.audioRecordStatusLabel.getText().contains ("the input is busy"));
    EXPECT_EQ (e.audioRecordStatusLabel.findColour (juce::Label::textColourId), ColorPalette::accentRed);
    // After its four seconds the status line is the plain one again.
    r.now += 4001.0;
    e.updateAudioRecordUi();
    EXPECT_EQ (e.audioRecordStatusLabel.findColour (juce::Label::textColourId), ColorPalette::textTertiary);
    e.standaloneDeviceManager = nullptr;
}
} // namespace
