#pragma once

// What segmentation of a sung phrase yields (note blobs with their pitch
// bends), the cache that keeps them per note for the phoneme overlay, and the
// phoneme segments of a sung note with the hit test of their boundaries.
// Stand-in types of the vocal segmenter; it replaces them behind these names.
//
// Threads: the cache takes its own lock; any thread. The segment functions
// are pure.

#include "model/Note.h"

#include <juce_core/juce_core.h>

#include <cmath>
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
    double startSec = 0.0, endSec = 0.0; // from the note's start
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
    std::vector<VocalSegmenter::NoteBlob> getBlobsForNote (int noteId) const { return getBlobs (noteId); }

private:
    mutable std::mutex lock;
    std::map<int, std::vector<VocalSegmenter::NoteBlob>> blobsByNote;
};

// One phoneme of a sung note, as fractions 0..1 of the note.
struct PhonemeSegment
{
    juce::String text;
    float start = 0.0f, end = 0.0f;
    int kind = 0;      // 0 consonant, 1 vowel, 2 rest or breath
    bool flag = false; // its timing was stored (a boundary was dragged)
};

inline int phonemeKind (const juce::String& symbol)
{
    static const juce::StringArray rests { "SP", "AP", "sil", "pau", "br", "-", "R", "cl" };
    if (rests.contains (symbol))
        return 2;
    return symbol.containsAnyOf ("aeiouAEIOU@") ? 1 : 0;
}

// One segment per space-separated symbol of the note's phonemes, in equal
// shares, or at the stored per-phoneme fractions when there is one for each.
// The language is not needed by this form.
inline std::vector<PhonemeSegment> computeSegments (const Sonvale::Note& note, const juce::String& language)
{
    juce::ignoreUnused (language);
    juce::StringArray symbols;
    symbols.addTokens (note.details().phonemes, " ", "");
    symbols.removeEmptyStrings();
    std::vector<PhonemeSegment> segments;
    const int n = symbols.size();
    if (n == 0)
        return segments;
    const bool stored = (int) note.details().phonemeDurations.size() == n;
    float total = 0.0f;
    if (stored)
        for (float d : note.details().phonemeDurations)
            total += std::isfinite (d) && d > 0.0f ? d : 0.0f;
    const bool useStored = stored && total > 0.0f;
    // Stored fractions that overshoot the note are scaled back inside it.
    const float scale = useStored && total > 1.0f ? 1.0f / total : 1.0f;
    float at = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        PhonemeSegment s;
        s.text = symbols[i];
        s.kind = phonemeKind (s.text);
        s.flag = useStored;
        s.start = at;
        if (useStored)
        {
            const float d = note.details().phonemeDurations[(size_t) i];
            at = juce::jmin (1.0f, at + (std::isfinite (d) && d > 0.0f ? d : 0.0f) * scale);
        }
        else
            at = (float) (i + 1) / (float) n;
        s.end = i == n - 1 ? 1.0f : at;
        segments.push_back (s);
    }
    return segments;
}

// The first boundary i >= 1 (the start of segment i, drawn at
// left + 2 + start x (width - 4)) within 5 px of x; -1 when none, with fewer
// than two segments or below 40 px of width.
inline int hitTestBoundary (float x, float noteLeft, float width, const std::vector<PhonemeSegment>& segments)
{
    if (segments.size() < 2 || width < 40.0f)
        return -1;
    for (size_t i = 1; i < segments.size(); ++i)
        if (std::abs (x - (noteLeft + 2.0f + segments[i].start * (width - 4.0f))) <= 5.0f)
            return (int) i;
    return -1;
}
} // namespace PhonemeBoundary
