// The program's own transport playing the timeline through processBlock:
// tuned MIDI output, internal voices, exact starts, no steady-state allocation.

#include "processor/ProcessorFacets.h"
#include "processor/BlockRenderContext.h"
#include "processor/NotePreviews.h"
#include "processor/NotesAndLinks.h"
#include "processor/TrackInstruments.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/TunedOutput.h"
#include "processor/VST3NoteExpressionProvider.h"

#include "editing/NoteStore.h"
#include "harmony/LinkStore.h"
#include "playback/output/TuningMessages.h"
#include "synth/fm/Dx7PresetManager.h"
#include "support/AllocationCounter.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "model/Note.h"
#include "model/PitchBend.h"
#include "playback/MidiGenerator.h"
#include "model/Track.h"
#include "playback/output/InternalVoices.h"
#include "synth/va/VAVoiceManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Puts the note on the first track and hands back its id, for use in link() and for finding the
// note's voice later.
int addNote (ProcessorFacets& p, int midi, float start, float length)
{
    return zibrotest::addStoredNote (p, midi, start, length, p.getTrackSettings().getTracks()[0].id).id;
}

// Ties the slave's frequency to the master's by slaveHarmonic / masterHarmonic: with 3 and 2, a
// master at 440 Hz puts the slave at 660 Hz.
void link (ProcessorFacets& p, int slave, int master, int slaveHarmonic, int masterHarmonic)
{
    zibrotest::addLink (p, slave, master, slaveHarmonic, masterHarmonic);
}

// A prepared one-track processor driven block by block from the calling thread. Member order
// matters: the temporary home is built before the processor and destroyed after it, and p is a
// reference into owned, so it must be declared after owned.
struct Player
{
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> owned = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    ProcessorFacets& p = *owned;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;

    Player()
    {
        p.getTrackSettings().initializeTracks (1);
        p.getTrackSettings().getTracksForEdit()[0].useExternalInstrument = false;
        p.prepareToPlay (rate, blockSize);
        // Space reserved once here survives clear(), so the test's own buffer does not have to
        // grow while allocations are being counted.
        midi.ensureSize (8192);
    }
    ~Player() { p.releaseResources(); }

    void play (double fromBeat)
    {
        // The start beat has to be stored before the transport starts, since the first block plays
        // from it.
        p.getTransport().previewStartBeat.store (fromBeat);
        p.getTransport().startPreviewTransport (false);
    }

    // One block; the block's MIDI output stays in `midi`.
    void block()
    {
        buffer.clear();
        // processBlock takes this buffer as input as well as output, so events left from the last
        // block would be fed back in and counted twice.
        midi.clear();
        p.processBlock (buffer, midi);
    }
};
} // namespace

TEST (TransportPlayback, LinkedFifthLeavesAsTunedMpeNoteAndSoundsAt660Hz)
{
    Player r;
    // The expected wheel value rests on this range. 660 Hz lies 1.955 cents above equal-tempered
    // key 76, and 0.01955 / 48 x 8192 = 3.3 steps, which rounds to 3 above the centre of 8192.
    ASSERT_EQ (r.p.getTunedOutput().getPitchBendRange(), 48);
    const int a = addNote (r.p, 69, 0.0f, 4.0f);
    const int e = addNote (r.p, 76, 0.0f, 4.0f);
    link (r.p, e, a, 3, 2);
    ASSERT_TRUE (r.p.getTunedOutput().getUseMPE());

    r.play (0.0);
    r.block();

    int channel = -1, wheel = -1;
    for (const auto meta : r.midi)
        if (meta.getMessage().isNoteOn() && meta.getMessage().getNoteNumber() == 76)
            channel = meta.getMessage().getChannel();
    // A second pass is needed because the wheel may stand before the note-on in the buffer, when
    // the note's channel is not yet known.
    for (const auto meta : r.midi)
        if (meta.getMessage().isPitchWheel() && meta.getMessage().getChannel() == channel)
            wheel = meta.getMessage().getPitchWheelValue();
    ASSERT_GE (channel, 2); // an MPE member channel
    ASSERT_LE (channel, 16);
    EXPECT_EQ (wheel, 8195);

    bool voice = false;
    r.p.getTunedOutput().withInternalVoices ([&] (zibro::output::InternalVoiceTable& voices) {
        // The internal voice carries its frequency directly, without the wheel's rounding, so it
        // is held to 660 Hz within 1e-3; the wheel value 8195 alone would amount to about 659.92
        // Hz.
        for (const auto& v : voices.slots())
            if (v.active && v.noteId == e)
                voice = v.midiNote == 76 && std::abs (v.frequencyHz - 660.0f) < 1e-3f;
    });
    EXPECT_TRUE (voice);
}

TEST (TransportPlayback, NoteAheadOfThePlayheadStartsOnceAtItsSample)
{
    Player r;
    addNote (r.p, 60, 4.0f, 1.0f);
    r.play (3.9);

    // 120 bpm: beat 4 is 0.1 beat = 2400 samples after the start.
    int starts = 0;
    long long at = -1;
    for (int b = 0; b < 20; ++b)
    {
        // Twenty blocks are 10240 samples, well short of the note's end 24000 samples after its
        // start. A second note-on in that span would therefore be a repeated start, which the
        // count shows.
        r.block();
        for (const auto meta : r.midi)
            if (meta.getMessage().isNoteOn() && meta.getMessage().getNoteNumber() == 60)
            {
                ++starts;
                // The event's position is relative to its block, so the block's own start is
                // added. The expected 2400 falls in block 4, which starts at 2048, at offset 352.
                at = (long long) b * blockSize + meta.samplePosition;
            }
    }
    EXPECT_EQ (starts, 1);
    EXPECT_NEAR ((double) at, 2400.0, 1.0);
}

TEST (TransportPlayback, SteadyBlocksAllocateNothing)
{
    Player r;
    const int a = addNote (r.p, 69, 0.0f, 64.0f);
    const int e = addNote (r.p, 76, 0.0f, 64.0f);
    link (r.p, e, a, 3, 2);
    // These short notes start at beats 0.5, 1.5 and so on up to 7.5. The 20 warm-up blocks end
    // near beat 0.43 and the 200 counted ones near beat 4.69, so five starts and three ends fall
    // inside the counted stretch, over the two long linked notes.
    for (int k = 0; k < 8; ++k)
        addNote (r.p, 60 + k, 0.5f + (float) k, 2.0f);
    r.play (0.0);
    for (int b = 0; b < 20; ++b)
        r.block();

    zibrotest::ScopedAllocationCounter counter;
    for (int b = 0; b < 200; ++b)
        r.block();
    EXPECT_EQ (counter.allocations(), 0u);
    // Shows that the zero count comes from a transport that was still running, not from one that
    // had stopped and had nothing to do.
    EXPECT_TRUE (r.p.getTransport().isPreviewPlaying());
}

TEST (TransportPlayback, FrequencyPreviewLeavesInTheNextBlock)
{
    Player r;
    // The transport is not started here: the preview must come out of processBlock by itself. 660
    // Hz is nearest to key 76, so it is expected on that key with the same wheel value as a linked
    // fifth.
    r.p.getNotePreviews().triggerFrequencyPreview (660.0f, 100, r.p.getTrackSettings().getTracks()[0].id, 7);
    r.block();
    int channel = -1, wheel = -1;
    for (const auto meta : r.midi)
        if (meta.getMessage().isNoteOn() && meta.getMessage().getNoteNumber() == 76)
            channel = meta.getMessage().getChannel();
    for (const auto meta : r.midi)
        if (meta.getMessage().isPitchWheel() && meta.getMessage().getChannel() == channel)
            wheel = meta.getMessage().getPitchWheelValue();
    ASSERT_GE (channel, 2);
    // The key's tuning is looked up by zero-based channel below, hence channel - 1. The expected
    // offset is about 0.01955 semitones, whereas three wheel steps make only 0.01758, so a value
    // derived from the wheel would fail.
    EXPECT_EQ (wheel, 8195);
    // The expression carries the exact offset, not the wheel's 3 / 8192 x 48.
    EXPECT_NEAR (dynamic_cast<const VST3NoteExpressionProvider&> (r.p).getTuningForNote (76, channel - 1),
                12.0 * std::log2 (660.0 / (440.0 * std::pow (2.0, 7.0 / 12.0))), 1e-6);
}

// Two previews on key 69 of a hosted instrument retuned over MTS: the second,
// a comma higher, must not retune the key the first sounds on.
TEST (TransportPlayback, HostedMtsPreviewsOnOneKeyEachKeepTheirOwnTuning)
{
    Player r;
    r.p.getTrackSettings().getTracksForEdit()[0].synthType = Sonvale::SynthType::HostedVST3;
    r.p.getTrackSettings().getTracksForEdit()[0].hostedVST3TuningMode = 7;
    const int track = r.p.getTrackSettings().getTracks()[0].id;
    // 445.5 Hz is about 21.5 cents above key 69, so key 69 is still the nearest one and both
    // previews ask for it.
    const double comma = 440.0 * 81.0 / 80.0;

    struct Heard
    {
        std::vector<int> ons, offs;
        std::map<int, double> hz; // key -> frequency it was last tuned to
    };
    // Renders one block and sorts the hosted track's own MIDI stream into h; r.midi is not looked
    // at. A failed ASSERT returns from this lambda only, leaving h empty, so callers check the
    // note-on count before they index into it.
    const auto hostedBlock = [&r] (Heard& h) {
        r.block();
        const auto* stream = r.p.getRenderContext().getMidiGenerator().getHostedTrackMidi (0);
        ASSERT_NE (stream, nullptr);
        for (const auto meta : *stream)
        {
            const auto m = meta.getMessage();
            const auto* d = meta.data;
            // A single-note MTS change is 12 bytes long: byte 7 holds the key and bytes 8 to 10
            // its new frequency. A later change for the same key replaces the earlier one in the
            // map.
            if (meta.numBytes == 12 && d[0] == 0xF0 && d[1] == 0x7F)
                h.hz[d[7]] = zibro::output::decodeMtsTuningHz (d[8], d[9], d[10]);
            else if (m.isNoteOn())
                h.ons.push_back (m.getNoteNumber());
            else if (m.isNoteOff())
                h.offs.push_back (m.getNoteNumber());
        }
    };

    Heard first;
    r.p.getNotePreviews().triggerFrequencyPreview (440.0f, 100, track, 7);
    r.p.getNotePreviews().triggerFrequencyPreview ((float) comma, 100, track, 8);
    hostedBlock (first);
    ASSERT_EQ (first.ons.size(), 2u);
    // MTS tunes a key as a whole, so two frequencies can sound together only on different keys.
    // The first preview keeps 69 and the second has to move.
    ASSERT_NE (first.ons[0], first.ons[1]);
    EXPECT_EQ (first.ons[0], 69);
    // A key with no tuning message in the block is taken to be at equal temperament, so key 69 at
    // 440 Hz passes with or without a message.
    const auto tunedHz = [&first] (int key) {
        return first.hz.count (key) ? first.hz[key] : 440.0 * std::pow (2.0, (key - 69) / 12.0);
    };
    // The tolerance is about one step of MTS's 14-bit fraction of a semitone, 100 / 16384 = 0.0061
    // cents.
    EXPECT_NEAR (1200.0 * std::log2 (tunedHz (first.ons[0]) / 440.0), 0.0, 0.0061);
    EXPECT_NEAR (1200.0 * std::log2 (tunedHz (first.ons[1]) / comma), 0.0, 0.0061);

    // Stopped, each note-off goes to the key its note sounded on, and the
    // moved key is free again: a new comma preview sounds on key 69 itself.
    r.p.getNotePreviews().stopAllPreviews();
    Heard stopped;
    hostedBlock (stopped);
    // Neither the order of the note-offs nor a repeated one matters here, so both lists are
    // compared as sorted sets of keys. Sorting first.ons in place is possible only now that its
    // order of arrival has been checked.
    std::sort (stopped.offs.begin(), stopped.offs.end());
    stopped.offs.erase (std::unique (stopped.offs.begin(), stopped.offs.end()), stopped.offs.end());
    std::sort (first.ons.begin(), first.ons.end());
    EXPECT_EQ (stopped.offs, first.ons);
    Heard again;
    r.p.getNotePreviews().triggerFrequencyPreview ((float) comma, 100, track, 9);
    hostedBlock (again);
    ASSERT_EQ (again.ons.size(), 1u);
    EXPECT_EQ (again.ons[0], 69);
    // The new map starts empty, so the comma must be sent to key 69 in this very block; without
    // this check, indexing the map below would insert a 0 Hz entry.
    ASSERT_TRUE (again.hz.count (69));
    EXPECT_NEAR (1200.0 * std::log2 (again.hz[69] / comma), 0.0, 0.0061);
}

TEST (TransportPlayback, BentNoteFollowsItsCurveOnTheVoiceAndSendsNoWheelWhileTheBendHolds)
{
    Player r;
    {
        Sonvale::Note n;
        // The id is drawn from the same store the note is appended to, so it cannot clash with ids
        // given to other notes there.
        n.id = r.p.getNotesAndLinks().getNoteStore().allocateNoteId();
        n.midiNote = 69;
        n.startBeat = 0.0f;
        n.lengthBeats = 4.0f;
        n.trackId = r.p.getTrackSettings().getTracks()[0].id;
        n.pitchBendPoints = { { 0.0f, 2.0f }, { 1.0f, 2.0f } }; // a whole tone up throughout
        r.p.getNotesAndLinks().appendStoredNote (n);
    }
    r.play (0.0);
    int wheels = 0;
    for (int b = 0; b < 8; ++b)
    {
        r.block();
        for (const auto meta : r.midi)
            if (meta.getMessage().isPitchWheel() && b > 0)
                ++wheels;
    }
    EXPECT_EQ (wheels, 0); // a bend that holds still sends no wheel after the note-on block

    bool bent = false;
    r.p.getTunedOutput().withInternalVoices ([&] (zibro::output::InternalVoiceTable& voices) {
        for (const auto& v : voices.slots())
            if (v.active)
                bent = std::abs (v.frequencyHz - 440.0f * std::pow (2.0f, 2.0f / 12.0f)) < 0.01f;
    });
    EXPECT_TRUE (bent);
}

// The MIDI output decoded per member channel (key from the note-on, wheel at
// the range the MPE configuration sets): a linked note's rising curve is
// followed on its wheel block by block, on top of the link's tuning, within
// half a step of the bend grid.
TEST (TransportPlayback, BendCurveLeavesAsMemberChannelPitchBend)
{
    Player r;
    const int a = addNote (r.p, 69, 0.0f, 2.0f);
    const int e = addNote (r.p, 76, 0.0f, 2.0f);
    link (r.p, e, a, 3, 2);
    {
        Sonvale::PitchBendPoint from, to;
        to.pos = 1.0f;
        to.semi = 3.0f;
        to.sCurve = 0.4f;
        r.p.getNotesAndLinks().findNoteForEdit (e)->pitchBendPoints = { from, to };
    }
    // The expected pitch is computed from the curve as it is stored, a rise from 0 to 3 semitones
    // over the whole note.
    const auto curve = r.p.getNotesAndLinks().findNoteForEdit (e)->pitchBendPoints;
    ASSERT_TRUE (r.p.getTunedOutput().getUseMPE());
    r.play (0.0);

    const double blockBeats = blockSize / rate * 2.0; // 120 bpm
    int range = -1, channel = -1, key = -1, checked = 0;
    // Seventeen entries let MIDI channels 1 to 16 index the array directly. Each starts at the
    // centre, 8192, which holds until a wheel message arrives.
    std::array<int, 17> wheel {};
    wheel.fill (8192);
    double worst = 0.0;
    for (int b = 0; b < 90; ++b)
    {
        r.block();
        for (const auto meta : r.midi)
        {
            const auto m = meta.getMessage();
            // Controller 6 is the data entry that carries the bend range in semitones. Channel 1
            // is left out because the MPE zone setup uses the same controller there with another
            // meaning.
            if (m.isController() && m.getControllerNumber() == 6 && m.getChannel() >= 2)
                range = m.getControllerValue();
            else if (m.isPitchWheel())
                wheel[(size_t) m.getChannel()] = m.getPitchWheelValue();
            else if (m.isNoteOn() && m.getNoteNumber() >= 75)
                channel = m.getChannel(), key = m.getNoteNumber();
            else if (m.isNoteOff() && m.getChannel() == channel)
                channel = -1;
        }
        if (channel < 0)
            continue;
        ASSERT_EQ (range, 48);
        const double beat = b * blockBeats;
        // The curve runs over 0 to 1 of the note, which starts at beat 0 and lasts two beats, so
        // beat / 2 is the position in it. It is read at the block's start, the moment the block's
        // wheel is held to.
        const float bend = Sonvale::interpolatePitchBend (curve, (float) (beat / 2.0), 1.0f);
        const double wanted = 660.0 * std::pow (2.0, bend / 12.0);
        // Decodes pitch as an MPE receiver would: key 76 with wheel 8195 and range 48 is 7.0176
        // semitones above 440 Hz, about 659.92 Hz.
        const double got = 440.0 * std::pow (2.0, (key - 69 + (wheel[(size_t) channel] - 8192) / 8192.0 * range) / 12.0);
        worst = std::max (worst, std::abs (1200.0 * std::log2 (got / wanted)));
        ++checked;
    }
    EXPECT_GT (checked, 85); // two beats are about 94 blocks
    // One wheel step is 48 x 100 / 8192 = 0.586 cents, so correct rounding is off by at most
    // 0.293; the extra 0.01 leaves room for float error.
    EXPECT_LE (worst, 0.5 * 48 * 100.0 / 8192.0 + 0.01);
}

// Starting the transport ends every engine voice that was sounding; that reset
// must not reach the FM and VA notes the first block starts at the start beat.
TEST (TransportPlayback, FmAndVaNotesAtTheStartBeatSoundInTheFirstBlocks)
{
    for (const auto type : { Sonvale::SynthType::FM, Sonvale::SynthType::VirtualAnalog })
    {
        Player r;
        r.p.getTrackSettings().getTracksForEdit()[0].synthType = type;
        if (type == Sonvale::SynthType::FM)
        {
            auto* fm = r.p.getTrackInstruments().getTrackFmVoiceManager (0);
            ASSERT_NE (fm, nullptr);
            // The engine is set up before the transport starts, so the start's voice reset and the
            // first note both act on an initialised engine.
            fm->init (rate);
            fm->setPatch (Dx7PresetManager::makeInitVoice().data.data());
        }
        else
        {
            auto* va = r.p.getTrackInstruments().getTrackVaVoiceManager (0);
            ASSERT_NE (va, nullptr);
            va->init (rate);
        }
        addNote (r.p, 69, 0.0f, 8.0f);

        r.play (0.0);
        float peak = 0.0f;
        for (int i = 0; i < 8; ++i)
        {
            r.block();
            // The peak is gathered over eight blocks, about 85 ms, to leave time for an attack.
            // The note lasts 8 beats, so silence would mean that its voice was lost at the start.
            peak = std::max (peak, r.buffer.getMagnitude (0, 0, blockSize));
        }
        EXPECT_GT (peak, 0.01f) << (int) type;
    }
}

TEST (TransportPlayback, RatioChangeWhileSoundingRetunesTheHostedRouteInTheNextBlock)
{
    // A fifth on a hosted instrument, retuned over MTS (7) or by tuning
    // markers (2); the link then becomes 5:3 while both notes sound.
    for (const int mode : { 7, 2 })
    {
        Player r;
        r.p.getTrackSettings().getTracksForEdit()[0].synthType = Sonvale::SynthType::HostedVST3;
        r.p.getTrackSettings().getTracksForEdit()[0].hostedVST3TuningMode = mode;
        const int a = addNote (r.p, 69, 0.0f, 16.0f);
        const int e = addNote (r.p, 76, 0.0f, 16.0f);
        const int l = zibrotest::addLink (r.p, e, a, 3, 2);
        r.play (0.0);
        // Both notes must already be sounding when the ratio changes, so that the new tuning has
        // to reach a held key instead of coming with a note-on.
        for (int i = 0; i < 4; ++i)
            r.block();

        ASSERT_TRUE (r.p.getNotesAndLinks().setLinkRatio (l, 5, 3, false));
        // Only this one block is rendered after the change. The key stays 76 although 5:3 gives
        // 733.33 Hz, about 184 cents above that key's equal-tempered pitch.
        r.block();
        const double want = 440.0 * 5.0 / 3.0;
        const auto* stream = r.p.getRenderContext().getMidiGenerator().getHostedTrackMidi (0);
        ASSERT_NE (stream, nullptr);
        // Both starting values lie far outside the tolerances, so a block without the expected
        // message fails.
        double retunedHz = 0.0, markerCents = -1.0e9;
        for (const auto meta : *stream)
        {
            const auto* d = meta.data;
            if (meta.numBytes == 12 && d[0] == 0xF0 && d[1] == 0x7F && d[7] == 76)
                retunedHz = zibro::output::decodeMtsTuningHz (d[8], d[9], d[10]);
            if (meta.numBytes == 15 && d[0] == 0xF0 && d[1] == 0x7D && d[11] == 76)
                markerCents = (d[12] | (d[13] << 7)) - 8192;
        }
        if (mode == 7)
            EXPECT_NEAR (1200.0 * std::log2 (retunedHz / want), 0.0, 0.0061);
        else
            EXPECT_NEAR (markerCents, 1200.0 * std::log2 (want / zibro::output::equalTemperedHz (76)), 0.5);
        r.p.getTransport().stopPreviewTransport (false);
    }
}
