#pragma once

// The local command server: a TCP listener on 127.0.0.1 through which local
// scripts and agents drive the session. A client sends one JSON request line
// {"method", "id", "params"} and gets one reply line {"id", "result"} (or
// {"error", "id"}); then the connection is closed.
//
// Threads: a listener thread ("ZibroCommandServer") accepts connections,
// checks each peer and reads every connection's request line itself, so an
// idle or slow connection holds no thread; a complete line gets a connection
// thread ("ZibroClientHandler") of its own. Every command except the four of
// runsOnConnectionThread runs on the message thread through a blocking call
// (callOnMessageThread); those four run on the connection's thread. A
// streamed command (CommandTable::addStreamed) takes its copy on the message
// thread and its reply is written and sent on the connection's thread.
// dispatch itself runs on its caller's thread (the Lua engine and the editor
// call it directly).
//
// Lifecycle: made by the processor's constructor (through the maker that
// installAsCommandServer installs), started by its first prepareToPlay, destroyed by its destructor on the message thread. What the
// connection threads use lives in a shared core with an alive flag, so a
// thread still running after the server is gone touches only that core, and
// a message-thread call not yet run when the server goes never runs.
//
// Untrusted input: only connections from this process's own user are served
// (others are closed unanswered and logged once); a line is checked as UTF-8
// and parsed by the guarded JSON reader (safeio), so a line over
// maxRequestBytes, nested deeper than maxJsonNesting or holding numbers no
// type takes is refused, and an id a client could not match again is
// refused with an error naming it. A connection that sends no request line
// within requestLineTimeout gets an error and is closed; past
// maxLiveConnections requests served at once, or maxOpenConnections
// connections open (fewer when the process may open fewer descriptors), a
// connection is answered "Server busy" and closed.

#include "commands/CommandTable.h"
#include "processor/CommandServerMaker.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class ProcessorFacets;
class LuaScriptEngine;
struct TranscriptionCache;

class CommandServer final : public CommandService
{
public:
    static constexpr int defaultPort = 9900;
    static constexpr std::size_t maxRequestBytes = 16u * 1024u * 1024u;
    static constexpr int maxJsonNesting = 256;
    static constexpr int maxLiveConnections = 64;
    static constexpr int maxOpenConnections = 1024;
    static constexpr std::chrono::milliseconds requestLineTimeout { 5000 };

    // processor may be null (a server with no session, for tests of the protocol).
    explicit CommandServer (juce::String threadName, int port = defaultPort, ProcessorFacets* processor = nullptr);
    ~CommandServer() override;
    CommandServer (const CommandServer&) = delete;
    CommandServer& operator= (const CommandServer&) = delete;

    // The port asked for; once listening, the port bound (port 0 asks for any free one).
    int getPort() const noexcept override;
    void setPort (int newPort) noexcept override;
    bool isListening() const noexcept;

    // Installs the Lua engine's dispatcher, writes the example scripts when
    // the scripts folder holds no file of its own, then listens on
    // 127.0.0.1:port. False when the port cannot be bound; nothing is retried.
    // The thread that prepares the processor.
    bool start (int port) override;
    // start (getPort()).
    bool startListening();
    // Closes the listener and every connection; waiters for the message thread
    // are released without a reply. Message thread (or the destructor).
    void stopListening();

    // One request line to one reply line (ending in "\n"; empty when the
    // server went away before the command ran). Connection threads.
    juce::String processCommand (const juce::String& line);
    // The same for the line's bytes as they came (they may be no UTF-8).
    juce::String processRequestLine (std::string_view bytes);
    static juce::String makeError (const juce::String& message, const juce::var& id);
    // Runs one command on the calling thread and returns its reply text.
    juce::String dispatch (const juce::String& method, const juce::var& params);

    // The four commands that never wait for the message thread.
    static bool runsOnConnectionThread (const juce::String& method) noexcept;

    const zibro::commands::CommandTable& getCommandTable() const noexcept;
    LuaScriptEngine& getLuaEngine() noexcept;
    TranscriptionCache& getTranscriptionCache() noexcept;
    ProcessorFacets* getProcessor() const noexcept;

    // Makes the processor's server through this class (setCommandServerMaker);
    // the program calls it once at start.
    static void installAsCommandServer();

    // Connections open: waiting for their request line, or being served.
    // Any thread.
    int getLiveConnectionCount() const noexcept;
    // Connection threads serving a request. Any thread.
    int getServedConnectionCount() const noexcept;

    // The uid of an accepted connection's peer (nothing when it cannot be
    // told); peerUidOfConnection unless tests put a stand-in here. Before start.
    using PeerCheck = std::function<std::optional<std::uint32_t> (int fd)>;
    void setPeerCheck (PeerCheck check);

    struct Core;

private:
    struct Listener;
    std::shared_ptr<Core> core;
    std::unique_ptr<Listener> listener;
    juce::String threadName;
};
