#pragma once

// A processor with its command server listening on a free port, and requests
// sent to it as a real client sends them: one JSON line over TCP, the reply's
// "result" read back.

#include "commands/CommandServer.h"
#include "processor/ProcessorFacets.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

namespace commandstest
{
class ServedSession : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (server.start (0)); }

    // The reply's "result": an object or array as parsed, any other reply as
    // its text (a quoted reply keeps its quote characters).
    juce::var call (const juce::String& method, const juce::String& params = "{}");
    juce::String text (const juce::String& method, const juce::String& params = "{}") { return call (method, params).toString(); }

    // In their own file, so the session's users need not see the undo area
    // (nor the client's sockets).
    std::size_t undoSteps() const;
    std::size_t redoSteps() const;

    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> processor = createProcessor (ProcessorFlavour::standaloneProgram());
    CommandServer server { "ZibroCommandServer", 0, processor.get() };
};

inline const juce::String okReply ("\"ok\"");
} // namespace commandstest
