/*
 * Finds the catalogue entries that lack audio facts, analyses their files on a thread and merges
 * the results back. pendingJobs copies paths out of the catalogue, run() turns them into batches
 * of findings, and applyFindings looks each path up again, since the catalogue may have changed in
 * between. The thread works on its own job list and reaches the outside only through the two
 * functions it was given.
 */
#include "samplelib/SampleAnalysis.h"

#include <cmath>
#include <utility>

namespace sampleanalysis
{
std::optional<juce::File> fileInside (const juce::File& root, const juce::String& relativePath)
{
    if (relativePath.isEmpty() || juce::File::isAbsolutePath (relativePath) || relativePath.startsWithChar ('~'))
        return std::nullopt;
    // getChildFile resolves "..", so ../kick.wav lands beside root and fails the next test, while
    // a/../kick.wav stays inside and passes.
    const auto file = root.getChildFile (relativePath);
    if (! file.isAChildOf (root))
        return std::nullopt;
    return file;
}

std::vector<Job> pendingJobs (const SampleCatalog& catalog, const juce::File& root)
{
    std::vector<Job> jobs;
    for (const auto& e : catalog.getEntries())
    {
        // Both facts are needed to count as done: an entry with a duration but a sample rate of 0
        // is listed again.
        if (e.source == SampleCatalog::user || (e.duration > 0.0f && e.sampleRate > 0))
            continue;
        if (const auto file = fileInside (root, e.path))
            jobs.push_back ({ e.path, *file });
    }
    return jobs;
}

bool applyFinding (SampleCatalog::Entry& entry, const SampleAudioAnalyzer::Result& r)
{
    if (entry.source == SampleCatalog::user)
        return false;
    entry.duration = (float) r.durationSeconds;
    entry.sampleRate = (int) std::lround (r.sampleRate);
    entry.channels = r.channels;
    if (entry.type == SampleCatalog::unknownType && SampleCatalog::typeFromText (r.type) != SampleCatalog::unknownType)
        entry.type = SampleCatalog::typeFromText (r.type);
    if (entry.bpm <= 0.0f && r.bpm > 0.0)
        entry.bpm = (float) r.bpm;
    // Only a judged tonality is written down.
    if (r.tonal.has_value())
        entry.tags.addIfNotAlreadyThere (*r.tonal ? "tonal" : "atonal");
    // Confidence can only rise here; the rules below then cap it when they overrule the type or
    // tempo.
    entry.confidence = std::max (entry.confidence, r.confidence);

    // Curated entries have taken the facts above but keep their type and tempo from the
    // corrections below.
    if (entry.curated || entry.duration <= 0.0f)
        return true;
    if ((entry.type == SampleCatalog::loop || entry.type == SampleCatalog::phrase) && entry.duration < 1.5f)
    {
        entry.type = SampleCatalog::oneShot;
        entry.confidence = std::min (entry.confidence, 0.5f);
    }
    if (entry.type == SampleCatalog::oneShot && entry.category == "drums" && entry.duration > 10.0f)
    {
        entry.type = SampleCatalog::unknownType;
        entry.confidence = std::min (entry.confidence, 0.3f);
    }
    if (entry.type == SampleCatalog::loop && entry.bpm > 0.0f)
    {
        const double beats = (double) entry.duration * (double) entry.bpm / 60.0;
        if (beats > 0.5)
        {
            // A loop should last about a power of two in beats. At 120 bpm, 4 s is 8 beats and
            // stays; 3 s is 6 beats, the nearest power is 8, and being off by 0.25 clears the
            // tempo.
            const double power = std::pow (2.0, std::round (std::log2 (beats)));
            if (std::abs (beats - power) / power > 0.15)
            {
                entry.bpm = 0.0f;
                entry.confidence = std::min (entry.confidence, 0.4f);
            }
        }
    }
    return true;
}

bool applyFindings (SampleCatalog& catalog, const std::vector<Finding>& findings)
{
    bool changed = false;
    for (const auto& f : findings)
    {
        const int index = catalog.indexOfPath (f.path);
        if (index < 0)
            continue;
        // The change is made on a copy and handed back through addEntryInternal, which replaces
        // the entry in place and keeps the indexes right.
        auto entry = catalog.getEntries()[(size_t) index];
        if (applyFinding (entry, f.result))
        {
            catalog.addEntryInternal (std::move (entry));
            changed = true;
        }
    }
    return changed;
}

AnalysisThread::AnalysisThread (std::vector<Job> work, Deliver handOver, Analyse reader)
    : juce::Thread ("SampleAudioAnalysis"), jobs (std::move (work)), deliver (std::move (handOver)),
      analyse (std::move (reader))
{
}

AnalysisThread::~AnalysisThread()
{
    signalThreadShouldExit();
    // The wait has no time limit, because run() uses the members that are destroyed after this.
    waitForThreadToExit (-1);
}

void AnalysisThread::run()
{
    std::vector<Finding> batch;
    for (const auto& job : jobs)
    {
        if (threadShouldExit())
            break;
        if (! job.file.existsAsFile())
            continue;
        auto result = analyse (job.file);
        // A file without a usable sample rate gives no finding, so its entry stays unchanged and
        // is listed again next time.
        if (result.sampleRate <= 0.0)
            continue;
        batch.push_back ({ job.path, std::move (result) });
        // exchange leaves an empty batch to go on filling. 120 findings go out as 50, 50 and 20.
        if ((int) batch.size() >= batchSize)
            deliver (std::exchange (batch, {}));
    }
    // A stop request also ends up here, so findings already made are still delivered.
    if (! batch.empty())
        deliver (std::move (batch));
}
} // namespace sampleanalysis
