// The rigs' read of the main piano roll, compiled once: a test that only
// reads or sets the roll's selection need not parse the roll's header.

#include "EditorRig.h"

#include "pianoroll/PerChordTransform.h"
#include "pianoroll/PianoRollComponent.h"
#include "pianoroll/TransformDialogs.h"
#include "tuningpresets/ui/PerfectHarmonyDialog.h"
#include "tuningpresets/ui/RootPathTuneDialog.h"

namespace editortest
{
// The fields are bound by reference, so a write through the result changes the roll at once and a
// later read sees the roll's current value. The result must not outlive the roll.
RollFields rollFields (PianoRollComponent& r)
{
    // Filled by position, so this order has to match the declaration of RollFields. Two swapped
    // neighbours of the same type, such as showLinks and showGhostNotes, would still compile and
    // leave tests reading the wrong field.
    return { r.pixelsPerBeat,
             r.noteHeight,
             r.guiScale,
             r.totalBeats,
             r.snapDivision,
             r.noteColorMode,
             r.noteLabelStyle,
             r.selectedTrackId,
             r.timeSigDenominator,
             r.vibratoNoteId,
             r.beatRangeRepaintCount,
             r.velocityAnchorNoteId,
             r.velocityAnchorValue,
             r.transformDialogType,
             r.clipRepeatPreparations,
             r.projectionCommitChecks,
             r.showLinks,
             r.showGhostNotes,
             r.showNoteLabels,
             r.multiTrackEdit,
             r.trackFilterActive,
             r.playheadPlaying,
             r.geometryDirty,
             r.paintCacheDirty,
             r.layoutDirty,
             r.playheadBeat,
             r.selectedNoteIds,
             r.selectedTrackIds,
             r.trackFilter,
             r.calls,
             r.lastClipRepeatPreparation,
             r.selectedNoteAddresses,
             r.onSelectionChanged,
             r.onZoomChanged,
             r.onNoteTrackClicked,
             r.onKeyPressed };
}

// The new dialog is built before the assignment lets go of the one the roll held, so for a moment
// both can exist.
void openTransformDialog (PianoRollComponent& roll, ProcessorFacets& p, int index)
{
    roll.transformDialog = makeTransformDialog (index, p, roll);
}

// Drops the dialog by resetting the roll's pointer; with none open this does nothing. A pointer
// taken earlier from transformDialogOf is dangling afterwards.
void closeTransformDialog (PianoRollComponent& roll) { roll.transformDialog.reset(); }

// The roll keeps ownership: callers must not delete the dialog, nor use the pointer after
// closeRootPathTuneDialog.
RootPathTuneDialog* rootPathTuneDialogOf (PianoRollComponent& roll) { return roll.rootPathTuneDialog.get(); }

void closeRootPathTuneDialog (PianoRollComponent& roll) { roll.rootPathTuneDialog.reset(); }

// Feeds the roll's own beat denominator back into its calculation, whereas snapDivisionOf returns
// the stored setting as it is.
int effectiveSnapDivisionOf (PianoRollComponent& roll)
{
    return roll.getEffectiveSnapDivisionForDenominator (roll.getBeatDenominator());
}

// Writes the tool field directly, so nothing that a click on a tool button might trigger runs
// here.
void setKnifeTool (PianoRollComponent& roll) { roll.currentTool = PianoRollComponent::Knife; }

ProcessorFacets* editProcessorOf (PianoRollComponent& roll) { return roll.getEditProcessor(); }

PerfectHarmonyDialog* perfectHarmonyDialogOf (PianoRollComponent& roll) { return roll.perfectHarmonyDialog.get(); }

TransformDialog* transformDialogOf (PianoRollComponent& roll) { return roll.transformDialog.get(); }

PerChord::PerChordTransformController* perChordTransformOf (PianoRollComponent& roll) { return roll.getPerChordController(); }

// Goes through the roll's own method rather than writing selectedTrackId, which is what a write
// through RollFields would do.
void setLocalSelectedTrack (PianoRollComponent& roll, int trackId) { roll.setLocalSelectedTrack (trackId); }

int beatsPerBarOf (PianoRollComponent& roll) { return roll.getBeatsPerBar(); }

float gridSwingAmountOf (PianoRollComponent& roll) { return roll.getGridSwingAmount(); }

// Returns a copy: changing it leaves the roll alone, and it does not follow later selection
// changes. Use setRollSelection to write.
std::set<int> rollSelection (SonvaleEditor& editor) { return editor.pianoRoll.selectedNoteIds; }

// Replaces the whole selection, so an empty set clears it. This is a plain field assignment:
// onSelectionChanged is not called, and a test that depends on the callback has to call it itself.
void setRollSelection (SonvaleEditor& editor, std::set<int> noteIds) { editor.pianoRoll.selectedNoteIds = std::move (noteIds); }

void setSelectedNotes (PianoRollComponent& roll, std::set<int> noteIds) { roll.selectedNoteIds = std::move (noteIds); }

bool multiTrackEdit (PianoRollComponent& roll) { return roll.multiTrackEdit; }

int rollSelectedTrackId (SonvaleEditor& editor) { return editor.pianoRoll.selectedTrackId; }

// Hands out the live record, so a test can clear it before a step and then see just the calls
// which that step made.
std::vector<juce::String>& rollCalls (SonvaleEditor& editor) { return editor.pianoRoll.calls; }

void setVocalImportFixture (SonvaleEditor& editor,
                            std::function<void (const juce::String& audioPath, float startBeat, int trackId)> fixture)
{
    editor.pianoRoll.vocalImportFixture = std::move (fixture);
}

// The conversion to the base class needs the roll's full definition, which is why a test that has
// just the forward declaration comes here for it.
juce::Component& rollComponent (PianoRollComponent& roll) { return roll; }

// The same field as RollFields::totalBeats, by reference, so assigning to the result sets the
// roll's length.
int& totalBeatsOf (PianoRollComponent& roll) { return roll.totalBeats; }

int selectedTrackIdOf (PianoRollComponent& roll) { return roll.selectedTrackId; }

int snapDivisionOf (PianoRollComponent& roll) { return roll.snapDivision; }

int noteLabelStyleOf (PianoRollComponent& roll) { return roll.noteLabelStyle; }

int gridSwingDivisionOf (PianoRollComponent& roll) { return roll.getGridSwingDivision(); }

int beatDenominatorOf (PianoRollComponent& roll) { return roll.getBeatDenominator(); }

// Lowers the three flags without rebuilding any cache. Call it just before the step under test, so
// that a flag found raised afterwards comes from that step.
void markRollCachesClean (PianoRollComponent& roll) { roll.geometryDirty = roll.paintCacheDirty = roll.layoutDirty = false; }

// With paintCacheDirty alone raised this is false while anyRollCacheDirty is true; use this one to
// expect a full invalidation and the other, negated, to expect none.
bool allRollCachesDirty (PianoRollComponent& roll) { return roll.geometryDirty && roll.paintCacheDirty && roll.layoutDirty; }

bool anyRollCacheDirty (PianoRollComponent& roll) { return roll.geometryDirty || roll.paintCacheDirty || roll.layoutDirty; }
} // namespace editortest
