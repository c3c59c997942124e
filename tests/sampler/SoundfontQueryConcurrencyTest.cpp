// Every query and setting of the sample player is asked for from threads other
// than the audio thread (the message thread, the sound-font library's loader,
// diagnostics) while notes start and blocks render. None of them may keep the
// audio side out: an audio call that meets a busy lock drops its note start or
// renders silence, so the output would depend on thread timing. Suites named
// "Concurrency" run under ThreadSanitizer (scripts/tsan.sh).

#include "sf2/Sf2Fixture.h"

#include "sampler/SoundfontSynth.h"
#include "support/AllocationCounter.h"
#include "support/ScopedTempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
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

// Notes start (both forms), stop, are tagged with one of two tracks and render
// per track and mixed, as the audio thread does through a transport.
Played play (SoundfontSynth& synth)
{
    Played p;
    p.out.reserve ((size_t) blocks * 3 * 2 * frames);
    std::vector<float> block (2 * frames);
    int ids[SoundfontSynth::kNumVoiceSlots];
    for (int b = 0; b < blocks; ++b)
    {
        const int voice = (b / 3) % 24;
        if (b % 3 == 0)
        {
            const bool started = b % 9 == 0
                                     ? synth.noteOn (voice, 50 + (b / 9) % 20, 0.7f, 12.0f)
                                     : synth.noteOn (voice, "Std", b % 2, 48 + (b / 3) % 30, 0.8f, 0.0f, -1.0f,
                                                     -1.0f, -1.0f, -1.0f, 1.0f, 0, (b * 7) % frames);
            if (! started)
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
        if (b % 5 == 0)
        {
            // A mixed render of everything sounding; it plays the voices on.
            synth.render (block.data(), frames, 2);
            p.out.insert (p.out.end(), block.begin(), block.end());
        }
        synth.cleanupReleasingVoices();
    }
    return p;
}

struct Fixture
{
    zibrotest::ScopedTempDir dir;
    std::string path = (dir.path() / "std.sf2").string();

    Fixture() { sf2test::writeFile (path, sf2test::build (sf2test::standardBank())); }

    std::unique_ptr<SoundfontSynth> makeSynth() const
    {
        auto synth = std::make_unique<SoundfontSynth>();
        synth->setSampleRate (48000.0f);
        EXPECT_TRUE (synth->loadSoundfont ("Std", path));
        synth->setPreset (1);
        return synth;
    }
};

size_t firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return i;
    return a.size() == b.size() ? a.size() : std::min (a.size(), b.size());
}

// Plays once undisturbed and once while `ask` runs nonstop on another thread;
// both runs must start every note and render every block, bit for bit alike.
void expectUndisturbed (const Fixture& f, const std::function<int (SoundfontSynth&, int)>& ask)
{
    auto quietSynth = f.makeSynth();
    const auto quiet = play (*quietSynth);
    ASSERT_EQ (quiet.failedStarts, 0);
    ASSERT_EQ (quiet.failedRenders, 0);

    auto synth = f.makeSynth();
    std::atomic<bool> asking { false }, stop { false };
    std::atomic<int> answers { 0 };
    std::thread asker ([&] {
        for (int round = 0; ! stop.load(); ++round)
        {
            answers.fetch_add (ask (*synth, round));
            asking.store (true);
        }
    });
    while (! asking.load())
        std::this_thread::yield();
    const auto asked = play (*synth);
    stop.store (true);
    asker.join();

    EXPECT_GT (answers.load(), 0);
    EXPECT_EQ (asked.failedStarts, 0) << "a note start met the lock held for a query";
    EXPECT_EQ (asked.failedRenders, 0) << "a block rendered silence while a query ran";
    ASSERT_EQ (asked.out.size(), quiet.out.size());
    const size_t at = firstDifference (asked.out, quiet.out);
    EXPECT_EQ (at, asked.out.size()) << "output differs from value " << at << " on";
}
} // namespace

TEST (SoundfontQueryConcurrency, BankQueriesNeverDropAStartOrSilenceABlock)
{
    Fixture f;
    expectUndisturbed (f, [] (SoundfontSynth& synth, int round) {
        int found = synth.getPresetCount ("Std") > 0 ? 1 : 0;
        found += synth.getPresetCount ("") > 0 ? 1 : 0;
        found += synth.getPresetName ("Std", round % 2).empty() ? 0 : 1;
        found += synth.getPresetName (round % 2).empty() ? 0 : 1;
        found += synth.getPresetBankName ("Std", 0, 0).empty() ? 0 : 1;
        int bank = -1, program = -1;
        found += synth.getPresetBankProgram ("Std", 0, bank, program) ? 1 : 0;
        found += (int) synth.getAllPresets ("Std").size();
        float a = 0, d = 0, s = 0, r = 0;
        found += synth.getSf2Defaults ("Std", round % 2, a, d, s, r) ? 1 : 0;
        found += synth.getSoundfont ("Std") != nullptr ? 1 : 0;
        found += synth.getCurrentBankName() == "Std" ? 1 : 0;
        found += synth.isSoundfontLoaded ("Std") ? 1 : 0;
        found += synth.getEngineType ("Std") == SynthEngineType::Sf2 ? 1 : 0;
        found += (int) synth.getLoadedSoundfontNames().size();
        return found;
    });
}

TEST (SoundfontQueryConcurrency, LiveSlotViewsNeverDropAStartOrSilenceABlock)
{
    Fixture f;
    expectUndisturbed (f, [] (SoundfontSynth& synth, int round) {
        int found = 0;
        for (const auto& e : synth.getEnvelopeDebug())
            found += e.active || e.releasing ? 1 : 0;
        const auto v = synth.getVoiceState (round % 24);
        found += v.inUse() ? 1 : 0;
        found += v.channel >= 0 ? 1 : 0;
        return found;
    });
}

TEST (SoundfontQueryConcurrency, SettingsFromAnotherThreadNeverDropAStartOrSilenceABlock)
{
    // The values each setting already has: only the locking could change the
    // output, never the setting itself.
    Fixture f;
    expectUndisturbed (f, [] (SoundfontSynth& synth, int round) {
        synth.setPreset (1);
        if (round % 2 == 0)
            synth.setSampleRate (48000.0f);
        else
            synth.setOutputMode (true);
        return 1;
    });
}

// With audio idle the views and settings act at once, as a plain lock would.
TEST (SoundfontQuery, IdleSlotViewFromAnotherThreadIsTheLiveSlot)
{
    Fixture f;
    auto synth = f.makeSynth();
    ASSERT_TRUE (synth->noteOn (3, "Std", 1, 64, 0.8f, 25.0f, -1.0f, -1.0f, -1.0f, -1.0f, 0.5f, 0, 10));
    synth->setVoiceTrackId (3, 7);
    std::vector<float> block (2 * frames);
    ASSERT_TRUE (synth->renderTrackStereoInterleaved (7, block.data(), frames));
    ASSERT_TRUE (synth->noteOn (5, "Std", 0, 60, 0.6f, 0.0f, 0, 0)); // after the last render

    const auto here = synth->getVoiceState (5);
    const auto hereEnvelopes = synth->getEnvelopeDebug();
    SoundfontSynth::VoiceState there;
    std::vector<SoundfontSynth::EnvelopeDebugInfo> thereEnvelopes;
    std::thread other ([&] {
        there = synth->getVoiceState (5);
        thereEnvelopes = synth->getEnvelopeDebug();
    });
    other.join();
    EXPECT_TRUE (here.active);
    EXPECT_EQ (there.active, here.active);
    EXPECT_EQ (there.bankName, "Std");
    EXPECT_EQ (there.midiNote, 60);
    EXPECT_EQ (there.channel, here.channel);
    EXPECT_EQ (there.fadeInSamplesRemaining, here.fadeInSamplesRemaining);
    ASSERT_EQ (thereEnvelopes.size(), 2u);
    ASSERT_EQ (hereEnvelopes.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ (thereEnvelopes[i].voiceId, hereEnvelopes[i].voiceId);
        EXPECT_EQ (thereEnvelopes[i].trackId, hereEnvelopes[i].trackId);
        EXPECT_EQ (thereEnvelopes[i].haveApplied, hereEnvelopes[i].haveApplied);
        EXPECT_EQ (thereEnvelopes[i].level, hereEnvelopes[i].level);
        EXPECT_EQ (thereEnvelopes[i].segment, hereEnvelopes[i].segment);
        EXPECT_EQ (thereEnvelopes[i].fadeInSamplesRemaining, hereEnvelopes[i].fadeInSamplesRemaining);
    }
    EXPECT_EQ (hereEnvelopes[0].trackId, 7);
    EXPECT_TRUE (hereEnvelopes[0].haveApplied);
}

TEST (SoundfontQuery, SettingsTakeEffectInTheOrderGiven)
{
    Fixture f;
    struct Case
    {
        const char* what;
        std::function<void (SoundfontSynth&)> set;
        int fadeIn; // max (16, 0.003 s at the rate the next note sees)
        bool mono;
    };
    const Case cases[] = {
        { "rate", [] (SoundfontSynth& s) { s.setSampleRate (96000.0f); }, 288, false },
        { "two rates", [] (SoundfontSynth& s) { s.setSampleRate (96000.0f); s.setSampleRate (22050.0f); }, 66, false },
        { "rate, then mono", [] (SoundfontSynth& s) { s.setSampleRate (96000.0f); s.setOutputMode (false); }, 288, true },
        // Configuring a bank for a rate sets it to stereo again.
        { "mono, then rate", [] (SoundfontSynth& s) { s.setOutputMode (false); s.setSampleRate (96000.0f); }, 288, false },
        { "mono, then stereo", [] (SoundfontSynth& s) { s.setOutputMode (false); s.setOutputMode (true); }, 144, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto synth = f.makeSynth();
        c.set (*synth);
        ASSERT_TRUE (synth->noteOn (0, 62, 0.8f, 0.0f));
        const auto v = synth->getVoiceState (0);
        EXPECT_EQ (v.fadeInTotalSamples, c.fadeIn);
        EXPECT_EQ (v.presetIndex, 1);
        // Mono output writes one value a frame, stereo two: the second half
        // of a stereo-sized buffer stays silent only in mono.
        std::vector<float> out (2 * 512, 0.0f);
        synth->getSoundfont ("Std")->render (out.data(), 512, false);
        float secondHalf = 0.0f;
        for (size_t i = 512; i < out.size(); ++i)
            secondHalf += std::abs (out[i]);
        EXPECT_EQ (secondHalf == 0.0f, c.mono);
    }
}

// The audio side copies the slots for a waiting reader at the end of a render:
// that copy must not allocate on the audio thread.
TEST (SoundfontQueryConcurrency, ServingAWaitingReaderAllocatesNothingOnTheAudioThread)
{
    Fixture f;
    auto synth = f.makeSynth();
    for (int v = 0; v < 8; ++v)
    {
        ASSERT_TRUE (synth->noteOn (v, "Std", v % 2, 50 + v, 0.8f, 0.0f, -1.0f, -1.0f, -1.0f, -1.0f, 1.0f, 0, 0));
        synth->setVoiceTrackId (v, 1);
    }
    std::vector<float> block (2 * frames);
    std::atomic<int> calls { 0 }, active { 0 }, sounding { 0 };
    std::thread reader ([&] {
        for (int i = 0; i < 50; ++i)
        {
            sounding.fetch_add ((int) synth->getEnvelopeDebug().size());
            active.fetch_add (synth->getVoiceState (i % 8).active ? 1 : 0);
            calls.fetch_add (1);
        }
    });
    std::uint64_t allocations = 0;
    int failedRenders = 0;
    {
        zibrotest::ScopedAllocationCounter counter;
        while (calls.load() < 50 && failedRenders == 0)
        {
            if (! synth->renderTrackStereoInterleaved (1, block.data(), frames))
                ++failedRenders;
            synth->cleanupReleasingVoices();
        }
        allocations = counter.allocations();
    }
    reader.join();
    EXPECT_EQ (failedRenders, 0);
    EXPECT_EQ (active.load(), 50);
    EXPECT_EQ (sounding.load(), 50 * 8);
    EXPECT_EQ (allocations, 0u);
}
