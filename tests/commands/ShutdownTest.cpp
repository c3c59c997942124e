// The server and the processor that owns it go away while connections wait:
// nothing hangs, a waiting client is closed without a reply, and a call
// queued for the message thread never runs after its server is gone.

#include "TcpClient.h"

#include "commands/CommandServer.h"
#include "commands/MessageThreadCall.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
using commandstest::Exchange;
using Status = zibro::commands::MessageThreadCallOutcome::Status;

// Runs one call from a thread of its own; the test thread is the message thread.
struct OffThreadCall
{
    explicit OffThreadCall (std::shared_ptr<zibro::commands::MessageThreadGate> gate, std::atomic<int>& runs)
    {
        thread = std::thread (
            [this, gate, &runs]
            {
                outcome = zibro::commands::callOnMessageThread (
                    gate,
                    [&runs]
                    {
                        ++runs;
                        return juce::String (juce::MessageManager::getInstance()->isThisTheMessageThread() ? "on" : "off");
                    });
                done = true;
            });
    }
    ~OffThreadCall()
    {
        if (thread.joinable())
            thread.join();
    }

    std::thread thread;
    std::atomic<bool> done { false };
    zibro::commands::MessageThreadCallOutcome outcome;
};

TEST (MessageThreadCall, RunsOnTheMessageThreadOrNeverOnceTheGateCloses)
{
    auto gate = std::make_shared<zibro::commands::MessageThreadGate>();
    std::atomic<int> runs { 0 };
    {
        OffThreadCall call (gate, runs);
        ASSERT_TRUE (zibrotest::pumpUntil ([&] { return call.done.load(); }));
        EXPECT_EQ (call.outcome.status, Status::ran);
        EXPECT_EQ (call.outcome.text, "on");
    }
    // Already on the message thread: it runs at once.
    EXPECT_EQ (zibro::commands::callOnMessageThread (gate, [] { return juce::String ("here"); }).text, "here");
    runs = 0;
    {
        OffThreadCall call (gate, runs);
        std::this_thread::sleep_for (std::chrono::milliseconds (100)); // posted, not yet run
        EXPECT_FALSE (call.done.load());
        gate->close();
        call.thread.join();
        EXPECT_EQ (call.outcome.status, Status::abandoned);
        zibrotest::pumpPending();
        EXPECT_EQ (runs.load(), 0);
    }
    EXPECT_EQ (zibro::commands::callOnMessageThread (gate, [] { return juce::String ("late"); }).status,
               Status::abandoned);
}

TEST (MessageThreadCallDeathTest, AQuittingLoopIsReportedAsUnavailable)
{
    // In a child process: once the loop is told to stop, nothing more can be posted.
    EXPECT_EXIT (
        {
            zibrotest::ScopedTempHome home;
            CommandServer server ("ZibroCommandServer", 0);
            juce::MessageManager::getInstance()->stopDispatchLoop();
            juce::String reply;
            std::thread ([&] { reply = server.processCommand ("{\"method\":\"get_notes\",\"id\":3}"); }).join();
            std::exit (reply == "{\"error\": \"Message thread unavailable\", \"id\": 3}\n" ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

TEST (CommandServerShutdown, DestroyingWithWaitingAndIdleClientsReleasesThem)
{
    zibrotest::ScopedTempHome home;
    auto server = std::make_unique<CommandServer> ("ZibroCommandServer", 0);
    ASSERT_TRUE (server->start (0));
    const int port = server->getPort();

    const int idle = commandstest::connectTo (port);
    Exchange waiting (port, "{\"method\":\"get_notes\",\"id\":1}\n");
    // Not pumping: the waiting client's call stays queued, unrun.
    for (int i = 0; i < 1000 && server->getLiveConnectionCount() < 2; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    ASSERT_EQ (server->getLiveConnectionCount(), 2);
    std::this_thread::sleep_for (std::chrono::milliseconds (100));

    server.reset(); // on the message thread, which never ran the queued call

    // A waiter left asleep would keep its connection open until the client gives up.
    EXPECT_EQ (waiting.waitForReply(), "");
    EXPECT_EQ (commandstest::readToClose (idle, 5000), "");
    ::close (idle);
    zibrotest::pumpPending(); // the queued call finds its server gone
    EXPECT_EQ (commandstest::connectTo (port), -1);
}

int freePort()
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length);
    ::close (fd);
    return ntohs (address.sin_port);
}

TEST (CommandServerShutdown, TheProcessorsServerStartsOnPrepareAndGoesWithIt)
{
    zibrotest::ScopedTempHome home;
    CommandServer::installAsCommandServer();
    const int port = freePort();
    ::setenv ("ZIBRO_COMMAND_PORT", juce::String (port).toRawUTF8(), 1);
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    ::unsetenv ("ZIBRO_COMMAND_PORT");
    EXPECT_EQ (commandstest::connectTo (port), -1) << "not before the first prepareToPlay";

    processor->prepareToPlay (48000.0, 512);
    EXPECT_EQ (commandstest::roundTrip (port, "{\"method\":\"ping\",\"id\":1}\n"),
               "{\"id\": 1, \"result\": \"\\\"pong\\\"\"}\n");
    processor->releaseResources();
    processor->prepareToPlay (44100.0, 256); // no second start
    EXPECT_EQ (commandstest::roundTrip (port, "{\"method\":\"ping\",\"id\":2}\n"),
               "{\"id\": 2, \"result\": \"\\\"pong\\\"\"}\n");

    const int idle = commandstest::connectTo (port);
    Exchange waiting (port, "{\"method\":\"get_tracks\",\"id\":3}\n");
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    processor.reset();
    EXPECT_EQ (waiting.waitForReply(), "");
    EXPECT_EQ (commandstest::readToClose (idle, 5000), "");
    ::close (idle);
    zibrotest::pumpPending();
    EXPECT_EQ (commandstest::connectTo (port), -1);
}
} // namespace
