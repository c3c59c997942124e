#pragma once

// Solved pitch of every timeline note for drawing and hit-testing: its
// frequency and how far that lies from the 12-TET pitch of its MIDI key.
// A map is made once per note/link change generation and shared immutably;
// readers keep an old map for as long as they hold it.
//
// A map is either built whole from a copy of the model (the projection
// solved again), or read from the render snapshot of the same generation
// when every timeline note is a free note under its own id: it then holds
// the snapshot's records and index and a copy of its answers (shared
// chunks), so making one costs a few pointers whatever the project's size,
// and each lookup reads the record and its answer. Both give the same
// numbers bit for bit.
//
// Threads: ResolvedGeometryCache::get() from any thread (the message thread in
// practice). It never builds under a lock, and a caller that finds the cache
// busy takes the last published map instead of waiting. The model copy
// callback takes the owner's note lock itself.

#include "harmony/HarmonicGraphSolver.h"
#include "model/DenseIdMap.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Sonvale::harmony
{
struct ProjectedNotes;
struct FrequencySnapshot;

struct ResolvedNoteGeometry
{
    float actualFrequency = 440.0f;
    float visualCentsOffset = 0.0f; // cents above the 12-TET pitch of midiNote
};

// The entry of a note of key midiNote and stored cents whose solve answered
// hz (none: its 12-TET pitch).
ResolvedNoteGeometry resolvedGeometryOf (const float* hz, int32_t midiNote, float centsOffset) noexcept;

// Timeline note id -> its geometry. Immutable once made; any thread reads it.
class ResolvedGeometryMap
{
public:
    using Entries = DenseIdMap<int32_t, ResolvedNoteGeometry>;

    ResolvedGeometryMap() = default;
    explicit ResolvedGeometryMap (Entries built) : entries (std::move (built)) {}
    // The notes and answers of a render snapshot whose notes are all free
    // notes, none naming a clip (the caller knows: the records do not say).
    static std::shared_ptr<const ResolvedGeometryMap> ofFreeNoteSnapshot (const FrequencySnapshot& snapshot);

    std::optional<ResolvedNoteGeometry> find (int32_t noteId) const noexcept;
    std::optional<float> findFrequency (int32_t noteId) const noexcept; // find's actualFrequency
    ResolvedNoteGeometry at (int32_t noteId) const; // std::out_of_range for an id it lacks
    size_t count (int32_t noteId) const noexcept { return find (noteId) ? 1 : 0; }
    size_t size() const noexcept;
    bool empty() const noexcept { return size() == 0; }
    // Whether the map reads a render snapshot rather than holding built entries (tests, benches).
    bool readsSnapshot() const noexcept { return projected != nullptr; }

private:
    Entries entries;
    std::shared_ptr<const ProjectedNotes> projected; // null: entries
    FrequencyMap frequencies;
};

// Pure; any thread.
std::shared_ptr<const ResolvedGeometryMap> buildResolvedNoteGeometrySnapshot (const std::vector<Note>& timelineNotes,
                                                                             const std::vector<HarmonicLink>& links);

class ResolvedGeometryCache
{
public:
    struct ModelCopy
    {
        std::vector<Note> timelineNotes;
        std::vector<HarmonicLink> links;
        // When set, the map of the generation itself (read from the render
        // snapshot): nothing is built, the notes and links above are unread.
        std::shared_ptr<const ResolvedGeometryMap> ready;
    };
    // Copies the model under the note lock and projects it (outside the lock).
    using CopyModel = std::function<ModelCopy()>;

    // Never empty. May be slightly older than `generation` when another caller
    // holds the cache at that moment.
    std::shared_ptr<const ResolvedGeometryMap> get (const std::atomic<uint64_t>& generation, const CopyModel& copyModel);

    static float frequencyOf (const ResolvedGeometryMap& map, int32_t noteId) noexcept;
    static float visualCentsOffsetOf (const ResolvedGeometryMap& map, int32_t noteId) noexcept;

private:
    std::recursive_mutex lock;
    std::shared_ptr<const ResolvedGeometryMap> resolved;
    uint64_t resolvedGeneration = 0;
    // The last map stored, for callers that find the cache held. Guarded by
    // its own short lock: GCC 12's std::atomic<std::shared_ptr> releases its
    // reader's spin bit with relaxed order, so a load does not happen before
    // the next store (ThreadSanitizer reports the pair).
    std::mutex publishedLock;
    std::shared_ptr<const ResolvedGeometryMap> published;
    void publish (const std::shared_ptr<const ResolvedGeometryMap>& map);
    std::shared_ptr<const ResolvedGeometryMap> lastPublished();
    static std::shared_ptr<const ResolvedGeometryMap> mapOf (const ModelCopy& copy);
};
} // namespace Sonvale::harmony
