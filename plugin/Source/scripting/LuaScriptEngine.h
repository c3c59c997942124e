#pragma once

// The Lua script engine the command server owns. Every run gets a fresh Lua
// 5.4 state with the base, table, string, math and utf8 libraries only (no
// loading of code or files, no os, io, package, debug or coroutine), the
// `zibro` table whose functions run the server's commands of the same names,
// and a print that collects the run's output. Nothing survives a run.
//
// Runs are bounded: past an instruction budget or a memory budget (the
// state's allocations and the collected output together) the run fails with
// an error instead of holding the message thread or the machine. Chunks are
// loaded as text only: bytecode could break out of the state.
//
// Threads: message thread. The server's start installs the dispatch; each
// zibro call runs its command on the calling thread before it returns.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

struct lua_State;

class LuaScriptEngine
{
public:
    struct ScriptInfo
    {
        juce::String name, path, description, category;
    };
    struct ScriptResult
    {
        bool success = false;
        juce::String output, error;
    };
    using RunResult = ScriptResult;

    static constexpr std::int64_t defaultInstructionLimit = 1'000'000'000;
    static constexpr std::size_t defaultMemoryLimit = std::size_t (1) << 30;
    // The deepest nesting converted either way (the server's JSON limit).
    static constexpr int maxConversionDepth = 256;

    // The data folder's "Scripts" child (made when missing), scanned, sorted
    // by category and then by name.
    static std::vector<ScriptInfo> getAvailableScripts();
    // One entry per ".lua" file directly in folder (category: the given one,
    // "General" when empty), then each subfolder under its own name. The
    // description is the first line's "--" or "--[[" comment.
    static void scanDirectory (const juce::File& folder, const juce::String& category, std::vector<ScriptInfo>& list);
    // The description a script's first line gives; empty when it is no comment.
    static juce::String descriptionFromFirstLine (const juce::String& line);

    // Runs `code` as the chunk `chunkName`; with params, then calls the
    // script's global `apply` (when it is a function) with them.
    ScriptResult execute (const juce::String& code, const juce::String& chunkName,
                          const std::optional<juce::var>& params = std::nullopt);
    // Runs the file at path (its name is the chunk name); "Script not found"
    // is answered even before a dispatch is installed.
    ScriptResult runScript (const juce::String& path);

    using Dispatcher = std::function<juce::String (const juce::String& method, const juce::var& params)>;

    void setDispatcher (Dispatcher fn) { dispatchFunction = std::move (fn); }
    bool hasDispatcher() const noexcept { return dispatchFunction != nullptr; }
    // One command as a script's call of zibro.<method> (params) would run it.
    juce::String callCommand (const juce::String& method, const juce::var& params) const
    {
        return dispatchFunction != nullptr ? dispatchFunction (method, params) : juce::String();
    }

    // Budgets of later runs (tests lower them).
    void setLimits (std::int64_t instructions, std::size_t memoryBytes) noexcept
    {
        instructionLimit = instructions;
        memoryLimit = memoryBytes;
    }

    // The 60 command names of the zibro table, in registration order.
    static const std::vector<const char*>& commandNames();

    // Conversions between the server's JSON values and Lua values; errors
    // (too deep, a table holding itself, a sparse array far larger than its
    // entries) are raised as Lua errors.
    static void varToLua (lua_State* L, const juce::var& value);
    static juce::var luaTableToVar (lua_State* L, int index);
    static juce::var luaValueToVar (lua_State* L, int index);

    // One run's budgets and collected output (the engine's own).
    struct Run;

private:
    ScriptResult runChunk (const juce::String& code, const juce::String& chunkName, const std::optional<juce::var>& params);

    Dispatcher dispatchFunction;
    std::int64_t instructionLimit = defaultInstructionLimit;
    std::size_t memoryLimit = defaultMemoryLimit;
};
