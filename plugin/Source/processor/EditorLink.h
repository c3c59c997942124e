#pragma once

// What an open main editor installs in the processor, and what the processor
// keeps for the editors it opens over its life. Every function member is
// filled by the editor's constructor and cleared by its destructor, so a
// processor without an editor holds no call into one: an empty member means
// no editor, and each is called only when set. Message thread.

#include "editing/NoteSelection.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <set>

namespace juce
{
class Component;
}

struct EditorLink
{
    std::function<void()> onSessionGraphChanged; // after a restore replaced the session graph
    std::function<void()> onProjectReplaced;     // after a new project, a load or an import
    std::function<void()> onAsyncUpdate;         // from the processor's async update after audio blocks
    std::function<void()> onStepInputNotes;
    std::function<void()> onRecordedNotes;
    std::function<void()> onAudioRecordStateChanged;
    std::function<juce::Array<int>()> getSelectedNoteIds;
    // Takes a file as if dropped from outside onto the editor's centre;
    // false when the editor did not take it (the command server's import_file).
    std::function<bool (const juce::File&)> importDroppedFileFromSystem;
    // The session graph window, for the command server's graph_session_layer.
    struct SessionGraphWindow
    {
        std::function<bool()> show;                      // opens or raises it; false when it holds no patch editor
        std::function<void (int)> descendIntoDeviceRef;  // into the graph a device-reference node references
        std::function<bool()> ascend;                    // one layer up; false at the top
        std::function<int()> depth;                      // nested layers shown, 0 at the session graph
    } sessionGraphWindow;
    // The selected notes the command server's select_notes keeps, ascending.
    Sonvale::editing::NoteSelection selectedNoteIds;

    // The view commands' calls on the open editor: what each shows after it.
    struct Views
    {
        std::function<bool (bool visible)> setScoreVisible;
        std::function<bool (bool visible)> setLatticeVisible;
        std::function<bool (bool visible, bool map, int shape)> setJIChordVisible;
        std::function<void (const juce::String& group)> setBottomBarGroup;
        // Whether the video editor is open after the scale was set.
        std::function<bool (float scale)> setGuiScale;
        std::function<void()> repaint;
        // What a screenshot of "main", "video" or "sessiongraph" (opened
        // first when closed) shows; null when it is not there.
        std::function<juce::Component* (const juce::String& window)> screenshotTarget;
        // The per-chord overlay opened over these notes (null: the roll's
        // selection), as the roll opens it; false when it refused.
        std::function<bool (const juce::String& kind, const std::set<int>* noteIds)> openPerChordTransform;

        bool any() const
        {
            return setScoreVisible || setLatticeVisible || setJIChordVisible || setBottomBarGroup || setGuiScale
                || repaint || screenshotTarget || openPerChordTransform;
        }
    } views;

    // The command server's trigger_suggestion_hover and trigger_suggestion_click.
    using SuggestionHandler = std::function<juce::String (const juce::String& chordName, int rootMidiNote, int inversion)>;
    SuggestionHandler suggestionHoverHandler, suggestionClickHandler;

    // The processor's change broadcaster: the editor listens while it is open.
    juce::ChangeBroadcaster changes;

    // The title of the transform dialog open over the roll (empty: none). Its
    // next preview puts back the notes of its opening, so the command server
    // refuses note edits while it is open.
    juce::String openTransformDialog;

    // The start-up splash shows once per processor, not once per editor.
    bool splashShown = false;

    // Settings the editor's controls read and write that no other part of the
    // processor keeps. The recording switches are read by the audio thread.
    std::atomic<bool> midiRecordEnabled { false };
    std::atomic<bool> quantizeRecording { false };
    std::atomic<bool> overdub { false };
    std::atomic<bool> recordToNotes { false };
    // Recorded audio takes start on the grid.
    std::atomic<bool> snapRecordedTakes { false };
    std::atomic<bool> tapMarkerMode { false };
    // Where beat-marker taps go: armed once the mode is switched on; -1 ids
    // until a clip is chosen.
    std::atomic<bool> tapTargetArmed { false };
    std::atomic<int> tapTargetTrackId { -1 }, tapTargetClipId { -1 };
    std::atomic<bool> referenceWaveformShown { false };
    std::atomic<float> referenceVolume { 1.0f };
    // Step input: while on, the audio thread queues incoming note-ons for the
    // editor instead of passing them on. The cursor (a beat, negative: none)
    // is where the next step goes while it is active.
    std::atomic<bool> stepInputActive { false };
    std::atomic<double> stepCursorBeat { -1.0 };
    std::atomic<bool> stepCursorActive { false };
    // The audio-input recording state the editor was last told of.
    bool audioRecordStateSeen = false;
    float chordInsertLengthBeats = 1.0f;
    bool chordCommonOnly = false, chordStackedInsert = false;
    // The circle of fifths: chords inserted stacked, and its two display options.
    bool stackedLinkMode = false;
    bool circleThreeRingLayout = false, circleRomanNumerals = false;

    // The chord panels' length step: a direction below 1 halves down to 0.25
    // beats, any other doubles up to 16.
    float stepChordInsertLength (int direction) noexcept
    {
        if (direction < 1)
            chordInsertLengthBeats = juce::jmax (0.25f, chordInsertLengthBeats * 0.5f);
        else
            chordInsertLengthBeats = juce::jmin (16.0f, chordInsertLengthBeats * 2.0f);
        return chordInsertLengthBeats;
    }

    void clearEditorCallbacks()
    {
        onSessionGraphChanged = nullptr;
        onProjectReplaced = nullptr;
        onAsyncUpdate = nullptr;
        onStepInputNotes = nullptr;
        onRecordedNotes = nullptr;
        onAudioRecordStateChanged = nullptr;
        getSelectedNoteIds = nullptr;
        importDroppedFileFromSystem = nullptr;
        suggestionHoverHandler = nullptr;
        suggestionClickHandler = nullptr;
        sessionGraphWindow = {};
        views = {};
    }

    bool hasEditorCallbacks() const
    {
        return onSessionGraphChanged || onProjectReplaced || onAsyncUpdate || onStepInputNotes || onRecordedNotes
            || onAudioRecordStateChanged || getSelectedNoteIds || importDroppedFileFromSystem || suggestionHoverHandler
            || suggestionClickHandler
            || sessionGraphWindow.show || sessionGraphWindow.descendIntoDeviceRef || sessionGraphWindow.ascend
            || sessionGraphWindow.depth || views.any();
    }

    static void call (const std::function<void()>& f)
    {
        if (f)
            f();
    }
};
