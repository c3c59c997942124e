// Debounced state changes: edits arm the timer, the timer turns everything
// since its last run into one dirty mark. Message thread.

#include "processor/SonvaleProcessor.h"
#include "processor/TrackSettings.h"
#include "processor/FileExchange.h"
#include "processor/ProjectSession.h"
#include "processor/RenderCopies.h"
#include "processor/TunedOutput.h"
#include "processor/VocalTracks.h"

#include "preferences/FreezeWatchdog.h"
#include "log/DebugLog.h"

void SonvaleProcessor::markNoteLinkDataChanged()
{
    noteLinkGeneration.fetch_add (1);
    getRenderCopies().triggerRenderStatePublish(); // the render snapshot follows on the message thread
    stateDirtyPending.store (true);
    getProjectSession().markAutosavePending();
    // A running timer is left alone so that continuous edits cannot postpone it.
    if (! isTimerRunning())
        startTimer (bridgeSyncEnabled ? bridgeSyncIntervalMs : dirtyIntervalMs);
}

void SonvaleProcessor::setBitwigSyncMode (bool enabled)
{
    bridgeSyncEnabled = enabled;
    startTimer (enabled ? bridgeSyncIntervalMs : dirtyIntervalMs);
}

void SonvaleProcessor::markStateDirty()
{
    getProjectSession().markAutosavePending();
    armAutosaveTimer();
    announceStateDirty();
}

void SonvaleProcessor::markTrackStateDirty (int trackId)
{
    getProjectSession().markAutosavePending();
    armAutosaveTimer();
    getRenderCopies().requestTrackRenderRebuild (trackId);
    noteStateEdited();
}

// Message thread: the timer's autosave rule needs ticks while a change waits.
void SonvaleProcessor::armAutosaveTimer()
{
    if (! isTimerRunning())
        startTimer (bridgeSyncEnabled ? bridgeSyncIntervalMs : dirtyIntervalMs);
}

// The timer's debounced mark repeats changes already marked for the autosave.
void SonvaleProcessor::announceStateDirty()
{
    // Every edit of tracks or automation marks the state: the block's copy follows.
    getRenderCopies().requestRenderRebuild();
    noteStateEdited();
}

void SonvaleProcessor::noteStateEdited()
{
    stateEditCount.fetch_add (1);
    if (flavour.standalone)
    {
        if (! projectModified)
            getProjectSession().markProjectModified();
    }
    else if (auto* p = parameters.getParameter ("stateDirty"))
    {
        auto next = p->getValue() + 0.0001f;
        if (next > 1.0f)
            next = 0.0f;
        p->beginChangeGesture();
        p->setValueNotifyingHost (next);
        p->endChangeGesture();
    }

    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

void SonvaleProcessor::timerCallback()
{
    FreezeWatchdog::currentRegion.store ("processor.timerCallback");
    // Snapshots the audio thread replaced since the last edit are freed here.
    getRenderCopies().collectRetiredRenderSnapshots();
    // Tempo and harmonic limit set by incoming controllers on the audio thread.
    getTunedOutput().applyPendingIncomingControls();

    if (stateDirtyPending.exchange (false))
    {
        const double start = juce::Time::getMillisecondCounterHiRes();
        announceStateDirty();
        const double took = juce::Time::getMillisecondCounterHiRes() - start;
        if (took > 20.0)
            appendDebugLog ("[PERF] markStateDirty slow ms=" + juce::String (took, 1));

        const bool suppressed = bridgeEchoSuppressed.exchange (false);
        if (bridgeSyncEnabled && ! bridgeImportInProgress && ! suppressed)
            sendNotesToBitwig();

        for (const auto& t : tracks)
        {
            if (getVocalTracks().areVocalUpdatesSuspended())
                break;
            getVocalTracks().notifyVocalTrackChanged (t.id);
        }
    }

    getProjectSession().runAutosaveRule (juce::Time::currentTimeMillis());

    // Pending changes keep the timer going until their autosave has started.
    if (! bridgeSyncEnabled && ! stateDirtyPending.load() && ! autosavePending.load())
        stopTimer();

    FreezeWatchdog::currentRegion.store ("idle");
}

void SonvaleProcessor::handleAsyncUpdate()
{
    if (getTrackSettings().trackFieldsSyncPending.load())
        getTrackSettings().syncTrackFieldsFromMirrors();
    if (getFileExchange().editorUpdateCallback)
        getFileExchange().editorUpdateCallback();
}
