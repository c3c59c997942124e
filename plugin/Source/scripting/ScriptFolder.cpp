// The scripts folder: listing the scripts with their descriptions.
#include "scripting/LuaScriptEngine.h"

#include "safeio/UntrustedFile.h"
#include "userdata/ZibroPaths.h"

#include <algorithm>

namespace
{
// A description is one line: the start of the file is enough.
constexpr int firstLineBytes = 4096;
// Deeper folders (or a link that leads back up) are not listed.
constexpr int maxFolderDepth = 8;

juce::String firstLineOf (const juce::File& file)
{
    juce::String error;
    auto stream = zibro::safeio::openUntrustedFile (file, error);
    if (stream == nullptr)
        return {};
    juce::MemoryBlock head;
    head.setSize ((size_t) firstLineBytes);
    const int got = stream->read (head.getData(), firstLineBytes);
    if (got <= 0)
        return {};
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (head.getData()), got);
    return text.upToFirstOccurrenceOf ("\n", false, false);
}

void scanFolder (const juce::File& folder, const juce::String& category, std::vector<LuaScriptEngine::ScriptInfo>& list,
                 int depth)
{
    const auto shown = category.isEmpty() ? juce::String ("General") : category;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.lua"))
        list.push_back ({ file.getFileNameWithoutExtension(), file.getFullPathName(),
                          LuaScriptEngine::descriptionFromFirstLine (firstLineOf (file)), shown });
    if (depth >= maxFolderDepth)
        return;
    for (const auto& sub : folder.findChildFiles (juce::File::findDirectories, false))
        scanFolder (sub, sub.getFileName(), list, depth + 1);
}
} // namespace

juce::String LuaScriptEngine::descriptionFromFirstLine (const juce::String& line)
{
    const auto trimmed = line.trim();
    if (! trimmed.startsWith ("--"))
        return {};
    auto rest = trimmed.substring (2).trim();
    if (rest.startsWith ("[["))
        rest = rest.substring (2).trim();
    return rest;
}

void LuaScriptEngine::scanDirectory (const juce::File& folder, const juce::String& category, std::vector<ScriptInfo>& list)
{
    scanFolder (folder, category, list, 0);
}

std::vector<LuaScriptEngine::ScriptInfo> LuaScriptEngine::getAvailableScripts()
{
    std::vector<ScriptInfo> list;
    scanDirectory (ZibroPaths::getScriptsDirectory(), {}, list);
    std::stable_sort (list.begin(), list.end(), [] (const ScriptInfo& a, const ScriptInfo& b) {
        return a.category != b.category ? a.category < b.category : a.name < b.name;
    });
    return list;
}
