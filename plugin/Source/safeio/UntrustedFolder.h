#pragma once

// Folder trees from outside (a folder dropped onto the program, an archive
// unpacked into a temporary folder): walked and copied without following any
// link out of them. A symbolic link inside such a tree may point anywhere, at
// the user's home or at one of the tree's own ancestors: followed, a search
// would read the home folder as the dropped content, a copy would bring it
// along, and a link to an ancestor would make either recurse for ever. So
// a link to a folder is never entered (a folder inside the tree is reached by
// its own path anyway), a link to a regular file counts only when the file
// lies inside the tree, and nothing but regular files and folders is
// visited: a device or a FIFO in a dropped folder is never opened. Walks are
// bounded by an entry count, so a drop of a huge tree costs a bounded time.
// Any thread; no shared state.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

namespace zibro::safeio
{
struct FolderWalkLimits
{
    int maxEntries = 100000; // files and folders looked at
    int maxDepth = 64;
};

enum class WalkStep
{
    next,       // go on (into this folder when it is one)
    skipFolder, // go on, but not into this folder
    stop
};

// Visits the entries below root depth first, each folder's entries sorted by
// name, a folder before what it holds; depth 1 is root's own entries.
// Non-recursive walks visit only those. True when the walk went through the
// whole tree; false when the visitor stopped it, a limit was reached or root
// is no folder.
bool walkFolderTree (const juce::File& root, bool recursive,
                     const std::function<WalkStep (const juce::File& entry, bool isFolder, int depth)>& visit,
                     const FolderWalkLimits& limits = {});

// Writes the stream's remaining bytes to a new file at target, which must not
// exist (nothing is written through a link planted there). At most maxBytes
// are taken: a stream that holds more gives false and no file. False with the
// reason; a failed file is removed.
bool writeNewFileFromStream (juce::InputStream& in, const juce::File& target, std::int64_t maxBytes, juce::String& error);

// Copies the tree of source into target, which is created and must not exist
// yet: its folders and the regular files the walk above visits (a linked file
// inside the tree arrives as a file of its own). False with the reason when
// a file or folder could not be made or the tree is past the limits; what was
// copied stays for the caller to keep or remove.
bool copyFolderTree (const juce::File& source, const juce::File& target, juce::String& error,
                     const FolderWalkLimits& limits = {});
} // namespace zibro::safeio
