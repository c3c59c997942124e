// Recording the audio input from the editor: arming, the count-in, the take's
// finish into a clip or vocal notes, the status line and its expiries on the
// rig's clock. The build machine has no audio input, so the capture is a fake
// (only the "no input" start goes through the real processor).

#include "EditorWiringRig.h"

#include "processor/EditorLink.h"
#include "processor/ProgramServices.h"
#include "processor/Transport.h"
#include "theme/ColorPalette.h"

namespace
{
using namespace editortest;

// Stands in for the editor's capture functions: the fields set before a call steer its outcome,
// and the counters and clips show what the editor asked for.
struct FakeCapture
{
    bool recording = false, startOk = true;
    juce::String startError, finishPath = "/tmp/take.wav";
    double seconds = 0.0;
    // A clip result of 7 passes for a new clip's id; a test sets -1 to make the clip fail.
    int starts = 0, cancels = 0, finishes = 0, clipResult = 7;
    struct Clip
    {
        int trackId;
        double beat;
    };
    std::vector<Clip> clips;

    // The functions capture this object's address, so it must stay in place while the editor may
    // call them.
    void install (SonvaleEditor& e)
    {
        auto& c = e.audioCapture;
        c.start = [this] (juce::String* error) {
            ++starts;
            // The error text is written on a refused start only, and the capture then stays idle.
            if (! startOk)
                *error = startError;
            recording = startOk;
            return startOk;
        };
        c.isRecording = [this] { return recording; };
        c.maxLengthReached = [] { return false; };
        c.durationSeconds = [this] { return seconds; };
        c.cancel = [this] {
            ++cancels;
            recording = false;
        };
        // Ends the take and hands back its length, rate and path. No file is written, and an empty
        // path stands for a failed recording.
        c.finishToFile = [this] (double* s, int* rate, juce::String*) {
            ++finishes;
            recording = false;
            *s = seconds;
            *rate = 48000;
            return finishPath;
        };
        // Keeps only the track and beat and never opens the file, so the path need not exist.
        c.addClip = [this] (const juce::File&, int trackId, double beat, double, int) {
            clips.push_back ({ trackId, beat });
            return clipResult;
        };
    }
};

struct RecordRig : WiringRig
{
    FakeCapture capture;
    explicit RecordRig (bool standalone = true) : WiringRig (standalone) { capture.install (e()); }
    Transport& transport() { return p().getTransport(); }
    // Places the start and playhead before raising the playing flag, then runs the editor's update
    // by hand, so the editor sees one consistent state. A second call with a later playhead acts
    // as the transport moving on.
    void play (double playhead, double start = 0.0)
    {
        transport().setPreviewStartBeat (start);
        transport().setPreviewPlayheadBeat (playhead);
        transport().setPreviewPlaying (true);
        e().updateAudioTransportRecording();
    }
    void stop()
    {
        transport().setPreviewPlaying (false);
        e().updateAudioTransportRecording();
    }
    juce::String status() { return e().audioRecordStatusLabel.getText(); }
    juce::Colour colour() { return e().audioRecordStatusLabel.findColour (juce::Label::textColourId); }
    // The namespace is spelled out because this member hides the free function of the same name.
    std::size_t undoCount() { return editortest::undoCount (p()); }
};

TEST (EditorAudioRecording, WaitsForTheCountInThenShowsTheRunningDuration)
{
    EDITOR_NEEDS_DISPLAY();
    RecordRig r;
    auto& e = r.e();
    EXPECT_EQ (r.status(), "Audio: arm to record a clip");
    e.toggleAudioInputRecording();
    EXPECT_TRUE (e.isGroupOpen (SonvaleEditor::BottomBarGroup::audioRecord));
    EXPECT_EQ (r.status(), "Audio: armed - press play");
    EXPECT_EQ (e.armButton.getButtonText(), "Disarm");

    // The playhead at 0 is still before the start at 8, so the armed editor must not start the
    // capture yet.
    r.play (0.0, 8.0); // a two-bar count-in before beat 8
    EXPECT_EQ (r.capture.starts, 0);
    EXPECT_EQ (r.status(), "Audio: waiting for count-in");
    EXPECT_EQ (r.colour(), ColorPalette::accentOrange);

    r.play (8.0, 8.0);
    EXPECT_EQ (r.capture.starts, 1);
    // The duration is read at the next update and shown with one decimal: 2.54 becomes 2.5.
    r.capture.seconds = 2.54;
    e.updateAudioRecordUi();
    EXPECT_EQ (r.status(), "Audio rec: 2.5s");
    EXPECT_EQ (r.colour(), ColorPalette::accentRed);
    EXPECT_EQ (e.armButton.getButtonText(), "Cancel");

    // Moved on before the stop, so that a clip placed at the stop position would land at 12 and
    // fail the check for 8.
    r.transport().setPreviewPlayheadBeat (12.0);
    r.stop();
    EXPECT_EQ (r.capture.finishes, 1);
    ASSERT_EQ (r.capture.clips.size(), 1u);
    EXPECT_DOUBLE_EQ (r.capture.clips[0].beat, 8.0) << "the take starts where the count-in ended";
    EXPECT_EQ (r.status(), "Audio: created clip");
    EXPECT_EQ (r.colour(), ColorPalette::accentGreen);
    EXPECT_TRUE (e.audioRecordArmed) << "the arm stays on after a take";
    // The rig's clock counts milliseconds, so the message runs out without any real waiting. The
    // editor is still armed, hence the text it falls back to.
    r.now += 3001.0;
    e.updateAudioRecordUi();
    EXPECT_EQ (r.status(), "Audio: armed - press play");
}

TEST (EditorAudioRecording, NoInputDeviceDisarmsAndAsksForOneInRedForFourSeconds)
{
    EDITOR_NEEDS_DISPLAY();
    RecordRig r;
    auto& e = r.e();
    r.capture.startOk = false;
    r.capture.startError = "NO AUDIO INPUT is available for this build or host."; // matched in any case
    e.toggleAudioInputRecording();
    r.play (0.0);
    EXPECT_FALSE (e.audioRecordArmed);
    EXPECT_EQ (r.status(), "Audio: choose an input device below.");
    EXPECT_EQ (r.colour(), ColorPalette::accentRed);
    r.now += 3999.0;
    e.updateAudioRecordUi();
    EXPECT_EQ (r.status(), "Audio: choose an input device below.");
    // 3999 and 2 make 4001 ms, just past the four seconds. The failed start disarmed the editor,
    // so the idle text returns.
    r.now += 2.0;
    e.updateAudioRecordUi();
    EXPECT_EQ (r.status(), "Audio: arm to record a clip");
    EXPECT_EQ (r.colour(), ColorPalette::textTertiary);

    // Another start error is shown as the processor gave it.
    r.capture.startError = "Audio device is not ready yet.";
    // Armed again because the failed start disarmed it. The transport is still playing from that
    // attempt, so it is stopped first and the next play counts as a new start.
    e.toggleAudioInputRecording();
    r.stop();
    r.play (0.0);
    EXPECT_EQ (r.status(), "Audio device is not ready yet.");
    r.stop();
}

TEST (EditorAudioRecording, ToNotesMakesVocalNotesOrAClipWhenNoPitchIsFound)
{
    EDITOR_NEEDS_DISPLAY();
    for (const bool pitched : { false, true })
    {
        RecordRig r;
        auto& e = r.e();
        r.p().getProgramServices().getEditorLink().recordToNotes.store (true);
        // The fixture adds two notes at the take's beat or none at all, which decides between the
        // notes and the fallback clip.
        setVocalImportFixture (e, [&] (const juce::String&, float beat, int track) {
            if (pitched)
                for (int k : { 60, 62 })
                    addNote (r.p(), k, beat, 1.0f, 100, track);
        });
        e.updateAudioRecordUi();
        EXPECT_EQ (r.status(), "Audio: arm to record vocal notes");
        e.toggleAudioInputRecording();
        r.play (4.0);
        r.stop();
        // With pitches the take becomes notes alone; without them it is kept as one clip, so the
        // recording is not lost.
        EXPECT_EQ (r.capture.clips.size(), pitched ? 0u : 1u);
        EXPECT_EQ (r.status(), pitched ? "Audio: created 2 vocal notes" : "Audio: no pitches found - created clip");
    }
}

TEST (EditorAudioRecording, CancelDiscardsAndAStopWithoutPlayFinishesNothing)
{
    EDITOR_NEEDS_DISPLAY();
    {
        RecordRig r;
        r.e().toggleAudioInputRecording();
        r.play (0.0);
        ASSERT_TRUE (r.capture.recording);
        // The same toggle that arms cancels while a take is running. The stop that follows must
        // not finish the discarded take.
        r.e().toggleAudioInputRecording();
        EXPECT_EQ (r.capture.cancels, 1);
        EXPECT_FALSE (r.e().audioRecordArmed);
        EXPECT_EQ (r.status(), "Audio: cancelled");
        EXPECT_EQ (r.colour(), ColorPalette::accentRed);
        r.stop();
        EXPECT_EQ (r.capture.finishes, 0);
    }
    {
        // A take seen first with the transport already stopped.
        RecordRig r;
        // Raised directly, with no play before it, so the editor never sees the transport go from
        // playing to stopped.
        r.capture.recording = true;
        r.e().updateAudioTransportRecording();
        EXPECT_EQ (r.capture.finishes, 0);
    }
}

TEST (EditorAudioRecording, FailuresShowTheirTextsAndAFailedClipKeepsItsUndoStep)
{
    EDITOR_NEEDS_DISPLAY();
    {
        RecordRig r;
        r.capture.clipResult = -1;
        r.e().toggleAudioInputRecording();
        r.play (0.0);
        // Counted before the stop, as finishing the take is what adds the step. The step remains
        // although no clip was made.
        const auto undo = r.undoCount();
        r.stop();
        EXPECT_EQ (r.status(), "Audio: could not create clip.");
        EXPECT_EQ (r.colour(), ColorPalette::accentRed);
        EXPECT_EQ (r.undoCount(), undo + 1);
    }
    {
        RecordRig r;
        r.capture.finishPath = {};
        r.e().toggleAudioInputRecording();
        r.play (0.0);
        r.stop();
        EXPECT_EQ (r.status(), "Audio recording failed.");
    }
    {
        RecordRig r;
        // No error text is given here, so the editor shows its own.
        r.capture.startOk = false;
        r.e().toggleAudioInputRecording();
        r.play (0.0);
        EXPECT_EQ (r.status(), "Could not start audio input recording.");
        EXPECT_FALSE (r.e().audioRecordArmed);
    }
}

TEST (EditorAudioRecording, ThePlugInListsOnlyNoInputDisabled)
{
    EDITOR_NEEDS_DISPLAY();
    // False builds the rig as the plug-in instead of the standalone program.
    RecordRig r (false);
    r.e().toggleBottomBarGroup ((int) SonvaleEditor::BottomBarGroup::audioRecord);
    ASSERT_EQ (r.e().inputDeviceCombo.getNumItems(), 1);
    EXPECT_EQ (r.e().inputDeviceCombo.getItemText (0), "No input");
    EXPECT_FALSE (r.e().inputDeviceCombo.isEnabled());
}
} // namespace
