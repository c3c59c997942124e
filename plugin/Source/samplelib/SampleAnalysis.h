#pragma once

// The side browser's background analysis of the sample catalogue: the
// entries that lack their audio facts are listed on the message thread (as
// paths, copied), analysed on a thread of their own ("SampleAudioAnalysis",
// low priority) that never touches the catalogue, and each batch of
// findings goes back to the message thread, which writes it into the
// entries still there under the same path and saves the catalogue. So a
// catalogue that grows or shrinks meanwhile (a pack dropped in, a browser
// rebuilding its list) is never read or written from two threads.
//
// Paths come from pack manifests: one that is absolute or leaves the samples
// folder is neither analysed nor played.

#include "analysis/SampleAudioAnalyzer.h"
#include "samplelib/SampleCatalog.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

namespace sampleanalysis
{
// The catalogue path as a file inside root; none for an absolute path or one
// that leaves root.
std::optional<juce::File> fileInside (const juce::File& root, const juce::String& relativePath);

struct Job
{
    juce::String path; // as the catalogue has it
    juce::File file;
};

struct Finding
{
    juce::String path;
    SampleAudioAnalyzer::Result result;
};

// Message thread: the entries to analyse, in catalogue order: not the
// user's own, not yet with a duration and a sample rate, inside root.
std::vector<Job> pendingJobs (const SampleCatalog& catalog, const juce::File& root);

// Writes a finding into its entry: the audio facts, the type and tempo when
// the entry had none, the tonality tag, the confidence; then the entry is
// reclassified by its duration unless it is curated or the user's. False
// for the user's entries, which stay as they are.
bool applyFinding (SampleCatalog::Entry& entry, const SampleAudioAnalyzer::Result& result);

// Message thread: the findings written into the entries still listed under
// their paths (and not the user's); true when any entry changed.
bool applyFindings (SampleCatalog& catalog, const std::vector<Finding>& findings);

class AnalysisThread : public juce::Thread
{
public:
    static constexpr int batchSize = 50;
    // Called on the analysis thread with each batch (at most batchSize, the
    // last one with the rest): it hands the batch to the message thread.
    using Deliver = std::function<void (std::vector<Finding>)>;
    // What reads a file; tests hand in their own.
    using Analyse = std::function<SampleAudioAnalyzer::Result (const juce::File&)>;

    AnalysisThread (std::vector<Job> jobs, Deliver deliver, Analyse analyse = &SampleAudioAnalyzer::analyzeFile);
    // Asks the thread to stop and waits until it has: it stops between two files.
    ~AnalysisThread() override;

    void run() override;

private:
    std::vector<Job> jobs;
    Deliver deliver;
    Analyse analyse;
};
} // namespace sampleanalysis
