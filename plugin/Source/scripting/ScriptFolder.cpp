// The scripts folder: listing the scripts with their descriptions.
#include "scripting/LuaScriptEngine.h"

#include "safeio/UntrustedFile.h"
#include "userdata/ZibroPaths.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace
{
// A description is one line: the start of the file is enough.
constexpr int firstLineBytes = 4096;

// One read of at most firstLineBytes has to hold the whole line, so a longer first line is cut
// there. A file that can't be opened or is empty gives an empty string, and scanFolder still lists
// the script, without a description.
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
    // Without a "\n" the whole text comes back. A "\r" before it stays on here and goes in
    // descriptionFromFirstLine's trim.
    return text.upToFirstOccurrenceOf ("\n", false, false);
}

// Each real folder once: a link back up (or to a folder seen already) ends there.
void scanFolder (const juce::File& folder, const juce::String& category, std::vector<LuaScriptEngine::ScriptInfo>& list,
                 std::set<std::string>& seen)
{
    std::error_code ec;
    // canonical resolves links, so two routes to one folder give the same key in seen. With the
    // error code it reports a missing folder through ec instead of throwing, and the scan ends
    // there.
    const auto real = std::filesystem::canonical (folder.getFullPathName().toStdString(), ec);
    if (ec || ! seen.insert (real.string()).second)
        return;
    const auto shown = category.isEmpty() ? juce::String ("General") : category;
    // Hidden files too, and the extension in any case (X.LUA).
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::yes);
    // findChildFiles promises no order. findByName takes the first match, so the order of the list
    // decides which script a name means.
    files.sort();
    for (const auto& file : files)
        if (file.getFileExtension().equalsIgnoreCase (".lua"))
            list.push_back ({ file.getFileNameWithoutExtension(), file.getFullPathName(),
                              LuaScriptEngine::descriptionFromFirstLine (firstLineOf (file)), shown });
    auto folders = folder.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::yes);
    folders.sort();
    // The category is the subfolder's own name, not its path: a script in A/B is listed under "B".
    for (const auto& sub : folders)
        scanFolder (sub, sub.getFileName(), list, seen);
}
} // namespace

juce::String LuaScriptEngine::descriptionFromFirstLine (const juce::String& line)
{
    const auto trimmed = line.trim();
    if (! trimmed.startsWith ("--"))
        return {};
    auto rest = trimmed.substring (2).trim();
    // "--[[ Humanize" and "-- Humanize" both give "Humanize".
    if (rest.startsWith ("[["))
        rest = rest.substring (2).trim();
    return rest;
}

void LuaScriptEngine::scanDirectory (const juce::File& folder, const juce::String& category, std::vector<ScriptInfo>& list)
{
    // The set lives for one call, so a later scan visits every folder again. Entries are appended;
    // what list already holds stays.
    std::set<std::string> seen;
    scanFolder (folder, category, list, seen);
}

std::vector<LuaScriptEngine::ScriptInfo> LuaScriptEngine::getAvailableScripts()
{
    std::vector<ScriptInfo> list;
    scanDirectory (ZibroPaths::getScriptsDirectory(), {}, list);
    std::stable_sort (list.begin(), list.end(), [] (const ScriptInfo& a, const ScriptInfo& b) {
        // Scripts equal in both category and name, such as those from two subfolders of the same
        // name, keep their scan order because the sort is stable.
        return a.category != b.category ? a.category < b.category : a.name < b.name;
    });
    return list;
}
