#pragma once

// A plain TCP client for the command server's tests: connects to
// 127.0.0.1:port, sends bytes, reads until the server closes. Runs the
// exchange on a thread of its own while the test thread pumps JUCE's message
// loop, since most commands wait for the message thread.

#include "support/MessagePump.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace commandstest
{
inline int connectTo (int port)
{
    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((std::uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    if (fd < 0 || ::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
    {
        if (fd >= 0)
            ::close (fd);
        return -1;
    }
    return fd;
}

inline void sendText (int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size())
    {
        const auto n = ::send (fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += (std::size_t) n;
    }
}

// Everything until the peer closes (or timeoutMs passes without a byte).
inline std::string readToClose (int fd, int timeoutMs = 20000)
{
    std::string got;
    char chunk[4096];
    for (;;)
    {
        pollfd ready { fd, POLLIN, 0 };
        if (::poll (&ready, 1, timeoutMs) <= 0)
            return got + "<timeout>";
        const auto n = ::recv (fd, chunk, sizeof (chunk), 0);
        if (n <= 0)
            return got;
        got.append (chunk, (std::size_t) n);
    }
}

// One exchange on its own thread; the caller pumps or waits.
class Exchange
{
public:
    Exchange (int port, std::string request, bool closeAfterSend = false)
        : state (std::make_shared<State>())
    {
        thread = std::thread (
            [s = state, port, request = std::move (request), closeAfterSend]
            {
                const int fd = connectTo (port);
                if (fd < 0)
                {
                    s->reply = "<no connection>";
                    s->done = true;
                    return;
                }
                sendText (fd, request);
                if (closeAfterSend)
                    ::shutdown (fd, SHUT_WR);
                s->reply = readToClose (fd);
                ::close (fd);
                s->done = true;
            });
    }
    ~Exchange()
    {
        if (thread.joinable())
            thread.join();
    }

    bool isDone() const noexcept { return state->done.load(); }
    // Pumps the message loop until the reply is in.
    std::string pumpForReply()
    {
        zibrotest::pumpUntil ([this] { return isDone(); }, 30000);
        thread.join();
        return state->reply;
    }
    // Waits without pumping, as a blocked message thread would.
    std::string waitForReply()
    {
        thread.join();
        return state->reply;
    }

private:
    struct State
    {
        std::atomic<bool> done { false };
        std::string reply;
    };
    std::shared_ptr<State> state;
    std::thread thread;
};

inline std::string roundTrip (int port, const std::string& request) { return Exchange (port, request).pumpForReply(); }
} // namespace commandstest
