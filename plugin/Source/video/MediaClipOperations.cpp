/*
 * Runs clip operations in a common pattern: record the call, copy the configured result under the
 * mutex, release it, then either report the error or post the clip change. A successful return
 * therefore means the change is queued, not yet applied. Posted changes carry ids and look the
 * track and clip up again on the message thread, since either may have moved or gone by then.
 * Separate from that mutex, a shared counter tracks job holds and a shared flag turns late changes
 * into no-ops during teardown.
 */
#include "video/MediaClipOperations.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>

namespace Sonvale
{
// Shared between this object and its holds, so a job that outlasts the destructor's bounded wait
// still has a valid mutex and count to release.
struct MediaClipOperations::JobCounter
{
    mutable std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
};

MediaClipOperations::MediaClipOperations()
    : jobs (std::make_shared<JobCounter>()), alive (std::make_shared<bool> (true))
{
}

MediaClipOperations::~MediaClipOperations() { waitForJobs (jobTeardownTimeoutMs); }

bool MediaClipOperations::tapBeatMarkerOnClip (int trackId, int clipId)
{
    record ("tap " + juce::String (trackId) + " " + juce::String (clipId));
    return true;
}

bool MediaClipOperations::multicamRecordCut (int angle, float beat)
{
    record ("cut " + juce::String (angle) + " " + juce::String (beat));
    return true;
}

void MediaClipOperations::videoViewportSyncTimeline (const juce::String& reason, bool force)
{
    record ("sync " + reason + (force ? " force" : ""));
}

bool MediaClipOperations::convertAudioClipToMidi (int trackId, int clipId)
{
    record ("to-midi " + juce::String (trackId) + " " + juce::String (clipId));
    return false;
}

int MediaClipOperations::addGeneratorClip (int trackId, float start, float length, const GeneratorSpec& spec, const juce::String& name,
                      juce::String& errorOut)
{
    record ("add-generator " + juce::String (trackId) + " " + juce::String (start) + " " + juce::String (length)
            + " " + juce::String (spec.type) + " " + name);
    // Refused before the configured result is looked at, because a clip with this type would not
    // be a generator clip.
    if (spec.type == GeneratorSpec::typeNone)
    {
        errorOut = "generator type is None";
        return -1;
    }
    Clip clip;
    clip.kind = Clip::kindVideo;
    clip.generator = spec;
    return addMadeClip (std::move (clip), trackId, start, length, name, errorOut);
}

int MediaClipOperations::addAdjustmentClip (int trackId, float start, float length, const juce::String& name, juce::String& errorOut)
{
    record ("add-adjustment " + juce::String (trackId) + " " + juce::String (start) + " " + juce::String (length)
            + " " + name);
    Clip clip;
    clip.kind = Clip::kindVideo;
    clip.videoParams.isAdjustment = true;
    return addMadeClip (std::move (clip), trackId, start, length, name, errorOut);
}

bool MediaClipOperations::videoRotoBake (int trackId, int clipId, const juce::String& log, juce::String& errorOut)
{
    record ("roto-bake " + juce::String (trackId) + " " + juce::String (clipId) + " " + log);
    {
        // errorOut is overwritten either way, so it is empty after success.
        std::lock_guard<std::mutex> lock (mutex);
        errorOut = rotoError;
    }
    if (errorOut.isNotEmpty())
        return false;
    post ([this, trackId, clipId] {
        if (auto* clip = findClip (trackId, clipId))
        {
            // For clip 7 the directory becomes "roto-7". Either this or the frame count is enough
            // for videoHasRotoMatte.
            clip->videoParams.rotoMatteDir = "roto-" + juce::String (clipId);
            clip->videoParams.rotoMatteFrames = 1;
        }
    });
    return true;
}

bool MediaClipOperations::videoRotoClear (int trackId, int clipId, juce::String& errorOut)
{
    record ("roto-clear " + juce::String (trackId) + " " + juce::String (clipId));
    // Edits the clip directly instead of posting, so it must run on the message thread.
    auto* clip = findClip (trackId, clipId);
    if (clip == nullptr)
    {
        errorOut = "clip not found";
        return false;
    }
    clip->videoParams.rotoMatteDir = {};
    clip->videoParams.rotoMatteFrames = 0;
    return true;
}

bool MediaClipOperations::videoHasRotoMatte (int trackId, int clipId) const
{
    const auto* clip = findClip (trackId, clipId);
    return clip != nullptr && (clip->videoParams.rotoMatteFrames > 0 || clip->videoParams.rotoMatteDir.isNotEmpty());
}

int MediaClipOperations::addVideoClipFromFile (const juce::String& path, int trackId, float startBeat, juce::String& error)
{
    record ("add " + path + " " + juce::String (trackId) + " " + juce::String (startBeat));
    ImportResult result;
    {
        // The copy keeps the lock short; posting and the error path run without it.
        std::lock_guard<std::mutex> lock (mutex);
        result = importResult;
    }
    if (result.clipId < 0)
    {
        error = result.error;
        return -1;
    }
    // The id is returned before the clip is in the track, and an unknown track adds nothing.
    post ([this, trackId, startBeat, result] {
        if (auto* track = findTrack (trackId))
        {
            Clip clip;
            clip.id = result.clipId;
            clip.trackId = trackId;
            clip.kind = Clip::kindVideo;
            clip.startBeat = startBeat;
            clip.lengthBeats = result.lengthBeats;
            track->clips.push_back (clip);
        }
    });
    return result.clipId;
}

bool MediaClipOperations::videoDetectBeats (int trackId, int clipId, juce::String& error)
{
    // The tag ends in a space because detectBeats puts the track id straight after it: "detect 2
    // 7". The member pointers choose which marker and tempo fields are written.
    return detectBeats ("detect ", trackId, clipId, error, &Clip::videoMarkers, &Clip::videoDetectedBpm);
}

bool MediaClipOperations::audioDetectBeats (int trackId, int clipId, juce::String& error)
{
    return detectBeats ("audio-detect ", trackId, clipId, error, &Clip::audioMarkers, &Clip::audioDetectedBpm);
}

bool MediaClipOperations::videoSetStretchMode (int trackId, int clipId, int mode, float manualBpm, juce::String& error, bool saveUndo)
{
    return setStretch ("video-stretch", trackId, clipId, mode, manualBpm, error, saveUndo, false);
}

bool MediaClipOperations::audioSetStretchMode (int trackId, int clipId, int mode, float manualBpm, juce::String& error, bool saveUndo)
{
    return setStretch ("audio-stretch", trackId, clipId, mode, manualBpm, error, saveUndo, true);
}

bool MediaClipOperations::videoGenerateProxyClip (int trackId, int clipId, int scalePercent, juce::String& error)
{
    // Unlike the other slow operations, this one posts no clip change.
    record ("proxy " + juce::String (trackId) + " " + juce::String (clipId) + " " + juce::String (scalePercent));
    {
        std::lock_guard<std::mutex> lock (mutex);
        error = proxyError;
    }
    return error.isEmpty();
}

void MediaClipOperations::setImportResult (ImportResult r)
{
    std::lock_guard<std::mutex> lock (mutex);
    importResult = std::move (r);
}

void MediaClipOperations::setBeatResult (int clipId, BeatResult r)
{
    std::lock_guard<std::mutex> lock (mutex);
    // Replaces an earlier result for the same clip; clips without an entry fail in detectBeats.
    beatResults[clipId] = std::move (r);
}

void MediaClipOperations::setAddResult (AddResult r)
{
    std::lock_guard<std::mutex> lock (mutex);
    addResult = std::move (r);
}

void MediaClipOperations::setRotoError (juce::String e)
{
    std::lock_guard<std::mutex> lock (mutex);
    rotoError = std::move (e);
}

void MediaClipOperations::setStretchError (int clipId, juce::String e)
{
    std::lock_guard<std::mutex> lock (mutex);
    stretchErrors[clipId] = std::move (e);
}

std::vector<juce::String> MediaClipOperations::recordedCalls() const
{
    // The list is copied while the lock is held, so jobs may go on recording while the caller
    // reads.
    std::lock_guard<std::mutex> lock (mutex);
    return calls;
}

MediaClipOperations::JobHold MediaClipOperations::holdJob()
{
    {
        std::lock_guard<std::mutex> lock (jobs->mutex);
        ++jobs->running;
    }
    // A shared_ptr runs its deleter even for a null pointer, so the last copy of the hold lowers
    // the count once. The hold itself tests as false, so don't check it as a pointer. The deleter
    // captures the counter, not this, which may be gone by then.
    return JobHold (nullptr, [counter = jobs] (void*) {
        std::lock_guard<std::mutex> lock (counter->mutex);
        if (--counter->running == 0)
            counter->idle.notify_all();
    });
}

int MediaClipOperations::runningJobs() const
{
    std::lock_guard<std::mutex> lock (jobs->mutex);
    return jobs->running;
}

template <typename Markers, typename Bpm>
bool MediaClipOperations::detectBeats (const char* tag, int trackId, int clipId, juce::String& error, Markers Clip::*markers, Bpm Clip::*bpm)
{
    record (tag + juce::String (trackId) + " " + juce::String (clipId));
    // Only the error is set here, which makes a clip without a configured result fail. A
    // configured result with an empty error succeeds, and then the caller's error is left as it
    // was.
    BeatResult result { "not enough beats detected" };
    {
        std::lock_guard<std::mutex> lock (mutex);
        if (const auto it = beatResults.find (clipId); it != beatResults.end())
            result = it->second;
    }
    if (result.error.isNotEmpty())
    {
        error = result.error;
        return false;
    }
    post ([this, trackId, clipId, result, markers, bpm] {
        if (auto* clip = findClip (trackId, clipId))
        {
            clip->*markers = result.markers;
            clip->*bpm = result.bpm;
        }
    });
    return true;
}

int MediaClipOperations::addMadeClip (Clip clip, int trackId, float start, float length, const juce::String& name, juce::String& errorOut)
{
    AddResult result;
    {
        std::lock_guard<std::mutex> lock (mutex);
        result = addResult;
    }
    // A negative id is the failure signal; nothing is posted then.
    if (result.clipId < 0)
    {
        errorOut = result.error;
        return -1;
    }
    clip.id = result.clipId;
    clip.trackId = trackId;
    clip.name = name;
    // A start of -2 becomes 0; the length is taken as given.
    clip.startBeat = std::max (start, 0.0f);
    clip.lengthBeats = length;
    post ([this, trackId, clip = std::move (clip)] {
        if (auto* track = findTrack (trackId))
            track->clips.push_back (clip);
    });
    return result.clipId;
}

// The flag is cleared before waiting, so changes already queued, or posted by jobs that are still
// finishing, do nothing when they arrive.
void MediaClipOperations::waitForJobs (int timeoutMs)
{
    *alive = false;
    std::unique_lock<std::mutex> lock (jobs->mutex);
    // Returns at once when no job runs, and after the time-out even if some still do. The wait
    // releases the counter's mutex, which the holds need to count down.
    jobs->idle.wait_for (lock, std::chrono::milliseconds (timeoutMs), [this] { return jobs->running == 0; });
}

void MediaClipOperations::record (const juce::String& call)
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        calls.push_back (call);
    }
    // Called after the lock is released, so the callback may block or call recordedCalls without
    // deadlocking on the non-recursive mutex.
    if (onCall)
        onCall (call);
}

void MediaClipOperations::post (std::function<void()> change)
{
    // Locking the weak pointer fails once the object is freed; the flag covers the time from
    // teardown's start until then. The check keeps only the flag alive, not this object, so
    // destruction has to happen on the message thread, where it cannot overlap a callback.
    juce::MessageManager::callAsync ([weak = std::weak_ptr<bool> (alive), change = std::move (change)] {
        if (auto a = weak.lock(); a && *a)
            change();
    });
}

Track* MediaClipOperations::findTrack (int trackId) const
{
    // The pointer leads into the vector, so adding or removing tracks can invalidate it; use it at
    // once and don't store it.
    if (tracks != nullptr)
        for (auto& t : *tracks)
            if (t.id == trackId)
                return &t;
    return nullptr;
}

Clip* MediaClipOperations::findClip (int trackId, int clipId) const
{
    if (auto* t = findTrack (trackId))
        for (auto& c : t->clips)
            if (c.id == clipId)
                return &c;
    return nullptr;
}

bool MediaClipOperations::setStretch (const char* name, int trackId, int clipId, int mode, float manualBpm, juce::String& error,
                 bool saveUndo, bool audio)
{
    // The undo wish and the manual tempo go into the record only; the posted change sets just the
    // mode.
    record (juce::String (name) + " " + juce::String (trackId) + " " + juce::String (clipId) + " " + juce::String (mode)
            + " " + juce::String (manualBpm) + (saveUndo ? " undo" : ""));
    {
        std::lock_guard<std::mutex> lock (mutex);
        const auto it = stretchErrors.find (clipId);
        // Clears the caller's error when none is configured, unlike detectBeats.
        error = it != stretchErrors.end() ? it->second : juce::String();
    }
    if (error.isNotEmpty())
        return false;
    post ([this, trackId, clipId, mode, audio] {
        // The conditional can be assigned to because both fields have the same type; giving them
        // different types would break this line.
        if (auto* clip = findClip (trackId, clipId))
            (audio ? clip->audioStretchMode : clip->videoStretchMode) = mode;
    });
    return true;
}

} // namespace Sonvale
