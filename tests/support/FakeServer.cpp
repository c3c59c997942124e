/*
 * Runs a small loopback web server on one thread, over plain sockets or OpenSSL. The constructor
 * binds a free port and starts serve, which accepts a client, lets handle read, record and answer
 * one request, and closes the connection before taking the next. The request list and the stall
 * flag are shared with the test's thread under `lock`. A pipe carries the stop signal, so the
 * destructor can wake the thread from its polls and join it.
 */
#include "FakeServer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zibrotest
{
namespace
{
// Lets handle treat both kinds of connection alike; a null `ssl` means plain HTTP. It owns neither
// member: handle frees the SSL object and serve closes the descriptor.
struct Connection
{
    int fd;
    SSL* ssl;
    int read (char* buffer, int size) { return ssl != nullptr ? SSL_read (ssl, buffer, size) : (int) ::read (fd, buffer, (size_t) size); }
    bool write (const std::string& data)
    {
        // One call may take only part of the data, so this repeats from `done` until everything is
        // out or a call fails. MSG_NOSIGNAL covers the plain socket; SSL_write has no such flag
        // and relies on SIGPIPE being ignored.
        size_t done = 0;
        while (done < data.size())
        {
            const int n = ssl != nullptr ? SSL_write (ssl, data.data() + done, (int) (data.size() - done))
                                         : (int) ::send (fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += (size_t) n;
        }
        return true;
    }
};

std::string lower (std::string s)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative char values.
    std::transform (s.begin(), s.end(), s.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return s;
}

const char* reason (int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 302: return "Found";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}
} // namespace

const std::string& FakeServer::certificateFile()
{
    // One certificate for the process's life (curl finds it through
    // CURL_CA_BUNDLE), its folder removed when the process ends.
    struct Folder
    {
        std::filesystem::path path;
        ~Folder()
        {
            std::error_code ec;
            std::filesystem::remove_all (path, ec);
        }
    };
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    static const Folder folder { std::filesystem::temp_directory_path() / ("zibro-fake-tls-" + std::to_string (::getpid())) };
    // Runs once, on the first call. A failure is kept too: later calls get the same empty string
    // and openssl is not tried again.
    static const std::string file = []
    {
        const auto& dir = folder.path;
        std::filesystem::create_directories (dir);
        const auto cert = (dir / "cert.pem").string();
        const auto key = (dir / "key.pem").string();
        const auto command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                             " -addext subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" + cert + "' >/dev/null 2>&1";
        if (std::system (command.c_str()) != 0)
            return std::string();
        ::setenv ("CURL_CA_BUNDLE", cert.c_str(), 1);
        return cert;
    }();
    return file;
}

// Each early return leaves `listening` false and no thread running, so a test must check ok()
// before it uses the server. The destructor releases whatever was set up until then.
FakeServer::FakeServer (Handler h, bool useTls) : handler (std::move (h)), tls (useTls)
{
    // A client killed mid-transfer must not take the test process with it
    // when TLS writes to its closed socket.
    ::signal (SIGPIPE, SIG_IGN);
    if (tls)
    {
        const auto& cert = certificateFile();
        if (cert.empty())
            return;
        auto* context = SSL_CTX_new (TLS_server_method());
        const auto key = std::filesystem::path (cert).parent_path() / "key.pem";
        if (SSL_CTX_use_certificate_file (context, cert.c_str(), SSL_FILETYPE_PEM) != 1
            || SSL_CTX_use_PrivateKey_file (context, key.c_str(), SSL_FILETYPE_PEM) != 1)
        {
            SSL_CTX_free (context);
            return;
        }
        sslContext = context;
    }

    listenFd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one; getsockname below reads which it was.
    address.sin_port = 0;
    if (::bind (listenFd, (sockaddr*) &address, sizeof (address)) != 0 || ::listen (listenFd, 8) != 0)
        return;
    socklen_t length = sizeof (address);
    ::getsockname (listenFd, (sockaddr*) &address, &length);
    boundPort = ntohs (address.sin_port);
    if (::pipe2 (stopPipe, O_CLOEXEC) != 0)
        return;
    // Comes after listen and the pipe, since serve polls both descriptors at once. A client that
    // connects before the thread runs waits in the listen queue.
    listening = true;
    thread = std::thread ([this] { serve(); });
}

FakeServer::~FakeServer()
{
    if (thread.joinable())
    {
        // The byte is never read, so the pipe stays readable: a stop that ends a stalled response
        // in handle is seen again by the poll in serve. The join has to come before the
        // descriptors and the TLS context go, as the thread uses them.
        const char byte = 1;
        [[maybe_unused]] auto ignored = ::write (stopPipe[1], &byte, 1);
        thread.join();
    }
    for (int fd : { listenFd, stopPipe[0], stopPipe[1] })
        if (fd >= 0)
            ::close (fd);
    if (sslContext != nullptr)
        SSL_CTX_free ((SSL_CTX*) sslContext);
}

std::string FakeServer::url (const std::string& path) const
{
    return std::string (tls ? "https" : "http") + "://127.0.0.1:" + std::to_string (boundPort) + path;
}

std::vector<HttpRequest> FakeServer::requests() const
{
    // The copy is made under the lock, so the caller can go through it while the server thread
    // records more.
    const std::lock_guard<std::mutex> guard (lock);
    return seen;
}

size_t FakeServer::requestCount() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return seen.size();
}

bool FakeServer::waitForStall (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (lock);
    // The predicate covers a stall that came before the call. `hasStalled` is not reset, so after
    // the first stall later waits return true at once.
    return stalled.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this] { return hasStalled; });
}

void FakeServer::serve()
{
    for (;;)
    {
        pollfd fds[2] { { listenFd, POLLIN, 0 }, { stopPipe[0], POLLIN, 0 } };
        if (::poll (fds, 2, -1) < 0)
            continue;
        // Checked before the listening socket, so a stop wins over a client that is already
        // waiting.
        if (fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLIN) != 0)
        {
            const int client = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
            {
                handle (client);
                ::close (client);
            }
        }
    }
}

void FakeServer::handle (int fd)
{
    Connection connection { fd, nullptr };
    if (sslContext != nullptr)
    {
        connection.ssl = SSL_new ((SSL_CTX*) sslContext);
        SSL_set_fd (connection.ssl, fd);
        // A client that rejects the certificate ends here, and its attempt does not appear in
        // requests().
        if (SSL_accept (connection.ssl) != 1)
        {
            SSL_free (connection.ssl);
            return;
        }
    }

    std::string data;
    char buffer[8192];
    size_t headerEnd;
    // Reads until the blank line after the headers. The last read may bring the start of the body
    // along, which stays in `data`. If the client leaves first, `headerEnd` is npos and nothing is
    // recorded or answered.
    while ((headerEnd = data.find ("\r\n\r\n")) == std::string::npos)
    {
        const int n = connection.read (buffer, sizeof (buffer));
        if (n <= 0)
            break;
        data.append (buffer, (size_t) n);
    }

    if (headerEnd != std::string::npos)
    {
        HttpRequest request;
        const auto head = data.substr (0, headerEnd);
        size_t lineEnd = head.find ("\r\n");
        const auto first = head.substr (0, lineEnd);
        request.method = first.substr (0, first.find (' '));
        const auto afterMethod = first.substr (first.find (' ') + 1);
        request.target = afterMethod.substr (0, afterMethod.find (' '));
        // `lineEnd` is the line break before the next header. For "GET /a HTTP/1.1" followed by
        // "Host: x" it is 15, so the header starts at 17 and is stored as "host" with value "x". A
        // repeated header keeps its last value.
        while (lineEnd != std::string::npos && lineEnd < head.size())
        {
            const auto next = head.find ("\r\n", lineEnd + 2);
            const auto line = head.substr (lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
            const auto colon = line.find (':');
            if (colon != std::string::npos)
            {
                auto value = line.substr (colon + 1);
                value.erase (0, value.find_first_not_of (' '));
                request.headers[lower (line.substr (0, colon))] = value;
            }
            lineEnd = next;
        }
        request.body = data.substr (headerEnd + 4);
        const auto length = request.headers.count ("content-length") != 0
                                ? (size_t) std::strtoull (request.headers["content-length"].c_str(), nullptr, 10) : 0;
        // With a length of 10 and 3 body bytes already here, this reads the other 7. Without
        // Content-Length the length is 0 and the body is what came with the headers.
        while (request.body.size() < length)
        {
            const int n = connection.read (buffer, sizeof (buffer));
            if (n <= 0)
                break;
            request.body.append (buffer, (size_t) n);
        }

        {
            // Recorded before the answer goes out, so a client that has its response finds its
            // request in the list. The lock is released before the handler runs, so a handler may
            // call requests() without a deadlock.
            const std::lock_guard<std::mutex> guard (lock);
            seen.push_back (request);
        }
        const auto response = handler (request);
        std::string out = "HTTP/1.1 " + std::to_string (response.status) + " " + reason (response.status) + "\r\n";
        out += "Content-Type: application/octet-stream\r\nConnection: close\r\n";
        if (response.announceLength)
            out += "Content-Length: " + std::to_string (response.body.size()) + "\r\n";
        if (! response.location.empty())
            out += "Location: " + response.location + "\r\n";
        out += "\r\n" + response.body;
        connection.write (out);

        if (response.stallAfterBody)
        {
            {
                // Set under the lock so that waitForStall cannot miss the change between testing
                // the flag and going to sleep.
                const std::lock_guard<std::mutex> guard (lock);
                hasStalled = true;
            }
            stalled.notify_all();
            // Until the client goes away or the server is stopped.
            pollfd fds[2] { { fd, POLLIN, 0 }, { stopPipe[0], POLLIN, 0 } };
            while (::poll (fds, 2, -1) >= 0 && fds[1].revents == 0)
                if (connection.read (buffer, sizeof (buffer)) <= 0)
                    break;
        }
    }

    if (connection.ssl != nullptr)
    {
        // Sends the closing notice without waiting for the client's. SSL_free leaves the
        // descriptor open for serve to close.
        SSL_shutdown (connection.ssl);
        SSL_free (connection.ssl);
    }
}
} // namespace zibrotest
