// The panel's own controls: the sample view's "Repitch" and "Auto" buttons
// and the DiffSinger speaker combo. Each writes through a processor
// operation that edits under the model's lock and marks the project
// modified, and does nothing when its notes or its track are gone. As
// settings of the moment they take no undo step.

#include "devicechain/DevicePanel.h"

#include "model/Note.h"
#include "processor/NoteStoreAccess.h"
#include "processor/NoteValueEdits.h"
#include "processor/ProcessorFacets.h"
#include "processor/TimelineState.h"
#include "processor/TrackInstruments.h"
#include "processor/VocalTracks.h"
#include "sampler/samples/SampleAssetPool.h"
#include "theme/ColorPalette.h"

#include <cmath>

namespace
{
// The two values of a note's sampleMode that the button switches between; a stored mode other than
// 0 is treated as stretch and switches to repitch.
constexpr int repitchMode = 0, stretchMode = 1;

// The first selected note's sample fields, read under the note lock.
struct FirstSample
{
    // Stays false for an empty selection or a deleted note, which lets callers tell that from a
    // note with an empty path.
    bool found = false;
    juce::String path;
    int mode = 0;
};

// Copies the fields out, so the note lock is released on return and the callers' edits start
// without holding it. The first note is the one with the lowest id, because the set is ordered.
FirstSample firstSampleOf (ProcessorFacets& processor, const std::set<int>& ids)
{
    FirstSample first;
    if (ids.empty())
        return first;
    auto& notes = processor.getNoteStoreAccess();
    auto held = notes.lockNotes();
    if (const auto* note = notes.findNoteById (*ids.begin()))
    {
        first.found = true;
        first.path = note->details().samplePath;
        first.mode = note->details().sampleMode;
    }
    return first;
}
} // namespace

// Every control is added hidden, since addChildComponent does not show it. The callbacks capture
// this, which holds because the controls are members of the panel.
void DevicePanel::setUpOwnControls()
{
    speakerLabel.setFont (juce::Font (11.0f));
    speakerLabel.setColour (juce::Label::textColourId, ColorPalette::textMuted);
    speakerLabel.setJustificationType (juce::Justification::centredRight);
    addChildComponent (speakerLabel);

    speakerCombo.setColour (juce::ComboBox::backgroundColourId, ColorPalette::surfaceInput);
    speakerCombo.setColour (juce::ComboBox::textColourId, ColorPalette::textBrightest);
    speakerCombo.setColour (juce::ComboBox::outlineColourId, ColorPalette::separator);
    speakerCombo.setJustificationType (juce::Justification::centredLeft);
    speakerCombo.onChange = [this] { speakerChanged(); };
    addChildComponent (speakerCombo);

    blendToggle.setButtonText (juce::translate ("Blend"));
    blendToggle.setColour (juce::ToggleButton::textColourId, ColorPalette::textMuted);
    blendToggle.setColour (juce::ToggleButton::tickColourId, ColorPalette::accentPurple);
    blendToggle.onClick = [this] { blendMode = blendToggle.getToggleState(); };
    addChildComponent (blendToggle);

    repitchButton.setColour (juce::TextButton::buttonColourId, ColorPalette::surfaceInput);
    repitchButton.setColour (juce::TextButton::textColourOffId, ColorPalette::textBrightest);
    repitchButton.onClick = [this] { repitchClicked(); };
    addChildComponent (repitchButton);

    autoSyncButton.setColour (juce::TextButton::buttonColourId, ColorPalette::accentGreen.withAlpha (0.3f));
    autoSyncButton.setColour (juce::TextButton::textColourOffId, ColorPalette::accentGreen);
    autoSyncButton.onClick = [this] { autoSyncClicked(); };
    addChildComponent (autoSyncButton);
}

// Writes nothing while blending is on or while the combo has no text, so clearing the combo leaves
// the track's speaker alone. The entry "(default)" is stored as an empty name.
void DevicePanel::speakerChanged()
{
    if (blendMode)
        return;
    const auto text = speakerCombo.getText();
    if (text.isEmpty())
        return;
    processor.getVocalTracks().setTrackDiffSingerSpeaker (trackId, text == "(default)" ? juce::String() : text);
}

// The new mode comes from the first note alone and is given to all the selected notes, so a mixed
// selection ends up uniform.
void DevicePanel::repitchClicked()
{
    const auto first = firstSampleOf (processor, sampleNoteIds);
    if (! first.found)
        return;
    const int mode = first.mode == repitchMode ? stretchMode : repitchMode;
    zibro::noteedits::editStoredSampleNotes (processor, sampleNoteIds,
                                             [mode] (Sonvale::NoteDetails& d) { d.sampleMode = mode; });
    repitchButton.setButtonText (mode == repitchMode ? "Repitch" : "Stretch");
}

double DevicePanel::autoSyncBeats (double sampleSeconds, double sampleBpm)
{
    if (sampleBpm <= 0.0 || sampleSeconds <= 0.0)
        return 0.0;
    // Four sixteenths make a beat: 2 s at 120 BPM is 16 sixteenths, so 4 beats. 0.1 s at 60 BPM
    // rounds to 0 sixteenths and is raised to 0.25 beats.
    return std::max (0.25, std::round (sampleBpm * sampleSeconds / 60.0 * 4.0) * 0.25);
}

void DevicePanel::autoSyncClicked()
{
    const auto first = firstSampleOf (processor, sampleNoteIds);
    if (! first.found || first.path.isEmpty())
        return;
    const auto sample = processor.getTrackInstruments().getSampleAssetPool().acquire (first.path);
    if (sample == nullptr || sample->detectedBpm <= 0.0f)
        return;
    const double d = sample->duration;
    const double beats = autoSyncBeats (d, sample->detectedBpm);
    if (beats <= 0.0)
        return;
    // The division below needs a positive tempo, hence the fallback to 120.
    double bpm = processor.getTimelineState().getPreviewBpm();
    if (bpm <= 0.0)
        bpm = 120.0;
    // The time those beats take at the project's tempo: 4 beats at 100 BPM are 2.4 s.
    const double seconds = 60.0 * beats / bpm;
    zibro::noteedits::editStoredSampleNotes (processor, sampleNoteIds, [=] (Sonvale::NoteDetails& n) {
        n.sampleSyncBeats = (float) beats;
        // Only the part after the note's own offset is played, so the rate fits that part into the
        // target time: 2 s with no offset into 2.4 s gives about 0.83, with a 0.5 s offset 0.625.
        // When nothing is left after the offset, the rate stays as it was.
        const double left = d - n.sampleOffsetSec;
        if (seconds > 0.0 && left > 0.0)
            n.samplePlaybackRate = (float) (left / seconds);
    });
}
