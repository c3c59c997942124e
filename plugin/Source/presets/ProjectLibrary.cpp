#include "presets/ProjectLibrary.h"

#include "safeio/AtomicFile.h"
#include "safeio/UntrustedText.h"
#include "userdata/ZibroPaths.h"

#include <string>
#include <string_view>

namespace
{
// One linear pass: String::replace rescans and copies the text per match,
// which a project of a hundred thousand notes cannot afford.
juce::String withCrLf (const juce::String& text)
{
    const std::string_view in (text.toRawUTF8(), text.getNumBytesAsUTF8());
    std::string out;
    out.reserve (in.size() + in.size() / 16 + 2);
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        const char c = in[i];
        if (c == '\r' && i + 1 < in.size() && in[i + 1] == '\n')
            continue; // the LF that follows writes the pair
        if (c == '\n')
            out.push_back ('\r');
        out.push_back (c);
    }
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

juce::Result failure (const char* what, const juce::String& reason)
{
    return juce::Result::fail (reason.isEmpty() ? juce::String (what) : juce::String (what) + ": " + reason);
}
} // namespace

namespace
{
juce::String sanitizedName (const juce::String& text)
{
    juce::String kept;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (! juce::String ("/\\\"*:<>?|").containsChar (*p))
            kept += *p;
    kept = kept.trim();
    return kept == "." || kept == ".." ? juce::String() : kept;
}
} // namespace

juce::Result ProjectLibrary::createProject (const juce::String& name, const juce::String& category,
                                            const juce::String& text, ProjectInfo& project)
{
    const auto cleanName = sanitizedName (name);
    if (cleanName.isEmpty())
        return juce::Result::fail ("Invalid project name");
    auto cleanCategory = sanitizedName (category);
    if (cleanCategory.isEmpty())
        cleanCategory = "Uncategorized";

    const auto categoryFolder = ZibroPaths::ensureDirectory (ZibroPaths::getProjectsDirectory().getChildFile (cleanCategory));
    const auto folder = categoryFolder.getChildFile (cleanName);
    if (folder.exists() || folder.isSymbolicLink())
        return juce::Result::fail ("Project already exists: " + cleanName);
    if (folder.createDirectory().failed() || ! folder.isDirectory())
        return juce::Result::fail ("Failed to create project directory");

    ProjectInfo made;
    made.name = cleanName;
    made.category = cleanCategory;
    made.folder = folder;
    made.currentVersion = 1;
    juce::String error;
    if (! zibro::safeio::writeTextAtomically (versionFile (made, 1), withCrLf (text), &error))
    {
        (void) folder.deleteRecursively (false);
        return failure ("Failed to write v1.zibro", error);
    }
    (void) folder.getChildFile ("renders").createDirectory();
    made.created = made.modified = juce::Time::getCurrentTime();
    const auto meta = writeMeta (made);
    if (meta.failed())
    {
        (void) folder.deleteRecursively (false);
        return meta;
    }
    project = made;
    return juce::Result::ok();
}

std::vector<ProjectLibrary::ProjectInfo> ProjectLibrary::listProjects (const juce::String& category)
{
    std::vector<ProjectInfo> found;
    const auto root = ZibroPaths::getProjectsDirectory();
    juce::Array<juce::File> categoryFolders;
    if (category.isNotEmpty())
    {
        if (category.containsAnyOf ("/\\") || category == "." || category == "..")
            return found;
        const auto folder = root.getChildFile (category);
        if (folder.isDirectory())
            categoryFolders.add (folder);
    }
    else
        categoryFolders = root.findChildFiles (juce::File::findDirectories, false);

    for (const auto& categoryFolder : categoryFolders)
        for (const auto& folder : categoryFolder.findChildFiles (juce::File::findDirectories, false))
            if (auto info = readMeta (folder))
                found.push_back (*info);
    return found;
}

juce::Result ProjectLibrary::deleteProject (const ProjectInfo& project)
{
    if (! project.folder.isDirectory())
        return juce::Result::fail ("Project folder does not exist");
    if (! project.folder.deleteRecursively (false))
        return juce::Result::fail ("Failed to delete project folder");
    return juce::Result::ok();
}

juce::File ProjectLibrary::versionFile (const ProjectInfo& project, int version)
{
    return project.folder.getChildFile ("v" + juce::String (version) + ".zibro");
}

juce::File ProjectLibrary::currentVersionFile (const ProjectInfo& project)
{
    return versionFile (project, project.currentVersion);
}

juce::File ProjectLibrary::metaFile (const ProjectInfo& project) { return project.folder.getChildFile ("meta.json"); }

juce::Result ProjectLibrary::writeMeta (const ProjectInfo& project)
{
    auto* obj = new juce::DynamicObject();
    obj->setProperty ("name", project.name);
    obj->setProperty ("category", project.category);
    obj->setProperty ("currentVersion", project.currentVersion);
    obj->setProperty ("created", project.created.toMilliseconds());
    obj->setProperty ("modified", project.modified.toMilliseconds());
    const juce::var meta (obj);
    juce::String error;
    if (! zibro::safeio::writeTextAtomically (metaFile (project), juce::JSON::toString (meta), &error))
        return failure ("Failed to write metadata", error);
    return juce::Result::ok();
}

std::optional<ProjectLibrary::ProjectInfo> ProjectLibrary::readMeta (const juce::File& folder)
{
    const auto file = folder.getChildFile ("meta.json");
    if (! file.existsAsFile() || file.getSize() > (1 << 20))
        return std::nullopt;
    juce::var meta;
    // JUCE counts an array as an object.
    if (zibro::safeio::parseUntrustedJson (file.loadFileAsString(), meta).failed() || ! meta.isObject() || meta.isArray())
        return std::nullopt;
    ProjectInfo p;
    p.folder = folder;
    p.name = meta.getProperty ("name", folder.getFileName()).toString();
    p.category = meta.getProperty ("category", {}).toString();
    p.currentVersion = juce::jmax (1, (int) meta.getProperty ("currentVersion", 1));
    p.created = juce::Time ((juce::int64) meta.getProperty ("created", 0));
    p.modified = juce::Time ((juce::int64) meta.getProperty ("modified", 0));
    return p;
}

juce::Result ProjectLibrary::saveOverCurrent (const ProjectInfo& project, const juce::String& text)
{
    juce::String error;
    if (! zibro::safeio::writeTextAtomically (currentVersionFile (project), withCrLf (text), &error))
        return failure ("Failed to write temporary file", error);
    auto updated = project;
    updated.modified = juce::Time::getCurrentTime();
    return writeMeta (updated);
}

juce::Result ProjectLibrary::writeNewVersion (const ProjectInfo& project, const juce::String& text, int& newVersion)
{
    const int number = project.currentVersion + 1;
    juce::String error;
    if (! zibro::safeio::writeTextAtomically (versionFile (project, number), withCrLf (text), &error))
        return failure ("Failed to write version file", error);
    auto updated = project;
    updated.currentVersion = number;
    updated.modified = juce::Time::getCurrentTime();
    auto meta = writeMeta (updated);
    if (meta.wasOk())
        newVersion = number;
    return meta;
}

bool ProjectLibrary::isInsideLibrary (const juce::File& file)
{
    return file.isAChildOf (ZibroPaths::getProjectsDirectory());
}

std::optional<ProjectLibrary::ProjectInfo> ProjectLibrary::projectForFile (const juce::File& file)
{
    if (! isInsideLibrary (file))
        return std::nullopt;
    return readMeta (file.getParentDirectory());
}

int ProjectLibrary::removeInterruptedSaves()
{
    // Projects/<project>/ and one level more for a project kept in a category folder.
    int removed = zibro::safeio::removeStaleTemporariesBelow (ZibroPaths::getProjectsDirectory(), 2);
    removed += zibro::safeio::removeStaleTemporaries (ZibroPaths::getExportsDirectory());
    removed += zibro::safeio::removeStaleTemporaries (ZibroPaths::getMidiDirectory());
    return removed;
}
