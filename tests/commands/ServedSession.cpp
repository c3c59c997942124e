/*
 * Holds the socket round trip and the undo-area reads; the depths come straight from the
 * processor, not through a command.
 */
#include "ServedSession.h"

#include "TcpClient.h"

#include "processor/UndoSteps.h"

juce::var commandstest::ServedSession::call (const juce::String& method, const juce::String& params)
{
    const auto line = "{\"method\":\"" + method + "\",\"id\":1,\"params\":" + params + "}\n";
    const auto reply = juce::JSON::parse (juce::String (roundTrip (server.getPort(), line.toStdString())));
    // Records a failure without stopping the test; a missing result then comes back as a void var.
    EXPECT_TRUE (reply.hasProperty ("result")) << method << " " << params;
    return reply["result"];
}

std::size_t commandstest::ServedSession::undoSteps() const
{
    return processor->getUndoSteps().undoDepth();
}

std::size_t commandstest::ServedSession::redoSteps() const
{
    return processor->getUndoSteps().redoDepth();
}
