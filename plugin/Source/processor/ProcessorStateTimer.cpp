// Debounced state changes: edits arm the processor's timer, the timer turns
// everything since its last run into one dirty mark. Message thread.

#include "processor/SonvaleProcessor.h"
#include "processor/TrackParameterMirrors.h"
#include "editing/ProjectNotes.h"
#include "processor/FileExchange.h"
#include "processor/ProjectSession.h"
#include "processor/ProgramServices.h"
#include "processor/Recording.h"
#include "processor/RenderCopies.h"
#include "processor/TunedOutput.h"
#include "processor/VocalTracks.h"

#include "preferences/FreezeWatchdog.h"
#include "log/DebugLog.h"

void ProjectSession::markNoteLinkDataChanged()
{
    model.noteLinkGeneration.fetch_add (1);
    owner.getRenderCopies().triggerRenderStatePublish(); // the render snapshot follows on the message thread
    stateDirtyPending.store (true);
    markAutosavePending();
    // A running timer is left alone so that continuous edits cannot postpone it.
    armAutosaveTimer();
}

void ProjectSession::markStateDirty()
{
    markAutosavePending();
    armAutosaveTimer();
    announceStateDirty();
}

void ProjectSession::markTrackStateDirty (int trackId)
{
    markAutosavePending();
    armAutosaveTimer();
    owner.getRenderCopies().requestTrackRenderRebuild (trackId);
    noteStateEdited();
}

bool ProjectSession::isStateTimerRunning() const { return SonvaleProcessor::of (owner).isTimerRunning(); }
int ProjectSession::getStateTimerInterval() const { return SonvaleProcessor::of (owner).getTimerInterval(); }

void ProjectSession::restartStateTimer()
{
    SonvaleProcessor::of (owner).startTimer (owner.getProgramServices().getStateTimerIntervalMs());
}

void ProjectSession::armAutosaveTimer()
{
    if (! isStateTimerRunning())
        restartStateTimer();
}

void ProjectSession::announceStateDirty()
{
    // Every edit of tracks or automation marks the state: the block's copy follows.
    owner.getRenderCopies().requestRenderRebuild();
    noteStateEdited();
}

void ProjectSession::noteStateEdited()
{
    stateEditCount.fetch_add (1);
    if (owner.isStandalone())
    {
        if (! projectModified)
            markProjectModified();
    }
    else if (auto* p = owner.getParameters().getParameter ("stateDirty"))
    {
        auto next = p->getValue() + 0.0001f;
        if (next > 1.0f)
            next = 0.0f;
        p->beginChangeGesture();
        p->setValueNotifyingHost (next);
        p->endChangeGesture();
    }

    owner.tellHostStateChanged();
}

void SonvaleProcessor::timerCallback()
{
    FreezeWatchdog::currentRegion.store ("processor.timerCallback");
    // Snapshots the audio thread replaced since the last edit are freed here.
    getRenderCopies().collectRetiredRenderSnapshots();
    // Tempo and harmonic limit set by incoming controllers on the audio thread.
    getTunedOutput().applyPendingIncomingControls();

    auto& session = getProjectSession();
    auto& services = getProgramServices();
    if (session.stateDirtyPending.exchange (false))
    {
        const double start = juce::Time::getMillisecondCounterHiRes();
        session.announceStateDirty();
        const double took = juce::Time::getMillisecondCounterHiRes() - start;
        if (took > 20.0)
            appendDebugLog ("[PERF] markStateDirty slow ms=" + juce::String (took, 1));

        services.syncBridgeAfterEdit();

        for (const auto& t : tracks)
        {
            if (getVocalTracks().areVocalUpdatesSuspended())
                break;
            getVocalTracks().notifyVocalTrackChanged (t.id);
        }
    }

    session.runAutosaveRule (juce::Time::currentTimeMillis());

    // Pending changes keep the timer going until their autosave has started.
    if (! services.isBridgeSyncOn() && ! session.stateDirtyPending.load() && ! session.autosavePending.load())
        stopTimer();

    FreezeWatchdog::currentRegion.store ("idle");
}

void SonvaleProcessor::handleAsyncUpdate()
{
    if (getTrackParameterMirrors().trackFieldsSyncPending.load())
        getTrackParameterMirrors().syncTrackFieldsFromMirrors();
    if (getFileExchange().editorUpdateCallback)
        getFileExchange().editorUpdateCallback();
    auto& link = getProgramServices().getEditorLink();
    EditorLink::call (link.onAsyncUpdate);
    // The editor drains the step-input and recorded-note queues here, on the
    // message thread: committing takes undo steps and reads components.
    EditorLink::call (link.onStepInputNotes);
    EditorLink::call (link.onRecordedNotes);
    if (const bool recording = getRecording().isAudioInputRecording(); recording != link.audioRecordStateSeen)
    {
        link.audioRecordStateSeen = recording;
        EditorLink::call (link.onAudioRecordStateChanged);
    }
}
