// The script engine on Debian's Lua with a recording dispatch: the state a
// run gets, print, the conversions both ways, the zibro calls, the failure
// cases and the run budgets.
#include "scripting/LuaScriptEngine.h"

#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <filesystem>
#include <fstream>
#include <set>

namespace
{
// One dispatched command. The params are kept as single-line JSON, so expected texts must follow
// JUCE's spacing, with a blank after each colon and comma.
struct Call
{
    juce::String method;
    juce::String params; // JSON text
};

// An engine whose dispatch records each call and answers `reply`.
struct Rig
{
    // The dispatcher captures this, so a Rig has to stay where it was built: a copy's engine would
    // still record into the first one. The reply is read at call time, which lets a test change it
    // between runs.
    Rig()
    {
        engine.setDispatcher ([this] (const juce::String& method, const juce::var& params) {
            calls.push_back ({ method, juce::JSON::toString (params, true) });
            return reply;
        });
    }
    // The chunk name "inline" is what error texts start with, as in "inline:1:". Leaving params
    // out differs from passing some: without them the engine doesn't call the script's apply
    // function.
    LuaScriptEngine::ScriptResult run (const juce::String& code, const std::optional<juce::var>& params = std::nullopt)
    {
        return engine.execute (code, "inline", params);
    }
    LuaScriptEngine engine;
    std::vector<Call> calls;
    // This is raw JSON, quotes included, so the default is the JSON string ok and not a bare word.
    juce::String reply = "\"ok\"";
};

// Lua leaves the order of pairs open, so names are sorted before they are compared. The sort is
// case-sensitive, which puts "_" before the lower-case letters: "print\n_G\n" becomes "_G,print".
juce::String sortedLines (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text);
    lines.removeEmptyStrings();
    lines.sort (false);
    return lines.joinIntoString (",");
}
} // namespace

TEST (LuaScriptEngine, ARunSeesOnlyItsRestrictedGlobalsAndTheZibroTable)
{
    Rig rig;
    const auto globals = rig.run ("for k in pairs(_G) do print(k) end");
    ASSERT_TRUE (globals.success) << globals.error;
    // The whole list is compared, so an added global fails here just as a lost one does. New names
    // go in at their sorted place.
    EXPECT_EQ (sortedLines (globals.output),
               "_G,_VERSION,assert,collectgarbage,error,getmetatable,ipairs,math,next,pairs,pcall,print,rawequal,"
               "rawget,rawlen,rawset,select,setmetatable,string,table,tonumber,tostring,type,utf8,warn,xpcall,zibro");

    // Reading an undefined global gives nil and no error, so one print can cover all nine names.
    // _VERSION at the end shows that the line was printed to its end.
    const auto missing = rig.run ("print(os, io, require, load, dofile, loadfile, coroutine, package, debug, _VERSION)");
    EXPECT_EQ (missing.output, "nil\tnil\tnil\tnil\tnil\tnil\tnil\tnil\tnil\tLua 5.4\n");

    const auto table = rig.run ("local n = 0 for k, v in pairs(zibro) do assert(type(v) == 'function') n = n + 1 end "
                                "print(n, getmetatable(zibro))");
    EXPECT_EQ (table.output, "60\tnil\n");
    // The count in the table and the count of command names are checked apart, so a new command
    // changes both numbers.
    EXPECT_EQ (LuaScriptEngine::commandNames().size(), 60u);

    // With no metatable on zibro, an unknown command is just a nil field. Calling it raises Lua's
    // own error, which names the field.
    const auto unknown = rig.run ("zibro.no_such_command()");
    EXPECT_FALSE (unknown.success);
    EXPECT_TRUE (unknown.error.contains ("no_such_command")) << unknown.error;

    // Nothing of a run survives it.
    ASSERT_TRUE (rig.run ("leftover = 1").success);
    EXPECT_EQ (rig.run ("print(leftover)").output, "nil\n");
}

TEST (LuaScriptEngine, BinaryChunksAreRefused)
{
    // Bytecode made by Lua itself from a harmless chunk.
    lua_State* L = luaL_newstate();
    // Loading compiles the chunk and leaves the function on top of the stack, where lua_dump
    // expects it. It isn't run.
    ASSERT_EQ (luaL_loadstring (L, "print('from bytecode')"), LUA_OK);
    std::string bytes;
    // lua_dump hands over the bytecode in pieces. The writer appends each one and returns 0, which
    // tells Lua to go on. The bytes are then a copy, so the state can be closed before they are
    // used.
    lua_dump (
        L, [] (lua_State*, const void* p, size_t n, void* ud) {
            static_cast<std::string*> (ud)->append (static_cast<const char*> (p), n);
            return 0;
        },
        &bytes, 0);
    lua_close (L);

    Rig rig;
    const auto result = rig.run (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()));
    EXPECT_FALSE (result.success);
    // Had the chunk run, its print would have left text here.
    EXPECT_TRUE (result.output.isEmpty());
    const auto viaDump = rig.run ("print(string.dump(function() end) ~= nil)");
    EXPECT_EQ (viaDump.output, "true\n") << "dumping is harmless: nothing can load it";
}

TEST (LuaScriptEngine, PrintJoinsWithTabsAndEndsEachCallWithALineFeed)
{
    Rig rig;
    // In Lua ^ yields a float, and floats print with 14 significant digits, so 2^53 shows as
    // 9.007199254741e+15. A string is cut at its first zero byte: 'a\0b' prints as a.
    const std::vector<std::pair<const char*, const char*>> cases = {
        { "print(1, nil, true)", "1\tnil\ttrue\n" },
        { "print()", "\n" },
        { "print(setmetatable({}, { __tostring = function() return 'shown' end }))", "shown\n" },
        { "print(1.5, 2^53, 'a\\0b')", "1.5\t9.007199254741e+15\ta\n" },
        { "print('x') print('y')", "x\ny\n" },
    };
    for (const auto& [code, expected] : cases)
    {
        const auto result = rig.run (code);
        EXPECT_TRUE (result.success) << code << ": " << result.error;
        EXPECT_EQ (result.output, juce::String (expected)) << code;
    }
}

TEST (LuaScriptEngine, TablesBecomeTheCommandsParams)
{
    Rig rig;
    // Positive integer keys make an array as long as the largest key, with null in the holes: {[2]
    // = 7} becomes [null, 7]. Key 0 beside key 1 is dropped, while -1 alone makes an object. A
    // function value turns into null, and a boolean key is left out. Integers beyond 32 bits keep
    // their value.
    const std::vector<std::pair<const char*, const char*>> cases = {
        { "{}", "{}" },
        { "{1, 2, 3}", "[1, 2, 3]" },
        { "{[2] = 7}", "[null, 7]" },
        { "{[0] = 1, [1] = 2}", "[2]" },
        { "{[-1] = 5}", "{\"-1\": 5}" },
        { "{[1.5] = 5}", "{\"0\": 5}" },
        { "{2.5, true, 'a\\0b'}", "[2.5, true, \"a\"]" },
        { "{big = math.tointeger(2^40)}", "{\"big\": 1099511627776}" },
        { "{notes = {{midiNote = 60}, {midiNote = 64}}}", "{\"notes\": [{\"midiNote\": 60}, {\"midiNote\": 64}]}" },
        { "{f = print, [true] = 1}", "{\"f\": null}" },
    };
    for (const auto& [table, expected] : cases)
    {
        // One rig serves all the cases, so earlier calls must be cleared for the count of 1 to
        // hold.
        rig.calls.clear();
        const auto result = rig.run (juce::String ("zibro.create_note(") + table + ")");
        ASSERT_TRUE (result.success) << table << ": " << result.error;
        // Must be an ASSERT, since the next lines index the first call.
        ASSERT_EQ (rig.calls.size(), 1u);
        EXPECT_EQ (rig.calls[0].method, "create_note");
        EXPECT_EQ (rig.calls[0].params, juce::String (expected)) << table;
    }

    // A mixed table is an object with both properties, in traversal order.
    rig.calls.clear();
    ASSERT_TRUE (rig.run ("zibro.create_note({x = 1, [1] = 2})").success);
    juce::var mixed;
    // The text could list the two properties in either order, so it is parsed and each one is
    // looked up by name.
    ASSERT_TRUE (juce::JSON::parse (rig.calls[0].params, mixed).wasOk());
    EXPECT_EQ ((int) mixed["x"], 1);
    EXPECT_EQ ((int) mixed["1"], 2);
    EXPECT_EQ (mixed.getDynamicObject()->getProperties().size(), 2);

    // A plain value or nothing: empty params.
    rig.calls.clear();
    ASSERT_TRUE (rig.run ("zibro.get_notes(42) zibro.get_notes()").success);
    ASSERT_EQ (rig.calls.size(), 2u);
    EXPECT_EQ (rig.calls[0].params, "{}");
    EXPECT_EQ (rig.calls[1].params, "{}");
}

TEST (LuaScriptEngine, TablesThatCannotConvertRaiseInsteadOfCrashing)
{
    Rig rig;
    // A table that contains itself has no end, and 300 levels are over the depth bound. The last
    // two have a single entry under a huge key: as an array, 10^9 would need a billion slots. Lua
    // turns such whole-number float keys into integer keys.
    for (const char* code : {
             "local t = {} t.self = t zibro.create_note(t)",
             "local t = {} for i = 1, 300 do t = {t} end zibro.create_note(t)",
             "zibro.create_note({[10^9] = 1})",
             "zibro.create_note({[2^40] = 1})",
         })
    {
        const auto result = rig.run (code);
        EXPECT_FALSE (result.success) << code;
        EXPECT_FALSE (result.error.isEmpty()) << code;
    }
    // Conversion fails before the dispatch, so no command goes out with half its params.
    EXPECT_TRUE (rig.calls.empty());
    // Within the bounds it converts: 250 levels; gaps up to 1024 (or twice the entries).
    EXPECT_TRUE (rig.run ("local t = {} for i = 1, 250 do t = {t} end zibro.create_note(t)").success);
    EXPECT_TRUE (rig.run ("zibro.create_note({[1024] = 1, [1] = 1})").success);
}

TEST (LuaScriptEngine, RepliesBecomeLuaValues)
{
    Rig rig;
    // Each row holds the reply, the script and its output. A number keeps its kind: 3 arrives as
    // an integer, 3.0 as a float. An empty array and an empty object both become an empty table. A
    // JSON string, or text that isn't JSON, comes back as two values, nil and the text, whereas an
    // object with an error property is returned as an ordinary table.
    const std::vector<std::tuple<const char*, const char*, const char*>> cases = {
        { "{\"v\": 3}", "local r = zibro.get_state() print(math.type(r.v), r.v)", "integer\t3\n" },
        { "{\"v\": 3.0}", "local r = zibro.get_state() print(math.type(r.v), r.v)", "float\t3.0\n" },
        { "{\"v\": 1099511627776}", "print(zibro.get_state().v == 2^40)", "true\n" },
        { "[]", "local r = zibro.get_notes() print(type(r), next(r))", "table\tnil\n" },
        { "{}", "local r = zibro.get_notes() print(type(r), next(r))", "table\tnil\n" },
        { "[{\"id\": 1, \"name\": \"a\", \"on\": true, \"x\": null}]",
          "local r = zibro.get_notes() print(#r, r[1].id, r[1].name, r[1].on, r[1].x)", "1\t1\ta\ttrue\tnil\n" },
        { "\"ok\"", "print(zibro.set_note_velocity({noteId = 5, velocity = 90}))", "nil\tok\n" },
        { "\"error: Note not found\"", "print(zibro.delete_note({noteId = 9}))", "nil\terror: Note not found\n" },
        { "{\"error\": \"bad\"}", "print(zibro.delete_note({}).error)", "bad\n" },
        { "not json", "print(zibro.get_state())", "nil\tnot json\n" },
        { "", "print(zibro.get_state())", "nil\t\n" },
    };
    for (const auto& [reply, code, expected] : cases)
    {
        rig.reply = reply;
        const auto result = rig.run (code);
        EXPECT_TRUE (result.success) << reply << ": " << result.error;
        EXPECT_EQ (result.output, juce::String (expected)) << reply;
    }
}

TEST (LuaScriptEngine, FailuresOfARun)
{
    {
        LuaScriptEngine idle;
        const auto r = idle.execute ("print(1)", "inline");
        EXPECT_FALSE (r.success);
        EXPECT_EQ (r.error, "Script engine not initialized (no dispatch function)");
        // The engine has no dispatcher here either, yet the missing file is what gets reported, so
        // that check comes first.
        EXPECT_EQ (idle.runScript ("/nowhere/gone.lua").error, "Script not found: /nowhere/gone.lua")
            << "before the server started";
    }
    Rig rig;
    struct Case
    {
        const char* code;
        bool success;
        const char* output;
        const char* errorHas; // nullptr: empty error
    };
    // A syntax error stops the chunk before it prints, while a runtime error keeps the output so
    // far. error({}) fails with an empty error text, so callers must go by success and not by the
    // text. error(42) has no position, because Lua adds one to string messages only.
    const std::vector<Case> cases = {
        { "print('before') x = = 1", false, "", "inline:1:" },
        { "print('before') error('boom')", false, "before\n", "inline:1: boom" },
        { "print('before') error({})", false, "before\n", nullptr },
        { "error(42)", false, "", "42" },
        { "function apply(p) error('never') end", true, "", nullptr },
    };
    for (const auto& c : cases)
    {
        const auto r = rig.run (c.code);
        EXPECT_EQ (r.success, c.success) << c.code;
        EXPECT_EQ (r.output, juce::String (c.output)) << c.code;
        if (c.errorHas == nullptr)
            EXPECT_TRUE (r.error.isEmpty()) << c.code << ": " << r.error;
        else
            EXPECT_TRUE (r.error.contains (c.errorHas)) << c.code << ": " << r.error;
    }

    // With params, apply runs with them; its result is ignored, its error fails the run.
    auto* params = new juce::DynamicObject();
    params->setProperty ("amount", 0.5);
    // The var takes a counted reference to the object, so nothing here deletes it, and all three
    // runs below can share it.
    const juce::var p (params);
    const auto applied = rig.run ("function apply(p) print(p.amount) return 7 end", p);
    EXPECT_TRUE (applied.success);
    EXPECT_EQ (applied.output, "0.5\n");
    // The chunk's body runs first and defines apply, which is called afterwards: hence a before b.
    // Output from both parts is kept when apply fails.
    const auto failing = rig.run ("print('a') function apply(p) print('b') error('in apply') end", p);
    EXPECT_FALSE (failing.success);
    EXPECT_EQ (failing.output, "a\nb\n");
    EXPECT_TRUE (failing.error.contains ("in apply"));
    EXPECT_TRUE (rig.run ("x = 1", p).success) << "no apply: nothing to call";
}

TEST (LuaScriptEngine, RunsPastTheirBudgetsFailAndTheNextRunWorks)
{
    Rig rig;
    // Small budgets, so the runs that reach them end quickly.
    rig.engine.setLimits (5'000'000, 64 * 1024 * 1024);
    // The second and third scripts catch errors inside an endless loop. If catching the limit
    // error were enough to go on, they would never end, so the limit has to hold against pcall and
    // xpcall too.
    for (const char* code : { "while true do end",
                              "while true do pcall(function() while true do end end) end",
                              "while true do xpcall(function() while true do end end, print) end" })
    {
        const auto r = rig.run (code);
        EXPECT_FALSE (r.success) << code;
        EXPECT_EQ (r.error, "script exceeded its instruction limit") << code;
    }
    // The budget is counted per run: the spent one above doesn't shorten this one.
    EXPECT_TRUE (rig.run ("for i = 1, 1000 do end").success);

    // Memory: the state's allocations and the output share one budget.
    EXPECT_FALSE (rig.run ("local s = string.rep('x', 2 * 1024 * 1024 * 1024)").success);
    // 512 MiB against a budget of 64 MiB: the allocation is refused, and the error is Lua's own
    // text for that.
    const auto huge = rig.run ("local s = string.rep('x', 512 * 1024 * 1024)");
    EXPECT_FALSE (huge.success);
    EXPECT_EQ (huge.error, "not enough memory");
    rig.engine.setLimits (LuaScriptEngine::defaultInstructionLimit, 8 * 1024 * 1024);
    // Each print adds 1001 bytes, so 8 MiB of output would be reached after about 8,380 rounds, or
    // sooner because the state's own memory counts as well.
    const auto flood = rig.run ("local s = string.rep('y', 1000) while true do print(s) end");
    EXPECT_FALSE (flood.success);
    EXPECT_LT (flood.output.length(), 8 * 1024 * 1024);
    const auto next = rig.run ("print('fine')");
    EXPECT_TRUE (next.success);
    EXPECT_EQ (next.output, "fine\n");
}

TEST (LuaScriptEngine, RunScriptNamesTheChunkByTheFileName)
{
    zibrotest::ScopedTempHome home;
    const auto path = home.root() / "velocity-scale.lua";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // runScript reads it.
    std::ofstream (path) << "print('ran')\nerror('second line')\n";
    Rig rig;
    const auto r = rig.engine.runScript (path.string());
    EXPECT_FALSE (r.success);
    EXPECT_EQ (r.output, "ran\n");
    // The chunk is named without its folder, and the line number counts within the file.
    EXPECT_TRUE (r.error.startsWith ("velocity-scale.lua:2:")) << r.error;

    // Opening the file again empties it first. runScript passes no params, so apply is defined but
    // not called.
    std::ofstream (path) << "function apply(p) error('not called') end print('done')\n";
    const auto ok = rig.engine.runScript (path.string());
    EXPECT_TRUE (ok.success) << ok.error;
    EXPECT_EQ (ok.output, "done\n");
}
