#pragma once

// SampleAssetPool: the processor's single cache of decoded sample files.
//
// A path is decoded once and handed out as a shared, immutable CachedSample;
// a holder's reference stays valid after the pool drops the entry. On the
// first load the pool also detects the sample's tempo (through the injected
// TempoDetector) and its onsets. The cached audio is kept under a byte budget
// (512 MiB by default) by evicting the least recently acquired entries; a
// file that alone exceeds the budget is refused.
//
// Threads: every operation runs on non-audio threads (message thread, worker
// threads); the audio thread never calls the pool. The mutex guards only the
// map and is not held while a file decodes or is analysed, so a long decode
// does not stall other callers; concurrent requests for the same path wait
// for the one decode in flight and share its result.
// Lifecycle: a processor member, empty at start, never saved.

#include "analysis/BpmDetector.h"
#include "model/Note.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zibro::samples
{
class SampleAssetPool
{
public:
    static constexpr size_t defaultBudgetBytes = 536870912; // 512 MiB
    static constexpr int maxOnsets = 16;

    struct CachedSample
    {
        juce::AudioBuffer<float> audio; // 2 channels: 0 left, 1 right
        int32_t sampleRate = 44100;
        double duration = 0.0;          // seconds
        float detectedBpm = 0.0f;       // 0 = none
        std::vector<float> onsets;      // seconds, time order

        int numFrames() const noexcept { return audio.getNumSamples(); }
    };

    using SamplePtr = std::shared_ptr<const CachedSample>;
    using LogSink = std::function<void (const juce::String&)>;

    struct PoolEntry
    {
        SamplePtr sample;
        size_t bytes = 0;
        uint64_t stamp = 0;
    };

    // `detector` may be null (no tempo detection; file-name tempos still
    // apply). `log` defaults to the shared debug log.
    explicit SampleAssetPool (std::shared_ptr<bpm::TempoDetector> detector = nullptr,
                              size_t budgetBytes = defaultBudgetBytes, LogSink log = {});

    // The cached sample of `path`, decoding it on a miss; null when the file
    // is missing, unreadable or larger than the budget (nothing is cached, so
    // a later call tries again). May block for the length of a decode.
    SamplePtr acquire (const juce::String& path);

    // Drops every entry whose path no note names as its samplePath.
    void purgeUnreferenced (const std::vector<Sonvale::Note>& notes);

    size_t totalBytes() const;
    size_t size() const;
    bool contains (const juce::String& path) const;

    // Byte size an entry of this sample counts against the budget.
    static size_t byteSizeOf (int channels, int64_t frames, size_t onsetCount) noexcept;

    // Tempo named in a lower-cased path ("loop 120bpm.wav"), 0 when none in 40..300.
    static float tempoFromFileName (const std::string& lowerPath);

    // The file-name and detected tempos reconciled: a detection within 5 % of
    // the named tempo is kept, else the name wins; 0 = no tempo.
    static float chooseTempo (float detected, float named) noexcept;

private:
    SamplePtr decode (const juce::String& path) const;
    void analyse (CachedSample& sample, const juce::String& path) const;
    void log (const juce::String& line) const;

    std::shared_ptr<bpm::TempoDetector> detector;
    const size_t budget;
    LogSink logSink;

    mutable std::mutex mutex;
    std::condition_variable decodeFinished;
    std::unordered_map<std::string, PoolEntry> entries;
    std::unordered_set<std::string> inFlight;
    size_t total = 0;
    uint64_t accessCounter = 0;
};
} // namespace zibro::samples
