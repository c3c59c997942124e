#pragma once

// Stand-in for the Lua scripting engine the command server owns: it holds
// the dispatcher through which the scripting table's calls reach the
// commands and lists the user's scripts, and runs no scripts yet (a run
// answers that scripting is not available yet). The scripting engine
// replaces it.
//
// Threads: the dispatcher is installed by the server's start and called on
// the script's own thread; the listing and runs belong to the message thread.

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

class LuaScriptEngine
{
public:
    struct ScriptInfo
    {
        juce::String name, path, description, category;
    };
    struct RunResult
    {
        bool success = false;
        juce::String output, error;
    };

    // The data folder's "Scripts" child (made when missing), scanned, sorted
    // by category and then by name.
    static std::vector<ScriptInfo> getAvailableScripts();
    // One entry per ".lua" file directly in folder (category: the given one,
    // "General" when empty), then each subfolder under its own name. The
    // description is the first line's "--" or "--[[" comment.
    static void scanDirectory (const juce::File& folder, const juce::String& category, std::vector<ScriptInfo>& list);
    // The description a script's first line gives; empty when it is no comment.
    static juce::String descriptionFromFirstLine (const juce::String& line);
    RunResult runScript (const juce::String& path);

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
