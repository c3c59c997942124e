/*
 * Follows a preview from a frequency to the messages that sound it: the split into key and pitch
 * wheel, the channel pool, the queue of engine releases, and the player that turns pending
 * requests into active previews. The player tests share a clock moved by hand and a sink that logs
 * its output calls as short strings, so a whole sequence is compared with one expected list. Most
 * of them hand the pending and active lists straight to play(); the lock test goes through run()
 * and the shared queues.
 */
#include "playback/preview/PreviewNotePlayer.h"
#include "playback/preview/PreviewPitch.h"
#include "playback/preview/PreviewServices.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

using namespace Sonvale::preview;

TEST (PreviewPitch, FrequenciesBecomeKeyAndWheel)
{
    struct Case
    {
        float hz;
        int range, key, wheel;
    };
    // 660 Hz lies 0.01955 semitones above key 76. At range 48 that is 3.3 wheel steps, so 8195; at
    // range 2 it is 80.1, so 8272. 20000 Hz would be about key 135.08, so the key stops at 127 and
    // the wheel takes the other 8.08 semitones: 9570 at range 48, but the top of the wheel at
    // range 2.
    const Case cases[] = {
        { 660.0f, 48, 76, 8195 },  { 660.0f, 2, 76, 8272 },   { 440.0f, 48, 69, 8192 },
        { 20000.0f, 2, 127, 16383 }, { 5.0f, 2, 0, 0 },       { 20000.0f, 48, 127, 9570 },
    };
    for (const auto& c : cases)
    {
        const auto p = previewPitchForFrequency (c.hz, c.range);
        ASSERT_TRUE (p.has_value()) << c.hz;
        EXPECT_EQ (p->key, c.key) << c.hz << " Hz, R " << c.range;
        EXPECT_EQ (p->pitchWheel, c.wheel) << c.hz << " Hz, R " << c.range;
    }
    // Values without a pitch give an empty result, unlike 5 Hz above, which is a real pitch and is
    // held to the lowest key and wheel.
    for (float bad : { 0.0f, -440.0f, std::nanf (""), INFINITY })
        EXPECT_FALSE (previewPitchForFrequency (bad, 48).has_value()) << bad;
    EXPECT_FALSE (nearestKey (0.0).has_value());
    // One semitone of a range of 2 is half of 8192. The upper end stops at 8191, because 8192 +
    // 8191 = 16383 is the highest wheel value, and NaN gives no bend.
    EXPECT_EQ (bendForSemitones (1.0, 2), 4096);
    EXPECT_EQ (bendForSemitones (100.0, 2), 8191);
    EXPECT_EQ (bendForSemitones (std::nan (""), 2), 0);
}

TEST (MemberChannelPool, SixteenthOverlappingPreviewGetsNoChannel)
{
    MemberChannelPool pool;
    std::vector<int> got;
    for (int i = 0; i < 16; ++i)
        got.push_back (pool.allocateChannel());
    // Channels 2 to 16 are handed out in rising order. Channel 1 is never among them, and 0 means
    // that none is free.
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ (got[(size_t) i], i + 2);
    EXPECT_EQ (got[15], 0); // never a channel another preview bends
    pool.releaseChannel (9);
    pool.releaseChannel (1);  // ignored
    pool.releaseChannel (17); // ignored
    // Channel 9 is the one member channel given back, so it is what the pool must hand out next.
    EXPECT_EQ (pool.allocateChannel(), 9);
}

TEST (EngineReleaseQueue, DrainsInOrderAndDropsWhenFull)
{
    EngineReleaseQueue queue;
    for (int i = 0; i < EngineReleaseQueue::capacity; ++i)
        ASSERT_TRUE (queue.push ({ EngineReleaseQueue::Kind::fmKey, 0, i }));
    // A push into a full queue is refused and counted, and leaves the queued requests as they
    // were: the drain below still sees keys 0 to capacity - 1 in order.
    EXPECT_FALSE (queue.push ({ EngineReleaseQueue::Kind::vaKey, 0, 1 }));
    EXPECT_EQ (queue.droppedCount(), 1u);
    int expected = 0;
    zibrotest::ScopedAllocationCounter counter;
    EXPECT_EQ (queue.drain ([&] (const EngineReleaseQueue::Request& r) { EXPECT_EQ (r.key, expected++); }),
               EngineReleaseQueue::capacity);
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_TRUE (queue.empty());
}

TEST (EngineReleaseQueueStress, ProducersAndTheAudioDrainNeverLoseOrderPerProducer)
{
    EngineReleaseQueue queue;
    std::atomic<bool> done { false };
    // The engine index carries the producer's number, so order is checked per producer; how the
    // two interleave is left open. Only the consumer touches these values until it is joined.
    std::vector<int> lastSeen (2, -1);
    bool ordered = true;
    std::thread consumer ([&] {
        // done is read before empty(). It is set after both producers have been joined, so once it
        // is true nothing more can arrive and an empty queue is final.
        while (! done.load() || ! queue.empty())
            queue.drain ([&] (const EngineReleaseQueue::Request& r) {
                ordered = ordered && r.key > lastSeen[(size_t) r.engineIndex];
                lastSeen[(size_t) r.engineIndex] = r.key;
            });
    });
    std::vector<std::thread> producers;
    for (int p = 0; p < 2; ++p)
        producers.emplace_back ([&, p] {
            // A full queue refuses the push, so the producer tries the same key again until it is
            // taken and goes on in order.
            for (int i = 0; i < 20000; ++i)
                while (! queue.push ({ EngineReleaseQueue::Kind::fmKey, p, i }))
                    std::this_thread::yield();
        });
    for (auto& t : producers)
        t.join();
    done = true;
    consumer.join();
    EXPECT_TRUE (ordered);
    EXPECT_EQ (lastSeen[0], 19999);
    EXPECT_EQ (lastSeen[1], 19999);
}

namespace
{
// Time stands still until a test changes now, so time limits can be checked to the millisecond
// without waiting.
struct FakeClock : PreviewClock
{
    int64_t now = 1000;
    int64_t nowMs() const noexcept override { return now; }
};

struct FakeNoteSink : PreviewNoteSink
{
    std::vector<std::string> log;
    Instrument kind = Instrument::samplePlayer;
    bool mute = false, internal = true, loaded = true;
    int range = 48;
    MemberChannelPool pool;
    // The pitches each route received are kept as numbers, apart from the log, so that tests can
    // compare them within a tolerance.
    double lastVaHz = 0.0, lastFmCents = 0.0, lastSampleCents = 0.0, lastHostedSemitones = 0.0, lastExpression = 0.0;

    int selectedTrackId() noexcept override { return 5; }
    // Stored note 77 belongs to track 6 at index 1, while the selected track 5 is at index 0, so a
    // test can tell which of the two the player used.
    int storedNoteTrackId (int id) noexcept override { return id == 77 ? 6 : -1; }
    int trackIndexForId (int id) noexcept override { return id == 5 ? 0 : id == 6 ? 1 : -1; }
    bool muteMidiOutput() noexcept override { return mute; }
    bool useInternalSynth() noexcept override { return internal; }
    int pitchBendRange() noexcept override { return range; }
    Instrument instrumentOf (int) noexcept override { return kind; }
    bool usesExternalInstrument (int) noexcept override { return false; }
    bool samplePlayerLoaded() noexcept override { return loaded; }
    void ensureMpeConfiguration() noexcept override { log.push_back ("mpecfg"); }
    void releaseChannel (int c) noexcept override { log.push_back ("release " + std::to_string (c)); pool.releaseChannel (c); }
    void pitchWheel (int c, int v) noexcept override { log.push_back ("wheel " + std::to_string (c) + " " + std::to_string (v)); }
    void noteOn (int c, int k, int) noexcept override { log.push_back ("on " + std::to_string (c) + " " + std::to_string (k)); }
    void noteOff (int c, int k) noexcept override { log.push_back ("off " + std::to_string (c) + " " + std::to_string (k)); }
    void queueTuningExpression (int, int, double, double s) noexcept override
    {
        lastExpression = s;
        log.push_back ("expr");
    }
    void fmNoteOn (int, int, int, double cents) noexcept override { lastFmCents = cents; log.push_back ("fm on"); }
    void fmNoteOff (int, int) noexcept override { log.push_back ("fm off"); }
    void vaNoteOn (int, int, int, double hz) noexcept override { lastVaHz = hz; log.push_back ("va on"); }
    void vaNoteOff (int, int) noexcept override { log.push_back ("va off"); }
    void samplePlayerNoteOn (const PendingPreview&, int, double cents) noexcept override
    {
        lastSampleCents = cents;
        log.push_back ("sf on");
    }
    void samplePlayerNoteOff (int v) noexcept override { log.push_back ("sf off " + std::to_string (v)); }
    void hostedNoteOn (const PendingPreview&, int, double s, int& ch, int& inst, int& key) noexcept override
    {
        lastHostedSemitones = s;
        ch = 1;
        inst = -1;
        // Differs from the key the tests ask for, which shows whether the player keeps the key
        // returned here or the requested one.
        key = 40;
        log.push_back ("hosted on");
    }
    void hostedNoteOff (const PreviewNote&, bool) noexcept override { log.push_back ("hosted off"); }
};
} // namespace

TEST (PreviewNotePlayerConcurrency, ABusyPreviewLockEmitsNothingAndKeepsTheQueue)
{
    FakeClock clock;
    PreviewNotePlayer player (clock);
    FakeNoteSink sink;
    PreviewQueues queues;
    queues.withRequests ([] (std::vector<PendingPreview>& pending, auto&) { pending.push_back ({ -1, 60, 80, 8192, 2, 5, 1.0f }); });
    // Takes the request lock itself, so it is called only after the other thread has let go of it.
    const auto counts = [&queues] {
        return queues.withRequests ([] (const auto& pending, const auto& active) { return std::pair { pending.size(), active.size() }; });
    };

    // Another thread holds the request lock (the lock is recursive, so this
    // thread's own hold would not make it busy).
    std::atomic<bool> held { false }, release { false };
    std::thread other ([&] {
        queues.withRequests ([&] (auto&, auto&) {
            held = true;
            while (! release.load())
                std::this_thread::yield();
        });
    });
    // The other thread must be inside the lock before run() is tried; otherwise run() could get
    // the lock first and play the request.
    while (! held.load())
        std::this_thread::yield();
    EXPECT_FALSE (player.run (sink, queues));
    // Has to come before the join, as the other thread spins inside the lock until it sees this.
    release = true;
    other.join();
    EXPECT_TRUE (sink.log.empty());
    EXPECT_EQ (counts(), (std::pair<size_t, size_t> { 1, 0 }));

    // The request left in the queue is now played and moves from pending to active. The wheel goes
    // out before the note on, so the note starts at its pitch.
    EXPECT_TRUE (player.run (sink, queues));
    EXPECT_EQ (sink.log, (std::vector<std::string> { "mpecfg", "wheel 2 8192", "on 2 60", "sf on" }));
    EXPECT_EQ (counts(), (std::pair<size_t, size_t> { 0, 1 }));
    EXPECT_TRUE (queues.withRequests ([] (const auto&, const auto& active) { return active[0].isSoundFont; }));
}

TEST (PreviewNotePlayer, NotePreviewsTimeOutAt2000MsKeyPreviewsDoNot)
{
    FakeClock clock;
    PreviewNotePlayer player (clock);
    FakeNoteSink sink;
    // The first request previews stored note 77 and has a time limit. The second has note id -1, a
    // key preview, and stays until something else ends it.
    std::vector<PendingPreview> pending { { 77, 64, 100, 8300, 3, 0, 1.0f }, { -1, 60, 80, 8192, 4, 5, 1.0f } };
    std::vector<PreviewNote> active;
    active.reserve (8);
    player.play (sink, pending, active);
    ASSERT_EQ (active.size(), 2u);
    EXPECT_EQ (active[0].fmEngineIndex, 1); // the stored note's track

    sink.log.clear();
    // Both previews started at 1000. At 2999 the note preview is still active, and the one
    // millisecond added below reaches the limit, which is inclusive.
    clock.now += 1999;
    player.play (sink, pending, active);
    EXPECT_EQ (active.size(), 2u);
    clock.now += 1;
    // Gives the log room beforehand, so that the sink's own entries do not show up as allocations
    // of the player.
    sink.log.reserve (64);
    zibrotest::ScopedAllocationCounter counter;
    player.play (sink, pending, active);
    EXPECT_EQ (counter.allocations(), 0u);
    ASSERT_EQ (active.size(), 1u);
    EXPECT_EQ (active[0].noteId, -1);
    // The wheel returns to the centre before the channel is released, so the next preview on that
    // channel does not start bent.
    EXPECT_EQ (sink.log, (std::vector<std::string> { "off 3 64", "wheel 3 8192", "release 3", "sf off 203" }));
}

TEST (PreviewNotePlayer, ReplacementEndsTheOldFirstAndEnginesGetTheExactPitch)
{
    FakeClock clock;
    PreviewNotePlayer player (clock);
    FakeNoteSink sink;
    sink.kind = PreviewNoteSink::Instrument::virtualAnalog;
    const int wheel660 = previewPitchForFrequency (660.0f, 48)->pitchWheel;
    // Both requests carry note id 9, so the second replaces the first within a single call,
    // although it is on another channel.
    std::vector<PendingPreview> pending { { 9, 76, 90, wheel660, 2, 5, 1.0f }, { 9, 76, 90, wheel660, 3, 5, 1.0f } };
    std::vector<PreviewNote> active;
    player.play (sink, pending, active);
    ASSERT_EQ (active.size(), 1u);
    EXPECT_EQ (active[0].channel, 3);
    // Everything that ends the old preview on channel 2, including its release, comes before the
    // first message on channel 3.
    EXPECT_EQ (sink.log, (std::vector<std::string> { "mpecfg", "wheel 2 " + std::to_string (wheel660), "on 2 76", "va on",
                                                     "expr", "off 2 76", "wheel 2 8192", "va off", "release 2",
                                                     "wheel 3 " + std::to_string (wheel660), "on 3 76", "va on", "expr" }));
    // The voice sounds at the wheel's pitch, not at the equal-tempered key.
    EXPECT_NEAR (sink.lastVaHz, 660.0, 0.1);

    sink.kind = PreviewNoteSink::Instrument::fm;
    pending = { { 10, 76, 90, wheel660, 4, 5, 1.0f } };
    player.play (sink, pending, active);
    // The request has no exact offset, so the wheel's is used: 3 steps at range 48 are 1.76 cents,
    // against 1.95 for a true 660 Hz. The tolerance covers that rounding.
    EXPECT_NEAR (sink.lastFmCents, 1200.0 * std::log2 (660.0 / 659.2551), 0.6);

    // With R = 2 a wheel of 8196 is below the expression threshold, 8197 above it.
    EXPECT_FALSE (needsTuningExpression (PreviewNotePlayer::semitonesOf ({ -1, 60, 1, 8196, 2, 0, 1.0f }, 2)));
    // At range 2, four steps are 0.00098 semitones and five are 0.00122, so the threshold lies
    // between them.
    EXPECT_TRUE (needsTuningExpression (PreviewNotePlayer::semitonesOf ({ -1, 60, 1, 8197, 2, 0, 1.0f }, 2)));

    // A muted output and a switched-off internal synth.
    FakeNoteSink quiet;
    quiet.mute = true;
    quiet.internal = false;
    pending = { { -1, 60, 80, 8192, 2, -1, 1.0f } }; // no track given: the selected one
    std::vector<PreviewNote> none;
    player.play (quiet, pending, none);
    EXPECT_EQ (quiet.log, (std::vector<std::string> { "mpecfg" }));
    // A preview that sent nothing is still listed as active, with a flag that says no note on went
    // out.
    ASSERT_EQ (none.size(), 1u);
    EXPECT_FALSE (none[0].sentToOutput);
}

// The wheel is on the bend grid (0.29 cent steps at R 48); the voices, the
// hosted instrument and the tuning expression take the request's exact offset.
TEST (PreviewNotePlayer, EveryRouteButTheWheelCarriesTheExactOffset)
{
    const auto pitch = previewPitchForFrequency (660.0f, 48);
    ASSERT_TRUE (pitch.has_value());
    const double exact = 12.0 * std::log2 (660.0 / keyFrequency (76));
    EXPECT_NEAR (pitch->semitones, exact, 1e-9);
    // The wheel's 3 steps are 0.01758 semitones against an exact 0.01955. The gap of about 0.002
    // is far above the tolerances below, so a route that took its pitch from the wheel would fail
    // them.
    ASSERT_GT (std::abs (semitonesForPitchWheel (pitch->pitchWheel, 48) - exact), 1e-3); // the grid is off

    using Kind = PreviewNoteSink::Instrument;
    // Each kind gets a new player, sink and active list, so no earlier preview is there to be
    // replaced.
    for (const auto kind : { Kind::fm, Kind::virtualAnalog, Kind::samplePlayer, Kind::hosted })
    {
        FakeClock clock;
        PreviewNotePlayer player (clock);
        FakeNoteSink sink;
        sink.kind = kind;
            // The last value is the exact offset in semitones; the earlier tests leave it out and
            // so get the wheel's.
            std::vector<PendingPreview> pending { { 11, 76, 90, pitch->pitchWheel, 2, 5, 1.0f, pitch->semitones } };
        std::vector<PreviewNote> active;
        player.play (sink, pending, active);
        ASSERT_EQ (active.size(), 1u);
        // Entry 0 is the MPE configuration, so the wheel is entry 1. It alone stays on the grid.
        EXPECT_EQ (sink.log[1], "wheel 2 " + std::to_string (pitch->pitchWheel));
        EXPECT_NEAR (sink.lastExpression, exact, 1e-9);
        switch (kind)
        {
            case Kind::fm: EXPECT_NEAR (sink.lastFmCents, 100.0 * exact, 1e-7); break;
            case Kind::virtualAnalog: EXPECT_NEAR (sink.lastVaHz, 660.0, 1e-9); break;
            case Kind::samplePlayer: EXPECT_NEAR (sink.lastSampleCents, 100.0 * exact, 1e-7); break;
            case Kind::hosted:
                EXPECT_NEAR (sink.lastHostedSemitones, exact, 1e-9);
                EXPECT_EQ (active[0].hostedKey, 40); // the key the hosted start moved it to
                break;
        }
    }
    // A request without an exact offset still sounds at its wheel's.
    EXPECT_DOUBLE_EQ (PreviewNotePlayer::semitonesOf ({ -1, 60, 1, 8192 + 4096, 2, 0, 1.0f }, 2), 1.0);
}
