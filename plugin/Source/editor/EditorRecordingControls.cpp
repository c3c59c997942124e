// The toolbar's recording, metronome, beat-tap and follow-playhead controls:
// how each is set up from the processor (without change notifications, so
// building the editor changes no setting) and what a change does.

#include "editor/PluginEditor.h"
#include "editor/EditorTracksAndTimeline.h"

#include "arranger/ArrangerViewComponent.h"
#include "pianoroll/PianoRollComponent.h"
#include "playback/output/IncomingMidi.h"
#include "playback/preview/PreviewServices.h"
#include "processor/EditorLink.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "processor/TunedOutput.h"
#include "settings/SettingsMenuComponent.h"
#include "theme/ColorPalette.h"
#include "video/MediaClipOperations.h"

#include <cmath>

namespace
{
using P = juce::Path;

// The recording row's switches: a click or drag step flips them, never the button itself.
void styleRecordSwitch (juce::TextButton& b, const juce::String& text)
{
    // The toggle state is display only: it picks between the two text colours. With click toggling
    // off, a switch shows a new state only when its handler calls setToggleState, so each handler
    // must change the setting and then the button.
    b.setButtonText (text);
    b.setClickingTogglesState (false);
    b.setToggleable (true);
    b.setColour (juce::TextButton::buttonColourId, ColorPalette::surfaceButton);
    b.setColour (juce::TextButton::textColourOffId, ColorPalette::textSecondary);
    b.setColour (juce::TextButton::textColourOnId, ColorPalette::accentBlue);
}

// Outline and background share one colour, so the box shows no border at rest.
void styleRecordCombo (juce::ComboBox& c)
{
    c.setColour (juce::ComboBox::backgroundColourId, ColorPalette::surfaceButton);
    c.setColour (juce::ComboBox::outlineColourId, ColorPalette::surfaceButton);
    c.setColour (juce::ComboBox::textColourId, ColorPalette::textBrightest);
}

namespace icons
{
// The icons here are centred on x = 8 of a field about 16 units wide. This circle runs from 2 to
// 14 in both directions, which puts its centre at (8, 8).
P recordDot()
{
    P p;
    p.addEllipse (2, 2, 12, 12);
    return p;
}
// The capsule spans x 5.2 to 10.8, and two curves from (3.6, 6) to (12.4, 6) cradle it. The stem
// and the base are open lines without area, so they appear only where the path is stroked; a plain
// fill would lose them.
P microphone()
{
    P p;
    p.addRoundedRectangle (5.2f, 1.5f, 5.6f, 8.2f, 2.6f);
    p.startNewSubPath (3.6f, 6);
    p.quadraticTo (3.6f, 11.2f, 8, 11.2f);
    p.quadraticTo (12.4f, 11.2f, 12.4f, 6);
    p.startNewSubPath (8, 11.2f);
    p.lineTo (8, 14.2f);
    p.startNewSubPath (5.4f, 14.2f);
    p.lineTo (10.6f, 14.2f);
    p.addEllipse (11.4f, 1.6f, 3.1f, 3.1f);
    return p;
}
// The middle bar covers x 7.2 to 8.8 and is the tallest, at 12 units; the outer bars start at 3
// and 11.4, which leaves gaps of 2.6 units between them.
P tapBars()
{
    P p;
    p.addRectangle (3, 4.5f, 1.6f, 7.5f);
    p.addRectangle (7.2f, 2, 1.6f, 12);
    p.addRectangle (11.4f, 5.5f, 1.6f, 6.5f);
    return p;
}
// The vertical line at x = 8 runs from 1.5 to 14.5 and so sticks out 1.5 units above and below the
// screen, whose outline covers y 3 to 13.
P screenFollow()
{
    P p;
    p.addRoundedRectangle (1.5f, 3, 13, 10, 2);
    p.addTriangle (6.4f, 5.8f, 10.6f, 8, 6.4f, 10.2f);
    p.startNewSubPath (8, 1.5f);
    p.lineTo (8, 14.5f);
    return p;
}
} // namespace icons
} // namespace

// ---------------------------------------------------------------------------
// Recording, metronome, beat taps and follow playhead
// ---------------------------------------------------------------------------

juce::String SonvaleEditor::metronomeVolumeText (double v)
{
    // Takes the slider's percentage and gives decibels relative to full volume. Zero has to be
    // caught before the logarithm, which would be minus infinity. For example, 50 gives 20 * log10
    // (0.5) = -6.02, shown as "-6.0 dB".
    if (v / 100.0 <= 0.0001)
        return "-inf dB";
    const double d = 20.0 * std::log10 (v / 100.0);
    if (d <= -99.0)
        return "-inf dB";
    // Values that would round to zero get a fixed text, so that a tiny negative result does not
    // read "-0.0 dB". The slider's step below full, 99, gives about -0.09 and is shown as "-0.1
    // dB".
    if (std::abs (d) < 0.05)
        return "0.0 dB";
    return juce::String (d, 1) + " dB";
}

// Sets initial states from the stored settings first and then attaches handlers, which write
// straight back to those settings. Controls added with addChildComponent start hidden and wait for
// the layout to show them; those added with addAndMakeVisible show at once.
void SonvaleEditor::installRecordingControls()
{
    auto& link = processor.getProgramServices().getEditorLink();
    auto& metronome = EditorTimeline (processor).getMetronomeSettings();

    // Item ids are one above the number of bars, because a JUCE combo box uses id 0 for "nothing
    // selected". "No count-in" is id 1 and "2 bars" is id 3.
    const auto countInItems = [] (juce::ComboBox& c, bool translated) {
        const char* const items[] = { "No count-in", "1 bar", "2 bars" };
        for (int i = 0; i < 3; ++i)
            c.addItem (translated ? TRANS (items[i]) : juce::String (items[i]), i + 1);
    };
    // Undoes the offset of the item ids: id 3 stores 2 bars. An empty selection has id 0 and would
    // give -1, which the clamp turns into 0. Both count-in boxes store into this one setting. The
    // handlers below keep their own copies of this lambda, as it is a local of this method.
    const auto countInChanged = [this] (juce::ComboBox& c) {
        EditorTimeline (processor).getMetronomeSettings().countInBars.store (juce::jlimit (0, 4, c.getSelectedId() - 1));
    };

    // The click track exists only in the desktop program.
    if (processor.isStandalone())
    {
        metronomeButton.setIcon (ToolbarIcons::metronome(), 1.6f);
        metronomeButton.setClickingTogglesState (true);
        metronomeButton.setToggleState (metronome.enabled.load(), juce::dontSendNotification);
        metronomeButton.setTooltip (TRANS ("Metronome (click track)"));
        // JUCE has already flipped the button when onClick runs, so its state is the new setting
        // and is stored as it stands. The group button works the other way round:
        // toggleMetronomeGroup flips the stored flag and then updates the buttons.
        metronomeButton.onClick = [this] {
            EditorTimeline (processor).getMetronomeSettings().enabled.store (metronomeButton.getToggleState());
            resized();
        };

        metronomeVolumeSlider.setSliderStyle (juce::Slider::LinearHorizontal);
        metronomeVolumeSlider.setRange (0.0, 100.0, 1.0);
        // A skew factor above 1 gives the louder end more of the slider's travel: the halfway
        // position stands for about 67 percent rather than 50.
        metronomeVolumeSlider.setSkewFactor (1.7032);
        // The stored volume is a gain from 0 to 1 and the slider shows percent, so 0.6 appears as
        // 60. The change handler divides by 100 again and clamps before storing.
        metronomeVolumeSlider.setValue (100.0 * EditorTimeline (processor).getMetronome().volume.load(),
                                        juce::dontSendNotification);
        metronomeVolumeSlider.formatter = [] (double v) { return metronomeVolumeText (v); };
        metronomeVolumeSlider.setDefaultValue (60.0);
        metronomeVolumeSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        metronomeVolumeSlider.setColour (juce::Slider::trackColourId, ColorPalette::accentCyan.withAlpha (0.6f));
        metronomeVolumeSlider.setColour (juce::Slider::thumbColourId, ColorPalette::textBrightest);
        metronomeVolumeSlider.setColour (juce::Slider::backgroundColourId, ColorPalette::surfaceButton);
        metronomeVolumeSlider.setTooltip (TRANS ("Metronome volume"));
        metronomeVolumeSlider.onValueChange = [this] {
            EditorTimeline (processor).getMetronome().volume.store (
                (float) juce::jlimit (0.0, 1.0, metronomeVolumeSlider.getValue() / 100.0));
        };

        countInItems (playCountInCombo, false);
        playCountInCombo.setSelectedId (metronome.countInBars.load() + 1, juce::dontSendNotification);
        playCountInCombo.setTooltip (TRANS ("Count-in bars before playback"));
        styleRecordCombo (playCountInCombo);
        playCountInCombo.onChange = [this, countInChanged] { countInChanged (playCountInCombo); };

        setupGroupButton (metronomeGroupButton, ToolbarIcons::metronome(), TRANS ("Toggle Metronome"));
        metronomeGroupButton.onClick = [this] { toggleMetronomeGroup(); };

        addChildComponent (metronomeButton);
        addChildComponent (metronomeVolumeSlider);
        addChildComponent (playCountInCombo);
        addAndMakeVisible (metronomeGroupButton);
    }

    // The button shows whether the input is being recorded already, so an editor opened during a
    // recording starts in the right state.
    recordMidiButton.setIcon (icons::recordDot(), 0.0f);
    recordMidiButton.setTooltip (TRANS ("Record MIDI Input"));
    recordMidiButton.setToggleState (EditorTimeline (processor).isRecordingMidiInput(), juce::dontSendNotification);
    recordMidiButton.onClick = [this] { toggleRecordMidi(); };

    audioRecordGroupButton.setIcon (icons::microphone(), 1.55f);
    audioRecordGroupButton.setAccentColour (ColorPalette::accentRed);
    audioRecordGroupButton.setTooltip (TRANS ("Audio Record Controls"));
    audioRecordGroupButton.setToggleState (isGroupOpen (BottomBarGroup::audioRecord), juce::dontSendNotification);
    audioRecordGroupButton.onClick = [this] { toggleBottomBarGroup ((int) BottomBarGroup::audioRecord); };

    tapMarkersButton.setIcon (icons::tapBars(), 1.6f);
    tapMarkersButton.setAccentColour (ColorPalette::accentGreen);
    tapMarkersButton.setTooltip (TRANS ("Tap Beat Markers") + " (Z / X) - "
                                 + TRANS ("drop a marker at the playhead on the selected clip; toggle off to warp"));
    tapMarkersButton.setToggleState (link.tapMarkerMode.load(), juce::dontSendNotification);
    tapMarkersButton.onClick = [this] { toggleTapMarkers(); };

    setupGroupButton (followPlayheadButton, icons::screenFollow(),
                      TRANS ("YouTube Mode: keep the playhead centered while playback pans the view"));
    followPlayheadButton.setAccentColour (ColorPalette::accentRed);
    followPlayheadButton.onClick = [this] { toggleFollowPlayhead(); };

    helpButton.setButtonText ("?");
    helpButton.setTooltip (TRANS ("Tutorials & Help"));
    helpButton.setColour (juce::TextButton::buttonColourId, ColorPalette::surfaceButton);
    helpButton.setColour (juce::TextButton::textColourOffId, ColorPalette::textSecondary);
    helpButton.onClick = [this] { showTutorialPicker(); };

    // These five stay on the toolbar. The controls of the recording row are added further down
    // without being shown.
    for (auto* b : { &recordMidiButton, &audioRecordGroupButton, &tapMarkersButton, &followPlayheadButton, &helpButton })
        addAndMakeVisible (b);

    countInItems (recordCountInCombo, true);
    recordCountInCombo.setSelectedId (metronome.countInBars.load() + 1, juce::dontSendNotification);
    recordCountInCombo.setTooltip (TRANS ("Count-in bars before recording"));
    styleRecordCombo (recordCountInCombo);
    recordCountInCombo.onChange = [this, countInChanged] { countInChanged (recordCountInCombo); };

    // The flag is written first and the button then follows it without a notification, so the
    // change cannot trigger a handler a second time.
    const auto flipSwitch = [] (juce::TextButton& b, std::atomic<bool>& flag) {
        const bool on = ! flag.load();
        flag.store (on);
        b.setToggleState (on, juce::dontSendNotification);
    };
    styleRecordSwitch (recordQuantizeButton, TRANS ("Quantize"));
    recordQuantizeButton.setToggleState (link.quantizeRecording.load(), juce::dontSendNotification);
    // The capture of link by reference binds to the EditorLink object itself and not to a local
    // copy, so the handler needs that object to outlive the button.
    recordQuantizeButton.onClick = [this, &link, flipSwitch] { flipSwitch (recordQuantizeButton, link.quantizeRecording); };
    // A drag step's direction is ignored: with two states, a step either way is a flip.
    recordQuantizeButton.onDragStep = [this, &link, flipSwitch] (int) { flipSwitch (recordQuantizeButton, link.quantizeRecording); };
    styleRecordSwitch (overdubButton, TRANS ("Overdub"));
    overdubButton.setToggleState (link.overdub.load(), juce::dontSendNotification);
    overdubButton.onClick = [this, &link, flipSwitch] { flipSwitch (overdubButton, link.overdub); };
    overdubButton.onDragStep = [this, &link, flipSwitch] (int) { flipSwitch (overdubButton, link.overdub); };

    styleRecordSwitch (armButton, TRANS ("Arm"));
    // Arming is not restored from a stored value; the button starts off and
    // toggleAudioInputRecording handles the click.
    armButton.setToggleState (false, juce::dontSendNotification);
    // Must follow styleRecordSwitch, which has just set the "on" colour to blue.
    armButton.setColour (juce::TextButton::textColourOnId, ColorPalette::accentRed);
    armButton.onClick = [this] { toggleAudioInputRecording(); };

    styleRecordSwitch (recordTargetButton, TRANS ("To Clip"));
    recordTargetButton.setTooltip (TRANS ("Record destination: an audio clip, or pitch-analyzed vocal notes"));
    recordTargetButton.setToggleState (link.recordToNotes.load(), juce::dontSendNotification);
    // One lambda serves both click and drag. After the flip, the mode button and the rest of the
    // audio recording row are brought up to date by their own update methods, since the target
    // affects more than this button's state.
    const auto flipTarget = [this, &link] {
        link.recordToNotes.store (! link.recordToNotes.load());
        updateAudioRecordModeButton();
        updateAudioRecordUi();
    };
    recordTargetButton.onClick = flipTarget;
    recordTargetButton.onDragStep = [flipTarget] (int) { flipTarget(); };
    // Called once during setup as well, so the button matches the stored target before the first
    // click.
    updateAudioRecordModeButton();

    inputDeviceCombo.setTextWhenNothingSelected (TRANS ("Input device"));
    inputDeviceCombo.setTooltip (TRANS ("Audio input device"));
    inputDeviceCombo.setColour (juce::ComboBox::backgroundColourId, ColorPalette::surfaceButton);
    inputDeviceCombo.setColour (juce::ComboBox::outlineColourId, ColorPalette::surfaceButton);
    inputDeviceCombo.setColour (juce::ComboBox::textColourId, ColorPalette::textBrightest);
    inputDeviceCombo.setColour (juce::ComboBox::arrowColourId, ColorPalette::textSecondary);
    inputDeviceCombo.setColour (juce::ComboBox::focusedOutlineColourId, ColorPalette::focusOutline);
    inputDeviceCombo.onChange = [this] { applyInputDeviceChoice(); };

    audioRecordStatusLabel.setText (TRANS ("Audio: arm to record a clip"), juce::dontSendNotification);
    audioRecordStatusLabel.setFont (juce::Font (11.0f));
    audioRecordStatusLabel.setColour (juce::Label::textColourId, ColorPalette::textTertiary);
    audioRecordStatusLabel.setJustificationType (juce::Justification::centredLeft);

    // The list names its type because the controls have different classes; each address converts
    // to the common base pointer.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &recordCountInCombo, &recordQuantizeButton, &overdubButton, &armButton, &recordTargetButton,
             &inputDeviceCombo, &audioRecordStatusLabel })
        addChildComponent (c);
}

// Flips the stored setting and opens or closes the metronome's row with it. Switching off closes
// the row only if it is the metronome's own: with the MIDI recording row open, that row stays.
void SonvaleEditor::toggleMetronomeGroup()
{
    auto& enabled = EditorTimeline (processor).getMetronomeSettings().enabled;
    const bool on = ! enabled.load();
    enabled.store (on);
    metronomeButton.setToggleState (on, juce::dontSendNotification);
    if (on)
        bottomBarGroup = (int) BottomBarGroup::metronome;
    else if (isGroupOpen (BottomBarGroup::metronome))
        bottomBarGroup = (int) BottomBarGroup::none;
    syncBottomBarGroupButtons();
    // Follows syncBottomBarGroupButtons so that this line has the last word: the button shows
    // whether the metronome is on, even when another group's row is open.
    metronomeGroupButton.setToggleState (on, juce::dontSendNotification);
    layoutBottomBarSubRow();
    repaint();
}

// Starting a recording opens the MIDI row in place of whichever group was open. Stopping closes
// the row only if it is still the MIDI one, so a group opened in the meantime is left alone.
void SonvaleEditor::toggleRecordMidi()
{
    const EditorTimeline previews (processor);
    bool on = false;
    if (previews.isRecordingMidiInput())
    {
        previews.setRecordMidiInput (false);
        if (isGroupOpen (BottomBarGroup::midiRecord))
            bottomBarGroup = (int) BottomBarGroup::none;
    }
    else
    {
        // Asked for before recording is switched on: the audio thread clears
        // its held notes at the start of the block that first records.
        processor.getTunedOutput().getIncomingMidi().requestHeldNoteClear();
        previews.setRecordMidiInput (true);
        bottomBarGroup = (int) BottomBarGroup::midiRecord;
        on = true;
    }
    syncBottomBarGroupButtons();
    recordMidiButton.setToggleState (on, juce::dontSendNotification);
    layoutBottomBarSubRow();
    repaint();
}

void SonvaleEditor::toggleTapMarkers()
{
    auto& link = processor.getProgramServices().getEditorLink();
    bool was = link.tapMarkerMode.load();
    // Flips the flag in one atomic step. When the exchange fails, the call reloads the current
    // value into was and the loop tries again. Afterwards was holds the state before the flip: if
    // it is false, the mode has just been switched on.
    while (! link.tapMarkerMode.compare_exchange_weak (was, ! was))
    {
    }
    if (! was)
    {
        // Both ids start at -1, meaning no clip has been chosen yet. They are read again when the
        // mode is switched off, to find the clip to warp.
        link.tapTargetArmed.store (true);
        link.tapTargetTrackId.store (-1);
        link.tapTargetClipId.store (-1);
        tapMarkersButton.setToggleState (true, juce::dontSendNotification);
        // Z and X reach the arranger, which drops the markers.
        if (arrangerView.isShowing())
            arrangerView.grabKeyboardFocus();
        return;
    }

    // Switching off warps the tapped clip, found by track id and then clip id. If no tap set a
    // target, the ids are still -1 and the search normally matches nothing.
    const int trackId = link.tapTargetTrackId.load(), clipId = link.tapTargetClipId.load();
    const auto& tracks = EditorTracks (processor).getTracks();
    for (const auto& track : tracks)
    {
        if (track.id != trackId)
            continue;
        for (const auto& clip : track.clips)
        {
            if (clip.id != clipId || arrangerView.mediaOperations == nullptr)
                continue;
            // A clip without markers keeps its stretch mode, as there is nothing to warp it to.
            // The kind of clip decides which marker list is tested and which operation is called.
            juce::String error;
            // Mode 1 warps the clip to its markers.
            if (clip.kind == Sonvale::Clip::kindVideo && ! clip.videoMarkers.empty())
                arrangerView.mediaOperations->videoSetStretchMode (trackId, clipId, 1, 0.0f, error, true);
            else if (clip.kind == Sonvale::Clip::kindAudio && ! clip.audioMarkers.empty())
                arrangerView.mediaOperations->audioSetStretchMode (trackId, clipId, 1, 0.0f, error, true);
        }
    }
    tapMarkersButton.setToggleState (false, juce::dontSendNotification);
}

void SonvaleEditor::toggleFollowPlayhead()
{
    followPlayheadMode = ! followPlayheadMode;
    followPlayheadButton.setToggleState (followPlayheadMode, juce::dontSendNotification);
    if (followPlayheadMode)
    {
        refreshYoutubeShortcutOverlay();
    }
    else
    {
        // The timer refreshes the key overlay only while the mode is on, so labels still held at
        // this moment would stay on screen if they were not cleared here.
        youtubeOverlayKeys.clear();
        heldKeyLabels.clear();
        if (heldKeysText.isNotEmpty())
        {
            heldKeysText.clear();
            repaint();
        }
    }
    repaint();
}
