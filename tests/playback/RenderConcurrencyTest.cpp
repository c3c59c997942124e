// The block on a real audio thread while the message thread edits: the block
// reads only published copies (no race with lanes, tracks or notes), builds
// nothing and allocates nothing, and an edit is still heard a few blocks on.
// Suites named "Concurrency" run under ThreadSanitizer (scripts/tsan.sh).

#include "processor/NotesAndLinks.h"
#include "model/Track.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/Transport.h"
#include "processor/RenderCopies.h"
#include "processor/TrackSettings.h"
#include "processor/ProcessorFacets.h"
#include "processor/MediaPlayback.h"
#include "PlaybackFixture.h"

#include "analysis/ReferenceAudioTrack.h"
#include "support/AllocationCounter.h"
#include "model/AutomationLane.h"
#include "model/Clip.h"
#include "playback/RenderProject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace playbacktest;

namespace
{
// Runs processBlock on its own thread until stopped: the audio thread of the
// tests below. Blocks after `armAfter` count their allocations.
struct AudioThread
{
    ProcessorFacets& processor;
    int armAfter;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<float> lastPeak { 0.0f };
    std::atomic<int> firstLoudBlock { -1 };
    std::atomic<int> watchFrom { 1 << 30 }; // first loud block counted from here
    std::atomic<std::uint64_t> allocations { 0 };
    std::thread thread;

    AudioThread (ProcessorFacets& p, int arm = 8) : processor (p), armAfter (arm)
    {
        thread = std::thread ([this] { run(); });
    }
    ~AudioThread() { finish(); }

    void finish()
    {
        stop.store (true);
        if (thread.joinable())
            thread.join();
    }

    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        std::unique_ptr<zibrotest::ScopedAllocationCounter> counter;
        while (! stop.load())
        {
            if (blocks.load() == armAfter)
                counter = std::make_unique<zibrotest::ScopedAllocationCounter>();
            buffer.clear();
            midi.clear();
            processor.processBlock (buffer, midi);
            const float peak = buffer.getMagnitude (0, 0, blockSize);
            lastPeak.store (peak);
            const int b = blocks.fetch_add (1);
            if (peak > 1.0e-4f && firstLoudBlock.load() < 0 && b >= watchFrom.load())
                firstLoudBlock.store (b);
            if (counter != nullptr)
                allocations.store (counter->allocations());
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
        counter.reset();
    }

    // Message thread: lets the audio thread run n more blocks while the
    // message loop (which publishes the render copies) keeps turning.
    void waitBlocks (int n)
    {
        const int target = blocks.load() + n;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (blocks.load() < target && std::chrono::steady_clock::now() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
};

Automation::LaneId laneOf (int type, int sub, int trackId)
{
    Automation::LaneId id;
    id.type = type;
    id.subParam = sub;
    id.trackId = trackId;
    id.effectIndex = -1;
    return id;
}
} // namespace

// The message thread creates lanes (every new lane may move the others) and
// grows their points while blocks render a sounding FM track, whose output
// stage evaluates the track's lanes every block. At the end a volume lane at
// 0 reaches the block and silences the track.
TEST (RenderConcurrency, AutomationLanesGrowWhileBlocksRender)
{
    Rig r;
    r.makeFm (0);
    const auto n = r.note (69, 0.0f, 1000.0f);
    r.play (n);
    const int trackId = r.track (0).id;
    r.p().getRenderCopies().requestRenderRebuild(); // the rig set the track up by hand
    r.p().getRenderCopies().publishRenderState();

    AudioThread audio (r.p());
    audio.waitBlocks (10);
    ASSERT_GT (audio.lastPeak.load(), 1.0e-4f) << "the FM track sounds before the edits";

    auto& store = r.p().getRecording().getAutomationStore();
    for (int k = 0; k < 200; ++k)
    {
        auto& lane = store.getLane (laneOf (7, 100 + k, trackId)); // lanes the render looks through
        for (int p = 0; p < 8; ++p)
            lane.addPoint ({ (float) p, 0.5f, 0.0f, 0.0f });
        r.p().getRenderCopies().requestRenderRebuild();
        if (k % 10 == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    store.getLane (laneOf (0, 0, trackId)).addPoint ({ 0.0f, 0.0f, 0.0f, 0.0f });
    r.p().getRenderCopies().requestRenderRebuild();
    audio.waitBlocks (20);
    EXPECT_LT (audio.lastPeak.load(), 1.0e-5f) << "the volume lane at 0 reached the block";
    audio.finish();
    EXPECT_GE (store.lanes.size(), 201u);
}

// An edit on the message thread (a note added under the playhead of the
// program's own transport) is built and published off the audio thread: the
// audio thread allocates nothing across it, and the note sounds a few blocks on.
TEST (RenderConcurrency, EditThenBlocksAllocateNothingOnTheAudioThread)
{
    Rig r;
    r.makeFm (0);
    // A first note warms the voice path up before counting starts.
    r.p().getNotesAndLinks().addNoteWithParams (60, 0.0f, 0.25f, 100, r.track (0).id);
    r.p().getRenderCopies().requestRenderRebuild(); // the rig set the track up by hand
    r.p().getRenderCopies().publishRenderState();
    r.p().getTransport().setPreviewPlaying (true);

    AudioThread audio (r.p(), 500);
    audio.waitBlocks (600); // the first note has ended (0.25 beat is 47 blocks) and faded
    ASSERT_LT (audio.lastPeak.load(), 1.0e-4f) << "silent before the edit";
    const double playhead = r.p().getTransport().getPreviewPlayheadBeat();
    const int editBlock = audio.blocks.load();
    audio.watchFrom.store (editBlock);
    r.p().getNotesAndLinks().addNoteWithParams (72, (float) playhead + 0.05f, 2.0f, 100, r.track (0).id);
    audio.waitBlocks (150);
    audio.finish();

    EXPECT_EQ (audio.allocations.load(), 0u);
    const int loud = audio.firstLoudBlock.load();
    ASSERT_GE (loud, editBlock) << "the added note was heard";
    // 0.05 beat at 120 bpm is 9.4 blocks of 128 samples; the rest is the hand-over.
    EXPECT_LT (loud - editBlock, 100);
}

// Steady playback over a looped audio clip: the clip's loop passes come with
// the block's copy of the project, so the block allocates nothing.
TEST (RenderConcurrency, SteadyPlaybackWithAnAudioClipAllocatesNothing)
{
    Rig r;
    Sonvale::Clip clip;
    clip.id = 41;
    clip.trackId = r.track (0).id;
    clip.kind = Sonvale::Clip::kindAudio;
    clip.audioFilePath = "/tmp/loop.wav";
    clip.startBeat = 0.0f;
    clip.lengthBeats = 64.0f;
    clip.loopStartBeat = 0.0f;
    clip.loopLengthBeats = 2.0f;
    r.track (0).clips.push_back (clip);

    juce::AudioBuffer<float> audioData (2, (int) rate * 2);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < audioData.getNumSamples(); ++k)
            audioData.setSample (c, k, 0.25f * std::sin (0.05f * (float) k));
    auto player = std::make_unique<ReferenceAudioTrack>();
    player->load (std::move (audioData), rate, clip.audioFilePath);
    r.p().getMediaPlayback().setAudioClipPlayer (clip.id, std::move (player));
    r.p().getRenderCopies().requestRenderRebuild();
    r.p().getRenderCopies().publishRenderState();
    r.p().getTransport().setPreviewPlaying (true);

    AudioThread audio (r.p(), 20);
    audio.waitBlocks (200);
    audio.finish();
    EXPECT_GT (audio.lastPeak.load(), 1.0e-3f) << "the clip plays";
    EXPECT_EQ (audio.allocations.load(), 0u);
}

// A mix change while blocks play: the new copy renews only the changed
// track's record (the other records and the automation are the same objects)
// and the block hears each change.
TEST (RenderConcurrency, MixChangesRenewOnlyTheirTrackAndAreHeard)
{
    Rig r (3);
    for (int i = 0; i < 2; ++i)
    {
        r.makeFm (i);
        const auto n = r.note (57 + 7 * i, 0.0f, 1000.0f, i);
        r.play (n, i);
    }
    // Clip notes on the third track: a record that must be shared, not copied.
    Sonvale::Clip clip;
    clip.id = 77;
    clip.trackId = r.track (2).id;
    clip.lengthBeats = 4.0f;
    clip.notes.edit().resize (500);
    r.track (2).clips.push_back (clip);
    r.p().getRenderCopies().requestRenderRebuild(); // the rig set the tracks up by hand
    r.p().getRenderCopies().publishRenderState();

    std::vector<std::shared_ptr<const Playback::RenderTrack>> before;
    const void* automationBefore = nullptr;
    {
        const auto copy = r.p().getRenderCopies().readPublishedRenderProject();
        before = copy->records;
        automationBefore = copy->automation.get();
    }
    ASSERT_EQ (before.size(), 3u);

    AudioThread audio (r.p());
    audio.waitBlocks (10);
    ASSERT_GT (audio.lastPeak.load(), 1.0e-4f) << "both FM tracks sound before the changes";

    r.p().getTrackSettings().setTrackVolume (r.track (0).id, 0.0f);
    audio.waitBlocks (20);
    {
        const auto copy = r.p().getRenderCopies().readPublishedRenderProject();
        ASSERT_EQ (copy->records.size(), 3u);
        EXPECT_NE (copy->records[0], before[0]);
        EXPECT_EQ (copy->records[0]->track.volume, 0.0f);
        EXPECT_EQ (copy->records[1], before[1]) << "an unchanged track is shared";
        EXPECT_EQ (copy->records[2], before[2]) << "an unchanged track (clip notes and all) is shared";
        EXPECT_EQ (copy->automation.get(), automationBefore);
        EXPECT_EQ (copy->tracks()[2].clips.front().notes.size(), 500u);
    }
    EXPECT_GT (audio.lastPeak.load(), 1.0e-4f) << "the second track still sounds";

    r.p().getTrackSettings().setTrackSoloed (r.track (0).id, true); // the soloed track is at volume 0
    audio.waitBlocks (20);
    {
        const auto copy = r.p().getRenderCopies().readPublishedRenderProject();
        EXPECT_EQ (copy->records[1], before[1]);
        EXPECT_FALSE (copy->isAudible (1)) << "audibility follows another track's solo";
        EXPECT_TRUE (copy->isAudible (0));
    }
    EXPECT_LT (audio.lastPeak.load(), 1.0e-5f) << "only the silent soloed track plays";

    r.p().getTrackSettings().setTrackSoloed (r.track (0).id, false);
    audio.waitBlocks (20);
    EXPECT_GT (audio.lastPeak.load(), 1.0e-4f) << "the second track sounds again";
    audio.finish();
}
