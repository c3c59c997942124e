// The bank-name queries are asked from other threads while notes start and
// blocks render (the sound-font library's loader asks whether a track's bank
// is loaded at its first note). They must never keep the audio side out: an
// audio call that meets a busy lock drops its note start or renders silence,
// so the output would depend on thread timing. Suites named "Concurrency" run
// under ThreadSanitizer (scripts/tsan.sh).

#include "sf2/Sf2Fixture.h"

#include "sampler/SoundfontSynth.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
constexpr int blocks = 600;
constexpr int frames = 64;

struct Played
{
    std::vector<float> out;
    int failedStarts = 0;
    int failedRenders = 0;
};

// Notes start, stop, are tagged with one of two tracks and render per track,
// as the audio thread does through a transport.
Played play (SoundfontSynth& synth)
{
    Played p;
    p.out.reserve ((size_t) blocks * 2 * 2 * frames);
    std::vector<float> block (2 * frames);
    int ids[SoundfontSynth::kNumVoiceSlots];
    for (int b = 0; b < blocks; ++b)
    {
        const int voice = (b / 3) % 24;
        if (b % 3 == 0)
        {
            if (! synth.noteOn (voice, "Std", b % 2, 48 + (b / 3) % 30, 0.8f, 0.0f, -1.0f, -1.0f, -1.0f, -1.0f, 1.0f,
                                0, (b * 7) % frames))
                ++p.failedStarts;
            synth.setVoiceTrackId (voice, 1 + voice % 2);
        }
        else if (b % 3 == 1)
        {
            synth.noteOff ((voice + 12) % 24);
        }
        synth.collectActiveTrackIds (ids, (int) std::size (ids));
        for (int track = 1; track <= 2; ++track)
        {
            if (! synth.renderTrackStereoInterleaved (track, block.data(), frames))
                ++p.failedRenders;
            p.out.insert (p.out.end(), block.begin(), block.end());
        }
        synth.cleanupReleasingVoices();
    }
    return p;
}
} // namespace

TEST (SoundfontNameQueryConcurrency, QueriesFromAnotherThreadNeverDropAStartOrSilenceABlock)
{
    zibrotest::ScopedTempDir dir;
    const auto path = (dir.path() / "std.sf2").string();
    sf2test::writeFile (path, sf2test::build (sf2test::standardBank()));
    const auto makeSynth = [&] {
        auto synth = std::make_unique<SoundfontSynth>();
        synth->setSampleRate (48000.0f);
        EXPECT_TRUE (synth->loadSoundfont ("Std", path));
        return synth;
    };

    auto quietSynth = makeSynth();
    const auto quiet = play (*quietSynth);
    ASSERT_EQ (quiet.failedStarts, 0);
    ASSERT_EQ (quiet.failedRenders, 0);

    auto synth = makeSynth();
    std::atomic<bool> asking { false }, stop { false };
    std::atomic<int> answers { 0 };
    std::thread asker ([&] {
        while (! stop.load())
        {
            int found = synth->isSoundfontLoaded ("Std") ? 1 : 0;
            found += synth->getEngineType ("Std") == SynthEngineType::Sf2 ? 1 : 0;
            found += (int) synth->getLoadedSoundfontNames().size();
            answers.fetch_add (found);
            asking.store (true);
        }
    });
    while (! asking.load())
        std::this_thread::yield();
    const auto asked = play (*synth);
    stop.store (true);
    asker.join();

    EXPECT_GT (answers.load(), 0);
    EXPECT_EQ (asked.failedStarts, 0) << "a note start met the lock held for a name query";
    EXPECT_EQ (asked.failedRenders, 0) << "a block rendered silence while a name query ran";
    ASSERT_EQ (asked.out.size(), quiet.out.size());
    size_t firstDifference = asked.out.size();
    for (size_t i = 0; i < asked.out.size() && firstDifference == asked.out.size(); ++i)
        if (asked.out[i] != quiet.out[i])
            firstDifference = i;
    EXPECT_EQ (firstDifference, asked.out.size())
        << "output differs from block " << firstDifference / (2 * frames) / 2 << " on";
}
