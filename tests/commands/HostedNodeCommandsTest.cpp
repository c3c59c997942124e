// The hosted plug-in node commands and the embedded editor commands on a real
// processor, with the fixture plug-ins loaded in the real plug-in host worker:
// graphs built and placed in chains and on tracks, ids, the scanned-list rule,
// tuning modes from capabilities, the editor window, and the frame ring the
// worker captures the gain fixture's editor into (under an X display with
// XComposite: xvfb-run -s "+extension Composite"; those cases skip without).

#include "commands/CommandServer.h"
#include "effects/EffectChain.h"
#include "fixtures/vst3/gain/PatternLayout.h"
#include "graph/GraphDoc.h"
#include "hosting/HostedPluginBackend.h"
#include "log/DebugLog.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/SessionGraphs.h"
#include "processor/GraphInstrument.h"
#include "processor/TrackEffectChains.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "MainEditorRig.h"
#include "support/KnownFixture.h"
#include "support/MachineWideLock.h"
#include "support/MessagePump.h"
#include "support/ScopedTempHome.h"
#include "support/UndoDepth.h"
#include "support/XServerErrors.h"
#include "userdata/ZibroPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace grid = Sonvale::grid;

namespace
{
const juce::String gainPath (ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
const juce::String tonePath (ZIBRO_FIXTURE_ZIBRO_FIXTURE_TONE_PATH);
const juce::File ringObject ("/dev/shm/zibro_embed_test");

bool workerBuilt() { return juce::File (ZIBRO_PLUGIN_HOST).existsAsFile() && juce::File (gainPath).isDirectory(); }

bool haveDisplay() { return std::getenv ("DISPLAY") != nullptr; }

struct ScopedWorker
{
    ScopedWorker() { ::setenv ("ZIBRO_PLUGIN_HOST_BIN", ZIBRO_PLUGIN_HOST, 1); }
    ~ScopedWorker() { ::unsetenv ("ZIBRO_PLUGIN_HOST_BIN"); }
};

class HostedNodeCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! workerBuilt())
            GTEST_SKIP() << "the worker or the fixtures are not built";
        debuglog::resetProcessStateForTesting(); // the log goes to this test's home
        zibrotest::knowFixture (*processor, gainPath.toRawUTF8());
        zibrotest::knowFixture (*processor, tonePath.toRawUTF8());
    }
    void TearDown() override
    {
        server.reset();
        // Node launches still running go before the processor and the process do.
        zibrotest::pumpUntil ([] { return PluginHosting::getHostedLoadsInFlight() == 0; }, 120000);
        zibrotest::pumpPending();
    }

    juce::String run (const char* method, const juce::String& json = "{}")
    {
        return server->dispatch (method, juce::JSON::parse (json));
    }
    juce::var call (const char* method, const juce::String& json = "{}") { return juce::JSON::parse (run (method, json)); }
    static juce::String text (const juce::var& v) { return juce::JSON::toString (v, true); }

    int selectedTrack() const { return processor->getTrackSettings().getSelectedTrackId(); }
    AirwindowsEffectChain& chainOf (int trackId) { return *processor->getTrackEffectChains().getEffectChain (trackId); }
    std::size_t undoSteps() const { return zibrotest::undoDepth (*processor); }

    // The load of the gain fixture as the first entry of the selected track's chain.
    ChainEffect& loadGainFirst()
    {
        const auto reply = call ("graph_load_hosted_effect", "{\"position\":0,\"pluginPath\":" + juce::JSON::toString (gainPath) + "}");
        EXPECT_EQ ((int) reply["chainIndex"], 0) << text (reply);
        return chainOf (selectedTrack()).effects[0];
    }
    bool waitUntilReady (ChainEffect& entry, int nodeId)
    {
        return zibrotest::pumpUntil ([&] { return processor->getPluginHosting().findReadyHostedEntry (entry, nodeId) != nullptr; }, 60000);
    }
    double gainParameter (ChainEffect& entry)
    {
        auto* ready = processor->getPluginHosting().findReadyHostedEntry (entry, 2);
        if (ready == nullptr)
            return -1.0;
        const auto list = (*ready)->getInstance()->getSandbox().getParameters();
        return list.size() > 0 ? (double) list[0]["value"] : -1.0;
    }
    static juce::String debugLog() { return ZibroPaths::getDebugLogFile().loadFileAsString(); }

    // The ring's name is fixed: test programs running at once take turns.
    zibrotest::MachineWideLock ringTurn { "embed-ring" };
    zibrotest::ScopedTempHome home;
    ScopedWorker worker;
    std::unique_ptr<ProcessorFacets> processor = createProcessor (ProcessorFlavour::standaloneProgram());
    std::unique_ptr<CommandServer> server = std::make_unique<CommandServer> ("ZibroCommandServer", 0, processor.get());
};

const grid::Node* nodeIn (const grid::GraphDoc& doc, int id)
{
    return grid::detail::findNode (doc, id);
}
} // namespace

TEST_F (HostedNodeCommands, ALoadedEffectIsANewGraphEntryPlacedByPosition)
{
    const int track = selectedTrack();
    auto& chain = chainOf (track);
    chain.addEffect ("Gain");
    chain.addEffect ("Gain");
    const auto before = undoSteps();

    const auto path = juce::JSON::toString (gainPath);
    auto reply = call ("graph_load_hosted_effect", "{\"pluginPath\":" + path + "}");
    EXPECT_EQ (text (reply), "{\"ok\": true, \"trackId\": " + juce::String (track) + ", \"chainIndex\": 2, \"nodeId\": 2, "
                                 "\"pluginId\": " + juce::JSON::toString ("VST3|ZibroFixtureGain|" + gainPath + "|0") + "}");
    EXPECT_EQ (undoSteps(), before + 1);
    ASSERT_EQ (chain.effects.size(), 3u);
    const auto& entry = chain.effects[2];
    EXPECT_EQ (entry.kind, ChainEffect::Type::nodeGraph);
    EXPECT_EQ (entry.graphName, "ZibroFixtureGain");
    ASSERT_NE (entry.graphDoc, nullptr);
    const auto& doc = *entry.graphDoc;
    ASSERT_EQ (doc.nodes.size(), 3u);
    const char* kinds[] = { "audio.in", "fx.hosted", "audio.out" };
    const double xs[] = { 40, 240, 460 };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (doc.nodes[(size_t) i].id.value, i + 1);
        EXPECT_EQ (doc.nodes[(size_t) i].kind, kinds[i]);
        EXPECT_EQ (doc.nodes[(size_t) i].x, xs[i]);
        EXPECT_EQ (doc.nodes[(size_t) i].y, 120.0);
    }
    ASSERT_EQ (doc.edges.size(), 2u);
    EXPECT_EQ (doc.edges[0].id, 1);
    EXPECT_EQ (doc.edges[0].from, (grid::PortRef { 1, 0 }));
    EXPECT_EQ (doc.edges[0].to, (grid::PortRef { 2, 0 }));
    EXPECT_EQ (doc.edges[1].from, (grid::PortRef { 2, 1 }));
    EXPECT_EQ (doc.edges[1].to, (grid::PortRef { 3, 0 }));
    EXPECT_EQ (doc.edges[1].carrier, grid::Carrier::audio);
    const auto config = grid::hostedplugin::fromPayload (doc.nodes[1].payload.get());
    EXPECT_EQ (config.pluginPath, gainPath);
    EXPECT_EQ (config.format, "VST3");
    EXPECT_EQ (config.displayName, "ZibroFixtureGain");
    EXPECT_EQ (config.latency, 0);

    // -1 goes to the front, past the end to the end; ids stay distinct.
    EXPECT_EQ ((int) call ("graph_load_hosted_effect", "{\"position\":-1,\"pluginPath\":" + path + "}")["chainIndex"], 0);
    EXPECT_EQ ((int) call ("graph_load_hosted_effect", "{\"position\":99,\"pluginPath\":" + path + "}")["chainIndex"], 4);
    ASSERT_EQ (chain.effects.size(), 5u);
    EXPECT_NE (chain.effects[0].stableId, chain.effects[4].stableId);
    EXPECT_NE (chain.effects[0].graphDoc, chain.effects[4].graphDoc);
    EXPECT_EQ (nodeIn (*chain.effects[0].graphDoc, 2)->kind, "fx.hosted");
    EXPECT_EQ (nodeIn (*chain.effects[4].graphDoc, 2)->kind, "fx.hosted");

    // The master chain, and the refusal without a path (no undo step).
    const auto masterBefore = processor->getTrackEffectChains().getMasterChain().effects.size();
    reply = call ("graph_load_hosted_effect", "{\"trackId\":-1,\"displayName\":\"Mine\",\"pluginPath\":" + path + "}");
    EXPECT_EQ ((int) reply["trackId"], -1);
    EXPECT_EQ (reply["pluginId"].toString(), "VST3|Mine|" + gainPath + "|0");
    EXPECT_EQ (processor->getTrackEffectChains().getMasterChain().effects.size(), masterBefore + 1);
    const auto steps = undoSteps();
    EXPECT_EQ (run ("graph_load_hosted_effect", "{\"displayName\":\"x\"}"), "\"error: pluginPath required\"");
    EXPECT_EQ (undoSteps(), steps);
}

TEST_F (HostedNodeCommands, OnlyAScannedPluginGetsALiveBackendAndItsEditorOpens)
{
    auto& entry = loadGainFirst();
    // Right after the load the worker is still starting.
    EXPECT_EQ (text (call ("graph_open_hosted_editor", "{\"chainIndex\":0,\"nodeId\":2}")),
               R"x({"ok": false, "reason": "no live backend for that node (not loaded/ready)"})x");
    ASSERT_TRUE (waitUntilReady (entry, 2));
    juce::PluginDescription used;
    (*processor->getPluginHosting().findReadyHostedEntry (entry, 2))->getInstance()->fillInPluginDescription (used);
    EXPECT_EQ (used.fileOrIdentifier, gainPath);
    EXPECT_EQ (text (call ("graph_open_hosted_editor", "{\"chainIndex\":0,\"nodeId\":2}")), R"({"ok": true})");
    EXPECT_EQ (text (call ("graph_open_hosted_editor", "{\"chainIndex\":0,\"nodeId\":2,\"open\":false}")), R"({"ok": true})");

    // Another plug-in set on the live node replaces its backend.
    ASSERT_EQ (call ("graph_set_hosted_plugin", "{\"chainIndex\":0,\"nodeId\":2,\"pluginPath\":" + juce::JSON::toString (tonePath) + "}")["ok"],
               juce::var (true));
    auto& replaced = chainOf (selectedTrack()).effects[0];
    ASSERT_TRUE (zibrotest::pumpUntil ([&] {
        auto* ready = processor->getPluginHosting().findReadyHostedEntry (replaced, 2);
        if (ready == nullptr)
            return false;
        (*ready)->getInstance()->fillInPluginDescription (used);
        return used.fileOrIdentifier == tonePath;
    }, 60000)) << used.fileOrIdentifier;

    // A bundle outside the scanned list is never handed to a worker.
    const auto stranger = juce::File (home.home().string()).getChildFile ("Stranger.vst3");
    ASSERT_TRUE (juce::File (gainPath).copyDirectoryTo (stranger));
    const auto reply = call ("graph_load_hosted_effect", "{\"position\":0,\"pluginPath\":" + juce::JSON::toString (stranger.getFullPathName()) + "}");
    EXPECT_EQ (reply["ok"], juce::var (true));
    auto& strangerEntry = chainOf (selectedTrack()).effects[0];
    zibrotest::pumpPending();
    EXPECT_EQ (processor->getPluginHosting().getGraphNodeStatus (strangerEntry, 2).phase, PluginHosting::HostedSlotStatus::Phase::empty);
    EXPECT_EQ (processor->getPluginHosting().findReadyHostedEntry (strangerEntry, 2), nullptr);
    EXPECT_TRUE (debugLog().contains ("[Hosted] refused plug-in not in the scanned list"));
    EXPECT_EQ (call ("graph_open_hosted_editor", "{\"chainIndex\":0,\"nodeId\":2}")["ok"], juce::var (false));

    EXPECT_EQ (run ("graph_open_hosted_editor", "{\"chainIndex\":0}"), "\"error: chainIndex and nodeId required\"");
    chainOf (selectedTrack()).addEffect ("Gain");
    const int builtIn = (int) chainOf (selectedTrack()).effects.size() - 1;
    EXPECT_EQ (run ("graph_open_hosted_editor", "{\"nodeId\":2,\"chainIndex\":" + juce::String (builtIn) + "}"),
               "\"error: not a NodeGraph effect at chainIndex\"");
    EXPECT_EQ (run ("graph_open_hosted_editor", "{\"nodeId\":2,\"chainIndex\":99}"),
               "\"error: not a NodeGraph effect at chainIndex\"");
}

TEST_F (HostedNodeCommands, SettingAPluginNeedsAHostedNodeOfAGraphEntry)
{
    auto& entry = loadGainFirst();
    const int instNode = grid::addNodeOfKind (*entry.graphDoc, "inst.hosted", 300, 300).value;
    const int gainNode = grid::addNodeOfKind (*entry.graphDoc, "audio.gain", 300, 400).value;
    // The node's latency and saved state stay with it.
    {
        grid::hostedplugin::Config kept;
        kept.latency = 64;
        kept.state.append ("abc", 3);
        for (auto& n : entry.graphDoc->nodes)
            if (n.id.value == instNode)
                n.payload = grid::hostedplugin::toPayload (kept);
    }
    chainOf (selectedTrack()).addEffect ("Gain");
    const auto path = juce::JSON::toString (tonePath);
    const auto before = undoSteps();

    auto reply = call ("graph_set_hosted_plugin", "{\"chainIndex\":0,\"nodeId\":" + juce::String (instNode)
                                                       + ",\"displayName\":\"\",\"pluginPath\":" + path + "}");
    EXPECT_EQ (text (reply), "{\"ok\": true, \"trackId\": " + juce::String (selectedTrack()) + ", \"chainIndex\": 0, \"nodeId\": "
                                 + juce::String (instNode) + ", \"pluginId\": " + juce::JSON::toString ("VST3||" + tonePath + "|0") + "}");
    EXPECT_EQ (undoSteps(), before + 1);
    auto& now = chainOf (selectedTrack()).effects[0];
    const auto config = grid::hostedplugin::fromPayload (nodeIn (*now.graphDoc, instNode)->payload.get());
    EXPECT_EQ (config.pluginPath, tonePath);
    EXPECT_EQ (config.displayName, "");
    EXPECT_EQ (config.latency, 64);
    EXPECT_EQ (config.state.getSize(), 3u);
    // Without displayName the file's name, and a given id is kept.
    reply = call ("graph_set_hosted_plugin", "{\"chainIndex\":0,\"nodeId\":" + juce::String (instNode)
                                                  + ",\"pluginId\":\"mine\",\"pluginPath\":" + path + "}");
    EXPECT_EQ (reply["pluginId"].toString(), "mine");
    EXPECT_EQ (grid::hostedplugin::fromPayload (nodeIn (*now.graphDoc, instNode)->payload.get()).displayName, "ZibroFixtureTone");

    const auto steps = undoSteps();
    struct Case
    {
        juce::String params, reply;
    };
    const Case refusals[] = {
        { "\"chainIndex\":0,\"nodeId\":" + juce::String (gainNode), "error: node is not a hosted (fx.hosted / inst.hosted) node" },
        { "\"chainIndex\":0,\"nodeId\":77", "error: node not found" },
        { "\"chainIndex\":1,\"nodeId\":2", "error: not a NodeGraph effect at chainIndex" },
        { "\"chainIndex\":5,\"nodeId\":2", "error: not a NodeGraph effect at chainIndex" },
        { "\"nodeId\":2", "error: chainIndex, nodeId and pluginPath required" },
    };
    for (const auto& c : refusals)
        EXPECT_EQ (run ("graph_set_hosted_plugin", "{" + c.params + ",\"pluginPath\":" + path + "}"), juce::JSON::toString (c.reply)) << c.params;
    EXPECT_EQ (run ("graph_set_hosted_plugin", "{\"chainIndex\":0,\"nodeId\":2}"), "\"error: chainIndex, nodeId and pluginPath required\"");
    EXPECT_EQ (undoSteps(), steps);
}

TEST_F (HostedNodeCommands, AHostedInstrumentTakesItsTuningModeOnlyOnAnAutoTrack)
{
    processor->getTrackSettings().addTrack (false);
    const auto& tracks = processor->getTrackSettings().getTracks();
    ASSERT_GE (tracks.size(), 2u);
    const int autoTrack = tracks[0].id, mpeTrack = tracks[1].id;
    auto& hosting = processor->getPluginHosting();
    ASSERT_EQ (hosting.getTrackHostedVST3TuningMode (autoTrack), -1);
    hosting.setTrackHostedVST3TuningMode (mpeTrack, 0);
    const auto path = juce::JSON::toString (tonePath);

    // The fixture's name marks it as supporting MTS-ESP: the request 8 is stored as 7.
    const auto reply = call ("graph_load_hosted_instrument", "{\"trackId\":" + juce::String (autoTrack) + ",\"pluginPath\":" + path + "}");
    EXPECT_EQ (text (reply), "{\"ok\": true, \"trackId\": " + juce::String (autoTrack) + ", \"nodeId\": 1, \"pluginId\": "
                                 + juce::JSON::toString ("VST3|ZibroFixtureTone|" + tonePath + "|0") + "}");
    EXPECT_EQ (hosting.getTrackHostedVST3TuningMode (autoTrack), 7);
    EXPECT_TRUE (debugLog().contains ("[VST3] Auto-configured tuning mode for ZibroFixtureTone: 8"));
    EXPECT_EQ (processor->getTrackInstruments().getTrackSynthType (autoTrack), Sonvale::SynthType::NodeGraph);
    std::shared_ptr<grid::GraphDoc> doc;
    juce::String name;
    ASSERT_TRUE (processor->getSessionGraphs().copyTrackGraphInstrumentDoc (autoTrack, doc, name));
    EXPECT_EQ (name, "ZibroFixtureTone");
    ASSERT_EQ (doc->nodes.size(), 2u);
    EXPECT_EQ (doc->nodes[0].kind, "inst.hosted");
    EXPECT_EQ (doc->nodes[0].x, 240.0);
    EXPECT_EQ (doc->nodes[1].kind, "audio.out");
    EXPECT_EQ (doc->nodes[1].x, 480.0);
    ASSERT_EQ (doc->edges.size(), 1u);
    EXPECT_EQ (doc->edges[0].from, (grid::PortRef { 1, 0 }));
    EXPECT_EQ (doc->edges[0].to, (grid::PortRef { 2, 0 }));

    // The instrument loads in the worker.
    const auto scope = processor->getSessionGraphs().trackGraphInstrumentScope (autoTrack);
    EXPECT_TRUE (zibrotest::pumpUntil ([&] { return hosting.findReadyHostedEntry (scope, 1) != nullptr; }, 60000));

    call ("graph_load_hosted_instrument", "{\"trackId\":" + juce::String (mpeTrack) + ",\"pluginPath\":" + path + "}");
    EXPECT_EQ (hosting.getTrackHostedVST3TuningMode (mpeTrack), 0);
    EXPECT_EQ (run ("graph_load_hosted_instrument", "{}"), "\"error: pluginPath required\"");
}

// ---------------------------------------------------------------------------
// The frame ring, with the gain fixture's editor captured by the worker.

class EmbeddedEditor : public HostedNodeCommands
{
protected:
    void SetUp() override
    {
        HostedNodeCommands::SetUp();
        if (IsSkipped())
            return;
        if (! haveDisplay())
            GTEST_SKIP() << "needs an X display with XComposite (xvfb-run)";
    }
    juce::var frame (const juce::File& png) { return call ("graph_embed_debug_frame", "{\"path\":" + juce::JSON::toString (png.getFullPathName()) + "}"); }
    // The first complete frame, polled while the worker captures.
    juce::var firstFrame (const juce::File& png)
    {
        juce::var reply;
        for (int i = 0; i < 600; ++i)
        {
            reply = frame (png);
            if (reply["ok"] == juce::var (true))
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        return reply;
    }
    const juce::File folder = juce::File (home.home().string()).getChildFile ("frames");
};

TEST_F (EmbeddedEditor, TheRingOpensForALiveNodeCarriesTheEditorAndGoesWithTheServer)
{
    EXPECT_EQ (frame (folder.getChildFile ("a.png"))["reason"].toString(), "no embed ring open (call graph_embed_hosted_editor first)");
    auto& entry = loadGainFirst();
    const auto notYet = call ("graph_embed_hosted_editor", "{\"chainIndex\":0,\"nodeId\":2}");
    EXPECT_EQ (text (notYet), R"x({"ok": false, "shm": "", "w": 0, "h": 0, "reason": "no live backend for that node (not loaded/ready)"})x");
    EXPECT_FALSE (ringObject.exists());
    EXPECT_EQ (text (call ("graph_embed_input", "{\"chainIndex\":0,\"nodeId\":2}")), R"({"ok": false})");
    ASSERT_TRUE (waitUntilReady (entry, 2));

    auto opened = call ("graph_embed_hosted_editor", "{\"chainIndex\":0,\"nodeId\":2}");
    ASSERT_EQ (text (opened), "{\"ok\": true, \"shm\": \"zibro_embed_test\", \"w\": " + juce::String (fixturepattern::width)
                                  + ", \"h\": " + juce::String (fixturepattern::height) + "}");
    EXPECT_TRUE (ringObject.existsAsFile());
    folder.createDirectory();
    const auto png = folder.getChildFile ("editor.png");
    const auto shown = firstFrame (png);
    ASSERT_EQ (shown["ok"], juce::var (true)) << text (shown);
    EXPECT_EQ ((int) shown["w"], fixturepattern::width);
    EXPECT_EQ ((int) shown["h"], fixturepattern::height);
    EXPECT_GE ((int) shown["seq"], 1);
    // The first frames may come before the editor has painted.
    auto wrongPixels = [&] {
        const auto image = juce::ImageFileFormat::loadFrom (png);
        if (! image.isValid() || image.getWidth() != fixturepattern::width || image.getHeight() != fixturepattern::height)
            return -1;
        int wrong = 0;
        for (int y = 0; y < fixturepattern::height; ++y)
            for (int x = 0; x < fixturepattern::width; ++x)
                wrong += image.getPixelAt (x, y).getARGB() != fixturepattern::pixelAt (x, y) ? 1 : 0;
        return wrong;
    };
    int wrong = -1;
    for (int i = 0; i < 300 && wrong != 0; ++i, std::this_thread::sleep_for (std::chrono::milliseconds (50)))
        if (frame (png)["ok"] == juce::var (true))
            wrong = wrongPixels();
    EXPECT_EQ (wrong, 0);
    const juce::File renders (ZIBRO_COMMANDS_RENDER_DIR);
    renders.createDirectory();
    png.copyFileTo (renders.getChildFile ("embedded-gain-editor.png"));

    // Forwarded input reaches the editor: a drag of 140 pixels takes Gain from 0.5 to 0.
    EXPECT_NEAR (gainParameter (entry), 0.5, 1e-4);
    EXPECT_EQ (text (call ("graph_embed_input", "{\"chainIndex\":0,\"nodeId\":2,\"type\":\"down\",\"x\":150,\"y\":100}")), R"({"ok": true})");
    for (int i = 1; i <= 7; ++i)
        call ("graph_embed_input", "{\"chainIndex\":0,\"nodeId\":2,\"type\":\"move\",\"x\":150,\"modifiers\":256,\"y\":" + juce::String (100 + 20 * i) + "}");
    call ("graph_embed_input", "{\"chainIndex\":0,\"nodeId\":2,\"type\":\"up\",\"x\":150,\"y\":240,\"modifiers\":256}");
    EXPECT_TRUE (zibrotest::pumpUntil ([&] { return std::abs (gainParameter (entry)) < 1e-4; }, 30000)) << gainParameter (entry);

    // A second open makes a new ring whose frames count from 1 again.
    std::int64_t seen = 0;
    for (int i = 0; i < 600 && seen < 20; ++i, std::this_thread::sleep_for (std::chrono::milliseconds (20)))
        seen = (juce::int64) frame (png)["seq"];
    ASSERT_GE (seen, 20);
    ASSERT_EQ (call ("graph_embed_hosted_editor", "{\"chainIndex\":0,\"nodeId\":2}")["ok"], juce::var (true));
    const auto again = firstFrame (png);
    ASSERT_EQ (again["ok"], juce::var (true));
    EXPECT_LT ((juce::int64) again["seq"], seen);

    EXPECT_EQ (text (call ("graph_embed_hosted_editor", "{\"chainIndex\":0,\"nodeId\":2,\"open\":false}")), R"({"ok": true})");
    EXPECT_FALSE (ringObject.exists());
    EXPECT_EQ (frame (png)["reason"].toString(), "no embed ring open (call graph_embed_hosted_editor first)");

    // The server's destruction unlinks an open ring.
    ASSERT_EQ (call ("graph_embed_hosted_editor", "{\"chainIndex\":0,\"nodeId\":2}")["ok"], juce::var (true));
    EXPECT_TRUE (ringObject.existsAsFile());
    server.reset();
    EXPECT_FALSE (ringObject.exists());
}

TEST_F (EmbeddedEditor, EntriesAreCheckedBeforeAnyRingIsMade)
{
    loadGainFirst();
    chainOf (selectedTrack()).addEffect ("Gain");
    for (const char* method : { "graph_embed_hosted_editor", "graph_embed_input", "graph_embed_in_window" })
    {
        EXPECT_EQ (run (method, "{\"chainIndex\":0}"), "\"error: chainIndex and nodeId required\"") << method;
        EXPECT_EQ (run (method, "{\"chainIndex\":1,\"nodeId\":2}"), "\"error: not a NodeGraph effect at chainIndex\"") << method;
    }
    EXPECT_FALSE (ringObject.exists());
    // No editor (a processor alone): the window commands refuse after their node checks.
    EXPECT_EQ (run ("graph_embed_in_window", "{\"chainIndex\":0,\"nodeId\":2}"), "\"error: no active editor\"");
}

// ---------------------------------------------------------------------------
// The session graph window, with the main editor open (its recording stand-ins).

class EmbedInWindow : public HostedNodeCommands
{
protected:
    void SetUp() override
    {
        HostedNodeCommands::SetUp();
        if (IsSkipped())
            return;
        if (! haveDisplay() || juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            GTEST_SKIP() << "needs an X display (xvfb-run)";
        prepareXServerForWindows();
        editor = std::make_unique<zibrotest::OpenMainEditor> (*processor);
        ASSERT_TRUE (editor->isOpen());
    }
    void TearDown() override
    {
        editor.reset();
        HostedNodeCommands::TearDown();
    }
    bool requested (const juce::String& what) const
    {
        const auto& requests = editor->windowRequests();
        return std::find (requests.begin(), requests.end(), what) != requests.end();
    }

    std::unique_ptr<zibrotest::OpenMainEditor> editor;
};

TEST_F (EmbedInWindow, TheWindowDescendsIntoTheGraphThatHoldsAHostedNode)
{
    const int track = selectedTrack();
    auto& entry = loadGainFirst();
    const int gainNode = grid::addNodeOfKind (*entry.graphDoc, "audio.gain", 300, 400).value;
    const int instNode = grid::addNodeOfKind (*entry.graphDoc, "inst.hosted", 300, 300).value;
    const auto undoBefore = undoSteps();

    EXPECT_EQ (run ("graph_embed_in_window", "{\"chainIndex\":0,\"nodeId\":" + juce::String (gainNode) + "}"), "\"error: node is not fx.hosted\"");
    EXPECT_EQ (run ("graph_embed_in_window", "{\"chainIndex\":0,\"nodeId\":55}"), "\"error: node is not fx.hosted\"");
    EXPECT_FALSE (requested ("sessionGraphWindow"));

    const auto reply = call ("graph_embed_in_window", "{\"chainIndex\":0,\"nodeId\":2}");
    EXPECT_EQ (text (reply), "{\"ok\": true, \"trackId\": " + juce::String (track) + ", \"effectId\": " + juce::String (entry.stableId)
                                 + ", \"nodeId\": 2, \"name\": \"ZibroFixtureGain\"}");
    EXPECT_TRUE (requested ("sessionGraphWindow"));
    EXPECT_TRUE (requested ("descendIntoEffect " + juce::String (track) + " " + juce::String (entry.stableId)));
    EXPECT_EQ (call ("graph_embed_in_window", "{\"chainIndex\":0,\"nodeId\":" + juce::String (instNode) + "}")["ok"], juce::var (true));
    // An open window is not opened again.
    EXPECT_EQ (std::count (editor->windowRequests().begin(), editor->windowRequests().end(), juce::String ("sessionGraphWindow")), 1);
    EXPECT_FALSE (ringObject.exists()) << "the window commands make no ring";

    // A track's graph instrument: none at first (an empty record is left), then one loaded by command.
    processor->getTrackSettings().addTrack (false);
    const int other = processor->getTrackSettings().getTracks()[1].id;
    ASSERT_EQ (processor->getSessionGraphs().findTrackGraphInstrument (other), nullptr);
    EXPECT_EQ (run ("graph_embed_instrument_in_window", "{\"nodeId\":1,\"trackId\":" + juce::String (other) + "}"),
               "\"error: track has no grid instrument\"");
    const auto* record = processor->getSessionGraphs().findTrackGraphInstrument (other);
    ASSERT_NE (record, nullptr);
    EXPECT_EQ (record->doc, nullptr);
    EXPECT_NE (record->engine, nullptr);
    EXPECT_EQ (run ("graph_embed_instrument_in_window", "{\"trackId\":" + juce::String (other) + "}"), "\"error: nodeId required\"");

    call ("graph_load_hosted_instrument", "{\"trackId\":" + juce::String (other) + ",\"pluginPath\":" + juce::JSON::toString (tonePath) + "}");
    EXPECT_EQ (run ("graph_embed_instrument_in_window", "{\"nodeId\":2,\"trackId\":" + juce::String (other) + "}"), "\"error: node is not fx.hosted\"");
    EXPECT_EQ (text (call ("graph_embed_instrument_in_window", "{\"nodeId\":1,\"trackId\":" + juce::String (other) + "}")),
               "{\"ok\": true, \"trackId\": " + juce::String (other) + ", \"nodeId\": 1, \"name\": \"ZibroFixtureTone\"}");
    EXPECT_TRUE (requested ("descendIntoInstrument " + juce::String (other)));
    EXPECT_EQ (undoSteps(), undoBefore + 1) << "only the instrument load takes an undo step";
}
