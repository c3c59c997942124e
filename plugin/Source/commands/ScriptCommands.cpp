// The script commands: listing the scripts and the transform scripts of the
// scripts folder, and running a script, inline code or a transform through
// the server's script engine. A transform run is one undo step.
//
// Every reply is built as a JSON object, so a name with a quote or a
// backslash in it stays valid JSON.

#include "commands/CommandFamilies.h"
#include "commands/CommandParams.h"
#include "commands/CommandTable.h"

#include "processor/NoteEdit.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/UndoSteps.h"
#include "safeio/UntrustedText.h"
#include "scripting/LuaScriptEngine.h"

namespace zibro::commands
{
namespace
{
juce::String objectText (const juce::DynamicObject::Ptr& object)
{
    return juce::JSON::toString (juce::var (object.get()), true);
}

juce::String errorOnly (const juce::String& message)
{
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("error", message);
    return objectText (o);
}

juce::String runReply (const LuaScriptEngine::ScriptResult& r)
{
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("success", r.success);
    if (r.output.isNotEmpty())
        o->setProperty ("output", r.output);
    if (r.error.isNotEmpty())
        o->setProperty ("error", r.error);
    return objectText (o);
}

// "path" as given: relative to the working folder, "~" the home folder.
juce::File fileFromParam (const juce::String& path)
{
    if (path.startsWith ("~") || juce::File::isAbsolutePath (path))
        return juce::File (path);
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// The file at path run as a chunk named by its file name; `missing` opens
// the error text of a file that is not there.
LuaScriptEngine::ScriptResult runFile (LuaScriptEngine& engine, const juce::File& file, const char* missing,
                                       const std::optional<juce::var>& params)
{
    if (! file.existsAsFile())
        return { false, {}, juce::String (missing) + file.getFullPathName() };
    juce::String code, error;
    if (! zibro::safeio::readUntrustedTextFile (file, LuaScriptEngine::maxScriptBytes, code, error))
        return { false, {}, "Script not readable: " + file.getFullPathName() };
    return engine.execute (code, file.getFileName(), params);
}

// The file a request names by "path", or by "name" looked up in `list`
// (only asked for when there is a name); else the error reply to give.
template <typename List>
juce::String chooseFile (const juce::var& params, juce::File& file, const char* notFound, List&& list)
{
    const auto path = getString (params, "path", {});
    if (path.isNotEmpty())
    {
        file = fileFromParam (path);
        return {};
    }
    const auto name = getString (params, "name", {});
    if (name.isEmpty())
        return errorOnly ("Missing 'path' or 'name' parameter");
    const auto entries = list();
    const int found = LuaScriptEngine::findByName (entries, name);
    if (found < 0)
        return errorOnly (notFound + name);
    file = juce::File (entries[(size_t) found].path);
    return {};
}

juce::String listScripts (CommandContext&, const juce::var&)
{
    juce::Array<juce::var> list;
    for (const auto& s : LuaScriptEngine::getAvailableScripts())
    {
        juce::DynamicObject::Ptr o (new juce::DynamicObject());
        o->setProperty ("name", s.name);
        o->setProperty ("path", s.path);
        o->setProperty ("description", s.description);
        o->setProperty ("category", s.category);
        list.add (juce::var (o.get()));
    }
    return juce::JSON::toString (juce::var (list), true);
}

juce::String runScript (CommandContext& context, const juce::var& params)
{
    juce::File file;
    if (auto refusal = chooseFile (params, file, "Script not found: ", &LuaScriptEngine::getAvailableScripts);
        refusal.isNotEmpty())
        return refusal;
    // Only the top level: a transform's apply is not called.
    return runReply (runFile (context.luaEngine, file, "Script not found: ", std::nullopt));
}

juce::String runLua (CommandContext& context, const juce::var& params)
{
    const auto code = getString (params, "code", {});
    if (code.isEmpty())
        return errorOnly ("Missing 'code' parameter");
    return runReply (context.luaEngine.execute (code, "inline"));
}

juce::var paramSpecVar (const LuaScriptEngine::ParamSpec& p)
{
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("id", p.id);
    o->setProperty ("label", p.label);
    o->setProperty ("type", p.type);
    o->setProperty ("min", p.min);
    o->setProperty ("max", p.max);
    o->setProperty ("step", p.step);
    if (p.type == "bool")
        o->setProperty ("default", p.defaultBool);
    else if (p.type == "enum" || p.type == "string")
        o->setProperty ("default", p.defaultString);
    else
        o->setProperty ("default", p.defaultValue);
    if (! p.options.isEmpty())
    {
        juce::Array<juce::var> options;
        for (const auto& text : p.options)
            options.add (text);
        o->setProperty ("options", options);
    }
    return juce::var (o.get());
}

juce::String listTransforms (CommandContext& context, const juce::var&)
{
    juce::Array<juce::var> list;
    for (const auto& t : context.luaEngine.getTransforms())
    {
        juce::DynamicObject::Ptr o (new juce::DynamicObject());
        o->setProperty ("name", t.name);
        o->setProperty ("path", t.path);
        o->setProperty ("category", t.category);
        o->setProperty ("description", t.description);
        juce::Array<juce::var> specs;
        for (const auto& p : t.params)
            specs.add (paramSpecVar (p));
        o->setProperty ("params", specs);
        list.add (juce::var (o.get()));
    }
    return juce::JSON::toString (juce::var (list), true);
}

// The script's zibro calls take no undo steps of their own while it runs,
// on every path out.
class SuspendedUndoCapture
{
public:
    explicit SuspendedUndoCapture (UndoSteps* s) : steps (s)
    {
        if (steps != nullptr)
            steps->suspendUndoCapture();
    }
    ~SuspendedUndoCapture()
    {
        if (steps != nullptr)
            steps->resumeUndoCapture();
    }
    SuspendedUndoCapture (const SuspendedUndoCapture&) = delete;
    SuspendedUndoCapture& operator= (const SuspendedUndoCapture&) = delete;

private:
    UndoSteps* steps;
};

juce::String runTransform (CommandContext& context, const juce::var& params)
{
    juce::File file;
    if (auto refusal = chooseFile (params, file, "Transform not found: ", [&] { return context.luaEngine.getTransforms(); });
        refusal.isNotEmpty())
        return refusal;
    const auto given = params.isObject() ? params["params"] : juce::var();
    // Only an object is passed on; no declared defaults are filled in.
    const juce::var argument = given.isObject() && given.getDynamicObject() != nullptr ? given
                                                                                       : juce::var (new juce::DynamicObject());

    // One step of the whole session for the run, taken even when the file
    // turns out missing; the commands the script calls mark what they change.
    std::optional<NoteEdit> edit;
    UndoSteps* steps = nullptr;
    if (context.processor != nullptr)
    {
        edit.emplace (context.processor->getNotesAndLinks().beginSessionEdit ("Run transform"));
        steps = &context.processor->getUndoSteps();
    }
    LuaScriptEngine::ScriptResult result;
    {
        const SuspendedUndoCapture suspended (steps);
        result = runFile (context.luaEngine, file, "Transform not found: ", argument);
    }
    if (edit)
        edit->commitUnmarked();
    return runReply (result);
}
} // namespace

void registerScriptCommands (CommandTable& table)
{
    table.add ("list_scripts", &listScripts);
    table.add ("run_script", &runScript);
    table.add ("run_lua", &runLua);
    table.add ("list_transforms", &listTransforms);
    table.add ("run_transform", &runTransform);
}
} // namespace zibro::commands
