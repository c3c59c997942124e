// Debounced state changes: edits arm the processor's timer, the timer turns
// everything since its last run into one dirty mark. Message thread.

#include "processor/SonvaleProcessor.h"
#include "processor/TrackParameterMirrors.h"
#include "editing/ProjectNotes.h"
#include "processor/DirtyMarks.h"
#include "processor/FileExchange.h"
#include "processor/ProjectSession.h"
#include "processor/ProgramServices.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/RenderCopies.h"
#include "processor/TunedOutput.h"
#include "processor/VocalTracks.h"

#include "preferences/FreezeWatchdog.h"
#include "log/DebugLog.h"

void DirtyMarks::markNoteLinkDataChanged()
{
    model.noteLinkGeneration.fetch_add (1);
    noteLinkEditSerial.fetch_add (1);
    owner.getRenderCopies().triggerRenderStatePublish(); // the render snapshot follows on the message thread
    stateDirtyPending.store (true);
    owner.getProjectSession().markAutosavePending();
    // A running timer is left alone so that continuous edits cannot postpone it.
    armAutosaveTimer();
}

void DirtyMarks::markStateDirty()
{
    owner.getProjectSession().markAutosavePending();
    armAutosaveTimer();
    announceStateDirty();
}

void DirtyMarks::markTrackStateDirty (int trackId)
{
    owner.getProjectSession().markAutosavePending();
    armAutosaveTimer();
    owner.getRenderCopies().requestTrackRenderRebuild (trackId);
    noteStateEdited();
}

bool DirtyMarks::isStateTimerRunning() const { return SonvaleProcessor::of (owner).isTimerRunning(); }
int DirtyMarks::getStateTimerInterval() const { return SonvaleProcessor::of (owner).getTimerInterval(); }

void DirtyMarks::restartStateTimer()
{
    SonvaleProcessor::of (owner).startTimer (owner.getProgramServices().getStateTimerIntervalMs());
}

void DirtyMarks::armAutosaveTimer()
{
    if (! isStateTimerRunning())
        restartStateTimer();
}

void DirtyMarks::announceStateDirty()
{
    // Every edit of tracks or automation marks the state: the block's copy follows.
    owner.getRenderCopies().requestRenderRebuild();
    noteStateEdited();
}

void DirtyMarks::announcePendingEdits()
{
    owner.getRenderCopies().requestRenderRebuild();
    // Note and link edits made before the last save or open are in the file.
    noteStateEdited (noteLinkEditSerial.load() != settledEditSerial.load());
}

void DirtyMarks::noteStateEdited (bool marksProjectModified)
{
    stateEditCount.fetch_add (1);
    if (owner.isStandalone())
    {
        if (auto& session = owner.getProjectSession(); marksProjectModified && ! session.isProjectModified())
            session.markProjectModified();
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

std::uint64_t DirtyMarks::getSessionEditMark() const noexcept
{
    return model.noteLinkGeneration.load() * 1000003u + stateEditCount.load();
}

AreaPtr<DirtyMarks> ProcessorFacets::makeDirtyMarks (ProcessorFacets& facets, Sonvale::editing::ProjectNotes& notes)
{
    return AreaPtr<DirtyMarks> (new DirtyMarks (facets, notes));
}

void dropArea (DirtyMarks* area) noexcept { delete area; }

void SonvaleProcessor::timerCallback()
{
    FreezeWatchdog::currentRegion.store ("processor.timerCallback");
    // Snapshots the audio thread replaced since the last edit are freed here.
    getRenderCopies().collectRetiredRenderSnapshots();
    // Tempo and harmonic limit set by incoming controllers on the audio thread.
    getTunedOutput().applyPendingIncomingControls();

    auto& session = getProjectSession();
    auto& marks = getDirtyMarks();
    auto& services = getProgramServices();
    if (marks.stateDirtyPending.exchange (false))
    {
        const double start = juce::Time::getMillisecondCounterHiRes();
        marks.announcePendingEdits();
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
    if (! services.isBridgeSyncOn() && ! marks.stateDirtyPending.load() && ! session.autosavePending.load())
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
