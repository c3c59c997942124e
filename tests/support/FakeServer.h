#pragma once

// A local HTTP or HTTPS server for the tests of the network clients. It
// answers each request with what the test's handler returns and records the
// requests. HTTPS uses a certificate made by the openssl program at test time
// (never a committed key); curl is told to trust it through CURL_CA_BUNDLE.
// One connection at a time, on a thread of its own; the destructor stops and
// joins it.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zibrotest
{
struct HttpRequest
{
    std::string method, target, body;
    std::map<std::string, std::string> headers; // names lower-cased
};

struct HttpResponse
{
    int status = 200;
    std::string body;
    bool announceLength = true;   // false: no Content-Length, the end is the connection's close
    std::string location;         // a Location header when not empty
    bool stallAfterBody = false;  // keep the connection open after the body until the client goes
};

class FakeServer
{
public:
    using Handler = std::function<HttpResponse (const HttpRequest&)>;

    FakeServer (Handler handler, bool tls);
    ~FakeServer();
    FakeServer (const FakeServer&) = delete;
    FakeServer& operator= (const FakeServer&) = delete;

    bool ok() const noexcept { return listening; }
    int port() const noexcept { return boundPort; }
    std::string url (const std::string& path) const;

    std::vector<HttpRequest> requests() const;
    size_t requestCount() const;
    // Waits until a stalled response has been sent (a failure guard only).
    bool waitForStall (int timeoutMs);

    // The certificate (made once per process) and whether openssl made it.
    static const std::string& certificateFile();

private:
    void serve();
    void handle (int fd);

    Handler handler;
    bool tls;
    void* sslContext = nullptr;
    int listenFd = -1;
    int stopPipe[2] { -1, -1 };
    int boundPort = 0;
    bool listening = false;
    mutable std::mutex lock;
    std::condition_variable stalled;
    bool hasStalled = false;
    std::vector<HttpRequest> seen;
    std::thread thread;
};
} // namespace zibrotest
