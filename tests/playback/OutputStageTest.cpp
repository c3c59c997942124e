/*
 * Plays notes through a prepared processor and checks what happens to a track's sound on its way
 * to the output: effect chain, automation, metering, mute, pan, pitch bend and latency alignment.
 * Tests lay out tracks, effects and notes on a fresh Rig, start voices with play(), which also
 * refreshes the render snapshot, and then render blocks of 128 samples. Results come from the
 * collected samples, the track meters and the generator's chain tail flag.
 */
#include "processor/BlockRenderContext.h"
#include "processor/NotesAndLinks.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/TrackEffectChains.h"
#include "processor/TrackInstruments.h"
#include "sampler/SoundfontSynth.h"
#include "processor/Transport.h"
#include "processor/TunedOutput.h"
#include "PlaybackFixture.h"

#include "effects/EffectChain.h"
#include "playback/MidiGenerator.h"
#include "sampler/sf2/Sf2Fixture.h"
#include "support/AllocationCounter.h"
#include "support/TestEffects.h"

#include "support/LatencyEntry.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace playbacktest;

namespace
{
using zibrotest::Gain;

Gain* addGain (Rig& r, int trackIndex)
{
    AirwindowsEffectChain::Entry e;
    auto gain = std::make_unique<Gain>();
    // The entry takes ownership on the next line and leaves gain empty, so the address is taken
    // first. The object itself does not move, so the returned pointer works as long as the chain
    // keeps the effect.
    auto* raw = gain.get();
    e.builtIn = std::move (gain);
    r.p().getTrackEffectChains().getTrackEffectChain (trackIndex).addEffect (std::move (e));
    return raw;
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. A failed load
// therefore ends only this helper, and the calling test runs on without the bank.
void loadSineBank (Rig& r)
{
    const auto path = (r.home.home() / "sine.sf2").string();
    sf2test::writeFile (path, sf2test::build (sf2test::standardBank()));
    auto& synth = r.p().getTrackInstruments().getSoundfontSynth();
    synth.setSampleRate ((float) rate);
    ASSERT_TRUE (synth.loadSoundfont ("sine", path));
}
} // namespace

TEST (TrackOutputStage, ChainRunsWithItsAutomationOnAnInstrumentTrack)
{
    struct Case
    {
        bool lane;
        bool clipOnly;
        double ratio;
    };
    std::vector<float> reference;
    // The case without automation comes first because its output becomes the reference. The lane
    // case must then have half its RMS and the clip case a quarter, both measured from sample 256,
    // two blocks in.
    for (const auto c : { Case { false, false, 1.0 }, Case { true, false, 0.5 }, Case { false, true, 0.25 } })
    {
        Rig r;
        r.makeFm (0);
        auto* gain = addGain (r, 0);
        const int id = r.track (0).id;
        if (c.lane)
        {
            Automation::LaneId lane;
            lane.type = 8;
            lane.trackId = id;
            lane.effectIndex = 0;
            r.p().getRecording().getAutomationStore().getLane (lane).addPoint ({ 0.0f, 0.5f, 0.0f, 0.0f });
        }
        if (c.clipOnly)
        {
            Sonvale::AutomationClip clip;
            clip.trackId = id;
            clip.lengthBeats = 16.0f;
            clip.points.push_back ({ { 8, 0, id, 0, {} }, 0.0f, 0.25f, 0.0f, 0.0f });
            r.track (0).automationClips.push_back (clip);
        }
        r.play (r.note (69, 0.0f, 16.0f));
        std::vector<float> left;
        r.run (10, &left);
        EXPECT_TRUE (r.generator().isChainTailSet (0));
        EXPECT_NEAR (gain->gain, (float) c.ratio, 1e-6);
        if (reference.empty())
            reference = left;
        else
            EXPECT_NEAR (rmsOf (left, 256) / rmsOf (reference, 256), c.ratio, 1e-4);
    }
}

TEST (TrackOutputStage, SamplePlayerTrackIsMeteredEvenWhenMutedAndPansLeft)
{
    struct Case
    {
        bool muted;
        bool panLeft;
    };
    for (const auto c : { Case { false, false }, Case { true, false }, Case { false, true } })
    {
        Rig r;
        loadSineBank (r);
        if (c.panLeft)
        {
            Automation::LaneId pan;
            pan.type = 1;
            pan.trackId = r.track (0).id;
            r.p().getRecording().getAutomationStore().getLane (pan).addPoint ({ 0.0f, 0.0f, 0.0f, 0.0f });
        }
        const auto a = r.note (69, 0.0f, 16.0f);
        const auto b = r.note (76, 0.0f, 16.0f);
        // Note b is tied to a at 3 to 2, so it should sound at 440 * 3 / 2 = 660 Hz, where the
        // spectrum is searched below. Only b is started; a just serves as its master.
        r.link (b.id, a.id, 3, 2);
        r.play (b);
        r.track (0).muted = c.muted; // after the start, which would otherwise give the voice gain 0
        std::vector<float> left, right;
        r.run (30, &left, &right);
        EXPECT_GT (r.p().getRenderContext().getOutputMeters().getTrackMeter (0).peakL.load(), 0.01f) << c.muted;
        if (c.muted)
        {
            EXPECT_EQ (peakOf (left), 0.0f);
            continue;
        }
        EXPECT_GT (peakOf (left), 0.01f);
        EXPECT_NEAR (sf2test::peakFrequency (left.data() + 1024, 2048, 1, rate, 660.0), 660.0, 1.0);
        // Full left leaves the right channel at exactly 0. Without a pan point both channels must
        // match sample for sample.
        if (c.panLeft)
            EXPECT_EQ (peakOf (right), 0.0f);
        else
            EXPECT_EQ (left, right);
    }
}

TEST (TrackOutputStage, ChainTailKeepsAnEffectTrackRunningAndLetsAPlainTrackStop)
{
    for (const bool withEffect : { false, true })
    {
        Rig r;
        loadSineBank (r);
        if (withEffect)
            addGain (r, 0);
        const auto n = r.note (69, 0.0f, 16.0f);
        r.play (n);
        r.run (10);
        EXPECT_EQ (r.generator().isChainTailSet (0), withEffect);
        r.p().getTunedOutput().stopInternalSynthVoice (n.id);
        r.run (200); // well past the 0.3 s release
        EXPECT_EQ (r.generator().isChainTailSet (0), withEffect);
        // A planted 1.0 proves that the next block writes the meter. Without it, a meter that was
        // no longer touched could already hold 0 and pass.
        r.p().getRenderContext().getOutputMeters().getTrackMeter (0).peakL.store (1.0f);
        r.run (1);
        EXPECT_EQ (r.p().getRenderContext().getOutputMeters().getTrackMeter (0).peakL.load(), 0.0f); // reset each block, silent now
    }
}

TEST (TrackOutputStage, OneChannelOutputGetsTheSamplePlayerWithoutTrackStages)
{
    Rig r;
    loadSineBank (r);
    addGain (r, 0)->gain = 0.0f; // would silence the track if its chain ran
    r.play (r.note (69, 0.0f, 16.0f));
    std::vector<float> mono;
    r.run (10, &mono, nullptr, 1);
    EXPECT_GT (peakOf (mono), 0.01f);
    EXPECT_FALSE (r.generator().isChainTailSet (0));
}

TEST (TrackOutputStage, SamplePlayerFollowsABendCurveInChunks)
{
    Rig r;
    loadSineBank (r);
    FakePlayHead head;
    head.bpm = 960.0; // the 4-beat note lasts 0.25 s
    r.p().setPlayHead (&head);
    const auto n = r.note (69, 0.0f, 4.0f);
    {
        // The bend is written to the stored note, since n is only a copy, and under the notes
        // lock. The braces release the lock before play() refreshes the snapshot.
        const auto held = r.p().getNotesAndLinks().lockNotes();
        r.p().getNotesAndLinks().findNoteForEdit (n.id)->pitchBendPoints = { { 0.0f, 0.0f }, { 1.0f, 12.0f } };
        r.p().getNotesAndLinks().markNoteLinkDataChanged (false);
    }
    r.play (n);
    std::vector<float> left;
    // 90 blocks give 11520 samples, just short of the note's 12000, so both windows lie inside it;
    // the later one ends at 10924.
    r.run (90, &left);
    // Windows centred at 0.06 and 0.87 of the note: bends of about 0.7 and 10.5 semitones.
    const double early = sf2test::peakFrequency (left.data() + 200, 1024, 1, rate, 458.0, 150.0);
    const double late = sf2test::peakFrequency (left.data() + 9900, 1024, 1, rate, 804.0, 150.0);
    // The bend rises 1200 cents over 12000 samples, so the pitch climbs about 102 cents within one
    // 1024-sample window. The estimate is of a moving tone, hence the wide tolerances.
    EXPECT_NEAR (sf2test::centsBetween (early, 440.0), 73.0, 25.0);
    EXPECT_NEAR (sf2test::centsBetween (late, 440.0), 1044.0, 40.0);
    // head is destroyed before r, as it was declared later, so the processor must let go of it
    // here.
    r.p().setPlayHead (nullptr);
}

TEST (TrackOutputStage, SixteenSamplePlayerTracksAllocateNothingAfterTheFirstBlock)
{
    Rig r (16);
    loadSineBank (r);
    for (int t = 0; t < 16; t += 3)
        addGain (r, t);
    for (int t = 0; t < 16; ++t)
        for (int k = 0; k < 4; ++k)
        {
            auto n = r.note (50 + 3 * k + t, 0.0f, 64.0f, t);
            if (k == 0)
            {
                const auto held = r.p().getNotesAndLinks().lockNotes();
                r.p().getNotesAndLinks().findNoteForEdit (n.id)->pitchBendPoints = { { 0.0f, 0.0f }, { 1.0f, -3.0f } };
                r.p().getNotesAndLinks().markNoteLinkDataChanged (false);
            }
            r.play (n, t);
        }
    r.p().getTransport().setPreviewPlaying (true);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // One block runs uncounted, so that whatever is set up on first use is already in place. The
    // buffers are also made before the counter starts.
    r.generator().generate (r.p().getRenderContext(), buffer, midi);
    {
        zibrotest::ScopedAllocationCounter counter;
        for (int b = 0; b < 20; ++b)
        {
            midi.clear();
            r.generator().generate (r.p().getRenderContext(), buffer, midi);
        }
        EXPECT_EQ (counter.allocations(), 0u);
    }
    EXPECT_GT (buffer.getMagnitude (0, 0, blockSize), 0.0f);
    r.p().getTransport().setPreviewPlaying (false);
}

#include "processor/BlockRig.h"
#include "model/AutomationClip.h"
#include "model/AutomationLane.h"
#include "processor/PluginHosting.h"

namespace
{
TEST (TrackOutputStage, TracksLineUpWithTheSlowestChain)
{
    // First sounding sample of an FM note on track 0, with and without a
    // 256-sample chain on track 1.
    auto onset = [] (bool slowChainOnTrack1) {
        // A new rig for each call, so that both measurements start alike and differ only in track
        // 1's chain. Track 1 has no notes; its latency alone must delay track 0.
        playbacktest::Rig r (2);
        r.makeFm (0);
        if (slowChainOnTrack1)
        {
            r.p().getTrackEffectChains().getTrackEffectChain (1).addEffect (zibrotest::latencyEntry (256));
            r.p().getPluginHosting().recomputeEffectChainLatency();
        }
        const auto n = r.note (69, 0.0f, 4.0f, 0);
        r.play (n);
        std::vector<float> left;
        r.run (8, &left);
        for (size_t i = 0; i < left.size(); ++i)
            if (left[i] != 0.0f)
                return (int) i;
        return -1;
    };
    const int plain = onset (false);
    // onset() returns -1 for silence. Without this check a silent plain run would make the last
    // line expect 255 instead of reporting the missing sound.
    ASSERT_GE (plain, 0);
    EXPECT_EQ (onset (true), plain + 256);
}
} // namespace
