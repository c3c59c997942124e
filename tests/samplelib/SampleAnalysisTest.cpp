// The side browser's background analysis: which entries it reads (never the
// user's, never a path outside the samples folder), what a finding writes
// into an entry and how an entry is reclassified by its length, the batches
// it hands over, and a catalogue that grows and shrinks on the "message
// thread" while the analysis runs (run it under ThreadSanitizer too).

#include "samplelib/SampleAnalysis.h"

#include "support/ScopedTempHome.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

namespace
{
using sampleanalysis::Finding;

SampleCatalog::Entry entry (const juce::String& path, int type, float bpm = 0.0f, const juce::String& category = {})
{
    SampleCatalog::Entry e;
    e.id = path;
    e.path = path;
    e.type = type;
    e.bpm = bpm;
    e.category = category;
    e.confidence = 0.8f;
    return e;
}

// Collects what the thread hands over, as the message thread would receive it.
struct Handover
{
    std::mutex lock;
    std::vector<std::vector<Finding>> batches;
    sampleanalysis::AnalysisThread::Deliver deliver()
    {
        return [this] (std::vector<Finding> batch) {
            const std::lock_guard<std::mutex> held (lock);
            batches.push_back (std::move (batch));
        };
    }
    std::vector<Finding> all()
    {
        const std::lock_guard<std::mutex> held (lock);
        std::vector<Finding> out;
        for (auto& b : batches)
            out.insert (out.end(), b.begin(), b.end());
        return out;
    }
};

void runToEnd (sampleanalysis::AnalysisThread& t)
{
    t.startThread (juce::Thread::Priority::low);
    ASSERT_TRUE (t.waitForThreadToExit (30000));
}

TEST (SampleAnalysis, FileInsideTheSamplesFolderOnly)
{
    const juce::File root ("/home/u/.local/share/Zibro/Samples");
    const std::pair<const char*, bool> cases[] = {
        { "a.wav", true },          { "Pack/b.wav", true },  { "Pack/../a.wav", true }, { "../x.wav", false },
        { "Pack/../../x.wav", false }, { "/etc/passwd", false }, { "~/x.wav", false },      { "", false },
    };
    for (const auto& [path, inside] : cases)
    {
        SCOPED_TRACE (path);
        const auto file = sampleanalysis::fileInside (root, path);
        EXPECT_EQ (file.has_value(), inside);
        if (file)
        {
            EXPECT_TRUE (file->isAChildOf (root));
        }
    }
}

TEST (SampleAnalysis, ReclassifiesGeneratedFilesByTheirLength)
{
    const zibrotest::ScopedTempDir dir;
    const juce::File root (dir.path().string());
    struct Case
    {
        const char* path;
        double seconds;
        SampleCatalog::Entry before;
        int type;     // after
        float bpm;    // after
        float maxConfidence;
    };
    auto curated = entry ("curated-drum.wav", SampleCatalog::oneShot, 0.0f, "drums");
    curated.curated = true;
    const Case cases[] = {
        // Shorter than 1.5 s: a loop or a phrase is a one-shot.
        { "short-loop.wav", 1.2, entry ("short-loop.wav", SampleCatalog::loop, 120.0f), SampleCatalog::oneShot, 120.0f, 0.5f },
        { "short-phrase.wav", 1.0, entry ("short-phrase.wav", SampleCatalog::phrase), SampleCatalog::oneShot, 0.0f, 0.5f },
        // 3 s at 100 BPM is 5 beats, 25 % off the nearest power of two: the tempo goes.
        { "odd-loop.wav", 3.0, entry ("odd-loop.wav", SampleCatalog::loop, 100.0f), SampleCatalog::loop, 0.0f, 0.4f },
        // 2 s at 120 BPM is 4 beats: kept.
        { "even-loop.wav", 2.0, entry ("even-loop.wav", SampleCatalog::loop, 120.0f), SampleCatalog::loop, 120.0f, 0.8f },
        // A drum one-shot over 10 s is no one-shot.
        { "long-drum.wav", 11.0, entry ("long-drum.wav", SampleCatalog::oneShot, 0.0f, "drums"), SampleCatalog::unknownType, 0.0f, 0.3f },
        { "long-pad.wav", 11.0, entry ("long-pad.wav", SampleCatalog::oneShot, 0.0f, "pads"), SampleCatalog::oneShot, 0.0f, 0.8f },
        { "curated-drum.wav", 11.0, curated, SampleCatalog::oneShot, 0.0f, 0.8f },
        { "unknown.wav", 0.5, entry ("unknown.wav", SampleCatalog::unknownType), SampleCatalog::unknownType, 0.0f, 0.8f },
    };
    SampleCatalog catalog;
    for (const auto& c : cases)
    {
        ASSERT_TRUE (zibrotest::writeTestAudio (root.getChildFile (c.path), 44100.0, 2, c.seconds));
        catalog.addEntryInternal (c.before);
    }
    // Not analysed: the user's own, one that knows its audio, one outside the folder, one missing.
    auto mine = entry ("mine.wav", SampleCatalog::loop, 120.0f);
    mine.source = SampleCatalog::user;
    auto known = entry ("known.wav", SampleCatalog::loop);
    known.duration = 9.0f;
    known.sampleRate = 48000;
    for (const auto* name : { "mine.wav", "known.wav" })
        ASSERT_TRUE (zibrotest::writeTestAudio (root.getChildFile (name), 44100.0, 1, 1.0));
    ASSERT_TRUE (zibrotest::writeTestAudio (root.getSiblingFile ("outside.wav"), 44100.0, 1, 1.0));
    for (auto e : { mine, known, entry ("../outside.wav", SampleCatalog::loop), entry ("gone.wav", SampleCatalog::loop) })
        catalog.addEntryInternal (e);

    const auto jobs = sampleanalysis::pendingJobs (catalog, root);
    EXPECT_EQ (jobs.size(), std::size (cases) + 1) << "the cases and the missing file; not mine, known or outside";
    Handover handover;
    sampleanalysis::AnalysisThread thread (jobs, handover.deliver());
    runToEnd (thread);
    EXPECT_TRUE (sampleanalysis::applyFindings (catalog, handover.all()));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto& e = catalog.getEntries()[(size_t) catalog.indexOfPath (c.path)];
        EXPECT_NEAR (e.duration, c.seconds, 1e-3);
        EXPECT_EQ (e.sampleRate, 44100);
        EXPECT_EQ (e.channels, 2);
        EXPECT_EQ (e.type, c.type);
        EXPECT_EQ (e.bpm, c.bpm);
        EXPECT_LE (e.confidence, c.maxConfidence);
        EXPECT_TRUE (e.tags.isEmpty()) << "no tonality was judged";
    }
    const auto& kept = catalog.getEntries()[(size_t) catalog.indexOfPath ("mine.wav")];
    EXPECT_EQ (kept.duration, 0.0f);
    EXPECT_EQ (kept.type, SampleCatalog::loop);
    EXPECT_EQ (catalog.getEntries()[(size_t) catalog.indexOfPath ("known.wav")].sampleRate, 48000);
    EXPECT_EQ (catalog.getEntries()[(size_t) catalog.indexOfPath ("../outside.wav")].duration, 0.0f);
}

TEST (SampleAnalysis, FindingsForEntriesGoneOrNowTheUsersAreDropped)
{
    SampleCatalog catalog;
    catalog.addEntryInternal (entry ("a.wav", SampleCatalog::loop));
    auto b = entry ("b.wav", SampleCatalog::loop);
    b.source = SampleCatalog::user; // the user edited it while the analysis ran
    catalog.addEntryInternal (b);
    SampleAudioAnalyzer::Result r;
    r.sampleRate = 48000.0;
    r.durationSeconds = 4.0;
    r.channels = 1;
    r.tonal = true;
    r.confidence = 0.9f;
    EXPECT_FALSE (sampleanalysis::applyFindings (catalog, { { "b.wav", r }, { "gone.wav", r } }));
    EXPECT_EQ (catalog.getEntries()[1].duration, 0.0f);
    EXPECT_TRUE (sampleanalysis::applyFindings (catalog, { { "a.wav", r } }));
    const auto& a = catalog.getEntries()[0];
    EXPECT_EQ (a.sampleRate, 48000);
    EXPECT_EQ (a.tags, juce::StringArray { "tonal" });
    EXPECT_FLOAT_EQ (a.confidence, 0.9f);
    EXPECT_EQ (catalog.getNumSamples(), 2);
}

TEST (SampleAnalysis, HandsOverBatchesOfFiftyAndStopsOnItsFlag)
{
    std::vector<sampleanalysis::Job> jobs;
    for (int i = 0; i < 120; ++i)
        jobs.push_back ({ "s" + juce::String (i) + ".wav", juce::File ("/proc/self/status") });
    const auto found = [] (const juce::File&) {
        SampleAudioAnalyzer::Result r;
        r.sampleRate = 44100.0;
        r.durationSeconds = 1.0;
        return r;
    };
    {
        Handover handover;
        sampleanalysis::AnalysisThread thread (jobs, handover.deliver(), found);
        runToEnd (thread);
        ASSERT_EQ (handover.batches.size(), 3u);
        EXPECT_EQ (handover.batches[0].size(), 50u);
        EXPECT_EQ (handover.batches[1].size(), 50u);
        EXPECT_EQ (handover.batches[2].size(), 20u);
        EXPECT_EQ (handover.batches[2].back().path, "s119.wav");
    }
    // Stopped after the third file: the files read so far are handed over, no more.
    juce::WaitableEvent third, release;
    std::atomic<int> reads { 0 };
    Handover handover;
    {
        sampleanalysis::AnalysisThread thread (jobs, handover.deliver(), [&] (const juce::File& f) {
            if (++reads == 3)
            {
                third.signal();
                release.wait (10000);
            }
            return found (f);
        });
        thread.startThread();
        ASSERT_TRUE (third.wait (10000));
        thread.signalThreadShouldExit();
        release.signal();
    } // the destructor waits for the thread
    EXPECT_EQ (reads.load(), 3);
    EXPECT_EQ (handover.all().size(), 3u);
}

// The message thread keeps changing the catalogue (a pack dropped in, one
// removed) while the analysis reads its files; the findings are written in
// afterwards, to the entries still there.
TEST (SampleAnalysis, TheCatalogueChangesWhileTheAnalysisRuns)
{
    const zibrotest::ScopedTempDir dir;
    const juce::File root (dir.path().string());
    SampleCatalog catalog;
    for (int i = 0; i < 40; ++i)
    {
        const juce::String path ("Old/s" + juce::String (i) + ".wav");
        ASSERT_TRUE (zibrotest::writeTestAudio (root.getChildFile (path), 22050.0, 1, 0.05));
        auto e = entry (path, SampleCatalog::oneShot);
        e.pack = i % 2 == 0 ? "Old" : "Kept";
        catalog.addEntryInternal (e);
    }
    Handover handover;
    juce::WaitableEvent started;
    sampleanalysis::AnalysisThread thread (sampleanalysis::pendingJobs (catalog, root), handover.deliver(),
                                           [&started] (const juce::File& f) {
                                               started.signal();
                                               return SampleAudioAnalyzer::analyzeFile (f);
                                           });
    thread.startThread (juce::Thread::Priority::low);
    ASSERT_TRUE (started.wait (10000));
    for (int i = 0; i < 2000; ++i) // grows well past its storage, so the entries move
        catalog.addEntryInternal (entry ("New/n" + juce::String (i) + ".wav", SampleCatalog::loop));
    catalog.removeEntriesOfPack ("Old");
    ASSERT_TRUE (thread.waitForThreadToExit (30000));

    EXPECT_TRUE (sampleanalysis::applyFindings (catalog, handover.all()));
    EXPECT_EQ (catalog.getNumSamples(), 2020);
    int analysed = 0;
    for (const auto& e : catalog.getEntries())
        if (e.sampleRate == 22050)
        {
            ++analysed;
            EXPECT_EQ (e.pack, "Kept");
        }
    EXPECT_EQ (analysed, 20);
}
} // namespace
