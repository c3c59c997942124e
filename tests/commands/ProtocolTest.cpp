// The wire protocol through a real TCP client: one request line, one reply
// line, then the connection closes.

#include "TcpClient.h"

#include "commands/CommandServer.h"
#include "scripting/LuaScriptEngine.h"
#include "support/OpenFileLimit.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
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

// An "Invalid JSON" error, with its reason after it.
bool isInvalidJson (const std::string& reply)
{
    return reply.rfind ("{\"error\": \"Invalid JSON (", 0) == 0 && reply.size() > 12
           && reply.compare (reply.size() - 12, 12, "\", \"id\": 0}\n") == 0;
}
const std::string invalidJson = "<Invalid JSON>";
std::string shape (const std::string& reply) { return isInvalidJson (reply) ? invalidJson : reply; }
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
        { "whole-number double id", "{\"method\":\"ping\",\"id\":7.0}\n", "{\"id\": 7.0, \"result\": \"\\\"pong\\\"\"}\n" },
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
        EXPECT_EQ (shape (roundTrip (port(), c.request)), c.reply) << c.what;
}

// The request line goes through the guarded reader, nothing of JUCE's parser
// sees it: bytes that are no UTF-8 (the unchecked line once made its
// nesting guard step over the terminator and read the heap), numbers no
// type holds (an id of 23 digits overflowed and came back as another
// number), ids a client could not match, and words JUCE's number reader
// took for a number.
TEST_F (CommandProtocol, RequestsAreReadByTheGuardedReader)
{
    struct Case
    {
        const char* what;
        std::string request;
        std::string reply; // whole, or the start of an error's text
    } cases[] = {
        { "a lone 0xFF", "\xFF\n", "{\"error\": \"Invalid JSON (the request is not valid UTF-8)\", \"id\": 0}\n" },
        { "a cut-off sequence", "\xCA\n", "{\"error\": \"Invalid JSON (the request is not valid UTF-8)\", \"id\": 0}\n" },
        { "invalid UTF-8 in a string", "{\"method\":\"ping\",\"id\":1,\"params\":\"\xC0\xAF\"}\n",
          "{\"error\": \"Invalid JSON (the request is not valid UTF-8)\", \"id\": 0}\n" },
        { "an id of 23 digits", "{\"id\":99999999999999999999999}\n",
          "{\"error\": \"Invalid JSON (JSON holds the number 99999999999999999999999 at byte 6, which has more than 18 digits)\"" },
        { "an id past a double's integers", "{\"method\":\"ping\",\"id\":200376420520689663}\n",
          "{\"error\": \"Invalid id 200376420520689663: an id is a string or a whole number from -9007199254740991 to "
          "9007199254740991\", \"id\": null}\n" },
        { "a fraction", "{\"method\":\"ping\",\"id\":1.5}\n", "{\"error\": \"Invalid id 1.5: " },
        { "a boolean", "{\"method\":\"ping\",\"id\":true}\n", "{\"error\": \"Invalid id true: " },
        { "an object", "{\"method\":\"ping\",\"id\":{\"k\":[1,2]}}\n", "{\"error\": \"Invalid id (an object): " },
        { "a long string", "{\"method\":\"ping\",\"id\":\"" + std::string (257, 'a') + "\"}\n",
          "{\"error\": \"Invalid id: a string id may hold at most 256 characters\", \"id\": null}\n" },
        { "no number", "{\"method\":\"ping\",\"id\":-&0329843799284379920}\n", "{\"error\": \"Invalid JSON (JSON has a number without digits" },
        { "the largest exact id", "{\"method\":\"ping\",\"id\":-9007199254740991}\n",
          "{\"id\": -9007199254740991, \"result\": \"\\\"pong\\\"\"}\n" },
        { "a method that is no plain word", "{\"method\":\"x\\\"]]\",\"id\":2}\n",
          "{\"id\": 2, \"result\": \"\\\"unknown method: x\\\"]]\\\"\"}\n" },
    };
    for (const auto& c : cases)
    {
        const auto reply = roundTrip (port(), c.request);
        EXPECT_EQ (reply.substr (0, c.reply.size()), c.reply) << c.what << ": " << reply;
        EXPECT_EQ (reply.back(), '\n') << c.what;
    }
}

TEST_F (CommandProtocol, NestingIsBoundedBeforeParsing)
{
    const auto nested = [] (int depth)
    { return "{\"method\":\"ping\",\"id\":1,\"params\":" + std::string ((std::size_t) depth - 1, '[')
             + std::string ((std::size_t) depth - 1, ']') + "}\n"; };
    EXPECT_EQ (roundTrip (port(), nested (256)), pong);
    EXPECT_EQ (shape (roundTrip (port(), nested (257))), invalidJson);
    // Far deeper than the parser's recursion could take.
    EXPECT_EQ (shape (roundTrip (port(), std::string (1000000, '[') + "\n")), invalidJson);
    // Behind a single-quoted string, which JUCE's parser reads too and the
    // old guard did not: the connection's stack overflowed.
    EXPECT_EQ (shape (roundTrip (port(), "['\"'," + std::string (50000, '[') + "\n")), invalidJson);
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

// Idle and slow connections hold no thread: with 500 of them open (64 that
// never sent a newline once locked every other client out) a ping is
// answered at once, and each of them gets an error line and is closed once
// its time for a request line has passed.
TEST_F (CommandProtocol, IdleConnectionsLockNobodyOutAndTimeOut)
{
    zibrotest::ensureOpenFileLimit (4096);
    std::vector<int> idle;
    for (int i = 0; i < 500; ++i)
    {
        idle.push_back (commandstest::connectTo (port()));
        ASSERT_GE (idle.back(), 0);
        if (i % 2 == 0)
            commandstest::sendText (idle.back(), "{\"method\":\"pi"); // slow: half a line
    }
    const auto opened = std::chrono::steady_clock::now();
    ASSERT_TRUE (zibrotest::pumpUntil ([this] { return server.getLiveConnectionCount() == 500; }, 10000));
    EXPECT_EQ (server.getServedConnectionCount(), 0);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (roundTrip (port(), "{\"method\":\"ping\",\"id\":1}\n"), pong);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start);
    // A hang detector: the goal (under 100 ms) is measured in bench/commands.
    EXPECT_LT (took.count(), 2000);
    std::printf ("ping with 500 idle connections open: %lld ms\n", (long long) took.count());

    const std::string timedOut = "{\"error\": \"No request line within 5 s\", \"id\": 0}\n";
    for (std::size_t i = 0; i < idle.size(); ++i)
    {
        EXPECT_EQ (commandstest::readToClose (idle[i], 20000), timedOut) << i;
        ::close (idle[i]);
    }
    EXPECT_GE (std::chrono::steady_clock::now() - opened, CommandServer::requestLineTimeout);
    EXPECT_TRUE (zibrotest::pumpUntil ([this] { return server.getLiveConnectionCount() == 0; }, 10000));
}

// Past the caps a connection gets "Server busy" before it is closed, never a
// silent close: past maxLiveConnections requests being served at once, and
// past the connections that may wait for their line.
TEST_F (CommandProtocol, ConnectionsPastTheCapsAreAnsweredServerBusy)
{
    zibrotest::ensureOpenFileLimit (8192);
    const std::string busy = "{\"error\": \"Server busy\", \"id\": 0}\n";
    {
        // The test thread is the message thread: these wait for it, unpumped.
        std::vector<std::unique_ptr<Exchange>> waiting;
        for (int i = 0; i < CommandServer::maxLiveConnections; ++i)
            waiting.push_back (std::make_unique<Exchange> (port(), "{\"method\":\"get_notes\",\"id\":" + std::to_string (i) + "}\n"));
        for (int i = 0; i < 1000 && server.getServedConnectionCount() < CommandServer::maxLiveConnections; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        ASSERT_EQ (server.getServedConnectionCount(), CommandServer::maxLiveConnections);
        EXPECT_EQ (Exchange (port(), "{\"method\":\"ping\",\"id\":1}\n").waitForReply(), busy);
        for (auto& w : waiting)
            EXPECT_EQ (w->pumpForReply().rfind ("{\"id\": ", 0), 0u);
    }
    ASSERT_TRUE (zibrotest::pumpUntil ([this] { return server.getLiveConnectionCount() == 0; }, 10000));

    // More than may wait at once: the first ones wait, the rest are refused.
    std::vector<int> open;
    for (int i = 0; i < CommandServer::maxOpenConnections + 100; ++i)
    {
        open.push_back (commandstest::connectTo (port()));
        ASSERT_GE (open.back(), 0);
    }
    // Well within the time the waiting ones have for their line, the refused
    // ones have their answer.
    std::this_thread::sleep_for (std::chrono::milliseconds (1000));
    std::vector<pollfd> ready;
    for (const int fd : open)
        ready.push_back ({ fd, POLLIN, 0 });
    ASSERT_GT (::poll (ready.data(), (nfds_t) ready.size(), 0), 0);
    std::size_t refused = 0, firstRefused = open.size();
    for (std::size_t i = 0; i < open.size(); ++i)
        if ((ready[i].revents & POLLIN) != 0)
        {
            EXPECT_EQ (commandstest::readToClose (open[i], 5000), busy) << i;
            firstRefused = std::min (firstRefused, i);
            ++refused;
        }
    EXPECT_GE (firstRefused, 500u) << "at least 500 may wait";
    EXPECT_EQ (refused, open.size() - firstRefused) << "every later one is refused";
    for (const int fd : open)
        ::close (fd);
    EXPECT_TRUE (zibrotest::pumpUntil ([this] { return server.getLiveConnectionCount() == 0; }, 10000));
    EXPECT_EQ (roundTrip (port(), "{\"method\":\"ping\",\"id\":1}\n"), pong);
}

// Many at once: every request gets a reply, its result or "Server busy" (3
// of 200 concurrent get_notes requests once got none).
TEST_F (CommandProtocol, EveryConcurrentRequestIsAnswered)
{
    std::vector<std::unique_ptr<Exchange>> exchanges;
    for (int i = 0; i < 200; ++i)
        exchanges.push_back (std::make_unique<Exchange> (port(), "{\"method\":\"get_notes\",\"id\":" + std::to_string (i) + "}\n"));
    int served = 0, busy = 0;
    for (auto& e : exchanges)
    {
        const auto reply = e->pumpForReply();
        served += reply.rfind ("{\"id\": ", 0) == 0 ? 1 : 0;
        busy += reply == "{\"error\": \"Server busy\", \"id\": 0}\n" ? 1 : 0;
    }
    EXPECT_EQ (served + busy, 200);
    EXPECT_GT (served, 0);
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
