#pragma once

// The local command server the processor runs. The server's library sits
// above the processor (its handlers call the processor's areas), so the
// program that links it installs its maker once at start; without one (a
// test of the processor alone) no server is made. Any thread; the maker
// itself runs on the message thread, in the processor's constructor.

#include <juce_core/juce_core.h>

#include <memory>

class ProcessorFacets;

// What the processor needs of its server: the port to listen on, the start
// on the first prepareToPlay, and the destructor that closes it.
class LuaScriptEngine;

class CommandService
{
public:
    virtual ~CommandService() = default;
    // The script engine the server owns; null for a server without one.
    virtual LuaScriptEngine* getScriptEngine() noexcept { return nullptr; }
    virtual int getPort() const noexcept = 0;
    virtual void setPort (int newPort) noexcept = 0;
    // False when the port cannot be bound.
    virtual bool start (int port) = 0;
};

using CommandServerMaker = std::unique_ptr<CommandService> (*) (ProcessorFacets& processor);

void setCommandServerMaker (CommandServerMaker maker) noexcept;
CommandServerMaker getCommandServerMaker() noexcept;

// The port given by the ZIBRO_COMMAND_PORT environment value: only a whole
// number 1..65535 is taken; anything else keeps the fallback and sets error.
int parseCommandPort (const char* environmentValue, int fallback, juce::String* error = nullptr);
