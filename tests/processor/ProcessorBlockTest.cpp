/*
 * Runs whole processors block by block and checks what processBlock leaves in the audio buffer,
 * the MIDI buffer and the meters. Sound goes in as preview samples, vocal snippets, audio clips or
 * a reference track, and settings are changed between blocks. Tests call processBlock directly
 * where they prepare the buffers themselves or count allocations, and use the rig's own run
 * elsewhere. State carries over from block to block within a test, so the order of blocks matters:
 * a gain ramp, a chain tail or a playhead depends on what ran before.
 */
#include "processor/ProcessorFacets.h"
#include "processor/NotesAndLinks.h"
#include "model/Track.h"
#include "processor/VocalTracks.h"
#include "processor/RenderCopies.h"
#include "processor/TrackSettings.h"
#include "editing/TrackChangeHandshake.h"
#include "processor/TrackEffectChains.h"
#include "processor/Transport.h"
#include "processor/BlockRenderContext.h"
#include "processor/MediaPlayback.h"
#include "processor/PluginHosting.h"
#include "BlockRig.h"

#include "support/AllocationCounter.h"
#include "support/HostChangeCounter.h"
#include "support/HostParameters.h"
#include "support/PlayingHost.h"
#include "analysis/ReferenceAudioTrack.h"
#include "model/Clip.h"
#include "video/VideoSidecar.h"
#include "processor/VocalSnippet.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <thread>

namespace
{
using namespace blocktest;

// Takes the largest absolute sample over all channels, so a result of exactly zero means that
// every sample is zero. A buffer without channels also gives zero.
float peakOf (const juce::AudioBuffer<float>& b)
{
    float peak = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        peak = std::max (peak, b.getMagnitude (c, 0, b.getNumSamples()));
    return peak;
}

TEST (ProcessorBlock, SteadyStateBlocksDoNotAllocate)
{
    for (const auto& flavour : { pluginFlavour, ProcessorFlavour::standaloneProgram() })
    {
        Rig rig (flavour);
        auto& p = *rig.p;
        // Each flavour gets its own load: the standalone program adds the metronome, while the
        // plug-in must have its 16 tracks.
        if (flavour.standalone)
            p.getTransport().getMetronomeSettings().enabled = true;
        else
            ASSERT_EQ (p.getTrackSettings().getNumTracks(), 16);
        p.getTrackEffectChains().getBusChainForMix().addEffect (builtIn (std::make_unique<Decay> (0.5)));
        p.getTrackEffectChains().getMasterChain().addEffect (builtIn (std::make_unique<Gain> (0.5f)));
        p.getTrackEffectChains().getTrackEffectChain (0).addEffect (builtIn (std::make_unique<Gain> (0.5f)));
        // Done after the last effect is added and before counting starts, so the latency work for
        // these chains is not charged to a block.
        p.getPluginHosting().recomputeEffectChainLatency();

        // Four seconds of sine against a run of about ten: the signal stops near block 375, and
        // the remaining blocks cover the tail and the idle state. The reference track below lasts
        // twelve seconds, so it does not run out during the count.
        std::vector<float> sine (48000 * 4);
        for (size_t k = 0; k < sine.size(); ++k)
            sine[k] = 0.3f * (float) std::sin (2.0 * M_PI * 440.0 * (double) k / 48000.0);
        playSamples (p, sine, sine); // ends part-way through, so the tail runs out too
        juce::AudioBuffer<float> reference (2, 48000 * 12);
        reference.clear();
        p.getMediaPlayback().getReferenceTrack().load (std::move (reference), 48000.0, "/ref.wav");
        auto video = std::make_unique<VideoSidecar>();
        video->openViewport();
        p.getMediaPlayback().setVideoSidecar (std::move (video));
        p.getTransport().setPreviewPlaying (true);

        // One block runs uncounted, so work done only once at the start stays out of the steady
        // state. The counted loop therefore begins at 1 and covers 936 of the 937 blocks.
        rig.run (512);
        rig.advance (512);
        const int blocks = 10 * 48000 / 512;
        // Create the counter after all the setup. From here on, anything in the loop that
        // allocates fails the test, including the rig's advance.
        zibrotest::ScopedAllocationCounter counter;
        for (int b = 1; b < blocks; ++b)
        {
            p.processBlock (rig.buffer, rig.midi);
            rig.advance (512);
        }
        EXPECT_EQ (counter.allocations(), 0u) << (flavour.standalone ? "standalone" : "plug-in");
        EXPECT_EQ (counter.deallocations(), 0u);
    }
}

using MovingPlayHead = zibrotest::PlayingHost;

// The first block of a start and a chord wider than the lists' usual room:
// the lists get their room on the message thread, never in a block. The
// program plays through its own transport, the plug-in through the host's.
TEST (ProcessorBlock, FirstPlayingBlockAndManySoundingNotesDoNotAllocate)
{
    for (const bool standalone : { true, false })
        for (const int sounding : { 8, 600 })
        {
            Rig rig (standalone ? ProcessorFlavour::standaloneProgram() : pluginFlavour);
            auto& p = *rig.p;
            const int track = p.getTrackSettings().getTracks().front().id;
            // The keys run from 36 to 95 and the starts from beat 0 to 1.875, each note lasting 32
            // beats. At 48 kHz and 120 bpm the 100 blocks cover about 2.1 beats, so the notes
            // begin during the run and none of them ends: with 600 notes they pile up.
            for (int k = 0; k < sounding; ++k)
                p.getNotesAndLinks().addNoteWithParams (36 + k % 60, 0.125f * (float) (k % 16), 32.0f, 100, track);
            p.getRenderCopies().refreshRenderSnapshot();
            // This block runs while stopped. Playback starts only after it, so the first counted
            // block is also the first playing one.
            rig.run (512);
            MovingPlayHead head;
            if (standalone)
                p.getTransport().startPreviewTransport (false);
            else
                p.setPlayHead (&head);
            rig.midi.ensureSize (1 << 16); // the host's room for the block's MIDI
            zibrotest::ScopedAllocationCounter counter;
            for (int b = 0; b < 100; ++b)
            {
                // Clearing a MidiBuffer keeps its storage, so the room reserved above serves every
                // block.
                rig.midi.clear();
                p.processBlock (rig.buffer, rig.midi);
                if (standalone)
                    rig.advance (512);
            }
            EXPECT_EQ (counter.allocations(), 0u) << (standalone ? "standalone, " : "plug-in, ") << sounding << " notes";
            EXPECT_EQ (counter.deallocations(), 0u) << (standalone ? "standalone, " : "plug-in, ") << sounding << " notes";
            // The play head is a local declared after the rig and is destroyed before it, so the
            // processor must let go of the pointer first.
            p.setPlayHead (nullptr);
        }
}

// Queues a mono snippet of one constant value and leaves gain and step at their defaults. The
// audio is moved into the processor, which owns it from then on.
void queueSnippet (ProcessorFacets& p, float value, int length)
{
    VocalSnippet s;
    s.audio.setSize (1, length);
    for (int k = 0; k < length; ++k)
        s.audio.setSample (0, k, value);
    p.getVocalTracks().queueVocalSnippet (std::move (s));
}

TEST (ProcessorBlock, ChainTailRunsUntilItsOutputDecaysThenIdles)
{
    // The bus chain fed by a vocal snippet (mixed before it), the master chain
    // by the file preview (mixed after the bus chain).
    for (const bool bus : { true, false })
    {
        Rig rig (pluginFlavour);
        auto& p = *rig.p;
        int calls = 0;
        auto& chain = bus ? p.getTrackEffectChains().getBusChainForMix() : p.getTrackEffectChains().getMasterChain();
        chain.addEffect (builtIn (std::make_unique<Decay> (0.999, &calls)));
        auto tailActive = [&] { return bus ? p.getRenderContext().isBusChainTailActive() : p.getRenderContext().isMasterChainTailActive(); };
        auto feed = [&] (float value) {
            if (bus)
                queueSnippet (p, value, 512);
            else
                playConstant (p, value, 512);
        };

        // Silence from the start never runs the chain.
        for (int b = 0; b < 4; ++b)
            rig.run (512);
        // The call counter inside the effect shows whether the chain ran at all, which silent
        // output alone could not tell.
        EXPECT_EQ (calls, 0);
        EXPECT_FALSE (tailActive());

        // One block of signal, then silence: the same recurrence gives the
        // number of blocks until the output peak falls below 1e-6.
        int expectedCalls = 1;
        {
            // After 512 samples of 1.0 the recurrence stands near 401, and each silent block then
            // multiplies it by 0.999^512, about 0.6. The output peak passes below 1e-6 in the 40th
            // silent block, which makes about 41 calls with the signal block.
            double y = 0.0;
            for (int k = 0; k < 512; ++k)
                y = 1.0 + 0.999 * y;
            for (;;)
            {
                // Counted before the peak is tested, because the chain has to process the block
                // that turns out quiet enough to be its last.
                ++expectedCalls;
                double peak = 0.0;
                for (int k = 0; k < 512; ++k)
                {
                    y = 0.999 * y;
                    // The cast to float rounds the value as an output sample would be rounded.
                    peak = std::max (peak, std::abs ((double) (float) y));
                }
                if (peak < 1e-6)
                    break;
            }
        }
        feed (1.0f);
        // The 20 extra blocks give a chain that failed to stop time to exceed the expected count.
        for (int b = 0; b < expectedCalls + 20; ++b)
        {
            rig.run (512);
            if (b == 0)
            {
                EXPECT_TRUE (tailActive());
            }
        }
        // Guards the test itself: a tail of only a few blocks would prove little about the decay.
        EXPECT_GT (expectedCalls, 20);
        // One block of difference is allowed, since rounding can move the crossing of the
        // threshold over a block boundary.
        EXPECT_NEAR (calls, expectedCalls, 1) << (bus ? "bus" : "master");
        EXPECT_FALSE (tailActive());
        EXPECT_EQ (peakOf (rig.buffer), 0.0f);

        // Signal brings it back.
        const int before = calls;
        // The tail has ended by now, so the single new call must come from the signal and not from
        // leftover decay.
        feed (0.5f);
        rig.run (512);
        EXPECT_EQ (calls, before + 1);
        EXPECT_TRUE (tailActive());
    }
}

TEST (ProcessorBlock, PendingTrackChangeGivesSilenceAndIsAcknowledged)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    auto& handshake = p.getTrackSettings().getTrackChangeHandshake();
    playConstant (p, 0.5f, 48000);

    std::atomic<bool> silentBlockSeen { false };
    bool began = false;
    // The editor keeps the change open until the main thread has rendered its silent block.
    // Without that wait, the change could end before a block had met it.
    std::thread editor ([&] {
        began = handshake.begin (std::chrono::milliseconds (5000));
        while (! silentBlockSeen.load())
            std::this_thread::yield();
        if (began)
            handshake.end();
    });
    // Waits until the change is visible, so the next block surely falls inside it.
    while (! handshake.isChanging())
        std::this_thread::yield();
    rig.buffer.setSize (2, 512, false, false, true);
    rig.buffer.clear();
    rig.midi.clear();
    // A note goes in so that the empty MIDI buffer afterwards proves that events are dropped along
    // with the audio.
    rig.midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
    rig.p->processBlock (rig.buffer, rig.midi);
    EXPECT_EQ (peakOf (rig.buffer), 0.0f);
    EXPECT_TRUE (rig.midi.isEmpty());
    EXPECT_FALSE (handshake.isBlockInProgress()) << "the silent block left its mark on the way out";
    // Must be set before the join: the editor loops on this flag, and joining first would wait
    // forever.
    silentBlockSeen = true;
    editor.join();
    // A plain bool is enough here, because the editor writes it before the join and it is read
    // only afterwards.
    EXPECT_TRUE (began);

    rig.run (512);
    EXPECT_FLOAT_EQ (rig.left()[0], 0.5f);
}

TEST (ProcessorBlock, BlocksFromAnotherThreadAreSilentDuringAnExport)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    std::thread::id other;
    // The id comes from a thread that has already finished. It cannot equal the id of the calling
    // thread, which is still running.
    std::thread ([&] { other = std::this_thread::get_id(); }).join();
    playConstant (p, 0.25f, 48000);

    // The export belongs to the other id, so the block processed here comes from the wrong thread
    // and must lose both its audio and its MIDI.
    p.getTransport().beginExport (other);
    rig.buffer.clear();
    rig.midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
    p.processBlock (rig.buffer, rig.midi);
    EXPECT_EQ (peakOf (rig.buffer), 0.0f);
    EXPECT_TRUE (rig.midi.isEmpty());

    // The same thread is now named as the exporter and hears the signal, so the silence above came
    // from the thread check and not from exporting as such.
    p.getTransport().beginExport (std::this_thread::get_id());
    rig.run (512);
    EXPECT_FLOAT_EQ (rig.left()[0], 0.25f);
    p.getTransport().endExport();
}

TEST (ProcessorBlock, BlockTempoFallsBackToThePreviewTempoThenTo120)
{
    // The map's tempo wins when it is a positive number, then the preview tempo by the same rule,
    // then 120. Zero, negative values and NaN all count as missing: a map of -5 with a NaN preview
    // gives 120.
    struct Case
    {
        double map, preview, expected;
    } cases[] = {
        { 90.0, 100.0, 90.0 }, { 0.0, 100.0, 100.0 }, { std::nan (""), 100.0, 100.0 },
        { 0.0, 0.0, 120.0 },   { -5.0, std::nan (""), 120.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (BlockRenderContext::chooseBlockTempo (c.map, c.preview), c.expected) << c.map << " " << c.preview;

    Rig rig (pluginFlavour);
    rig.run (512);
    EXPECT_EQ (rig.p->getRenderContext().getBlockTempo(), 120.0);
}

TEST (ProcessorBlock, ReverseShuttleIsSilentButStillMeasured)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    playConstant (p, 0.5f, 48000);
    rig.run (512);
    EXPECT_FLOAT_EQ (p.getRenderContext().getOutputMeters().getMasterMeasurements ().peakL.load(), 0.5f);
    // Sends one live key at sample 3 and returns how many events the block leaves in the MIDI
    // buffer, which serves as the reference for the reverse case.
    const auto forwardKey = [&] (int key) {
        rig.buffer.clear();
        rig.midi.clear();
        rig.midi.addEvent (juce::MidiMessage::noteOn (1, key, 0.5f), 3);
        p.processBlock (rig.buffer, rig.midi);
        return rig.midi.getNumEvents();
    };
    forwardKey (60); // the first live key also brings the output's MPE configuration
    const int midiForward = forwardKey (62);

    p.getTransport().setShuttleRate (-1.0);
    // Taken just before the reverse block, so the check below sees that block's contribution
    // alone.
    const int silentBefore = p.getRenderContext().getOutputMeters().getMasterMeasurements ().silentBlocks.load();
    rig.buffer.clear();
    rig.midi.clear();
    rig.midi.addEvent (juce::MidiMessage::noteOn (1, 64, 0.5f), 3);
    p.processBlock (rig.buffer, rig.midi);
    EXPECT_EQ (peakOf (rig.buffer), 0.0f);
    // Only the sound is muted in reverse: a live key yields as many events as it did going
    // forward.
    EXPECT_EQ (rig.midi.getNumEvents(), midiForward);
    // The peak falls from 0.5 to zero and the silent block is counted, so the meters follow the
    // muted output and do not freeze at their last reading.
    EXPECT_EQ (p.getRenderContext().getOutputMeters().getMasterMeasurements ().peakL.load(), 0.0f);
    EXPECT_EQ (p.getRenderContext().getOutputMeters().getMasterMeasurements ().silentBlocks.load(), silentBefore + 1);
}

TEST (ProcessorBlock, MasterGainRampsAndHardClipsInTheStandaloneProgram)
{
    Rig rig (ProcessorFlavour::standaloneProgram());
    auto& p = *rig.p;
    p.getRenderContext().setMasterVolume (1.0f);
    std::vector<float> l (2048, 0.5f), r (2048, 0.5f);
    // The only sample above full scale, and only on the left, so every clip count below must be
    // exactly 1.
    l[0] = 1.6f;
    playSamples (p, l, r);

    rig.run (512); // first block: flat at the target
    // A reference to live values: the checks after later blocks read the same meters again.
    const auto& m = p.getRenderContext().getOutputMeters().getMasterMeasurements ();
    EXPECT_EQ (rig.left()[0], 1.0f);
    EXPECT_FLOAT_EQ (rig.left()[1], 0.5f);
    EXPECT_EQ (m.masterClipSamples.load(), 1);
    EXPECT_EQ (m.clipSamples.load(), 1);
    EXPECT_FLOAT_EQ (m.preClipPeakL.load(), 1.6f);
    EXPECT_FLOAT_EQ (m.preClipPeakR.load(), 0.5f);
    // The meter reports 1.6 although the output was cut to 1.0, so this peak shows the level
    // before clipping.
    EXPECT_FLOAT_EQ (m.peakL.load(), 1.6f);
    EXPECT_FLOAT_EQ (m.heldPreClipPeakL.load(), 1.6f);

    // The gain falls in a straight line over the next block, from 1.0 at sample 0 towards 0.5.
    // Sample 256 has a gain of 0.75 and so reads 0.375, and sample 511 is still just above the
    // target.
    p.getRenderContext().setMasterVolume (0.5f);
    rig.run (512);
    for (int k : { 0, 1, 256, 511 })
        EXPECT_FLOAT_EQ (rig.left()[k], 0.5f * (1.0f - 0.5f * (float) k / 512.0f)) << k;
    // The stored gain is exactly the target, so the following block starts there and stays flat at
    // 0.5 * 0.5 = 0.25.
    EXPECT_EQ (p.getRenderContext().getLastMasterGain(), 0.5f);
    rig.run (512);
    EXPECT_FLOAT_EQ (rig.right()[300], 0.25f);
    EXPECT_EQ (m.masterClipSamples.load(), 1);

    // The plug-in build leaves the gain to the host.
    Rig plugin (pluginFlavour);
    playSamples (*plugin.p, l, r);
    plugin.run (512);
    // The overshoot passes through uncut. It still counts as a clipped sample, but not as one
    // clipped by the master stage.
    EXPECT_FLOAT_EQ (plugin.left()[0], 1.6f);
    EXPECT_EQ (plugin.p->getRenderContext().getOutputMeters().getMasterMeasurements ().masterClipSamples.load(), 0);
    EXPECT_EQ (plugin.p->getRenderContext().getOutputMeters().getMasterMeasurements ().clipSamples.load(), 1);
}

TEST (ProcessorBlock, SetMasterVolumeClampsAndIgnoresARepeat)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    // Starts away from the limits, so that the next call is a real change of value.
    p.getRenderContext().setMasterVolume (0.3f);
    EXPECT_FLOAT_EQ (zibrotest::rawParameter (p, "masterVolume"), 0.3f);
    // Built after the first call, so that change is not counted.
    std::optional<zibrotest::HostChangeCounter> counter (std::in_place, p);
    p.getRenderContext().setMasterVolume (1.3f);
    EXPECT_EQ (p.getRenderContext().getMasterVolumeTarget(), 1.0f);
    EXPECT_EQ (zibrotest::rawParameter (p, "masterVolume"), 1.0f);
    // At least one notification is required and not exactly one, since a single change may be
    // reported more than once.
    EXPECT_GE (counter->changes(), 1);
    EXPECT_GE (counter->parameterChanges(), 1);
    const int changes = counter->changes(), parameterChanges = counter->parameterChanges();
    // The target is already 1.0 after clamping 1.3, so this is a repeat and must not notify the
    // host again.
    p.getRenderContext().setMasterVolume (1.0f);
    EXPECT_EQ (counter->changes(), changes);
    EXPECT_EQ (counter->parameterChanges(), parameterChanges);
    p.getRenderContext().setMasterVolume (-2.0f);
    EXPECT_EQ (p.getRenderContext().getMasterVolumeTarget(), 0.0f);
    counter.reset();
}

TEST (ProcessorBlock, AudioClipsCrossfadeAndFadeAtThePlayhead)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    // A reference into the track list. The edits below reach the processor's own track, and it
    // stays valid only while no track is added or removed.
    auto& track = p.getTrackSettings().getTracksForEdit()[0];
    track.volume = 1.0f;
    auto makeClip = [&] (int id, float start, float length, const char* path) {
        Sonvale::Clip c;
        c.id = id;
        c.trackId = track.id;
        c.kind = Sonvale::Clip::kindAudio;
        c.startBeat = start;
        c.lengthBeats = length;
        c.audioFilePath = path;
        return c;
    };
    // Makes a four-second mono player of one constant value, so that an output sample directly
    // shows the gain applied to it.
    auto constantPlayer = [] (float value, const char* path) {
        juce::AudioBuffer<float> b (1, 48000 * 4);
        b.clear();
        for (int k = 0; k < b.getNumSamples(); ++k)
            b.setSample (0, k, value);
        auto player = std::make_unique<ReferenceAudioTrack>();
        player->load (std::move (b), 48000.0, path);
        return player;
    };
    // The clips cover beats 0 to 4 and 3 to 7, so they overlap from beat 3 to beat 4.
    track.clips.push_back (makeClip (1, 0.0f, 4.0f, "/a.wav"));
    track.clips.push_back (makeClip (2, 3.0f, 4.0f, "/b.wav"));
    p.getMediaPlayback().setAudioClipPlayer (1, constantPlayer (1.0f, "/a.wav"));
    p.getMediaPlayback().setAudioClipPlayer (2, constantPlayer (0.5f, "/b.wav"));

    // A quarter through the overlap: 1 - s(0.25) of the earlier, s(0.25) of the later.
    p.getTransport().setPreviewPlayheadBeat (3.25);
    rig.run (512);
    EXPECT_EQ (rig.left()[0], 0.0f); // stopped: nothing
    p.getTransport().setPreviewPlaying (true);
    rig.run (512);
    // The curve is s(x) = 3x² - 2x³, so s(0.25) = 0.1875 - 0.03125 = 0.15625 and the sum is
    // 0.921875. Sample 10 is expected to have the value for the block's start, so the crossfade
    // gain holds still within a block.
    EXPECT_FLOAT_EQ (rig.left()[10], 1.0f * 0.84375f + 0.5f * 0.15625f);
    EXPECT_FLOAT_EQ (rig.right()[10], rig.left()[10]);

    // Fade-in of one beat with the quadratic curve, half a beat in: 0.25.
    track.clips.pop_back();
    track.clips[0].videoParams.fadeInBeats = 1.0f;
    track.clips[0].videoParams.fadeInCurve = 1;
    p.getTransport().setPreviewPlayheadBeat (0.5);
    rig.run (512);
    EXPECT_FLOAT_EQ (rig.left()[0], 0.25f);

    // A player loaded from another file than the clip names is silent; so is a muted track.
    p.getMediaPlayback().setAudioClipPlayer (1, constantPlayer (1.0f, "/other.wav"));
    rig.run (512);
    EXPECT_EQ (rig.left()[0], 0.0f);
    // The matching player is put back first, so that the next silence can come only from the mute.
    p.getMediaPlayback().setAudioClipPlayer (1, constantPlayer (1.0f, "/a.wav"));
    track.muted = true;
    rig.run (512);
    EXPECT_EQ (rig.left()[0], 0.0f);
}

TEST (ProcessorBlock, ReferenceTrackPlaysOnlyWhilePlaying)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    juce::AudioBuffer<float> b (2, 48000 * 2);
    for (int k = 0; k < b.getNumSamples(); ++k)
    {
        // The left channel holds its own position in seconds, so the value heard tells which
        // source sample was played. The right channel is constant and reveals any sound while
        // stopped.
        b.setSample (0, k, (float) k / 48000.0f);
        b.setSample (1, k, 0.5f);
    }
    p.getMediaPlayback().getReferenceTrack().load (std::move (b), 48000.0, "/ref.wav");
    p.getMediaPlayback().getReferenceTrack().setVolume (1.0f); // a new track plays at half volume
    p.getTransport().setPreviewPlayheadBeat (2.0); // one second at 120 bpm
    rig.run (512);
    EXPECT_EQ (rig.right()[0], 0.0f);
    p.getTransport().setPreviewPlaying (true);
    rig.run (512);
    // Reading 1.0 here also shows that the stopped block did not move the playhead.
    EXPECT_FLOAT_EQ (rig.left()[0], 1.0f);
    EXPECT_FLOAT_EQ (rig.right()[5], 0.5f);
}

TEST (ProcessorBlock, VocalSnippetsPlayOnceAndAreFreedOnTheMessageThread)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    VocalSnippet s;
    s.audio.setSize (1, 100);
    for (int k = 0; k < 100; ++k)
        s.audio.setSample (0, k, 1.0f);
    s.gain = 0.5f;
    // With this step the 100 source samples fill 200 output samples, so index 199 is the last one
    // heard and 200 is silent. The mono snippet goes to both sides.
    s.step = 0.5; // each source sample twice
    p.getVocalTracks().queueVocalSnippet (std::move (s));
    EXPECT_EQ (p.getVocalTracks().getNumVocalSnippets(), 1);
    rig.buffer.clear();
    {
        zibrotest::ScopedAllocationCounter counter;
        rig.p->processBlock (rig.buffer, rig.midi);
        EXPECT_EQ (counter.deallocations(), 0u); // the finished buffer is not freed here
    }
    EXPECT_FLOAT_EQ (rig.left()[199], 0.5f);
    EXPECT_EQ (rig.left()[200], 0.0f);
    EXPECT_FLOAT_EQ (rig.right()[0], 0.5f);
    // A snippet that has finished still counts as held until it is collected. Code that reads this
    // number must not take it for the snippets still sounding.
    EXPECT_EQ (p.getVocalTracks().getNumVocalSnippets(), 1);
    p.getVocalTracks().collectFinishedVocalSnippets();
    EXPECT_EQ (p.getVocalTracks().getNumVocalSnippets(), 0);
    // One more block after the collection confirms that the snippet does not start again.
    rig.run (512);
    EXPECT_EQ (rig.left()[0], 0.0f);
}
} // namespace
