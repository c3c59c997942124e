#pragma once

// The local command server: accepts commands on a TCP port of the loopback
// interface and dispatches them onto the message thread.
//
// Placeholder: holds its port and listening state only; the command server
// adds the protocol and dispatch. Threads: message thread.

#include <juce_core/juce_core.h>

class CommandServer
{
public:
    static constexpr int defaultPort = 9900;

    explicit CommandServer (juce::String threadName, int port = defaultPort);
    ~CommandServer();

    int getPort() const noexcept { return port; }
    void setPort (int newPort) noexcept { port = newPort; }
    bool isListening() const noexcept { return listening; }
    // The real server binds 127.0.0.1 here.
    bool startListening();
    void stopListening();

private:
    juce::String threadName;
    int port;
    bool listening = false;
};

// The port given by the ZIBRO_COMMAND_PORT environment value: only a whole
// number 1..65535 is taken; anything else keeps the fallback and sets error.
int parseCommandPort (const char* environmentValue, int fallback, juce::String* error = nullptr);
