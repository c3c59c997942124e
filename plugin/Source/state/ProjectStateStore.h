#pragma once

// Recovery copies of the session, one XML file per processor instance
// ("zibro_autosave_<instance id>.xml") in the recovery folder, which keeps the
// 20 newest files of all instances together. The file holds the essential
// session (notes with their bends, links, track settings and the id counters)
// and, as its last child, the whole session as the host state holds it
// (clips, loops, instruments, chains, tempo...), which a recovery restores.
// Files without that child (written by earlier builds) recover the essential
// session alone.
//
// Writes go through the atomic writer (a temporary outside the file-name
// pattern, synced, then renamed), so a reader, another instance's listing or
// a crash in the middle only ever sees the old or the new complete file. The
// rename and the pruning of the folder run under one folder lock (flock on a
// hidden lock file), taken by every instance in every process, so a pruner
// never deletes a file another instance has just replaced.
//
// Reading treats every file as untrusted: files that do not parse, have
// another root, a newer format version or no save time are skipped.
//
// Threads: ProjectStateStore::writeRecoverySnapshot runs on the message
// thread or on the processor's one autosave thread, never on both at once,
// and touches only the snapshot it is given and the file system. The free
// functions may run on any thread but the audio thread.
// Lifecycle: one store per processor, owned by it, alive until its teardown
// has joined the autosave thread.

#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "model/Track.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

// The essential session, copied on the thread that asks for the autosave so
// a background write never reads the live model.
struct AutosaveSnapshot
{
    std::vector<Sonvale::Note> notes;
    std::vector<Sonvale::HarmonicLink> links;
    std::vector<Sonvale::Track> tracks;
    juce::String instanceUUID;
    juce::File file;             // the recovery file to write
    juce::int64 timestampMs = 0; // milliseconds since 1970
    int nextNoteId = 1;
    int nextLinkId = 1;
    int nextTrackId = 0;
    float lastNoteLength = 4.0f; // beats
    int selectedTrackId = 0;
    // The whole session's state document (root "SonvaleState"), or null.
    // Shared so a copy of the snapshot does not copy the document; only the
    // writer of the snapshot touches it.
    std::shared_ptr<juce::XmlElement> session;
    // The session document was made without its notes and links
    // (StateSerializer::createDocumentLeavingNotesAndLinks): the writer puts
    // `notes` and `links` in, so the message thread never builds them.
    bool sessionLeftNotesAndLinks = false;
};

namespace zibro::recovery
{
inline constexpr int recoveryFormatVersion = 1;
inline constexpr int maxRecoveryFiles = 20;
inline constexpr const char* recoveryFilePattern = "zibro_autosave_*.xml";

juce::String recoveryFileName (const juce::String& instanceUUID);
// A finished recovery file's name: matches the pattern and is no temporary.
bool isRecoveryFileName (const juce::String& fileName);

// An instance id as juce::Uuid writes it (32 hexadecimal digits): the only
// text a recovery file is named after, whoever wrote the document it came from.
bool isInstanceIdText (const juce::String& text);

// One process's claim on the recovery file of an instance id, held while the
// object lives, so two running programs restored from one saved session never
// write into one file. A name in the abstract socket namespace: the kernel
// drops it when its holder ends, and it leaves no file behind.
class InstanceIdClaim
{
public:
    InstanceIdClaim() = default;
    ~InstanceIdClaim();
    InstanceIdClaim (const InstanceIdClaim&) = delete;
    InstanceIdClaim& operator= (const InstanceIdClaim&) = delete;

    // False when another holder has the id (or it is no id): nothing is held then.
    bool claim (const juce::String& instanceUUID);

private:
    int fd = -1;
};

// The document as written: root "SonvaleState" with the counters, then one
// "Note" per note, one "Link" per link and one "Track" per track. The
// snapshot's session document is not part of it: the writer appends it.
std::unique_ptr<juce::XmlElement> buildRecoveryDocument (const AutosaveSnapshot& snapshot);

struct WriteOutcome
{
    bool written = false;
    juce::String error; // why it was not written
    double buildMs = 0.0, writeMs = 0.0;
    int pruned = 0;     // files this call removed from the folder
};

// The file's whole text, as writeRecoveryFile writes it.
juce::String recoveryText (const AutosaveSnapshot& snapshot);

// Builds the document, creates the folder, writes the file atomically (the
// text streamed into the temporary as it is made) and
// prunes the folder, the last two under the folder lock. The folder is pruned
// even when the write fails.
WriteOutcome writeRecoveryFile (const AutosaveSnapshot& snapshot);

// Keeps the newest `keep` recovery files of the folder by modification time
// and removes stale temporaries of writers that died. Takes the folder lock.
// Returns how many recovery files were deleted.
int pruneRecoveryFolder (const juce::File& folder, int keep = maxRecoveryFiles);

struct ListedSnapshot
{
    juce::File file;
    juce::String instanceUUID;
    juce::int64 saveTimeMs = 0;
    int noteCount = 0;
    int linkCount = 0;
};

// Every readable recovery file of the folder, newest save time first.
std::vector<ListedSnapshot> listRecoveryFiles (const juce::File& folder);

// What a recovery file holds, read with the documented defaults. Tracks are
// complete records built from the default track of their id.
struct RecoveryContent
{
    std::vector<Sonvale::Note> notes;
    std::vector<Sonvale::HarmonicLink> links;
    std::vector<Sonvale::Track> tracks; // in file order; empty when the file has none
    juce::int64 saveTimeMs = 0;
    int nextNoteId = 1;
    int nextLinkId = 1;
    int nextTrackId = 0;
    float lastNoteLength = 4.0f;
    int selectedTrackId = 0;
    // The whole session's state document the file carries, or null.
    std::unique_ptr<juce::XmlElement> session;
};

// Nothing (and the reason) when the file is missing, unreadable, not
// parsable, has another root, a newer version or no save time.
std::optional<RecoveryContent> readRecoveryFile (const juce::File& file, juce::String* error = nullptr);
} // namespace zibro::recovery

// The recovery writer the processor's autosave calls. Tests derive from it
// to watch or hold the writes.
class ProjectStateStore
{
public:
    virtual ~ProjectStateStore() = default;

    // Writes the snapshot to its file and prunes the folder; logs one
    // "[AUTOSAVE]" line either way. False when the file was not written.
    virtual bool writeRecoverySnapshot (const AutosaveSnapshot& snapshot);
};
