/*
 * Checks how the sample pool decodes, caches, measures and drops audio files, using small WAV
 * files in a temporary directory. Each test builds its own pool, usually with a fake tempo
 * detector or none and a sink that collects the log lines, and then asks for paths through
 * acquire. Results are judged by the returned sample, by the byte count and contents of the pool,
 * and by the logged text. Returned samples are shared pointers, so several tests keep one to show
 * that it outlives its place in the pool.
 */
#include "sampler/samples/SampleAssetPool.h"

#include "SampleTestUtils.h"
#include "support/ScopedTempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace
{
using zibro::samples::SampleAssetPool;

// Returns a tempo chosen by the test, or throws, and records what the pool passed in. The counter
// is a plain int, so the pool must not run the detector from two threads at once; tests read it
// after acquire has returned or the threads have been joined.
struct FakeDetector : zibro::bpm::TempoDetector
{
    float bpm = 0.0f;
    bool throws = false;
    int calls = 0;
    zibro::bpm::DetectorOptions lastOptions;
    int lastChannels = 0;
    int lastFrames = 0;

    zibro::bpm::DetectionResult detectBpm (const float*, int frames, int channels, int, const zibro::bpm::Fft& fft,
                                           const zibro::bpm::DetectorOptions& options) override
    {
        ++calls;
        lastOptions = options;
        lastChannels = channels;
        lastFrames = frames;
        EXPECT_TRUE (static_cast<bool> (fft));
        if (throws)
            throw std::runtime_error ("detector failure");
        return { bpm, 1.0f };
    }
};

class PoolTest : public ::testing::Test
{
protected:
    zibrotest::ScopedTempDir dir;
    std::vector<juce::String> lines;
    std::shared_ptr<FakeDetector> detector = std::make_shared<FakeDetector>();

    // The callback captures this and appends to a plain vector, so a pool using it must not
    // outlive the fixture or log from several threads at once.
    SampleAssetPool::LogSink sink()
    {
        return [this] (const juce::String& l) { lines.push_back (l); };
    }

    // Channel c holds a sine of 220 * (c + 1) Hz, so the channels of a stereo file differ. At the
    // default rate 0.3 s makes 2400 frames.
    juce::String makeWav (const std::string& name, double seconds, int channels = 2, double rate = 8000.0)
    {
        const auto path = dir.path() / name;
        std::filesystem::create_directories (path.parent_path());
        const int frames = static_cast<int> (seconds * rate);
        std::vector<std::vector<float>> ch;
        for (int c = 0; c < channels; ++c)
            ch.push_back (samplestest::sine (220.0 * (c + 1), rate, frames));
        EXPECT_TRUE (samplestest::writeWav (path, ch, rate));
        return juce::String (path.string());
    }

    // Compares only the start of each line, so a test can leave out details at the end of a
    // message.
    bool logged (const juce::String& prefix) const
    {
        return std::any_of (lines.begin(), lines.end(), [&] (const juce::String& l) { return l.startsWith (prefix); });
    }
};

TEST_F (PoolTest, SamePathReturnsTheSameSample)
{
    SampleAssetPool pool (detector, SampleAssetPool::defaultBudgetBytes, sink());
    const auto path = makeWav ("tone.wav", 1.0);
    const auto a = pool.acquire (path);
    ASSERT_NE (a, nullptr);
    const auto bytes = pool.totalBytes();
    const auto b = pool.acquire (path);
    EXPECT_EQ (a, b);
    // An unchanged total shows that the second request did not count the sample twice.
    EXPECT_EQ (pool.totalBytes(), bytes);
    EXPECT_EQ (detector->calls, 1);
    EXPECT_EQ (a->sampleRate, 8000);
    EXPECT_EQ (a->numFrames(), 8000);
    EXPECT_DOUBLE_EQ (a->duration, 1.0);
    EXPECT_TRUE (logged ("[SamplePool] Loaded: " + path + " (8000 samples, 8000 Hz, 1.00s)"));
}

// Its own suite name, so scripts/tsan.sh runs it under ThreadSanitizer.
class PoolConcurrency : public PoolTest
{
};

TEST_F (PoolConcurrency, ConcurrentRequestsShareOneDecode)
{
    // The sink ignores its lines here, because the collecting one is not made for several threads.
    // Each thread writes its own element of a vector that is already full size, so the results
    // need no lock.
    SampleAssetPool pool (detector, SampleAssetPool::defaultBudgetBytes, [] (const juce::String&) {});
    const auto path = makeWav ("shared.wav", 2.0);
    std::vector<SampleAssetPool::SamplePtr> got (6);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back ([&, i] { got[i] = pool.acquire (path); });
    for (auto& t : threads)
        t.join();
    for (const auto& g : got)
        EXPECT_EQ (g, got[0]);
    // Needed beside the comparison above, since six null results would also be equal to each
    // other.
    EXPECT_NE (got[0], nullptr);
    EXPECT_EQ (detector->calls, 1);
}

TEST_F (PoolTest, MissingAndUnreadableFilesAreNotCached)
{
    SampleAssetPool pool (detector, SampleAssetPool::defaultBudgetBytes, sink());
    const auto missing = juce::String ((dir.path() / "nothing.wav").string());
    EXPECT_EQ (pool.acquire (missing), nullptr);
    EXPECT_TRUE (logged ("[SamplePool] File not found: " + missing));
    // A relative path is turned down with null as well; only absolute paths are loaded in these
    // tests.
    EXPECT_EQ (pool.acquire ("relative/path.wav"), nullptr);

    const auto garbage = dir.path() / "garbage.wav";
    juce::File (garbage.string()).replaceWithText ("this is not audio at all");
    EXPECT_EQ (pool.acquire (juce::String (garbage.string())), nullptr);
    EXPECT_TRUE (logged ("[SamplePool] Failed to create reader for: " + juce::String (garbage.string())));
    EXPECT_EQ (pool.size(), 0u);
}

TEST_F (PoolTest, MonoFileCountsTwoChannels)
{
    SampleAssetPool pool (nullptr, SampleAssetPool::defaultBudgetBytes, sink());
    const auto s = pool.acquire (makeWav ("mono.wav", 0.3, 1));
    ASSERT_NE (s, nullptr);
    ASSERT_EQ (s->audio.getNumChannels(), 2);
    for (int i = 0; i < s->numFrames(); i += 97)
        EXPECT_EQ (s->audio.getSample (0, i), s->audio.getSample (1, i));
    // The single channel is stored twice, and the size counts both: 2 channels * 2400 frames * 4
    // bytes = 19200 bytes, with no onsets to add.
    EXPECT_EQ (pool.totalBytes(), SampleAssetPool::byteSizeOf (2, 2400, 0));
    EXPECT_EQ (pool.totalBytes(), 2u * 2400u * 4u);
    // 0.3 s: too short for tempo and onsets.
    EXPECT_EQ (s->detectedBpm, 0.0f);
    EXPECT_TRUE (s->onsets.empty());
}

// Pits the tempo in the file name against the detector's. A detected 119.5 is close to the named
// 120 and is kept, while 90 is too far off and the name wins. A number outside the accepted range,
// such as 320, is passed over and the search goes on to the next "bpm".
TEST_F (PoolTest, FileNameTempoTable)
{
    struct Case
    {
        std::string name;
        double seconds;
        float detected;
        float expected;
        bool loop;
    };
    const Case cases[] = {
        { "Drum Loop 120bpm.wav", 2.1, 119.5f, 119.5f, true },
        { "Drum Loop 120bpm.wav", 2.1, 90.0f, 120.0f, true },
        { "Drum Loop 120bpm.wav", 2.1, 0.0f, 120.0f, true },
        { "loop_bpm_fast.wav", 2.1, 97.0f, 97.0f, true },
        { "hit 320bpm.wav", 2.1, 0.0f, 0.0f, true },
        { "x 320bpm then 128 bpm.wav", 2.1, 0.0f, 128.0f, true },
        { "pad 90bpm.wav", 6.0, 0.0f, 90.0f, true },   // "bpm" in the path: loop up to 30 s
        { "pad long.wav", 40.0, 100.0f, 100.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name + " detected " + std::to_string (c.detected));
        auto det = std::make_shared<FakeDetector>();
        det->bpm = c.detected;
        // A new pool for each row is essential: the first three rows share one file name, and a
        // shared pool would return the first row's cached result.
        SampleAssetPool pool (det, SampleAssetPool::defaultBudgetBytes, sink());
        const auto s = pool.acquire (makeWav (c.name, c.seconds));
        ASSERT_NE (s, nullptr);
        EXPECT_FLOAT_EQ (s->detectedBpm, c.expected);
        EXPECT_EQ (det->lastOptions.assumeLoop, c.loop);
        EXPECT_EQ (det->lastChannels, 2);
        EXPECT_EQ (det->lastOptions.frameSize, 2048);
        EXPECT_EQ (det->lastOptions.hopSize, 512);
    }
    // The log lines belong to the fixture and pile up over all rows, so this finds the line from a
    // row where the name's 120 was used.
    EXPECT_TRUE (logged ("[SamplePool] BPM detected: 120.0 for Drum Loop 120bpm.wav"));

    // The number must stand before "bpm", with blanks or a tab allowed between them. A "bpm"
    // without a number does not end the search, so "bpm 100bpm" still gives 100.
    EXPECT_FLOAT_EQ (SampleAssetPool::tempoFromFileName ("/a/b/bpm.wav"), 0.0f);
    EXPECT_FLOAT_EQ (SampleAssetPool::tempoFromFileName ("bpm 100bpm"), 100.0f);
    EXPECT_FLOAT_EQ (SampleAssetPool::tempoFromFileName ("   bpm"), 0.0f);
    EXPECT_FLOAT_EQ (SampleAssetPool::tempoFromFileName ("x 98.5\tbpm"), 98.5f);
    EXPECT_FLOAT_EQ (SampleAssetPool::tempoFromFileName ("x 39bpm"), 0.0f);
}

TEST_F (PoolTest, ThrowingDetectorLeavesTheSampleCached)
{
    // The exception must stay inside acquire: the audio itself is good, so the sample is still
    // returned and cached.
    detector->throws = true;
    SampleAssetPool pool (detector, SampleAssetPool::defaultBudgetBytes, sink());
    const auto s = pool.acquire (makeWav ("beat 100bpm.wav", 1.0));
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (detector->calls, 1);
    EXPECT_FLOAT_EQ (s->detectedBpm, 100.0f); // the name still gives a tempo
    EXPECT_TRUE (pool.contains (juce::String ((dir.path() / "beat 100bpm.wav").string())));
}

TEST_F (PoolTest, OnsetsAreDetectedAndCounted)
{
    const double rate = 22050.0;
    std::vector<float> s (static_cast<size_t> (rate * 1.0), 0.0f);
    // Each hit is a decaying tone of 2000 frames, about 91 ms, which leaves quiet before the next
    // one. The last begins at frame 15435 and ends well inside the 22050 frames.
    for (double t : { 0.1, 0.4, 0.7 })
        for (int i = 0; i < 2000; ++i)
            s[static_cast<size_t> (t * rate) + static_cast<size_t> (i)] = 0.8f * std::exp (-i / 300.0f) * std::sin (i * 0.3f);
    const auto path = dir.path() / "hits.wav";
    ASSERT_TRUE (samplestest::writeWav (path, { s, s }, rate));
    SampleAssetPool pool (nullptr, SampleAssetPool::defaultBudgetBytes, sink());
    const auto cached = pool.acquire (juce::String (path.string()));
    ASSERT_NE (cached, nullptr);
    ASSERT_EQ (cached->onsets.size(), 3u);
    EXPECT_NEAR (cached->onsets[1], 0.4f, 0.03f);
    EXPECT_TRUE (logged ("[SamplePool] Detected 3 onsets for hits.wav"));
    EXPECT_EQ (pool.totalBytes(), SampleAssetPool::byteSizeOf (2, 22050, 3));
}

TEST_F (PoolTest, EvictsLeastRecentlyAcquiredAndRefusesOversizedFiles)
{
    const auto a = makeWav ("a.wav", 0.3);
    const auto b = makeWav ("b.wav", 0.3);
    const auto c = makeWav ("c.wav", 0.3);
    const auto d = makeWav ("d.wav", 0.3);
    const size_t each = SampleAssetPool::byteSizeOf (2, 2400, 0);
    // Room for exactly three of the short files: 3 * 19200 = 57600 bytes. The fourth one has to
    // push another out.
    SampleAssetPool pool (nullptr, each * 3, sink());

    // The conditional makes sure that a is acquired before b. Asking for a again later leaves b as
    // the oldest entry, so b goes when d arrives, even though heldB still refers to it.
    const auto heldB = pool.acquire (a) ? pool.acquire (b) : nullptr;
    ASSERT_NE (heldB, nullptr);
    ASSERT_NE (pool.acquire (c), nullptr);
    ASSERT_NE (pool.acquire (a), nullptr); // a is now the most recent
    ASSERT_NE (pool.acquire (d), nullptr);
    EXPECT_TRUE (pool.contains (a));
    EXPECT_FALSE (pool.contains (b));
    EXPECT_TRUE (pool.contains (c));
    EXPECT_TRUE (pool.contains (d));
    EXPECT_EQ (pool.totalBytes(), each * 3);
    EXPECT_TRUE (logged ("[SamplePool] LRU-evicted (cache over 512 MB): " + b));
    EXPECT_EQ (heldB->numFrames(), 2400); // holders keep their audio

    // One second is 8000 frames, at least 64000 bytes, more than the whole budget. The file is
    // refused outright, and the three cached samples stay instead of being evicted in vain.
    const auto big = makeWav ("big.wav", 1.0);
    EXPECT_EQ (pool.acquire (big), nullptr);
    EXPECT_TRUE (logged ("[SamplePool] Refused ("));
    EXPECT_EQ (pool.size(), 3u);
}

TEST_F (PoolTest, PurgeDropsPathsNoNoteNames)
{
    SampleAssetPool pool (nullptr, SampleAssetPool::defaultBudgetBytes, sink());
    const auto a = makeWav ("keep.wav", 0.3);
    const auto b = makeWav ("drop.wav", 0.3);
    // Holding the sample does not keep it in the pool. What counts is whether a note names its
    // path, and the pointer merely keeps the audio alive for its holder.
    const auto heldB = pool.acquire (b);
    ASSERT_NE (pool.acquire (a), nullptr);
    std::vector<Sonvale::Note> notes (2);
    notes[0].editDetails().samplePath = a;
    notes[0].muted = true; // muted notes still keep their sample
    pool.purgeUnreferenced (notes);
    EXPECT_TRUE (pool.contains (a));
    EXPECT_FALSE (pool.contains (b));
    EXPECT_EQ (pool.totalBytes(), SampleAssetPool::byteSizeOf (2, 2400, 0));
    EXPECT_TRUE (logged ("[SamplePool] Evicted unreferenced: " + b));
    EXPECT_EQ (heldB->numFrames(), 2400);
}
} // namespace
