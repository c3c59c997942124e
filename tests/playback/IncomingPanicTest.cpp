// All Notes Off and All Sound Off arriving as live MIDI end everything: the
// timeline notes of the host's and of the program's own transport on the MIDI
// output and on hosted instruments, live keys on their MPE member channels,
// and every voice of the built-in instruments, previews included.

#include "processor/BlockRenderContext.h"
#include "processor/NotePreviews.h"
#include "processor/RenderCopies.h"
#include "processor/TrackInstruments.h"
#include "sampler/SoundfontSynth.h"
#include "processor/Transport.h"
#include "processor/TunedOutput.h"
#include "PlaybackFixture.h"

#include "sampler/sf2/Sf2Fixture.h"
#include "support/AllocationCounter.h"
#include "model/Track.h"
#include "playback/preview/PreviewQueues.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <set>

using namespace playbacktest;

namespace
{
// (channel, key) pairs a stream holds sounding, from its note-ons and -offs.
struct Sounding
{
    // A set, so a key struck twice on one channel is held once and a single note-off ends it.
    std::set<std::pair<int, int>> notes;
    // Grows with each note-on and never shrinks, which shows a restart even when the note has
    // ended again.
    int noteOns = 0;

    // A panic message clears just the channel it arrives on: with (1, 60) and (2, 67) held,
    // controller 123 on channel 1 leaves (2, 67). Notes on other channels need their own note-offs
    // or their own panic message to count as ended.
    void follow (const juce::MidiBuffer& midi)
    {
        for (const auto meta : midi)
        {
            const auto m = meta.getMessage();
            if (m.isNoteOn())
            {
                notes.insert ({ m.getChannel(), m.getNoteNumber() });
                ++noteOns;
            }
            else if (m.isNoteOff())
                notes.erase ({ m.getChannel(), m.getNoteNumber() });
            else if (m.isAllNotesOff() || m.isAllSoundOff())
                for (auto it = notes.begin(); it != notes.end();)
                    it = it->first == m.getChannel() ? notes.erase (it) : std::next (it);
        }
    }
};

// Two tracks, a sample player on the test bank and a hosted instrument, with the output and the
// hosted track's stream followed across blocks. Blocks should go through block(), since one
// generated directly would be missing from both records.
struct PanicRig : Rig
{
    static constexpr int samplePlayer = 0, hostedTrack = 1;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    Sounding output, hosted;

    explicit PanicRig (const std::string& bankPath) : Rig (2)
    {
        EXPECT_TRUE (p().getTrackInstruments().getSoundfontSynth().loadSoundfont ("Std", bankPath));
        track (samplePlayer).synthType = Sonvale::SynthType::SoundFont;
        track (samplePlayer).soundfontName = "Std";
        track (hostedTrack).synthType = Sonvale::SynthType::HostedVST3;
        midi.ensureSize (8192);
    }

    // Returns the allocations the block made.
    size_t block (const juce::MidiBuffer& input = {})
    {
        // Cleared so that a magnitude read afterwards belongs to this block alone. The input is
        // copied before the counter exists, so the copy does not count as an allocation of the
        // render.
        buffer.clear();
        midi = input;
        size_t allocations = 0;
        {
            zibrotest::ScopedAllocationCounter counter;
            generator().generate (p().getRenderContext(), buffer, midi);
            allocations = counter.allocations();
        }
        // Followed after the counter has gone, because inserting into the sets allocates.
        output.follow (midi);
        if (auto* stream = generator().getHostedTrackMidi (hostedTrack))
            hosted.follow (*stream);
        return allocations;
    }
};

std::string writeBank (const zibrotest::ScopedTempDir& dir)
{
    const auto path = (dir.path() / "std.sf2").string();
    sf2test::writeFile (path, sf2test::build (sf2test::standardBank()));
    return path;
}

// The event sits at sample 3 instead of the block's start, so it is handled inside the block.
juce::MidiBuffer one (const juce::MidiMessage& m)
{
    juce::MidiBuffer b;
    b.addEvent (m, 3);
    return b;
}
} // namespace

TEST (IncomingPanic, EveryNoteOnTheOutputAndTheHostedInstrumentEnds)
{
    zibrotest::ScopedTempDir dir;
    const auto bank = writeBank (dir);
    for (const int controller : { 123, 120 })
        for (const bool hostTransport : { true, false })
        {
            SCOPED_TRACE ("controller " + std::to_string (controller) + (hostTransport ? ", host" : ", own transport"));
            PanicRig rig (bank);
            // A length of 1000 beats keeps the notes from ending by themselves during the few
            // blocks played, so an empty set later can be put down to the panic.
            rig.note (60, 0.0f, 1000.0f, PanicRig::samplePlayer);
            rig.note (64, 0.0f, 1000.0f, PanicRig::hostedTrack);
            // Brings the two new notes into the copy the render reads, before the first block
            // looks for them.
            rig.p().getRenderCopies().refreshRenderSnapshot();
            FakePlayHead head;
            if (hostTransport)
                rig.p().setPlayHead (&head);
            else
            {
                rig.p().getTransport().previewStartBeat.store (0.0);
                rig.p().getTransport().startPreviewTransport (false);
            }
            // The first block starts the timeline notes, the second brings the live key and the
            // third lets it settle. The output then holds 60, 64 and 67, the hosted stream just
            // 64.
            rig.block();
            rig.block (one (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100)));
            rig.block();
            // With MPE on, the live key sounds on a member channel, not on channel 1 where the
            // panic arrives, so passing the controller through would not end it.
            ASSERT_TRUE (rig.p().getTunedOutput().getUseMPE());
            ASSERT_EQ (rig.output.notes.size(), 3u) << "two timeline notes and the live key sound";
            ASSERT_EQ (rig.hosted.notes.size(), 1u);

            // The panic block is held to the same rule as ordinary rendering and may not allocate.
            EXPECT_EQ (rig.block (one (juce::MidiMessage::controllerEvent (1, controller, 0))), 0u);
            EXPECT_TRUE (rig.output.notes.empty()) << rig.output.notes.size() << " left sounding on the output";
            EXPECT_TRUE (rig.hosted.notes.empty()) << "left sounding on the hosted instrument";
            // Silence on the output is not enough: the transport's own list of sounding notes must
            // be empty as well.
            EXPECT_TRUE (rig.p().getNotePreviews().getQueues().withTransportNotes (
                [] (Sonvale::preview::PreviewQueues::TransportLists& lists) { return lists.sounding.empty(); }));

            // What was ended does not come back while the transport plays on.
            const int ons = rig.output.noteOns;
            // The timeline notes still span the playhead here, so a transport that looked for
            // notes to start could strike them again. The count of note-ons shows that even if
            // they ended at once.
            for (int b = 0; b < 4; ++b)
                rig.block();
            EXPECT_EQ (rig.output.noteOns, ons);

            rig.p().getTransport().stopPreviewTransport (false);
            // The rig outlives the play head declared after it, so the pointer is taken back
            // before this pass ends.
            rig.p().setPlayHead (nullptr);
        }
}

TEST (IncomingPanic, EveryBuiltInInstrumentFallsSilentPreviewsIncluded)
{
    zibrotest::ScopedTempDir dir;
    const auto bank = writeBank (dir);
    enum class Kind
    {
        samplePlayer,
        fm,
        virtualAnalog
    };
    for (const auto kind : { Kind::samplePlayer, Kind::fm, Kind::virtualAnalog })
        for (const int controller : { 123, 120 })
        {
            // The number is the enum's position: "kind 1, controller 120" means the FM track and
            // All Sound Off.
            SCOPED_TRACE ("kind " + std::to_string ((int) kind) + ", controller " + std::to_string (controller));
            PanicRig rig (bank);
            // PanicRig has already set the track up as a sample player, so that kind needs no
            // change.
            if (kind == Kind::fm)
                rig.makeFm (PanicRig::samplePlayer);
            else if (kind == Kind::virtualAnalog)
                rig.makeVa (PanicRig::samplePlayer);
            const int trackId = rig.track (PanicRig::samplePlayer).id;
            // A key preview sounds until it is stopped, a live key until its
            // note-off: neither comes here.
            rig.p().getNotePreviews().triggerMidiNotePreview (72, 100, trackId);
            rig.block (one (juce::MidiMessage::noteOn (rig.track (PanicRig::samplePlayer).midiChannel, 60,
                                                       (juce::uint8) 100)));
            float before = 0.0f;
            // The loudest of 20 blocks is kept, so a slow attack still counts. No transport runs,
            // so what sounds is the preview and the live key.
            for (int b = 0; b < 20; ++b)
            {
                rig.block();
                before = std::max (before, rig.buffer.getMagnitude (0, blockSize));
            }
            ASSERT_GT (before, 0.01f) << "the preview and the live key sound";

            rig.block (one (juce::MidiMessage::controllerEvent (1, controller, 0)));
            float tail = 0.0f;
            // Three seconds of blocks, with the tail overwritten each time: release tails may ring
            // on, and just the last block has to be quiet. Its limit of 0.0001 is a hundredth of
            // the level the sound had to exceed before the panic.
            for (int b = 0; b < (int) (3.0 * rate / blockSize); ++b)
            {
                rig.block();
                tail = rig.buffer.getMagnitude (0, blockSize);
            }
            EXPECT_LT (tail, 1.0e-4f) << "still sounding three seconds after the panic (was " << before << ")";
        }
}
