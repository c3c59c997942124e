#include "commands/CommandServer.h"
#include "commands/CommandFamilies.h"
#include "commands/EmbedFrameReader.h"
#include "commands/ExampleScripts.h"
#include "commands/JsonText.h"
#include "commands/LuaScriptEngine.h"
#include "commands/MessageThreadCall.h"
#include "commands/PeerCredentials.h"
#include "commands/TranscriptionCache.h"

#include "log/DebugLog.h"
#include "userdata/ZibroPaths.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// How often a waiting thread looks at the running flag; only bounds how late
// a stop is noticed when no wake-up reaches it.
constexpr int pollIntervalMs = 500;
constexpr int listenerPollMs = 250;
constexpr std::size_t readChunkBytes = 64 * 1024;
// How long a connection waits, after its reply, for the client to close.
constexpr int lingerMs = 200;
// How long destruction waits for connection threads it has woken.
constexpr auto connectionDrainTime = std::chrono::milliseconds (2000);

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

// JUCE's parser recurses once per level: deeper text is refused unparsed.
// Only double quotes open a string here, so nothing is hidden from the count.
bool nestsDeeperThan (const juce::String& text, int limit)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > limit)
                return true;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return false;
}

void sendAll (int fd, const juce::String& text)
{
    const char* data = text.toRawUTF8();
    std::size_t left = text.getNumBytesAsUTF8();
    while (left > 0)
    {
        const auto sent = ::send (fd, data, left, MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        data += sent;
        left -= (std::size_t) sent;
    }
}
// Reads and drops what the peer still sends, until it closes or the time is up.
void drainBriefly (int fd, std::vector<char>& chunk)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (lingerMs);
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - std::chrono::steady_clock::now());
        pollfd ready { fd, POLLIN, 0 };
        if (left.count() <= 0 || ::poll (&ready, 1, (int) left.count()) <= 0)
            return;
        if (::recv (fd, chunk.data(), chunk.size(), 0) <= 0)
            return;
    }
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
    std::atomic<bool> refusalLogged { false }, limitLogged { false };

    // Guards connectionFds and liveConnections; a connection's descriptor is
    // closed under it, so shutdown never reaches a reused number.
    std::mutex connectionsLock;
    std::condition_variable connectionEnded;
    std::vector<int> connectionFds;
    int liveConnections = 0;

    juce::String dispatch (const juce::String& method, const juce::var& params)
    {
        const auto* handler = table.find (method);
        if (handler == nullptr)
            return "\"unknown method: " + method + "\"";
        zibro::commands::CommandContext context { processor, luaEngine, transcriptionCache, gate, &embedRing };
        return (*handler) (context, params);
    }

    // An empty text means: no reply (the server went away before the command ran).
    juce::String processCommand (const std::shared_ptr<Core>& self, const juce::String& line)
    {
        if (nestsDeeperThan (line, maxJsonNesting))
            return makeError ("Invalid JSON", 0);
        const auto request = juce::JSON::parse (line);
        // JUCE counts an array as an object.
        if (! request.isObject() || request.isArray())
            return makeError ("Invalid JSON", 0);

        const auto method = request.getProperty ("method", {}).toString();
        const auto id = request.getProperty ("id", {});
        const auto params = request.getProperty ("params", {});

        juce::String text;
        if (runsOnConnectionThread (method))
            text = dispatch (method, params);
        else
        {
            using Status = zibro::commands::MessageThreadCallOutcome::Status;
            auto outcome = zibro::commands::callOnMessageThread (gate, [self, method, params]
                                                                 { return self->dispatch (method, params); });
            if (outcome.status == Status::unavailable)
                return makeError ("Message thread unavailable", id);
            if (outcome.status == Status::abandoned)
                return {};
            text = std::move (outcome.text);
        }

        return zibro::commands::replyLineFor (id, text);
    }

    void endConnection (int fd)
    {
        {
            const std::lock_guard<std::mutex> held (connectionsLock);
            connectionFds.erase (std::remove (connectionFds.begin(), connectionFds.end(), fd), connectionFds.end());
            ::close (fd);
            --liveConnections;
        }
        connectionEnded.notify_all();
    }

    // The connection thread: one request line, one reply, close.
    static void serve (std::shared_ptr<Core> self, int fd)
    {
        nameThisThread ("ZibroClientHandler");
        std::string buffer;
        std::size_t lineStart = 0, scanned = 0;
        std::vector<char> chunk (readChunkBytes);
        juce::String reply;
        bool answer = false;

        while (self->running.load())
        {
            pollfd ready { fd, POLLIN, 0 };
            const int r = ::poll (&ready, 1, pollIntervalMs);
            if (r == 0 || (r < 0 && errno == EINTR))
                continue;
            if (r < 0)
                break;
            const auto got = ::recv (fd, chunk.data(), chunk.size(), 0);
            if (got <= 0)
                break;
            buffer.append (chunk.data(), (std::size_t) got);

            bool done = false;
            while (! done)
            {
                const auto newline = buffer.find ('\n', scanned);
                if (newline == std::string::npos)
                {
                    scanned = buffer.size();
                    if (buffer.size() - lineStart > maxRequestBytes)
                    {
                        reply = makeError ("Request too large", 0);
                        answer = done = true;
                    }
                    break;
                }
                if (newline - lineStart > maxRequestBytes)
                {
                    reply = makeError ("Request too large", 0);
                    answer = done = true;
                    break;
                }
                std::string bytes (buffer, lineStart, newline - lineStart);
                bytes.erase (std::remove (bytes.begin(), bytes.end(), '\0'), bytes.end());
                const auto line = juce::String::fromUTF8 (bytes.data(), (int) bytes.size()).trim();
                lineStart = scanned = newline + 1;
                if (line.isEmpty())
                    continue; // blank lines are skipped
                reply = self->processCommand (self, line);
                answer = done = true;
            }
            // Skipped blank lines need no keeping.
            if (! done && lineStart > 0)
            {
                buffer.erase (0, lineStart);
                scanned -= lineStart;
                lineStart = 0;
            }
            if (done)
                break;
        }
        if (answer && reply.isNotEmpty() && self->running.load())
        {
            sendAll (fd, reply);
            // Closing with the client's further bytes unread would reset the
            // connection under the reply: end our side, and let the client's
            // close (or a short wait) come first.
            ::shutdown (fd, SHUT_WR);
            drainBriefly (fd, chunk);
        }
        ::shutdown (fd, SHUT_RDWR);
        self->endConnection (fd);
    }
};

struct CommandServer::Listener
{
    std::thread thread;
    int fd = -1;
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
    return core->liveConnections;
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

juce::String CommandServer::processCommand (const juce::String& line) { return core->processCommand (core, line); }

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
    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((std::uint16_t) newPort);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    const int reuse = 1;
    const bool bound = fd >= 0 && newPort >= 0 && newPort <= 65535
                       && ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof (reuse)) == 0
                       && ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
                       && ::listen (fd, SOMAXCONN) == 0;
    if (! bound)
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
    listener->fd = fd;
    listener->thread = std::thread (
        [c = core, fd, name = threadName]
        {
            nameThisThread (name);
            const auto ownUid = (std::uint32_t) ::getuid();
            while (c->running.load())
            {
                pollfd ready { fd, POLLIN, 0 };
                if (::poll (&ready, 1, listenerPollMs) <= 0 || ! c->running.load())
                    continue;
                const int client = ::accept4 (fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                {
                    // Out of descriptors: the pending connection stays readable, so wait before trying again.
                    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                        std::this_thread::sleep_for (std::chrono::milliseconds (50));
                    continue;
                }
                if (! c->running.load())
                {
                    ::close (client);
                    break;
                }
                const auto uid = zibro::commands::peerUidOfConnection (client);
                if (! uid.has_value() || *uid != ownUid)
                {
                    if (! c->refusalLogged.exchange (true))
                        logCommandServer ("[CommandServer] Refused a connection that is not from this user (uid "
                                          + (uid ? juce::String (*uid) : juce::String ("unknown"))
                                          + "); later refusals are not logged");
                    ::close (client);
                    continue;
                }
                {
                    const std::lock_guard<std::mutex> held (c->connectionsLock);
                    if (c->liveConnections >= maxLiveConnections)
                    {
                        if (! c->limitLogged.exchange (true))
                            logCommandServer ("[CommandServer] " + juce::String (maxLiveConnections)
                                              + " connections are open; further ones are closed unanswered");
                        ::close (client);
                        continue;
                    }
                    ++c->liveConnections;
                    c->connectionFds.push_back (client);
                }
                try
                {
                    std::thread (&Core::serve, c, client).detach();
                }
                catch (const std::system_error&)
                {
                    c->endConnection (client);
                }
            }
        });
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
        ::shutdown (listener->fd, SHUT_RDWR);
        if (listener->thread.joinable())
            listener->thread.join();
        ::close (listener->fd);
        listener.reset();
    }

    std::unique_lock<std::mutex> held (core->connectionsLock);
    for (const int fd : core->connectionFds)
        ::shutdown (fd, SHUT_RDWR);
    // Woken threads end at once; one still inside a connection-thread command
    // is left to finish on the core it holds.
    core->connectionEnded.wait_for (held, connectionDrainTime, [this] { return core->liveConnections == 0; });
}

namespace
{
std::unique_ptr<CommandService> makeProcessorServer (ProcessorFacets& processor)
{
    return std::make_unique<CommandServer> ("ZibroCommandServer", CommandServer::defaultPort, &processor);
}
} // namespace

void CommandServer::installAsCommandServer() { setCommandServerMaker (&makeProcessorServer); }
