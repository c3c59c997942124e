#pragma once

// A processor of either flavour in a temporary home, and the main editor on
// it, shown on the desktop the way a host or the program's window shows it.
// The helpers' bodies are compiled once in the EditorRig*.cpp files (named at
// each group below): every editor test includes this, and reads or sets what
// it asserts on through them rather than parsing the views' headers.

#include "editor/PluginEditor.h"
#include "processor/ProcessorFacets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

// The views the helpers below take; their headers stay in the helpers' files.
class MidiCCLanePanel;
class PerfectHarmonyDialog;
class PianoRollComponent;
class RootPathTuneDialog;
class TransformDialog;
namespace PerChord
{
class PerChordTransformController;
}
namespace zibrotest
{
class ScopedTempHome;
}
namespace Sonvale
{
struct Clip;
class MediaClipOperations;
struct Track;
} // namespace Sonvale

namespace editortest
{
bool haveDisplay();

#define EDITOR_NEEDS_DISPLAY()                                                                                         \
    if (! editortest::haveDisplay())                                                                                   \
    GTEST_SKIP() << "needs an X display (xvfb-run)"

ProcessorFlavour flavourOf (bool standalone);

struct ProcessorRig
{
    std::unique_ptr<zibrotest::ScopedTempHome> home;
    std::unique_ptr<ProcessorFacets> p;

    explicit ProcessorRig (bool standalone);
    ~ProcessorRig();
};

// The deferred start-up steps of the editors a test opens (OpenGL attach,
// diagnostics, crash check), held until the test fires them: no test attaches
// a GL context or meets a crash prompt by waiting.
std::vector<std::pair<int, std::function<void()>>>& startupSteps();
void collectStartupSteps();
// Runs (and forgets) the collected steps of that delay; how many there were.
int fireStartupSteps (int delayMs);

// The editor on the desktop, as a host window would hold it.
std::unique_ptr<SonvaleEditor> openEditor (ProcessorFacets& p);

// Destroyed the way a host does it: the processor is told first.
void closeEditor (ProcessorFacets& p, std::unique_ptr<SonvaleEditor>& editor);

// A note as the notes area's addNoteWithParams adds it; its id (EditorRigAreas.cpp).
int addNote (ProcessorFacets& p, int midiNote, float startBeat, float lengthBeats, int velocity, int trackId);
// A note's place, pitch and track as the notes area holds them.
struct NoteFacts
{
    int id = 0, midiNote = 0, velocity = 0, trackId = 0;
    float startBeat = 0.0f, lengthBeats = 0.0f;
};
// The notes area's notes in its order (EditorRigAreas.cpp).
std::vector<NoteFacts> noteFacts (ProcessorFacets& p);
// The track of the note of this id (it must exist), and the notes area's
// count of note and link changes.
int noteTrackId (ProcessorFacets& p, int noteId);
std::uint64_t noteLinkGeneration (ProcessorFacets& p);
// The notes area's link of the first note to the second.
void linkNotes (ProcessorFacets& p, int slaveNoteId, int masterNoteId);
// Whether the notes area holds any link.
bool hasLinks (ProcessorFacets& p);
// How many times the sample catalogue's scan was started.
int sampleCatalogStartCount (ProcessorFacets& p);
// The undo history's depth, and one undo (EditorRigAreas.cpp).
std::size_t undoCount (ProcessorFacets& p);
void undoLastStep (ProcessorFacets& p);
// Sets or clears the project's modified mark.
void setProjectModified (ProcessorFacets& p, bool modified);
// The track list's reads and writes a test makes, so its file need not parse
// the track settings' header (EditorRigTracks.cpp).
// Makes the track the selected one.
void selectTrack (ProcessorFacets& p, int trackId);
int selectedTrackId (ProcessorFacets& p);
int addTrack (ProcessorFacets& p);
void removeTrack (ProcessorFacets& p, int trackId);
void moveTrackToAux (ProcessorFacets& p, int trackId);
bool auxRollCollapsed (ProcessorFacets& p);
void setAuxRollCollapsed (ProcessorFacets& p, bool collapsed);
std::size_t trackCount (ProcessorFacets& p);
bool hasAuxTracks (ProcessorFacets& p);
// The ids of the tracks in their order.
std::vector<int> trackIdList (ProcessorFacets& p);
int trackIndexForId (ProcessorFacets& p, int trackId);
std::vector<Sonvale::Track>& tracksForEdit (ProcessorFacets& p);
// Runs the step with the track list emptied, then puts the tracks back.
void withoutTracks (ProcessorFacets& p, const std::function<void()>& step);
// The clips of the track of this id (it must exist), for a test to edit.
std::vector<Sonvale::Clip>& clipsOf (ProcessorFacets& p, int trackId);

// A roll's plain fields a test reads or sets (EditorRigRoll.cpp), so its
// file need not parse the roll's header.
struct RollFields
{
    float& pixelsPerBeat;
    float& noteHeight;
    float& guiScale;
    int& totalBeats;
    int& snapDivision;
    int& noteColorMode;
    int& noteLabelStyle;
    int& selectedTrackId;
    int& timeSigDenominator;
    int& vibratoNoteId;
    int& beatRangeRepaintCount;
    int& velocityAnchorNoteId;
    int& velocityAnchorValue;
    int& transformDialogType;
    int& clipRepeatPreparations;
    int& projectionCommitChecks;
    bool& showLinks;
    bool& showGhostNotes;
    bool& showNoteLabels;
    bool& multiTrackEdit;
    bool& trackFilterActive;
    bool& playheadPlaying;
    bool& geometryDirty;
    bool& paintCacheDirty;
    bool& layoutDirty;
    double& playheadBeat;
    std::set<int>& selectedNoteIds;
    std::set<int>& selectedTrackIds;
    std::set<int>& trackFilter;
    std::vector<juce::String>& calls;
    juce::String& lastClipRepeatPreparation;
    std::map<juce::String, int>& selectedNoteAddresses;
    std::function<void()>& onSelectionChanged;
    std::function<void()>& onZoomChanged;
    std::function<void (int)>& onNoteTrackClicked;
    std::function<bool (const juce::KeyPress&)>& onKeyPressed;
};
RollFields rollFields (PianoRollComponent& roll);
// Opens the transform dialog of this index on the roll, or closes it.
void openTransformDialog (PianoRollComponent& roll, ProcessorFacets& p, int index);
void closeTransformDialog (PianoRollComponent& roll);
// The roll's open root-path tune dialog (null: none), and closing it.
RootPathTuneDialog* rootPathTuneDialogOf (PianoRollComponent& roll);
// The roll's other open dialogs and its per-chord overlay (null: none).
PerfectHarmonyDialog* perfectHarmonyDialogOf (PianoRollComponent& roll);
TransformDialog* transformDialogOf (PianoRollComponent& roll);
PerChord::PerChordTransformController* perChordTransformOf (PianoRollComponent& roll);
void setLocalSelectedTrack (PianoRollComponent& roll, int trackId);
void closeRootPathTuneDialog (PianoRollComponent& roll);
// The roll's signature and groove as it draws them.
int beatsPerBarOf (PianoRollComponent& roll);
// Gives the roll the knife as its tool.
void setKnifeTool (PianoRollComponent& roll);
// The processor the roll edits (a remote instance in instance mode).
ProcessorFacets* editProcessorOf (PianoRollComponent& roll);
// The roll's snap division in force for its beat denominator.
int effectiveSnapDivisionOf (PianoRollComponent& roll);
float gridSwingAmountOf (PianoRollComponent& roll);

// The main piano roll's selected note ids (EditorRigRoll.cpp).
std::set<int> rollSelection (SonvaleEditor& editor);
void setRollSelection (SonvaleEditor& editor, std::set<int> noteIds);
// The same for either roll (the main one or the aux one).
void setSelectedNotes (PianoRollComponent& roll, std::set<int> noteIds);
bool multiTrackEdit (PianoRollComponent& roll);
int rollSelectedTrackId (SonvaleEditor& editor);
// The main roll's record of the calls made on it, for a test to read or clear.
std::vector<juce::String>& rollCalls (SonvaleEditor& editor);
void setVocalImportFixture (SonvaleEditor& editor,
                            std::function<void (const juce::String& audioPath, float startBeat, int trackId)> fixture);
juce::Component& rollComponent (PianoRollComponent& roll);
// The roll's timeline length in beats, to read or set.
int& totalBeatsOf (PianoRollComponent& roll);
int selectedTrackIdOf (PianoRollComponent& roll);
int snapDivisionOf (PianoRollComponent& roll);
int noteLabelStyleOf (PianoRollComponent& roll);
int gridSwingDivisionOf (PianoRollComponent& roll);
int beatDenominatorOf (PianoRollComponent& roll);
// The roll's geometry, paint and layout caches: all marked clean, and whether
// all (or any) of them are dirty.
void markRollCachesClean (PianoRollComponent& roll);
bool allRollCachesDirty (PianoRollComponent& roll);
bool anyRollCacheDirty (PianoRollComponent& roll);

// The views' few reads and writes a test makes (EditorRigViews.cpp), so its
// file need not parse the arranger's, the lanes' or the chord panel's header.
// The arranger's selected clips, as (track id, clip id).
void setArrangerSelection (SonvaleEditor& editor, const std::vector<std::pair<int, int>>& clips);
juce::Component& arrangerComponent (SonvaleEditor& editor);
juce::Component& arrangerViewportComponent (SonvaleEditor& editor);
juce::Component& clipLaneComponent (SonvaleEditor& editor);
// The arranger's slip trim mode, for setArrangerTrimMode.
int slipTrimMode();
// Shows the lane panel and draws an automation clip in lane 7 (beats 1 to 3),
// selected; false when the drag made none.
bool drawSelectedAutomationClip (SonvaleEditor& editor, ProcessorFacets& p);
// The loop section a lane panel shows.
struct LoopMarks
{
    bool shown = false;
    float start = 0.0f, end = 0.0f;
};
LoopMarks laneLoopOf (MidiCCLanePanel& panel);
// The lane panel's wanted height, to read or set (EditorRigLayout.cpp).
int& desiredHeightOf (MidiCCLanePanel& panel);
// The instrument browser open over the editor: whether there is one, its
// target track (-1: none) and its sidebar selection, to read or set; and
// the sound font registry's change notice (from any thread).
bool instrumentBrowserOpen (SonvaleEditor& editor);
int instrumentBrowserTrack (SonvaleEditor& editor);
juce::String instrumentBrowserSelection (SonvaleEditor& editor);
void setInstrumentBrowserSelection (SonvaleEditor& editor, const juce::String& id);
void notifySoundfontRegistryChanged (ProcessorFacets& p);
// The circle of fifths' three-ring layout.
void setCircleThreeRingLayout (SonvaleEditor& editor, bool threeRings);

// The arranger's media operations replaced by a recording set for as long as
// this lives (EditorRigMedia.cpp); detach hands the arranger none again.
class RecordingMediaOperations
{
public:
    // With a processor, the operations edit its tracks.
    explicit RecordingMediaOperations (SonvaleEditor& editor, ProcessorFacets* tracksOf = nullptr);
    ~RecordingMediaOperations();
    std::vector<juce::String> recordedCalls() const;
    void setVideoHelperExists (bool exists);
    void detach();

private:
    SonvaleEditor& editor;
    std::unique_ptr<Sonvale::MediaClipOperations> ops;
};
} // namespace editortest
