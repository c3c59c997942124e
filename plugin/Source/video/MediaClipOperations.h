#pragma once

// The video and media clip operations the timeline views reach: a beat tap
// on a clip, a multicamera cut, the video viewport's timeline sync, the
// conversion of an audio clip to MIDI, and the slow operations background
// video jobs run (import, beat detection, stretch modes, proxies), with the
// switches and import settings they read.
//
// Threads: the slow operations are called from a job thread. They do their
// helper and file work there and post their clip changes to the message
// thread, which paints and edits the same clips without a lock. Jobs hold a
// JobHold for as long as they may call in; the destructor waits for the
// running ones (bounded by jobTeardownTimeoutMs) before anything is freed.
//
// Stand-in until those operations exist: each call is recorded and returns
// what a test set; the clip changes it posts are the ones a test set. Audio
// clips from files are really added (without copying or analysing the file).

#include "model/Clip.h"
#include "model/Track.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Sonvale
{
class MediaClipOperations
{
public:
    MediaClipOperations() = default;
    ~MediaClipOperations() { waitForJobs (jobTeardownTimeoutMs); }

    bool beatTapMode = false;    // taps place beat markers on the selected clip
    bool multicamArmed = false;  // the number keys cut between camera angles

    // Import settings, saved with the project under these names; read by job threads.
    std::atomic<bool> videoAutoBeatSync { true };
    std::atomic<bool> videoUseProxies { false };
    std::atomic<int> videoProxyScalePercent { 50 };

    // The clips the posted changes apply to (the processor's track list); none: nothing applied.
    std::vector<Track>* tracks = nullptr;
    // The video helper client; the views skip timeline syncs while it does not exist.
    std::atomic<bool> videoHelperExists { false };
    // The preview tempo audio clips from files are measured in.
    std::atomic<float> previewBpm { 120.0f };

    bool tapBeatMarkerOnClip (int trackId, int clipId)
    {
        record ("tap " + juce::String (trackId) + " " + juce::String (clipId));
        return true;
    }
    bool multicamRecordCut (int angle, float beat)
    {
        record ("cut " + juce::String (angle) + " " + juce::String (beat));
        return true;
    }
    void videoViewportSyncTimeline (const juce::String& reason, bool force)
    {
        record ("sync " + reason + (force ? " force" : ""));
    }
    bool convertAudioClipToMidi (int trackId, int clipId)
    {
        record ("to-midi " + juce::String (trackId) + " " + juce::String (clipId));
        return false;
    }

    // --- generated clips (job thread) ---
    // The clip the adds post, 4 beats of the given kind; an id below 0 fails with the error.
    struct AddResult
    {
        int clipId = -1;
        juce::String error = "invalid trackId";
    };
    int addGeneratorClip (int trackId, float start, float length, const GeneratorSpec& spec, const juce::String& name,
                          juce::String& errorOut)
    {
        record ("add-generator " + juce::String (trackId) + " " + juce::String (start) + " " + juce::String (length)
                + " " + juce::String (spec.type) + " " + name);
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
    int addAdjustmentClip (int trackId, float start, float length, const juce::String& name, juce::String& errorOut)
    {
        record ("add-adjustment " + juce::String (trackId) + " " + juce::String (start) + " " + juce::String (length)
                + " " + name);
        Clip clip;
        clip.kind = Clip::kindVideo;
        clip.videoParams.isAdjustment = true;
        return addMadeClip (std::move (clip), trackId, start, length, name, errorOut);
    }

    // --- subject isolation: bake on the job thread, the rest on the message thread ---
    bool videoRotoBake (int trackId, int clipId, const juce::String& log, juce::String& errorOut)
    {
        record ("roto-bake " + juce::String (trackId) + " " + juce::String (clipId) + " " + log);
        {
            std::lock_guard<std::mutex> lock (mutex);
            errorOut = rotoError;
        }
        if (errorOut.isNotEmpty())
            return false;
        post ([this, trackId, clipId] {
            if (auto* clip = findClip (trackId, clipId))
            {
                clip->videoParams.rotoMatteDir = "roto-" + juce::String (clipId);
                clip->videoParams.rotoMatteFrames = 1;
            }
        });
        return true;
    }
    bool videoRotoClear (int trackId, int clipId, juce::String& errorOut)
    {
        record ("roto-clear " + juce::String (trackId) + " " + juce::String (clipId));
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
    bool videoHasRotoMatte (int trackId, int clipId) const
    {
        const auto* clip = findClip (trackId, clipId);
        return clip != nullptr && (clip->videoParams.rotoMatteFrames > 0 || clip->videoParams.rotoMatteDir.isNotEmpty());
    }

    // --- slow operations (job thread) ---
    struct ImportResult
    {
        int clipId = -1;
        juce::String error = "file not found";
        float lengthBeats = 4.0f;
    };
    struct BeatResult
    {
        juce::String error; // empty: success
        std::vector<VideoBeatMarker> markers;
        float bpm = 0.0f;
    };

    int addVideoClipFromFile (const juce::String& path, int trackId, float startBeat, juce::String& error)
    {
        record ("add " + path + " " + juce::String (trackId) + " " + juce::String (startBeat));
        ImportResult result;
        {
            std::lock_guard<std::mutex> lock (mutex);
            result = importResult;
        }
        if (result.clipId < 0)
        {
            error = result.error;
            return -1;
        }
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

    bool videoDetectBeats (int trackId, int clipId, juce::String& error)
    {
        return detectBeats ("detect ", trackId, clipId, error, &Clip::videoMarkers, &Clip::videoDetectedBpm);
    }

    // The same for an audio clip's own markers.
    bool audioDetectBeats (int trackId, int clipId, juce::String& error)
    {
        return detectBeats ("audio-detect ", trackId, clipId, error, &Clip::audioMarkers, &Clip::audioDetectedBpm);
    }

    bool videoSetStretchMode (int trackId, int clipId, int mode, float manualBpm, juce::String& error, bool saveUndo)
    {
        return setStretch ("video-stretch", trackId, clipId, mode, manualBpm, error, saveUndo, false);
    }
    bool audioSetStretchMode (int trackId, int clipId, int mode, float manualBpm, juce::String& error, bool saveUndo)
    {
        return setStretch ("audio-stretch", trackId, clipId, mode, manualBpm, error, saveUndo, true);
    }

    bool videoGenerateProxyClip (int trackId, int clipId, int scalePercent, juce::String& error)
    {
        record ("proxy " + juce::String (trackId) + " " + juce::String (clipId) + " " + juce::String (scalePercent));
        {
            std::lock_guard<std::mutex> lock (mutex);
            error = proxyError;
        }
        return error.isEmpty();
    }

    // What the stand-in returns; set by a test before the job runs.
    void setImportResult (ImportResult r)
    {
        std::lock_guard<std::mutex> lock (mutex);
        importResult = std::move (r);
    }
    void setBeatResult (int clipId, BeatResult r)
    {
        std::lock_guard<std::mutex> lock (mutex);
        beatResults[clipId] = std::move (r);
    }
    void setAddResult (AddResult r)
    {
        std::lock_guard<std::mutex> lock (mutex);
        addResult = std::move (r);
    }
    void setRotoError (juce::String e)
    {
        std::lock_guard<std::mutex> lock (mutex);
        rotoError = std::move (e);
    }
    void setStretchError (int clipId, juce::String e)
    {
        std::lock_guard<std::mutex> lock (mutex);
        stretchErrors[clipId] = std::move (e);
    }

    // Called on the calling thread after each recorded call (a test holds a job there).
    std::function<void (const juce::String& call)> onCall;

    std::vector<juce::String> recordedCalls() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return calls;
    }

    // --- running jobs ---
    static constexpr int jobTeardownTimeoutMs = 30000; // above the helper's longest time-out

    // Held by a job for as long as it may call in; taken on the message thread before it starts.
    using JobHold = std::shared_ptr<void>;
    JobHold holdJob()
    {
        {
            std::lock_guard<std::mutex> lock (jobs->mutex);
            ++jobs->running;
        }
        return JobHold (nullptr, [counter = jobs] (void*) {
            std::lock_guard<std::mutex> lock (counter->mutex);
            if (--counter->running == 0)
                counter->idle.notify_all();
        });
    }
    int runningJobs() const
    {
        std::lock_guard<std::mutex> lock (jobs->mutex);
        return jobs->running;
    }

    std::vector<juce::String> calls; // every call in order; while a job runs, read it through recordedCalls

private:
    // The result set for the clip, else "not enough beats detected"; the markers and tempo are posted.
    template <typename Markers, typename Bpm>
    bool detectBeats (const char* tag, int trackId, int clipId, juce::String& error, Markers Clip::*markers, Bpm Clip::*bpm)
    {
        record (tag + juce::String (trackId) + " " + juce::String (clipId));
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
    struct JobCounter
    {
        mutable std::mutex mutex;
        std::condition_variable idle;
        int running = 0;
    };
    std::shared_ptr<JobCounter> jobs = std::make_shared<JobCounter>();
    // Posted changes check it: they may arrive after this object is gone.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    mutable std::mutex mutex;
    ImportResult importResult;
    std::map<int, BeatResult> beatResults;
    std::map<int, juce::String> stretchErrors;
    juce::String proxyError;
    AddResult addResult;
    juce::String rotoError;

    int addMadeClip (Clip clip, int trackId, float start, float length, const juce::String& name, juce::String& errorOut)
    {
        AddResult result;
        {
            std::lock_guard<std::mutex> lock (mutex);
            result = addResult;
        }
        if (result.clipId < 0)
        {
            errorOut = result.error;
            return -1;
        }
        clip.id = result.clipId;
        clip.trackId = trackId;
        clip.name = name;
        clip.startBeat = std::max (start, 0.0f);
        clip.lengthBeats = length;
        post ([this, trackId, clip = std::move (clip)] {
            if (auto* track = findTrack (trackId))
                track->clips.push_back (clip);
        });
        return result.clipId;
    }

    void waitForJobs (int timeoutMs)
    {
        *alive = false;
        std::unique_lock<std::mutex> lock (jobs->mutex);
        jobs->idle.wait_for (lock, std::chrono::milliseconds (timeoutMs), [this] { return jobs->running == 0; });
    }

    void record (const juce::String& call)
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            calls.push_back (call);
        }
        if (onCall)
            onCall (call);
    }

    // Clip changes go to the message thread, in the order the operations ran.
    void post (std::function<void()> change)
    {
        juce::MessageManager::callAsync ([weak = std::weak_ptr<bool> (alive), change = std::move (change)] {
            if (auto a = weak.lock(); a && *a)
                change();
        });
    }

    Track* findTrack (int trackId) const
    {
        if (tracks != nullptr)
            for (auto& t : *tracks)
                if (t.id == trackId)
                    return &t;
        return nullptr;
    }
    Clip* findClip (int trackId, int clipId) const
    {
        if (auto* t = findTrack (trackId))
            for (auto& c : t->clips)
                if (c.id == clipId)
                    return &c;
        return nullptr;
    }

    bool setStretch (const char* name, int trackId, int clipId, int mode, float manualBpm, juce::String& error,
                     bool saveUndo, bool audio)
    {
        record (juce::String (name) + " " + juce::String (trackId) + " " + juce::String (clipId) + " " + juce::String (mode)
                + " " + juce::String (manualBpm) + (saveUndo ? " undo" : ""));
        {
            std::lock_guard<std::mutex> lock (mutex);
            const auto it = stretchErrors.find (clipId);
            error = it != stretchErrors.end() ? it->second : juce::String();
        }
        if (error.isNotEmpty())
            return false;
        post ([this, trackId, clipId, mode, audio] {
            if (auto* clip = findClip (trackId, clipId))
                (audio ? clip->audioStretchMode : clip->videoStretchMode) = mode;
        });
        return true;
    }
};
} // namespace Sonvale
