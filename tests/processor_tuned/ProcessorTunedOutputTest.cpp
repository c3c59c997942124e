/*
 * Checks the tuned output's settings and the ZODA side of its tuning queue without rendering
 * audio. Setters write shared parameters, so tests read back both the getter and the raw value.
 * The tuning mode in force depends on the global mode, on each track's override and on whether the
 * processor runs as ZODA. In the last test a queued tuning travels with its note-on into the
 * outgoing events and leaves the queue empty.
 */
#include "processor/SonvaleProcessor.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/TunedOutput.h"

#include "support/ScopedTempHome.h"
#include "playback/output/TuningQueue.h"
#include "model/Track.h"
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
} // namespace

TEST (ProcessorTuningOutput, SettersClampAndCoupleTheMpeSwitch)
{
    zibrotest::ScopedTempHome home;
    SonvaleProcessor p (pluginFlavour);
    // The range is held between 1 and 96 semitones: 0 becomes 1 and 200 becomes 96.
    p.getTunedOutput().setPitchBendRange (0);
    EXPECT_EQ (p.getTunedOutput().getPitchBendRange(), 1);
    p.getTunedOutput().setPitchBendRange (200);
    EXPECT_EQ (p.getTunedOutput().getPitchBendRange(), 96);

    // Modes are held to 0 to 6, and the MPE switch follows the result: 9 becomes 6 with MPE off,
    // -4 becomes 0 with MPE on.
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
    // The flag must be down again once the call returns.
    EXPECT_FALSE (p.getTransport().applyingSharedSetting);
    // The return value tells whether the name was recognised as an output setting.
    EXPECT_FALSE (p.getTunedOutput().applySharedOutputSetting ("somethingElse", 1));

    p.getTunedOutput().setMuteMidiOutput (true);
    EXPECT_GT (raw (p, "muteMidiOutput"), 0.5f);
    p.getTunedOutput().setUseInternalSynth (false);
    EXPECT_LT (raw (p, "useInternalSynth"), 0.5f);

    p.getTunedOutput().chordCursorBeat.store (3.0);
    // Enabling leaves the stored beat alone; disabling resets it to -1, a position no real beat
    // has.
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
    // One track whose own mode uses MPE is enough, although the global mode 4 does not.
    EXPECT_TRUE (p.getTunedOutput().getUseMPE());
    p.getTrackSettings().getTracksForEdit()[0].tuningOutputMode = 1;
    p.getTrackSettings().getTracksForEdit()[0].midiChannel = 3;
    p.getTrackSettings().getTracksForEdit()[1].midiChannel = 4;
    // The argument counts channels from 0, while a track's midiChannel counts from 1: 2 finds the
    // first track (channel 3) and its mode 1. No track uses 9, so the global mode 4 applies.
    EXPECT_EQ (p.getTuningOutputModeForChannel (2), 1);
    EXPECT_EQ (p.getTuningOutputModeForChannel (9), 4);
    p.is_zoda = true;
    // Running as ZODA overrides the second track's mode 5, which is still set.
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
    // Looking a tuning up does not consume it; the same event must still be there for the
    // conversion below.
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
                // Copies the whole event behind the header, so nothing points into the sender's
                // memory after the call.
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
    // MIDI channel 2 is the queued event's channel 1 counted from 0; key and channel must both
    // match for the tuning to join this note.
    midi.addEvent (juce::MidiMessage::noteOn (2, 76, (juce::uint8) 100), 3);
    p.addOutboundEventsToQueue (&queue, midi, 0);
    EXPECT_EQ (sink.notes, 1);
    ASSERT_EQ (sink.tunings.size(), 1u);
    EXPECT_DOUBLE_EQ (sink.tunings[0].value, 0.017578125);
    EXPECT_FALSE (p.hasPendingTunings());
}
