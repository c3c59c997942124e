/*
 * Plays stored notes through processBlock and checks what is announced about each note as it
 * starts or ends. One test runs under a host play head and turns each block's MIDI into ZODA
 * events, comparing the note ids of ons and offs. The other runs on the preview transport and
 * records the MTS-ESP tuning calls by overriding the processor's publishing method. Both switch
 * the track off its external instrument before preparing the processor.
 */
#include "processor/SonvaleProcessor.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"

#include "support/PlayingHost.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "model/Track.h"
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
} // namespace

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
    // Nested inside the first note: the outer one spans beats 0 to 4, this one beats 1 to 2. Key
    // and channel therefore cannot tell their offs apart.
    zibrotest::addStoredNote (p, 60, 1.0f, 1.0f, p.getTrackSettings().getTracks()[0].id);
    zibrotest::PlayingHost host;
    p.setPlayHead (&host);
    p.prepareToPlay (48000.0, 512);

    struct Sink
    {
        std::vector<int> ons, offs;
        // A static function, since the queue holds a plain function pointer; the Sink is recovered
        // from ctx.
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
    // 200 x 512 = 102400 samples, about 2.13 s at 48 kHz, which gets past beat 4 at any tempo
    // above 112.5 BPM.
    for (int b = 0; b < 200; ++b) // a little past beat 4
    {
        buffer.clear();
        midi.clear();
        p.processBlock (buffer, midi);
        // Must follow processBlock, whose MIDI output it converts, and come before the next clear.
        p.addOutboundEventsToQueue (&queue, midi, 0);
    }
    // The host is declared after p and is destroyed first, so p must let go of the pointer here.
    p.setPlayHead (nullptr);
    p.releaseResources();

    ASSERT_EQ (sink.ons.size(), 2u);
    ASSERT_GE (sink.offs.size(), 2u);
    // ons[0] is the outer note and ons[1] the inner, in order of start; the offs come in the
    // opposite order.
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
            // Stays within the reserved capacity, so push_back never reallocates inside this
            // noexcept call during processBlock; calls beyond 256 are dropped.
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
    // Ties key 76 to key 69 at 3:2, so it should sound at 440 x 3 / 2 = 660 Hz rather than its
    // equal-tempered 659.26 Hz.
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
