/*
 * Drives the DiffSinger and UTAU render pipelines by hand, without a running timer or a real
 * voice. A test installs its providers, marks a track as changed, and then calls timerTick until
 * the debounce lets a render pass through. The DiffSinger tests also replace the clock, so waiting
 * times are exact, while the UTAU test counts quiet ticks instead. Counters in the installed
 * callbacks show how often the pipeline asked for notes or rendered.
 */
#include "vocal/pipelines/RenderPipelines.h"

#include <gtest/gtest.h>

namespace
{
Sonvale::Note note (int id, float start, float length)
{
    Sonvale::Note n;
    n.id = id;
    n.startBeat = start;
    n.lengthBeats = length;
    return n;
}

// A DiffSinger pipeline on a clock the test moves; the context provider counts its calls.
struct DiffSingerRig
{
    DiffSingerRenderPipeline pipeline;
    double now = 0.0;
    int contextCalls = 0;
    std::vector<Sonvale::Note> notes { note (1, 0.0f, 1.0f), note (2, 1.0f, 1.0f) };

    DiffSingerRig()
    {
        // Both callbacks capture this, so a rig must stay where it was built; a copy would still
        // read the first one's clock and notes.
        pipeline.clock = [this] { return now; };
        pipeline.trackRenderContextProvider = [this] (int) {
            ++contextCalls;
            DiffSingerRenderPipeline::TrackRenderContext c;
            c.isDiffSinger = true;
            // The notes are read anew on each call, so a test changes a track's content simply by
            // editing the rig's list between passes.
            c.notes = notes;
            return c;
        };
    }

    // Ticks every 100 ms until `until`; returns the time of each pass.
    std::vector<double> tickUntil (double until)
    {
        std::vector<double> passes;
        // The clock carries over between calls, so a second call continues where the first
        // stopped. No tick goes beyond the given time.
        while (now + 100.0 <= until)
        {
            now += 100.0;
            // Comparing the count around a single tick ties a pass to the exact tick that ran it.
            const int before = pipeline.getRenderPassCount();
            pipeline.timerTick();
            if (pipeline.getRenderPassCount() != before)
                passes.push_back (now);
        }
        return passes;
    }
};

TEST (DiffSingerPipeline, TwoChangesThreeHundredMillisecondsApartRenderOnce)
{
    DiffSingerRig rig;
    rig.pipeline.markTrackDirty (0);
    EXPECT_TRUE (rig.pipeline.isDebounceRunning());
    EXPECT_EQ (rig.pipeline.getPendingRenderCount(), 1);
    auto passes = rig.tickUntil (300.0);
    // The first change alone would render at 500 ms. This one, at 300 ms, restarts the wait, which
    // moves the pass to 800 ms.
    rig.pipeline.markTrackDirty (0);
    const auto later = rig.tickUntil (1500.0);
    passes.insert (passes.end(), later.begin(), later.end());
    EXPECT_EQ (passes, std::vector<double> { 800.0 }) << "one pass, 500 ms after the second change";
    // The context is fetched when the pass runs and not when a track is marked, so the render sees
    // the latest notes.
    EXPECT_EQ (rig.contextCalls, 1);
    EXPECT_FALSE (rig.pipeline.isDebounceRunning());
    EXPECT_FALSE (rig.pipeline.isTrackDirty (0));
    EXPECT_EQ (rig.pipeline.getPendingRenderCount(), 0);
}

TEST (DiffSingerPipeline, UnchangedContentSkipsTheRenderUntilItsHashIsCleared)
{
    DiffSingerRig rig;
    int rendered = 0, callbacks = 0;
    std::uint64_t callbackHash = 0;
    size_t lastNotes = 0;
    // Replaces the synthesis with one second of silence. It must report success both in the result
    // and by its return value.
    rig.pipeline.phraseRenderer = [&] (const DiffSingerRenderPipeline::PhraseRequest& r,
                                       DiffSingerRenderPipeline::RenderResult& result, juce::AudioBuffer<float>& audio) {
        ++rendered;
        EXPECT_EQ (r.notes.size(), rig.notes.size());
        EXPECT_DOUBLE_EQ (r.durationSec, 0.5 * (double) rig.notes.size()); // a beat a note at the default 120 bpm
        audio.setSize (1, 44100);
        audio.clear();
        result.success = true;
        return true;
    };
    rig.pipeline.phraseRenderedCallback = [&] (int track, const DiffSinger::RenderResult& result, std::uint64_t hash,
                                               const std::vector<DiffSingerRenderPipeline::PhraseNote>& notes) {
        ++callbacks;
        callbackHash = hash;
        EXPECT_EQ (track, 3);
        EXPECT_TRUE (result.success);
        lastNotes = notes.size();
        EXPECT_TRUE (rig.pipeline.hasRenderedAudio (3)) << "installed before the callback";
    };
    // Each round allows 600 ms, one tick more than the 500 ms wait, so a pass does run in the
    // second round; only its render is skipped.
    for (int round = 0; round < 2; ++round)
    {
        rig.pipeline.markTrackDirty (3);
        rig.tickUntil (rig.now + 600.0);
    }
    EXPECT_EQ (rendered, 1) << "the second pass found the same content";
    EXPECT_EQ (callbacks, 1);
    EXPECT_EQ (lastNotes, 2u);
    EXPECT_NE (callbackHash, 0u);
    const auto phrases = rig.pipeline.getRenderedPhrases (3);
    ASSERT_EQ (phrases.size(), 1u);
    EXPECT_EQ (phrases[0].noteIds, (std::vector<int> { 1, 2 }));
    EXPECT_DOUBLE_EQ (phrases[0].durationSeconds, 1.0);

    {
        // The braces release the lock before the ticks below: a std::mutex still held here would
        // block a pass that takes it on this same thread.
        auto* state = rig.pipeline.trackStateAt (3);
        const std::lock_guard<std::mutex> held (state->mutex);
        // A rendered phrase has a nonzero hash, as checked above, so 0 matches no content and
        // forces the next pass to render again.
        state->lastContentHash = 0;
    }
    rig.pipeline.markTrackDirty (3);
    rig.tickUntil (rig.now + 600.0);
    EXPECT_EQ (rendered, 2);

    // The third note starts where the second ends, so all three form one phrase, now 1.5 s long.
    rig.notes.push_back (note (3, 2.0f, 1.0f));
    rig.pipeline.markTrackDirty (3);
    rig.tickUntil (rig.now + 600.0);
    EXPECT_EQ (rendered, 3) << "new notes render";
    EXPECT_EQ (rig.pipeline.getRenderedPhrases (3).size(), 1u) << "the new render replaces the old phrases";
}

TEST (UtauPipeline, ANotificationWhileWaitingPostponesTheRender)
{
    UtauRenderPipeline pipeline;
    int provided = 0;
    // Called when a render collects its notes, so the counter tells whether the debounce has run
    // out.
    pipeline.noteProvider = [&] (int, std::vector<Sonvale::Note>& notes, Sonvale::Track&, double&) {
        ++provided;
        notes.push_back (note (1, 0.0f, 1.0f));
        return true;
    };
    pipeline.markTrackPending (2);
    EXPECT_TRUE (pipeline.isDebounceRunning());
    EXPECT_EQ (pipeline.getPendingRenderCount(), 1);
    pipeline.timerTick(); // quiet tick 0
    pipeline.markTrackPending (2); // resets the quiet ticks
    // This counts as the first quiet tick again. Without the second notification it would have
    // been the second one and would have rendered.
    pipeline.timerTick();
    EXPECT_EQ (provided, 0) << "postponed by one tick";
    pipeline.timerTick();
    EXPECT_EQ (provided, 1);
    EXPECT_EQ (pipeline.getTrackRenderCount(), 1);
    EXPECT_FALSE (pipeline.isDebounceRunning());
    EXPECT_EQ (pipeline.getPendingRenderCount(), 0);
}

TEST (UtauPipeline, ResamplerChoice)
{
    // JUCE only picks an unused name here and creates nothing, so the directory has to be made
    // before the files.
    const auto dir = juce::File::createTempFile ("resamplers");
    ASSERT_TRUE (dir.createDirectory());
    const auto own = dir.getChildFile ("own");
    const auto global = dir.getChildFile ("global");
    // The files can be empty, but they must exist, because a path to a missing file is not chosen.
    ASSERT_TRUE (own.create() && global.create());

    UtauRenderPipeline pipeline;
    Sonvale::Track track (0);
    EXPECT_EQ (pipeline.chooseResampler (track), juce::String()) << "built-in";
    pipeline.setResamplerPath (global.getFullPathName());
    EXPECT_EQ (pipeline.chooseResampler (track), global.getFullPathName());
    track.utauResamplerPath = own.getFullPathName();
    EXPECT_EQ (pipeline.chooseResampler (track), own.getFullPathName()) << "the track's own first";
    // The global resampler is still set and present, yet it is not used: a track path that is
    // missing leads straight to the built-in one.
    track.utauResamplerPath = dir.getChildFile ("missing").getFullPathName();
    EXPECT_EQ (pipeline.chooseResampler (track), juce::String()) << "a missing file: built-in";
    (void) dir.deleteRecursively();
}
} // namespace
