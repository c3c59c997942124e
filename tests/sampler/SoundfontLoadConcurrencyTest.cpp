// An SFZ instrument is read outside the sample player's lock and swapped in
// under it: the audio side never waits for the load, and instruments already
// loaded keep playing through it. Suites named "Concurrency" run under
// ThreadSanitizer (scripts/tsan.sh).

#include "sampler/SoundfontSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace
{
// An SFZ engine whose instrument "slow" takes a long time to read and whose
// voices write a constant, so a test sees whether it was heard.
class SlowSfzEngine final : public SfzEngine
{
public:
    std::chrono::milliseconds loadTime { 400 };
    std::atomic<bool> loadStarted { false };
    std::atomic<bool> loadRead { false };

    struct Prepared final : PreparedInstrument
    {
        std::string name;
    };
    std::unique_ptr<PreparedInstrument> prepareSfzFile (const std::string& name, const std::string&) override
    {
        if (name == "slow")
        {
            loadStarted.store (true);
            std::this_thread::sleep_for (loadTime);
            loadRead.store (true);
        }
        auto prepared = std::make_unique<Prepared>();
        prepared->name = name;
        return prepared;
    }
    std::unique_ptr<PreparedInstrument> installSfzFile (std::unique_ptr<PreparedInstrument> prepared) noexcept override
    {
        loaded.insert (static_cast<Prepared&> (*prepared).name);
        return prepared;
    }
    void unloadSfzFile (const std::string& name) override { loaded.erase (name); }
    void unloadAll() override { loaded.clear(); }
    bool isLoaded (const std::string& name) const noexcept override { return loaded.count (name) != 0; }
    bool hasAnyLoaded() const noexcept override { return ! loaded.empty(); }
    bool getDefaults (const std::string&, float&, float&, float&, float&) const noexcept override { return false; }
    int getNumActiveVoices (const std::string&) const noexcept override { return sounding; }
    void setSampleRate (float) noexcept override {}
    void setSamplesPerBlock (int) noexcept override {}
    void noteOn (const std::string&, int, float, float, const NoteShape&) noexcept override { ++sounding; }
    void noteOff (const std::string&, int, float, float) noexcept override { sounding = std::max (0, sounding - 1); }
    void sendCC (const std::string&, int, int, float) noexcept override {}
    void setVoiceTuneOffset (const std::string&, int, float) noexcept override {}
    void allSoundOff() noexcept override { sounding = 0; }
    void renderBlock (float* out, int frames) noexcept override
    {
        for (int i = 0; i < 2 * frames; ++i)
            out[i] += sounding > 0 ? 0.25f : 0.0f;
    }
    bool renderBlock (const std::string&, float* out, int frames) noexcept override
    {
        renderBlock (out, frames);
        return sounding > 0;
    }

private:
    std::set<std::string> loaded;
    int sounding = 0;
};
} // namespace

// Blocks render, start and stop notes on one thread while another loads an
// SFZ instrument that takes 400 ms: no block call waits anywhere near that
// long, and once loaded the instrument plays.
TEST (SoundfontLoadConcurrency, RenderNeverWaitsForAnSfzLoad)
{
    auto engine = std::make_unique<SlowSfzEngine>();
    auto* slow = engine.get();
    SoundfontSynth synth (std::move (engine));
    synth.setSampleRate (48000.0f);

    constexpr int frames = 128;
    std::atomic<bool> stop { false };
    std::atomic<long long> worstMicros { 0 };
    std::atomic<int> blocksDuringLoad { 0 };
    std::thread audio ([&] {
        std::vector<float> out (2 * frames);
        int voice = 0;
        while (! stop.load())
        {
            const auto start = std::chrono::steady_clock::now();
            synth.noteOn (voice, "slow", 0, 60, 0.8f, 0.0f, -1, 0);
            synth.render (out.data(), frames, 2);
            synth.noteOff (voice);
            synth.cleanupReleasingVoices();
            const auto took = std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::steady_clock::now() - start).count();
            worstMicros.store (std::max (worstMicros.load(), (long long) took));
            if (slow->loadStarted.load() && ! synth.isLoaded())
                blocksDuringLoad.fetch_add (1);
            voice = (voice + 1) % 8;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    ASSERT_TRUE (synth.loadSoundfont ("slow", "/instruments/slow.sfz"));
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    stop.store (true);
    audio.join();

    EXPECT_GT (blocksDuringLoad.load(), 10) << "blocks kept coming while the instrument loaded";
    // The load takes 400 ms; a block that waited for it would show it. The
    // bound is loose so a loaded machine cannot trip it.
    EXPECT_LT (worstMicros.load(), 200000);

    std::vector<float> out (2 * frames);
    ASSERT_TRUE (synth.isLoaded());
    ASSERT_TRUE (synth.noteOn (0, "slow", 0, 64, 0.8f, 0.0f, -1, 0));
    synth.render (out.data(), frames, 2);
    EXPECT_GT (*std::max_element (out.begin(), out.end()), 0.0f) << "the instrument plays once loaded";
}

// A held note of one instrument keeps sounding in every block while another
// instrument's file is read: the read holds no lock the render needs.
TEST (SoundfontLoadConcurrency, LoadedInstrumentsPlayThroughAnotherLoad)
{
    auto engine = std::make_unique<SlowSfzEngine>();
    auto* slow = engine.get();
    SoundfontSynth synth (std::move (engine));
    synth.setSampleRate (48000.0f);
    ASSERT_TRUE (synth.loadSoundfont ("held", "/instruments/held.sfz"));
    ASSERT_TRUE (synth.noteOn (0, "held", 0, 60, 0.8f, 0.0f, -1, 0));

    constexpr int frames = 128;
    std::atomic<bool> stop { false };
    std::atomic<int> blocksDuringRead { 0 };
    std::atomic<int> silentDuringRead { 0 };
    std::thread audio ([&] {
        std::vector<float> out (2 * frames);
        while (! stop.load())
        {
            // Counted only when the whole block fell inside the file read.
            const bool readingBefore = slow->loadStarted.load() && ! slow->loadRead.load();
            std::fill (out.begin(), out.end(), 0.0f);
            synth.render (out.data(), frames, 2);
            const bool readingAfter = slow->loadStarted.load() && ! slow->loadRead.load();
            if (readingBefore && readingAfter)
            {
                blocksDuringRead.fetch_add (1);
                if (*std::max_element (out.begin(), out.end()) <= 0.0f)
                    silentDuringRead.fetch_add (1);
            }
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    ASSERT_TRUE (synth.loadSoundfont ("slow", "/instruments/slow.sfz"));
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    stop.store (true);
    audio.join();

    EXPECT_GT (blocksDuringRead.load(), 10);
    EXPECT_EQ (silentDuringRead.load(), 0) << "the held note was cut while another instrument loaded";
    EXPECT_TRUE (synth.isSoundfontLoaded ("slow"));
    EXPECT_TRUE (synth.isSoundfontLoaded ("held"));
}
