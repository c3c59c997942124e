#pragma once

// The user's project library: the folder "Projects" in the data folder holds
// one folder per category, each holding one folder per project; a project
// folder holds "meta.json" (name, category, the current version, creation
// and last change), "v1.zibro", "v2.zibro" ... (one project text a version,
// never parsed here) and the folder "renders". Every file is written through
// the atomic writer, so a save that fails or is cut short leaves the file as
// it was, never half written or missing.
//
// Failures come back as a Result carrying one of a fixed set of messages the
// callers show as they are; why the file system refused is written to the
// debug log beside the message.
//
// Threads: message thread (any thread but the audio thread works; nothing
// here is shared). Stateless: every call reads or writes the folders at once.

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

class ProjectLibrary
{
public:
    ProjectLibrary() = delete;

    struct ProjectInfo
    {
        juce::String name;
        juce::String category;
        juce::File folder; // where the record was read or made; never stored
        int currentVersion = 1;
        juce::Time createdAt;
        juce::Time modifiedAt;
    };

    // The library root, made (with the data folder) when missing.
    static juce::File getProjectsRoot();
    // The text as one folder name: / \ " * : < > ? | dropped, outer white
    // space trimmed; "." and ".." become empty (no usable name).
    static juce::String sanitizeFileName (const juce::String& text);

    // Makes category/name below the root (the category folder too, when
    // missing): "v1.zibro" with the text, "renders" and meta.json. An empty
    // category is "Uncategorized". Results: "Invalid project name", "Project
    // already exists: " + name, "Failed to create project directory", "Failed
    // to write v1.zibro", "Failed to finalize v1.zibro save", or writeMeta's;
    // a failure after the folder was made removes it. project receives the
    // record only on success.
    static juce::Result createProject (const juce::String& name, const juce::String& category, const juce::String& text,
                                       ProjectInfo& project);
    // The text replaces currentVersionFile of the record (whatever file the
    // project was opened from); then meta.json. Results: "Failed to write
    // temporary file", "Failed to finalize save", or writeMeta's.
    static juce::Result saveOverCurrent (const ProjectInfo& project, const juce::String& text);
    // Writes the version after the record's current one and names it current
    // in meta.json; a version file of that number already there (another
    // instance saved the project, or an earlier meta.json write failed) is
    // stepped past, never replaced. newVersion receives the number before
    // anything is written. The creation time and earlier versions stay.
    // Results: "Failed to write version file", "Failed to finalize version
    // file save", or writeMeta's.
    static juce::Result writeNewVersion (const ProjectInfo& project, const juce::String& text, int& newVersion);
    // Deletes one version file of the project (never its last one). When it
    // was the current one, the highest left becomes current. updated and
    // currentFile are set only on success. Results: "Project folder does not
    // exist", "Version file does not exist", "Version file does not belong to
    // this project", "A project must keep at least one version", "Failed to
    // delete version file", "Project lost all version files", or writeMeta's.
    static juce::Result deleteVersion (const ProjectInfo& project, const juce::File& versionFile, ProjectInfo& updated,
                                       juce::File& currentFile);
    // Renames the project folder within its category. Results: "Invalid
    // project name", "A project with that name already exists" (its own name
    // too), "Failed to rename project folder", or writeMeta's.
    static juce::Result renameProject (const ProjectInfo& project, const juce::String& newName, ProjectInfo& updated);
    // Moves the project folder into another category folder (made when
    // missing; empty is "Uncategorized"). Results: "A project with that name
    // already exists in the target category" (its own category too), "Failed
    // to move project folder", or writeMeta's.
    static juce::Result moveToCategory (const ProjectInfo& project, const juce::String& category, ProjectInfo& updated);
    // Removes the project folder and everything in it, links not followed.
    // Results: "Project folder does not exist", "Failed to delete project folder".
    static juce::Result deleteProject (const ProjectInfo& project);

    // The names of the root's sub-folders (hidden ones too), sorted ignoring case.
    static juce::StringArray listCategories();
    // The projects of one category folder (its name taken as it is; one with a
    // path separator, "." or ".." lists nothing), or of every category when
    // empty: category by category in listing order, unsorted. A folder is a
    // project when readMeta reads it.
    static std::vector<ProjectInfo> listProjects (const juce::String& category);
    // The regular files "v*.zibro" of the project folder, ascending by number.
    static juce::Array<juce::File> listVersions (const ProjectInfo& project);

    // "v" + current version + ".zibro" in the project's folder (not checked).
    static juce::File currentVersionFile (const ProjectInfo& project);
    static juce::File versionFile (const ProjectInfo& project, int version);
    static juce::File metaFile (const ProjectInfo& project);
    // The project's "renders" folder, made when missing.
    static juce::File rendersFolder (const ProjectInfo& project);

    // meta.json of the record: name, category, currentVersion, createdAt,
    // modifiedAt (the time of writing), schemaVersion 1; dates in ISO 8601
    // with milliseconds and the offset, one member a line, CR LF. Results:
    // "Failed to write temporary meta.json", "Failed to finalize meta.json save".
    static juce::Result writeMeta (const ProjectInfo& project);
    // The record kept in folder/meta.json, with folder set to it; nothing when
    // that is no regular file or its text is no JSON object. Missing members
    // read as empty texts, version 0 and time 0.
    static std::optional<ProjectInfo> readMeta (const juce::File& folder);

    // Removes the temporaries that interrupted saves left (their writer is
    // gone) in the program's own save folders: the library's project folders,
    // the exports and the MIDI folder. Other folders are swept by the next
    // save into them. Returns how many were removed. Called once at start-up.
    static int removeInterruptedSaves();

    // Whether the file lies anywhere below the library root.
    static bool isInsideLibrary (const juce::File& file);
    // The project whose folder holds the file directly (a version file), read
    // from that folder's meta.json; nothing for a file outside the library or
    // deeper down in a project folder.
    static std::optional<ProjectInfo> projectForFile (const juce::File& file);
};
