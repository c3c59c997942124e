#pragma once

// The hint bar's computed line: which tool is active, which view shows and
// what is selected, as key/label segments, the bound keys taken from the
// shortcut table. A pure function of ContextHintInput, which the editor fills
// on each refresh tick (EditorHintText.cpp); none of its texts are translated.
// Message thread (the table is read without a lock).

#include "hints/HintSegment.h"

#include <optional>
#include <vector>

class ShortcutManager;

namespace zibro::hints
{
// A selected note that exists, with the fields the hint reads.
struct SelectedNote
{
    int id = 0;
    int midiNote = 60;
    bool hasSample = false; // a non-empty sample path
    int sampleMode = 0;     // 2: vocal resynthesis
    int loopId = -1, loopIteration = 0, loopVerticalOctave = 0;
    // The sounding frequency in Hz; only read for a selection of at most
    // chordNamingLimit notes, and values not above 0 are left out.
    float frequency = 0.0f;
};

// A harmonic link between two selected notes, in the link list's order.
struct SelectionLink
{
    int slaveNoteId = 0, masterNoteId = 0, slaveHarmonic = 1, masterHarmonic = 1;
};

struct ContextHintInput
{
    const ShortcutManager* shortcuts = nullptr; // null: every action unbound

    int tool = 1; // the piano roll's tool, 1 Pointer .. 17 Draw Bend
    bool arrangerShown = false;
    int selectedClipCount = 0;
    bool automationLanesVisible = false;
    bool clipLaneVisible = false;
    bool selectedTrackHasClips = false; // a track with the selected id exists and has a clip

    // How many ids are selected (deleted ones counted too), and the notes
    // among them that exist, in ascending id order.
    int selectedNoteCount = 0;
    std::vector<SelectedNote> selectedNotes;
    std::vector<SelectionLink> linksAmongSelection;

    int selectedLinkId = -1;
    int selectedLoopId = -1;                 // negative: none
    std::optional<double> selectedLoopBeats; // its length, when the loop exists
    bool linkDragActive = false;
    int linkDragSourceNoteId = -1;

    bool singingTrack = false;     // the current track sings (DiffSinger or UTAU)
    bool equalTemperament = false; // just-intonation editing is off
};

// Selections larger than this show their count alone.
inline constexpr int chordNamingLimit = 16;

Hint buildContextHint (const ContextHintInput& input);

// "Pointer", "Time Select" ... "Draw Bend"; "Unknown" outside 1..17.
juce::String toolName (int tool);

// The key an action shows in the bar: empty for undo, redo and the actions
// with a control of their own, and for an unbound or unknown action; else
// the bound key as ShortcutManager::keyPressToString writes it.
juce::String actionKeyText (const ShortcutManager* shortcuts, const juce::String& actionId);
} // namespace zibro::hints
