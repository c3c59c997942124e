#pragma once

// The timeline as its readers see it, and where playback is on it: the
// tempo and signature maps, the bar, swing and master automation clips;
// playing, playhead, start beat, shuttle, loop section and the stem
// render's solo track. Transport, built on it, changes all of these; a
// caller that only reads includes this header alone.

#include "model/TempoMap.h"
#include "model/TimeSignatureMap.h"

#include <atomic>
#include <vector>

namespace Sonvale
{
struct AutomationClip;
}

class ProcessorFacets;

class TimelineState
{
public:
    TimelineState (const TimelineState&) = delete;
    TimelineState& operator= (const TimelineState&) = delete;

    // --- where playback is; all atomics, so any thread may read them ---
    // Any thread: "previewBpm" (120 without the parameter).
    float getPreviewBpm() const noexcept;
    double getPreviewStartBeat() const noexcept { return previewStartBeat.load(); }
    bool isPreviewPlaying() const noexcept { return previewTransportPlaying.load(); }
    double getPreviewPlayheadBeat() const noexcept { return previewPlayheadBeat.load(); }
    // 0 normal play, > 0 forward, < 0 backward multiple.
    double getShuttleRate() const noexcept { return shuttleRate.load(); }
    bool isLoopEnabled() const noexcept { return loopEnabled.load(); }
    double getLoopStartBeat() const noexcept { return loopStartBeat.load(); }
    bool hasLoopSection() const noexcept { return loopEnabled.load() && loopEndBeat.load() > loopStartBeat.load(); }
    double getLoopSectionStart() const noexcept { return loopStartBeat.load(); }
    double getLoopSectionEnd() const noexcept { return loopEndBeat.load(); }
    // During a stem render the one track id that sounds; -1 otherwise.
    int getExportSoloTrackId() const noexcept { return exportSoloTrackId.load (std::memory_order_relaxed); }

    std::atomic<double> previewStartBeat { 0.0 };
    std::atomic<bool> hostIsPlaying { false };

    // --- the timeline settings ---
    const TempoMap& getTempoMap() const noexcept;
    const TimeSignatureMap& getTimeSignatureMap() const noexcept { return timeSignatureMap; }
    int getBeatsPerBar() const noexcept { return beatsPerBar.load (std::memory_order_relaxed); }
    int getBeatDenominator() const noexcept;
    float getGridSwingAmount() const noexcept;
    bool isGridSwingEnabled() const noexcept;
    int getGridSwingDivision() const noexcept;
    // Automation clips that belong to no track (saved as the master automation).
    const std::vector<Sonvale::AutomationClip>& getMasterAutomationClips() const noexcept;

protected:
    explicit TimelineState (ProcessorFacets& processor);
    ~TimelineState();

    ProcessorFacets& owner;

    std::atomic<bool> previewTransportPlaying { false };
    std::atomic<double> previewPlayheadBeat { 0.0 };
    std::atomic<double> shuttleRate { 0.0 }; // 0 normal play, > 0 forward, < 0 backward multiple
    std::atomic<bool> loopEnabled { false };
    std::atomic<double> loopStartBeat { 0.0 }, loopEndBeat { 0.0 };
    std::atomic<int> exportSoloTrackId { -1 };

    std::atomic<int> beatDenominator { 4 };
    std::atomic<int> beatsPerBar { 4 };
    float gridSwingAmount = 0.0f;
    bool gridSwingEnabled = false;
    int gridSwingDivision = 4;
    std::vector<Sonvale::AutomationClip> masterAutomationClips;
    TempoMap tempoMap;
    TimeSignatureMap timeSignatureMap;
};
