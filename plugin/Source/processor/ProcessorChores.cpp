// Message-thread work the audio thread leaves behind: it only stores or
// marks, so nothing on it waits, allocates or frees.

#include "processor/SonvaleProcessor.h"

void SonvaleProcessor::runMessageThreadChores()
{
    applyPendingIncomingControls();
    collectRetiredRenderSnapshots();
    collectFinishedVocalSnippets();
}

void SonvaleProcessor::runRenderStateTick()
{
    if (trackFieldsSyncPending.load())
        syncTrackFieldsFromMirrors();
    if (deferredTransportPending.exchange (false, std::memory_order_acq_rel))
        deferredTransportSteps.handleAsyncUpdate();
    drainPendingAutoPoints();
    applyGridTrackSettings();
    publishRenderState();
    // About sixty wake-ups a second at most, however short the blocks.
    if (++editorWakeTicks >= 4 && editorWakePending.exchange (false, std::memory_order_acq_rel))
    {
        editorWakeTicks = 0;
        handleAsyncUpdate();
    }
}
