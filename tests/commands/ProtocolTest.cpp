// The wire protocol through a real TCP client: one request line, one reply
// line, then the connection closes.

#include "TcpClient.h"

#include "commands/CommandServer.h"
#include "commands/LuaScriptEngine.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace
{
using commandstest::Exchange;
using commandstest::roundTrip;

class CommandProtocol : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (server.start (0)); }

    int port() const { return server.getPort(); }

    zibrotest::ScopedTempHome home;
    CommandServer server { "ZibroCommandServer", 0 };
};

const std::string invalidJson = "{\"error\": \"Invalid JSON\", \"id\": 0}\n";
const std::string pong = "{\"id\": 1, \"result\": \"\\\"pong\\\"\"}\n";

TEST_F (CommandProtocol, RepliesByRequestShape)
{
    struct Case
    {
        const char* what;
        std::string request;
        std::string reply;
    } cases[] = {
        { "ping", "{\"method\":\"ping\",\"id\":1}\n", pong },
        { "no id", "{\"method\":\"ping\"}\n", "{\"id\": null, \"result\": \"\\\"pong\\\"\"}\n" },
        { "string id", "{\"method\":\"ping\",\"id\":\"a7\"}\n", "{\"id\": \"a7\", \"result\": \"\\\"pong\\\"\"}\n" },
        { "object id", "{\"method\":\"ping\",\"id\":{\"k\":[1,2]}}\n",
          "{\"id\": {\"k\": [1, 2]}, \"result\": \"\\\"pong\\\"\"}\n" },
        { "array", "[1,2]\n", invalidJson },
        { "bare string", "\"ping\"\n", invalidJson },
        { "bare number", "42\n", invalidJson },
        { "malformed", "{bad\n", invalidJson },
        { "HTTP request line", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", invalidJson },
        { "trailing text", "{\"method\":\"ping\",\"id\":1} and more\n", pong },
        { "blank lines and CR LF", "\n   \n\t\r\n{\"method\":\"ping\",\"id\":1}\r\n", pong },
        { "two requests, first answered", "{\"method\":\"ping\",\"id\":1}\n{\"method\":\"ping\",\"id\":2}\n", pong },
        { "zero bytes add nothing", std::string ("{\"method\":\"pi") + '\0' + "ng\",\"id\":1}\n", pong },
        { "unknown method (message thread)", "{\"method\":\"no_such\",\"id\":1}\n",
          "{\"id\": 1, \"result\": \"\\\"unknown method: no_such\\\"\"}\n" },
        { "empty method", "{\"id\":1}\n", "{\"id\": 1, \"result\": \"\\\"unknown method: \\\"\"}\n" },
        { "object reply is an object result", "{\"method\":\"video_probe\",\"id\":1}\n",
          "{\"id\": 1, \"result\": {\"error\": \"video_probe is not available yet\"}}\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (roundTrip (port(), c.request), c.reply) << c.what;
}

TEST_F (CommandProtocol, NestingIsBoundedBeforeParsing)
{
    const auto nested = [] (int depth)
    { return "{\"method\":\"ping\",\"id\":1,\"params\":" + std::string ((std::size_t) depth - 1, '[')
             + std::string ((std::size_t) depth - 1, ']') + "}\n"; };
    EXPECT_EQ (roundTrip (port(), nested (256)), pong);
    EXPECT_EQ (roundTrip (port(), nested (257)), invalidJson);
    // Far deeper than the parser's recursion could take.
    EXPECT_EQ (roundTrip (port(), std::string (1000000, '[') + "\n"), invalidJson);
    // Brackets inside a text do not count.
    EXPECT_EQ (roundTrip (port(), "{\"method\":\"ping\",\"id\":1,\"params\":\"" + std::string (1000, '[') + "\\\"[\"}\n"),
               pong);
}

TEST_F (CommandProtocol, LineLengthIsBounded)
{
    const std::string head = "{\"method\":\"ping\",\"id\":1}";
    const auto limit = CommandServer::maxRequestBytes;
    // A line of exactly the limit (padded with spaces) is served; one byte more is not.
    EXPECT_EQ (roundTrip (port(), head + std::string (limit - head.size(), ' ') + "\n"), pong);
    const std::string tooLarge = "{\"error\": \"Request too large\", \"id\": 0}\n";
    EXPECT_EQ (roundTrip (port(), head + std::string (limit + 1 - head.size(), ' ') + "\n"), tooLarge);
    // No newline needed to be refused.
    EXPECT_EQ (roundTrip (port(), std::string (limit + 1, ' ')), tooLarge);
}

TEST_F (CommandProtocol, PeerClosingEarlyGetsNothing)
{
    EXPECT_EQ (Exchange (port(), "{\"method\":\"ping\",\"id\":1}", true).pumpForReply(), "");
    EXPECT_TRUE (zibrotest::pumpUntil ([this] { return server.getLiveConnectionCount() == 0; }, 10000));
}

TEST_F (CommandProtocol, IdleClientsHoldTheirThreadAndTheLimitRefusesMore)
{
    std::vector<int> idle;
    for (int i = 0; i < CommandServer::maxLiveConnections; ++i)
        idle.push_back (commandstest::connectTo (port()));
    ASSERT_TRUE (zibrotest::pumpUntil (
        [this] { return server.getLiveConnectionCount() == CommandServer::maxLiveConnections; }, 10000));

    // The 65th is closed unanswered.
    EXPECT_EQ (roundTrip (port(), "{\"method\":\"ping\",\"id\":1}\n"), "");

    ::close (idle.back());
    idle.pop_back();
    ASSERT_TRUE (zibrotest::pumpUntil (
        [this] { return server.getLiveConnectionCount() == CommandServer::maxLiveConnections - 1; }, 10000));
    EXPECT_EQ (roundTrip (port(), "{\"method\":\"ping\",\"id\":1}\n"), pong);

    for (const int fd : idle)
        ::close (fd);
    EXPECT_TRUE (zibrotest::pumpUntil ([this] { return server.getLiveConnectionCount() == 0; }, 10000));
}

TEST_F (CommandProtocol, ConnectionThreadCommandsAnswerWhileTheMessageThreadIsBusy)
{
    // The test thread is the message thread; it waits here without pumping.
    for (const char* method : { "ping", "get_debug_log", "video_export", "cross_format_parity_check" })
    {
        Exchange exchange (port(), std::string ("{\"method\":\"") + method + "\",\"id\":5}\n");
        const auto reply = exchange.waitForReply();
        EXPECT_TRUE (juce::String (reply).startsWith ("{\"id\": 5, \"result\": ")) << method << ": " << reply;
    }
    // Any other command waits for the message thread.
    Exchange waiting (port(), "{\"method\":\"get_notes\",\"id\":6}\n");
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    EXPECT_FALSE (waiting.isDone());
    EXPECT_EQ (waiting.pumpForReply(),
               "{\"id\": 6, \"result\": \"\\\"error: no session\\\"\"}\n");
}

TEST (CommandServerStart, PortInUseFailsAndAStoppedServerStaysStopped)
{
    zibrotest::ScopedTempHome home;
    CommandServer first ("ZibroCommandServer", 0);
    ASSERT_TRUE (first.start (0));
    EXPECT_TRUE (first.isListening());
    CommandServer second ("ZibroCommandServer", first.getPort());
    EXPECT_FALSE (second.startListening());
    EXPECT_FALSE (second.isListening());
    EXPECT_FALSE (first.start (0)); // already listening

    first.stopListening();
    EXPECT_FALSE (first.isListening());
    EXPECT_EQ (commandstest::connectTo (first.getPort()), -1);
    EXPECT_FALSE (first.start (0));
    // The Lua dispatcher came before the listen step, and stays.
    EXPECT_TRUE (second.getLuaEngine().hasDispatcher());
    EXPECT_EQ (second.getLuaEngine().callCommand ("ping", {}), "\"pong\"");
}
} // namespace
