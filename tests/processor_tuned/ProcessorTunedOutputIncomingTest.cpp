/*
 * Drives the incoming-MIDI stage by hand and checks where its results surface. Each test builds
 * its own processor, fills an incoming block with settings and passes it to the stage with a MIDI
 * buffer. Controller values are only stored there; a later step on the message thread turns them
 * into parameter values, either by a direct call or through chores that run between prepareToPlay
 * and releaseResources. Recorded notes take another way out, through the note previews' reader.
 */
#include "processor/SonvaleProcessor.h"
#include "processor/NotePreviews.h"
#include "processor/TrackSettings.h"
#include "processor/TunedOutput.h"

#include "support/ScopedTempHome.h"
#include "playback/output/DawPlayback.h"
#include "playback/output/IncomingMidi.h"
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

float raw (SonvaleProcessor& p, const char* id) { return p.getParameters().getRawParameterValue (id)->load(); }
} // namespace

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
    // Applies both stored controllers at once: tempo value 127 becomes 999, and harmonics value 0
    // becomes 2, not 0.
    p.getTunedOutput().applyPendingIncomingControls();
    EXPECT_FLOAT_EQ (raw (p, "previewBpm"), 999.0f);
    EXPECT_FLOAT_EQ (raw (p, "maxHarmonics"), 2.0f);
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
    // The test thread is the message thread, so it must pump the dispatch loop itself or the
    // chores would never run. It does so in 10 ms slices and gives up after 5 seconds, leaving the
    // check below to report the failure.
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
    // Sends one message as its own block. The settings in block persist between calls and only the
    // playhead moves, so a recorded note's timing comes from the beats given here.
    auto feed = [&] (const juce::MidiMessage& m, double beat) {
        block.previewPlayheadBeat = beat;
        juce::MidiBuffer in, out;
        in.addEvent (m, 0);
        p.getTunedOutput().getIncomingMidi().process (block, in, out, p.getTunedOutput().getOutputRoutes (hosted), p.getTunedOutput().getDawPlayback(), p.getTunedOutput().getOutputHost());
    };
    feed (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 2.0);
    // Closes the note: start 2.0, length 2.5 - 2.0 = 0.5 beats.
    feed (juce::MidiMessage::noteOff (1, 64), 2.5);

    NotePreviews::RecordedNote note;
    ASSERT_TRUE (p.getNotePreviews().takeRecordedNote (note));
    EXPECT_EQ (note.midiNote, 64);
    EXPECT_FLOAT_EQ (note.startBeat, 2.0f);
    EXPECT_FLOAT_EQ (note.lengthBeats, 0.5f);
    // Taking a note removes it, so one on/off pair yields exactly one recorded note.
    EXPECT_FALSE (p.getNotePreviews().takeRecordedNote (note));
}
