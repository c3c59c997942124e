#include "processor/SonvaleProcessor.h"
#include "processor/NotePreviews.h"
#include "processor/RenderCopies.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/TunedOutput.h"

#include "support/AllocationCounter.h"
#include "support/PlayingHost.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "model/Track.h"
#include "playback/output/DawPlayback.h"
#include "playback/output/IncomingMidi.h"
#include "playback/output/InternalVoices.h"
#include "playback/output/TuningQueue.h"
#include "processor/VST3NoteExpressionProvider.h"
#include "zoda/ZodaEvents.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace
{
const auto pluginFlavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");

float raw (SonvaleProcessor& p, const char* id) { return p.getParameters().getRawParameterValue (id)->load(); }

int addNote (SonvaleProcessor& p, int midi, float start, float length)
{
    return zibrotest::addStoredNote (p, midi, start, length).id;
}

void link (SonvaleProcessor& p, int slave, int master, int slaveHarmonic, int masterHarmonic)
{
    zibrotest::addLink (p, slave, master, slaveHarmonic, masterHarmonic);
}
} // namespace

TEST (ProcessorTuningOutput, SettersClampAndCoupleTheMpeSwitch)
{
    zibrotest::ScopedTempHome home;
    SonvaleProcessor p (pluginFlavour);
    p.getTunedOutput().setPitchBendRange (0);
    EXPECT_EQ (p.getTunedOutput().getPitchBendRange(), 1);
    p.getTunedOutput().setPitchBendRange (200);
    EXPECT_EQ (p.getTunedOutput().getPitchBendRange(), 96);

    p.getTunedOutput().setTuningOutputMode (9);
    EXPECT_EQ (p.getTuningOutputMode(), 6);
    EXPECT_LT (raw (p, "useMPE"), 0.5f);
    p.getTunedOutput().setTuningOutputMode (-4);
    EXPECT_EQ (p.getTuningOutputMode(), 0);
    EXPECT_GT (raw (p, "useMPE"), 0.5f);

    // A shared "useMPE" off selects "NE Event", even from "None".
    p.getTunedOutput().setTuningOutputMode (4);
    EXPECT_TRUE (p.getTunedOutput().applySharedOutputSetting ("useMPE", false));
    EXPECT_EQ (p.getTuningOutputMode(), 2);
    EXPECT_FALSE (p.getTransport().applyingSharedSetting);
    EXPECT_FALSE (p.getTunedOutput().applySharedOutputSetting ("somethingElse", 1));

    p.getTunedOutput().setMuteMidiOutput (true);
    EXPECT_GT (raw (p, "muteMidiOutput"), 0.5f);
    p.getTunedOutput().setUseInternalSynth (false);
    EXPECT_LT (raw (p, "useInternalSynth"), 0.5f);

    p.getTunedOutput().chordCursorBeat.store (3.0);
    p.getTunedOutput().setChordCursorEnabled (true);
    EXPECT_EQ (p.getTunedOutput().chordCursorBeat.load(), 3.0);
    p.getTunedOutput().setChordCursorEnabled (false);
    EXPECT_EQ (p.getTunedOutput().chordCursorBeat.load(), -1.0);
}

TEST (ProcessorTuningOutput, EffectiveModesAndMpeActivity)
{
    zibrotest::ScopedTempHome home;
    SonvaleProcessor p (pluginFlavour);
    p.getTrackSettings().initializeTracks (2);
    p.getTunedOutput().setTuningOutputMode (4);
    EXPECT_FALSE (p.getTunedOutput().getUseMPE());
    p.getTrackSettings().getTracksForEdit()[1].tuningOutputMode = 5;
    EXPECT_TRUE (p.getTunedOutput().getUseMPE());
    p.getTrackSettings().getTracksForEdit()[0].tuningOutputMode = 1;
    p.getTrackSettings().getTracksForEdit()[0].midiChannel = 3;
    p.getTrackSettings().getTracksForEdit()[1].midiChannel = 4;
    EXPECT_EQ (p.getTuningOutputModeForChannel (2), 1);
    EXPECT_EQ (p.getTuningOutputModeForChannel (9), 4);
    p.is_zoda = true;
    EXPECT_FALSE (p.getTunedOutput().getUseMPE());

    auto& provider = static_cast<VST3NoteExpressionProvider&> (p);
    EXPECT_EQ (provider.getTuningOutputMode(), 4);
    EXPECT_FALSE (provider.hasPendingTunings());
}

TEST (ProcessorTuningOutput, ZodaEventsCarryTheQueuedTuning)
{
    zibrotest::ScopedTempHome home;
    SonvaleProcessor p (pluginFlavour);
    EXPECT_TRUE (p.supportsOutboundEvents());
    EXPECT_TRUE (p.supportsNoteDialectZoda (true) && p.supportsNoteDialectZoda (false));
    EXPECT_TRUE (p.prefersNoteDialectZoda (true));
    EXPECT_TRUE (p.supportsMPE());

    TunedOutput::NoteExpressionEvent e;
    e.key = 76;
    e.channel = 1;
    e.semitones = 0.017578125;
    e.atNoteOn = true;
    p.getTunedOutput().getTuningQueue().push (e);
    EXPECT_DOUBLE_EQ (p.getTuningForNote (76, 1), 0.017578125);

    struct Sink
    {
        std::vector<zoda_event_note_expression> tunings;
        int notes = 0;
        static bool push (const zoda_output_events* q, const zoda_event_header* h)
        {
            auto* self = static_cast<Sink*> (q->ctx);
            if (h->type == ZODA_EVENT_NOTE_EXPRESSION)
            {
                zoda_event_note_expression t;
                std::memcpy (&t, h, sizeof (t));
                self->tunings.push_back (t);
            }
            else if (h->type == ZODA_EVENT_NOTE_ON)
                ++self->notes;
            return true;
        }
    } sink;
    zoda_output_events queue { &sink, &Sink::push };
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (2, 76, (juce::uint8) 100), 3);
    p.addOutboundEventsToQueue (&queue, midi, 0);
    EXPECT_EQ (sink.notes, 1);
    ASSERT_EQ (sink.tunings.size(), 1u);
    EXPECT_DOUBLE_EQ (sink.tunings[0].value, 0.017578125);
    EXPECT_FALSE (p.hasPendingTunings());
}

TEST (ProcessorTuningOutput, FifthPlaysThroughDawPlaybackOnAnInternalVoiceAt660Hz)
{
    zibrotest::ScopedTempHome home;
    SonvaleProcessor p (pluginFlavour);
    p.getTrackSettings().initializeTracks (1);
    p.getTrackSettings().getTracksForEdit()[0].useExternalInstrument = false;
    const int a = addNote (p, 69, 0.0f, 2.0f);
    const int e = addNote (p, 76, 0.0f, 2.0f);
    link (p, e, a, 3, 2);
    ASSERT_TRUE (p.getRenderCopies().refreshRenderSnapshot());
    ASSERT_FLOAT_EQ (p.getRenderCopies().getActualNoteFrequencySafe (e), 660.0f);

    const Sonvale::harmony::RealtimeFrequencyCache::ScopedRead read (p.getRenderCopies().getRenderFrequencyCache());
    Sonvale::NoteStartOrder byStart;
    zibro::output::buildNotesByStart (read.snapshot().notes, byStart);
    const zibro::output::RenderNotesView view { &read.snapshot().notes, &read.snapshot().noteIndex, &byStart };

    zibro::output::HostedRouteState hosted;
    hosted.ensureTrackCount (1);
    zibro::output::DawBlock block;
    block.numSamples = 512;
    block.endBeat = 512 / 48000.0 * 2.0;
    block.hostPlaying = block.justStarted = true;
    block.snapshotRebuilt = true;
    p.getTunedOutput().fillDawBlockSettings (block);
    EXPECT_TRUE (block.mpeActive); // default mode "All"
    juce::MidiBuffer out;
    out.ensureSize (4096);
    p.getTunedOutput().getDawPlayback().generate (block, view, p.getTrackSettings().getTracks(), p.getTunedOutput().getOutputRoutes (hosted), p.getTunedOutput().getOutputHost(), out);

    bool found = false;
    for (const auto meta : out)
    {
        const auto m = meta.getMessage();
        if (m.isNoteOn() && m.getNoteNumber() == 76)
            found = true;
        if (m.isPitchWheel() && m.getChannel() == 3)
        {
            EXPECT_EQ (m.getPitchWheelValue(), 8195);
        }
    }
    EXPECT_TRUE (found);
    // The exact offset of 660 Hz from key 76, not the bend grid's 3 / 8192 x 48.
    EXPECT_NEAR (p.getTuningForNote (76, 2), 12.0 * std::log2 (660.0 / (440.0 * std::pow (2.0, 7.0 / 12.0))), 1e-6);

    bool voice = false;
    p.getTunedOutput().withInternalVoices ([&] (zibro::output::InternalVoiceTable& voices) {
        for (const auto& v : voices.slots())
            if (v.active && v.noteId == e)
                voice = v.midiNote == 76 && std::abs (v.frequencyHz - 660.0f) < 1e-3f;
    });
    EXPECT_TRUE (voice);
}

TEST (ProcessorInternalVoices, SwitchAndRoutingDecideWhetherAVoiceStarts)
{
    zibrotest::ScopedTempHome home;
    SonvaleProcessor p (pluginFlavour);
    p.getTrackSettings().initializeTracks (1);
    const int trackId = p.getTrackSettings().getTracks()[0].id;
    p.getTunedOutput().startInternalSynthVoice (-5, 440.0f, trackId, 0);
    EXPECT_EQ (p.getTunedOutput().getInternalVoices().activeCount(), 0); // routed to an external instrument

    p.getTrackSettings().getTracksForEdit()[0].useExternalInstrument = false;
    p.getTunedOutput().setUseInternalSynth (false);
    p.getTunedOutput().startInternalSynthVoice (-5, 440.0f, trackId, 0);
    EXPECT_EQ (p.getTunedOutput().getInternalVoices().activeCount(), 0);

    p.getTunedOutput().setUseInternalSynth (true);
    {
        zibrotest::ScopedAllocationCounter counter;
        p.getTunedOutput().startInternalSynthVoice (-5, 440.0f, trackId, -3);
        EXPECT_EQ (counter.allocations(), 0u);
    }
    EXPECT_EQ (p.getTunedOutput().getInternalVoices().activeCount(), 1);
    EXPECT_EQ (p.getTunedOutput().getInternalVoices().slots()[0].startOffset, 0);
    p.getTunedOutput().startInternalSynthVoice (-6, 440.0f, 12345, 0); // no such track
    EXPECT_EQ (p.getTunedOutput().getInternalVoices().activeCount(), 1);

    p.getTrackSettings().getTracksForEdit()[0].synthType = Sonvale::SynthType::HostedVST3;
    p.getTunedOutput().startInternalSynthVoice (-7, 440.0f, trackId, 0);
    EXPECT_EQ (p.getTunedOutput().getInternalVoices().activeCount(), 1);

    p.getTunedOutput().releaseAllInternalSynthVoices();
    EXPECT_TRUE (p.getTunedOutput().getInternalVoices().slots()[0].released);
}

TEST (ProcessorTuningOutput, IncomingTempoControllerAppliesOnTheMessageThread)
{
    zibrotest::ScopedTempHome home;
    SonvaleProcessor p (pluginFlavour);
    p.getTrackSettings().initializeTracks (1);
    zibro::output::HostedRouteState hosted;
    zibro::output::IncomingBlock block;
    block.tracks = p.getTrackSettings().getTracks();
    block.bpmCC = 20;
    block.harmonicsCC = 21;
    juce::MidiBuffer in, out;
    in.addEvent (juce::MidiMessage::controllerEvent (1, 20, 127), 0);
    in.addEvent (juce::MidiMessage::controllerEvent (1, 21, 0), 1);
    p.getTunedOutput().getIncomingMidi().process (block, in, out, p.getTunedOutput().getOutputRoutes (hosted), p.getTunedOutput().getDawPlayback(), p.getTunedOutput().getOutputHost());
    EXPECT_NE (raw (p, "previewBpm"), 999.0f); // not yet: the audio thread only stores it
    p.getTunedOutput().applyPendingIncomingControls();
    EXPECT_FLOAT_EQ (raw (p, "previewBpm"), 999.0f);
    EXPECT_FLOAT_EQ (raw (p, "maxHarmonics"), 2.0f);
}

TEST (ProcessorTuningOutput, DawPlaybackThroughTheProcessorAllocatesNothingOnceWarm)
{
    zibrotest::ScopedTempHome home;
    SonvaleProcessor p (pluginFlavour);
    p.getTrackSettings().initializeTracks (2);
    p.getTrackSettings().getTracksForEdit()[0].useExternalInstrument = false;
    p.getTrackSettings().getTracksForEdit()[1].synthType = Sonvale::SynthType::HostedVST3;
    p.getTrackSettings().getTracksForEdit()[1].hostedVST3TuningMode = 7;
    const int root = addNote (p, 57, 0.0f, 8.0f);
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
    block (0, true);
    block (1, false);
    int ons = 0;
    {
        zibrotest::ScopedAllocationCounter counter;
        for (int b = 2; b < 300; ++b)
        {
            block (b, false);
            for (const auto meta : out)
                ons += meta.getMessage().isNoteOn() ? 1 : 0;
        }
        EXPECT_EQ (counter.allocations(), 0u);
    }
    EXPECT_GT (ons, 10);
    EXPECT_GT (p.getTunedOutput().getInternalVoices().activeCount(), 0);
}

// Seventeen notes at once on fifteen member channels, with a preview asking
// for one more: the three without a channel are not sent, and the tuned
// output's count, which the editor and the command server read, says so.
TEST (ProcessorTuningOutput, NotesWithoutAMemberChannelAreCountedAsNotSent)
{
    zibrotest::ScopedTempHome home;
    SonvaleProcessor p (pluginFlavour);
    p.getTrackSettings().initializeTracks (1);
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
        pos.justStarted = b == 0;
        pos.snapshotRebuilt = b == 0;
        p.getTunedOutput().generateDawPlayback (out, hosted, pos);
        for (const auto meta : out)
            ons += meta.getMessage().isNoteOn() ? 1 : 0;
    }
    EXPECT_EQ (ons, 15);
    p.getNotePreviews().setMemberChannelSource (&p.getTunedOutput().getOutputMemberChannels());
    EXPECT_EQ (p.getNotePreviews().getMemberChannelSource().allocateChannel(), 0);
    const auto counts = p.getTunedOutput().getNotSentCounts();
    EXPECT_EQ (counts.memberChannels, 3u);
    EXPECT_EQ (counts.total(), 3u);
}

TEST (ProcessorTuningOutput, PreviewsCanShareTheOutputPool)
{
    zibrotest::ScopedTempHome home;
    SonvaleProcessor p (pluginFlavour);
    p.getNotePreviews().setMemberChannelSource (&p.getTunedOutput().getOutputMemberChannels());
    const int ch = p.getNotePreviews().getMemberChannelSource().allocateChannel();
    EXPECT_EQ (ch, 2);
    EXPECT_TRUE (p.getTunedOutput().getMpeChannelPool().isInUse (2));
    EXPECT_EQ (p.getTunedOutput().allocateChannel(), 3);
    p.getNotePreviews().getMemberChannelSource().releaseChannel (2);
    EXPECT_FALSE (p.getTunedOutput().getMpeChannelPool().isInUse (2));
}

TEST (ProcessorTuningOutput, IncomingTempoControllerAppliesWhileAudioRunsWithoutAnEdit)
{
    zibrotest::ScopedTempHome home;
    SonvaleProcessor p (pluginFlavour);
    EXPECT_FALSE (p.areMessageThreadChoresRunning()); // the constructor starts no timer
    p.prepareToPlay (48000.0, 512);
    EXPECT_TRUE (p.areMessageThreadChoresRunning());

    zibro::output::HostedRouteState hosted;
    zibro::output::IncomingBlock block;
    block.tracks = p.getTrackSettings().getTracks();
    block.bpmCC = 20;
    juce::MidiBuffer in, out;
    in.addEvent (juce::MidiMessage::controllerEvent (1, 20, 127), 0);
    p.getTunedOutput().getIncomingMidi().process (block, in, out, p.getTunedOutput().getOutputRoutes (hosted), p.getTunedOutput().getDawPlayback(), p.getTunedOutput().getOutputHost());

    // No edit runs the state timer: the chores apply the value on their own.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (raw (p, "previewBpm") != 999.0f && juce::Time::getMillisecondCounterHiRes() - start < 5000.0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_FLOAT_EQ (raw (p, "previewBpm"), 999.0f);

    p.releaseResources();
    EXPECT_FALSE (p.areMessageThreadChoresRunning());
}

TEST (ProcessorTuningOutput, NotesRecordedFromIncomingMidiReachTheEditorsReader)
{
    zibrotest::ScopedTempHome home;
    SonvaleProcessor p (pluginFlavour);
    zibro::output::HostedRouteState hosted;
    zibro::output::IncomingBlock block;
    block.tracks = p.getTrackSettings().getTracks();
    block.selectedTrackId = p.getTrackSettings().getTracks()[0].id;
    block.recordMidiInput = true;
    block.previewPlaying = true;
    auto feed = [&] (const juce::MidiMessage& m, double beat) {
        block.previewPlayheadBeat = beat;
        juce::MidiBuffer in, out;
        in.addEvent (m, 0);
        p.getTunedOutput().getIncomingMidi().process (block, in, out, p.getTunedOutput().getOutputRoutes (hosted), p.getTunedOutput().getDawPlayback(), p.getTunedOutput().getOutputHost());
    };
    feed (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 2.0);
    feed (juce::MidiMessage::noteOff (1, 64), 2.5);

    NotePreviews::RecordedNote note;
    ASSERT_TRUE (p.getNotePreviews().takeRecordedNote (note));
    EXPECT_EQ (note.midiNote, 64);
    EXPECT_FLOAT_EQ (note.startBeat, 2.0f);
    EXPECT_FLOAT_EQ (note.lengthBeats, 0.5f);
    EXPECT_FALSE (p.getNotePreviews().takeRecordedNote (note));
}

// A ZODA instance playing two notes on one key and channel (no MPE there):
// each NOTE_OFF the host receives carries the note id of the note that ends,
// the inner note's first.
TEST (ProcessorTuningOutput, ZodaNoteOffsOfNotesSharingAKeyCarryTheirOwnIds)
{
    zibrotest::ScopedTempHome home;
    SonvaleProcessor p (pluginFlavour);
    p.is_zoda = true;
    p.getTrackSettings().initializeTracks (1);
    p.getTrackSettings().getTracksForEdit()[0].useExternalInstrument = false;
    zibrotest::addStoredNote (p, 60, 0.0f, 4.0f, p.getTrackSettings().getTracks()[0].id);
    zibrotest::addStoredNote (p, 60, 1.0f, 1.0f, p.getTrackSettings().getTracks()[0].id);
    zibrotest::PlayingHost host;
    p.setPlayHead (&host);
    p.prepareToPlay (48000.0, 512);

    struct Sink
    {
        std::vector<int> ons, offs;
        static bool push (const zoda_output_events* q, const zoda_event_header* h)
        {
            auto* self = static_cast<Sink*> (q->ctx);
            if (h->type == ZODA_EVENT_NOTE_ON || h->type == ZODA_EVENT_NOTE_OFF)
            {
                zoda_event_note n;
                std::memcpy (&n, h, sizeof (n));
                (h->type == ZODA_EVENT_NOTE_ON ? self->ons : self->offs).push_back (n.note_id);
            }
            return true;
        }
    } sink;
    zoda_output_events queue { &sink, &Sink::push };
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < 200; ++b) // a little past beat 4
    {
        buffer.clear();
        midi.clear();
        p.processBlock (buffer, midi);
        p.addOutboundEventsToQueue (&queue, midi, 0);
    }
    p.setPlayHead (nullptr);
    p.releaseResources();

    ASSERT_EQ (sink.ons.size(), 2u);
    ASSERT_GE (sink.offs.size(), 2u);
    EXPECT_EQ (sink.offs[0], sink.ons[1]);
    EXPECT_EQ (sink.offs[1], sink.ons[0]);
}

// The MTS-ESP mirror hears each note as it starts, not only on a later retune.
TEST (ProcessorTunedOutput, NoteStartsPublishTheirMtsEspTuning)
{
    struct Recording : SonvaleProcessor
    {
        using SonvaleProcessor::SonvaleProcessor;
        std::vector<std::array<double, 3>> published;
        void publishMTSESPNoteTuning (int key, int channel, double hz) noexcept override
        {
            if (published.size() < published.capacity())
                published.push_back ({ (double) key, (double) channel, hz });
        }
    };
    constexpr int blockSize = 512;
    constexpr double rate = 48000.0;
    zibrotest::ScopedTempHome home;
    Recording p (pluginFlavour);
    p.published.reserve (256);
    p.getTrackSettings().initializeTracks (1);
    p.getTrackSettings().getTracksForEdit()[0].useExternalInstrument = false;
    p.prepareToPlay (rate, blockSize);
    const int track = p.getTrackSettings().getTracks()[0].id;
    const int a = zibrotest::addStoredNote (p, 69, 0.0f, 4.0f, track).id;
    zibrotest::addLink (p, zibrotest::addStoredNote (p, 76, 0.0f, 4.0f, track).id, a, 3, 2);
    p.getTransport().previewStartBeat.store (0.0);
    p.getTransport().startPreviewTransport (false);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    std::map<int, int> channelOfKey;
    for (const auto meta : midi)
        if (meta.getMessage().isNoteOn())
            channelOfKey[meta.getMessage().getNoteNumber()] = meta.getMessage().getChannel();
    ASSERT_EQ (channelOfKey.size(), 2u);
    for (const auto& [key, hz] : std::map<int, double> { { 69, 440.0 }, { 76, 660.0 } })
    {
        bool found = false;
        for (const auto& [k, ch, f] : p.published)
            found = found || (k == key && ch == channelOfKey[key] - 1 && std::abs (f - hz) < 1e-3);
        EXPECT_TRUE (found) << key;
    }
    p.getTransport().stopPreviewTransport (false);
    p.releaseResources();
}
