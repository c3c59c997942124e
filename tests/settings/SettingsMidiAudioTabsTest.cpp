// The MIDI and Audio tabs on a plug-in processor (no devices of its own) and
// with the desktop program's device selectors: fields that clamp, the
// tempo-controller learn through real blocks, MTS-ESP publication with and
// without the library, and where the device areas push the output rows.

#include "SettingsRig.h"

#include "instances/TrustedLibrary.h"
#include "playback/output/IncomingMidi.h"
#include "processor/ProjectSession.h"
#include "processor/TuningSharing.h"
#include "processor/TunedOutput.h"
#include "support/DisplayShots.h"
#include "support/MessagePump.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

namespace
{
using namespace settingstest;
using Menu = SettingsMenuComponent;

// Each message gets the next sample position, 0, 1, 2 and so on, so the processor meets them in
// the order listed. The block is 256 samples of silence, which matches what a test passes to
// prepareToPlay and bounds how many messages fit. processBlock runs on the calling thread, so its
// effects are there to read when this returns.
void runBlockWith (ProcessorFacets& p, std::initializer_list<juce::MidiMessage> messages)
{
    juce::AudioBuffer<float> audio (2, 256);
    audio.clear();
    juce::MidiBuffer midi;
    int t = 0;
    for (const auto& m : messages)
        midi.addEvent (m, t++);
    p.processBlock (audio, midi);
}
} // namespace

TEST (SettingsMidiTab, FieldsClampAndWriteTheProcessor)
{
    MenuRig r;
    auto& m = *r.menu;
    m.selectTab (Menu::midiTab);
    for (auto* c : std::initializer_list<juce::Component*> { &m.snapCombo, &m.tempoField, &m.learnButton, &m.timeSigField,
                                                             &m.syncToDawToggle, &m.tuningOutputCombo, &m.mtsEspMasterToggle,
                                                             &m.muteMidiOutToggle, &m.activeChannelsToggle,
                                                             &m.pitchBendRangeField })
        EXPECT_TRUE (c->isVisible());

    // Pitch-bend range: held to 1..96 in the processor and the field.
    const std::pair<const char*, int> bends[] = { { "0", 1 }, { "200", 96 }, { "24", 24 }, { "", 1 } };
    // The cases cover below, above and inside the range. Empty text ends at the low limit of 1,
    // just as a typed 0 does, and the field is rewritten with the held value, so it never goes on
    // showing 200 when the processor has 96.
    for (const auto& [typed, expected] : bends)
    {
        // Setting the text silently leaves the return key handler as the one thing that can commit
        // the value.
        m.pitchBendRangeField.setText (typed, juce::dontSendNotification);
        m.pitchBendRangeField.onReturnKey();
        EXPECT_EQ (r.p->getTunedOutput().getPitchBendRange(), expected) << typed;
        EXPECT_EQ (m.pitchBendRangeField.getText(), juce::String (expected)) << typed;
    }

    // Sync to DAW disables the tempo field, and a sync keeps it so.
    m.syncToDawToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_GT (r.p->getRawParameterValue ("syncToHost", 0.0f), 0.5f);
    EXPECT_FALSE (m.tempoField.isEnabled());
    // A sync copies the processor's state back into the controls. It has to disable the tempo
    // field again from the parameter, or a reopened menu would offer a tempo that the host
    // controls.
    r.resync();
    EXPECT_TRUE (m.syncToDawToggle.getToggleState());
    EXPECT_FALSE (m.tempoField.isEnabled());
    m.syncToDawToggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_TRUE (m.tempoField.isEnabled());

    // Tuning output mode, MIDI mute and the sidebar's channel filter.
    m.tuningOutputCombo.setSelectedId (6, juce::sendNotificationSync);
    // Combo ids start at 1 because JUCE uses 0 for no selection, while the parameter counts from
    // 0. Id 6 is therefore stored as 5, and the resync below has to turn 5 back into 6.
    EXPECT_EQ (juce::roundToInt (r.p->getRawParameterValue ("tuningOutputMode", 0.0f)), 5);
    m.muteMidiOutToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_GT (r.p->getRawParameterValue ("muteMidiOutput", 0.0f), 0.5f);
    m.activeChannelsToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (r.p->getProjectSession().showsOnlyActiveChannels());
    r.resync();
    EXPECT_EQ (m.tuningOutputCombo.getSelectedId(), 6);
    EXPECT_TRUE (m.muteMidiOutToggle.getToggleState() && m.activeChannelsToggle.getToggleState());

    // The snap and tempo fields hand their change to the editor's handlers.
    int snaps = 0, tempos = 0;
    m.onSnapDivisionChanged = [&] { ++snaps; };
    m.onBpmChanged = [&] { ++tempos; };
    // A change message posted while the menu was built would arrive only now, with the counters
    // already attached, so this pump makes the zero below meaningful.
    zibrotest::pumpPending();
    EXPECT_EQ (snaps, 0) << "the menu's construction applies no snap of its own";
    m.snapCombo.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (m.snapCombo.getText(), "1/16");
    m.tempoField.setText ("140", juce::dontSendNotification);
    m.tempoField.onReturnKey();
    EXPECT_EQ (snaps, 1);
    EXPECT_EQ (tempos, 1);
    // This looks up by position, not by id: index 0 is the first row of the list.
    EXPECT_EQ (m.snapCombo.getItemText (0), "Smart");
}

TEST (SettingsMidiTab, LearnTakesTheNextControllerOfABlockAndItSetsTheTempo)
{
    MenuRig r;
    auto& m = *r.menu;
    m.selectTab (Menu::midiTab);
    EXPECT_EQ (m.learnButton.getButtonText(), "Learn");
    // The sample rate and the block size are set before any block runs, and 256 is the length that
    // runBlockWith uses.
    r.p->prepareToPlay (48000.0, 256);
    m.learnButton.triggerClick();
    // triggerClick posts its click as a message, so the button is not armed until the queue has
    // been pumped.
    zibrotest::pumpPending();
    EXPECT_EQ (m.learnButton.getButtonText(), "...");

    // The note comes first, at sample 0, and must be passed over; controller 21 at sample 1 is the
    // one learnt. The button's text follows only at the next sync, since the block itself does not
    // update the menu.
    runBlockWith (*r.p, { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), juce::MidiMessage::controllerEvent (1, 21, 3) });
    r.resync();
    EXPECT_EQ (m.learnButton.getButtonText(), "CC 21");

    runBlockWith (*r.p, { juce::MidiMessage::controllerEvent (1, 21, 64) });
    // The block leaves the controller's value pending, and this call carries it into the
    // parameter. Without it the tempo would still be the old one.
    r.p->getTunedOutput().applyPendingIncomingControls();
    // Controller values 0 to 127 spread over 20 to 999 BPM, so 64 gives 20 + 0.5039 * 979, about
    // 513.35. One controller step is about 7.7 BPM, so the tolerance of 0.05 absorbs rounding but
    // cannot hide a value that is off by one.
    EXPECT_NEAR (r.p->getRawParameterValue ("previewBpm", 0.0f), 20.0 + 64.0 / 127.0 * 979.0, 0.05);
}

TEST (SettingsMidiTab, MtsEspPublicationNeedsTheLibrary)
{
    // The processor looks for the library where it is told when it is made.
    zibro::instances::setMtsLibraryPathsForTesting ({ "/nonexistent/libMTS.so" });
    {
        MenuRig r;
        auto& m = *r.menu;
        m.selectTab (Menu::midiTab);
        m.mtsEspMasterToggle.setToggleState (true, juce::sendNotificationSync);
        // The toggle was switched on and must fall back by itself, so that it shows what the
        // processor really does and not what was asked for.
        EXPECT_FALSE (m.mtsEspMasterToggle.getToggleState());
        EXPECT_FALSE (r.p->getTuningSharing().isPublishingMTSESPMaster());
    }
    // The first rig has gone by the end of its scope, so the new path is in place before the
    // second processor is made.
    zibro::instances::setMtsLibraryPathsForTesting ({ ZIBRO_FAKE_MTS_PATH });
    {
        MenuRig r;
        auto& m = *r.menu;
        m.selectTab (Menu::midiTab);
        m.mtsEspMasterToggle.setToggleState (true, juce::sendNotificationSync);
        EXPECT_TRUE (m.mtsEspMasterToggle.getToggleState());
        EXPECT_TRUE (r.p->getTuningSharing().isPublishingMTSESPMaster());
        m.mtsEspMasterToggle.setToggleState (false, juce::sendNotificationSync);
        EXPECT_FALSE (r.p->getTuningSharing().isPublishingMTSESPMaster());
    }
    // The paths are set for the whole process and outlive both rigs, so the test takes its own out
    // again.
    zibro::instances::setMtsLibraryPathsForTesting ({});
}

TEST (SettingsMidiAudioTabs, PluginHeightsAndTheDesktopProgramsDeviceAreas)
{
    MenuRig r;
    auto& m = *r.menu;
    m.selectTab (Menu::midiTab);
    EXPECT_EQ (m.getTabContentHeight (Menu::midiTab), 284);
    EXPECT_EQ (m.tuningOutputCombo.getY(), 158);
    EXPECT_EQ (m.pitchBendRangeField.getBounds(), juce::Rectangle<int> (148, 254, 44, 20));
    zibrotest::savePng (render (m), shotsFolder().getChildFile ("midi.png"));

    m.selectTab (Menu::audioTab);
    EXPECT_EQ (m.getTabContentHeight (Menu::audioTab), 52);
    // The tab needs only 52, far less than the menu's least height, so the menu stays at 264 and
    // does not shrink to its content.
    EXPECT_EQ (m.getHeight(), 264);
    zibrotest::savePng (render (m), shotsFolder().getChildFile ("audio-plugin.png"));

    // The desktop program's selectors: a MIDI selector 250 high moves the output rows.
    juce::AudioDeviceManager devices;
    juce::Value mute (false);
    m.setStandaloneDevices (&devices, &mute, true, 2, 2, true);
    m.selectTab (Menu::midiTab);
    ASSERT_NE (m.midiDeviceSelector, nullptr);
    EXPECT_TRUE (m.midiDeviceSelector->isVisible());
    // The platform's selector sizes itself to its rows: one of 250 stands in for it.
    m.midiDeviceSelector = std::make_unique<juce::Component>();
    m.addChildComponent (*m.midiDeviceSelector);
    m.midiDeviceSelector->setSize (100, 250);
    m.selectTab (Menu::midiTab);
    // The rows move down by the selector's 250 and a gap of 20: 158 + 270 is 428, and the content
    // grows alike from 284 to 554.
    EXPECT_EQ (m.tuningOutputCombo.getY(), 428);
    EXPECT_EQ (m.getTabContentHeight (Menu::midiTab), 554);

    m.selectTab (Menu::audioTab);
    EXPECT_TRUE (m.audioDeviceSelector->isVisible());
    EXPECT_TRUE (m.muteInputToggle.isVisible() && m.feedbackLabel.isVisible());
    // The audio selector's height depends on the machine's devices, so the expected value is
    // worked out here. The area counts as at least 360 high, and the 52 of the plug-in layout are
    // added to it.
    const int h2 = juce::jmax (360, m.audioDeviceSelector->getHeight());
    EXPECT_EQ (m.getTabContentHeight (Menu::audioTab), h2 + 52);
    m.muteInputToggle.setToggleState (true, juce::sendNotificationSync);
    // The toggle writes through to the caller's own Value, which is how the desktop program hears
    // of the change.
    EXPECT_TRUE ((bool) mute.getValue());
    zibrotest::savePng (render (m), shotsFolder().getChildFile ("audio-standalone.png"));
    // Passing no manager removes the selectors while the manager they refer to is still alive.
    m.setStandaloneDevices (nullptr, nullptr, false, 0, 0, false);
}
