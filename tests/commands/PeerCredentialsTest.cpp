// Only the server's own user is served: the peer's uid comes from the
// kernel's socket table, and a connection from another user is closed
// unanswered.

#include "TcpClient.h"

#include "commands/CommandServer.h"
#include "commands/PeerCredentials.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

namespace
{
TEST (PeerCredentials, FindsTheOwnerOfTheMatchingSocket)
{
    // 127.0.0.1 reads 0100007F; ports are hex in host order.
    const juce::String tcp = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
                             "   0: 0100007F:26AC 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1\n"
                             "   1: 0100007F:D431 0100007F:26AC 01 00000000:00000000 00:00000000 00000000  1000        0 2 1\n"
                             "   2: 0100007F:26AC 0100007F:D431 01 00000000:00000000 00:00000000 00000000     0        0 3 1\n"
                             "   3: 0100007F:D434 0100007F:26AC 06 00000000:00000000 03:00000F6E 00000000     0        0 0 3\n";
    const juce::String tcp6 = "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
                              "   0: 0000000000000000FFFF00000100007F:D432 0000000000000000FFFF00000100007F:26AC 01 00000000:00000000 00:00000000 00000000  1234        0 4 1\n";
    const std::uint32_t loopback = htonl (INADDR_LOOPBACK);
    struct Case
    {
        const char* what;
        const juce::String& table;
        std::uint16_t peerPort;
        std::optional<std::uint32_t> uid;
    } cases[] = {
        { "client socket", tcp, 0xD431, 1000u },
        { "v4-mapped client", tcp6, 0xD432, 1234u },
        { "no such socket", tcp, 0xD433, std::nullopt },
        { "empty table", juce::String(), 0xD431, std::nullopt },
        { "closing socket (no inode, uid 0 for anyone's)", tcp, 0xD434, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (zibro::commands::findSocketOwner (c.table, loopback, c.peerPort, loopback, 0x26AC), c.uid) << c.what;
}

// A listener on a free loopback port, a client connected to it and the
// connection accepted.
struct LoopbackPair
{
    LoopbackPair()
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);
        ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address));
        ::listen (listener, 1);
        ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);
        client = commandstest::connectTo (ntohs (address.sin_port));
        accepted = ::accept (listener, nullptr, nullptr);
    }
    ~LoopbackPair()
    {
        for (const int fd : { accepted, client, listener })
            if (fd >= 0)
                ::close (fd);
    }
    int listener = ::socket (AF_INET, SOCK_STREAM, 0), client = -1, accepted = -1;
};

TEST (PeerCredentials, AnAcceptedLoopbackConnectionNamesItsOwnUser)
{
    LoopbackPair pair;
    ASSERT_GE (pair.accepted, 0);
    EXPECT_EQ (zibro::commands::peerUidOfConnection (pair.accepted), std::optional<std::uint32_t> ((std::uint32_t) ::getuid()));
    // The client's own end: its peer is the accepted socket, owned by the same user.
    EXPECT_EQ (zibro::commands::peerUidOfConnection (pair.client), std::optional<std::uint32_t> ((std::uint32_t) ::getuid()));
}

// A client that has closed its end leaves a socket in its closing wait,
// which the kernel lists with uid 0 whoever owned it: that is no owner, so a
// server run as root does not take a gone peer for its own user.
TEST (PeerCredentials, APeerThatHasClosedHasNoOwner)
{
    LoopbackPair pair;
    ASSERT_GE (pair.accepted, 0);
    ::close (std::exchange (pair.client, -1));
    // Its FIN has reached the accepted end once that end reads the end of the stream.
    char byte = 0;
    EXPECT_EQ (::recv (pair.accepted, &byte, 1, 0), 0);
    EXPECT_EQ (zibro::commands::peerUidOfConnection (pair.accepted), std::nullopt);
}

TEST (PeerCredentials, AnotherUserIsClosedUnanswered)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    zibrotest::ScopedTempHome home;
    CommandServer server ("ZibroCommandServer", 0);
    ASSERT_TRUE (server.start (0));
    const int port = server.getPort();

    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        // nobody
        if (::setgid (65534) != 0 || ::setuid (65534) != 0)
            ::_exit (2);
        const int fd = commandstest::connectTo (port);
        if (fd < 0)
            ::_exit (3);
        commandstest::sendText (fd, "{\"method\":\"ping\",\"id\":1}\n");
        const auto reply = commandstest::readToClose (fd, 10000);
        ::_exit (reply.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0) << "1: answered, 2: could not become nobody, 3: no connection";

    // The server's own user is still served.
    EXPECT_EQ (commandstest::roundTrip (port, "{\"method\":\"ping\",\"id\":1}\n"),
               "{\"id\": 1, \"result\": \"\\\"pong\\\"\"}\n");
}

// Connections from 127.0.0.2 as another user's: the real check runs for each
// (so each costs what it costs), and its answer is changed for them. For
// machines where no client can run as another user.
std::optional<std::uint32_t> otherUserFromSecondLoopback (int fd)
{
    const auto uid = zibro::commands::peerUidOfConnection (fd);
    sockaddr_in peer {};
    socklen_t length = sizeof (peer);
    if (::getpeername (fd, reinterpret_cast<sockaddr*> (&peer), &length) == 0 && peer.sin_addr.s_addr == htonl (0x7F000002))
        return uid.value_or (0) + 1;
    return uid;
}

// Connects and closes `perSecond` times a second until the time is up, half
// of them reset (linger 0: the client's socket is gone before the server
// looks, which sent the old check to read the kernel's whole socket table
// each time). Returns the connections made.
long flood (int port, std::chrono::milliseconds time, bool fromSecondLoopback, int perSecond)
{
    long made = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + time;
    for (auto now = start; now < until; now = std::chrono::steady_clock::now())
    {
        const auto due = start + std::chrono::microseconds ((long long) made * 1000000 / perSecond);
        if (due > now)
            std::this_thread::sleep_until (due);
        const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        if (fromSecondLoopback)
        {
            address.sin_addr.s_addr = htonl (0x7F000002);
            ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address));
        }
        address.sin_port = htons ((std::uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
        {
            ++made;
            if (made % 2 == 0)
            {
                const linger reset { 1, 0 };
                ::setsockopt (fd, SOL_SOCKET, SO_LINGER, &reset, sizeof (reset));
            }
        }
        ::close (fd);
    }
    return made;
}

// The listener checks each peer in turn: while another user floods the port
// (34,000 refused connections in 10 s), this user's pings must not wait
// behind the refusals (they took 0.4-1.5 s, under 5 ms otherwise). Flooded by a child running as nobody where this
// process may become it, else through the stand-in check above.
TEST (PeerCredentials, PingsAreAnsweredAtOnceWhileAnotherUserFloods)
{
    zibrotest::ScopedTempHome home;
    CommandServer server ("ZibroCommandServer", 0);
    const bool asNobody = ::geteuid() == 0;
    if (! asNobody)
        server.setPeerCheck (&otherUserFromSecondLoopback);
    ASSERT_TRUE (server.start (0));
    const int port = server.getPort();
    constexpr auto floodTime = std::chrono::milliseconds (3000);
    constexpr int flooders = 2;
    constexpr int perSecondEach = 2000;

    std::vector<pid_t> children;
    std::vector<int> counts;
    std::vector<std::thread> threads;
    std::atomic<long> made { 0 };
    for (int i = 0; i < flooders; ++i)
    {
        if (! asNobody)
        {
            threads.emplace_back ([&made, port] { made += flood (port, floodTime, true, perSecondEach); });
            continue;
        }
        int counted[2] = { -1, -1 };
        ASSERT_EQ (::pipe (counted), 0);
        const pid_t child = ::fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            if (::setgid (65534) != 0 || ::setuid (65534) != 0)
                ::_exit (2);
            const long n = flood (port, floodTime, false, perSecondEach);
            [[maybe_unused]] const auto written = ::write (counted[1], &n, sizeof (n));
            ::_exit (n > 0 ? 0 : 3);
        }
        ::close (counted[1]);
        children.push_back (child);
        counts.push_back (counted[0]);
    }

    // Pings through the flood, from its second half-second on.
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    const std::string pong = "{\"id\": 1, \"result\": \"\\\"pong\\\"\"}\n";
    std::vector<double> took;
    const auto end = std::chrono::steady_clock::now() + floodTime - std::chrono::milliseconds (1000);
    while (std::chrono::steady_clock::now() < end)
    {
        const auto start = std::chrono::steady_clock::now();
        const int fd = commandstest::connectTo (port);
        ASSERT_GE (fd, 0);
        commandstest::sendText (fd, "{\"method\":\"ping\",\"id\":1}\n");
        EXPECT_EQ (commandstest::readToClose (fd, 10000), pong);
        ::close (fd);
        took.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    for (auto& t : threads)
        t.join();
    for (const pid_t child : children)
    {
        int status = 0;
        ASSERT_EQ (::waitpid (child, &status, 0), child);
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "2: could not become nobody, 3: no connection";
    }
    for (const int fd : counts)
    {
        long n = 0;
        if (::read (fd, &n, sizeof (n)) == (ssize_t) sizeof (n))
            made += n;
        ::close (fd);
    }
    ASSERT_FALSE (took.empty());
    std::sort (took.begin(), took.end());
    std::printf ("%s flood of %ld connections in %lld ms: %zu pings, median %.2f ms, slowest %.2f ms\n",
                 asNobody ? "another user's" : "a stand-in", made.load(), (long long) floodTime.count(), took.size(),
                 took[took.size() / 2], took.back());
    // A stall detector, not a timing goal (the line above gives the figures):
    // the checks read the socket table in turn, every ping waited 0.4-1.5 s.
    // The median, so that one slow moment of a loaded machine passes.
    EXPECT_LT (took[took.size() / 2], 250.0);
}
} // namespace
