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
    // One declared parameter of a transform script (the defaults stand for
    // what a declaration leaves out).
    struct ParamSpec
    {
        juce::String id, label;
        juce::String type = "float"; // "bool", "enum", "string"; any other text is a number type
        double min = 0.0, max = 1.0, step = 0.0;
        double defaultValue = 0.0;  // number types
        bool defaultBool = false;   // "bool"
        juce::String defaultString; // "enum", "string"
        juce::StringArray options;
    };
    // A script defining a global function `apply`, described by its optional
    // `transform` table.
    struct TransformInfo
    {
        juce::String name, path, category, description;
        std::vector<ParamSpec> params;
    };

    static constexpr std::int64_t defaultInstructionLimit = 1'000'000'000;
    static constexpr std::size_t defaultMemoryLimit = std::size_t (1) << 30;
    // A script is a text of modest size: a larger file is refused, not read.
    static constexpr std::int64_t maxScriptBytes = 16 * 1024 * 1024;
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
    // The first entry whose name equals `name`, or whose path ends with it or
    // with it and ".lua", compared without regard to case; -1 when none.
    template <typename Entry>
    static int findByName (const std::vector<Entry>& list, const juce::String& name)
    {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].name.equalsIgnoreCase (name) || list[i].path.endsWithIgnoreCase (name)
                || list[i].path.endsWithIgnoreCase (name + ".lua"))
                return (int) i;
        return -1;
    }

    // Every transform script of the scripts folder, each probed afresh in a
    // silent state (its zibro calls answer empty tables and change nothing),
    // sorted by category, then name. Scripts that fail to load or run at
    // their top level, or define no `apply`, are left out.
    std::vector<TransformInfo> getTransforms() const;
    // Appends a spec for every usable entry of the Lua array at `index`.
    static void readParamSpecs (lua_State* L, int index, std::vector<ParamSpec>& list);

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
