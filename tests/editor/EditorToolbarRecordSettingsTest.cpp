// The toolbar's record settings: the metronome volume in decibels, the
// count-in combos, and record MIDI's held-note clear.

#include "EditorWiringRig.h"

#include "playback/output/IncomingMidi.h"
#include "processor/NotePreviews.h"
#include "processor/Transport.h"
#include "processor/TunedOutput.h"

namespace
{
using namespace editortest;
using G = SonvaleEditor::BottomBarGroup;

// Checks the record-side settings from the toolbar down to the values playback reads. The volume
// text is a plain function and needs no editor; the other tests click controls and read the
// metronome's settings, the preview state and the pending request to clear held notes. Metronome
// and record buttons both switch a function and open a bottom bar group, so the tests follow the
// two states separately.
TEST (EditorToolbarSettings, MetronomeVolumeTextInDecibels)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // The text is 20 * log10 (value / 100): 50 gives -6.02 and so "-6.0 dB". 0.01 would be -80 dB
    // and already reads as "-inf dB". 99.7 gives about -0.03, which must round to "0.0 dB" without
    // a minus sign.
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
    // The item id is the number of bars plus one, so id 3 means two bars and id 1 none.
    e.recordCountInCombo.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (metronome.countInBars.load(), 2);
    EXPECT_EQ (e.playCountInCombo.getSelectedId(), 1) << "the other combo shows it only in the next editor";
    e.playCountInCombo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (metronome.countInBars.load(), 1);

    ASSERT_TRUE (e.metronomeVolumeSlider.formatter != nullptr);
    EXPECT_EQ (e.metronomeVolumeSlider.formatter (50.0), "-6.0 dB");
    // The slider runs in percent and the click's volume is a factor, hence 25 to 0.25.
    e.metronomeVolumeSlider.setValue (25.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (r.p().getTransport().getMetronome().volume.load(), 0.25f);

    // The group button switches the click and opens its group; switching off closes it.
    const bool was = metronome.enabled.load();
    e.metronomeGroupButton.onClick();
    EXPECT_EQ (metronome.enabled.load(), ! was);
    e.metronomeGroupButton.onClick();
    EXPECT_EQ (metronome.enabled.load(), was);
    // Only if the click was off at first does the second press switch it off and close the group.
    // Had it been on, the second press would switch it on again.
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
    // Opening snap replaces the record group in the bar but does not stop the recording.
    e.snapGroupButton.onClick();
    EXPECT_TRUE (e.isGroupOpen (G::snap));
    EXPECT_TRUE (e.recordMidiButton.getToggleState()) << "lit while recording, whatever group is open";
    e.recordMidiButton.onClick();
    EXPECT_TRUE (e.isGroupOpen (G::snap));
    EXPECT_TRUE (e.snapCombo.isVisible());
    EXPECT_FALSE (e.recordMidiButton.getToggleState());
}
} // namespace
