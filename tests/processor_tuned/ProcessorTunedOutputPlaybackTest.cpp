/*
 * Runs the tuned output's DAW playback without a host: stored notes are copied into a render
 * snapshot, hand-made block positions ask for a stretch of beats, and the resulting MIDI, internal
 * voices and counters are inspected. The snapshot must be refreshed after the notes and links are
 * added, because playback works from that copy. Other tests start internal voices directly, or let
 * the note previews draw member channels from the same pool as the output.
 */
#include "processor/ProcessorFacets.h"
#include "processor/VST3NoteExpressionProvider.h"
#include "processor/NotePreviews.h"
#include "processor/RenderCopies.h"
#include "processor/TrackSettings.h"
#include "processor/TunedOutput.h"

#include "DawPlaybackRig.h"
#include "support/AllocationCounter.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "playback/output/DawPlayback.h"
#include "playback/output/InternalVoices.h"
#include "model/Track.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace
{
const auto pluginFlavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");

int addNote (ProcessorFacets& p, int midi, float start, float length)
{
    return zibrotest::addStoredNote (p, midi, start, length).id;
}

// The slave's frequency becomes the master's times slaveHarmonic / masterHarmonic: 3 and 2 over
// 440 Hz give 660 Hz.
void link (ProcessorFacets& p, int slave, int master, int slaveHarmonic, int masterHarmonic)
{
    zibrotest::addLink (p, slave, master, slaveHarmonic, masterHarmonic);
}
} // namespace

TEST (ProcessorTuningOutput, FifthPlaysThroughDawPlaybackOnAnInternalVoiceAt660Hz)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    p.getTrackSettings().initializeTracks (1);
    p.getTrackSettings().getTracksForEdit()[0].useExternalInstrument = false;
    const int a = addNote (p, 69, 0.0f, 2.0f);
    const int e = addNote (p, 76, 0.0f, 2.0f);
    link (p, e, a, 3, 2);
    ASSERT_TRUE (p.getRenderCopies().refreshRenderSnapshot());
    ASSERT_FLOAT_EQ (p.getRenderCopies().getActualNoteFrequencySafe (e), 660.0f);

    zibro::output::HostedRouteState hosted;
    hosted.ensureTrackCount (1);
    zibro::output::DawBlock block;
    block.numSamples = 512;
    // Samples to seconds, then two beats per second (120 BPM): 512 / 48000 x 2 is about 0.0213
    // beats.
    block.endBeat = 512 / 48000.0 * 2.0;
    block.hostPlaying = block.justStarted = true;
    block.snapshotRebuilt = true;
    p.getTunedOutput().fillDawBlockSettings (block);
    EXPECT_TRUE (block.mpeActive); // default mode "All"
    juce::MidiBuffer out;
    out.ensureSize (4096);
    tunedtest::generateFromRenderSnapshot (p, block, hosted, out);

    bool found = false;
    for (const auto meta : out)
    {
        const auto m = meta.getMessage();
        if (m.isNoteOn() && m.getNoteNumber() == 76)
            found = true;
        if (m.isPitchWheel() && m.getChannel() == 3)
        {
            // 660 Hz lies 0.01955 semitones above equal-tempered key 76. Over a bend range of 48
            // semitones that is 0.01955 / 48 x 8192 = 3.3 steps, rounded to 3 above the centre
            // value 8192.
            EXPECT_EQ (m.getPitchWheelValue(), 8195);
        }
    }
    EXPECT_TRUE (found);
    // The exact offset of 660 Hz from key 76, not the bend grid's 3 / 8192 x 48.
    EXPECT_NEAR (dynamic_cast<const VST3NoteExpressionProvider&> (p).getTuningForNote (76, 2), 12.0 * std::log2 (660.0 / (440.0 * std::pow (2.0, 7.0 / 12.0))), 1e-6);

    bool voice = false;
    p.getTunedOutput().withInternalVoices ([&] (zibro::output::InternalVoiceTable& voices) {
        // The voice is found by note id, so the check does not depend on which slot it took. Its
        // frequency must be the solved 660 Hz, not that of key 76.
        for (const auto& v : voices.slots())
            if (v.active && v.noteId == e)
                voice = v.midiNote == 76 && std::abs (v.frequencyHz - 660.0f) < 1e-3f;
    });
    EXPECT_TRUE (voice);
}

TEST (ProcessorInternalVoices, SwitchAndRoutingDecideWhetherAVoiceStarts)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    p.getTrackSettings().initializeTracks (1);
    const int trackId = p.getTrackSettings().getTracks()[0].id;
    p.getTunedOutput().startInternalSynthVoice (-5, 440.0f, trackId, 0);
    EXPECT_EQ (p.getTunedOutput().getInternalVoices().activeCount(), 0); // routed to an external instrument

    // Routing now allows a voice, so the switch alone keeps the count at 0.
    p.getTrackSettings().getTracksForEdit()[0].useExternalInstrument = false;
    p.getTunedOutput().setUseInternalSynth (false);
    p.getTunedOutput().startInternalSynthVoice (-5, 440.0f, trackId, 0);
    EXPECT_EQ (p.getTunedOutput().getInternalVoices().activeCount(), 0);

    p.getTunedOutput().setUseInternalSynth (true);
    {
        zibrotest::ScopedAllocationCounter counter;
        // The negative start offset is deliberate: it must be clamped to sample 0, as checked
        // below. The call must also start the voice without allocating.
        p.getTunedOutput().startInternalSynthVoice (-5, 440.0f, trackId, -3);
        EXPECT_EQ (counter.allocations(), 0u);
    }
    EXPECT_EQ (p.getTunedOutput().getInternalVoices().activeCount(), 1);
    EXPECT_EQ (p.getTunedOutput().getInternalVoices().slots()[0].startOffset, 0);
    p.getTunedOutput().startInternalSynthVoice (-6, 440.0f, 12345, 0); // no such track
    EXPECT_EQ (p.getTunedOutput().getInternalVoices().activeCount(), 1);

    // A hosted plug-in as the track's synth plays its own notes, so no internal voice is added and
    // the count stays at 1.
    p.getTrackSettings().getTracksForEdit()[0].synthType = Sonvale::SynthType::HostedVST3;
    p.getTunedOutput().startInternalSynthVoice (-7, 440.0f, trackId, 0);
    EXPECT_EQ (p.getTunedOutput().getInternalVoices().activeCount(), 1);

    p.getTunedOutput().releaseAllInternalSynthVoices();
    // Releasing marks the voice as released; its slot can still be read afterwards.
    EXPECT_TRUE (p.getTunedOutput().getInternalVoices().slots()[0].released);
}

TEST (ProcessorTuningOutput, DawPlaybackThroughTheProcessorAllocatesNothingOnceWarm)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    p.getTrackSettings().initializeTracks (2);
    p.getTrackSettings().getTracksForEdit()[0].useExternalInstrument = false;
    p.getTrackSettings().getTracksForEdit()[1].synthType = Sonvale::SynthType::HostedVST3;
    p.getTrackSettings().getTracksForEdit()[1].hostedVST3TuningMode = 7;
    const int root = addNote (p, 57, 0.0f, 8.0f);
    // Starts a half-beat note every quarter beat, so neighbours overlap. Keys repeat every 7 notes
    // and ratios every 5 (3:2 up to 7:2), so the same key comes back with different tunings. The
    // last note starts at beat 5.75 and ends at 6.25.
    for (int i = 0; i < 24; ++i)
    {
        const int id = addNote (p, 60 + i % 7, 0.25f * i, 0.5f);
        link (p, id, root, 3 + i % 5, 2);
    }
    ASSERT_TRUE (p.getRenderCopies().refreshRenderSnapshot());

    zibro::output::HostedRouteState hosted;
    hosted.ensureTrackCount (2);
    juce::MidiBuffer out;
    out.ensureSize (16384);
    // Renders block b into the shared buffers, which are emptied but keep their storage. Positions
    // follow from b alone: block 2 starts at 2 x 512 / 48000 x 2, about beat 0.043. Only a started
    // block reports a rebuilt snapshot.
    const auto block = [&] (int b, bool started) {
        out.clear();
        hosted.clearStreams();
        zibro::output::DawBlock pos;
        pos.numSamples = 512;
        pos.startBeat = b * 512 / 48000.0 * 2.0;
        pos.endBeat = pos.startBeat + 512 / 48000.0 * 2.0;
        pos.curveBeat = pos.startBeat;
        pos.hostPlaying = true;
        pos.justStarted = started;
        pos.snapshotRebuilt = started;
        p.getTunedOutput().generateDawPlayback (out, hosted, pos);
    };
    // The first two blocks run outside the counter, so one-time setup at the start of playback is
    // not counted.
    block (0, true);
    block (1, false);
    int ons = 0;
    {
        zibrotest::ScopedAllocationCounter counter;
        // Ends at about beat 6.4, past the last short note but before the root ends at beat 8,
        // which is why a voice must still be active afterwards.
        for (int b = 2; b < 300; ++b)
        {
            block (b, false);
            for (const auto meta : out)
                ons += meta.getMessage().isNoteOn() ? 1 : 0;
        }
        EXPECT_EQ (counter.allocations(), 0u);
    }
    // Guards against an empty pass: silent playback would allocate nothing either.
    EXPECT_GT (ons, 10);
    EXPECT_GT (p.getTunedOutput().getInternalVoices().activeCount(), 0);
}

// Seventeen notes at once on fifteen member channels, with a preview asking
// for one more: the three without a channel are not sent, and the tuned
// output's count, which the editor and the command server read, says so.
TEST (ProcessorTuningOutput, NotesWithoutAMemberChannelAreCountedAsNotSent)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    p.getTrackSettings().initializeTracks (1);
    // Mode 0 switches MPE on, which makes each sounding note need a member channel of its own.
    p.getTunedOutput().setTuningOutputMode (0);
    ASSERT_TRUE (p.getTunedOutput().getUseMPE());
    for (int i = 0; i < 17; ++i)
        addNote (p, 48 + i, 0.0f, 8.0f);
    ASSERT_TRUE (p.getRenderCopies().refreshRenderSnapshot());
    EXPECT_EQ (p.getTunedOutput().getNotSentCounts().total(), 0u);

    zibro::output::HostedRouteState hosted;
    hosted.ensureTrackCount (1);
    juce::MidiBuffer out;
    int ons = 0;
    for (int b = 0; b < 4; ++b)
    {
        out.clear();
        zibro::output::DawBlock pos;
        pos.numSamples = 512;
        pos.startBeat = b * 512 / 48000.0 * 2.0;
        pos.endBeat = pos.startBeat + 512 / 48000.0 * 2.0;
        pos.curveBeat = pos.startBeat;
        pos.hostPlaying = true;
        // Only the first block counts as a start; the later three must neither resend the held
        // notes nor count the missing ones again.
        pos.justStarted = b == 0;
        pos.snapshotRebuilt = b == 0;
        p.getTunedOutput().generateDawPlayback (out, hosted, pos);
        for (const auto meta : out)
            ons += meta.getMessage().isNoteOn() ? 1 : 0;
    }
    EXPECT_EQ (ons, 15);
    // From here previews draw on the output's own channels, all fifteen of which are held by
    // sounding notes.
    p.getNotePreviews().setMemberChannelSource (&p.getTunedOutput().getOutputMemberChannels());
    // 0 means no channel was free. The failed request raises the count from the two unsent notes
    // to three.
    EXPECT_EQ (p.getNotePreviews().getMemberChannelSource().allocateChannel(), 0);
    const auto counts = p.getTunedOutput().getNotSentCounts();
    EXPECT_EQ (counts.memberChannels, 3u);
    EXPECT_EQ (counts.total(), 3u);
}

TEST (ProcessorTuningOutput, PreviewsCanShareTheOutputPool)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    p.getNotePreviews().setMemberChannelSource (&p.getTunedOutput().getOutputMemberChannels());
    const int ch = p.getNotePreviews().getMemberChannelSource().allocateChannel();
    // Member channels start at 2, since channel 1 is the MPE master channel; 2 to 16 gives the
    // fifteen.
    EXPECT_EQ (ch, 2);
    EXPECT_TRUE (p.getTunedOutput().getMpeChannelPool().isInUse (2));
    // The output skips channel 2 because the preview holds it in the same pool.
    EXPECT_EQ (p.getTunedOutput().allocateChannel(), 3);
    p.getNotePreviews().getMemberChannelSource().releaseChannel (2);
    EXPECT_FALSE (p.getTunedOutput().getMpeChannelPool().isInUse (2));
}
