// The script commands through the server's dispatch on a real processor,
// with real script files in a temporary home: the folder scan, the name
// lookup, probing transforms with their declared parameters, the runs and
// their failures, and a transform run as one undo step.
#include "commands/CommandServer.h"
#include "commands/ExampleScripts.h"
#include "processor/ProcessorFacets.h"
#include "processor/NotesAndLinks.h"
#include "processor/UndoSteps.h"
#include "scripting/LuaScriptEngine.h"
#include "userdata/ZibroPaths.h"
#include "editing/NoteStore.h"

#include "support/ScopedTempHome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
// Calls the server's dispatch directly on the test thread. The server is never started, so no
// socket is involved.
class ScriptCommands : public ::testing::Test
{
protected:
    ScriptCommands()
    {
        // Sends the zibro calls of a script back into the same dispatch that the tests use, so
        // that a script edits the notes of this fixture's processor.
        server.getLuaEngine().setDispatcher ([this] (const juce::String& m, const juce::var& p) { return server.dispatch (m, p); });
    }
    // Fails the test if the reply is no valid JSON, and then returns a void var. It uses EXPECT
    // because gtest's ASSERT macros cannot be used in a function that returns a value.
    juce::var run (const char* method, const juce::String& json = "{}")
    {
        const auto text = server.dispatch (method, juce::JSON::parse (json));
        juce::var parsed;
        EXPECT_TRUE (juce::JSON::parse (text, parsed).wasOk()) << text;
        return parsed;
    }
    // Creates the folders on the way and replaces a file that is already there. The file is
    // returned so that a test can pass its full path on.
    juce::File write (const juce::String& relative, const juce::String& text)
    {
        const auto file = ZibroPaths::getScriptsDirectory().getChildFile (relative);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }
    // A command whose reply is a text ("ok"), not an object.
    juce::String call (const char* method, const juce::String& json = "{}")
    {
        return server.dispatch (method, juce::JSON::parse (json));
    }
    // Adds the quotation marks and escapes, so that a path or name can be pasted into a JSON text.
    static juce::String quoted (const juce::String& s) { return juce::JSON::toString (s); }
    // Reads the store itself, so the count does not depend on the commands under test.
    int noteCount() { return (int) processor->getNotesAndLinks().getNoteStore().notes().size(); }

    // The order of these members matters. The temporary home must be in place before the processor
    // and the server are made, and the server, which holds a pointer to the processor, must be
    // destroyed before it.
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> processor = createProcessor (ProcessorFlavour::standaloneProgram());
    CommandServer server { "ZibroCommandServer", 0, processor.get() };
};
} // namespace

TEST_F (ScriptCommands, ScanNamesCategoriesAndDescriptions)
{
    // Each file is one case of the scan. A script directly in the root gets the category General,
    // and a nested one gets its innermost folder, here Dynamics. The extension matches in either
    // case, a script without a leading comment has an empty description, and the .txt file is left
    // out.
    write ("tool.lua", "-- Double all notes\nprint(1)\n");
    write ("Transforms/Dynamics/x.lua", "--[[ Note statistics ]]\n");
    write ("Analysis/X.LUA", "local x = 1\n");
    write ("Analysis/empty.lua", "");
    write ("Zeta/a.lua", "-- z");
    write ("alpha/a.lua", "-- a");
    write ("Analysis/notes.txt", "not a script");
    write (".hidden.lua", "-- hidden too");
    // A link back up: each real folder is scanned once, so the scan ends.
    std::filesystem::create_directory_symlink (ZibroPaths::getScriptsDirectory().getFullPathName().toStdString(),
                                               ZibroPaths::getScriptsDirectory().getChildFile ("Analysis/up").getFullPathName().toStdString());

    const auto list = run ("list_scripts");
    ASSERT_TRUE (list.isArray());
    juce::StringArray rows;
    for (const auto& s : *list.getArray())
        rows.add (s["category"].toString() + "/" + s["name"].toString() + ": " + s["description"].toString());
    // The order is case-sensitive, with capitals first: Zeta comes before alpha. The closing
    // brackets of the block comment stay in the description of x.lua.
    EXPECT_EQ (rows.joinIntoString ("|"), "Analysis/X: |Analysis/empty: |Dynamics/x: Note statistics ]]|"
                                          "General/.hidden: hidden too|General/tool: Double all notes|Zeta/a: z|alpha/a: a");
    // The name loses its extension, but the path keeps the file's own spelling, with .LUA in
    // capitals.
    EXPECT_EQ (list[0]["path"].toString(), ZibroPaths::getScriptsDirectory().getChildFile ("Analysis/X.LUA").getFullPathName());
}

TEST_F (ScriptCommands, RunScriptFindsByNameOrPathAndNeverCallsApply)
{
    // Two scripts share a name, so the output tells which of them ran. Analysis comes before
    // General in the list, so that one must win.
    write ("alpha.lua", "print('general')");
    write ("Analysis/alpha.lua", "print('analysis')");
    // The word "applied" would show up in the output if run_script called apply.
    write ("Transforms/velocity-scale.lua", "print('vs') function apply(p) print('applied') end");

    EXPECT_EQ (run ("run_script", "{\"name\": \"alpha\"}")["output"].toString(), "analysis\n") << "first in list order";
    // The extension may be given or left out, a relative path works as a name, and case does not
    // matter.
    for (const char* name : { "velocity-scale.lua", "Transforms/velocity-scale", "VELOCITY-SCALE" })
    {
        const auto r = run ("run_script", juce::String ("{\"name\": ") + quoted (name) + "}");
        EXPECT_TRUE ((bool) r["success"]) << name;
        EXPECT_EQ (r["output"].toString(), "vs\n") << name;
    }
    const auto byPath = run ("run_script", "{\"path\": " + quoted (write ("elsewhere.lua", "print(2)").getFullPathName()) + "}");
    EXPECT_EQ (byPath["output"].toString(), "2\n");
    EXPECT_FALSE (byPath.hasProperty ("error"));

    // Failures: a valid JSON object even with a quote in the name.
    struct Case
    {
        const char* method;
        juce::String params;
        juce::String error;
        bool hasSuccess;
    };
    // A path that leads nowhere is answered with a "success" field, while a missing parameter or
    // an unknown name gets the error alone. An empty code text counts as missing. The second case
    // sends the name no"such\one in its escaped form, and it must come back unchanged after
    // parsing.
    const std::vector<Case> cases = {
        { "run_script", "{}", "Missing 'path' or 'name' parameter", false },
        { "run_script", "{\"name\": \"no\\\"such\\\\one\"}", "Script not found: no\"such\\one", false },
        { "run_script", "{\"path\": \"/nowhere/x.lua\"}", "Script not found: /nowhere/x.lua", true },
        { "run_lua", "{}", "Missing 'code' parameter", false },
        { "run_lua", "{\"code\": \"\"}", "Missing 'code' parameter", false },
        { "run_transform", "{}", "Missing 'path' or 'name' parameter", false },
        { "run_transform", "{\"name\": \"a\\\"b\"}", "Transform not found: a\"b", false },
        { "run_transform", "{\"path\": \"/nowhere/t.lua\"}", "Transform not found: /nowhere/t.lua", true },
    };
    for (const auto& c : cases)
    {
        const auto r = run (c.method, c.params);
        EXPECT_EQ (r["error"].toString(), c.error) << c.method << " " << c.params;
        EXPECT_EQ (r.hasProperty ("success"), c.hasSuccess) << c.method << " " << c.params;
    }

    const auto unreadable = write ("locked.lua", "print(1)");
    unreadable.setReadOnly (true);
    ::chmod (unreadable.getFullPathName().toRawUTF8(), 0);
    // A root user can read the file whatever its mode bits say, so the check runs only where the
    // lock has an effect.
    if (! unreadable.hasReadAccess())
    {
        const auto r = run ("run_script", "{\"path\": " + quoted (unreadable.getFullPathName()) + "}");
        EXPECT_FALSE ((bool) r["success"]);
        EXPECT_EQ (r["error"].toString(), "Script not readable: " + unreadable.getFullPathName());
    }
    ::chmod (unreadable.getFullPathName().toRawUTF8(), 0644);

    // What was printed before the error is kept: print gives 2, then error stops the chunk. The
    // message starts with the chunk's name and line.
    const auto inline_ = run ("run_lua", "{\"code\": \"print(1 + 1) error('x')\"}");
    EXPECT_FALSE ((bool) inline_["success"]);
    EXPECT_EQ (inline_["output"].toString(), "2\n");
    EXPECT_TRUE (inline_["error"].toString().startsWith ("inline:1:"));
}

TEST_F (ScriptCommands, TransformsAreProbedWithTheirDeclaredParameters)
{
    const int before = noteCount();
    // Its top level runs during the probe. There create_note must leave the store alone and
    // get_notes must give an empty table; otherwise the assert would fail and the script would be
    // missing from the list.
    write ("Transforms/plain.lua", "-- Plain one\nzibro.create_note({midiNote = 60}) local t = zibro.get_notes() "
                                   "assert(type(t) == 'table' and next(t) == nil) function apply(p) end");
    // Declares its fields with mixed types: a number as description, numbers written as text, an
    // enum option that is a table, and two entries that are no usable parameter.
    write ("Transforms/described.lua",
           "transform = { label = 'Shaped', category = 'Shapes', description = 7, params = {"
           " { id = 'n', type = 'bool' },"
           " { id = 'z', type = 'bool', default = 0 },"
           " { id = 'amt', label = 'Amount', min = '0.5', max = 2, step = 0.1, default = '1.25' },"
           " { id = 'mode', type = 'enum', options = { 'a', 2, {} }, default = 'b' },"
           " { label = 'no id' }, 'not a table', { id = 42, type = 'string', default = 3 } } }\n"
           "function apply(p) end");
    write ("Transforms/noapply.lua", "transform = { label = 'Nothing' }");
    write ("Transforms/broken.lua", "error('top level') function apply(p) end");
    write ("Transforms/syntax.lua", "function apply(p");
    // This script never returns and allocates nothing in its loop, so the memory limit could not
    // end it. The lower first limit set below keeps its probe short.
    write ("Transforms/forever.lua", "while true do end");
    server.getLuaEngine().setLimits (5'000'000, LuaScriptEngine::defaultMemoryLimit);

    const auto list = run ("list_transforms");
    ASSERT_TRUE (list.isArray());
    // Six scripts were written. The one without apply, the one that fails at its top level, the
    // one with a syntax error and the endless one are dropped without an error in the reply.
    ASSERT_EQ (list.size(), 2);
    EXPECT_EQ (noteCount(), before) << "probes change nothing";

    const auto& shaped = list[0];
    EXPECT_EQ (shaped["name"].toString(), "Shaped");
    EXPECT_EQ (shaped["category"].toString(), "Shapes");
    EXPECT_EQ (shaped["description"].toString(), "7");
    const auto specs = shaped["params"];
    // Seven entries are declared; the one without an id and the plain string are skipped.
    ASSERT_EQ (specs.size(), 5);
    // Shows the values that fill the gaps: the label is taken from the id, the range is 0 to 1,
    // the step is 0 and a bool starts as false.
    EXPECT_EQ (juce::JSON::toString (specs[0], true),
               "{\"id\": \"n\", \"label\": \"n\", \"type\": \"bool\", \"min\": 0.0, \"max\": 1.0, \"step\": 0.0, \"default\": false}");
    EXPECT_TRUE ((bool) specs[1]["default"]) << "0 is true in Lua";
    // An entry without a type is a float, and its text numbers '0.5' and '1.25' are written as
    // numbers.
    EXPECT_EQ (juce::JSON::toString (specs[2], true),
               "{\"id\": \"amt\", \"label\": \"Amount\", \"type\": \"float\", \"min\": 0.5, \"max\": 2.0, \"step\": 0.1, \"default\": 1.25}");
    // The number 2 becomes the text "2" and the table is dropped. The default 'b' is kept although
    // it is not among the options.
    EXPECT_EQ (juce::JSON::toString (specs[3]["options"], true), "[\"a\", \"2\"]");
    EXPECT_EQ (specs[3]["default"].toString(), "b");
    EXPECT_EQ (specs[4]["id"].toString(), "42");
    EXPECT_EQ (specs[4]["default"].toString(), "3");
    EXPECT_FALSE (specs[0].hasProperty ("options"));

    const auto& plain = list[1];
    // Without a transform table the name comes from the file, the category from the folder and the
    // description from the first comment.
    EXPECT_EQ (plain["name"].toString(), "plain");
    EXPECT_EQ (plain["category"].toString(), "Transforms");
    EXPECT_EQ (plain["description"].toString(), "Plain one");
    EXPECT_EQ (plain["params"].size(), 0);

    // By path a script without apply (or one whose top level fails) still runs; by name it is not found.
    EXPECT_TRUE ((bool) run ("run_transform", "{\"path\": " + quoted (write ("Transforms/noapply.lua", "print('top')").getFullPathName()) + "}")["success"]);
    EXPECT_EQ (run ("run_transform", "{\"name\": \"noapply\"}")["error"].toString(), "Transform not found: noapply");
    EXPECT_EQ (run ("run_transform", "{\"name\": \"broken\"}")["error"].toString(), "Transform not found: broken");
    const auto broken = run ("run_transform", "{\"path\": " + quoted (ZibroPaths::getScriptsDirectory().getChildFile ("Transforms/broken.lua").getFullPathName()) + "}");
    EXPECT_FALSE ((bool) broken["success"]);
    EXPECT_TRUE (broken["error"].toString().contains ("top level"));
}

TEST_F (ScriptCommands, ATransformRunIsOneUndoStepWithItsParamsOrAnEmptyTable)
{
    // The first print shows whether a count arrived and whether the table was empty. The loop then
    // adds pitches from 60 upwards, starting at beat 1, ten of them if there is no count.
    write ("Transforms/ten.lua", "function apply(p) print(p.count or 'none', next(p) == nil)"
                                 " for i = 1, (p.count or 10) do zibro.create_note({trackId = 0, midiNote = 59 + i,"
                                 " startBeat = i, lengthBeats = 1, velocity = 100}) end end");
    // None of these is an object, so apply must get an empty table; with nil, reading p.count
    // would raise an error. Each run adds ten notes, which the undo takes away again.
    for (const char* params : { "[1, 2]", "3", "null" })
    {
        const auto r = run ("run_transform", juce::String ("{\"name\": \"ten\", \"params\": ") + params + "}");
        EXPECT_EQ (r["output"].toString(), "none\ttrue\n") << params;
        call ("undo");
    }
    const int before = noteCount();
    const auto steps = processor->getUndoSteps().undoDepth();
    const auto r = run ("run_transform", "{\"name\": \"ten\", \"params\": {\"count\": 10}}");
    ASSERT_TRUE ((bool) r["success"]) << r["error"].toString();
    // Ten separate create_note calls ran, yet the depth below grows by one, and a single undo
    // removes all ten.
    EXPECT_EQ (noteCount(), before + 10);
    EXPECT_EQ (processor->getUndoSteps().undoDepth(), steps + 1) << "one step for the run";
    call ("undo");
    EXPECT_EQ (noteCount(), before);

    // A failing run still lets later edits take their own steps.
    write ("Transforms/fails.lua", "function apply(p) zibro.create_note({midiNote = 70}) error('half way') end");
    EXPECT_FALSE ((bool) run ("run_transform", "{\"name\": \"fails\"}")["success"]);
    // Read after the failed run, so the test does not depend on whether that run left a step of
    // its own. If its grouping were still open, the next edit would not raise the depth.
    const auto afterFailure = processor->getUndoSteps().undoDepth();
    call ("create_note", "{\"trackId\": 0, \"midiNote\": 72, \"startBeat\": 0, \"lengthBeats\": 1}");
    EXPECT_EQ (processor->getUndoSteps().undoDepth(), afterFailure + 1);
}

TEST_F (ScriptCommands, TheExampleTransformsChangeTheNotesTheyName)
{
    // The examples are written only into an empty folder, which the temporary home provides.
    zibro::scripts::writeExampleScriptsIfFolderEmpty (ZibroPaths::getScriptsDirectory());
    for (int i = 0; i < 3; ++i)
        call ("create_note", "{\"trackId\": 0, \"midiNote\": " + juce::String (60 + i) + ", \"startBeat\": " + juce::String (i)
                                 + ", \"lengthBeats\": 1, \"velocity\": 100}");
    const auto list = run ("list_transforms");
    // Stays void if no transform has that label, which the isObject check below catches before
    // anything is read from it.
    juce::var scale;
    for (const auto& t : *list.getArray())
        if (t["name"].toString() == "Velocity Scale")
            scale = t;
    ASSERT_TRUE (scale.isObject());
    ASSERT_EQ (scale["params"].size(), 1);
    EXPECT_EQ (scale["params"][0]["id"].toString(), "factor");

    // The run uses the file's name, while the list above shows the label Velocity Scale. With a
    // factor of 0.5 the three velocities of 100 become 50.
    const auto r = run ("run_transform", "{\"name\": \"velocity-scale\", \"params\": {\"factor\": 0.5}}");
    ASSERT_TRUE ((bool) r["success"]) << r["error"].toString();
    EXPECT_TRUE (r["output"].toString().contains ("3 notes"));
    const auto notes = juce::JSON::parse (call ("get_notes"));
    ASSERT_EQ (notes.size(), 3);
    for (const auto& n : *notes.getArray())
        EXPECT_EQ ((int) n["velocity"], 50);
}
