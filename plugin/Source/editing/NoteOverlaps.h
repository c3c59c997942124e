#pragma once

// Planning the two pure steps of note insertion: which clip of a track a
// note drawn at a timeline beat lands in (and how the clip grows to hold it),
// and how a just-edited note wins against the same-pitch notes of its track
// that it overlaps. The processor applies the plans under its note lock.
//
// Pure functions on values; any thread.

#include "model/Note.h"
#include "model/NoteListView.h"
#include "model/Track.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Sonvale::editing
{
// Starts within this many beats count as the same beat.
inline constexpr float beatTolerance = 0.0001f;

// Where a note drawn at timeline beat S with length L goes inside a clip.
struct ClipInsertPlan
{
    std::size_t clipIndex = 0;
    int32_t repeatIndex = 0;
    float localStart = 0.0f;  // R, in the clip's own beats
    float localLength = 0.0f; // E - S, above 0
    float clipLength = 0.0f;  // the clip's length after the insertion
    float loopLength = 0.0f;  // its loop length after the insertion
};

// The last MIDI clip of positive length (in track order, searched backwards)
// with a loop pass holding S; nothing when the note must be a stored note.
std::optional<ClipInsertPlan> planClipInsertByStart (const Track& track, float startBeat, float lengthBeats);

// True when one of the two notes bends and their bent pitches stay at least
// half a semitone apart at all 17 sample points of the overlap.
bool bentPitchesStayApart (const Note& a, const Note& b) noexcept;

struct OverlapPlan
{
    std::vector<int32_t> deleteIds;                    // in list order
    std::vector<std::pair<int32_t, float>> cuts;       // note id -> new length
    std::optional<float> editedLength;                 // new length of the edited note
};

// What resolving the overlaps of stored note `noteId` changes; empty for an id
// that names no note. Protected notes and loop repeats are never touched.
OverlapPlan planNoteOverlaps (NoteListView notes, int32_t noteId, const std::set<int>& protectedIds);

// The stored notes that overlap resolution may touch for a batch of added
// notes: those of the (track, key) pairs the batch names, by start, so a note
// of the batch is resolved against its near neighbours rather than the whole
// project. plan() gives exactly what planNoteOverlaps gives (no protected
// ids) while the index holds every such note of the store: the caller adds
// each note it stores and takes out each it erases, and rebuilds after an
// edit that may change other notes' keys or tracks.
class SamePitchNoteIndex
{
public:
    // Reads the current fields of a stored note by id; null when it is gone.
    using Lookup = std::function<const Note* (int32_t)>;

    // Starts over with the notes of `notes` under one of these keys.
    void build (NoteListView notes, const std::set<std::pair<int32_t, int32_t>>& trackAndKeys);
    // A note just stored at the end of the list, under one of the keys.
    void add (const Note& note);
    void remove (int32_t noteId);
    // With protectedIds, those notes are never touched, as planNoteOverlaps leaves them.
    OverlapPlan plan (const Note& edited, const Lookup& lookup, const std::set<int>* protectedIds = nullptr) const;

private:
    // Notes of one key by length, each band's lengths within a factor of two
    // (the shortest and zero or negative ones in band 0): a query reads in
    // each band the notes starting within its longest length before it, so
    // one very long note widens the window of its own band alone.
    struct Band
    {
        std::map<std::pair<float, uint64_t>, int32_t> byStart; // (start, list order) -> id
        float longest = 0.0f;                                    // at least every length held
    };
    struct Bucket
    {
        std::map<int, Band> bands;
        std::map<uint64_t, int32_t> unordered; // starts or lengths not finite
    };
    struct Place
    {
        std::pair<int32_t, int32_t> key;
        float start = 0.0f;
        uint64_t order = 0;
        bool ordered = true;
        int band = 0;
    };
    static int bandOf (float length) noexcept;
    std::map<std::pair<int32_t, int32_t>, Bucket> buckets;
    std::unordered_map<int32_t, Place> places;
    uint64_t nextOrder = 0;

    void insert (const Note& note);
};
} // namespace Sonvale::editing
