// Message-thread work the audio thread leaves behind: it only stores or
// marks, so nothing on it waits, allocates or frees.

#include "processor/SonvaleProcessor.h"
#include "processor/TrackParameterMirrors.h"
#include "processor/PluginHosting.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/RenderCopies.h"
#include "processor/SessionGraphs.h"
#include "processor/TunedOutput.h"
#include "processor/Transport.h"
#include "processor/VocalTracks.h"

void SonvaleProcessor::runMessageThreadChores()
{
    getTunedOutput().applyPendingIncomingControls();
    getRenderCopies().collectRetiredRenderSnapshots();
    getVocalTracks().collectFinishedVocalSnippets();
    // A built-in's setting (an edit, a command, automation) or a plug-in may
    // change a chain's latency at any time; the host hears of it here.
    getPluginHosting().refreshEffectChainLatency();
}

void RenderCopies::runRenderStateTick()
{
    if (owner.getTrackParameterMirrors().trackFieldsSyncPending.load())
        owner.getTrackParameterMirrors().syncTrackFieldsFromMirrors();
    owner.getTransport().runDeferredTransportSteps();
    owner.getRecording().drainPendingAutoPoints();
    owner.getSessionGraphs().applyGridTrackSettings();
    publishRenderState();
    // About sixty wake-ups a second at most, however short the blocks.
    if (++editorWakeTicks >= 4 && editorWakePending.exchange (false, std::memory_order_acq_rel))
    {
        editorWakeTicks = 0;
        if (owner.getAudioProcessor().getActiveEditor() != nullptr)
            SonvaleProcessor::of (owner).handleAsyncUpdate();
    }
}
