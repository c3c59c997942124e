// Only the server's own user is served: the peer's uid comes from the
// kernel's socket table, and a connection from another user is closed
// unanswered.

#include "TcpClient.h"

#include "commands/CommandServer.h"
#include "commands/PeerCredentials.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace
{
TEST (PeerCredentials, FindsTheOwnerOfTheMatchingSocket)
{
    // 127.0.0.1 reads 0100007F; ports are hex in host order.
    const juce::String tcp = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
                             "   0: 0100007F:26AC 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1\n"
                             "   1: 0100007F:D431 0100007F:26AC 01 00000000:00000000 00:00000000 00000000  1000        0 2 1\n"
                             "   2: 0100007F:26AC 0100007F:D431 01 00000000:00000000 00:00000000 00000000     0        0 3 1\n";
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
    };
    for (const auto& c : cases)
        EXPECT_EQ (zibro::commands::findSocketOwner (c.table, loopback, c.peerPort, loopback, 0x26AC), c.uid) << c.what;
}

TEST (PeerCredentials, AnAcceptedLoopbackConnectionNamesItsOwnUser)
{
    const int listener = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    ASSERT_EQ (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    ASSERT_EQ (::listen (listener, 1), 0);
    ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);
    const int client = commandstest::connectTo (ntohs (address.sin_port));
    const int accepted = ::accept (listener, nullptr, nullptr);
    ASSERT_GE (accepted, 0);
    EXPECT_EQ (zibro::commands::peerUidOfConnection (accepted), std::optional<std::uint32_t> ((std::uint32_t) ::getuid()));
    // The client's own end: its peer is the accepted socket, owned by the same user.
    EXPECT_EQ (zibro::commands::peerUidOfConnection (client), std::optional<std::uint32_t> ((std::uint32_t) ::getuid()));
    ::close (accepted);
    ::close (client);
    ::close (listener);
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
} // namespace
