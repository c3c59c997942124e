/*
 * Keeps projects as folders on disk, with each folder's meta.json as the record of which numbered
 * text file is current. Callers hold a ProjectInfo copy and pass it in; the file system is asked
 * anew on each call, since another instance may work in the same folders. Texts and records both
 * go through writeSafely, the version's text first and meta.json after it. Renaming and changing
 * category share moveProjectTo, which moves the folder before it rewrites the record. Reading runs
 * the other way: readMeta decides whether a folder counts as a project, and the listing is built
 * on it.
 */
#include "presets/ProjectLibrary.h"

#include "log/DebugLog.h"
#include "safeio/AtomicFile.h"
#include "safeio/UntrustedText.h"
#include "userdata/ZibroPaths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>

namespace
{
constexpr const char* defaultCategory = "Uncategorized";
constexpr const char* metaFileName = "meta.json";
// A meta.json is a few hundred bytes; anything this large is no description of ours.
constexpr std::int64_t maxMetaBytes = 1 << 20;

// One linear pass: String::replace rescans and copies the text per match,
// which a project of a hundred thousand notes cannot afford.
juce::String withCrLf (const juce::String& text)
{
    // The view borrows the string's own bytes, so text must outlive the loop. Working by bytes is
    // sound because no part of a multi-byte UTF-8 character equals CR or LF.
    const std::string_view in (text.toRawUTF8(), text.getNumBytesAsUTF8());
    std::string out;
    // Room for about one line break in 16 bytes: 1600 bytes of text reserve 1702. A text with more
    // breaks only costs a reallocation.
    out.reserve (in.size() + in.size() / 16 + 2);
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        const char c = in[i];
        // A line feed that already follows a carriage return is left alone, so converting twice
        // changes nothing: "a\r\nb\n" becomes "a\r\nb\r\n" and then stays so. The test for 0 comes
        // first, as there is no byte before the first.
        if (c == '\n' && (i == 0 || in[i - 1] != '\r'))
            out.push_back ('\r');
        out.push_back (c);
    }
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

// The two messages of a safe write: the temporary failed, or its rename.
struct WriteMessages
{
    const char* temporary;
    const char* replace;
};

// A record made without a folder names no place to write: its files would
// land in the file system's root.
juce::Result writeSafely (const juce::File& folder, const juce::String& fileName, const juce::String& text,
                          WriteMessages messages)
{
    // These starting values serve the case without a folder, where the && below skips the writer:
    // the failure is then reported with the temporary's message and this reason.
    juce::String reason = "the project has no folder";
    auto step = zibro::safeio::AtomicWriteStep::temporary;
    if (folder.getFullPathName().isNotEmpty()
        && zibro::safeio::writeTextAtomically (folder.getChildFile (fileName), withCrLf (text), &reason, &step))
        return juce::Result::ok();
    const juce::String message (step == zibro::safeio::AtomicWriteStep::replace ? messages.replace : messages.temporary);
    appendDebugLog ("[ProjectLibrary] " + message + ": " + reason);
    return juce::Result::fail (message);
}

// Links are followed, so a link to a regular file counts, while folders, pipes and missing files
// do not. The error_code overload answers false where the other one would throw.
bool isRegularFile (const juce::File& file)
{
    std::error_code ec;
    return std::filesystem::is_regular_file (file.getFullPathName().toStdString(), ec);
}

juce::Time timeFromIso (const juce::var& value) { return juce::Time::fromISO8601 (value.toString()); }

// Moves a folder to a name nothing has: renameat2's no-replace flag, so a
// folder made at the target meanwhile is never replaced (rename(2) would
// take an empty one's place).
bool moveFolderTo (const juce::File& from, const juce::File& to)
{
    const auto source = from.getFullPathName(), target = to.getFullPathName();
    if (::renameat2 (AT_FDCWD, source.toRawUTF8(), AT_FDCWD, target.toRawUTF8(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL and ENOSYS are the answers of a file system or kernel without the flag, and only they
    // lead to the plain rename. Others, such as EEXIST for a target that has just appeared, are
    // final. errno has to be read before another call can change it.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: the caller has just seen the name free.
    return ! to.exists() && ::rename (source.toRawUTF8(), target.toRawUTF8()) == 0;
}

// The messages of a folder move: the target's name is taken, or the move failed.
struct MoveMessages
{
    const char* taken;
    const char* failed;
};

// Moves the project's folder to target and records the moved project there.
juce::Result moveProjectTo (const ProjectLibrary::ProjectInfo& project, ProjectLibrary::ProjectInfo moved,
                            const juce::File& target, MoveMessages messages, ProjectLibrary::ProjectInfo& updated)
{
    // exists() follows links and says no for one whose target is gone, so a dangling link needs
    // its own test to count as a taken name.
    if (target.exists() || target.isSymbolicLink())
        return juce::Result::fail (messages.taken);
    if (! moveFolderTo (project.folder, target))
        return juce::Result::fail (messages.failed);
    // The folder has moved by now, so updated is set before the record is written: if writeMeta
    // fails, the caller gets the error but still holds the folder's new place.
    moved.folder = target;
    moved.modifiedAt = juce::Time::getCurrentTime();
    updated = moved;
    return ProjectLibrary::writeMeta (updated);
}

// Drops the extension and the first letter, so "v12.zibro" is read as "12".
int versionNumberOf (const juce::File& file)
{
    return zibro::safeio::untrustedIntValue (file.getFileNameWithoutExtension().substring (1), INT_MAX);
}
} // namespace

juce::File ProjectLibrary::getProjectsRoot() { return ZibroPaths::getProjectsDirectory(); }

juce::String ProjectLibrary::sanitizeFileName (const juce::String& text)
{
    static const juce::String dropped ("/\\\"*:<>?|");
    juce::String kept;
    kept.preallocateBytes (text.getNumBytesAsUTF8());
    // Stepping the character pointer moves by whole characters, so names outside ASCII stay
    // intact.
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (! dropped.containsChar (*p))
            kept += *p;
    kept = kept.trim();
    // Tested after the dropping and trimming, since those can produce such a name: "..?" becomes
    // ".." and then empty.
    return kept == "." || kept == ".." ? juce::String() : kept;
}

juce::Result ProjectLibrary::createProject (const juce::String& name, const juce::String& category,
                                            const juce::String& text, ProjectInfo& project)
{
    // The name is settled before anything is made, so an invalid one leaves no category folder
    // behind. Later failures remove the project folder but leave the category folder.
    const auto cleanName = sanitizeFileName (name);
    if (cleanName.isEmpty())
        return juce::Result::fail ("Invalid project name");
    auto cleanCategory = sanitizeFileName (category);
    if (cleanCategory.isEmpty())
        cleanCategory = defaultCategory;

    const auto categoryFolder = ZibroPaths::ensureDirectory (getProjectsRoot().getChildFile (cleanCategory));
    const auto folder = categoryFolder.getChildFile (cleanName);
    // Answers the ordinary case, dangling links included. A folder that appears after this test is
    // caught by EEXIST below.
    if (folder.exists() || folder.isSymbolicLink())
        return juce::Result::fail ("Project already exists: " + cleanName);
    // mkdir(2) itself: a folder another instance made in the meantime is theirs.
    if (::mkdir (folder.getFullPathName().toRawUTF8(), 0755) != 0)
        return juce::Result::fail (errno == EEXIST ? "Project already exists: " + cleanName
                                                   : juce::String ("Failed to create project directory"));

    ProjectInfo made;
    made.name = cleanName;
    made.category = cleanCategory;
    made.folder = folder;
    made.currentVersion = 1;
    // The text is written before meta.json, so listProjects does not show the project until its
    // first version is in place. Removing the folder on failure takes nobody else's files, as
    // mkdir has just made it in this call.
    if (const auto written = writeSafely (folder, "v1.zibro", text,
                                          { "Failed to write v1.zibro", "Failed to finalize v1.zibro save" });
        written.failed())
    {
        (void) folder.deleteRecursively (false);
        return written;
    }
    (void) folder.getChildFile ("renders").createDirectory();
    // One reading of the clock serves both times. writeMeta stamps the file's modifiedAt itself,
    // so that one may be slightly later than the record's.
    made.createdAt = made.modifiedAt = juce::Time::getCurrentTime();
    if (const auto meta = writeMeta (made); meta.failed())
    {
        (void) folder.deleteRecursively (false);
        return meta;
    }
    project = made;
    return juce::Result::ok();
}

// The record passed in is not changed; only meta.json gets the new time. If the text is written
// and meta.json fails, the result is a failure although the new text is already on disk.
juce::Result ProjectLibrary::saveOverCurrent (const ProjectInfo& project, const juce::String& text)
{
    if (const auto written = writeSafely (project.folder, currentVersionFile (project).getFileName(), text,
                                          { "Failed to write temporary file", "Failed to finalize save" });
        written.failed())
        return written;
    return writeMeta (project);
}

juce::Result ProjectLibrary::writeNewVersion (const ProjectInfo& project, const juce::String& text, int& newVersion)
{
    // Past any file of the next numbers: replacing one would lose a version.
    juce::int64 number = (juce::int64) project.currentVersion + 1;
    // With version 3 current and v4 and v5 on disk, this stops at 6. The count is 64 bits wide so
    // that it can pass INT_MAX and end the loop; the limit is tested first, which keeps the cast
    // in range.
    while (number <= INT_MAX && versionFile (project, (int) number).existsAsFile())
        ++number;
    if (number > INT_MAX)
    {
        appendDebugLog ("[ProjectLibrary] Failed to write version file: no version number is left after "
                        + juce::String (project.currentVersion));
        return juce::Result::fail ("Failed to write version file");
    }
    newVersion = (int) number;
    if (const auto written = writeSafely (project.folder, versionFile (project, newVersion).getFileName(), text,
                                          { "Failed to write version file", "Failed to finalize version file save" });
        written.failed())
        return written;
    // The caller's record keeps its old currentVersion; newVersion is how it learns the number.
    // Should meta.json fail now, the new file stays, and the next call steps past it.
    auto updated = project;
    updated.currentVersion = newVersion;
    return writeMeta (updated);
}

juce::Result ProjectLibrary::deleteVersion (const ProjectInfo& project, const juce::File& file, ProjectInfo& updated,
                                            juce::File& currentFile)
{
    if (! project.folder.isDirectory())
        return juce::Result::fail ("Project folder does not exist");
    if (! isRegularFile (file))
        return juce::Result::fail ("Version file does not exist");
    if (file.getParentDirectory() != project.folder)
        return juce::Result::fail ("Version file does not belong to this project");
    const auto versions = listVersions (project);
    // Counted before deleting, from the files on disk rather than the record's number, since
    // versions can have gaps.
    if (versions.size() < 2)
        return juce::Result::fail ("A project must keep at least one version");
    // The folder test alone would let through other files kept there, such as meta.json; only
    // files listed as versions may be deleted.
    if (! versions.contains (file))
        return juce::Result::fail ("Version file does not belong to this project");
    const bool wasCurrent = file == currentVersionFile (project);
    if (! file.deleteFile())
        return juce::Result::fail ("Failed to delete version file");

    auto next = project;
    next.modifiedAt = juce::Time::getCurrentTime();
    auto nextFile = currentVersionFile (project);
    if (wasCurrent)
    {
        // Listed again after the deletion, because another instance may have removed files since
        // the count above; that is how the list can be empty here. From v1, v2 and v5 with v5
        // current and deleted, v2 becomes current.
        const auto left = listVersions (project);
        if (left.isEmpty())
            return juce::Result::fail ("Project lost all version files");
        nextFile = left.getLast();
        next.currentVersion = versionNumberOf (nextFile);
    }
    // Deleting an older version comes here as well, to record the time of the change. On failure
    // the file is already gone, while updated and currentFile keep what they had.
    if (const auto meta = writeMeta (next); meta.failed())
        return meta;
    updated = next;
    currentFile = nextFile;
    return juce::Result::ok();
}

juce::Result ProjectLibrary::renameProject (const ProjectInfo& project, const juce::String& newName, ProjectInfo& updated)
{
    const auto cleanName = sanitizeFileName (newName);
    if (cleanName.isEmpty())
        return juce::Result::fail ("Invalid project name");
    auto renamed = project;
    renamed.name = cleanName;
    // The target is built from the folder's actual parent, not from the category text in the
    // record, so the project stays where it lies even if the two differ.
    return moveProjectTo (project, std::move (renamed), project.folder.getParentDirectory().getChildFile (cleanName),
                          { "A project with that name already exists", "Failed to rename project folder" }, updated);
}

juce::Result ProjectLibrary::moveToCategory (const ProjectInfo& project, const juce::String& category,
                                             ProjectInfo& updated)
{
    auto cleanCategory = sanitizeFileName (category);
    if (cleanCategory.isEmpty())
        cleanCategory = defaultCategory;
    // Made before the move, as a rename needs the target's parent to exist; it stays even when the
    // move is then refused.
    const auto categoryFolder = ZibroPaths::ensureDirectory (getProjectsRoot().getChildFile (cleanCategory));
    auto moved = project;
    moved.category = cleanCategory;
    // The folder keeps its own name, which need not equal project.name, since that text comes from
    // meta.json.
    return moveProjectTo (project, std::move (moved), categoryFolder.getChildFile (project.folder.getFileName()),
                          { "A project with that name already exists in the target category",
                            "Failed to move project folder" },
                          updated);
}

juce::Result ProjectLibrary::deleteProject (const ProjectInfo& project)
{
    if (! project.folder.isDirectory())
        return juce::Result::fail ("Project folder does not exist");
    if (! project.folder.deleteRecursively (false))
        return juce::Result::fail ("Failed to delete project folder");
    return juce::Result::ok();
}

juce::StringArray ProjectLibrary::listCategories()
{
    juce::StringArray names;
    // No meta.json is looked for, so a category without projects is listed too.
    for (const auto& folder : getProjectsRoot().findChildFiles (juce::File::findDirectories, false))
        names.add (folder.getFileName());
    names.sort (true);
    return names;
}

std::vector<ProjectLibrary::ProjectInfo> ProjectLibrary::listProjects (const juce::String& category)
{
    std::vector<ProjectInfo> found;
    const auto root = getProjectsRoot();
    juce::Array<juce::File> categoryFolders;
    if (category.isNotEmpty())
    {
        // getChildFile resolves ".." and absolute paths, so such a name could lead out of the
        // root.
        if (category.containsAnyOf ("/\\") || category == "." || category == "..")
            return found;
        const auto folder = root.getChildFile (category);
        if (folder.isDirectory())
            categoryFolders.add (folder);
    }
    else
        categoryFolders = root.findChildFiles (juce::File::findDirectories, false);

    // A folder whose meta.json cannot be read is left out without an error.
    for (const auto& categoryFolder : categoryFolders)
        for (const auto& folder : categoryFolder.findChildFiles (juce::File::findDirectories, false))
            if (auto info = readMeta (folder))
                found.push_back (std::move (*info));
    return found;
}

juce::Array<juce::File> ProjectLibrary::listVersions (const ProjectInfo& project)
{
    juce::Array<juce::File> versions;
    for (const auto& file : project.folder.findChildFiles (juce::File::findFiles, false, "v*.zibro"))
        if (isRegularFile (file))
            versions.add (file);
    // Compared as numbers, because by name v10 would come before v2. deleteVersion relies on this
    // order when it takes the last entry as the highest.
    std::sort (versions.begin(), versions.end(),
               [] (const juce::File& a, const juce::File& b) { return versionNumberOf (a) < versionNumberOf (b); });
    return versions;
}

juce::File ProjectLibrary::versionFile (const ProjectInfo& project, int version)
{
    return project.folder.getChildFile ("v" + juce::String (version) + ".zibro");
}

juce::File ProjectLibrary::currentVersionFile (const ProjectInfo& project)
{
    // Only builds the path: a record read without a currentVersion has 0 and names v0.zibro here.
    return versionFile (project, project.currentVersion);
}

juce::File ProjectLibrary::metaFile (const ProjectInfo& project) { return project.folder.getChildFile (metaFileName); }

juce::File ProjectLibrary::rendersFolder (const ProjectInfo& project)
{
    // createProject ignores a failure to make this folder, so it is made here on demand. The path
    // is returned even when that fails.
    const auto folder = project.folder.getChildFile ("renders");
    if (! folder.isDirectory())
        (void) folder.createDirectory();
    return folder;
}

juce::Result ProjectLibrary::writeMeta (const ProjectInfo& project)
{
    auto* obj = new juce::DynamicObject();
    obj->setProperty ("name", project.name);
    obj->setProperty ("category", project.category);
    obj->setProperty ("currentVersion", project.currentVersion);
    obj->setProperty ("createdAt", project.createdAt.toISO8601 (true));
    obj->setProperty ("modifiedAt", juce::Time::getCurrentTime().toISO8601 (true));
    obj->setProperty ("schemaVersion", 1);
    // The var takes over the reference-counted object, which is freed with it; there is nothing to
    // delete by hand.
    const juce::var meta (obj);
    return writeSafely (project.folder, metaFileName, juce::JSON::toString (meta),
                        { "Failed to write temporary meta.json", "Failed to finalize meta.json save" });
}

std::optional<ProjectLibrary::ProjectInfo> ProjectLibrary::readMeta (const juce::File& folder)
{
    const auto file = folder.getChildFile (metaFileName);
    if (! isRegularFile (file))
        return std::nullopt;
    juce::String text, error;
    juce::var meta;
    // Short-circuit order matters: the text is parsed only once it has been read within the size
    // limit, and meta is looked at only after a successful parse.
    if (! zibro::safeio::readUntrustedTextFile (file, maxMetaBytes, text, error)
        || zibro::safeio::parseUntrustedJson (text, meta).failed() || ! meta.isObject() || meta.isArray())
        return std::nullopt; // JUCE counts an array as an object
    ProjectInfo p;
    // Folder is where the record was found, not something stored, so a project folder moved by
    // hand still opens. Name and category are the stored texts and may then differ from the path.
    p.folder = folder;
    p.name = meta.getProperty ("name", {}).toString();
    p.category = meta.getProperty ("category", {}).toString();
    p.currentVersion = (int) meta.getProperty ("currentVersion", 0);
    // meta.json files of earlier builds kept the times as milliseconds since 1970.
    const auto time = [&meta] (const char* isoKey, const char* millisecondsKey)
    {
        // The ISO member wins when both are there. A file with only "created": 1000 gives one
        // second after the start of 1970; with neither member the empty text goes to the ISO
        // reader.
        if (meta.hasProperty (isoKey) || ! meta.hasProperty (millisecondsKey))
            return timeFromIso (meta.getProperty (isoKey, {}));
        return juce::Time ((juce::int64) meta.getProperty (millisecondsKey, 0));
    };
    p.createdAt = time ("createdAt", "created");
    p.modifiedAt = time ("modifiedAt", "modified");
    return p;
}

bool ProjectLibrary::isInsideLibrary (const juce::File& file) { return file.isAChildOf (getProjectsRoot()); }

std::optional<ProjectLibrary::ProjectInfo> ProjectLibrary::projectForFile (const juce::File& file)
{
    if (! isInsideLibrary (file))
        return std::nullopt;
    return readMeta (file.getParentDirectory());
}

int ProjectLibrary::removeInterruptedSaves()
{
    // Projects/<category>/<project>/, and a project kept directly in the root.
    int removed = zibro::safeio::removeStaleTemporariesBelow (getProjectsRoot(), 2);
    removed += zibro::safeio::removeStaleTemporaries (ZibroPaths::getExportsDirectory());
    removed += zibro::safeio::removeStaleTemporaries (ZibroPaths::getMidiDirectory());
    return removed;
}
