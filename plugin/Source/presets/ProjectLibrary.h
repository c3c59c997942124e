#pragma once

// The user's project library as the processor's save operations need it:
// one folder per project holding "v<N>.zibro" files, one per version, and a
// "meta.json" that names the current version. Saving over the current
// version and saving a new version both go through the atomic writer, so a
// failed or interrupted save leaves the previous version file whole.
//
// Threads: message thread (any thread but the audio thread works; nothing
// here is shared). Stateless.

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
        juce::File folder;
        int currentVersion = 1;
        juce::Time created;
        juce::Time modified;
    };

    // Makes category/name below the library root (the category folder too, when
    // missing): the folder "renders", "v1.zibro" with the text and meta.json,
    // the last two through the atomic writer. The name loses / \ " * : < > ? |
    // and its outer white space; an empty category is "Uncategorized". Results:
    // "Invalid project name", "Project already exists: " + name, "Failed to
    // create project directory", "Failed to write v1.zibro" (with the reason),
    // or the result of writing the metadata; a failure after the folder was
    // made removes it. project receives the record only on success.
    static juce::Result createProject (const juce::String& name, const juce::String& category, const juce::String& text,
                                       ProjectInfo& project);
    // The projects of one category folder (its name taken as it is; one with a
    // path separator, "." or ".." lists nothing), or of every category when
    // empty; in listing order. A folder is a project when readMeta reads it.
    static std::vector<ProjectInfo> listProjects (const juce::String& category);
    // Removes the project folder and everything in it, links not followed.
    // Results: "Project folder does not exist", "Failed to delete project folder".
    static juce::Result deleteProject (const ProjectInfo& project);

    // "v" + current version + ".zibro" in the project's folder.
    static juce::File currentVersionFile (const ProjectInfo& project);
    static juce::File versionFile (const ProjectInfo& project, int version);
    static juce::File metaFile (const ProjectInfo& project);

    // The text (line ends turned into CR LF) replaces the current version
    // file; then meta.json is rewritten with the modification time set to now.
    // Results: "Failed to write temporary file" (with the reason), or the
    // result of writing the metadata.
    static juce::Result saveOverCurrent (const ProjectInfo& project, const juce::String& text);

    // Writes "v" + (current + 1) + ".zibro"; on success meta.json names it as
    // the current version. newVersion receives its number only on success.
    // Results: "Failed to write version file" (with the reason), or the
    // result of writing the metadata.
    static juce::Result writeNewVersion (const ProjectInfo& project, const juce::String& text, int& newVersion);

    // meta.json: name, category, currentVersion, created and modified (ms
    // since 1970). "Failed to write metadata" with the reason.
    static juce::Result writeMeta (const ProjectInfo& project);
    // The record kept in folder/meta.json; nothing when it is missing or unreadable.
    static std::optional<ProjectInfo> readMeta (const juce::File& folder);

    // Removes the temporaries that interrupted saves left (their writer is
    // gone) in the program's own save folders: the library's project folders,
    // the exports and the MIDI folder. Other folders are swept by the next
    // save into them. Returns how many were removed. Called once at start-up.
    static int removeInterruptedSaves();

    // Whether the file lies anywhere below the library root (the per-user
    // "Projects" folder).
    static bool isInsideLibrary (const juce::File& file);
    // The project whose folder holds the file directly (a version file), read
    // from that folder's meta.json; nothing for a file outside the library or
    // deeper down in a project folder.
    static std::optional<ProjectInfo> projectForFile (const juce::File& file);
};
