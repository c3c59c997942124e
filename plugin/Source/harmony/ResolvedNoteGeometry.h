#pragma once

// Solved pitch of every timeline note for drawing and hit-testing: its
// frequency and how far that lies from the 12-TET pitch of its MIDI key.
// A map is built once per note/link change generation and shared immutably;
// readers keep an old map for as long as they hold it.
//
// Threads: ResolvedGeometryCache::get() from any thread (the message thread in
// practice). It never builds under a lock, and a caller that finds the cache
// busy takes the last published map instead of waiting. The model copy
// callback takes the owner's note lock itself.

#include "model/HarmonicLink.h"
#include "model/Note.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Sonvale::harmony
{
struct ResolvedNoteGeometry
{
    float actualFrequency = 440.0f;
    float visualCentsOffset = 0.0f; // cents above the 12-TET pitch of midiNote
};

using ResolvedGeometryMap = std::unordered_map<int32_t, ResolvedNoteGeometry>;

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
};
} // namespace Sonvale::harmony
