// The lock-free hand-offs of the output stage under real threads (scripts/tsan.sh
// runs these suites under ThreadSanitizer): the incoming-MIDI rings and
// controller values, and the tuning queue's spin lock between the audio
// thread and a plug-in wrapper's queries.

#include "playback/output/IncomingMidi.h"
#include "playback/output/TuningQueue.h"

#include "OutputTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zibro::output;
using namespace outtest;

namespace
{
// The incoming-MIDI stage and what it writes to, listening on one track.
struct LiveStage
{
    std::vector<Sonvale::Track> tracks { makeTrack (7, 1) };
    FakeHost host;
    MpeChannelPool pool;
    bool mpeSent = true;
    TuningQueue queue;
    HostedRouteState hosted;
    DawPlayback daw;
    IncomingMidi live;
    IncomingBlock block;

    LiveStage()
    {
        block.tracks = tracks;
        block.selectedTrackId = 7;
    }
    void process (const juce::MidiBuffer& in, juce::MidiBuffer& out)
    {
        live.process (block, in, out, { pool, mpeSent, queue, hosted }, daw, host);
    }
};
} // namespace

TEST (IncomingMidiConcurrency, RecordedNotesStepKeysAndControllersReachTheMessageThreadInOrder)
{
    LiveStage stage;
    auto& live = stage.live;
    auto& block = stage.block;
    auto& host = stage.host;
    block.recordMidiInput = true;
    block.previewPlaying = true;
    // Must be the controller number the loop below sends, or no tempo would reach the message
    // thread.
    block.bpmCC = 20;

    constexpr int blocks = 4000;
    std::atomic<bool> done { false };
    // Only the message thread touches these three until join(), so they need no lock of their own.
    std::vector<float> recordedStarts;
    std::vector<int> stepKeys;
    int bpmReads = 0;

    std::thread messageThread ([&] {
        RecordedNote note;
        StepInputKey key;
        float bpm = 0.0f;
        const auto drain = [&] {
            while (live.recordedNotes().pop (note))
                recordedStarts.push_back (note.startBeat);
            while (live.stepInputKeys().pop (key))
                stepKeys.push_back (key.key);
            if (live.takePendingPreviewBpm (bpm))
            {
                EXPECT_GE (bpm, 20.0f);
                EXPECT_LE (bpm, 999.0f);
                ++bpmReads;
            }
        };
        while (! done.load())
        {
            drain();
            std::this_thread::yield();
        }
        // Collects what was pushed between the last drain and the moment done was seen; done is
        // set after the final block, so nothing can follow.
        drain();
    });

    juce::MidiBuffer in, out;
    in.ensureSize (256);
    out.ensureSize (4096);
    for (int b = 0; b < blocks; ++b)
    {
        in.clear();
        out.clear();
        // clear() keeps the reserved capacity. FakeHost records a voice only while capacity is
        // left, so the record never allocates here.
        host.voices.clear();
        // The key has the parity of its block, since 128 is even: block 129 plays key 1. That is
        // why every step key, sent in odd blocks, must arrive odd.
        const int key = b % 128;
        block.stepInputEnabled = (b % 2) == 1;
        // The playhead moves half a beat per block, so blocks 0, 2 and 4 record near beats 0, 1
        // and 2. The strict order check below then also catches a note delivered twice.
        block.previewPlayheadBeat = b * 0.5;
        // Even blocks record a note held over one block; odd ones are step input.
        in.addEvent (juce::MidiMessage::noteOff (1, (key + 127) % 128), 0);
        in.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 1);
        in.addEvent (juce::MidiMessage::controllerEvent (1, 20, b % 128), 2);
        stage.process (in, out);
    }
    done = true;
    messageThread.join();

    // Whatever the rings dropped while full, what arrived is in order.
    ASSERT_FALSE (recordedStarts.empty());
    for (size_t i = 1; i < recordedStarts.size(); ++i)
        ASSERT_LT (recordedStarts[i - 1], recordedStarts[i]);
    ASSERT_FALSE (stepKeys.empty());
    for (int k : stepKeys)
        EXPECT_EQ (k % 2, 1);
    EXPECT_GT (bpmReads, 0);
}

TEST (IncomingMidiConcurrency, TempoControllerLearnsStartedOnAnotherThreadEndOnce)
{
    LiveStage stage;
    auto& live = stage.live;

    constexpr int learns = 500;
    std::atomic<bool> done { false };
    std::thread messageThread ([&] {
        float bpm = 0.0f;
        for (int i = 0; i < learns; ++i)
        {
            live.startTempoControllerLearn();
            // The learn ends when the other thread processes a controller, so that thread's loop
            // runs until done is set and not for a fixed count.
            while (live.isLearningTempoController())
                std::this_thread::yield();
            const int learnt = live.getTempoController();
            EXPECT_GE (learnt, 1);
            EXPECT_LE (learnt, 100);
            live.takePendingPreviewBpm (bpm);
        }
        done = true;
    });

    juce::MidiBuffer in, out;
    in.ensureSize (256);
    out.ensureSize (4096);
    for (int b = 0; ! done.load(); ++b)
    {
        in.clear();
        out.clear();
        // Controller numbers cycle through 1 to 100: block 0 sends 1, block 99 sends 100, block
        // 100 sends 1 again. Whichever is learnt lies in the range checked above.
        in.addEvent (juce::MidiMessage::controllerEvent (1, 1 + b % 100, 64), 0);
        stage.process (in, out);
    }
    messageThread.join();
    EXPECT_FALSE (live.isLearningTempoController());
}

TEST (TuningQueueConcurrency, WrapperQueriesSeeWholeRecordsWhileTheAudioThreadPushes)
{
    TuningQueue queue;
    std::atomic<bool> done { false };
    // Every record for key k carries k / 100 semitones: a torn record would not.
    const auto record = [] (int key, bool atNoteOn)
    {
        NoteExpressionEvent e;
        e.key = (int16_t) key;
        e.channel = (int16_t) (key % 16);
        e.semitones = key / 100.0;
        e.atNoteOn = atNoteOn;
        return e;
    };

    std::thread wrapper ([&] {
        while (! done.load())
        {
            for (int key = 0; key < 128; key += 7)
            {
                const double t = queue.tuningForNote (key);
                // Zero counts as nothing to compare. Key 0, whose own tuning is 0.0, is therefore
                // queried but not checked.
                if (t != 0.0)
                {
                    // A failure returns from this lambda only: the wrapper thread ends while the
                    // pushing goes on.
                    ASSERT_DOUBLE_EQ (t, key / 100.0);
                }
            }
            for (const auto& c : queue.takeContinuous())
                ASSERT_DOUBLE_EQ (c.semitones, c.key / 100.0);
        }
    });

    NoteExpressionEvent drained[TuningQueue::capacity];
    for (int round = 0; round < 3000; ++round)
    {
        // Keys wrap, so round 100 pushes 100 to 127 and then 0 to 11. Of the 40 records, 14 have
        // atNoteOn false.
        for (int i = 0; i < 40; ++i)
            queue.push (record ((round + i) % 128, (i % 3) != 0));
        if (round % 4 == 0)
        {
            const int n = queue.takeAll (drained, TuningQueue::capacity);
            for (int i = 0; i < n; ++i)
                ASSERT_DOUBLE_EQ (drained[i].semitones, drained[i].key / 100.0);
        }
    }
    done = true;
    wrapper.join();
    // The last drain here is in round 2996, so records from the final three rounds may remain;
    // only the bound is checked.
    EXPECT_LE (queue.size(), TuningQueue::capacity);
}
