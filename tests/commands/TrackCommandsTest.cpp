// The track listing and track setting commands on a real processor: ids that
// survive a removal, the keys that depend on the instrument, the envelope
// merge, clamps, toggles, the track limits and which requests take undo steps.

#include "TcpClient.h"

#include "commands/CommandServer.h"
#include "effects/EffectChain.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackEffectChains.h"
#include "processor/TrackSettings.h"
#include "support/UndoDepth.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

namespace
{
// Commands go straight to the server's dispatch on the test thread, and the replies are compared
// as text or parsed as JSON; only the last test opens a port and uses a socket. Results are
// checked through get_tracks and also in the processor's own track settings, which some tests
// write directly to set up a state. Undo depth is compared around single commands to tell which of
// them record a step. The fixture's members depend on each other in declaration order: the
// temporary home, then the processor, then the server that points at it.
class TrackCommands : public ::testing::Test
{
protected:
    // The default is an empty object, so a command run without JSON is one with no parameters
    // given.
    juce::String run (const char* method, const juce::String& json = "{}") { return server.dispatch (method, juce::JSON::parse (json)); }
    juce::var object (const char* method, const juce::String& json = "{}") { return juce::JSON::parse (run (method, json)); }

    int addTrack() { return (int) object ("add_track")["trackId"]; }
    // Goes from id to position, since the two differ once a track has been removed. The id must
    // belong to an existing track, because the index is used unchecked. The reference is to the
    // live track, so writing to it changes the processor.
    Sonvale::Track& track (int id)
    {
        auto& settings = processor->getTrackSettings();
        return settings.getTracksForEdit()[(std::size_t) settings.trackIndexForId (id)];
    }
    // An id that is not listed gives a void value, on which hasProperty is false; a test for an
    // absent key therefore needs another check that the track was found.
    juce::var listed (int id)
    {
        // Held in a local because the loop walks the array inside it.
        const auto all = object ("get_tracks");
        for (const auto& t : *all.getArray())
            if ((int) t["trackId"] == id)
                return t;
        return {};
    }
    std::size_t undoSteps() const { return zibrotest::undoDepth (*processor); }

    // Declared first, so it is in place before the processor is created and is removed only after
    // the processor is gone.
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> processor = createProcessor (ProcessorFlavour::standaloneProgram());
    // Takes a plain pointer to the processor; being declared last, the server is destroyed first
    // and never outlives it.
    CommandServer server { "ZibroCommandServer", 0, processor.get() };
};

TEST_F (TrackCommands, AfterARemovalEachTrackKeepsItsIdAndItsOwnValues)
{
    // The processor starts with track 0, so the first added track gets id 1.
    ASSERT_EQ (addTrack(), 1);
    ASSERT_EQ (addTrack(), 2);
    ASSERT_EQ (run ("set_track_volume", "{\"trackId\":2,\"volume\":0.25}"), "\"ok\"");
    run ("set_track_adsr", "{\"trackId\":2,\"attack\":0.1,\"decay\":0.2,\"sustain\":0.3,\"release\":0.4}");
    run ("set_track_reverb", "{\"trackId\":2,\"size\":0.7,\"mix\":0.6}");
    run ("set_track_volume", "{\"trackId\":0,\"volume\":0.9}");
    // Id and position are still equal here, 2 and 2. The removal below moves this track to
    // position 1, and its chain has to come along.
    processor->getTrackEffectChains().getEffectChain (2)->addEffect ("Gain");
    processor->getTrackSettings().setSelectedTrackId (2);

    // Removing the middle track is what separates ids from positions: id 2 is then found at
    // all[1].
    ASSERT_EQ (object ("remove_track", "{\"trackId\":1}")["removed"].toString(), "1");
    const auto all = object ("get_tracks");
    ASSERT_EQ (all.size(), 2);
    EXPECT_EQ ((int) all[0]["trackId"], 0);
    EXPECT_EQ ((int) all[1]["trackId"], 2);
    const auto second = all[1];
    EXPECT_FLOAT_EQ ((float) second["volume"], 0.25f);
    EXPECT_FLOAT_EQ ((float) all[0]["volume"], 0.9f);
    EXPECT_FLOAT_EQ ((float) second["adsr"]["release"], 0.4f);
    EXPECT_FLOAT_EQ ((float) second["effectiveAdsr"]["attack"], 0.1f);
    EXPECT_FLOAT_EQ ((float) second["reverb"]["mix"], 0.6f);
    // The selection was made by id, so it must stay with track 2 after the move.
    EXPECT_TRUE ((bool) second["selected"]);
    EXPECT_FALSE ((bool) all[0]["selected"]);
    ASSERT_EQ (second["effects"].size(), 1);
    EXPECT_EQ (second["effects"][0]["name"].toString(), "Gain");
    EXPECT_EQ (second["effects"][0]["type"].toString(), "airwindows");
    EXPECT_FALSE (all[0].hasProperty ("effects")) << "an empty chain lists no effects key";
}

TEST_F (TrackCommands, InstrumentKeysAppearOnlyForTheirTypeAndValue)
{
    struct Case
    {
        Sonvale::SynthType type;
        const char* name;
        // A pointer to member lets each row say which string of the track it fills.
        juce::String Sonvale::Track::*field;
        const char* value;
        const char* key; // present exactly when value is not empty
    } cases[] = {
        { Sonvale::SynthType::HostedVST3, "vst3", &Sonvale::Track::vst3PluginId, "", "vst3PluginId" },
        { Sonvale::SynthType::HostedVST3, "vst3", &Sonvale::Track::vst3PluginId, "VST3-abc", "vst3PluginId" },
        { Sonvale::SynthType::Utau, "utau", &Sonvale::Track::utauVoicebankName, "", "utauVoicebank" },
        { Sonvale::SynthType::Utau, "utau", &Sonvale::Track::utauVoicebankName, "Teto", "utauVoicebank" },
        { Sonvale::SynthType::DiffSinger, "diffsinger", &Sonvale::Track::dsSpeaker, "", "dsSpeaker" },
        { Sonvale::SynthType::DiffSinger, "diffsinger", &Sonvale::Track::dsSpeaker, "alto", "dsSpeaker" },
        { Sonvale::SynthType::SoundFont, "soundfont", &Sonvale::Track::vst3PluginId, "VST3-abc", "vst3PluginId" },
    };
    for (const auto& c : cases)
    {
        auto& t = track (0);
        // A fresh track clears what the previous row set, such as a plugin id that would otherwise
        // carry over into the next type.
        t = Sonvale::Track (0);
        t.synthType = c.type;
        t.*c.field = c.value;
        const auto listedTrack = listed (0);
        SCOPED_TRACE (juce::String (c.name) + " " + c.value);
        EXPECT_EQ (listedTrack["synthType"].toString(), c.name);
        // A filled field is not enough, the type must use it too: the SoundFont row stores a
        // plugin id and still expects no key.
        const bool expected = juce::String (c.value).isNotEmpty() && c.type != Sonvale::SynthType::SoundFont;
        EXPECT_EQ (listedTrack.hasProperty (c.key), expected);
        EXPECT_FALSE (listedTrack.hasProperty ("dx7Enhanced"));
    }

    auto& fm = track (0);
    fm.synthType = Sonvale::SynthType::FM;
    fm.dx7GlideTime = 0.25f;
    fm.dx7FilterCutoff = 2000.0f;
    const auto t = listed (0);
    EXPECT_EQ (t["synthType"].toString(), "dx7");
    EXPECT_FLOAT_EQ ((float) t["dx7Enhanced"]["glideTime"], 0.25f);
    // The glide time is listed twice, nested under dx7Enhanced and as a flat key, and both must
    // agree.
    EXPECT_FLOAT_EQ ((float) t["dx7GlideTime"], 0.25f);
    EXPECT_FLOAT_EQ ((float) t["dx7Enhanced"]["filter"]["cutoff"], 2000.0f);
    EXPECT_FALSE ((bool) t["dx7Enhanced"]["modMatrixActive"]);
    // Keys follow the documented order: the flat FM keys come before muted.
    const auto keys = t.getDynamicObject()->getProperties();
    // indexOf gives -1 for a missing key, which would pass on the left side of these comparisons.
    // Both keys on the left were read with their values above, so they are known to be present.
    EXPECT_LT (keys.indexOf ("dx7GlideTime"), keys.indexOf ("muted"));
    EXPECT_LT (keys.indexOf ("synthType"), keys.indexOf ("dx7PatchIndex"));
}

// The rows build on each other, so their order matters. A negative component counts as not given:
// release -2 keeps 0.4, while sustain 0 is a real value and is stored. When no component is given,
// all four go back to -1, whether they are negative or simply absent.
TEST_F (TrackCommands, AnEnvelopeRequestKeepsTheComponentsItDoesNotGive)
{
    run ("set_track_adsr", "{\"trackId\":0,\"attack\":0.1,\"decay\":0.2,\"sustain\":0.3,\"release\":0.4}");
    struct Case
    {
        const char* request;
        // Attack, decay, sustain and release, in that order, as getTrackADSR returns them.
        std::array<float, 4> after;
    } cases[] = {
        { "{\"trackId\":0,\"attack\":0.5}", { 0.5f, 0.2f, 0.3f, 0.4f } },
        { "{\"trackId\":0,\"sustain\":0,\"release\":-2}", { 0.5f, 0.2f, 0.0f, 0.4f } },
        { "{\"trackId\":0,\"attack\":-1,\"decay\":-1,\"sustain\":-1,\"release\":-1}", { -1, -1, -1, -1 } },
        { "{\"trackId\":0,\"decay\":0.7}", { -1, 0.7f, -1, -1 } },
        { "{\"trackId\":0}", { -1, -1, -1, -1 } },
    };
    for (const auto& c : cases)
    {
        const auto before = undoSteps();
        EXPECT_EQ (run ("set_track_adsr", c.request), "\"ok\"");
        // Even the request that names no component takes one step.
        EXPECT_EQ (undoSteps(), before + 1) << c.request;
        const auto stored = processor->getTrackSettings().getTrackADSR (0);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ (stored[(std::size_t) i], c.after[(std::size_t) i]) << c.request << " component " << i;
    }
}

TEST_F (TrackCommands, LaneHeightIsClampedAndTakesNoUndoStep)
{
    // The stored scale stays within 1 to 5, so both 0.2 and -3 end at 1.
    const std::pair<const char*, float> cases[] = { { "9", 5.0f }, { "0.2", 1.0f }, { "2.5", 2.5f }, { "-3", 1.0f } };
    for (const auto& [scale, stored] : cases)
    {
        const auto before = undoSteps();
        EXPECT_EQ (run ("set_track_lane_height", juce::String ("{\"trackId\":0,\"scale\":") + scale + "}"), "\"ok\"");
        EXPECT_FLOAT_EQ (track (0).laneHeightScale, stored) << scale;
        EXPECT_EQ (undoSteps(), before);
    }
    // An unknown track is answered with ok here, unlike the mute and solo commands, which refuse
    // it.
    EXPECT_EQ (run ("set_track_lane_height", "{\"trackId\":42,\"scale\":3}"), "\"ok\"");
}

TEST_F (TrackCommands, MuteAndSoloToggleWithoutAFlagAndRefuseUnknownTracks)
{
    for (const char* key : { "muted", "soloed" })
    {
        const auto method = juce::String ("set_track_") + key;
        // The pointer from toRawUTF8 belongs to method, which therefore has to live as long as the
        // calls that use it.
        const auto first = object (method.toRawUTF8(), "{\"trackId\":0}");
        // The flag starts false, so the first call without one turns it on and the second turns it
        // off again. The next two calls give a value, which is set as it stands.
        EXPECT_TRUE ((bool) first[key]) << key;
        EXPECT_EQ ((int) first["trackId"], 0);
        EXPECT_FALSE ((bool) object (method.toRawUTF8(), "{\"trackId\":0}")[key]) << key;
        EXPECT_TRUE ((bool) object (method.toRawUTF8(), juce::String ("{\"trackId\":0,\"") + key + "\":true}")[key]);
        // The exact spacing of the text reply.
        EXPECT_EQ (run (method.toRawUTF8(), juce::String ("{\"trackId\":0,\"") + key + "\":false}"),
                   juce::String ("{\"ok\": true, \"trackId\": 0, \"") + key + "\": false}");
        const auto before = undoSteps();
        EXPECT_EQ (run (method.toRawUTF8(), "{\"trackId\":7}"), "\"invalid trackId\"");
        EXPECT_EQ (undoSteps(), before) << "a refused toggle takes no step";
    }
}

TEST_F (TrackCommands, TheTrackListNeverGrowsPastItsLimitNorShrinksToNothing)
{
    const auto beforeRemove = undoSteps();
    EXPECT_EQ (run ("remove_track", "{\"trackId\":0}"), "{\"ok\": true, \"removed\": 0}");
    EXPECT_EQ (undoSteps(), beforeRemove) << "the only track stays, without a step";
    // A missing id is refused here, whereas the volume and pan setters fall back on track 0.
    EXPECT_EQ (run ("remove_track", "{}"), "\"invalid trackId\"");

    // A trackCount of 2 also confirms that the removal above left the first track in place.
    const auto reply = run ("add_track");
    EXPECT_EQ (reply, "{\"ok\": true, \"trackId\": 1, \"trackCount\": 2}");
    while (processor->getTrackSettings().getNumTracks() < 256)
        ASSERT_GE (addTrack(), 0);
    // Read only after the list is full, so that the steps of the additions are not counted.
    const auto before = undoSteps();
    EXPECT_EQ (run ("add_track"), "\"max tracks reached\"");
    EXPECT_EQ (processor->getTrackSettings().getNumTracks(), 256);
    EXPECT_EQ (undoSteps(), before);
}

TEST_F (TrackCommands, MasterVolumeAnswersWhatWasStored)
{
    // Without a volume the command stores 0.8 rather than keeping the 0.5 of the row before.
    const std::pair<const char*, double> cases[] = { { "{\"volume\":1.7}", 1.0 }, { "{\"volume\":-2}", 0.0 },
                                                     { "{\"volume\":0.5}", 0.5 }, { "{}", 0.8 } };
    for (const auto& [request, stored] : cases)
    {
        EXPECT_NEAR ((double) object ("set_master_volume", request)["volume"], stored, 1e-6) << request;
        // A second command reads the value back, so an answer that differed from the stored volume
        // would show.
        EXPECT_NEAR ((double) object ("get_master_volume")["volume"], stored, 1e-6) << request;
    }
    // The exact text is checked because the tolerance above would also accept 0.800000011920929,
    // which is what a float of 0.8 becomes as a double.
    EXPECT_EQ (run ("set_master_volume", "{\"volume\":1.7}"), "{\"volume\": 1}");
    EXPECT_EQ (run ("set_master_volume", "{\"volume\":0.8}"), "{\"volume\": 0.8}");
}

// These setters answer ok and record a step before it matters whether the track exists. The mute
// and solo toggles behave differently: an unknown id gets an error and no step.
TEST_F (TrackCommands, SettersTakeTheirUndoStepEvenForAnUnknownTrack)
{
    const char* requests[][2] = {
        { "set_track_volume", "{\"trackId\":99,\"volume\":0.1}" },
        { "set_track_pan", "{\"trackId\":99,\"pan\":0.5}" },
        { "set_track_name", "{\"trackId\":99,\"name\":\"x\"}" },
        { "set_track_adsr", "{\"trackId\":99,\"attack\":0.1}" },
        { "set_track_reverb", "{\"trackId\":99}" },
    };
    // Kept to show that id 99 does not end up changing the first track.
    const float volumeBefore = processor->getTrackSettings().getTrackVolume (0);
    for (const auto& r : requests)
    {
        const auto before = undoSteps();
        EXPECT_EQ (run (r[0], r[1]), "\"ok\"") << r[0];
        EXPECT_EQ (undoSteps(), before + 1) << r[0];
    }
    EXPECT_FLOAT_EQ (processor->getTrackSettings().getTrackVolume (0), volumeBefore) << "no track changed";
    // Compared with a newly made track, so the default name need not be spelled out here.
    EXPECT_EQ (track (0).name, Sonvale::Track (0).name);
}

// No request names a track, so they also show that a missing trackId means track 0. Pan is limited
// to -1 at the low end, while the reverb mix stops at 0.
TEST_F (TrackCommands, ValuesAreClampedByTheProcessor)
{
    run ("set_track_volume", "{\"volume\":3}");
    run ("set_track_pan", "{\"pan\":-4}");
    run ("set_track_reverb", "{\"size\":2,\"mix\":-1}");
    const auto t = listed (0);
    EXPECT_FLOAT_EQ ((float) t["volume"], 1.0f);
    EXPECT_FLOAT_EQ ((float) t["pan"], -1.0f);
    EXPECT_FLOAT_EQ ((float) t["reverb"]["size"], 1.0f);
    EXPECT_FLOAT_EQ ((float) t["reverb"]["mix"], 0.0f);
}

TEST_F (TrackCommands, EveryTrackCommandAnswersARealClient)
{
    ASSERT_TRUE (server.start (0));
    // The order counts at the end: track 1 exists only once add_track has run, so remove_track
    // must follow it.
    const char* requests[][2] = {
        { "get_tracks", "{}" }, { "set_track_volume", "{\"volume\":0.3}" }, { "set_track_pan", "{\"pan\":0.1}" },
        { "set_track_lane_height", "{\"scale\":2}" }, { "set_track_name", "{\"name\":\"Lead\"}" },
        { "open_instrument_editor", "{}" }, { "close_instrument_editor", "{}" }, { "set_track_adsr", "{\"attack\":0.2}" },
        { "set_track_reverb", "{\"mix\":0.2}" }, { "set_track_muted", "{}" }, { "set_track_soloed", "{}" },
        { "set_master_volume", "{\"volume\":0.6}" }, { "get_master_volume", "{}" }, { "add_track", "{}" },
        { "remove_track", "{\"trackId\":1}" },
    };
    for (const auto& r : requests)
    {
        // roundTrip opens a new connection for each request and pumps the message loop meanwhile.
        // Blocking this thread instead would leave a command that needs the message thread
        // waiting.
        const auto reply = commandstest::roundTrip (
            server.getPort(), std::string ("{\"method\":\"") + r[0] + "\",\"id\":3,\"params\":" + r[1] + "}\n");
        const auto parsed = juce::JSON::parse (juce::String (reply));
        ASSERT_TRUE (parsed.hasProperty ("result")) << r[0] << ": " << reply;
        const auto result = parsed["result"];
        // A failure can come as text beginning with "error" or as an object with an error key, so
        // both forms are ruled out.
        EXPECT_FALSE (result.toString().startsWith ("error")) << r[0] << ": " << reply;
        EXPECT_FALSE (result.hasProperty ("error")) << r[0] << ": " << reply;
    }
    // The replies alone do not show that anything was stored, so three results are read from the
    // processor. The count is 1 because the added track was removed again.
    EXPECT_EQ (track (0).name, "Lead");
    EXPECT_FLOAT_EQ (track (0).laneHeightScale, 2.0f);
    EXPECT_EQ (processor->getTrackSettings().getNumTracks(), 1);
}
} // namespace
