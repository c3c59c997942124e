// Every edit the processor offers against its undo step: the host state
// after the edit and one undo is the host state before it, byte for byte,
// and a redo gives the state after the edit again. Edits that take no undo
// step are listed as such and must leave the history alone.

#include "processor/ProcessorFacets.h"
#include "processor/ClipEditing.h"
#include "processor/HarmonyTools.h"
#include "processor/NotesAndLinks.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"
#include "effects/EffectChain.h"
#include "processor/Transport.h"
#include "processor/TransformStateSnapshot.h"
#include "processor/UndoSteps.h"
#include "processor/DirtyMarks.h"
#include "processor/UserSettings.h"
#include "harmony/IntervalSettings.h"

#include "support/HostParameters.h"
#include "support/HostStateText.h"
#include "support/RichProject.h"
#include "support/ScopedTempHome.h"
#include "model/AutomationLane.h"
#include "model/Track.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Both tests in this file build their processor from this flavour, so the whole table runs as a
// plug-in inside a host, with the same host path each time.
ProcessorFlavour plugin() { return ProcessorFlavour::pluginIn ("/usr/bin/some-host"); }

using zibrotest::firstDifference;
using zibrotest::hostStateText;
using zibrotest::RichProject;

// Counts entries on the undo side only. The tests read it before and after an edit and compare the
// difference, so the depth they start from need not be zero.
std::size_t undoDepth (const ProcessorFacets& p) { return p.getUndoSteps().undoDepth(); }

// Who takes the undo step of an edit.
enum class Step
{
    // runEdit saves the step first, so the edit itself must push nothing: a second entry would
    // bring the depth to depth + 2 and fail the row.
    caller,           // the caller's saveUndoState, then the edit
    // Same order as above, but through the call whose entry carries the session as a serialized
    // block. The rows that insert or clear effects use it.
    callerSerialized, // the caller's saveUndoStateSerialized, then the edit
    // runEdit saves nothing beforehand. The edit alone has to raise the depth by exactly one.
    own,              // the edit takes its own step
    // The edit must still change the host state, but the depth has to stay where it was, and
    // runEdit returns before trying undo or redo.
    none              // no step: the edit is not undoable (the reason beside it)
};

// One row of the table. The rows are brace-initialised in member order, so a reordering here has
// to be followed in each of them. A row that gives three values leaves prepare as an empty
// function, which runEdit tests for before calling.
struct Edit
{
    const char* name;
    Step step;
    // Called once, after the text to come back to has been taken. The project passed in holds the
    // ids of the tracks, notes, links and clip in that same processor, so they are not valid for
    // another one.
    std::function<void (ProcessorFacets&, const RichProject&)> apply;
    // Before the state to come back to, when the edit needs a setting.
    std::function<void (ProcessorFacets&)> prepare = {};
};

// Takes the value in the parameter's own units, such as 19 steps per octave, not the 0 to 1 form a
// host works with.
void setParameter (ProcessorFacets& p, const char* id, float value)
{
    zibrotest::setRawParameter (p, id, value);
}

// Gives the id of the first track, not its index. The project must hold at least one track.
int firstTrack (const RichProject& r) { return r.trackIds[0]; }

// Builds the table afresh. The lambdas capture nothing and receive the processor and project as
// arguments, so each row can run on a new processor. For the same reason rows don't build on one
// another: several of them use up the same clip or note loop, and their order is free.
std::vector<Edit> everyEdit()
{
    using P = ProcessorFacets;
    using R = RichProject;
    // A new row needs the step kind that matches its edit and values that differ from the
    // project's own. Setting a pan to the value it already has, for instance, would leave the text
    // unchanged and fail as an edit that changed nothing.
    return {
        // --- notes and links ---
        { "add a note", Step::caller, [] (P& p, const R& r) { p.getNotesAndLinks().addNoteWithParams (71, 9.0f, 1.0f, 90, firstTrack (r)); } },
        { "delete a linked note", Step::caller, [] (P& p, const R& r) { p.getNotesAndLinks().deleteNoteById (r.noteIds[0]); } },
        { "create a link", Step::caller,
          [] (P& p, const R& r) { p.getNotesAndLinks().createLinkWithRatio (r.noteIds[5], r.noteIds[3], 7, 4, false, true); } },
        { "change a link's ratio", Step::caller, [] (P& p, const R& r) { p.getNotesAndLinks().setLinkRatio (r.linkIds[1], 6, 5, true); } },
        { "shift a link an octave", Step::caller, [] (P& p, const R& r) { p.getNotesAndLinks().shiftLinkOctave (r.linkIds[0], 1, nullptr); } },
        { "delete a link", Step::caller, [] (P& p, const R& r) { p.getNotesAndLinks().deleteLinkById (r.linkIds[2]); } },
        { "set a note to an EDO step", Step::caller, [] (P& p, const R& r) { p.getNotesAndLinks().setNoteToEdoStep (r.noteIds[5], 3); },
          [] (P& p) { setParameter (p, "edoStepsPerOctave", 19.0f); } },
        { "create a note loop", Step::caller,
          [] (P& p, const R& r) { p.getNotesAndLinks().createNoteLoop (4.0f, 6.0f, 80.0f, 40.0f, r.trackIds[1]); } },
        { "repeat a note loop", Step::caller, [] (P& p, const R& r) { p.getNotesAndLinks().setLoopRepetitions (r.loopId, 3); } },
        { "dissolve a note loop", Step::caller, [] (P& p, const R& r) { p.getNotesAndLinks().dissolveNoteLoop (r.loopId); } },

        // --- track list and track settings ---
        { "add a track with its own step", Step::own, [] (P& p, const R&) { p.getTrackSettings().addTrack (true); } },
        { "add a track", Step::caller, [] (P& p, const R&) { p.getTrackSettings().addTrack (false); } },
        { "remove the virtual-analogue track", Step::caller, [] (P& p, const R& r) { p.getTrackSettings().removeTrack (r.trackIds[1]); } },
        { "remove the first track", Step::caller, [] (P& p, const R& r) { p.getTrackSettings().removeTrack (r.trackIds[0]); } },
        { "move a track to the aux roll", Step::caller, [] (P& p, const R& r) { p.getTrackSettings().moveTrackToAux (r.trackIds[2]); } },
        { "select a track", Step::caller, [] (P& p, const R& r) { p.getTrackSettings().setSelectedTrackId (r.trackIds[3]); } },
        { "rename a track", Step::caller, [] (P& p, const R& r) { p.getTrackSettings().setTrackName (r.trackIds[2], "Bass"); } },
        { "track volume", Step::caller, [] (P& p, const R& r) { p.getTrackSettings().setTrackVolume (r.trackIds[0], 0.35f); } },
        { "track pan", Step::caller, [] (P& p, const R& r) { p.getTrackSettings().setTrackPan (r.trackIds[1], 0.5f); } },
        { "mute and solo", Step::caller,
          [] (P& p, const R& r) {
              // Two settings on two tracks share the one step saved before the row, so a single
              // undo has to take back both.
              p.getTrackSettings().setTrackMuted (r.trackIds[0], true);
              p.getTrackSettings().setTrackSoloed (r.trackIds[2], true);
          } },
        { "track envelope", Step::caller, [] (P& p, const R& r) { p.getTrackSettings().setTrackADSR (r.trackIds[0], 0.1f, 0.2f, 0.5f, 0.3f); } },
        { "track reverb", Step::caller, [] (P& p, const R& r) { p.getTrackSettings().setTrackReverbMix (r.trackIds[3], 0.4f); } },
        { "track MIDI channel", Step::caller, [] (P& p, const R& r) { p.getTrackSettings().setTrackMidiChannel (r.trackIds[3], 9); } },

        // --- instruments ---
        { "track synth type", Step::caller,
          [] (P& p, const R& r) { p.getTrackInstruments().setTrackSynthType (r.trackIds[3], Sonvale::SynthType::FM); } },

        // --- clip editing: each operation takes its own step ---
        { "move a clip", Step::own, [] (P& p, const R& r) { p.getClipEditing().moveClip (firstTrack (r), r.clipId, 20.0f, true); } },
        { "rename a clip", Step::own, [] (P& p, const R& r) { p.getClipEditing().renameClip (firstTrack (r), r.clipId, "Riff"); } },
        { "duplicate a clip", Step::own,
          [] (P& p, const R& r) {
              // Receives what the call reports through its pointer. The row doesn't look at it,
              // since the host state text alone decides the outcome.
              int out = -1;
              p.getClipEditing().duplicateClip (firstTrack (r), r.clipId, &out);
          } },
        { "delete a clip", Step::own, [] (P& p, const R& r) { p.getClipEditing().deleteClip (firstTrack (r), r.clipId); } },
        { "clip loop count", Step::own, [] (P& p, const R& r) { p.getClipEditing().setClipLoopCount (firstTrack (r), r.clipId, 5); } },
        { "split a clip", Step::own, [] (P& p, const R& r) { p.getClipEditing().splitMidiClipAtBeat (firstTrack (r), r.clipId, 18.0f); } },
        { "diverge a loop pass", Step::own,
          [] (P& p, const R& r) {
              // The pass is counted from zero, so the 1 below picks the second pass of the looped
              // clip. The empty braces leave that argument at its default value.
              int out = -1;
              p.getClipEditing().divergeMidiClipLoopInstance (firstTrack (r), r.clipId, 1, {}, &out);
          } },
        { "dissolve a loop pass", Step::own,
          [] (P& p, const R& r) { p.getClipEditing().divergeAndDissolveClipRepeat (firstTrack (r), r.clipId, 2, nullptr); } },
        { "wrap free notes in a clip", Step::own, [] (P& p, const R& r) { p.getClipEditing().wrapTrackMidiInClip (r.trackIds[1]); } },
        { "cut free notes into clips", Step::own, [] (P& p, const R& r) { p.getClipEditing().cutTrackMidiToClips (firstTrack (r), 2.0f); } },
        { "delete a track's free notes", Step::own, [] (P& p, const R& r) { p.getClipEditing().deleteTrackFreeformMidi (firstTrack (r)); } },

        // --- tuning and intervals ---
        { "custom intervals", Step::caller,
          [] (P& p, const R&) { p.getHarmonyTools().getIntervalSettings().setCustomIntervals ({ { 7, 6 }, { 11, 8 } }); } },

        // --- transport and tempo ---
        { "grid swing", Step::caller,
          [] (P& p, const R&) {
              // Amount and division change under one step, and one undo must restore the pair.
              p.getTransport().setGridSwingAmount (0.4f);
              p.getTransport().setGridSwingDivision (8);
          } },
        { "time signature marker", Step::caller, [] (P& p, const R&) { p.getTransport().addOrUpdateTimeSignatureMarker (8.0, 3, 4); } },
        { "tempo lane", Step::caller,
          [] (P& p, const R&) {
              // The lane is held by reference, so the points go into the store's own lane and not
              // into a copy.
              auto& lane = p.getRecording().getAutomationStore().getLane (Transport::tempoLaneId());
              lane.addPoint ({ 0.0f, 0.4f });
              lane.addPoint ({ 16.0f, 0.6f });
              // Comes after both points, so that the sync works from the finished lane, from 0.4
              // at position 0 to 0.6 at 16, and not from a lane with one point.
              p.getTransport().syncAutomationTempoToTempoMap (true);
          } },
        // The tempo control is a host parameter: the host records and undoes it.
        { "preview tempo", Step::none, [] (P& p, const R&) { p.getTransport().setPreviewBpm (96.0); } },

        // --- effect chains: inserting and removing is undone from the whole session ---
        { "insert an effect", Step::callerSerialized, [] (P& p, const R&) { zibrotest::addBuiltInEffect (p, 3, "StereoWidth", { 0.6f, 0.6f }); } },
        { "remove every effect of a chain", Step::callerSerialized, [] (P& p, const R&) { p.getTrackEffectChains().getTrackEffectChain (1).clear(); } },

        // Effect and engine settings change live from their editors, which take no step.
        { "effect parameter", Step::none,
          [] (P& p, const R&) { p.getTrackEffectChains().getTrackEffectChain (0).getChainEffect (0)->builtIn->setParameter (0, 0.1f); } },
        { "virtual-analogue setting", Step::none,
          [] (P& p, const R& r) { p.getTrackInstruments().handleVAParamChange (r.trackIds[1], "glide_time", 0.7f); } },

        // --- automation ---
        { "automation lane points", Step::caller,
          [] (P& p, const R& r) {
              // A lane is addressed by type and track together. The two ids here differ in both,
              // so the single undo has to clean up lanes on two separate tracks.
              Automation::LaneId volume;
              volume.type = 1;
              volume.trackId = r.trackIds[0];
              p.getRecording().getAutomationStore().getLane (volume).addPoint ({ 4.0f, 0.2f });
              Automation::LaneId pan;
              pan.type = 2;
              pan.trackId = r.trackIds[2];
              p.getRecording().getAutomationStore().getLane (pan).addPoint ({ 2.0f, 0.7f });
              // The points were written straight into the lanes and not through an edit call of
              // the processor, so the row marks the state as changed itself, once for both lanes.
              p.getDirtyMarks().markStateDirty();
          } },
        { "controller lane point", Step::caller,
          [] (P& p, const R& r) {
              auto& automation = p.getRecording().getCCAutomation (r.trackIds[1]);
              // Held for both writes and released when the lambda returns, before runEdit reads
              // the state again. A juce::SpinLock is not re-entrant, so nothing called in this
              // scope may take the same lock on this thread.
              const juce::SpinLock::ScopedLockType held (automation.lock);
              // The lane is used at once and no reference to it is kept, because the next
              // getOrCreateLane may add a lane to the same container.
              automation.getOrCreateLane (74).setPoint (2.0f, 0.5f);
              automation.getOrCreateLane (1).setPoint (1.0f, 0.1f);
          } },
    };
}

// Plays one row on its own processor: build the project, make an earlier edit, take the text, save
// the step the row asks for, apply, then undo and redo with a comparison after each. A failed
// ASSERT returns from this function only, so the remaining rows still run.
void runEdit (const Edit& e)
{
    // All rows fail on the same source lines, so the row's name has to travel with each message.
    SCOPED_TRACE (e.name);
    // Declared before the processor so that it is destroyed after it. The processor then has the
    // temporary home for its whole life.
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    const auto project = zibrotest::buildRichProject (p);
    // Runs before the text is taken, so the setting is part of both texts. Done later, it would
    // count as a change of the edit and undo would be expected to take it back.
    if (e.prepare)
        e.prepare (p);
    p.getUndoSteps().saveUndoState(); // an earlier edit, which the step of this one must not take back
    // This name is part of the text to come back to. An undo that went one entry too far would
    // restore the track's former name, and the comparison with before would show it.
    p.getTrackSettings().setTrackName (project.trackIds[3], "Earlier");
    const auto before = hostStateText (p);
    // Read after the earlier step was pushed, so that step is already in the count and only the
    // row's own edit can raise it.
    const auto depth = undoDepth (p);

    // The entry holds the state to return to, so it must be saved before the edit is applied. Rows
    // of kind own and none pass through here without a save.
    if (e.step == Step::caller)
        p.getUndoSteps().saveUndoState();
    else if (e.step == Step::callerSerialized)
        p.getUndoSteps().saveUndoStateSerialized();
    e.apply (p, project);
    // Taken before any undo, because it is also what the redo further down has to reproduce.
    const auto after = hostStateText (p);
    // Guards the comparisons below: an edit that did nothing, for example because an id didn't
    // match, would otherwise pass both undo and redo without testing either.
    ASSERT_TRUE (after != before) << "the edit changed nothing";

    if (e.step == Step::none)
    {
        EXPECT_EQ (undoDepth (p), depth) << "took an undo step";
        return;
    }
    // Stops the row on a wrong count, since a single undo would then land on another entry and the
    // differences reported would mislead. A missing step shows as depth, a doubled one as depth +
    // 2.
    ASSERT_EQ (undoDepth (p), depth + 1) << "one edit, one step";
    p.getUndoSteps().undo();
    const auto undone = hostStateText (p);
    // The texts are compared as a whole, but only the place where they first part is printed,
    // which keeps the message readable.
    EXPECT_TRUE (undone == before) << "undo " << firstDifference (before, undone);
    p.getUndoSteps().redo();
    const auto redone = hostStateText (p);
    EXPECT_TRUE (redone == after) << "redo " << firstDifference (after, redone);
}
} // namespace

TEST (UndoEveryEdit, UndoGivesTheHostStateBeforeTheEditAndRedoTheOneAfter)
{
    // The loop keeps the temporary vector alive until it ends, so the reference to each row stays
    // valid.
    for (const auto& e : everyEdit())
        runEdit (e);
}

// Diverging a pass takes its own undo step, as the table above shows. A cancelled gesture
// therefore has two things to put back, the clips and the history, and each is checked separately.
TEST (UndoEveryEdit, ACancelledGestureGivesBackTheClipsItDiverged)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    const auto project = zibrotest::buildRichProject (p);
    const auto before = hostStateText (p);
    const auto depth = undoDepth (p);

    // A drag opens on the clip's second pass, diverges it, and is cancelled.
    const auto snapshot = p.getUndoSteps().captureTransformState();
    int diverged = -1;
    ASSERT_TRUE (p.getClipEditing().divergeMidiClipLoopInstance (firstTrack (project), project.clipId, 1, {}, &diverged));
    // Shows that the gesture really changed something: the diverged pass stands as a clip of its
    // own, so the first track must hold at least two. Without this a diverge without effect would
    // pass the checks below.
    ASSERT_GT (p.getTrackSettings().getTracks()[0].clips.size(), 1u);
    p.getUndoSteps().restoreTransformState (snapshot);
    // Restoring the snapshot deals with the state, and this call with the history. It is given the
    // depth read before the gesture, so the step taken by the diverge doesn't stay behind as an
    // undo that leads nowhere.
    p.getUndoSteps().discardUndoState (depth);

    EXPECT_EQ (undoDepth (p), depth);
    const auto cancelled = hostStateText (p);
    EXPECT_TRUE (cancelled == before) << firstDifference (before, cancelled);
}
