#pragma once

// What the hosted plug-in node and embedded editor command tests share: a
// standalone processor served by a command server, the fixture plug-ins
// made known and the real worker program in use. Its bodies are compiled
// once (HostedNodeFixture.cpp).

#include "graph/GraphDoc.h"
#include "support/MachineWideLock.h"
#include "support/ScopedTempHome.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

class CommandServer;
class ProcessorFacets;
struct ChainEffect;
class AirwindowsEffectChain;

namespace hostednodetest
{
namespace grid = Sonvale::grid;

inline const juce::String gainPath (ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
inline const juce::String tonePath (ZIBRO_FIXTURE_ZIBRO_FIXTURE_TONE_PATH);
inline const juce::File ringObject ("/dev/shm/zibro_embed_test");

bool workerBuilt();

bool haveDisplay();

struct ScopedWorker
{
    ScopedWorker();
    ~ScopedWorker();
};

class HostedNodeCommands : public ::testing::Test
{
protected:
    HostedNodeCommands();
    ~HostedNodeCommands() override;

    void SetUp() override;
    void TearDown() override;

    juce::String run (const char* method, const juce::String& json = "{}");
    juce::var call (const char* method, const juce::String& json = "{}") { return juce::JSON::parse (run (method, json)); }
    static juce::String text (const juce::var& v) { return juce::JSON::toString (v, true); }

    int selectedTrack() const;
    // Adds a track; the id of the second track.
    int addTrackAndGetSecondId();
    AirwindowsEffectChain& chainOf (int trackId);
    std::size_t undoSteps() const;

    // The load of the gain fixture as the first entry of the selected track's chain.
    ChainEffect& loadGainFirst();
    bool waitUntilReady (ChainEffect& entry, int nodeId);
    double gainParameter (ChainEffect& entry);
    static juce::String debugLog();

    // The ring's name is fixed: test programs running at once take turns.
    zibrotest::MachineWideLock ringTurn { "embed-ring" };
    zibrotest::ScopedTempHome home;
    ScopedWorker worker;
    std::unique_ptr<ProcessorFacets> processor;
    std::unique_ptr<CommandServer> server;
};

const grid::Node* nodeIn (const grid::GraphDoc& doc, int id);
} // namespace hostednodetest
