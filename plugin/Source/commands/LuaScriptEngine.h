#pragma once

// Stand-in for the Lua scripting engine the command server owns: it holds
// the dispatcher through which the scripting table's calls reach the
// commands, and runs no scripts yet. The scripting engine replaces it.
//
// Threads: the dispatcher is installed by the server's start and called on
// the script's own thread.

#include <juce_core/juce_core.h>

#include <functional>

class LuaScriptEngine
{
public:
    using Dispatcher = std::function<juce::String (const juce::String& method, const juce::var& params)>;

    void setDispatcher (Dispatcher fn) { dispatcher = std::move (fn); }
    bool hasDispatcher() const noexcept { return dispatcher != nullptr; }
    // One command as a script's call of zibro.<method> (params) would run it.
    juce::String callCommand (const juce::String& method, const juce::var& params) const
    {
        return dispatcher != nullptr ? dispatcher (method, params) : juce::String();
    }

private:
    Dispatcher dispatcher;
};
