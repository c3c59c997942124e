/*
 * Runs Lua scripts, each in a fresh state with few libraries, a memory budget and an instruction
 * budget. runChunk() builds the state, loads the text, runs it and, when parameters are given,
 * calls the script's global apply; getTransforms() runs scripts against do-nothing zibro calls to
 * read what they declare. The allocator, the count hook, print and the guarded pcall all share one
 * Run, which must outlive its state. Values cross between C++ and Lua through pushVar() and
 * valueToVar(), which raise Lua errors and so belong inside a protected call.
 */
#include "scripting/LuaScriptEngine.h"

#include "safeio/UntrustedText.h"

#include <lua.hpp>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_set>

// One run's state: the budgets it counts against and the output it collects.
struct LuaScriptEngine::Run
{
    // Stays null in a probe, which has no engine to call.
    LuaScriptEngine* engine = nullptr;
    std::string capture;          // UTF-8 as printed
    std::size_t used = 0;         // bytes the state holds now, plus the output
    std::size_t memoryLimit = 0;
    // Counts down in steps of hookEvery, across the chunk and the apply call together.
    std::int64_t instructionsLeft = 0;
    // Once set it stays set: guardedProtectedCall() uses it to raise the error again, and
    // runChunk() to choose the message.
    bool instructionLimitHit = false;
};

namespace
{
constexpr const char* engineKey = "zibro_engine";
constexpr const char* captureKey = "zibro_capture";
constexpr int hookEvery = 1000;
constexpr const char* instructionLimitMessage = "script exceeded its instruction limit";

using Run = LuaScriptEngine::Run;

// The standard allocator, counted; a request past the budget fails, which
// Lua reports as "not enough memory".
void* countedAlloc (void* ud, void* ptr, size_t oldSize, size_t newSize) noexcept
{
    auto* run = static_cast<Run*> (ud);
    // For a new block Lua passes a kind of object in oldSize, not a size, so it must not be
    // counted.
    const std::size_t before = ptr != nullptr ? oldSize : 0;
    if (newSize == 0)
    {
        std::free (ptr);
        run->used -= before;
        return nullptr;
    }
    // With a limit of 1000, 900 in use and a block growing from 100 to 250, the new total would be
    // 1050: the request fails and the old block stays valid. Shrinking skips the test, because Lua
    // relies on it to succeed even when the budget is used up.
    if (newSize > before && run->used - before + newSize > run->memoryLimit)
        return nullptr;
    void* grown = std::realloc (ptr, newSize);
    if (grown != nullptr)
        run->used = run->used - before + newSize;
    return grown;
}

// A pointer the run left in the state's registry, or null.
template <typename T>
T* registryPointer (lua_State* L, const char* key)
{
    // An unset key reads as nil, for which lua_touserdata gives null, so callers can test for a
    // missing pointer. The stack is left as it was found.
    lua_getfield (L, LUA_REGISTRYINDEX, key);
    auto* p = static_cast<T*> (lua_touserdata (L, -1));
    lua_pop (L, 1);
    return p;
}

Run* runOf (lua_State* L) { return registryPointer<Run> (L, captureKey); }

void countInstructions (lua_State* L, lua_Debug*)
{
    auto* run = runOf (L);
    if (run == nullptr)
        return;
    // The budget is checked once per 1000 instructions, so a limit of 2500 stops the script at the
    // third call, after 3000. The count then stays at or below zero, and each later call of the
    // hook raises the error again.
    run->instructionsLeft -= hookEvery;
    if (run->instructionsLeft <= 0)
    {
        run->instructionLimitHit = true;
        luaL_error (L, "%s", instructionLimitMessage);
    }
}

void ensureStack (lua_State* L, int slots)
{
    // Lua promises a C function only 20 free stack slots, and nested conversions hold several per
    // level, so each level has to ask for its own.
    if (! lua_checkstack (L, slots))
        luaL_error (L, "value nested too deeply to convert");
}

juce::String textUpToZero (const char* s, size_t length)
{
    // Lua strings may contain zero bytes; the text ends at the first one, so "ab\0cd" becomes
    // "ab".
    return juce::String::fromUTF8 (s, (int) ::strnlen (s, length));
}

// A whole number's 64 bits, or nothing.
std::optional<lua_Integer> integerKey (lua_State* L, int index)
{
    if (lua_type (L, index) != LUA_TNUMBER)
        return std::nullopt;
    if (lua_isinteger (L, index))
        return lua_tointeger (L, index);
    const lua_Number n = lua_tonumber (L, index);
    // Floats with a whole value count as integers, so 3.0 gives 3 and 3.5 gives nothing. The range
    // test keeps the cast within 64 bits, and being written with a negation it also turns away
    // NaN.
    if (std::floor (n) != n || ! (n >= -9.2e18 && n <= 9.2e18))
        return std::nullopt;
    return (lua_Integer) n;
}

juce::var integerVar (lua_Integer i)
{
    // Uses the narrow type where it fits: 2147483647 becomes an int and 2147483648 an int64.
    if (i >= INT_MIN && i <= INT_MAX)
        return juce::var ((int) i);
    return juce::var ((juce::int64) i);
}

void pushVar (lua_State* L, const juce::var& value, int depth);

void pushArray (lua_State* L, const juce::Array<juce::var>& items, int depth)
{
    lua_createtable (L, items.size(), 0);
    for (int i = 0; i < items.size(); ++i)
    {
        pushVar (L, items.getReference (i), depth + 1);
        // Lua arrays start at 1, so item 0 lands at index 1. The call also pops the value, leaving
        // the table on top for the next item.
        lua_rawseti (L, -2, i + 1);
    }
}

void pushVar (lua_State* L, const juce::var& value, int depth)
{
    // Bounds the recursion for deeply nested values, which would otherwise use up the C++ stack.
    // Outside this error, each path pushes exactly one value.
    if (depth > LuaScriptEngine::maxConversionDepth)
        luaL_error (L, "value nested too deeply to convert");
    ensureStack (L, 4);
    if (value.isVoid() || value.isUndefined())
        lua_pushnil (L);
    else if (value.isBool())
        lua_pushboolean (L, (bool) value ? 1 : 0);
    else if (value.isInt())
        lua_pushinteger (L, (int) value);
    else if (value.isInt64())
        lua_pushinteger (L, (lua_Integer) (juce::int64) value);
    else if (value.isDouble())
        lua_pushnumber (L, (double) value);
    else if (value.isString())
    {
        // Pushed with its length, so zero bytes inside the text do not cut it short.
        const auto text = value.toString().toStdString();
        lua_pushlstring (L, text.data(), text.size());
    }
    else if (const auto* array = value.getArray())
        pushArray (L, *array, depth);
    else if (value.isObject())
    {
        auto* object = value.getDynamicObject();
        if (object == nullptr)
        {
            lua_pushnil (L);
            return;
        }
        const auto& properties = object->getProperties();
        lua_createtable (L, 0, properties.size());
        for (const auto& p : properties)
        {
            const auto name = p.name.toString().toStdString();
            lua_pushlstring (L, name.data(), name.size());
            pushVar (L, p.value, depth + 1);
            // Raw access, so no metamethod runs. A null property stores nil, which in Lua means
            // the key is absent from the table.
            lua_rawset (L, -3);
        }
    }
    else
    {
        const auto text = value.toString().toStdString();
        lua_pushlstring (L, text.data(), text.size());
    }
}

juce::var tableToVar (lua_State* L, int index, int depth, std::unordered_set<const void*>& path);

juce::var valueToVar (lua_State* L, int index, int depth, std::unordered_set<const void*>& path)
{
    switch (lua_type (L, index))
    {
        case LUA_TBOOLEAN:
            return juce::var (lua_toboolean (L, index) != 0);
        case LUA_TNUMBER:
            if (lua_isinteger (L, index))
                return integerVar (lua_tointeger (L, index));
            return juce::var ((double) lua_tonumber (L, index));
        case LUA_TSTRING:
        {
            size_t length = 0;
            const char* s = lua_tolstring (L, index, &length);
            return textUpToZero (s, length);
        }
        case LUA_TTABLE:
            return tableToVar (L, index, depth + 1, path);
        // Functions, userdata, threads and nil have no counterpart here and become a void value.
        default:
            return {};
    }
}

juce::var tableToVar (lua_State* L, int index, int depth, std::unordered_set<const void*>& path)
{
    // The pushes below would shift a relative index such as -1 to another value, so it is made
    // absolute first.
    index = lua_absindex (L, index);
    if (! lua_istable (L, index))
        return {};
    if (depth > LuaScriptEngine::maxConversionDepth)
        luaL_error (L, "table nested too deeply to convert");
    // The path holds the tables now being converted, from the outermost inwards. A table met again
    // inside itself is an error, while one used twice side by side is fine, because it is erased
    // when its conversion ends.
    const void* identity = lua_topointer (L, index);
    if (! path.insert (identity).second)
        luaL_error (L, "table contains itself");
    ensureStack (L, 4);

    // The first pass only looks at the keys, to choose between an array and an object. {10, 20,
    // 30} has a largest key of 3 and becomes an array; {1, 2, x = 3} has a text key and becomes an
    // object with "1", "2" and "x". An empty table has a largest key of 0 and becomes an empty
    // object.
    bool allIntegers = true;
    lua_Integer largest = 0;
    lua_Integer entries = 0;
    lua_pushnil (L);
    while (lua_next (L, index) != 0)
    {
        ++entries;
        if (const auto key = integerKey (L, -2))
            largest = std::max (largest, *key);
        else
            allIntegers = false;
        lua_pop (L, 1);
    }

    juce::var result;
    if (allIntegers && largest > 0)
    {
        // One element per index: a few far keys must not allocate millions.
        if (largest > std::max<lua_Integer> (2 * entries, 1024))
            luaL_error (L, "array too sparse to convert (largest index %I, %I entries)", largest, entries);
        juce::Array<juce::var> items;
        items.ensureStorageAllocated ((int) largest);
        // Missing indices become void items, so later ones keep their place: {[1] = "a", [3] =
        // "b"} gives three items, the second void.
        for (lua_Integer i = 1; i <= largest; ++i)
        {
            lua_geti (L, index, i);
            items.add (valueToVar (L, -1, depth, path));
            lua_pop (L, 1);
        }
        result = juce::var (std::move (items));
    }
    else
    {
        auto* object = new juce::DynamicObject();
        // The var takes a counted reference to the object at once, so it is owned before anything
        // is added to it.
        result = juce::var (object);
        lua_pushnil (L);
        while (lua_next (L, index) != 0)
        {
            juce::String name;
            bool named = true;
            if (lua_type (L, -2) == LUA_TSTRING)
            {
                size_t length = 0;
                const char* s = lua_tolstring (L, -2, &length); // a string key: no conversion in place
                name = textUpToZero (s, length);
            }
            else if (lua_type (L, -2) == LUA_TNUMBER)
            {
                const auto key = integerKey (L, -2);
                name = key ? juce::String ((juce::int64) *key) : juce::String ("0");
            }
            else
                named = false;
            if (named)
                object->setProperty (name, valueToVar (L, -1, depth, path));
            // Pops the value but keeps the key, which lua_next needs to find the next entry.
            lua_pop (L, 1);
        }
    }
    path.erase (identity);
    return result;
}

LuaScriptEngine* engineOf (lua_State* L) { return registryPointer<LuaScriptEngine> (L, engineKey); }

int luaPrint (lua_State* L)
{
    auto* run = runOf (L);
    if (run == nullptr)
        return 0;
    const int count = lua_gettop (L);
    // The output counts against the run's memory too.
    const auto add = [L, run] (const char* text, std::size_t bytes) {
        // Checked before appending, so the captured text cannot grow past the budget. Printed
        // bytes are not given back during the run, so a script that prints much has less memory
        // left for its values.
        if (run->used + bytes > run->memoryLimit)
            luaL_error (L, "not enough memory");
        run->used += bytes;
        run->capture.append (text, bytes);
    };
    for (int i = 1; i <= count; ++i)
    {
        size_t length = 0;
        // Turns any value into text, honouring __tostring, and pushes the result, which is popped
        // after it has been copied.
        const char* s = luaL_tolstring (L, i, &length);
        if (i > 1)
            add ("\t", 1);
        add (s, ::strnlen (s, length));
        lua_pop (L, 1);
    }
    add ("\n", 1);
    return 0;
}

// One zibro.<name> call; the name is the closure's upvalue.
int callCommand (lua_State* L)
{
    // The closure keeps its own copy of the name, so this one function serves each entry of the
    // zibro table.
    const char* name = lua_tostring (L, lua_upvalueindex (1));
    auto* engine = engineOf (L);
    if (engine == nullptr || ! engine->hasDispatcher())
    {
        lua_pushnil (L);
        lua_pushliteral (L, "Engine not initialized");
        return 2;
    }
    juce::var params;
    // Only a table as first argument is passed on. A call with no argument, or with a number,
    // sends an empty object, so the dispatcher receives an object or an array either way.
    if (lua_istable (L, 1))
        params = LuaScriptEngine::luaTableToVar (L, 1);
    if (! params.isObject() && ! params.isArray())
        params = juce::var (new juce::DynamicObject());

    juce::String reply;
    try
    {
        reply = engine->callCommand (name, params);
    }
    catch (const std::exception& e)
    {
        // A C++ exception must not travel through Lua's own frames, so it ends here as a Lua error
        // that the script can catch with pcall.
        return luaL_error (L, "%s failed: %s", name, e.what());
    }

    juce::var parsed;
    // A reply holding an array or object becomes one table. For the reply "ok" in JSON quotes the
    // script gets nil and ok without the quotes; for plain text or a number it gets nil and the
    // reply as written.
    if (juce::JSON::parse (reply, parsed).wasOk() && (parsed.isArray() || (parsed.isObject() && parsed.getDynamicObject() != nullptr)))
    {
        LuaScriptEngine::varToLua (L, parsed);
        return 1;
    }
    // A text reply ("ok", an error text) is the second result, so a script
    // can tell success from failure.
    lua_pushnil (L);
    const auto decoded = juce::JSON::fromString (reply);
    const auto text = (decoded.isString() ? decoded.toString() : reply).toStdString();
    lua_pushlstring (L, text.data(), text.size());
    return 2;
}

// pcall and xpcall as the script sees them: a run past its instruction
// budget stays failed, whatever the script catches.
int guardedProtectedCall (lua_State* L)
{
    // The upvalue is Lua's own pcall or xpcall. It is placed below the script's arguments and
    // called with them, and whatever it returns is passed on.
    lua_pushvalue (L, lua_upvalueindex (1));
    lua_insert (L, 1);
    lua_call (L, lua_gettop (L) - 1, LUA_MULTRET);
    // Without this a loop such as "while true do pcall (f) end" would swallow the limit error each
    // time and never end. The error is raised outside the inner call, so an enclosing guarded
    // pcall raises it again in its turn.
    if (auto* run = runOf (L); run != nullptr && run->instructionLimitHit)
        return luaL_error (L, "%s", instructionLimitMessage);
    return lua_gettop (L);
}

// Lua's message, or empty when the error value is no string or number.
juce::String errorText (lua_State* L)
{
    const int t = lua_type (L, -1);
    // A script can raise a table or nil as its error; that gives an empty text. The value stays on
    // the stack for the caller to pop.
    if (t != LUA_TSTRING && t != LUA_TNUMBER)
        return {};
    size_t length = 0;
    const char* s = lua_tolstring (L, -1, &length);
    return juce::String::fromUTF8 (s, (int) length);
}

// The libraries and globals every state shares: base, table, string, math
// and utf8; no loading of code or files; catchers that cannot swallow the
// instruction limit.
void openRestrictedLibraries (lua_State* S)
{
    static const luaL_Reg libraries[] = { { LUA_GNAME, luaopen_base },      { LUA_TABLIBNAME, luaopen_table },
                                          { LUA_STRLIBNAME, luaopen_string }, { LUA_MATHLIBNAME, luaopen_math },
                                          { LUA_UTF8LIBNAME, luaopen_utf8 } };
    for (const auto& lib : libraries)
    {
        // The last argument also stores the library as a global. The call leaves the library on
        // the stack, hence the pop.
        luaL_requiref (S, lib.name, lib.func, 1);
        lua_pop (S, 1);
    }
    // The base library brings in loaders of its own, so they can be removed only after it is
    // opened. The engine loads its chunks from C++ and does not need them.
    for (const char* gone : { "dofile", "loadfile", "load", "require" })
    {
        lua_pushnil (S);
        lua_setglobal (S, gone);
    }
    for (const char* catcher : { "pcall", "xpcall" })
    {
        // The original function becomes the closure's upvalue and the wrapper takes over its
        // global name, leaving the script no direct way to the original.
        lua_getglobal (S, catcher);
        lua_pushcclosure (S, guardedProtectedCall, 1);
        lua_setglobal (S, catcher);
    }
}

// The run's globals, in a protected call: building them can run out of memory.
int setUpState (lua_State* S)
{
    // Has to come first: the base library sets its own print, which the next lines replace.
    openRestrictedLibraries (S);
    lua_pushcfunction (S, luaPrint);
    lua_setglobal (S, "print");
    const auto& names = LuaScriptEngine::commandNames();
    lua_createtable (S, 0, (int) names.size());
    for (const char* name : names)
    {
        lua_pushstring (S, name);
        lua_pushcclosure (S, callCommand, 1);
        lua_setfield (S, -2, name);
    }
    lua_setglobal (S, "zibro");
    return 0;
}

// A probe's zibro calls: each answers a new empty table and changes nothing.
int probeNoop (lua_State* S)
{
    // A table instead of nil lets a script that indexes or loops over a reply at its top level get
    // through the probe.
    lua_newtable (S);
    return 1;
}

int probeIndex (lua_State* S)
{
    lua_pushcfunction (S, probeNoop);
    return 1;
}

int probeSilent (lua_State*) { return 0; }

// The probing state's globals: print says nothing, every zibro name is a no-op.
int setUpProbeState (lua_State* S)
{
    openRestrictedLibraries (S);
    lua_pushcfunction (S, probeSilent);
    lua_setglobal (S, "print");
    lua_newtable (S);
    // With __index as a function, looking up a name in the empty zibro table gives the no-op, so
    // this state needs no list of commands.
    lua_createtable (S, 0, 1);
    lua_pushcfunction (S, probeIndex);
    lua_setfield (S, -2, "__index");
    lua_setmetatable (S, -2);
    lua_setglobal (S, "zibro");
    return 0;
}

// apply, params (a light pointer): the params converted inside the protected call.
int callApply (lua_State* S)
{
    // The pointer refers to a C++ value that outlives the call, so its stack slot can be dropped.
    // That leaves apply on top, ready for its single argument.
    auto* value = static_cast<const juce::var*> (lua_touserdata (S, 2));
    lua_pop (S, 1);
    LuaScriptEngine::varToLua (S, *value);
    lua_call (S, 1, 0);
    return 0;
}

struct StateCloser
{
    // Closing frees the remaining blocks through countedAlloc(), which still writes to the Run, so
    // the state must be closed before the Run is destroyed.
    void operator() (lua_State* L) const noexcept { lua_close (L); }
};
} // namespace

const std::vector<const char*>& LuaScriptEngine::commandNames()
{
    // This list decides which calls a script has: setUpState() makes one function per name, and a
    // name not listed is nil in the zibro table. The name is also what the dispatcher receives.
    static const std::vector<const char*> names {
        "get_notes", "get_links", "create_note", "delete_note", "move_note", "resize_note", "set_note_velocity",
        "set_note_muted", "set_note_root", "transpose_note", "set_cents_offset", "set_note_lyrics", "clear_notes",
        "batch_transform", "create_link", "delete_link", "set_link_ratio", "set_pitch_bend", "get_pitch_bend",
        "clear_pitch_bend", "play", "stop", "get_transport", "set_playhead", "set_bpm", "preview_note", "stop_previews",
        "get_tracks", "set_track_instrument", "set_track_volume", "set_track_name", "set_track_adsr",
        "set_track_reverb", "set_track_muted", "set_track_soloed", "get_soundfonts", "get_presets", "get_dx7_presets",
        "import_midi", "export_midi", "import_zibro", "export_zibro", "export_audio", "get_state", "undo", "redo",
        "get_note_frequency", "get_audio_meters", "reset_audio_meters", "get_tempo_map", "set_tempo_map",
        "add_tempo_point", "remove_tempo_point", "set_cc_automation", "get_cc_automation", "clear_cc_automation",
        "set_master_volume", "get_master_volume", "set_metronome", "get_metronome"
    };
    return names;
}

void LuaScriptEngine::varToLua (lua_State* L, const juce::var& value) { pushVar (L, value, 0); }

juce::var LuaScriptEngine::luaTableToVar (lua_State* L, int index)
{
    // Each conversion starts with an empty path, so calls do not affect one another.
    std::unordered_set<const void*> path;
    return tableToVar (L, index, 0, path);
}

juce::var LuaScriptEngine::luaValueToVar (lua_State* L, int index)
{
    std::unordered_set<const void*> path;
    // The index is fixed here because the conversion pushes values of its own.
    return valueToVar (L, lua_absindex (L, index), 0, path);
}

LuaScriptEngine::ScriptResult LuaScriptEngine::execute (const juce::String& code, const juce::String& chunkName,
                                                        const std::optional<juce::var>& params)
{
    if (! hasDispatcher())
        return { false, {}, "Script engine not initialized (no dispatch function)" };
    return runChunk (code, chunkName, params);
}

LuaScriptEngine::ScriptResult LuaScriptEngine::runScript (const juce::String& path)
{
    // juce::File expects an absolute path, so a relative one is swapped for an empty string and
    // reported as not found below.
    const juce::File file (juce::File::isAbsolutePath (path) ? path : juce::String());
    if (! juce::File::isAbsolutePath (path) || ! file.existsAsFile())
        return { false, {}, "Script not found: " + path };
    juce::String code, error;
    // A script is a text of modest size: a larger file is refused, not read.
    if (! zibro::safeio::readUntrustedTextFile (file, maxScriptBytes, code, error))
        return { false, {}, "Script not readable: " + path };
    if (! hasDispatcher())
        return { false, {}, "Script engine not initialized (no dispatch function)" };
    return runChunk (code, file.getFileName(), std::nullopt);
}

LuaScriptEngine::ScriptResult LuaScriptEngine::runChunk (const juce::String& code, const juce::String& chunkName,
                                                         const std::optional<juce::var>& params)
{
    // Declared before the state so that it is destroyed after it: the allocator uses it until the
    // last block is freed.
    Run run;
    run.engine = this;
    run.memoryLimit = memoryLimit;
    run.instructionsLeft = instructionLimit;

    std::unique_ptr<lua_State, StateCloser> owned (lua_newstate (countedAlloc, &run));
    if (owned == nullptr)
        return { false, {}, "Failed to create Lua state" };
    lua_State* L = owned.get();

    ScriptResult result;
    // Expects the error value on top of the stack and pops it. The flag decides before the text
    // does, so a run past its instruction budget reports the same message wherever it was stopped.
    const auto fail = [&] {
        result.success = false;
        result.error = run.instructionLimitHit ? juce::String (instructionLimitMessage) : errorText (L);
        lua_pop (L, 1);
    };

    // Building the state can itself run out of memory: protected.
    lua_pushcfunction (L, setUpState);
    lua_pushlightuserdata (L, this);
    lua_setfield (L, LUA_REGISTRYINDEX, engineKey);
    lua_pushlightuserdata (L, &run);
    lua_setfield (L, LUA_REGISTRYINDEX, captureKey);
    if (lua_pcall (L, 0, 0, 0) != LUA_OK)
    {
        fail();
        return result;
    }
    // Set after the state is built, so opening the libraries does not use up the script's
    // instructions.
    lua_sethook (L, countInstructions, LUA_MASKCOUNT, hookEvery);

    const auto source = code.toStdString();
    // "=": Lua names the chunk as given ("inline:1: …").
    const auto name = "=" + chunkName.toStdString();
    // Text only: a binary chunk is refused.
    if (luaL_loadbufferx (L, source.data(), source.size(), name.c_str(), "t") != LUA_OK)
    {
        fail();
        return result; // a chunk that never ran printed nothing
    }
    if (lua_pcall (L, 0, LUA_MULTRET, 0) != LUA_OK)
    {
        fail();
        // What was printed before the error is still returned, which helps to find where a script
        // stopped.
        result.output = juce::String::fromUTF8 (run.capture.data(), (int) run.capture.size());
        return result;
    }
    // Drops whatever the chunk returned; only its globals and its output matter from here on.
    lua_settop (L, 0);

    if (params.has_value())
    {
        // The chunk has just run, so its global functions exist now. A script without apply still
        // succeeds; the parameters are then ignored.
        lua_getglobal (L, "apply");
        if (lua_isfunction (L, -1))
        {
            lua_pushcfunction (L, callApply);
            // Puts callApply() below apply, so the stack reads callApply, apply, pointer and the
            // protected call passes the last two as arguments. The conversion of the parameters is
            // thereby protected as well.
            lua_insert (L, -2);
            lua_pushlightuserdata (L, const_cast<juce::var*> (&*params));
            if (lua_pcall (L, 2, 0, 0) != LUA_OK)
            {
                fail();
                result.output = juce::String::fromUTF8 (run.capture.data(), (int) run.capture.size());
                return result;
            }
        }
        else
            lua_pop (L, 1);
    }
    result.success = true;
    result.output = juce::String::fromUTF8 (run.capture.data(), (int) run.capture.size());
    return result;
}

// ---- transform scripts ----

namespace
{
// A field's text when it is a string or a number.
std::optional<juce::String> textField (lua_State* L, int table, const char* key)
{
    // May run a script's __index metamethod and raise an error, so this is to be called inside a
    // protected call.
    lua_getfield (L, table, key);
    std::optional<juce::String> out;
    const int t = lua_type (L, -1);
    if (t == LUA_TSTRING || t == LUA_TNUMBER)
    {
        size_t length = 0;
        // A number is turned into its text on a copy, never in the table.
        lua_pushvalue (L, -1);
        const char* s = lua_tolstring (L, -1, &length);
        out = juce::String::fromUTF8 (s, (int) length);
        lua_pop (L, 1);
    }
    lua_pop (L, 1);
    return out;
}

// A number, or a text that converts to one.
std::optional<double> numberAt (lua_State* L, int index)
{
    const int t = lua_type (L, index);
    if (t != LUA_TNUMBER && t != LUA_TSTRING)
        return std::nullopt;
    // The flag tells a real 0 from a failed conversion: "0.5" gives 0.5 and "abc" gives nothing.
    int isNumber = 0;
    const double n = (double) lua_tonumberx (L, index, &isNumber);
    return isNumber != 0 ? std::optional<double> (n) : std::nullopt;
}

std::optional<double> numberField (lua_State* L, int table, const char* key)
{
    lua_getfield (L, table, key);
    const auto out = numberAt (L, -1);
    lua_pop (L, 1);
    return out;
}
} // namespace

void LuaScriptEngine::readParamSpecs (lua_State* L, int index, std::vector<ParamSpec>& list)
{
    index = lua_absindex (L, index);
    if (! lua_istable (L, index))
        return;
    ensureStack (L, 6);
    // Raw length and raw reads take the list as a plain sequence from 1 to n, with no metamethods
    // involved.
    const auto n = (lua_Integer) lua_rawlen (L, index);
    for (lua_Integer i = 1; i <= n; ++i)
    {
        lua_rawgeti (L, index, i);
        const int entry = lua_gettop (L);
        if (lua_istable (L, entry))
        {
            // Fields the script leaves out keep the defaults: { id = "amount" } gets the label
            // "amount", the type "float", a default of 0, and the initial min, max and step of
            // ParamSpec.
            ParamSpec spec;
            spec.id = textField (L, entry, "id").value_or (juce::String());
            spec.label = textField (L, entry, "label").value_or (juce::String());
            spec.type = textField (L, entry, "type").value_or (juce::String());
            spec.min = numberField (L, entry, "min").value_or (spec.min);
            spec.max = numberField (L, entry, "max").value_or (spec.max);
            spec.step = numberField (L, entry, "step").value_or (spec.step);
            if (spec.label.isEmpty())
                spec.label = spec.id;
            if (spec.type.isEmpty())
                spec.type = "float";
            // Depends on the type having been filled in above, since the type decides in which
            // member the default is stored.
            if (spec.type == "bool")
            {
                lua_getfield (L, entry, "default");
                spec.defaultBool = lua_toboolean (L, -1) != 0; // 0 is true in Lua
                lua_pop (L, 1);
            }
            else if (spec.type == "enum" || spec.type == "string")
                spec.defaultString = textField (L, entry, "default").value_or (juce::String());
            else
                spec.defaultValue = numberField (L, entry, "default").value_or (0.0);

            lua_getfield (L, entry, "options");
            if (lua_istable (L, -1))
            {
                const int options = lua_gettop (L);
                const auto count = (lua_Integer) lua_rawlen (L, options);
                for (lua_Integer k = 1; k <= count; ++k)
                {
                    lua_rawgeti (L, options, k);
                    const int t = lua_type (L, -1);
                    if (t == LUA_TSTRING || t == LUA_TNUMBER)
                    {
                        // lua_tolstring changes a number into text in its stack slot, so it works
                        // on a copy here. An option 2 becomes "2", and values other than strings
                        // and numbers are skipped.
                        lua_pushvalue (L, -1);
                        size_t length = 0;
                        const char* s = lua_tolstring (L, -1, &length);
                        spec.options.add (juce::String::fromUTF8 (s, (int) length));
                        lua_pop (L, 1);
                    }
                    lua_pop (L, 1);
                }
            }
            lua_pop (L, 1);
            if (spec.id.isNotEmpty())
                list.push_back (std::move (spec));
        }
        // Returns to the height before this entry, whichever branches ran, so a long list does not
        // fill the stack.
        lua_settop (L, entry - 1);
    }
}

namespace
{
// Reaches readTransform() as a light pointer, since a protected C function takes its arguments
// from the Lua stack. Both targets have to stay alive during that call.
struct Probe
{
    const LuaScriptEngine::ScriptInfo* script;
    LuaScriptEngine::TransformInfo* info;
};

// After the chunk ran: apply and the transform table, read in a protected call.
int readTransform (lua_State* L)
{
    auto* probe = static_cast<Probe*> (lua_touserdata (L, 1));
    lua_getglobal (L, "apply");
    // A global apply function is what makes a script a transform; the transform table is optional
    // and only refines the details.
    const bool isTransform = lua_isfunction (L, -1);
    lua_pop (L, 1);
    lua_pushboolean (L, isTransform ? 1 : 0);
    if (! isTransform)
        return 1;
    lua_getglobal (L, "transform");
    if (lua_istable (L, -1))
    {
        const int t = lua_gettop (L);
        // Filled in beforehand from the script listing, so a missing label, category or
        // description keeps the listed one.
        auto& info = *probe->info;
        if (auto label = textField (L, t, "label"))
            info.name = *label;
        if (auto category = textField (L, t, "category"))
            info.category = *category;
        if (auto description = textField (L, t, "description"))
            info.description = *description;
        lua_getfield (L, t, "params");
        if (lua_istable (L, -1))
            LuaScriptEngine::readParamSpecs (L, -1, info.params);
        lua_pop (L, 1);
    }
    lua_pop (L, 1);
    return 1;
}
} // namespace

std::vector<LuaScriptEngine::TransformInfo> LuaScriptEngine::getTransforms() const
{
    std::vector<TransformInfo> found;
    for (const auto& script : getAvailableScripts())
    {
        // Each script gets its own state and budgets, so one cannot change the globals of the next
        // or use up its memory. A script that cannot be read, loaded or run is left out and the
        // search goes on.
        TransformInfo info { script.name, script.path, script.category, script.description, {} };
        juce::String code, error;
        if (! zibro::safeio::readUntrustedTextFile (juce::File (script.path), maxScriptBytes, code, error))
            continue;

        Run run;
        run.memoryLimit = memoryLimit;
        run.instructionsLeft = instructionLimit;
        // Destroyed before run at the end of each pass, also on continue, as the allocator
        // requires.
        std::unique_ptr<lua_State, StateCloser> owned (lua_newstate (countedAlloc, &run));
        if (owned == nullptr)
            continue;
        lua_State* L = owned.get();
        // Only the budgets: a probe reaches no engine and collects nothing.
        lua_pushlightuserdata (L, &run);
        lua_setfield (L, LUA_REGISTRYINDEX, captureKey);
        lua_pushcfunction (L, setUpProbeState);
        if (lua_pcall (L, 0, 0, 0) != LUA_OK)
            continue;
        lua_sethook (L, countInstructions, LUA_MASKCOUNT, hookEvery);
        const auto source = code.toStdString();
        const auto name = "=" + juce::File (script.path).getFileName().toStdString();
        if (luaL_loadbufferx (L, source.data(), source.size(), name.c_str(), "t") != LUA_OK
            || lua_pcall (L, 0, 0, 0) != LUA_OK)
            continue;
        Probe probe { &script, &info };
        lua_pushcfunction (L, readTransform);
        lua_pushlightuserdata (L, &probe);
        // Needs both a clean return and a true result: false means the script has no apply
        // function.
        if (lua_pcall (L, 1, 1, 0) != LUA_OK || ! lua_toboolean (L, -1))
            continue;
        found.push_back (std::move (info));
    }
    // Orders by category, then by name within it. Being stable, the sort keeps scripts with equal
    // category and name in the order they were listed.
    std::stable_sort (found.begin(), found.end(), [] (const TransformInfo& a, const TransformInfo& b) {
        return a.category != b.category ? a.category < b.category : a.name < b.name;
    });
    return found;
}
