// An SFZ instrument loads in place under the sample player's lock; the audio
// side must never wait for that load. Suites named "Concurrency" run under
// ThreadSanitizer (scripts/tsan.sh).

#include "sampler/SoundfontSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// An SFZ engine whose load takes a long time and whose voices write a
// constant, so a test sees whether it was heard.
class SlowSfzEngine final : public SfzEngine
{
public:
    std::chrono::milliseconds loadTime { 400 };
    std::atomic<bool> loadStarted { false };

    bool loadSfzFile (const std::string& name, const std::string&) override
    {
        loadStarted.store (true);
        std::this_thread::sleep_for (loadTime);
        loadedName = name;
        loaded = true;
        return true;
    }
    void unloadSfzFile (const std::string&) override { loaded = false; }
    void unloadAll() override { loaded = false; }
    bool isLoaded (const std::string& name) const noexcept override { return loaded && name == loadedName; }
    bool hasAnyLoaded() const noexcept override { return loaded; }
    bool getDefaults (const std::string&, float&, float&, float&, float&) const noexcept override { return false; }
    int getNumActiveVoices (const std::string&) const noexcept override { return sounding; }
    void setSampleRate (float) noexcept override {}
    void setSamplesPerBlock (int) noexcept override {}
    void noteOn (const std::string&, int, float, float) noexcept override { ++sounding; }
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
    bool loaded = false;
    std::string loadedName;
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
