#pragma once

// Stand-in for the vocal resynthesis engine: it keeps what the processor
// hands it (phrase note lists, analysis requests, target pitch curves) and
// the analyses stored for a phrase, and calls back as the engine does, but
// runs no WORLD analysis or resynthesis and mixes nothing. The resynthesis
// engine replaces it behind the same operations.
//
// Threads: message thread for everything but hasAnyResynthState and
// mixResynthAudio (audio thread). The phrase lock guards the note lists,
// the analysis lock the analyses; each is held for one entry.

#include "vocal/VocalSegments.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class VocalResynthEngine
{
public:
    struct AnalysisRequest
    {
        std::uint64_t phraseHash = 0;
        juce::AudioBuffer<float> audio;
        int sampleRate = 0;
        double startSec = 0.0, durationSec = 0.0;
        bool segment = false;
    };

    struct CurveRequest
    {
        int trackId = -1;
        std::uint64_t phraseHash = 0;
        std::vector<float> f0;
        double startSec = 0.0, durationSec = 0.0;
        float gain = 1.0f;
        std::vector<float> timeMap;
    };

    // Message thread, posted by the engine once an analysis is stored / a phrase segmented.
    std::function<void (std::uint64_t phraseHash)> onAnalysisReady;
    std::function<void (std::uint64_t phraseHash, std::vector<VocalSegmenter::NoteBlob>)> onBlobsReady;

    void queueWorldAnalysis (std::uint64_t phraseHash, juce::AudioBuffer<float> audio, int sampleRate, double startSec,
                             double durationSec, bool segment)
    {
        const std::lock_guard<std::mutex> held (jobLock);
        analysisRequests.push_back ({ phraseHash, std::move (audio), sampleRate, startSec, durationSec, segment });
    }
    // The analysis requests not yet taken, oldest first.
    std::vector<AnalysisRequest> takeAnalysisRequests()
    {
        const std::lock_guard<std::mutex> held (jobLock);
        return std::exchange (analysisRequests, {});
    }

    // Where a finished analysis lands: a pitch track of 5 ms frames in Hz, 0 unvoiced.
    void storeAnalysis (std::uint64_t phraseHash, std::vector<double> f0)
    {
        const std::lock_guard<std::mutex> held (analysisLock);
        analyses[phraseHash] = std::move (f0);
    }
    bool hasAnalysis (std::uint64_t phraseHash) const
    {
        const std::lock_guard<std::mutex> held (analysisLock);
        return analyses.count (phraseHash) > 0;
    }
    std::vector<double> getAnalysisF0 (std::uint64_t phraseHash) const
    {
        const std::lock_guard<std::mutex> held (analysisLock);
        const auto it = analyses.find (phraseHash);
        return it == analyses.end() ? std::vector<double> {} : it->second;
    }

    void setPhraseNoteIds (std::uint64_t phraseHash, std::vector<int> noteIds)
    {
        const std::lock_guard<std::mutex> held (phraseLock);
        phraseNotes[phraseHash] = std::move (noteIds);
    }
    std::optional<std::vector<int>> getPhraseNoteIds (std::uint64_t phraseHash) const
    {
        const std::lock_guard<std::mutex> held (phraseLock);
        const auto it = phraseNotes.find (phraseHash);
        return it == phraseNotes.end() ? std::nullopt : std::optional<std::vector<int>> (it->second);
    }

    // Forgets every other phrase that lists one of the notes, with its curve and analysis.
    void invalidateStaleBuffersForNotes (const std::vector<int>& noteIds, std::uint64_t phraseHash)
    {
        std::vector<std::uint64_t> stale;
        {
            const std::lock_guard<std::mutex> held (phraseLock);
            for (auto it = phraseNotes.begin(); it != phraseNotes.end();)
            {
                const bool shares = it->first != phraseHash
                                    && std::any_of (it->second.begin(), it->second.end(), [&] (int id) {
                                           return std::find (noteIds.begin(), noteIds.end(), id) != noteIds.end();
                                       });
                if (shares)
                {
                    stale.push_back (it->first);
                    it = phraseNotes.erase (it);
                }
                else
                    ++it;
            }
        }
        for (auto h : stale)
            dropCachedEntries (h);
    }

    // The cached analysis and curve of a phrase (its audio was rendered again).
    void dropCachedEntries (std::uint64_t phraseHash)
    {
        {
            const std::lock_guard<std::mutex> held (analysisLock);
            analyses.erase (phraseHash);
        }
        const std::lock_guard<std::mutex> held (jobLock);
        curves.erase (phraseHash);
    }

    // Stores the target curve; a curve equal to the phrase's current one
    // (same frames, same time-map length) queues no new resynthesis.
    void onCurveEdited (int trackId, std::uint64_t phraseHash, std::vector<float> f0, double startSec,
                        double durationSec, float gain, std::vector<float> timeMap)
    {
        const std::lock_guard<std::mutex> held (jobLock);
        auto it = curves.find (phraseHash);
        if (it != curves.end() && it->second.f0 == f0 && it->second.timeMap.size() == timeMap.size())
            return;
        curves[phraseHash] = { trackId, phraseHash, std::move (f0), startSec, durationSec, gain, std::move (timeMap) };
        ++resynthesisJobs;
    }
    std::optional<CurveRequest> getCurve (std::uint64_t phraseHash) const
    {
        const std::lock_guard<std::mutex> held (jobLock);
        const auto it = curves.find (phraseHash);
        return it == curves.end() ? std::nullopt : std::optional<CurveRequest> (it->second);
    }
    int getResynthesisJobCount() const
    {
        const std::lock_guard<std::mutex> held (jobLock);
        return resynthesisJobs;
    }

    // Jobs in flight, queued and finished but not yet taken. This stand-in
    // works on none of its requests, so none is ever pending here.
    int getPendingJobCount() const noexcept { return 0; }

    bool hasAnyResynthState() const noexcept { return false; }
    // True when anything was mixed for the track (never, here).
    bool mixResynthAudio (int /*trackId*/, float* /*left*/, float* /*right*/, int /*n*/, double /*seconds*/,
                          double /*sampleRate*/, float /*gain*/) noexcept
    {
        return false;
    }

private:
    mutable std::mutex jobLock, analysisLock, phraseLock;
    std::vector<AnalysisRequest> analysisRequests;
    std::map<std::uint64_t, std::vector<double>> analyses;
    std::map<std::uint64_t, std::vector<int>> phraseNotes;
    std::map<std::uint64_t, CurveRequest> curves;
    int resynthesisJobs = 0;
};
