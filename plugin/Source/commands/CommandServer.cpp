#include "commands/CommandServer.h"
#include "commands/CommandFamilies.h"
#include "commands/EmbedFrameReader.h"
#include "commands/ExampleScripts.h"
#include "commands/JsonText.h"
#include "scripting/LuaScriptEngine.h"
#include "commands/MessageThreadCall.h"
#include "commands/PeerCredentials.h"
#include "commands/TranscriptionCache.h"

#include "log/DebugLog.h"
#include "safeio/UntrustedText.h"
#include "userdata/ZibroPaths.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// How long the listener sleeps when nothing happens; only bounds how late a
// stop is noticed when no wake-up reaches it.
constexpr int listenerPollMs = 250;
constexpr std::size_t readChunkBytes = 64 * 1024;
// Connections accepted in one turn of the listener before it reads again.
constexpr int acceptsPerTurn = 256;
// How long a connection waits, after its reply, for the client to close.
constexpr auto lingerTime = std::chrono::milliseconds (200);
// How long destruction waits for connection threads it has woken.
constexpr auto connectionDrainTime = std::chrono::milliseconds (2000);
// A reply's send that makes no progress for this long ends the connection:
// a client that stops reading cannot hold its thread.
constexpr int sendStallSeconds = 10;
// Descriptors kept free of waiting connections for the rest of the program.
constexpr int descriptorsKeptFree = 256;
// A streamed reply is sent as it is written, in pieces of about this size.
constexpr std::size_t streamPieceBytes = std::size_t (256) << 10;
// The longest string id a request may carry, and the whole numbers an id may
// be: those a JSON client reads exactly (a double's integers).
constexpr int maxIdCharacters = 256;
constexpr double maxExactInteger = 9007199254740991.0;

void nameThisThread (const juce::String& name)
{
    // The kernel keeps 15 characters.
    ::pthread_setname_np (::pthread_self(), name.substring (0, 15).toRawUTF8());
}

void logCommandServer (const juce::String& message)
{
    juce::Logger::writeToLog (message);
    appendDebugLog (message);
}

bool sendAll (int fd, const char* data, std::size_t left)
{
    while (left > 0)
    {
        const auto sent = ::send (fd, data, left, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        left -= (std::size_t) sent;
    }
    return true;
}

// Reads and drops what the peer still sends, until it closes or the time is up.
void drainBriefly (int fd, std::vector<char>& chunk)
{
    const auto end = Clock::now() + lingerTime;
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - Clock::now());
        pollfd ready { fd, POLLIN, 0 };
        if (left.count() <= 0 || ::poll (&ready, 1, (int) left.count()) <= 0)
            return;
        if (::recv (fd, chunk.data(), chunk.size(), 0) <= 0)
            return;
    }
}

void setBlocking (int fd, bool blocking)
{
    const int flags = ::fcntl (fd, F_GETFL, 0);
    if (flags >= 0)
        ::fcntl (fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

bool isAsciiSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The line without its white space at either end and without zero bytes,
// which some clients send after a request.
std::string cleanLine (std::string_view line)
{
    std::string bytes;
    bytes.reserve (line.size());
    for (const char c : line)
        if (c != '\0')
            bytes += c;
    const auto first = std::find_if_not (bytes.begin(), bytes.end(), isAsciiSpace);
    const auto last = std::find_if_not (bytes.rbegin(), bytes.rend(), isAsciiSpace).base();
    return first < last ? std::string (first, last) : std::string();
}

// Why an id cannot be echoed back so that its client can match it; empty
// when it can: none (null), a string of at most maxIdCharacters, or a whole
// number a JSON client reads exactly.
juce::String idProblem (const juce::var& id)
{
    if (id.isVoid() || id.isUndefined())
        return {};
    if (id.isString())
        return id.toString().length() <= maxIdCharacters ? juce::String()
                                                          : "Invalid id: a string id may hold at most "
                                                                + juce::String (maxIdCharacters) + " characters";
    const juce::String rule = "an id is a string or a whole number from -9007199254740991 to 9007199254740991";
    if (id.isInt())
        return {};
    const auto exact = "Invalid id " + juce::JSON::toString (id, true) + ": " + rule;
    if (id.isInt64())
        return std::abs ((double) (juce::int64) id) <= maxExactInteger ? juce::String() : exact;
    if (id.isDouble())
    {
        const double v = id;
        return std::isfinite (v) && std::floor (v) == v && std::abs (v) <= maxExactInteger ? juce::String() : exact;
    }
    if (id.isBool())
        return exact;
    return "Invalid id (" + juce::String (id.isArray() ? "an array" : "an object") + "): " + rule;
}

// How many connections may wait for their request line: at most the cap, and
// never so many that the program runs out of descriptors.
int waitingConnectionCap()
{
    rlimit files {};
    if (::getrlimit (RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return CommandServer::maxOpenConnections;
    const auto free = (long long) files.rlim_cur - descriptorsKeptFree;
    return (int) std::clamp<long long> (free, CommandServer::maxLiveConnections, CommandServer::maxOpenConnections);
}
} // namespace

struct CommandServer::Core
{
    explicit Core (ProcessorFacets* p) : processor (p) { zibro::commands::registerAllCommandFamilies (table); }

    ProcessorFacets* const processor;
    LuaScriptEngine luaEngine;
    TranscriptionCache transcriptionCache;
    zibro::commands::CommandTable table;
    // Opened and read by the embedded-editor commands on the message thread.
    zibro::commands::embed::EmbedRing embedRing;
    const std::shared_ptr<zibro::commands::MessageThreadGate> gate = std::make_shared<zibro::commands::MessageThreadGate>();

    std::atomic<bool> running { false };
    std::atomic<int> port { defaultPort };
    std::atomic<bool> refusalLogged { false }, limitLogged { false }, busyLogged { false }, timeoutLogged { false };
    // Set before listening: the uid check of an accepted connection.
    PeerCheck peerCheck = &zibro::commands::peerUidOfConnection;
    std::uint32_t ownUid = (std::uint32_t) ::getuid();

    // Guards servedFds and the counts; a served connection's descriptor is
    // closed under it, so shutdown never reaches a reused number.
    mutable std::mutex connectionsLock;
    std::condition_variable connectionEnded;
    std::vector<int> servedFds;
    int servedConnections = 0;
    int waitingConnections = 0;

    juce::String dispatch (const juce::String& method, const juce::var& params)
    {
        const auto* handler = table.find (method);
        if (handler == nullptr)
            return "\"unknown method: " + method + "\"";
        zibro::commands::CommandContext context { processor, luaEngine, transcriptionCache, gate, &embedRing };
        return (*handler) (context, params);
    }

    // A request line to its reply, sent through emit: whole lines for the
    // usual replies, pieces for a streamed one. False when nothing was sent
    // (the server went away before the command ran) or the client went.
    bool answer (const std::shared_ptr<Core>& self, std::string_view line, const zibro::commands::StreamedReply::Emit& emit)
    {
        using Status = zibro::commands::MessageThreadCallOutcome::Status;
        const auto bytes = cleanLine (line);
        const auto sendText = [&emit] (const juce::String& text) { return emit (text.toRawUTF8(), text.getNumBytesAsUTF8()); };
        // Checked before anything reads it as text: JUCE's string functions
        // step past the end of a cut-off sequence.
        if (! zibro::safeio::isValidUtf8 (bytes))
            return sendText (makeError ("Invalid JSON (the request is not valid UTF-8)", 0));
        juce::var request;
        zibro::safeio::JsonLimits limits;
        limits.maxBytes = maxRequestBytes;
        limits.maxDepth = maxJsonNesting;
        const auto parsed = zibro::safeio::parseUntrustedJson (std::string_view (bytes), request, limits);
        if (parsed.failed())
            return sendText (makeError ("Invalid JSON (" + parsed.getErrorMessage() + ")", 0));
        // JUCE counts an array as an object.
        if (! request.isObject() || request.isArray())
            return sendText (makeError ("Invalid JSON (a request is one JSON object)", 0));

        const auto id = request.getProperty ("id", {});
        if (const auto problem = idProblem (id); problem.isNotEmpty())
            return sendText (makeError (problem, {}));
        const auto method = request.getProperty ("method", {}).toString();
        const auto params = request.getProperty ("params", {});

        if (runsOnConnectionThread (method))
            return sendText (zibro::commands::replyLineFor (id, dispatch (method, params)));
        const auto* streamed = table.findStreamed (method);
        auto made = std::make_shared<zibro::commands::StreamedReply>();
        auto outcome = zibro::commands::callOnMessageThread (gate, [self, method, params, streamed, made] {
            if (streamed == nullptr)
                return self->dispatch (method, params);
            zibro::commands::CommandContext context { self->processor, self->luaEngine, self->transcriptionCache,
                                                      self->gate, &self->embedRing };
            *made = (*streamed) (context, params);
            return juce::String();
        });
        if (outcome.status == Status::unavailable)
            return sendText (makeError ("Message thread unavailable", id));
        if (outcome.status == Status::abandoned)
            return false;
        if (streamed == nullptr || ! made->write)
            return sendText (zibro::commands::replyLineFor (id, streamed == nullptr ? outcome.text : made->text));

        // The reply's envelope as replyLineFor writes it, the result in pieces.
        if (! sendText ("{\"id\": " + juce::JSON::toString (id, true, 15) + ", \"result\": "))
            return false;
        bool open = true;
        made->write ([&emit, &open] (const char* data, std::size_t size) { return open = open && emit (data, size); });
        return open && emit ("}\n", 2);
    }

    juce::String processCommand (const std::shared_ptr<Core>& self, std::string_view line)
    {
        std::string text;
        answer (self, line, [&text] (const char* data, std::size_t size) {
            text.append (data, size);
            return true;
        });
        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }

    void endServedConnection (int fd)
    {
        {
            const std::lock_guard<std::mutex> held (connectionsLock);
            servedFds.erase (std::remove (servedFds.begin(), servedFds.end(), fd), servedFds.end());
            ::close (fd);
            --servedConnections;
        }
        connectionEnded.notify_all();
    }

    // A connection thread: the request line read, one reply, close.
    static void serve (std::shared_ptr<Core> self, int fd, std::string line)
    {
        nameThisThread ("ZibroClientHandler");
        setBlocking (fd, true);
        const timeval stall { sendStallSeconds, 0 };
        ::setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &stall, sizeof (stall));
        // Pieces of a streamed reply gather up to streamPieceBytes before a send.
        std::string pending;
        const auto flush = [fd, &pending] {
            const bool sent = sendAll (fd, pending.data(), pending.size());
            pending.clear();
            return sent;
        };
        const bool answered = self->answer (self, line, [&self, &pending, &flush] (const char* data, std::size_t size) {
            if (! self->running.load())
                return false;
            pending.append (data, size);
            return pending.size() < streamPieceBytes || flush();
        });
        if (answered && flush() && self->running.load())
        {
            // Closing with the client's further bytes unread would reset the
            // connection under the reply: end our side, and let the client's
            // close (or a short wait) come first.
            ::shutdown (fd, SHUT_WR);
            std::vector<char> chunk (readChunkBytes);
            drainBriefly (fd, chunk);
        }
        ::shutdown (fd, SHUT_RDWR);
        self->endServedConnection (fd);
    }
};

// The listener's thread: it accepts, checks each peer, and reads every
// connection's request line itself, so a connection costs no thread until
// its line is complete. A line goes to a connection thread of its own;
// connections past the caps, too large a line or none within
// requestLineTimeout get an error line instead, sent here (one small
// write), before the connection is drained and closed.
struct CommandServer::Listener
{
    struct Waiting
    {
        int fd = -1;
        Clock::time_point deadline;
        std::string buffer;
        std::size_t scanned = 0;
        bool closing = false; // answered with an error: drained until the client closes or the linger ends
    };

    std::shared_ptr<Core> core;
    int fd = -1;
    int wakeFd = -1;
    juce::String threadName;
    std::thread thread;
    std::vector<Waiting> waiting;
    std::vector<char> chunk = std::vector<char> (readChunkBytes);
    int cap = maxOpenConnections;

    ~Listener()
    {
        for (auto& w : waiting)
            ::close (w.fd);
        if (wakeFd >= 0)
            ::close (wakeFd);
        if (fd >= 0)
            ::close (fd);
    }

    void setWaitingCount()
    {
        const std::lock_guard<std::mutex> held (core->connectionsLock);
        core->waitingConnections = (int) waiting.size();
    }

    // Sends the error line (as much as the socket takes at once) and starts the drain.
    void refuse (Waiting& w, const juce::String& error)
    {
        ::send (w.fd, error.toRawUTF8(), error.getNumBytesAsUTF8(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown (w.fd, SHUT_WR);
        w.closing = true;
        w.buffer = {};
        w.deadline = Clock::now() + lingerTime;
    }

    void busy (Waiting& w, const juce::String& which)
    {
        if (! core->busyLogged.exchange (true))
            logCommandServer ("[CommandServer] " + which
                              + "; further connections are answered \"Server busy\" (logged once)");
        refuse (w, makeError ("Server busy", 0));
    }

    void acceptSome()
    {
        for (int n = 0; n < acceptsPerTurn; ++n)
        {
            const int client = ::accept4 (fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0)
            {
                // Out of descriptors: the pending connection stays readable, so wait before trying again.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    std::this_thread::sleep_for (std::chrono::milliseconds (50));
                return;
            }
            const auto uid = core->peerCheck (client);
            if (! uid.has_value() || *uid != core->ownUid)
            {
                if (! core->refusalLogged.exchange (true))
                    logCommandServer ("[CommandServer] Refused a connection that is not from this user (uid "
                                      + (uid ? juce::String (*uid) : juce::String ("unknown"))
                                      + "); later refusals are not logged");
                ::close (client);
                continue;
            }
            Waiting w;
            w.fd = client;
            w.deadline = Clock::now() + requestLineTimeout;
            waiting.push_back (std::move (w));
            if ((int) waiting.size() > cap)
                busy (waiting.back(), juce::String (cap) + " connections are open");
        }
    }

    // Reads what the connection has; true when it is done with here.
    bool readFrom (Waiting& w)
    {
        const auto got = ::recv (w.fd, chunk.data(), chunk.size(), 0);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return false;
        if (got <= 0)
            return true;
        if (w.closing)
            return false;
        w.buffer.append (chunk.data(), (std::size_t) got);
        for (;;)
        {
            const auto newline = w.buffer.find ('\n', w.scanned);
            const auto lineEnd = newline == std::string::npos ? w.buffer.size() : newline;
            if (lineEnd > maxRequestBytes)
            {
                refuse (w, makeError ("Request too large", 0));
                return false;
            }
            if (newline == std::string::npos)
            {
                w.scanned = w.buffer.size();
                return false;
            }
            auto line = w.buffer.substr (0, newline);
            w.buffer.erase (0, newline + 1);
            w.scanned = 0;
            if (cleanLine (line).empty())
                continue; // blank lines are skipped
            return handOver (w, std::move (line));
        }
    }

    // The complete line to a connection thread; true when the connection left here.
    bool handOver (Waiting& w, std::string line)
    {
        {
            const std::lock_guard<std::mutex> held (core->connectionsLock);
            if (core->servedConnections >= maxLiveConnections)
            {
                busy (w, juce::String (maxLiveConnections) + " requests are being served");
                return false;
            }
            ++core->servedConnections;
            core->servedFds.push_back (w.fd);
        }
        const int client = std::exchange (w.fd, -1);
        try
        {
            std::thread (&Core::serve, core, client, std::move (line)).detach();
        }
        catch (const std::system_error&)
        {
            core->endServedConnection (client);
        }
        return true;
    }

    void run()
    {
        nameThisThread (threadName);
        std::vector<pollfd> ready;
        while (core->running.load())
        {
            ready.clear();
            ready.push_back ({ wakeFd, POLLIN, 0 });
            ready.push_back ({ fd, POLLIN, 0 });
            auto wakeAt = Clock::now() + std::chrono::milliseconds (listenerPollMs);
            for (const auto& w : waiting)
            {
                ready.push_back ({ w.fd, POLLIN, 0 });
                wakeAt = std::min (wakeAt, w.deadline);
            }
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds> (wakeAt - Clock::now()).count();
            const int r = ::poll (ready.data(), (nfds_t) ready.size(), (int) std::max<long long> (wait, 0) + 1);
            if (! core->running.load())
                break;
            if (r < 0 && errno != EINTR)
                break;

            const auto now = Clock::now();
            // The connections first, in the order polled: the accepts below
            // only append, so the places still match.
            std::vector<std::size_t> done;
            for (std::size_t i = 0; i < waiting.size(); ++i)
            {
                auto& w = waiting[i];
                const auto events = r > 0 ? ready[i + 2].revents : 0;
                if ((events & (POLLIN | POLLHUP | POLLERR)) != 0 && readFrom (w))
                    done.push_back (i);
                else if (now >= w.deadline && w.fd >= 0)
                {
                    if (w.closing)
                        done.push_back (i);
                    else
                    {
                        if (! core->timeoutLogged.exchange (true))
                            logCommandServer ("[CommandServer] A connection sent no request line within "
                                              + juce::String ((int) requestLineTimeout.count() / 1000)
                                              + " s and was closed; later ones are not logged");
                        refuse (w, makeError ("No request line within "
                                                  + juce::String ((int) requestLineTimeout.count() / 1000) + " s",
                                              0));
                    }
                }
            }
            for (auto it = done.rbegin(); it != done.rend(); ++it)
            {
                if (waiting[*it].fd >= 0)
                    ::close (waiting[*it].fd);
                waiting.erase (waiting.begin() + (std::ptrdiff_t) *it);
            }
            if (r > 0 && (ready[0].revents & POLLIN) != 0)
            {
                std::uint64_t count = 0;
                [[maybe_unused]] const auto got = ::read (wakeFd, &count, sizeof (count));
            }
            if (r > 0 && (ready[1].revents & POLLIN) != 0)
                acceptSome();
            setWaitingCount();
        }
        for (auto& w : waiting)
            ::close (w.fd);
        waiting.clear();
        setWaitingCount();
    }
};

CommandServer::CommandServer (juce::String name, int p, ProcessorFacets* processor)
    : core (std::make_shared<Core> (processor)), threadName (std::move (name))
{
    core->port = p;
}

CommandServer::~CommandServer()
{
    stopListening();
    // The ring is unlinked here, not with the core a connection thread may still hold.
    core->embedRing.close();
}

int CommandServer::getPort() const noexcept { return core->port.load(); }
void CommandServer::setPort (int newPort) noexcept { core->port = newPort; }
bool CommandServer::isListening() const noexcept { return core->running.load(); }
const zibro::commands::CommandTable& CommandServer::getCommandTable() const noexcept { return core->table; }
LuaScriptEngine& CommandServer::getLuaEngine() noexcept { return core->luaEngine; }
TranscriptionCache& CommandServer::getTranscriptionCache() noexcept { return core->transcriptionCache; }
ProcessorFacets* CommandServer::getProcessor() const noexcept { return core->processor; }

int CommandServer::getLiveConnectionCount() const noexcept
{
    const std::lock_guard<std::mutex> held (core->connectionsLock);
    return core->servedConnections + core->waitingConnections;
}

int CommandServer::getServedConnectionCount() const noexcept
{
    const std::lock_guard<std::mutex> held (core->connectionsLock);
    return core->servedConnections;
}

void CommandServer::setPeerCheck (PeerCheck check)
{
    jassert (listener == nullptr);
    core->peerCheck = std::move (check);
}

bool CommandServer::runsOnConnectionThread (const juce::String& method) noexcept
{
    return method == "ping" || method == "get_debug_log" || method == "video_export"
           || method == "cross_format_parity_check";
}

juce::String CommandServer::makeError (const juce::String& message, const juce::var& id)
{
    auto* object = new juce::DynamicObject();
    juce::var result (object);
    object->setProperty ("error", message);
    object->setProperty ("id", id);
    return juce::JSON::toString (result, true, 15) + "\n";
}

juce::String CommandServer::dispatch (const juce::String& method, const juce::var& params)
{
    return core->dispatch (method, params);
}

juce::String CommandServer::processCommand (const juce::String& line)
{
    return core->processCommand (core, std::string_view (line.toRawUTF8(), line.getNumBytesAsUTF8()));
}

juce::String CommandServer::processRequestLine (std::string_view bytes) { return core->processCommand (core, bytes); }

bool CommandServer::startListening() { return start (getPort()); }

bool CommandServer::start (int newPort)
{
    // A stopped server stays stopped: its calls onto the message thread are refused.
    if (core->running.load() || listener != nullptr || ! core->gate->isOpen())
        return false;
    core->port = newPort;

    auto* self = core.get();
    core->luaEngine.setDispatcher ([self] (const juce::String& method, const juce::var& params)
                                   { return self->dispatch (method, params); });
    zibro::scripts::writeExampleScriptsIfFolderEmpty (ZibroPaths::getScriptsDirectory());

    // Close-on-exec from the start: a program this process runs inherits no
    // listener and no connection.
    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((std::uint16_t) newPort);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    const int reuse = 1;
    const bool bound = fd >= 0 && newPort >= 0 && newPort <= 65535
                       && ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof (reuse)) == 0
                       && ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
                       && ::listen (fd, SOMAXCONN) == 0;
    const int wake = bound ? ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
    if (! bound || wake < 0)
    {
        if (fd >= 0)
            ::close (fd);
        juce::Logger::writeToLog ("[CommandServer] Failed to listen on port " + juce::String (newPort));
        return false;
    }
    socklen_t length = sizeof (address);
    if (::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) == 0)
        core->port = ntohs (address.sin_port);

    core->running = true;
    listener = std::make_unique<Listener>();
    listener->core = core;
    listener->fd = fd;
    listener->wakeFd = wake;
    listener->threadName = threadName;
    listener->cap = waitingConnectionCap();
    listener->thread = std::thread ([l = listener.get()] { l->run(); });
    juce::Logger::writeToLog ("[CommandServer] Listening on port " + juce::String (core->port.load()));
    return true;
}

void CommandServer::stopListening()
{
    core->running = false;
    // Waiters for the message thread wake without a reply; queued calls never run.
    core->gate->close();

    if (listener != nullptr)
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write (listener->wakeFd, &one, sizeof (one));
        if (listener->thread.joinable())
            listener->thread.join();
        listener.reset();
    }

    std::unique_lock<std::mutex> held (core->connectionsLock);
    for (const int fd : core->servedFds)
        ::shutdown (fd, SHUT_RDWR);
    // Woken threads end at once; one still inside a connection-thread command
    // is left to finish on the core it holds.
    core->connectionEnded.wait_for (held, connectionDrainTime, [this] { return core->servedConnections == 0; });
}

namespace
{
std::unique_ptr<CommandService> makeProcessorServer (ProcessorFacets& processor)
{
    return std::make_unique<CommandServer> ("ZibroCommandServer", CommandServer::defaultPort, &processor);
}
} // namespace

void CommandServer::installAsCommandServer() { setCommandServerMaker (&makeProcessorServer); }
