/*
 * Checks the path a plug-in parameter change takes until it becomes an automation point. An
 * attached ParameterRecorder reports a change through a RecordingSink, which updates a
 * LastTouchedParam and, while armed and playing, also feeds a PendingPointQueue;
 * drainPendingPoints later moves the queued points into lanes of an AutomationStore. The
 * single-threaded tests take these parts one by one and then together. The last one runs several
 * writers against one reader, since the queue and the last-touched record are shared between
 * threads.
 */
#include "recording/LastTouchedParam.h"
#include "recording/ParameterRecorder.h"
#include "recording/PendingPointQueue.h"
#include "recording/PointDrain.h"

#include "support/AllocationCounter.h"
#include "support/ParamPlugin.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace zibro::recording;

namespace
{
using zibrotest::ParamPlugin;

// The sink comes last because its initialiser names the members above it, and members are
// constructed in declaration order. Tests change the flags and the beat after construction and
// expect the recorder to follow.
struct SinkRig
{
    std::atomic<bool> armed { false }, playing { false };
    std::atomic<double> beat { 0.0 };
    LastTouchedParam last;
    PendingPointQueue queue;
    RecordingSink sink { armed, playing, beat, last, queue };
};
} // namespace

TEST (LastTouchedParam, PacksEveryFieldIntoOneWord)
{
    LastTouchedParam last;
    EXPECT_EQ (last.load(), (TouchedParam { 0, 0, -1, -1, false }));
    // Values at the edges of each field: type up to 63, effectIndex from -16 to 15, trackId at
    // both limits, and a negative subParam. The last case shows that a record marked invalid also
    // comes back unchanged.
    const TouchedParam cases[] = {
        { 6, 5, 2, -1, true },
        { 6, 0x7FFFFFFF, LastTouchedParam::maxTrackId, 15, true },
        { 63, -7, LastTouchedParam::minTrackId, -16, true },
        { 12, 0, -3, 0, false },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (last.store (c));
        EXPECT_EQ (last.load(), c) << c.type << " " << c.subParam << " " << c.trackId << " " << c.effectIndex;
    }
    // Each refused record has one field a single step past its limit: type 64, maxTrackId + 1,
    // effectIndex 16. A refused store must leave the earlier record in place, not a clipped one.
    const auto before = last.load();
    EXPECT_FALSE (last.store ({ 64, 0, 0, 0, true }));
    EXPECT_FALSE (last.store ({ 6, 0, LastTouchedParam::maxTrackId + 1, 0, true }));
    EXPECT_FALSE (last.store ({ 6, 0, 0, 16, true }));
    EXPECT_EQ (last.load(), before);
}

TEST (PendingPointQueue, FullQueueDropsNewPointsAndKeepsOrder)
{
    auto queue = std::make_unique<PendingPointQueue>();
    const int capacity = (int) PendingPointQueue::capacity();
    // paramIndex carries the push number, so the drain below notices a lost, overwritten or
    // reordered entry.
    for (int i = 0; i < capacity; ++i)
        ASSERT_TRUE (queue->push ({ 1, -1, i, 0.5f, (float) i }));
    EXPECT_FALSE (queue->push ({ 1, -1, 9999, 0.5f, 0.0f }));

    PendingAutoPoint p;
    for (int i = 0; i < capacity; ++i)
    {
        ASSERT_TRUE (queue->pop (p));
        EXPECT_EQ (p.paramIndex, i);
    }
    EXPECT_FALSE (queue->pop (p));
    // Wraps around after the drain.
    EXPECT_TRUE (queue->push ({ 1, -1, 7, 0.5f, 0.0f }));
    ASSERT_TRUE (queue->pop (p));
    EXPECT_EQ (p.paramIndex, 7);
}

TEST (ParameterRecorder, ChangesUpdateLastTouchedAndRecordOnlyWhileArmedAndPlaying)
{
    SinkRig rig;
    ParamPlugin plugin (8);
    ParameterRecorder recorder (rig.sink, 2, -1);
    recorder.attachTo (plugin);

    struct Case { bool armed, playing; bool records; };
    // The value is 0.25 in all four rounds, yet the last must still give a point, so setting an
    // unchanged value counts as a change. Popping in each round leaves the queue empty for the
    // next.
    for (const auto& c : { Case { false, false, false }, Case { true, false, false }, Case { false, true, false },
                           Case { true, true, true } })
    {
        rig.armed = c.armed;
        rig.playing = c.playing;
        rig.beat = 3.5;
        plugin.set (5, 0.25f);
        // subParam is the parameter index; 2 and -1 are the recorder's constructor arguments. This
        // holds in all four rounds, whatever the flags say.
        EXPECT_EQ (rig.last.load(), (TouchedParam { 6, 5, 2, -1, true }));
        PendingAutoPoint p;
        ASSERT_EQ (rig.queue.pop (p), c.records) << c.armed << c.playing;
        if (c.records)
        {
            EXPECT_EQ (p.trackId, 2);
            EXPECT_EQ (p.slot, -1);
            EXPECT_EQ (p.paramIndex, 5);
            EXPECT_FLOAT_EQ (p.value, 0.25f);
            EXPECT_FLOAT_EQ (p.beat, 3.5f);
        }
    }
}

TEST (ParameterRecorder, DrainAddsPointsToPluginParameterLanes)
{
    SinkRig rig;
    rig.armed = true;
    rig.playing = true;
    ParamPlugin plugin (8);
    ParameterRecorder recorder (rig.sink, 2, -1);
    recorder.attachTo (plugin);
    rig.beat = 3.5;
    plugin.set (5, 0.25f);
    plugin.set (5, 0.75f); // same beat: a second point
    // The beat jumps back, so the point that arrives last belongs first in the lane.
    rig.beat = 1.0;
    plugin.set (5, 0.1f);

    Automation::AutomationStore store;
    EXPECT_EQ (drainPendingPoints (rig.queue, store), 3);
    ASSERT_EQ (store.lanes.size(), 1u);
    const auto& lane = store.lanes.front();
    EXPECT_EQ (lane.laneId.type, 6);
    EXPECT_EQ (lane.laneId.subParam, 5);
    EXPECT_EQ (lane.laneId.trackId, 2);
    EXPECT_EQ (lane.laneId.effectIndex, -1);
    // None of the values set is 0.5, so the lane's default does not come from the recorded points.
    EXPECT_FLOAT_EQ (lane.defaultValue, 0.5f);
    ASSERT_EQ (lane.points.size(), 3u);
    // Arrival order is (3.5, 0.25), (3.5, 0.75), (1.0, 0.1). The lane sorts by beat and keeps
    // arrival order among equal beats, so 0.25 stays before 0.75.
    EXPECT_FLOAT_EQ (lane.points[0].beat, 1.0f);
    EXPECT_FLOAT_EQ (lane.points[1].beat, 3.5f);
    EXPECT_FLOAT_EQ (lane.points[1].value, 0.25f);
    EXPECT_FLOAT_EQ (lane.points[2].beat, 3.5f);
    EXPECT_FLOAT_EQ (lane.points[2].value, 0.75f);
    EXPECT_EQ (drainPendingPoints (rig.queue, store), 0);
}

TEST (ParameterRecorder, LeavesTheInstanceItWasAttachedTo)
{
    SinkRig rig;
    auto first = std::make_unique<ParamPlugin> (4);
    ParamPlugin second (4);
    auto recorder = std::make_unique<ParameterRecorder> (rig.sink, 1, 0);
    recorder->attachTo (*first);
    recorder->attachTo (second); // leaves the first
    EXPECT_EQ (recorder->getInstance(), &second);
    first->set (2, 0.9f);
    // Nothing else has touched this rig, so the record is still invalid unless the first plug-in
    // kept its listener.
    EXPECT_FALSE (rig.last.load().valid);

    auto other = std::make_unique<ParameterRecorder> (rig.sink, 1, 0);
    other->attachTo (*first);
    other.reset(); // unregisters on destruction
    first->set (1, 0.3f); // would reach a destroyed recorder otherwise
    first.reset();
    second.set (3, 0.4f);
    EXPECT_EQ (rig.last.load(), (TouchedParam { 6, 3, 1, 0, true }));
    // After detaching, a change to parameter 0 must not replace the 3 recorded before.
    recorder->detach();
    second.set (0, 0.4f);
    EXPECT_EQ (rig.last.load().subParam, 3);
}

TEST (ParameterRecorder, CallbackAllocatesNothing)
{
    SinkRig rig;
    rig.armed = true;
    rig.playing = true;
    ParamPlugin plugin (2);
    ParameterRecorder recorder (rig.sink, 0, 3);
    recorder.attachTo (plugin);
    // Counting starts after the attach, so setup is left out. The callback is called directly,
    // with both flags on so that it takes the recording path too.
    zibrotest::ScopedAllocationCounter counter;
    for (int i = 0; i < 100; ++i)
        recorder.parameterValueChanged (i % 2, (float) i / 100.0f);
    EXPECT_EQ (counter.allocations(), 0u);
}

// Many threads record at once (plug-ins on their own threads) while one
// reader drains: every point arrives once, each writer's in its own order.
TEST (ParameterRecordingConcurrency, ManyWritersOneReaderLoseNothingAndKeepOrder)
{
    auto queue = std::make_unique<PendingPointQueue>();
    constexpr int writers = 4, perWriter = 20000;
    std::atomic<bool> go { false };
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back ([&, w]
        {
            // Holds the writers until all threads exist, so that they really overlap. A refused
            // push retries the same i after yielding: a full queue delays a writer but never makes
            // it skip a number.
            while (! go.load()) {}
            for (int i = 0; i < perWriter;)
                if (queue->push ({ w, 0, i, 0.0f, 0.0f }))
                    ++i;
                else
                    std::this_thread::yield();
        });

    LastTouchedParam last;
    std::thread toucher ([&]
    {
        while (! go.load()) {}
        // trackId is derived from subParam so that the reader can spot a mixed record: i = 12345
        // stores trackId 45 and effectIndex 9.
        for (int i = 0; i < perWriter; ++i)
            last.store ({ 6, i, i % 100, i % 16, true });
    });

    go = true;
    // The next number expected from each writer. Writers may interleave freely, but a gap, repeat
    // or swap within one of them fails the comparison below.
    std::vector<int> next (writers, 0);
    int received = 0;
    while (received < writers * perWriter)
    {
        PendingAutoPoint p;
        if (! queue->pop (p))
        {
            const auto seen = last.load();
            if (seen.valid) // a whole record, never a mix of two
            {
                ASSERT_EQ (seen.trackId, seen.subParam % 100);
            }
            std::this_thread::yield();
            continue;
        }
        ASSERT_GE (p.trackId, 0);
        ASSERT_LT (p.trackId, writers);
        ASSERT_EQ (p.paramIndex, next[(size_t) p.trackId]) << "writer " << p.trackId;
        ++next[(size_t) p.trackId];
        ++received;
    }
    for (auto& t : threads)
        t.join();
    toucher.join();
    // With all writers joined nothing more can be pushed, so a point found now would be a
    // duplicate.
    PendingAutoPoint extra;
    EXPECT_FALSE (queue->pop (extra));
}
