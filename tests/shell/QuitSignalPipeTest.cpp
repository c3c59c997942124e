/*
 * Raises real signals in the test process and checks that an installed pipe turns them into
 * readable signal numbers, in the order raised, and that the earlier SIGTERM handler is back once
 * the pipe goes out of scope.
 */
#include "shell/QuitSignalPipe.h"

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>

TEST (QuitSignalPipe, SignalsBecomeReadableBytesAndHandlersAreRestored)
{
    struct sigaction before {};
    sigaction (SIGTERM, nullptr, &before);
    {
        ZibroShell::QuitSignalPipe pipe;
        ASSERT_TRUE (pipe.install());
        ASSERT_GE (pipe.readFd(), 0);
        EXPECT_TRUE (pipe.drain().empty());

        // Without the handler either signal would end this test process.
        std::raise (SIGTERM);
        std::raise (SIGINT);
        // raise() returns only after the handler has run, so the 5000 ms do not pace the test;
        // they bound how long a failure takes.
        pollfd p { pipe.readFd(), POLLIN, 0 };
        ASSERT_EQ (::poll (&p, 1, 5000), 1);
        EXPECT_EQ (pipe.drain(), (std::vector<int> { SIGTERM, SIGINT }));
        EXPECT_TRUE (pipe.drain().empty()); // never blocks when empty
    }
    struct sigaction after {};
    sigaction (SIGTERM, nullptr, &after);
    EXPECT_EQ (after.sa_handler, before.sa_handler);
}

TEST (QuitSignalPipe, UninstalledPipeReadsNothing)
{
    ZibroShell::QuitSignalPipe pipe;
    EXPECT_FALSE (pipe.isInstalled());
    EXPECT_EQ (pipe.readFd(), -1);
    EXPECT_TRUE (pipe.drain().empty());
    ASSERT_TRUE (pipe.install());
    pipe.uninstall();
    EXPECT_FALSE (pipe.isInstalled());
}
