// Which toolbar buttons show for a reference recording, and the bottom bar's
// groups by button and by name.

#include "EditorWiringRig.h"

#include "analysis/ReferenceAudioTrack.h"
#include "processor/MediaPlayback.h"
#include "processor/Transport.h"
#include "support/MessagePump.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
using namespace editortest;
using G = SonvaleEditor::BottomBarGroup;

// Covers what makes parts of the toolbar and bottom bar appear. A reference recording is written
// to a temporary WAV file, loaded through media playback and then made visible by an explicit
// toolbar update. The bottom bar has one group number, where 0 means closed, and it is changed by
// a toggle or by name. The two ways differ when repeated: a toggle closes the open group, a name
// keeps it open.
bool shown (const juce::Component& c) { return c.isVisible(); }

TEST (EditorToolbarVisibility, AReferenceRecordingBringsItsButtonAndSlider)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.updateToolbarVisibility();
    EXPECT_FALSE (shown (e.referenceWaveformButton) || shown (e.referenceVolumeSlider));
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ref", ".wav");
    {
        // 4410 samples at 44100 Hz make a tenth of a second of quiet sine.
        juce::AudioBuffer<float> tone (1, 4410);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.25f * std::sin (0.06f * (float) i));
        juce::WavAudioFormat wav;
        // A writer that is created takes ownership of the stream. Both end with this block, which
        // completes the file before it is loaded below.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }
    ASSERT_TRUE (r.p().getMediaPlayback().getReferenceTrack().loadFile (file));
    // loadFile returning true does not yet mean the track is loaded, so messages are pumped until
    // it is, for at most two seconds.
    zibrotest::pumpUntil ([&] { return r.p().getMediaPlayback().getReferenceTrack().isLoaded(); }, 2000);
    // The first update ran before the file was loaded, so visibility has to be worked out again.
    e.updateToolbarVisibility();
    EXPECT_TRUE (shown (e.referenceWaveformButton) && shown (e.referenceVolumeSlider) && shown (e.toolbarSeparators[4]));
    // The recording stays loaded; only the view changes, and that alone must hide the button.
    e.setArrangerViewVisible (true);
    e.updateToolbarVisibility();
    EXPECT_FALSE (shown (e.referenceWaveformButton)) << "the arranger has no reference";
    file.deleteFile();
}

TEST (EditorToolbarVisibility, BottomBarGroupsByButtonAndByName)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    // Group 2 twice closes it; "tempo" twice leaves it open.
    e.toggleBottomBarGroup ((int) G::tempo);
    e.toggleBottomBarGroup ((int) G::tempo);
    EXPECT_EQ (e.bottomBarGroup, 0);
    e.setBottomBarGroupByName ("tempo");
    e.setBottomBarGroupByName ("tempo");
    EXPECT_EQ (e.bottomBarGroup, (int) G::tempo);
    EXPECT_TRUE (e.tempoGroupButton.getToggleState());
    // The order is part of the test. "Snap" comes while group 4 is open and must close it, because
    // names are case-sensitive. "snap" then opens group 1, so that the empty name also has
    // something to close.
    const std::pair<const char*, int> names[] = { { "snap", 1 }, { "tuning", 3 }, { "view", 5 }, { "metronome", 4 },
                                                  { "Snap", 0 },  { "snap", 1 },   { "", 0 } };
    for (auto [name, group] : names)
    {
        e.setBottomBarGroupByName (name);
        EXPECT_EQ (e.bottomBarGroup, group) << name;
    }
    // The metronome button stays lit while the metronome plays, whichever group is open.
    r.p().getTransport().getMetronomeSettings().enabled.store (true);
    // The metronome was switched on through its flag, not its button, so its group is not the open
    // one. Its button must be lit all the same, next to that of the view group.
    e.toggleBottomBarGroup ((int) G::view);
    EXPECT_TRUE (e.metronomeGroupButton.getToggleState());
    EXPECT_TRUE (e.viewGroupButton.getToggleState());
    EXPECT_FALSE (e.snapGroupButton.getToggleState());
}
} // namespace
