#pragma once

// What segmentation of a sung phrase yields (note blobs with their pitch
// bends) and the cache that keeps them per note for the phoneme overlay.
// Stand-in types of the vocal segmenter; it replaces them behind these names.
//
// Threads: the cache takes its own lock; any thread.

#include <map>
#include <mutex>
#include <vector>

namespace VocalSegmenter
{
struct BendPoint
{
    float position = 0.0f; // 0..1 across the blob
    float semitones = 0.0f;
};

struct NoteBlob
{
    int kind = 0; // 0 voiced, 1 unvoiced, anything else breath
    std::vector<BendPoint> bendPoints;
};
} // namespace VocalSegmenter

namespace PhonemeBoundary
{
class VocalBlobCache
{
public:
    void setBlobs (int noteId, std::vector<VocalSegmenter::NoteBlob> blobs)
    {
        const std::lock_guard<std::mutex> held (lock);
        blobsByNote[noteId] = std::move (blobs);
    }
    std::vector<VocalSegmenter::NoteBlob> getBlobs (int noteId) const
    {
        const std::lock_guard<std::mutex> held (lock);
        const auto it = blobsByNote.find (noteId);
        return it == blobsByNote.end() ? std::vector<VocalSegmenter::NoteBlob> {} : it->second;
    }

private:
    mutable std::mutex lock;
    std::map<int, std::vector<VocalSegmenter::NoteBlob>> blobsByNote;
};
} // namespace PhonemeBoundary
