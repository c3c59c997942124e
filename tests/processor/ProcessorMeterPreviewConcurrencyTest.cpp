// The audio thread writes the track and master meters and sounds the queued
// note previews; the message thread takes the meters and starts and stops
// previews at the same time. Suites named "Concurrency" run under
// ThreadSanitizer (scripts/tsan.sh).

#include "processor/NotePreviews.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "processor/RenderCopies.h"
#include "processor/TrackInstruments.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "processor/TrackSettings.h"
#include "processor/TunedOutput.h"
#include "processor/ProcessorFacets.h"
#include "processor/BlockRenderContext.h"
#include "BlockRig.h"

#include "synth/fm/Dx7PresetManager.h"
#include "model/Note.h"
#include "model/Track.h"
#include "playback/preview/PreviewTypes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <thread>

using namespace blocktest;

namespace
{
constexpr int blockSize = 256;

// A prepared processor whose first track is an FM engine, so a preview on it
// sounds and moves that track's meter; blocks run on a thread of their own.
// With MPE output the note-offs also reset the bend of their channel.
struct MeterPreviewRig
{
    Rig rig { pluginFlavour, blockSize };
    ProcessorFacets& p = *rig.p;
    int trackId = 0;
    std::atomic<bool> stop { false };
    std::atomic<bool> finished { false };
    std::atomic<int> blocks { 0 };
    std::thread audio;

    explicit MeterPreviewRig (bool mpe)
    {
        if (! mpe)
            for (auto& t : p.getTrackSettings().getTracksForEdit())
                t.tuningOutputMode = 1; // a mode without per-note bends
        auto& track = p.getTrackSettings().getTracksForEdit().front();
        track.useExternalInstrument = false;
        track.synthType = Sonvale::SynthType::FM;
        trackId = track.id;
        auto* fm = p.getTrackInstruments().getTrackFmVoiceManager (0);
        fm->init (rig.rate);
        fm->setPatch (Dx7PresetManager::makeInitVoice().data.data());
        // The block reads the render copy of the tracks.
        p.getRenderCopies().requestRenderRebuild();
        p.getRenderCopies().publishRenderState();
    }

    ~MeterPreviewRig() { join(); }

    // Bounded: the thread ends by itself after maxBlocks.
    void startBlocks (int maxBlocks)
    {
        audio = std::thread ([this, maxBlocks] {
            for (int b = 0; b < maxBlocks && ! stop.load(); ++b)
            {
                rig.run (blockSize);
                blocks.fetch_add (1);
            }
            finished.store (true);
        });
    }

    void join()
    {
        stop.store (true);
        if (audio.joinable())
            audio.join();
    }

    // Message thread: yields until the audio thread has run n more blocks
    // (or has ended), taking the held meters meanwhile.
    template <typename Take>
    void waitBlocks (int n, Take&& take)
    {
        const int target = blocks.load() + n;
        while (blocks.load() < target && ! finished.load())
        {
            take();
            std::this_thread::yield();
        }
        take();
    }

    // Reads as the editor does: held peaks are taken and reset.
    float takeTrackPeak() noexcept
    {
        auto& meter = p.getRenderContext().getOutputMeters().getTrackMeter (0);
        (void) meter.peakL.load();
        (void) meter.clippedSamples.load();
        return std::max (meter.heldL.exchange (0.0f), meter.heldR.exchange (0.0f));
    }

    float takeMasterPeak() noexcept
    {
        auto& m = p.getRenderContext().getOutputMeters().getMasterMeasurements ();
        (void) m.rmsL.load();
        (void) m.dspLoad.load();
        (void) m.clipSamples.load();
        return std::max (m.heldPeakL.exchange (0.0f), m.heldPeakR.exchange (0.0f));
    }

    // Under the preview lock, as the message thread may: no two requests or
    // sounding previews hold the same member channel.
    bool channelsDistinct()
    {
        return p.getNotePreviews().getQueues().withRequests ([] (const std::vector<Sonvale::preview::PendingPreview>& pending,
                                                                 const std::vector<Sonvale::preview::PreviewNote>& active) {
            std::set<int> seen;
            for (const auto& r : pending)
                if (r.channel != 0 && ! seen.insert (r.channel).second)
                    return false;
            for (const auto& a : active)
                if (a.channel != 0 && ! seen.insert (a.channel).second)
                    return false;
            return true;
        });
    }

    // After the audio thread has stopped: blocks until the track is silent.
    bool runUntilSilent (int maxBlocks)
    {
        for (int b = 0; b < maxBlocks; ++b)
        {
            rig.run (blockSize);
            if (p.getRenderContext().getOutputMeters().getTrackMeter (0).peakL.load() == 0.0f && p.getRenderContext().getOutputMeters().getTrackMeter (0).peakR.load() == 0.0f)
                return true;
        }
        return false;
    }

    void expectEverythingReleased()
    {
        p.getNotePreviews().getQueues().withRequests ([] (const auto& pending, const auto& active) {
            EXPECT_TRUE (pending.empty());
            EXPECT_TRUE (active.empty());
        });
        for (int channel = 2; channel <= 16; ++channel)
            EXPECT_FALSE (p.getTunedOutput().getMpeChannelPool().isInUse (channel)) << "channel " << channel;
    }
};
} // namespace

// Each round starts one preview while blocks run, waits a few blocks for its
// peak to reach the taken meters, stops it by one of the stop calls and waits
// until the meters go quiet.
TEST (MeterPreviewConcurrency, PreviewsStartedAndStoppedWhileBlocksRunReachTheMetersAndEnd)
{
    for (const bool mpe : { true, false })
    {
        SCOPED_TRACE (mpe ? "MPE output" : "no MPE output");
        MeterPreviewRig r (mpe);
        ASSERT_EQ (r.p.getTunedOutput().getUseMPE(), mpe);
        r.startBlocks (200000);

        constexpr int rounds = 24;
        int heardOnTrack = 0, heardOnMaster = 0;
        bool distinct = true;
        for (int round = 0; round < rounds; ++round)
        {
            const int key = 48 + (round * 7) % 24;
            float trackPeak = 0.0f, masterPeak = 0.0f;
            auto take = [&] {
                trackPeak = std::max (trackPeak, r.takeTrackPeak());
                masterPeak = std::max (masterPeak, r.takeMasterPeak());
            };
            switch (round % 3)
            {
                case 0: r.p.getNotePreviews().triggerMidiNotePreview (key, 100, r.trackId); break;
                case 1: r.p.getNotePreviews().triggerFrequencyPreview (220.0f * (float) (1 + round % 4), 100, r.trackId, 7000 + round); break;
                default: r.p.getNotePreviews().triggerChordHoverFrequencyPreview (330.0f, 100, r.trackId, round % 5); break;
            }
            distinct = distinct && r.channelsDistinct();
            r.waitBlocks (6, take);
            heardOnTrack += trackPeak > 0.0f ? 1 : 0;
            heardOnMaster += masterPeak > 0.0f ? 1 : 0;

            switch (round % 3)
            {
                case 0: r.p.getNotePreviews().stopMidiNotePreview (key); break;
                case 1: r.p.getNotePreviews().stopAllPreviews(); break;
                default: r.p.getNotePreviews().stopChordHoverPreviews(); break;
            }
            distinct = distinct && r.channelsDistinct();
            r.waitBlocks (2, [] {});
        }
        r.p.getNotePreviews().stopAllPreviews();
        r.waitBlocks (4, [] {});
        const bool ranOut = r.finished.load();
        r.join();

        ASSERT_FALSE (ranOut) << "the audio thread ended before the rounds did";
        EXPECT_EQ (heardOnTrack, rounds);
        EXPECT_EQ (heardOnMaster, rounds);
        EXPECT_TRUE (distinct);
        EXPECT_TRUE (r.runUntilSilent (4000));
        r.expectEverythingReleased();
    }
}

// Random starts and stops of every kind, meters taken between them, while
// blocks run; at the end every preview is gone and every channel is free.
TEST (MeterPreviewConcurrency, PreviewStormWhileBlocksRunLeavesNothingSoundingOrHeld)
{
    for (const bool mpe : { true, false })
    {
        SCOPED_TRACE (mpe ? "MPE output" : "no MPE output");
        MeterPreviewRig r (mpe);
        ASSERT_EQ (r.p.getTunedOutput().getUseMPE(), mpe);
        Sonvale::Note stored;
        stored.id = r.p.getNotesAndLinks().getNoteStore().allocateNoteId();
        stored.midiNote = 64;
        stored.lengthBeats = 1.0f;
        stored.velocity = 90;
        stored.trackId = r.trackId;
        r.p.getNotesAndLinks().appendStoredNote (stored);

        r.startBlocks (200000);
        std::mt19937 random (11);
        float trackPeak = 0.0f, masterPeak = 0.0f;
        bool distinct = true;
        for (int i = 0; i < 2000; ++i)
        {
            const int key = 40 + (int) (random() % 40);
            switch (random() % 8)
            {
                case 0:
                case 1: r.p.getNotePreviews().triggerMidiNotePreview (key, 1 + (int) (random() % 127), r.trackId); break;
                case 2: r.p.getNotePreviews().stopMidiNotePreview (key); break;
                case 3: r.p.getNotePreviews().triggerFrequencyPreview (100.0f + (float) (random() % 900), 90, r.trackId, 9000 + i % 8); break;
                case 4: r.p.getNotePreviews().triggerChordHoverFrequencyPreview (200.0f + (float) (random() % 400), 80, r.trackId, (int) (random() % 8)); break;
                case 5: r.p.getNotePreviews().stopChordHoverPreviews(); break;
                case 6: r.p.getNotePreviews().triggerNotePreview (stored.id, 100); break;
                default: r.p.getNotePreviews().stopAllPreviews(); break;
            }
            trackPeak = std::max (trackPeak, r.takeTrackPeak());
            masterPeak = std::max (masterPeak, r.takeMasterPeak());
            if (i % 16 == 0)
            {
                distinct = distinct && r.channelsDistinct();
                r.waitBlocks (1, [] {});
            }
        }
        r.p.getNotePreviews().stopAllPreviews();
        r.waitBlocks (4, [] {});
        trackPeak = std::max (trackPeak, r.takeTrackPeak());
        masterPeak = std::max (masterPeak, r.takeMasterPeak());
        const bool ranOut = r.finished.load();
        r.join();

        ASSERT_FALSE (ranOut);
        EXPECT_GT (trackPeak, 0.0f);
        EXPECT_GT (masterPeak, 0.0f);
        EXPECT_TRUE (distinct);
        EXPECT_TRUE (r.runUntilSilent (4000));
        r.expectEverythingReleased();
    }
}
