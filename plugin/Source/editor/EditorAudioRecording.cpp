// Recording the audio input as a take: armed from the bottom bar's audio
// group, it starts when the transport plays past its start (after any
// count-in) and ends when the transport stops, becoming an audio clip on the
// selected track or, in "To Notes" mode, vocal notes. The capture itself is
// the processor's; here are the arm/record/finish steps, the status line and
// the input-device list of the desktop program.

#include "editor/PluginEditor.h"
#include "editor/EditorEditSteps.h"

#include "editor/EditorNoteReads.h"
#include "editor/EditorTracksAndTimeline.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/ClipEditing.h"
#include "processor/EditorLink.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "theme/ColorPalette.h"

// --- the capture, through the processor unless a test stands in ---

bool SonvaleEditor::audioTakeRecording() const
{
    return audioCapture.isRecording ? audioCapture.isRecording() : processor.getRecording().isAudioInputRecording();
}

double SonvaleEditor::audioTakeSeconds() const
{
    return audioCapture.durationSeconds ? audioCapture.durationSeconds()
                                        : processor.getRecording().getAudioInputRecordingDurationSeconds();
}

// Only a query. Reaching the limit does not end the take here; the status line reports it, and the
// take still ends with the transport or a cancel.
bool SonvaleEditor::audioTakeFull() const
{
    return audioCapture.maxLengthReached ? audioCapture.maxLengthReached()
                                         : audioTakeSeconds() >= (double) zibro::recording::InputTakeBuffer::maxSeconds;
}

// Gives the new clip's id; finishAudioTake reads a negative result as failure.
int SonvaleEditor::addAudioClipFromFile (const juce::File& file, int trackId, double beat, double seconds, int sampleRate)
{
    if (audioCapture.addClip)
        return audioCapture.addClip (file, trackId, beat, seconds, sampleRate);
    return processor.getClipEditing().addAudioClipFromFile (file.getFullPathName(), trackId, (float) beat, seconds,
                                                            (double) sampleRate);
}

// ---------------------------------------------------------------------------

void SonvaleEditor::toggleAudioInputRecording()
{
    // During a take the button discards it and disarms, and no clip or notes are made. Otherwise
    // it flips the arm flag and opens the audio group in the bottom bar.
    if (audioTakeRecording())
    {
        if (audioCapture.cancel)
            audioCapture.cancel();
        else
            processor.getRecording().cancelAudioInputRecording();
        audioRecordArmed = false;
        setAudioRecordMessage (TRANS ("Audio: cancelled"), true, 2500.0);
        updateAudioRecordUi();
        audioRecordGroupButton.setToggleState (bottomBarGroup == audioRecordGroup, juce::dontSendNotification);
    }
    else
    {
        audioRecordErrorText.clear();
        bottomBarGroup = audioRecordGroup;
        audioRecordArmed = ! audioRecordArmed;
        if (! audioRecordArmed)
            setAudioRecordMessage (TRANS ("Audio: disarmed"), false, 2000.0);
        else
        {
            audioRecordWasPlaying = EditorTimeline (processor).isPreviewPlaying();
            // Run at once, so arming during playback starts the take without waiting for the next
            // transport update, provided the playhead has reached the start.
            updateAudioTransportRecording();
        }
        syncBottomBarGroupButtons();
        updateAudioRecordUi();
    }
    layoutBottomBarSubRow();
    repaint();
}

// Moves the take along by comparing the transport with the capture: armed and playing starts one,
// stopped with a take running finishes it. Each path stores whether the transport was playing, for
// the next call, and refreshes the status line.
void SonvaleEditor::updateAudioTransportRecording()
{
    auto transport = EditorTimeline (processor);
    const bool playing = transport.isPreviewPlaying();
    const bool recording = audioTakeRecording();
    if (audioRecordArmed && playing)
    {
        const double playhead = transport.getPreviewPlayheadBeat(), start = transport.getPreviewStartBeat();
        // During a count-in the playhead is still before the start beat, which holds the take
        // back. The 0.0001 absorbs rounding: with the start at 8, a playhead of 7.5 waits while
        // 7.99995 begins.
        if (! recording && start <= playhead + 0.0001)
        {
            juce::String error;
            const bool started = audioCapture.start ? audioCapture.start (&error)
                                                    : processor.getRecording().startAudioInputRecording (&error);
            if (started)
            {
                // Where the clip or the notes will be placed. A playhead of 7.99995 is lifted to
                // the start at 8; one first seen at 8.02 keeps 8.02, since that is when the
                // capture began.
                audioRecordStartBeat = (float) juce::jmax (playhead, start);
                audioRecordErrorText.clear();
                bottomBarGroup = audioRecordGroup;
            }
            else
            {
                // The cause is recognised by its wording. If the capture's message changes, the
                // raw text is shown instead of this hint.
                if (error.containsIgnoreCase ("No audio input"))
                    error = TRANS ("Audio: choose an input device below.");
                // Disarmed on failure, otherwise each later call during playback would try again
                // and repeat the error.
                audioRecordArmed = false;
                showAudioRecordError (error.isNotEmpty() ? error : TRANS ("Could not start audio input recording."));
            }
        }
        audioRecordWasPlaying = true;
        updateAudioRecordUi();
        return;
    }
    // Returns when there is nothing to finish: armed with no take yet, or disarmed with no take or
    // with the transport still playing. What gets past is a running take with a stopped transport.
    if ((audioRecordArmed && ! recording) || (! audioRecordArmed && (! recording || playing)))
    {
        audioRecordWasPlaying = playing;
        updateAudioRecordUi();
        return;
    }
    // A take and a stopped transport: finished only after playback was seen,
    // so a stop that follows no play cannot end a take.
    if (recording && ! playing && audioRecordWasPlaying)
        finishAudioTake();
    audioRecordWasPlaying = playing;
    updateAudioRecordUi();
}

// Turns the finished capture into notes or a clip. The arm flag is left as it is, so the next
// playback can begin another take.
void SonvaleEditor::finishAudioTake()
{
    double seconds = 0.0;
    int sampleRate = 0;
    juce::String error;
    const auto path = audioCapture.finishToFile
                          ? audioCapture.finishToFile (&seconds, &sampleRate, &error)
                          : processor.getRecording().finishAudioInputRecordingToFile (&seconds, &sampleRate, &error);
    // An empty path is the sign of failure. Returning here comes before the undo step, so a failed
    // take adds none.
    if (path.isEmpty())
    {
        showAudioRecordError (error.isNotEmpty() ? error : TRANS ("Audio recording failed."));
        return;
    }
    const juce::File file (path);
    // Snapped once, before the choice between notes and clip, so both land on the same beat.
    float beat = audioRecordStartBeat;
    if (processor.getProgramServices().getEditorLink().snapRecordedTakes.load())
        beat = pianoRoll.snapBeatToGridOnly (beat);
    // Opened before the import and the clip, so that undo leads back to the state before either of
    // them.
    auto edit = EditorEditSteps (processor).beginEdit ("Audio Recording");
    const int trackId = EditorTracks (processor).getSelectedTrackId();

    juce::String message;
    bool makeClip = true;
    if (processor.getProgramServices().getEditorLink().recordToNotes.load())
    {
        EditorNotes notes (processor);
        // Success is judged by the note count, as the import call's result is not used: going from
        // 10 to 14 notes reports 4 and makes no clip, while staying at 10 falls back to a clip, so
        // the recording is not lost.
        const auto before = notes.getNotes().size();
        pianoRoll.handleVocalResynthImport (path, beat, trackId);
        const auto after = notes.getNotes().size();
        if (after > before)
        {
            message = TRANS ("Audio: created ") + juce::String ((int) (after - before)) + TRANS (" vocal notes");
            makeClip = false;
        }
        else
            message = TRANS ("Audio: no pitches found - created clip");
    }
    if (makeClip)
    {
        // A failed clip keeps the undo step taken above: undoing it changes nothing.
        if (addAudioClipFromFile (file, trackId, beat, seconds, sampleRate) < 0)
        {
            showAudioRecordError (TRANS ("Audio: could not create clip."));
            // Empties a possible "no pitches found - created clip" text, which would otherwise
            // replace the error just shown.
            message.clear();
        }
        else if (message.isEmpty())
            message = TRANS ("Audio: created clip");
    }
    if (message.isNotEmpty())
        setAudioRecordMessage (message, false, 3000.0);
    pianoRoll.repaint();
    auxPianoRoll.repaint();
    raiseAllViewRefreshFlags();
    updateToolbarVisibility();
}

// Errors and plain notices share this one slot, and the flag picks red or green. The text is only
// stored with its expiry time; updateAudioRecordUi puts it on the label.
void SonvaleEditor::setAudioRecordMessage (const juce::String& text, bool error, double forMs)
{
    audioRecordErrorText = text;
    audioRecordMessageIsError = error;
    audioRecordErrorUntilMs = clockMs() + forMs;
}

// The first match wins: running take, unexpired message, full buffer, count-in, armed, then the
// idle hint. Moving a branch changes what hides what; a message, for example, outranks "armed"
// until it expires.
void SonvaleEditor::updateAudioRecordUi()
{
    const bool recording = audioTakeRecording();
    // The wording follows what toggleAudioInputRecording would do next: cancel a take, disarm or
    // arm.
    armButton.setButtonText (recording ? TRANS ("Cancel") : audioRecordArmed ? TRANS ("Disarm") : TRANS ("Arm"));
    armButton.setToggleState (audioRecordArmed || recording, juce::dontSendNotification);

    const auto show = [this] (const juce::String& text, juce::Colour colour) {
        audioRecordStatusLabel.setText (text, juce::dontSendNotification);
        audioRecordStatusLabel.setColour (juce::Label::textColourId, colour);
    };
    if (recording)
    {
        if (audioTakeFull())
            return show (TRANS ("Audio: max length reached"), ColorPalette::accentOrange);
        return show (TRANS ("Audio rec: ") + juce::String (audioTakeSeconds(), 1) + "s", ColorPalette::accentRed);
    }
    if (audioRecordErrorText.isNotEmpty())
    {
        if (clockMs() < audioRecordErrorUntilMs)
            return show (audioRecordErrorText, audioRecordMessageIsError ? ColorPalette::accentRed : ColorPalette::accentGreen);
        // An expired message is dropped and the code carries on, so the normal status appears in
        // this same call.
        audioRecordErrorText.clear();
    }
    if (audioTakeFull())
        return show (TRANS ("Audio: max length reached"), ColorPalette::accentOrange);
    auto transport = EditorTimeline (processor);
    // The same comparison that holds the take back in updateAudioTransportRecording, so the label
    // explains why an armed take has not started.
    if (audioRecordArmed && transport.isPreviewPlaying()
        && transport.getPreviewPlayheadBeat() < transport.getPreviewStartBeat())
        return show (TRANS ("Audio: waiting for count-in"), ColorPalette::accentOrange);
    if (audioRecordArmed)
        return show (TRANS ("Audio: armed - press play"), ColorPalette::accentRed);
    if (processor.getProgramServices().getEditorLink().recordToNotes.load())
        return show (TRANS ("Audio: arm to record vocal notes"), ColorPalette::textTertiary);
    show (TRANS ("Audio: arm to record a clip"), ColorPalette::textTertiary);
}

// Only reads the shared flag. Whoever changes it has to call this for the button to follow.
void SonvaleEditor::updateAudioRecordModeButton()
{
    const bool toNotes = processor.getProgramServices().getEditorLink().recordToNotes.load();
    recordTargetButton.setButtonText (toNotes ? TRANS ("To Notes") : TRANS ("To Clip"));
    recordTargetButton.setToggleState (toNotes, juce::dontSendNotification);
}

void SonvaleEditor::showAudioRecordError (const juce::String& text)
{
    bottomBarGroup = audioRecordGroup;
    setAudioRecordMessage (text, true, 4000.0);
    // Written to the label directly as well as stored, so the error is visible before the next
    // status update. That update then keeps it for the remaining part of the 4 seconds. The group
    // is opened because the label belongs to it.
    audioRecordStatusLabel.setText (text, juce::dontSendNotification);
    audioRecordStatusLabel.setColour (juce::Label::textColourId, ColorPalette::accentRed);
    syncBottomBarGroupButtons();
    audioRecordGroupButton.setToggleState (true, juce::dontSendNotification);
    layoutBottomBarSubRow();
    repaint();
}

// ---------------------------------------------------------------------------
// The input device (desktop program only)
// ---------------------------------------------------------------------------

void SonvaleEditor::refreshAudioInputDeviceCombo()
{
    // The flag is up while the list is being filled; a nested call in that time would rebuild it
    // halfway through.
    if (inputDeviceComboRebuilding)
        return;
    juce::String typeName, current;
    juce::StringArray names;
    // Without a device manager or any input channel the names stay empty, and the box ends up
    // disabled with "No input" as its single entry.
    const bool usable = standaloneDeviceManager != nullptr && standaloneMaxInputChannels > 0;
    if (usable)
    {
        if (auto* type = standaloneDeviceManager->getCurrentDeviceTypeObject())
        {
            typeName = type->getTypeName();
            names = type->getDeviceNames (true);
        }
        current = standaloneDeviceManager->getAudioDeviceSetup().inputDeviceName;
        // The device in use can be absent from the scanned list, for instance after it was
        // unplugged. It is added so that the box can still show it as selected.
        if (current.isNotEmpty() && ! names.contains (current))
            names.add (current);
    }
    const bool enabled = usable && processor.isStandalone();
    // An unchanged list is left alone and just its enabled state is updated. The item count
    // matters on the first call: with no device, the empty new values would equal the empty stored
    // ones and the box would never be filled.
    if (inputDeviceCombo.getNumItems() > 0 && typeName == inputDeviceTypeName && current == inputDeviceCurrentName
        && names == inputDeviceNames)
    {
        inputDeviceCombo.setEnabled (enabled);
        return;
    }
    const juce::ScopedValueSetter<bool> rebuilding (inputDeviceComboRebuilding, true);
    inputDeviceTypeName = typeName;
    inputDeviceCurrentName = current;
    inputDeviceNames = names;
    inputDeviceCombo.clear (juce::dontSendNotification);
    inputDeviceCombo.addItem (TRANS ("No input"), 1);
    // Id 0 means "nothing selected" to a ComboBox and 1 is "No input", so the device at index 0
    // has id 2. applyInputDeviceChoice reverses this, so the two must change together.
    for (int i = 0; i < names.size(); ++i)
        inputDeviceCombo.addItem (names[i], i + 2);
    const int index = names.indexOf (current);
    inputDeviceCombo.setSelectedId (current.isEmpty() || index < 0 ? 1 : index + 2, juce::dontSendNotification);
    inputDeviceCombo.setEnabled (enabled);
}

void SonvaleEditor::applyInputDeviceChoice()
{
    // Ignores changes made while the list is rebuilt, and refuses to switch the device under a
    // running take.
    if (inputDeviceComboRebuilding || standaloneDeviceManager == nullptr || audioTakeRecording())
        return;
    const int k = inputDeviceCombo.getSelectedId();
    if (k <= 0)
        return;
    auto setup = standaloneDeviceManager->getAudioDeviceSetup();
    // An empty name means no input. Otherwise id 3 picks entry 1 of the stored names, which are
    // the ones the box was filled from, not a fresh scan that might be in another order.
    if (k == 1)
        setup.inputDeviceName = {};
    else if (k - 2 < inputDeviceNames.size())
        setup.inputDeviceName = inputDeviceNames[k - 2];
    else
        return;
    // The old device's channel mask may not suit the new one, so it is dropped and the defaults
    // are used.
    setup.inputChannels.clear();
    setup.useDefaultInputChannels = true;
    const auto error = standaloneDeviceManager->setAudioDeviceSetup (setup, true);
    // Refreshed before the error is shown, so that after a refused change the box goes back to the
    // device really in use.
    refreshAudioInputDeviceCombo();
    if (error.isNotEmpty())
        showAudioRecordError (TRANS ("Audio device: ") + error);
}
