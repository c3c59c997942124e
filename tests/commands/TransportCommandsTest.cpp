// The transport, loop-section, preview and voice-inspection commands from a
// real client: the loop section's refusals, play and stop, the preview
// defaults and their delayed stops, the tempo the transport reports and the
// lists copied from the audio thread's voices and notes.

#include "ServedSession.h"
#include "TcpClient.h"

#include "commands/TransportCommandParts.h"
#include "model/TempoMap.h"
#include "processor/NotePreviews.h"
#include "processor/NotesAndLinks.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "support/MessagePump.h"
#include "support/PlayingHost.h"
#include "support/PreviewQueueCopies.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <thread>

namespace
{
using commandstest::okReply;

class TransportCommands : public commandstest::ServedSession
{
protected:
    Transport& transport() { return processor->getTransport(); }
    Sonvale::preview::PreviewQueues& queues() { return processor->getNotePreviews().getQueues(); }
};

TEST_F (TransportCommands, LoopSectionRefusesAnEmptyRangeAndKeepsTheLoopItHad)
{
    ASSERT_EQ (text ("set_loop_section", "{\"startBeat\":2,\"endBeat\":6}"), okReply);
    const char* refused[] = { "{\"startBeat\":8,\"endBeat\":8}", "{}", "{\"startBeat\":9,\"endBeat\":-1}" };
    for (const char* params : refused)
    {
        EXPECT_EQ (text ("set_loop_section", params), "\"error: endBeat must be greater than startBeat\"") << params;
        const auto loop = call ("get_loop_section");
        EXPECT_TRUE ((bool) loop["enabled"]) << params;
        EXPECT_EQ ((double) loop["startBeat"], 2.0) << params;
        EXPECT_EQ ((double) loop["endBeat"], 6.0) << params;
    }

    // Negative beats are a range like any other.
    ASSERT_EQ (text ("set_loop_section", "{\"startBeat\":-4,\"endBeat\":1.5}"), okReply);
    EXPECT_EQ (transport().getLoopSectionStart(), -4.0);
    EXPECT_EQ (transport().getLoopSectionEnd(), 1.5);

    EXPECT_FALSE ((bool) call ("toggle_loop_section")["enabled"]);
    EXPECT_FALSE (transport().isLoopEnabled());
    EXPECT_TRUE ((bool) call ("toggle_loop_section")["enabled"]);
    EXPECT_EQ (transport().getLoopSectionStart(), -4.0) << "a toggle keeps the bounds";

    ASSERT_EQ (text ("clear_loop_section"), okReply);
    const auto cleared = call ("get_loop_section");
    EXPECT_FALSE ((bool) cleared["enabled"]);
    EXPECT_EQ ((double) cleared["startBeat"], 0.0);
    EXPECT_EQ ((double) cleared["endBeat"], 0.0);
}

TEST_F (TransportCommands, PlayWhilePlayingDoesNotRestartAndStopStops)
{
    ASSERT_EQ (text ("play"), okReply);
    ASSERT_TRUE (transport().isPreviewPlaying());
    transport().setPreviewPlayheadBeat (5.0); // where playback has got to
    ASSERT_EQ (text ("play"), okReply);
    EXPECT_EQ (transport().getPreviewPlayheadBeat(), 5.0) << "a restart would go back to the start beat";
    EXPECT_TRUE ((bool) call ("get_transport")["playing"]);

    ASSERT_EQ (text ("stop"), okReply);
    EXPECT_FALSE (transport().isPreviewPlaying());
    ASSERT_EQ (text ("stop"), okReply) << "stopping a stopped transport is no error";
}

TEST_F (TransportCommands, SetPlayheadTakesAnyBeatAndTellsTheGenerator)
{
    transport().previewResyncPending.store (false);
    ASSERT_EQ (text ("set_playhead", "{\"beats\":-2.5}"), okReply);
    EXPECT_EQ (transport().getPreviewPlayheadBeat(), -2.5);
    EXPECT_EQ (transport().getPreviewStartBeat(), -2.5);
    EXPECT_TRUE (transport().previewResyncPending.load());
    EXPECT_EQ ((double) call ("get_transport")["playheadBeats"], -2.5);

    ASSERT_EQ (text ("set_playhead"), okReply);
    EXPECT_EQ (transport().getPreviewPlayheadBeat(), 0.0) << "no beats: 0";
}

TEST_F (TransportCommands, PreviewNoteDefaultsAndItsDelayedStop)
{
    // Neither a note id nor a key: nothing is queued.
    ASSERT_EQ (text ("preview_note", "{\"velocity\":100}"), okReply);
    EXPECT_TRUE (zibrotest::pendingPreviews (queues()).empty());

    // A key at velocity 0 sounds at 80 on the selected track, until its stop.
    ASSERT_EQ (text ("preview_note", "{\"midiNote\":64,\"velocity\":0,\"durationMs\":60}"), okReply);
    const auto pending = zibrotest::pendingPreviews (queues());
    ASSERT_EQ (pending.size(), 1u);
    EXPECT_EQ (pending[0].midiNote, 64);
    EXPECT_EQ (pending[0].velocity, 80);
    EXPECT_EQ (pending[0].noteId, -1);
    EXPECT_TRUE (zibrotest::pumpUntil ([this] { return zibrotest::pendingPreviews (queues()).empty(); }, 5000))
        << "the delayed stop of the key ends its preview";

    // A stored note, at its own velocity when none is given.
    const int noteId = processor->getNotesAndLinks().addNoteWithParams (67, 0.0f, 1.0f, 90, 0);
    ASSERT_EQ (text ("preview_note", "{\"noteId\":" + juce::String (noteId) + ",\"durationMs\":60}"), okReply);
    ASSERT_EQ (zibrotest::pendingPreviews (queues()).size(), 1u);
    EXPECT_EQ (zibrotest::pendingPreviews (queues())[0].velocity, 90);
    EXPECT_TRUE (zibrotest::pumpUntil ([this] { return zibrotest::pendingPreviews (queues()).empty(); }, 5000));

    EXPECT_EQ (text ("preview_note", "{\"noteId\":999999}"), okReply) << "an unknown note is no error";
}

TEST_F (TransportCommands, SynthDebugSwitchesTheLoggingOnWithoutParameters)
{
    EXPECT_EQ (text ("set_synth_debug", "{\"enabled\":false}"), "\"note-on ADSR logging disabled\"");
    EXPECT_FALSE (SoundfontSynth::isNoteOnDebugLogging());
    EXPECT_FALSE ((bool) call ("get_synth_envelopes")["noteOnLogging"]);
    EXPECT_EQ (text ("set_synth_debug"), "\"note-on ADSR logging enabled\"");
    EXPECT_TRUE (SoundfontSynth::isNoteOnDebugLogging());
    EXPECT_TRUE ((bool) call ("get_synth_envelopes")["noteOnLogging"]);
    SoundfontSynth::setNoteOnDebugLogging (false);
}

TEST_F (TransportCommands, TransportTempoFollowsTheMapAtThePlayhead)
{
    struct Case
    {
        const char* what;
        TempoMap::Points points;
        double playhead;
        double tempo;
    } cases[] = {
        { "one point, wherever the playhead is", { { 4.0, 90.0 } }, 12.0, 90.0 },
        { "before the first point", { { 4.0, 90.0 }, { 8.0, 150.0 } }, 1.0, 90.0 },
        { "after the last point", { { 4.0, 90.0 }, { 8.0, 150.0 } }, 20.0, 150.0 },
        { "a quarter of the way along a ramp", { { 4.0, 90.0 }, { 8.0, 150.0 } }, 5.0, 105.0 },
        { "between points, the next ones ignored", { { 0.0, 100.0 }, { 4.0, 120.0 }, { 4.0, 180.0 }, { 8.0, 60.0 } }, 2.0, 110.0 },
        { "after two points on one beat, from the later of them", { { 0.0, 100.0 }, { 4.0, 120.0 }, { 4.0, 180.0 }, { 8.0, 60.0 } },
          6.0, 120.0 },
    };
    for (const auto& c : cases)
    {
        transport().getTempoMapForEdit().setPoints (c.points);
        transport().setPreviewPlayheadBeat (c.playhead);
        const auto reply = call ("get_transport");
        ASSERT_TRUE (reply.isObject()) << c.what;
        EXPECT_NEAR ((double) reply["tempoMapBpm"], c.tempo, 1e-9) << c.what;
        EXPECT_EQ ((int) reply["tempoMapPoints"], (int) c.points.size()) << c.what;
    }
    // A map never written reads 120 everywhere; the processor's own map
    // always holds a point, so the reading rule is checked on its own.
    EXPECT_EQ (TempoMap::getTempoAtBeatImpl ({}, 7.0), 120.0);

    const auto reply = call ("get_transport");
    const char* keys[] = { "playing", "playheadBeats", "shuttleRate", "bpm", "previewBpm", "tempoMapBpm",
                           "tempoMapPoints", "loopEnabled", "loopStartBeat", "loopEndBeat" };
    const auto& properties = reply.getDynamicObject()->getProperties();
    ASSERT_EQ (properties.size(), (int) std::size (keys));
    for (int i = 0; i < properties.size(); ++i)
        EXPECT_EQ (properties.getName (i).toString(), juce::String (keys[i]));
}

TEST_F (TransportCommands, PlayingVoicesListWhatTheTransportSounds)
{
    const auto idle = call ("get_playing_voices");
    EXPECT_EQ ((int) idle["synthVoiceCount"], 0);
    EXPECT_EQ ((int) idle["generatedNoteCount"], 0);
    EXPECT_EQ ((int) idle["previewGeneratedNoteCount"], 0);
    ASSERT_TRUE (idle["synthVoices"].isArray());

    const int noteId = processor->getNotesAndLinks().addNoteWithParams (62, 0.0f, 8.0f, 100,
                                                                        processor->getTrackSettings().getSelectedTrackId());
    auto& audio = *processor;
    audio.prepareToPlay (48000.0, 512);
    ASSERT_EQ (text ("play"), okReply);
    juce::AudioBuffer<float> buffer (audio.getTotalNumOutputChannels(), 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 8; ++block)
    {
        buffer.clear();
        midi.clear();
        audio.processBlock (buffer, midi);
    }
    const auto playing = call ("get_playing_voices");
    const auto* notes = playing["previewGeneratedNotes"].getArray();
    ASSERT_NE (notes, nullptr);
    ASSERT_EQ ((int) playing["previewGeneratedNoteCount"], notes->size());
    ASSERT_EQ (notes->size(), 1);
    EXPECT_EQ ((int) (*notes)[0]["noteId"], noteId);
    EXPECT_EQ ((int) (*notes)[0]["midiNoteNumber"], 62);
    EXPECT_NEAR ((double) (*notes)[0]["endBeat"], 8.0, 1e-6);
    const auto* voices = playing["synthVoices"].getArray();
    ASSERT_NE (voices, nullptr);
    EXPECT_EQ ((int) playing["synthVoiceCount"], voices->size());
    for (const auto& v : *voices)
        EXPECT_EQ ((int) v["noteId"], noteId) << "only the one note sounds";
    ASSERT_EQ (text ("stop"), okReply);
    audio.releaseResources();
}

// More sounding notes than the room first reserved for the copy: the copy
// grows outside the lock and still lists every entry, in list order.
TEST_F (TransportCommands, PlayingVoicesListALongListWhole)
{
    queues().withTransportNotes (
        [] (Sonvale::preview::PreviewQueues::TransportLists& lists)
        {
            for (int i = 0; i < 300; ++i)
            {
                Sonvale::preview::PreviewGeneratedNote n;
                n.noteId = 1000 + i;
                n.midiNote = i % 128;
                n.trackId = 3;
                lists.sounding.push_back (n);
            }
        });
    const auto reply = call ("get_playing_voices");
    const auto* notes = reply["previewGeneratedNotes"].getArray();
    ASSERT_NE (notes, nullptr);
    ASSERT_EQ (notes->size(), 300);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ ((int) (*notes)[i]["noteId"], 1000 + i);
    EXPECT_EQ ((int) reply["previewGeneratedNoteCount"], 300);
    queues().withTransportNotes ([] (Sonvale::preview::PreviewQueues::TransportLists& lists) { lists.sounding.clear(); });
}

// In a host that plays, the notes the playback generator starts are listed
// from its own list, copied under that list's lock.
TEST (TransportCommandsInAHost, PlayingVoicesListTheNotesTheHostPlays)
{
    zibrotest::ScopedTempHome home;
    auto processor = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    CommandServer server ("ZibroCommandServer", 0, processor.get());
    ASSERT_TRUE (server.start (0));
    // A built-in synthesizer needs no file: its voice takes a slot of the table.
    const int track = processor->getTrackSettings().getSelectedTrackId();
    processor->getTrackInstruments().setTrackSynthType (track, Sonvale::SynthType::VirtualAnalog);
    const int noteId = processor->getNotesAndLinks().addNoteWithParams (65, 0.0f, 8.0f, 100, track);
    zibrotest::PlayingHost host;
    auto& audio = *processor;
    audio.setPlayHead (&host);
    audio.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (audio.getTotalNumOutputChannels(), 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 8; ++block)
    {
        buffer.clear();
        midi.clear();
        audio.processBlock (buffer, midi);
    }
    const auto reply = juce::JSON::parse (juce::String (commandstest::roundTrip (
        server.getPort(), "{\"method\":\"get_playing_voices\",\"id\":1,\"params\":{}}\n")))["result"];
    const auto* generated = reply["generatedNotes"].getArray();
    ASSERT_NE (generated, nullptr);
    ASSERT_EQ ((int) reply["generatedNoteCount"], generated->size());
    ASSERT_EQ (generated->size(), 1);
    const auto& g = (*generated)[0];
    EXPECT_EQ ((int) g["noteId"], noteId);
    EXPECT_EQ ((int) g["midiNoteNumber"], 65);
    EXPECT_NEAR ((double) g["startBeat"], 0.0, 1e-6);
    EXPECT_NEAR ((double) g["endBeat"], 8.0, 1e-6);
    const auto* voices = reply["synthVoices"].getArray();
    ASSERT_NE (voices, nullptr);
    ASSERT_EQ ((int) reply["synthVoiceCount"], voices->size());
    ASSERT_EQ (voices->size(), 1);
    EXPECT_EQ ((int) (*voices)[0]["noteId"], noteId);
    EXPECT_EQ ((int) (*voices)[0]["trackId"], track);
    EXPECT_TRUE ((bool) (*voices)[0]["usedVA"]);
    EXPECT_NEAR ((double) (*voices)[0]["frequency"], 440.0 * std::pow (2.0, (65 - 69) / 12.0), 0.01);
    const auto& properties = g.getDynamicObject()->getProperties();
    const char* keys[] = { "noteId", "midiNoteNumber", "channel", "startBeat", "endBeat", "tuningSemitones", "zodaNoteId",
                           "usedDx7", "usedSoundfont", "usedVA", "usedVST3" };
    ASSERT_EQ (properties.size(), (int) std::size (keys));
    for (int i = 0; i < properties.size(); ++i)
        EXPECT_EQ (properties.getName (i).toString(), juce::String (keys[i]));
    audio.releaseResources();
    audio.setPlayHead (nullptr);
}

TEST (TransportCommandParts, EnvelopeRecordsCarryTheAppliedEnvelopeOnlyWhenThereIsOne)
{
    SoundfontSynth::EnvelopeDebugInfo record;
    record.voiceId = 3;
    record.engine = "sf2";
    record.reqAttack = 0.25f;
    const char* common[] = { "voiceId", "trackId", "midiNote", "channel", "engine", "active", "releasing", "reqAttack",
                             "reqDecay", "reqSustain", "reqRelease", "haveApplied" };
    const char* applied[] = { "appAttack", "appDecay", "appSustain", "appRelease", "segment", "level" };
    const char* fades[] = { "fadeInSamplesRemaining", "fadeInTotalSamples" };
    for (const bool haveApplied : { false, true })
    {
        record.haveApplied = haveApplied;
        const auto v = zibro::commands::envelopeRecordToVar (record);
        std::vector<juce::String> expected (std::begin (common), std::end (common));
        if (haveApplied)
            expected.insert (expected.end(), std::begin (applied), std::end (applied));
        expected.insert (expected.end(), std::begin (fades), std::end (fades));
        const auto& properties = v.getDynamicObject()->getProperties();
        ASSERT_EQ ((size_t) properties.size(), expected.size()) << haveApplied;
        for (int i = 0; i < properties.size(); ++i)
            EXPECT_EQ (properties.getName (i).toString(), expected[(size_t) i]) << haveApplied;
        EXPECT_EQ ((double) v["reqAttack"], 0.25);
        EXPECT_EQ (v["engine"].toString(), "sf2");
    }
}

// A long preview whose processor goes before its stop fires: the stop finds
// the processor's alive flag down and touches nothing.
TEST (TransportCommandsLifetime, APreviewStopAfterTheProcessorWentDoesNothing)
{
    zibrotest::ScopedTempHome home;
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    auto server = std::make_unique<CommandServer> ("ZibroCommandServer", 0, processor.get());
    ASSERT_TRUE (server->start (0));
    const auto reply = commandstest::roundTrip (server->getPort(),
                                                "{\"method\":\"preview_note\",\"id\":1,\"params\":{\"midiNote\":60,"
                                                "\"durationMs\":150}}\n");
    ASSERT_EQ (juce::JSON::parse (juce::String (reply))["result"].toString(), okReply) << reply;
    const int noteId = processor->getNotesAndLinks().addNoteWithParams (60, 0.0f, 1.0f, 100, 0);
    server->dispatch ("preview_note", juce::JSON::parse ("{\"noteId\":" + juce::String (noteId) + ",\"durationMs\":150}"));
    server.reset();
    processor.reset();
    const auto until = juce::Time::getMillisecondCounter() + 400;
    zibrotest::pumpUntil ([until] { return juce::Time::getMillisecondCounter() > until; }, 2000);
    SUCCEED();
}
} // namespace
