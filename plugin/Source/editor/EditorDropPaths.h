#pragma once

// What the editor makes of dragged paths and dropped things before it
// imports them: dropped text as files, the file kinds it takes, the clues
// that a folder holds something it can import, and the copies into the
// user's content folders under free names. Dropped folders are outside
// input: they are searched and copied through safeio's folder walk, which
// follows no link out of them. No processor is touched here.
// Message thread (any thread would do: no shared state).

#include <juce_core/juce_core.h>

#include <initializer_list>

namespace EditorDrops
{
// Trimmed and unquoted; a file:// URI (its "localhost" dropped) with its
// percent escapes decoded. Only a path from the root (or from "~") names a
// file: any other text gives no file.
juce::File fileFromDroppedPath (juce::String path);
// The files a dragged text names, one a line: "file://" URIs and paths from
// "/" or "~"; empty lines, "#" comments and the "copy" and "cut" lines of
// file managers are skipped; each path once, in order.
juce::StringArray filePathsFromDroppedText (juce::String text);
// The dragged files' names, joined by ", ".
juce::String describeDroppedFiles (const juce::StringArray& paths);

// The file name, lower-cased, ends with one of the extensions.
bool hasAnyExtension (const juce::File& file, std::initializer_list<const char*> extensions);
bool isAudioFile (const juce::File& file);
bool isMidiFile (const juce::File& file);
bool isProjectOrTuningFile (const juce::File& file);
bool isSampleInstrumentFile (const juce::File& file); // ".sf2", ".sf3", ".sfz"
bool isFmCartridgeFile (const juce::File& file);       // ".syx"
bool isArchiveFile (const juce::File& file);           // ".zip"
// A folder with an immediate clue, or a file of any kind above (it need not exist).
bool isSupportedDroppedFile (const juce::File& file);
// A regular file, links resolved: no folder, device or FIFO.
bool isRegularFile (const juce::File& file);

// "oto.ini", "desc.json" or "dsconfig.yaml" directly in the folder.
bool hasVoicebankMarker (const juce::File& folder);
// A file directly in the folder whose name ends with one of the extensions.
bool directoryHasDirectFile (const juce::File& folder, std::initializer_list<const char*> extensions);
// A voicebank marker, a "pack.json", or an audio, sound-font, SFZ or FM
// cartridge file directly in the folder or directly in one of its subfolders.
bool directoryHasImmediateSupportedClue (const juce::File& folder);
// Such a file anywhere below the folder, among the first 5000 files looked at.
bool directoryHasFile (const juce::File& folder, std::initializer_list<const char*> extensions);
constexpr int maxFilesSearched = 5000;
// The folder itself when it holds a DiffSinger voice marker ("desc.json",
// "dsconfig.yaml"), else the first folder below it that does; no file for none.
juce::File findDiffSingerVoiceFolder (const juce::File& folder);

// A copy of the file in the folder (made when missing): the file itself when
// it already lies there, else under its name or, when that is taken, the next
// free numbered name. No file when the file is not a regular file or the copy
// fails.
juce::File copyFileToDirectoryUnique (const juce::File& file, const juce::File& folder);
// The same for a folder's tree, copied into parent under a free name (a
// failed copy is removed). No file when the source is no folder, holds the
// parent (a copy into itself) or the copy fails.
juce::File copyDirectoryToDirectoryUnique (const juce::File& source, const juce::File& parent);
} // namespace EditorDrops
