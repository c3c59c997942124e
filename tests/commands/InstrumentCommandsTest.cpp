// The instrument assignment and catalogue commands on a real processor: the
// FM groups that apply only when given, the external switch, node-graph XML
// from outside, FM preset numbering over a cartridge file, wavetables and the
// FM modulation matrix.

#include "TcpClient.h"

#include "commands/CommandServer.h"
#include "graph/GraphDoc.h"
#include "graph/GraphXml.h"
#include "graph/NodeRegistry.h"
#include "graph/engine/HostedNodes.h"
#include "log/DebugLog.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProjectSession.h"
#include "processor/SessionGraphs.h"
#include "processor/GraphInstrument.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "support/UndoDepth.h"
#include "support/ScopedTempHome.h"
#include "synth/fm/Dx7ModMatrix.h"
#include "synth/va/Wavetable.h"
#include "userdata/ZibroPaths.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// A 32-voice bulk dump whose voices are named "<prefix> nn".
std::vector<std::uint8_t> cartridge (const char* prefix)
{
    // Six header bytes come before the voices, which is why the checksum loop below starts at
    // index 6.
    std::vector<std::uint8_t> m { 0xF0, 0x43, 0x00, 0x09, 0x20, 0x00 };
    for (int v = 0; v < 32; ++v)
    {
        // Each voice takes 128 bytes, zero unless set below. The operators take 17 bytes each, so
        // the last one starts at 17 * 5 = 85 and its highest byte written here is 100, clear of
        // the bytes set at 117 and above.
        std::vector<std::uint8_t> voice (128, 0);
        for (int op = 0; op < 6; ++op)
        {
            voice[(std::size_t) (17 * op + 8)] = 39;
            voice[(std::size_t) (17 * op + 14)] = 99;
            voice[(std::size_t) (17 * op + 15)] = 2;
        }
        voice[117] = 24;
        char name[11];
        // The prefix is padded or cut to four characters so that names line up: "Bank" with voice
        // 7 gives "Bank 07" and trailing spaces.
        std::snprintf (name, sizeof (name), "%-4.4s %02d  ", prefix, v);
        // The name fills the end of the voice: 118 + 10 is exactly 128.
        std::memcpy (voice.data() + 118, name, 10);
        m.insert (m.end(), voice.begin(), voice.end());
    }
    unsigned sum = 0;
    for (std::size_t i = 6; i < m.size(); ++i)
        sum += m[i];
    // The checksum brings the low seven bits of the voice sum to zero. A sum of 130 leaves 2, so
    // 126 is added and 256 is a multiple of 128. The outer mask turns 128 into 0 when the sum is a
    // multiple already, which keeps the byte within seven bits.
    m.push_back ((std::uint8_t) ((128 - (sum & 0x7F)) & 0x7F));
    m.push_back (0xF7);
    return m;
}

// Gives each test its own processor and command server in a temporary home. Most tests call the
// commands through dispatch, with no socket, and then read the processor directly to see what the
// command really changed.
class InstrumentCommands : public ::testing::Test
{
protected:
    // Returns the reply text untouched, so a plain text reply still has its quotes and is compared
    // as "\"ok\"".
    juce::String run (const char* method, const juce::String& json = "{}") { return server.dispatch (method, juce::JSON::parse (json)); }
    // Parses the reply for tests that look at members. A reply that does not parse gives a void
    // value, which the isArray and size checks then catch.
    juce::var object (const char* method, const juce::String& json = "{}") { return juce::JSON::parse (run (method, json)); }

    // Gives the processor's own track, not a copy, so a test can set fields before a command and
    // see its writes afterwards. The id must belong to an existing track, because the index found
    // is used without a check.
    Sonvale::Track& track (int id)
    {
        auto& settings = processor->getTrackSettings();
        return settings.getTracksForEdit()[(std::size_t) settings.trackIndexForId (id)];
    }
    std::size_t undoSteps() const { return zibrotest::undoDepth (*processor); }

    // The order of these three members matters. The home exists before the processor is built and
    // outlives it, and the server, which holds a plain pointer to the processor, is destroyed
    // first.
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> processor = createProcessor (ProcessorFlavour::standaloneProgram());
    CommandServer server { "ZibroCommandServer", 0, processor.get() };
};

TEST_F (InstrumentCommands, AnFmAssignmentAppliesOnlyTheGroupsItNames)
{
    auto& t = track (0);
    // Values that the first request does not mention. If the command wrote defaults for fields
    // left out of the request, the checks after it would see these change.
    t.dx7VoiceMode = 1;
    t.dx7GlideMode = 2;
    t.dx7UnisonVoices = 3;
    t.dx7FilterCutoff = 1234.0f;
    const auto before = undoSteps();
    EXPECT_EQ (run ("set_track_instrument", "{\"synthType\":\"dx7\",\"presetIndex\":3,\"dx7GlideTime\":0.5}"), "\"ok\"");
    EXPECT_EQ (t.synthType, Sonvale::SynthType::FM);
    EXPECT_EQ (t.dx7PatchIndex, 3);
    EXPECT_FLOAT_EQ (t.dx7GlideTime, 0.5f);
    EXPECT_EQ (t.dx7VoiceMode, 1);
    EXPECT_EQ (t.dx7GlideMode, 2);
    EXPECT_EQ (t.dx7UnisonVoices, 3);
    EXPECT_FLOAT_EQ (t.dx7FilterCutoff, 1234.0f);

    // Now names two of the fields the first request left alone, to show that they do change when
    // given, and leaves out the glide time that the first request set.
    run ("set_track_instrument", "{\"synthType\":\"dx7\",\"presetIndex\":3,\"dx7FilterCutoff\":800,\"dx7UnisonVoices\":4}");
    EXPECT_FLOAT_EQ (t.dx7FilterCutoff, 800.0f);
    EXPECT_EQ (t.dx7UnisonVoices, 4);
    EXPECT_FLOAT_EQ (t.dx7GlideTime, 0.5f) << "the voice group was not named";
    EXPECT_EQ (undoSteps(), before) << "instrument commands take no undo step";
}

TEST_F (InstrumentCommands, TheExternalKeyOnlySwitchesTheExternalInstrument)
{
    auto& t = track (0);
    t.useExternalInstrument = false;
    const auto type = t.synthType;
    // The request names a synth type as well, and that part must have no effect: with the external
    // key present, the type stays as it was.
    EXPECT_EQ (run ("set_track_instrument", "{\"external\":true,\"synthType\":\"va\"}"), "\"ok\"");
    EXPECT_TRUE (t.useExternalInstrument);
    EXPECT_EQ (t.synthType, type);
}

TEST_F (InstrumentCommands, ANodeGraphPatchFromBadOrTooDeepXmlIsTheDefaultPatch)
{
    // The opening and closing tags balance, so it is the depth of 3000 that sets this text apart
    // from XML that can be read.
    juce::String deep;
    for (int i = 0; i < 3000; ++i)
        deep << "<Graph>";
    for (int i = 0; i < 3000; ++i)
        deep << "</Graph>";
    // Patches are compared through their XML text, which covers the whole written content without
    // a field by field comparison.
    const auto defaultXml = Sonvale::grid::toXml (*SessionGraphs::makeDefaultGraphInstrumentDoc())->toString();
    for (const auto& xml : { juce::String ("not xml at all <"), deep, juce::String() })
    {
        // The parsed object is written with a single closing brace, and that brace is replaced by
        // the graphXml member and a new brace. JSON::toString escapes the patch text, so quotes
        // inside it cannot end the string early.
        EXPECT_EQ (run ("set_track_instrument", juce::JSON::toString (juce::JSON::parse ("{\"synthType\":\"nodegraph\"}"))
                                                    .replace ("}", ",\"graphXml\":" + juce::JSON::toString (xml) + "}")),
                   "\"ok\"");
        EXPECT_EQ (track (0).synthType, Sonvale::SynthType::NodeGraph);
        const auto* instrument = processor->getSessionGraphs().findTrackGraphInstrument (0);
        ASSERT_NE (instrument, nullptr);
        // No name was given in the request, so the patch gets this default one.
        EXPECT_EQ (instrument->name, "Patch");
        ASSERT_NE (instrument->doc, nullptr);
        EXPECT_EQ (Sonvale::grid::toXml (*instrument->doc)->toString(), defaultXml) << xml.substring (0, 20);
    }
    // A patch that reads is installed under its name.
    Sonvale::grid::GraphDoc empty;
    // An empty document is readable but differs from the default patch. The inequality below
    // therefore shows that the given patch was installed and not replaced by the default.
    const auto emptyXml = Sonvale::grid::toXml (empty)->toString();
    run ("set_track_instrument", "{\"synthType\":\"nodegraph\",\"name\":\"Mine\",\"graphXml\":" + juce::JSON::toString (emptyXml) + "}");
    const auto* instrument = processor->getSessionGraphs().findTrackGraphInstrument (0);
    EXPECT_EQ (instrument->name, "Mine");
    EXPECT_NE (Sonvale::grid::toXml (*instrument->doc)->toString(), defaultXml);
}

TEST_F (InstrumentCommands, HostedNodesOfAPatchLoadOnlyScannedPlugins)
{
    namespace grid = Sonvale::grid;
    // Starting from the default patch leaves the hosted node as the only addition, so a refusal in
    // the log can come from that node alone.
    auto doc = SessionGraphs::makeDefaultGraphInstrumentDoc();
    const int node = grid::addNodeOfKind (*doc, "fx.hosted", 700, 120).value;
    grid::hostedplugin::Config config;
    config.pluginId = "VST3-Nothing-1234-5678";
    config.pluginPath = "/tmp/not-scanned/evil.vst3";
    // The node is looked up by the id that addNodeOfKind returned, so the test does not depend on
    // where the list puts new nodes. The payload has to be in place before the document is turned
    // into XML below.
    for (auto& n : doc->nodes)
        if (n.id.value == node)
            n.payload = grid::hostedplugin::toPayload (config);
    // Comes before the command, so that the refusal looked for below is not one left by earlier
    // work in this process.
    debuglog::resetProcessStateForTesting();

    // The command still answers ok: the patch itself is accepted, and the refusal of its plug-in
    // shows in the log only.
    EXPECT_EQ (run ("set_track_instrument", "{\"synthType\":\"nodegraph\",\"graphXml\":"
                                                + juce::JSON::toString (grid::toXml (*doc)->toString()) + "}"),
               "\"ok\"");
    EXPECT_TRUE (debuglog::writtenTextForTesting().contains (
        "[Hosted] refused plug-in not in the scanned list (node " + juce::String (node) + "): VST3-Nothing-1234-5678"))
        << "the patch's hosted node was offered to the host, which refused it";
    // A refused plug-in must leave no hosted scope behind.
    EXPECT_TRUE (processor->getPluginHosting().getHostedScopes().empty());
}

TEST_F (InstrumentCommands, AnEmptyTypeKeepsTheSoundFontAndTakesThePreset)
{
    auto& t = track (0);
    // Starts from another type, so that the change to SoundFont can be seen.
    t.synthType = Sonvale::SynthType::VirtualAnalog;
    const auto font = t.soundfontName;
    // An empty type selects the SoundFont synth. No font name is given, so the track's present
    // font must stay while the preset changes.
    EXPECT_EQ (run ("set_track_instrument", "{\"synthType\":\"\",\"presetIndex\":2}"), "\"ok\"");
    EXPECT_EQ (t.synthType, Sonvale::SynthType::SoundFont);
    EXPECT_EQ (t.soundfontName, font);
    EXPECT_EQ (t.soundfontPreset, 2);
    // An unknown type on a track id the test never made is answered with "ok" too, so this reply
    // alone does not tell that something changed.
    EXPECT_EQ (run ("set_track_instrument", "{\"synthType\":\"theremin\",\"trackId\":77}"), "\"ok\"");
}

TEST_F (InstrumentCommands, CataloguesListFontsPresetsAndWavetables)
{
    EXPECT_TRUE (object ("get_soundfonts").isArray());
    // An unknown font and a request without a font both give an empty list and not an error text,
    // so a client can loop over the reply either way.
    for (const char* request : { "{\"soundfontName\":\"No Such Font\"}", "{}" })
    {
        const auto presets = object ("get_presets", request);
        ASSERT_TRUE (presets.isArray()) << request;
        EXPECT_EQ (presets.size(), 0) << request;
    }

    // A second bank, set up here, supplies the expected names and their order, so the test needs
    // no list of its own.
    VA::WavetableBank bank;
    bank.init (44100.0);
    const auto names = bank.getTableNames();
    const auto tables = object ("get_wavetables");
    ASSERT_EQ (tables.size(), (int) names.size());
    // Without this check an empty list would pass, because the loop below would have nothing to
    // compare.
    ASSERT_GT (tables.size(), 0);
    for (int i = 0; i < tables.size(); ++i)
    {
        EXPECT_EQ ((int) tables[i]["index"], i);
        EXPECT_EQ (tables[i]["name"].toString(), juce::String (names[(std::size_t) i]));
    }
}

TEST_F (InstrumentCommands, FmPresetsAreNumberedAcrossBuiltInsAndCartridges)
{
    const auto folder = ZibroPaths::getDataDirectory().getChildFile ("DX7");
    ASSERT_TRUE (folder.createDirectory());
    const auto bytes = cartridge ("Bank");
    // The file has to be in the folder before the presets are asked for, or the list would hold
    // the built-in voices alone.
    ASSERT_TRUE (folder.getChildFile ("made.syx").replaceWithData (bytes.data(), bytes.size()));

    const auto presets = object ("get_dx7_presets");
    ASSERT_TRUE (presets.isArray());
    // The built-in voices are counted from the reply, so the test holds when their number changes.
    // If there were 40, the cartridge would take the indexes 40 to 71.
    int builtIns = 0;
    while (builtIns < presets.size() && presets[builtIns]["bank"].toString() == "Built-in")
        ++builtIns;
    // Stops the test here if the count is off, since the checks below index up to builtIns + 31.
    ASSERT_EQ (presets.size(), builtIns + 32) << "the built-in voices, then the cartridge's";
    for (int i = 0; i < presets.size(); ++i)
        EXPECT_EQ ((int) presets[i]["index"], i);
    EXPECT_EQ (presets[builtIns]["bank"].toString(), "made.syx");
    // The dump pads its names, so both ends are trimmed before comparing.
    EXPECT_EQ (presets[builtIns]["name"].toString().trim(), "Bank 00");
    EXPECT_EQ (presets[builtIns + 31]["name"].toString().trim(), "Bank 31");
}

TEST_F (InstrumentCommands, TheModulationMatrixReadsAndEditsBySlotAndLfo)
{
    const auto before = undoSteps();
    // No autosave may be pending yet, otherwise the check after the loop would not show that the
    // matrix edits asked for one.
    ASSERT_FALSE (processor->getProjectSession().isAutosavePending());
    // One edit and a check of the whole matrix as read back afterwards. The cases share one track
    // and run in order, so a check may rely on earlier edits: slot 2 still holds the "pan" of the
    // first case in the second. Moving or removing a case can break those after it.
    struct Case
    {
        const char* request;
        std::function<void (const juce::var& matrix)> check;
    } cases[] = {
        { "{\"slotIndex\":2,\"source\":\"lfo1\",\"dest\":\"pan\",\"amount\":0.5}",
          [] (const juce::var& m)
          {
              EXPECT_EQ (m["slots"][2]["source"].toString(), "lfo1");
              EXPECT_EQ (m["slots"][2]["dest"].toString(), "pan");
              EXPECT_DOUBLE_EQ ((double) m["slots"][2]["amount"], 0.5);
              EXPECT_TRUE ((bool) m["slots"][2]["active"]);
          } },
        { "{\"slotIndex\":9,\"source\":\"lfo1\",\"dest\":\"volume\"}",
          [] (const juce::var& m)
          {
              // Slot 9 is outside the eight slots, so nothing is written and slot 2 keeps its
              // destination.
              for (int i = 0; i < 8; ++i)
                  EXPECT_EQ (m["slots"][i]["dest"].toString(), i == 2 ? "pan" : "none") << "slot " << i;
          } },
        { "{\"slotIndex\":3,\"source\":\"velocity\"}",
          [] (const juce::var& m)
          {
              EXPECT_EQ (m["slots"][3]["source"].toString(), "velocity");
              EXPECT_FALSE ((bool) m["slots"][3]["active"]) << "no destination: inactive";
          } },
        { "{\"slotIndex\":4,\"source\":\"wobble\",\"dest\":\"op9_level\"}",
          [] (const juce::var& m)
          {
              // Names the matrix does not know are stored as "none" instead of being refused.
              EXPECT_EQ (m["slots"][4]["source"].toString(), "none");
              EXPECT_EQ (m["slots"][4]["dest"].toString(), "none");
          } },
        { "{\"lfoIndex\":1,\"rate\":0,\"bpmSync\":false,\"syncDivision\":0.5}",
          [] (const juce::var& m)
          {
              // The request also sets syncDivision to 0.5, which the next case relies on: it names
              // the shape alone and expects the rest to be kept.
              EXPECT_DOUBLE_EQ ((double) m["lfos"][1]["rate"], 0.0) << "stored as given";
              EXPECT_FALSE ((bool) m["lfos"][1]["bpmSync"]);
          } },
        { "{\"lfoIndex\":1,\"shape\":\"square\"}",
          [] (const juce::var& m)
          {
              EXPECT_EQ (m["lfos"][1]["shape"].toString(), "square");
              EXPECT_DOUBLE_EQ ((double) m["lfos"][1]["rate"], 0.0) << "kept";
              EXPECT_FALSE ((bool) m["lfos"][1]["bpmSync"]) << "kept";
              EXPECT_DOUBLE_EQ ((double) m["lfos"][1]["syncDivision"], 0.5) << "kept";
              EXPECT_EQ (m["lfos"][0]["shape"].toString(), "sine") << "the other LFO is untouched";
          } },
        { "{\"lfoIndex\":1,\"shape\":\"zigzag\"}",
          [] (const juce::var& m) { EXPECT_EQ (m["lfos"][1]["shape"].toString(), "sine"); } },
        { "{\"lfoIndex\":5,\"shape\":\"saw\"}",
          [] (const juce::var& m) { EXPECT_EQ (m["lfos"][1]["shape"].toString(), "sine") << "an index outside 0..1 changes nothing"; } },
        { "{\"slotIndex\":0,\"source\":\"modwheel\",\"dest\":\"volume\",\"clearAll\":true}",
          [] (const juce::var& m)
          {
              // The clearAll key wins over the slot edit in the same request: slot 0 ends as
              // "none" although "modwheel" was given for it.
              for (int i = 0; i < 8; ++i)
                  EXPECT_EQ (m["slots"][i]["source"].toString(), "none") << "slot " << i;
          } },
    };
    for (const auto& c : cases)
    {
        // Out-of-range indexes and unknown names get this same reply, so what an edit did can be
        // told only by reading the matrix back. The requests give no track, and the reply shows
        // that track 0 is used.
        EXPECT_EQ (run ("set_dx7_mod_matrix", c.request), "{\"ok\": true, \"trackId\": 0}") << c.request;
        const auto matrix = object ("get_dx7_mod_matrix");
        ASSERT_EQ ((int) matrix["trackId"], 0);
        // The sizes are asserted first, because the checks index all eight slots and both LFOs.
        ASSERT_EQ (matrix["slots"].size(), 8);
        ASSERT_EQ (matrix["lfos"].size(), 2);
        // Adds the request to the message of each failure inside the check function, which does
        // not know which case it serves.
        SCOPED_TRACE (c.request);
        c.check (matrix);
    }
    EXPECT_EQ (undoSteps(), before);
    EXPECT_TRUE (processor->getProjectSession().isAutosavePending()) << "a matrix edit is saved with the project";

    // The running LFO keeps its minimum rate while the stored one reads 0.
    const auto* live = processor->getTrackInstruments().getTrackFmModMatrix (0);
    ASSERT_NE (live, nullptr);
    EXPECT_FLOAT_EQ (live->getLFOParams (1).rate, 0.0f);

    // Track 12 does not exist, and reading and writing must both refuse it with the same text.
    for (const char* method : { "get_dx7_mod_matrix", "set_dx7_mod_matrix" })
        EXPECT_EQ (run (method, "{\"trackId\":12}"), "\"invalid trackId\"") << method;
}

TEST_F (InstrumentCommands, EveryInstrumentCommandAnswersARealClient)
{
    // Starts on port 0 and asks for the real one with getPort below, so the test does not depend
    // on a fixed port being free.
    ASSERT_TRUE (server.start (0));
    // Pairs of method and parameters, sent in this order over the socket. The first and the sixth
    // leave the state that is checked after the loop.
    const char* requests[][2] = {
        { "set_track_instrument", "{\"synthType\":\"va\"}" },
        { "get_soundfonts", "{}" },
        { "get_presets", "{\"soundfontName\":\"none\"}" },
        { "get_dx7_presets", "{}" },
        { "get_wavetables", "{}" },
        { "set_dx7_mod_matrix", "{\"slotIndex\":1,\"source\":\"aftertouch\",\"dest\":\"feedback\"}" },
        { "get_dx7_mod_matrix", "{}" },
    };
    for (const auto& r : requests)
    {
        // A request is one line of JSON, and the line break at its end belongs to it.
        const auto reply = commandstest::roundTrip (
            server.getPort(), std::string ("{\"method\":\"") + r[0] + "\",\"id\":3,\"params\":" + r[1] + "}\n");
        const auto parsed = juce::JSON::parse (juce::String (reply));
        ASSERT_TRUE (parsed.hasProperty ("result")) << r[0] << ": " << reply;
        // An error can come as a text starting with "error" or as an object with an error member,
        // so both forms are ruled out.
        EXPECT_FALSE (parsed["result"].toString().startsWith ("error")) << r[0] << ": " << reply;
        EXPECT_FALSE (parsed["result"].hasProperty ("error")) << r[0] << ": " << reply;
    }
    // Read from the processor itself: the requests sent over the socket must have reached the same
    // object, and the FM matrix edit must not have changed the synth type.
    EXPECT_EQ (track (0).synthType, Sonvale::SynthType::VirtualAnalog);
    EXPECT_EQ (processor->getTrackInstruments().getTrackFmModMatrix (0)->getSlot (1).dest, Dx7Mod::dstFeedback);
}
} // namespace
