// Background video jobs: one at a time per arranger on a thread of its own,
// the result handled on the message thread; and the jobs the arranger starts
// itself (import at a beat, re-warp, beat detection and stretch modes on the
// selection), with the tempo scaling of a clip's beat markers.
//
// A job holds the media operations (which outlive every arranger and wait for
// running jobs when they go) and the ids it needs, never the arranger.

#include "arranger/ArrangerViewComponent.h"
#include "arranger/ArrangerUndo.h"
#include "arranger/VideoBeatMarkers.h"

#include "model/Clip.h"
#include "model/Track.h"
#include "processor/ProcessorFacets.h"
#include "video/MediaClipOperations.h"

// Claims the single job slot, runs the job on a new thread and posts its result back. The slot is
// freed on the message thread, not when the worker ends.
void ArrangerViewComponent::runVideoJobAsync (VideoJob job)
{
    // The exchange tests and claims the slot in one step. A caller that finds it already taken
    // leaves here, and its job is not queued.
    if (videoJobRunning.exchange (true))
        return;
    // Taken before the thread starts, so the media operations already count the job when the
    // worker first calls in. Without media operations the hold is empty.
    auto hold = mediaOperations != nullptr ? mediaOperations->holdJob() : Sonvale::MediaClipOperations::JobHold();
    juce::Component::SafePointer<ArrangerViewComponent> safe (this);
    const bool started = juce::Thread::launch ([job = std::move (job), hold = std::move (hold), safe]() mutable {
        const juce::String result = job ? job() : juce::String();
        // Destroys the job and its captures while the hold is still in place; the release of the
        // hold has to come after this.
        job = nullptr;
        hold.reset(); // the job no longer calls in
        juce::MessageManager::callAsync ([safe, result] {
            auto* view = safe.getComponent();
            if (view == nullptr)
                return;
            // Freed before any warning is shown, so an open message box does not block the next
            // job.
            view->videoJobRunning = false;
            if (result.isNotEmpty())
            {
                if (view->showVideoWarning)
                    view->showVideoWarning ("Video", result);
                else
                    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Video", result);
            }
            view->repaint();
        });
    });
    // A thread that did not start posts no result, so the slot must be freed here or every later
    // job would be dropped.
    if (! started)
        videoJobRunning = false;
}

void ArrangerViewComponent::importVideoAtBeat (const juce::String& path, int trackId, float beat, bool undoAlreadySaved)
{
    auto* ops = mediaOperations;
    if (ops == nullptr)
        return;
    // The edit lives only for this statement, so its undo step is taken before the job adds the
    // clip. A caller that has already saved one passes undoAlreadySaved to avoid a second.
    if (! undoAlreadySaved)
        auto edit = ArrangerUndo (processor).beginEdit ("Import Video");
    juce::Component::SafePointer<ArrangerViewComponent> safe (this);
    runVideoJobAsync ([ops, path, trackId, beat, safe]() -> juce::String {
        juce::String error;
        const int clipId = ops->addVideoClipFromFile (path, trackId, beat, error);
        if (clipId < 0)
            return error;
        juce::String scratch; // failures after the clip exists are not reported
        // The && order matters: beats are detected only when auto sync is on, and stretch mode 1
        // is set only when the detection succeeded.
        if (ops->videoAutoBeatSync && ops->videoDetectBeats (trackId, clipId, scratch))
            ops->videoSetStretchMode (trackId, clipId, 1, 0.0f, scratch, true);
        if (ops->videoUseProxies)
            ops->videoGenerateProxyClip (trackId, clipId, ops->videoProxyScalePercent, scratch);
        ops->videoViewportSyncTimeline ({}, false);
        // The host callback must run on the message thread. It is posted before the job returns,
        // so videoJobRunning is still set when the host hears of the change.
        juce::MessageManager::callAsync ([safe] {
            if (auto* view = safe.getComponent(); view != nullptr && view->onViewChanged)
                view->onViewChanged();
        });
        return {};
    });
}

void ArrangerViewComponent::rewarpVideoClipAsync (int trackId, int clipId)
{
    if (videoJobRunning)
    {
        juce::Component::SafePointer<ArrangerViewComponent> safe (this);
        // Carries ids instead of a clip pointer, so each retry looks the clip up again and uses
        // the markers it has by then.
        auto retry = [safe, trackId, clipId] {
            if (auto* view = safe.getComponent())
                view->rewarpVideoClipAsync (trackId, clipId);
        };
        if (scheduleAfter)
            scheduleAfter (rewarpRetryMs, retry);
        else
            juce::Timer::callAfterDelay (rewarpRetryMs, retry);
        return;
    }
    auto* ops = mediaOperations;
    if (ops == nullptr)
        return;
    // Kind and mode are read here on the message thread and passed by value, because the worker
    // must not read the model through the view.
    bool audio = false;
    int mode = 0;
    if (const auto* clip = findClip (trackId, clipId))
    {
        audio = clip->kind == Sonvale::Clip::kindAudio;
        // The markers decide the mode: a clip with one or more gets 1, and a clip whose last
        // marker was just deleted gets 0, which takes the warp off again.
        if (audio || clip->kind == Sonvale::Clip::kindVideo)
            mode = (audio ? clip->audioMarkers : clip->videoMarkers).empty() ? 0 : 1;
    }
    runVideoJobAsync ([ops, trackId, clipId, audio, mode]() -> juce::String {
        juce::String error;
        // Only the video branch syncs the viewport, and only after the stretch succeeded and with
        // the helper present.
        if (audio)
            ops->audioSetStretchMode (trackId, clipId, mode, 0.0f, error, true);
        else if (ops->videoSetStretchMode (trackId, clipId, mode, 0.0f, error, true) && ops->videoHelperExists)
            ops->videoViewportSyncTimeline ({}, false);
        return error;
    });
}

void ArrangerViewComponent::syncOrRewarpAfterInPointChange (int trackId, int clipId)
{
    const auto* clip = findClip (trackId, clipId);
    if (clip == nullptr || clip->kind != Sonvale::Clip::kindVideo)
        return;
    // Markers or a stretch mode tie the picture to the in-point, so the warp must be applied
    // again; a plain clip needs only a viewport sync.
    if (! clip->videoMarkers.empty() || clip->videoStretchMode != 0)
        rewarpVideoClipAsync (trackId, clipId);
    else if (auto* ops = mediaOperations; ops != nullptr && ops->videoHelperExists)
        runVideoJobAsync ([ops]() -> juce::String {
            ops->videoViewportSyncTimeline ({}, false);
            return {};
        });
}

void ArrangerViewComponent::scaleVideoMarkerTempo (int trackId, int clipId, double factor)
{
    auto* clip = findClipRefAny (trackId, clipId);
    // Written as a negated comparison so that a NaN factor is rejected along with zero and
    // negative ones.
    if (clip == nullptr || ! (factor > 0.0)
        || (clip->kind != Sonvale::Clip::kindVideo && clip->kind != Sonvale::Clip::kindAudio))
        return;
    const bool audio = clip->kind == Sonvale::Clip::kindAudio;
    auto& list = audio ? clip->audioMarkers : clip->videoMarkers;
    if (list.empty())
        return;
    auto edit = ArrangerUndo (processor).beginEdit ("Scale Beat Tempo");
    VideoBeatMarkers::scaleTempo (list, audio ? clip->audioDetectedBpm : clip->videoDetectedBpm, factor);
    rewarpVideoClipAsync (trackId, clipId);
    repaint();
}

void ArrangerViewComponent::videoDetectBeatsOnSelection()
{
    auto* ops = mediaOperations;
    if (ops == nullptr)
        return;
    // The selected clips are copied into the job on the message thread, so later selection changes
    // do not affect it. The first failure ends the loop, and clips handled before it keep their
    // beats.
    runVideoJobAsync ([ops, clips = getSelectedVideoClips()]() -> juce::String {
        for (const auto& ref : clips)
        {
            juce::String error;
            if (! ops->videoDetectBeats (ref.trackId, ref.clipId, error))
                return error;
        }
        return {};
    });
}

void ArrangerViewComponent::videoSetStretchModeOnSelection (int mode)
{
    auto* ops = mediaOperations;
    if (ops == nullptr)
        return;
    // Works like the beat detection above: the clips are fixed at the start, and an error leaves
    // the remaining ones in their old mode.
    runVideoJobAsync ([ops, mode, clips = getSelectedVideoClips()]() -> juce::String {
        for (const auto& ref : clips)
        {
            juce::String error;
            if (! ops->videoSetStretchMode (ref.trackId, ref.clipId, mode, 0.0f, error, true))
                return error;
        }
        return {};
    });
}
