// Screenshots of the editor's bottom rows (to ZIBRO_EDITOR_SHOTS, else
// editor-shots in the working folder): every bottom sub-row, the key overlay
// and each audio status.

#include "EditorPaintRig.h"

#include "harmony/IntervalSettings.h"
#include "processor/HarmonyTools.h"
#include "processor/Transport.h"
#include "support/HostParameters.h"
#include "support/XServerErrors.h"

namespace
{
using namespace editortest;

// Every bottom-bar group's sub-row over the piano roll, in the flavour and
// mode that decides what it holds.
TEST (EditorPaint, ScreenshotsOfEveryBottomSubRow)
{
    EDITOR_NEEDS_DISPLAY();
    using G = SonvaleEditor::BottomBarGroup;
    // One picture each: the flavour and settings are put on the processor before the editor is
    // built, and the group names the sub-row to open. The name serves as the trace label and as
    // the name given to the picture.
    struct Shot
    {
        const char* name;
        bool standalone;
        G group;
        int ratioMode; // -1: as it is
        bool twelveTet, syncToHost;
    };
    // Only the four tuning rows set a ratio mode, 0 to 3, one for each form of that row. Tempo and
    // view each appear again with the one flag that changes their contents.
    const Shot shots[] = {
        { "subrow-snap", true, G::snap, -1, false, false },
        { "subrow-tempo", true, G::tempo, -1, false, false },
        { "subrow-tempo-plugin-synced", false, G::tempo, -1, false, true },
        { "subrow-tuning-series", true, G::tuning, 0, false, false },
        { "subrow-tuning-preset", true, G::tuning, 1, false, false },
        { "subrow-tuning-tenney", true, G::tuning, 2, false, false },
        { "subrow-tuning-window", true, G::tuning, 3, false, false },
        { "subrow-metronome", true, G::metronome, -1, false, false },
        { "subrow-view", true, G::view, -1, false, false },
        { "subrow-view-12tet", true, G::view, -1, true, false },
        { "subrow-midi-record", true, G::midiRecord, -1, false, false },
        { "subrow-audio-record-plugin", false, G::audioRecord, -1, false, false },
    };
    for (const auto& s : shots)
    {
        SCOPED_TRACE (s.name);
        // A new processor for each picture, so a ratio mode or a 12-TET flag from one row can't
        // carry over into the next.
        ProcessorRig rig (s.standalone);
        auto& intervals = rig.p->getHarmonyTools().getIntervalSettings();
        if (s.ratioMode >= 0)
            intervals.setRatioSourceMode (s.ratioMode);
        intervals.set12TETOnly (s.twelveTet);
        rig.p->setRawParameterNotifyingHost ("syncToHost", s.syncToHost ? 1.0f : 0.0f);
        prepareXServerForWindows();
        auto editor = std::make_unique<SonvaleEditor> (*rig.p);
        auto& e = *editor;
        // Children that stay on top would lie over the rows in the picture, so they are hidden
        // before anything is drawn.
        for (auto* child : e.getChildren())
            if (child->isAlwaysOnTop())
                child->setVisible (false);
        e.setSize (1400, 900);
        e.updateToolbarForMode();
        // The reference picture is taken after the resize and the toolbar update, so the only step
        // between it and the open picture is the toggle of the group.
        const auto closed = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
        e.toggleBottomBarGroup ((int) s.group);
        shoot (e, s.name, 1.0f);
        // The group's row shows: the picture changed over more than a
        // button's width (its controls), not just the button's highlight.
        const auto open = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
        // Grows into the bounding box of the pixels that differ. If the leftmost change is at x =
        // 100 and the rightmost at x = 400, its width is 301, well over the 40 asked for below.
        // With no change it stays empty, its width is 0 and the check fails.
        juce::Rectangle<int> changed;
        for (int y = 0; y < open.getHeight(); ++y)
            for (int x = 0; x < open.getWidth(); ++x)
                if (open.getPixelAt (x, y) != closed.getPixelAt (x, y))
                    changed = changed.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : changed.getUnion ({ x, y, 1, 1 });
        EXPECT_GT (changed.getWidth(), 40) << s.name << ": changed " << changed.toString();
        // The editor refers to the processor, so it is closed while the rig still exists.
        closeEditor (*rig.p, editor);
    }
}

// The follow-playhead key overlay, and the audio-record row with each of its
// status lines (the capture faked: the machine has no audio input).
TEST (EditorPaint, ScreenshotsOfTheKeyOverlayAndEachAudioStatus)
{
    EDITOR_NEEDS_DISPLAY();
    ProcessorRig rig (true);
    prepareXServerForWindows();
    auto editor = std::make_unique<SonvaleEditor> (*rig.p);
    auto& e = *editor;
    for (auto* child : e.getChildren())
        if (child->isAlwaysOnTop())
            child->setVisible (false);
    e.setSize (1400, 900);
    // The time is never moved on, so whatever the editor measures with this clock stands still
    // from one picture to the next.
    double now = 1000.0;
    e.clockMs = [&now] { return now; };
    // The probes stand in for the real keyboard: Ctrl and Shift read as held and every key asked
    // about reads as down, so the overlay's text doesn't depend on the machine's keys.
    e.modifierProbe = [] { return juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier); };
    e.keyDownProbe = [] (int) { return true; };
    e.toggleFollowPlayhead();
    e.keyPressed (juce::KeyPress ('x', juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier), 0));
    ASSERT_EQ (e.heldKeysText, "Ctrl + Shift + X");
    shoot (e, "follow-key-overlay", 1.0f);
    // The second toggle undoes the first, so the audio pictures are taken with follow-playhead
    // switched back.
    e.toggleFollowPlayhead();

    // The capture callbacks below read these by reference, so assigning one is enough to change
    // what the editor sees at its next update.
    bool recording = false, full = false;
    double seconds = 0.0;
    e.audioCapture.isRecording = [&] { return recording; };
    e.audioCapture.maxLengthReached = [&] { return full; };
    e.audioCapture.durationSeconds = [&] { return seconds; };
    e.toggleBottomBarGroup ((int) SonvaleEditor::BottomBarGroup::audioRecord);
    auto& transport = rig.p->getTransport();
    // The update comes first because it turns the faked state into the label's text. The text is
    // then checked before the picture is taken, so a wrong status shows up as a failed comparison
    // too.
    const auto shot = [&] (const char* name, const char* text) {
        e.updateAudioRecordUi();
        EXPECT_EQ (e.audioRecordStatusLabel.getText(), text);
        shoot (e, name, 1.0f);
    };
    shot ("audio-status-idle", "Audio: arm to record a clip");
    e.audioRecordArmed = true;
    shot ("audio-status-armed", "Audio: armed - press play");
    // Count-in is the stretch where the transport plays but the playhead, at beat 2, has not
    // reached the start, at beat 8.
    transport.setPreviewStartBeat (8.0);
    transport.setPreviewPlayheadBeat (2.0);
    transport.setPreviewPlaying (true);
    shot ("audio-status-count-in", "Audio: waiting for count-in");
    transport.setPreviewPlaying (false);
    recording = true;
    // The label shows one decimal, so 12.34 reads as 12.3s.
    seconds = 12.34;
    shot ("audio-status-recording", "Audio rec: 12.3s");
    // Recording is still true here, so the maximum-length text has to win over the running time.
    full = true;
    shot ("audio-status-max-length", "Audio: max length reached");
    // With both flags down and the row still armed, the message has to win over the armed text.
    recording = full = false;
    e.setAudioRecordMessage ("Audio: created clip", false, 3000.0);
    shot ("audio-status-created", "Audio: created clip");
    e.showAudioRecordError ("Audio: choose an input device below.");
    shot ("audio-status-error", "Audio: choose an input device below.");
    // The callbacks hold references to locals of this test, so they are dropped before the editor
    // is closed.
    e.audioCapture = {};
    e.audioRecordArmed = false;
    closeEditor (*rig.p, editor);
}
} // namespace
