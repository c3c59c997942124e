// The embedded editor commands on a real processor, with the gain fixture
// loaded in the real plug-in host worker: the editor window, the frame ring
// the worker captures its editor into (under an X display with XComposite:
// xvfb-run -s "+extension Composite"; those cases skip without), and the
// session graph window with the main editor open.

#include "HostedNodeFixture.h"

#include "commands/CommandServer.h"
#include "effects/EffectChain.h"
#include "fixtures/vst3/gain/PatternLayout.h"
#include "processor/ProcessorFacets.h"
#include "graph/NodeRegistry.h"
#include "processor/GraphInstrument.h"
#include "processor/SessionGraphs.h"
#include "support/MessagePump.h"
#include "support/XServerErrors.h"
#include "MainEditorRig.h"

#include <filesystem>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace
{
using namespace hostednodetest;
} // namespace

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

// The session graph's window would show the layer that holds the node; that
// editor is still to come, so a found node is answered "not available yet"
// and no window opens. The checks before it stay.
TEST_F (EmbedInWindow, AFoundHostedNodeIsNotAvailableYetAndOpensNoWindow)
{
    const int track = selectedTrack();
    auto& entry = loadGainFirst();
    const int gainNode = grid::addNodeOfKind (*entry.graphDoc, "audio.gain", 300, 400).value;
    const int instNode = grid::addNodeOfKind (*entry.graphDoc, "inst.hosted", 300, 300).value;
    const auto undoBefore = undoSteps();

    EXPECT_EQ (run ("graph_embed_in_window", "{\"chainIndex\":0,\"nodeId\":" + juce::String (gainNode) + "}"), "\"error: node is not fx.hosted\"");
    EXPECT_EQ (run ("graph_embed_in_window", "{\"chainIndex\":0,\"nodeId\":55}"), "\"error: node is not fx.hosted\"");
    EXPECT_FALSE (requested ("sessionGraphWindow"));

    juce::ignoreUnused (track);
    const juce::String notYet ("{\"error\": \"graph_embed_in_window is not available yet\"}");
    EXPECT_EQ (text (call ("graph_embed_in_window", "{\"chainIndex\":0,\"nodeId\":2}")), notYet);
    EXPECT_EQ (text (call ("graph_embed_in_window", "{\"chainIndex\":0,\"nodeId\":" + juce::String (instNode) + "}")), notYet);
    EXPECT_FALSE (requested ("sessionGraphWindow"));
    EXPECT_FALSE (ringObject.exists()) << "the window commands make no ring";

    // A track's graph instrument: none at first (an empty record is left), then one loaded by command.
    const int other = addTrackAndGetSecondId();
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
               "{\"error\": \"graph_embed_instrument_in_window is not available yet\"}");
    EXPECT_FALSE (requested ("sessionGraphWindow"));
    EXPECT_EQ (undoSteps(), undoBefore + 1) << "only the instrument load takes an undo step";
}
