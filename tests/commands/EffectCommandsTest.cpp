// The effect chain commands on a real processor: how a request names its
// chain and its entry, positions and ids, clamps, the refusals that still
// leave an undo step, the sidechain order warning and the catalogue filter.

#include "TcpClient.h"

#include "commands/CommandServer.h"
#include "effects/EffectChain.h"
#include "effects/library/AirwinRegistry.h"
#include "graph/GraphDoc.h"
#include "log/DebugLog.h"
#include "userdata/ZibroPaths.h"
#include "graph/engine/ZibroGraphEngine.h"
#include "playback/SampleChainTable.h"
#include "processor/BlockRenderContext.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackEffectChains.h"
#include "processor/TrackSettings.h"
#include "support/UndoDepth.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

namespace
{
// Sends effect chain requests as JSON text to a command server and checks both the reply and the
// processor state behind it. The tests call dispatch directly, with no socket, until the last one
// starts the server and goes over TCP. Chains and undo depth are read straight from the processor
// the server edits, so a request's result is seen without trusting a second command. The fixture
// builds home, processor and server in that order and destroys them in reverse, which keeps the
// server's raw processor pointer valid for as long as the server lives.
class EffectCommands : public ::testing::Test
{
protected:
    // Returns the reply as raw JSON text, so a plain string reply still has its quotes: the tests
    // compare with "\"ok\"", not "ok".
    juce::String run (const char* method, const juce::String& json = "{}") { return server.dispatch (method, juce::JSON::parse (json)); }
    // For replies that are objects or arrays. An error reply parses to a string, and looking up a
    // key in that gives a void value that casts to 0 or false.
    juce::var object (const char* method, const juce::String& json = "{}") { return juce::JSON::parse (run (method, json)); }

    // The chain params select, with one more key.
    static juce::String with (const juce::String& selection, const juce::String& more)
    {
        // An empty object has no key to put a comma after, and "{,...}" would not parse. Any other
        // selection must end in its closing brace: {"trackId":0} loses the brace, then gains a
        // comma, the new key and a new brace.
        if (selection == "{}")
            return "{" + more + "}";
        return selection.dropLastCharacters (1) + "," + more + "}";
    }

    juce::var add (const juce::String& selection, const char* name, int position = -1)
    {
        // The name goes into the JSON unescaped, so it must hold no quotes or backslashes. The
        // default position of -1 appends.
        return object ("add_effect", with (selection, "\"effectName\":\"" + juce::String (name) + "\",\"position\":" + juce::String (position)));
    }

    // Dereferences without a check, so the id must belong to a track that has a chain.
    AirwindowsEffectChain& chainOf (int trackId) { return *processor->getTrackEffectChains().getEffectChain (trackId); }
    // Null when the path has no chain yet. This lookup does not make one, so tests can use it to
    // see whether a command did.
    AirwindowsEffectChain* sampleChain (const juce::String& path) { return processor->getRenderContext().getSampleChains().find (path); }
    std::size_t undoSteps() const { return zibrotest::undoDepth (*processor); }

    // The log is cached per process: forget it, so this test's home holds it.
    static void freshDebugLog() { debuglog::resetProcessStateForTesting(); }
    static juce::String debugLog() { return debuglog::writtenTextForTesting(); }

    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> processor = createProcessor (ProcessorFlavour::standaloneProgram());
    CommandServer server { "ZibroCommandServer", 0, processor.get() };
};

TEST_F (EffectCommands, ARequestNamesItsChainByLevelTrackSampleOrNote)
{
    auto& settings = processor->getTrackSettings();
    ASSERT_EQ (settings.addTrack (false), 1);
    ASSERT_EQ (settings.addTrack (false), 2);
    // Track 1 is selected, not track 0, so a request without a trackId that fell back to the first
    // track would fail the "{}" case.
    settings.setSelectedTrackId (1);
    const int noteWithSample = processor->getNotesAndLinks().addNoteWithParams (60, 0.0f, 1.0f, 100, 0);
    const int plainNote = processor->getNotesAndLinks().addNoteWithParams (62, 2.0f, 1.0f, 100, 0);
    {
        // The note is edited under the notes lock, and the inner block releases it before any
        // request is dispatched.
        const auto lock = processor->getNotesAndLinks().lockNotes();
        processor->getNotesAndLinks().findNoteForEdit (noteWithSample)->editDetails().samplePath = "/samples/kick.wav";
    }
    auto& chains = processor->getTrackEffectChains();
    // The chain is a function because the sample chains do not exist until the request has run.
    // With tracks 0 to 2, id 99 is clamped to 2 and -7 to 0, while -1 and -3 pick the master and
    // the mix bus instead of being clamped.
    struct Case
    {
        juce::String selection;
        std::function<AirwindowsEffectChain*()> chain;
    } cases[] = {
        { "{\"level\":\"track\"}", [&] { return &chainOf (1); } },
        { "{}", [&] { return &chainOf (1); } },
        { "{\"trackId\":2}", [&] { return &chainOf (2); } },
        { "{\"trackId\":-1}", [&] { return &chains.getMasterChain(); } },
        { "{\"level\":\"master\"}", [&] { return &chains.getMasterChain(); } },
        { "{\"trackId\":-3}", [&] { return &chains.getBusChainForMix(); } },
        { "{\"level\":\"bus\"}", [&] { return &chains.getBusChainForMix(); } },
        { "{\"trackId\":99}", [&] { return &chainOf (2); } },
        { "{\"trackId\":-7}", [&] { return &chainOf (0); } },
        { "{\"level\":\"sample\",\"samplePath\":\"/samples/snare.wav\"}", [&] { return sampleChain ("/samples/snare.wav"); } },
        { "{\"level\":\"sample\",\"noteId\":" + juce::String (noteWithSample) + "}", [&] { return sampleChain ("/samples/kick.wav"); } },
    };
    for (const auto& c : cases)
    {
        // Several cases add to the same chain, which keeps growing. The new entry is still the
        // last one, as add appends by default.
        const auto reply = add (c.selection, "Gain");
        ASSERT_TRUE ((bool) reply["ok"]) << c.selection;
        auto* chain = c.chain();
        ASSERT_NE (chain, nullptr) << c.selection;
        // Calling back() on an empty chain is undefined, so this has to stop the test.
        ASSERT_GT (chain->size(), 0) << c.selection;
        EXPECT_EQ (chain->effects.back().stableId, (int) reply["effectId"]) << c.selection;
    }

    // The last row shows that level names are case-sensitive: "Track" is refused although "track"
    // is accepted.
    const std::pair<juce::String, const char*> refusals[] = {
        { "{\"level\":\"sample\",\"noteId\":9999}", "\"error: note not found\"" },
        { "{\"level\":\"sample\",\"noteId\":" + juce::String (plainNote) + "}", "\"error: no samplePath (note has no sample)\"" },
        { "{\"level\":\"Track\"}", "\"error: unknown level 'Track' (expected track|master|bus|sample)\"" },
    };
    for (const auto& [selection, error] : refusals)
    {
        // A request that cannot name its chain fails before the undo step is taken, unlike the
        // later failures over an entry, index or effect name. The listing command gives the same
        // error text as the edit.
        const auto before = undoSteps();
        EXPECT_EQ (run ("add_effect", with (selection, "\"effectName\":\"Gain\"")), error);
        EXPECT_EQ (run ("get_effect_chain", selection), error);
        EXPECT_EQ (undoSteps(), before);
    }
}

TEST_F (EffectCommands, AnAbsentSampleChainListsEmptyAndAnEditMakesIt)
{
    const juce::String path = "{\"level\":\"sample\",\"samplePath\":\"/new.wav\"}";
    // The expected text is parsed and printed on one line to get the server's spacing, so the
    // comparison also fixes the key order.
    EXPECT_EQ (run ("get_effect_chain", path), juce::JSON::toString (juce::JSON::parse ("{\"level\":\"sample\",\"effects\":[]}"), true));
    EXPECT_EQ (sampleChain ("/new.wav"), nullptr) << "listing makes no chain";
    // The chain is looked up, and made, before the entry is. The command therefore fails and still
    // leaves an empty chain behind.
    EXPECT_EQ (run ("remove_effect", with (path, "\"effectIndex\":0")), "\"error: effect not found (bad effectIndex/effectId)\"");
    ASSERT_NE (sampleChain ("/new.wav"), nullptr) << "the edit made the chain, empty";
    EXPECT_EQ (sampleChain ("/new.wav")->size(), 0);
    // The audio thread's index finds it too.
    const auto handle = processor->getRenderContext().getSampleChains().read();
    // Equal pointers mean that both lookups reach the same chain object, not a copy of it.
    EXPECT_EQ (handle->find ("/new.wav"), sampleChain ("/new.wav"));
}

TEST_F (EffectCommands, PositionsAppendPastTheEndAndIdsNeverRepeat)
{
    const juce::String track = "{\"trackId\":0}";
    const int first = (int) add (track, "Gain")["effectId"];
    // Position 0 puts Compressor before Gain, so order in the chain and order of ids now differ.
    const int second = (int) add (track, "Compressor", 0)["effectId"];
    // Position 99 in a chain of two is no error: the entry goes to the end, at index 2.
    const auto appended = add (track, "Saturation", 99);
    EXPECT_EQ ((int) appended["index"], 2);
    EXPECT_EQ (appended["name"].toString(), "Saturation");
    // Gain has moved to index 1 by now, so this removal works only if the id is followed and not
    // an old position.
    ASSERT_EQ (run ("remove_effect", with (track, "\"effectId\":" + juce::String (first))), "\"ok\"");
    // The chain is back to two entries here. An id taken from the size or from a freed entry would
    // repeat; the new one must be above all three earlier ids.
    const int fourth = (int) add (track, "Gain")["effectId"];
    EXPECT_LT (first, second);
    EXPECT_LT (second, (int) appended["effectId"]);
    EXPECT_LT ((int) appended["effectId"], fourth);

    const auto listed = object ("get_effect_chain", track);
    ASSERT_EQ (listed["effects"].size(), 3);
    // Compressor went in front, Saturation behind it once the first Gain was gone, and the second
    // Gain at the end.
    const char* order[] = { "Compressor", "Saturation", "Gain" };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (listed["effects"][i]["name"].toString(), order[i]);
        EXPECT_EQ ((int) listed["effects"][i]["index"], i);
        EXPECT_EQ (listed["effects"][i]["type"].toString(), "Airwindows");
    }
    const auto gain = listed["effects"][2];
    EXPECT_EQ ((int) gain["nParams"], gain["params"].size());
    EXPECT_EQ (gain["params"][0]["name"].toString(), "Gain");
    // -1 stands for no sidechain source, the same value a request sends to disable one.
    EXPECT_EQ ((int) gain["sidechainSourceTrackId"], -1);

    const auto before = undoSteps();
    EXPECT_EQ (run ("add_effect", with (track, "\"effectName\":\"NoSuchFx\"")),
               "\"error: unknown Airwindows effect 'NoSuchFx' (see list_airwindows_effects)\"");
    EXPECT_EQ (undoSteps(), before + 1) << "the step comes before the name lookup";
    // A missing name is refused before the undo step, so the depth stays where the unknown name
    // left it.
    EXPECT_EQ (run ("add_effect", track), "\"error: effectName required\"");
    EXPECT_EQ (undoSteps(), before + 1);
}

TEST_F (EffectCommands, EntrySelectionAndMoves)
{
    const juce::String track = "{\"trackId\":0}";
    add (track, "Gain");
    const int compressorId = (int) add (track, "Compressor")["effectId"];
    // The rows run in order on one chain and send no flag, so each hit toggles the bypass: the
    // first turns Compressor's on, the second turns it off. A negative index lets the id decide,
    // but index 5 is refused even with a valid id beside it. With neither index nor id nothing is
    // found.
    struct Case
    {
        const char* entry;
        const char* reply; // of set_effect_bypass
    } cases[] = {
        { "\"effectIndex\":1", "{\"bypassed\":true}" },
        { "\"effectIndex\":-1,\"effectId\":COMPRESSOR", "{\"bypassed\":false}" },
        { "\"effectIndex\":5,\"effectId\":COMPRESSOR", "error: effect not found (bad effectIndex/effectId)" },
        { "\"effectId\":77", "error: effect not found (bad effectIndex/effectId)" },
        { "\"bypassed\":true", "error: effect not found (bad effectIndex/effectId)" },
    };
    for (const auto& c : cases)
    {
        // The id is known only at run time, so the table holds a placeholder for it.
        const auto entry = juce::String (c.entry).replace ("COMPRESSOR", juce::String (compressorId));
        const auto reply = run ("set_effect_bypass", with (track, entry));
        // An error reply is a JSON string, so the expected text gets its quotes from toString.
        // Object replies are parsed and printed again on both sides, which leaves spacing out of
        // the comparison.
        if (juce::String (c.reply).startsWith ("error"))
            EXPECT_EQ (reply, juce::JSON::toString (juce::String (c.reply))) << entry;
        else
            EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (reply), true), juce::JSON::toString (juce::JSON::parse (c.reply), true)) << entry;
    }
    // Two toggles cancel out, and the three refused rows must not have changed the flag.
    EXPECT_FALSE (chainOf (0).effects[1].isBypassed());

    const auto before = undoSteps();
    // A move onto the same index is refused, not treated as a move that does nothing.
    EXPECT_EQ (run ("move_effect", with (track, "\"fromIndex\":1,\"toIndex\":1")), "\"error: invalid fromIndex/toIndex\"");
    EXPECT_EQ (undoSteps(), before + 1) << "the step comes before the index check";
    EXPECT_EQ (run ("move_effect", with (track, "\"fromIndex\":1,\"toIndex\":0")), "\"ok\"");
    EXPECT_EQ (chainOf (0).effects[0].stableId, compressorId);
    // Unlike add_effect, a move does not take a position past the end: in a chain of two, toIndex
    // 2 is out of range.
    EXPECT_EQ (run ("move_effect", with (track, "\"fromIndex\":0,\"toIndex\":2")), "\"error: invalid fromIndex/toIndex\"");
}

TEST_F (EffectCommands, ParameterValuesAreClampedAndOnlyBuiltInsAndPluginsTakeThem)
{
    const juce::String track = "{\"trackId\":0}";
    add (track, "Gain");
    // The graph entry is put in directly, with null pointers, because the listing and the refusal
    // need only its type and name.
    chainOf (0).insertGraphEffect (1, nullptr, nullptr, "Patch", {});
    // The rows share one Gain. The third stores 0.25, and the refused rows after it expect that
    // same value, which shows that they wrote nothing. A missing paramIndex is refused like one
    // that is out of range.
    struct Case
    {
        const char* request;
        juce::String reply;
        float stored; // of Gain's parameter 1, NaN: not checked
    } cases[] = {
        { "\"effectIndex\":0,\"paramIndex\":1,\"value\":3", "{\"paramIndex\":1,\"value\":1}", 1.0f },
        { "\"effectIndex\":0,\"paramIndex\":1,\"value\":-0.5", "{\"paramIndex\":1,\"value\":0}", 0.0f },
        { "\"effectIndex\":0,\"paramIndex\":1,\"value\":0.25", "{\"paramIndex\":1,\"value\":0.25}", 0.25f },
        { "\"effectIndex\":0,\"paramIndex\":2,\"value\":0.5", "\"error: paramIndex out of range\"", 0.25f },
        { "\"effectIndex\":0,\"value\":0.5", "\"error: paramIndex out of range\"", 0.25f },
        { "\"effectIndex\":1,\"paramIndex\":0,\"value\":0.5",
          "\"error: effect type does not support setParam here (use the grid for NodeGraph)\"", 0.25f },
    };
    for (const auto& c : cases)
    {
        const auto before = undoSteps();
        const auto reply = run ("set_effect_param", with (track, c.request));
        // An expected reply that starts with a quote is an error and must match exactly. The
        // others are compared as numbers, so it does not matter whether 1 is printed as "1" or
        // "1.0".
        if (c.reply.startsWith ("\""))
            EXPECT_EQ (reply, c.reply) << c.request;
        else
        {
            const auto got = juce::JSON::parse (reply), wanted = juce::JSON::parse (c.reply);
            EXPECT_EQ ((int) got["paramIndex"], (int) wanted["paramIndex"]) << c.request;
            // The expected values 0, 0.25 and 1 are exact in float and double, so going through a
            // float parameter costs no precision.
            EXPECT_DOUBLE_EQ ((double) got["value"], (double) wanted["value"]) << c.request;
        }
        EXPECT_EQ (undoSteps(), before + 1) << c.request << ": every request past the entry check leaves a step";
        EXPECT_FLOAT_EQ (chainOf (0).getEffect (0)->getParameter (1), c.stored) << c.request;
    }
    const auto graph = object ("get_effect_chain", track)["effects"][1];
    EXPECT_EQ (graph["type"].toString(), "NodeGraph");
    EXPECT_EQ (graph["name"].toString(), "Patch");
    EXPECT_FALSE (graph.hasProperty ("params"));
}

TEST_F (EffectCommands, ASidechainFromATrackThatRendersLaterWarnsAndLogs)
{
    auto& settings = processor->getTrackSettings();
    ASSERT_EQ (settings.addTrack (false), 1);
    ASSERT_EQ (settings.addTrack (false), 2);
    // Track 1 gets the hosted type, last in the loop order the warning quotes, while tracks 0 and
    // 2 keep their default type. That gives one pair of different rank and one pair of equal rank.
    auto& tracks = settings.getTracksForEdit();
    tracks[0].name = "Drums";
    tracks[1].name = "Keys";
    tracks[1].synthType = Sonvale::SynthType::HostedVST3;
    tracks[2].name = "Bass";
    for (int id : { 0, 2 })
        add ("{\"trackId\":" + juce::String (id) + "}", "Compressor");
    freshDebugLog();

    const auto warned = object ("set_effect_sidechain", "{\"trackId\":0,\"effectIndex\":0,\"sourceTrackId\":1}");
    EXPECT_EQ (warned["result"].toString(), "ok");
    const juce::String text = "sidechain source 'Keys' renders after target 'Drums' in the internal loop order "
                              "(Soundfont->DX7->VA->NodeGraph->VST3); expect ~1 block of sidechain-envelope latency";
    EXPECT_EQ (warned["warning"].toString(), text);
    EXPECT_TRUE (debugLog().contains ("[sidechain] " + text));
    // The warning does not refuse the request: the source is stored all the same.
    EXPECT_EQ ((int) chainOf (0).effects[0].sidechainSourceTrackId, 1);

    // A null reply means that a warning is expected, whatever its text. The master row fails on
    // the entry, as that chain has no effects.
    const std::pair<const char*, const char*> cases[] = {
        { "{\"trackId\":2,\"effectIndex\":0,\"sourceTrackId\":0}", "\"ok\"" }, // same rank, earlier in the list
        { "{\"trackId\":0,\"effectIndex\":0,\"sourceTrackId\":2}", nullptr },  // same rank, later: warns
        { "{\"trackId\":0,\"effectIndex\":0,\"sourceTrackId\":-1}", "\"ok\"" },
        { "{\"trackId\":0,\"effectIndex\":0,\"sourceTrackId\":9}", "\"error: sourceTrackId out of range (-1 to disable)\"" },
        { "{\"level\":\"master\",\"effectIndex\":0,\"sourceTrackId\":1}", "\"error: effect not found (bad effectIndex/effectId)\"" },
    };
    for (const auto& [request, reply] : cases)
    {
        const auto got = run ("set_effect_sidechain", request);
        if (reply != nullptr)
            EXPECT_EQ (got, reply) << request;
        else
            EXPECT_TRUE (juce::JSON::parse (got).hasProperty ("warning")) << request << ": " << got;
    }
    // No later row changes track 2, so the source set by the first row must still be there.
    EXPECT_EQ ((int) chainOf (2).effects[0].sidechainSourceTrackId, 0);
}

TEST_F (EffectCommands, BypassWithoutAFlagToggles)
{
    add ("{}", "Gain");
    EXPECT_TRUE ((bool) object ("set_effect_bypass", "{\"effectIndex\":0}")["bypassed"]);
    EXPECT_TRUE (chainOf (0).effects[0].isBypassed());
    EXPECT_FALSE ((bool) object ("set_effect_bypass", "{\"effectIndex\":0}")["bypassed"]);
    EXPECT_FALSE (chainOf (0).effects[0].isBypassed());
    EXPECT_TRUE ((bool) object ("get_effect_chain")["effects"][0]["bypassed"] == false);
}

TEST_F (EffectCommands, TheCatalogueFilterMatchesCategoryOrNameInAnyCase)
{
    const auto all = object ("list_airwindows_effects");
    ASSERT_EQ (all.size(), (int) AirwinRegistry::registry.size());
    // One word in two cases, a part of a word, and a text meant to match nothing.
    for (const char* filter : { "reverb", "REVERB", "dyn", "zz-no-such" })
    {
        const auto listed = object ("list_airwindows_effects", "{\"category\":\"" + juce::String (filter) + "\"}");
        juce::StringArray expected;
        // The expected list comes from the registry itself, so new effects need no change here.
        // The arrays are compared in order, so the reply must keep the registry's order.
        for (const auto& record : AirwinRegistry::registry)
            if (juce::String (record.name).containsIgnoreCase (filter) || juce::String (record.category).containsIgnoreCase (filter))
                expected.add (record.name);
        juce::StringArray got;
        for (const auto& e : *listed.getArray())
            got.add (e["name"].toString());
        EXPECT_EQ (got, expected) << filter;
    }
    const auto reverbs = object ("list_airwindows_effects", "{\"category\":\"reverb\"}");
    ASSERT_GT (reverbs.size(), 0);
    // Fixes the place of a key in the reply, not only its presence: nParams comes third.
    EXPECT_EQ (reverbs[0].getDynamicObject()->getProperties().getName (2).toString(), "nParams");
}

TEST_F (EffectCommands, EveryEffectCommandAnswersARealClient)
{
    ASSERT_TRUE (server.start (0));
    // The requests build on each other. Gain at 0 gets 0.7 and the bypass, moves to 1 behind
    // Compressor, and then index 0 is removed, which is Compressor. One Gain is left, bypassed and
    // at 0.7.
    const char* requests[][2] = {
        { "list_airwindows_effects", "{}" },
        { "add_effect", "{\"effectName\":\"Gain\"}" },
        { "add_effect", "{\"effectName\":\"Compressor\"}" },
        { "get_effect_chain", "{}" },
        { "set_effect_param", "{\"effectIndex\":0,\"paramIndex\":0,\"value\":0.7}" },
        { "set_effect_bypass", "{\"effectIndex\":0,\"bypassed\":true}" },
        { "set_effect_sidechain", "{\"effectIndex\":1,\"sourceTrackId\":-1}" },
        { "move_effect", "{\"fromIndex\":0,\"toIndex\":1}" },
        { "remove_effect", "{\"effectIndex\":0}" },
    };
    for (const auto& r : requests)
    {
        // The newline ends the request, and the port is read back from the started server.
        const auto reply = commandstest::roundTrip (
            server.getPort(), std::string ("{\"method\":\"") + r[0] + "\",\"id\":3,\"params\":" + r[1] + "}\n");
        const auto parsed = juce::JSON::parse (juce::String (reply));
        // A command's own error also arrives under "result", as a string, so having the key is not
        // enough and the text is checked too.
        ASSERT_TRUE (parsed.hasProperty ("result")) << r[0] << ": " << reply;
        EXPECT_FALSE (parsed["result"].toString().startsWith ("error")) << r[0] << ": " << reply;
    }
    ASSERT_EQ (chainOf (0).size(), 1);
    EXPECT_EQ (chainOf (0).getEffect (0)->name, "Gain");
    EXPECT_TRUE (chainOf (0).effects[0].isBypassed());
    EXPECT_FLOAT_EQ (chainOf (0).getEffect (0)->getParameter (0), 0.7f);
}
} // namespace
