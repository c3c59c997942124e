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
// The bodies are in MediaClipOperations.cpp: the views that reach a few calls
// need not compile the stand-in's locking and posting.

#include "log/CallRecord.h"
#include "model/Clip.h"
#include "model/Track.h"

#include <juce_events/juce_events.h>

#include <atomic>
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
    MediaClipOperations();
    ~MediaClipOperations();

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

    bool tapBeatMarkerOnClip (int trackId, int clipId);
    bool multicamRecordCut (int angle, float beat);
    void videoViewportSyncTimeline (const juce::String& reason, bool force);
    bool convertAudioClipToMidi (int trackId, int clipId);

    // --- generated clips (job thread) ---
    // The clip the adds post, 4 beats of the given kind; an id below 0 fails with the error.
    struct AddResult
    {
        int clipId = -1;
        juce::String error = "invalid trackId";
    };
    int addGeneratorClip (int trackId, float start, float length, const GeneratorSpec& spec, const juce::String& name,
                          juce::String& errorOut);
    int addAdjustmentClip (int trackId, float start, float length, const juce::String& name, juce::String& errorOut);

    // --- subject isolation: bake on the job thread, the rest on the message thread ---
    bool videoRotoBake (int trackId, int clipId, const juce::String& log, juce::String& errorOut);
    bool videoRotoClear (int trackId, int clipId, juce::String& errorOut);
    bool videoHasRotoMatte (int trackId, int clipId) const;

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

    int addVideoClipFromFile (const juce::String& path, int trackId, float startBeat, juce::String& error);

    bool videoDetectBeats (int trackId, int clipId, juce::String& error);

    // The same for an audio clip's own markers.
    bool audioDetectBeats (int trackId, int clipId, juce::String& error);

    bool videoSetStretchMode (int trackId, int clipId, int mode, float manualBpm, juce::String& error, bool saveUndo);
    bool audioSetStretchMode (int trackId, int clipId, int mode, float manualBpm, juce::String& error, bool saveUndo);

    bool videoGenerateProxyClip (int trackId, int clipId, int scalePercent, juce::String& error);

    // What the stand-in returns; set by a test before the job runs.
    void setImportResult (ImportResult r);
    void setBeatResult (int clipId, BeatResult r);
    void setAddResult (AddResult r);
    void setRotoError (juce::String e);
    void setStretchError (int clipId, juce::String e);

    // Called on the calling thread after each recorded call (a test holds a job there).
    std::function<void (const juce::String& call)> onCall;

    std::vector<juce::String> recordedCalls() const;

    // --- running jobs ---
    static constexpr int jobTeardownTimeoutMs = 30000; // above the helper's longest time-out

    // Held by a job for as long as it may call in; taken on the message thread before it starts.
    using JobHold = std::shared_ptr<void>;
    JobHold holdJob();
    int runningJobs() const;

    CallRecord calls; // every call in order; while a job runs, read it through recordedCalls

private:
    // The result set for the clip, else "not enough beats detected"; the markers and tempo are posted.
    template <typename Markers, typename Bpm>
    bool detectBeats (const char* tag, int trackId, int clipId, juce::String& error, Markers Clip::*markers, Bpm Clip::*bpm);
    struct JobCounter;
    std::shared_ptr<JobCounter> jobs;
    // Posted changes check it: they may arrive after this object is gone.
    std::shared_ptr<bool> alive;

    mutable std::mutex mutex;
    ImportResult importResult;
    std::map<int, BeatResult> beatResults;
    std::map<int, juce::String> stretchErrors;
    juce::String proxyError;
    AddResult addResult;
    juce::String rotoError;

    int addMadeClip (Clip clip, int trackId, float start, float length, const juce::String& name, juce::String& errorOut);

    void waitForJobs (int timeoutMs);

    void record (const juce::String& call);

    // Clip changes go to the message thread, in the order the operations ran.
    void post (std::function<void()> change);

    Track* findTrack (int trackId) const;
    Clip* findClip (int trackId, int clipId) const;

    bool setStretch (const char* name, int trackId, int clipId, int mode, float manualBpm, juce::String& error,
                     bool saveUndo, bool audio);
};
} // namespace Sonvale
