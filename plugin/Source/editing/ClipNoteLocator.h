#pragma once

// ClipNoteLocator: where a MIDI clip note with a given id sits (its track,
// clip and position), the place a walk over every clip's notes in track and
// clip order finds first, without that walk: a walk over the clips only,
// with an id table per clip's notes.
//
// A table is made for a revision of a clip's notes (ClipNotes: equal
// revisions mean equal notes, copies included) the first time a lookup
// reaches it, so any edit that writes the notes through edit() leaves the
// old table unused. An erase, an append or a write in place that reports
// itself (erased, appended, rewrote) moves its clip's table to the new
// revision instead, at the cost of the notes it touched. Every hit is checked
// against the note it names. Given the clip note id index, a table is made
// from the ids that index read of the same revision, not from the notes.
//
// Message thread, note lock held. Plain value otherwise.

#include "editing/ClipNoteIdIndex.h"
#include "model/FlatIdMap.h"
#include "model/Track.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace Sonvale::editing
{
class ClipNoteLocator
{
public:
    struct Place
    {
        std::size_t track = 0;
        std::size_t clip = 0;
        std::size_t position = 0;
    };

    ClipNoteLocator() = default;
    // ids: where the ids of a revision may already have been read; it must
    // outlive the locator.
    explicit ClipNoteLocator (const ClipNoteIdIndex* ids) noexcept : knownIds (ids) {}

    // The first MIDI clip note with this id, as a walk over the tracks, their
    // clips and each MIDI clip's notes in order meets it; false when none.
    bool find (const std::vector<Track>& tracks, int id, Place& place);
    // The first note with this id in these notes.
    bool findIn (const ClipNotes& notes, int id, std::size_t& position);
    // Whether two notes of these notes share an id.
    bool sharesIds (const ClipNotes& notes);

    // The notes were `before` (their revision) and lost the notes at these
    // positions (ascending, no repeats), whose ids were `ids`, the rest kept
    // in order, as `after`.
    void erased (std::uint64_t before, const ClipNotes& after, const std::vector<std::size_t>& ascending,
                 const std::vector<std::int32_t>& ids);

    // The notes were `before` and gained notes at their end, the rest kept in
    // order, as `after`.
    void appended (std::uint64_t before, const ClipNotes& after);
    // The notes were `before` and were written in place, every note keeping
    // its id, as `after`.
    void rewrote (std::uint64_t before, const ClipNotes& after);

    // Makes the table of every MIDI clip's notes now, so that no later lookup
    // reads their notes, and drops the tables of notes no clip holds.
    void keepTablesFor (const std::vector<Track>& tracks);

    // The same answer from a walk over every clip note.
    static bool scan (const std::vector<Track>& tracks, int id, Place& place);

private:
    struct Table
    {
        // Each id's key, the position its note had when the table was made:
        // ids inside [base, base + slots.size()) in slots (key + 1, 0 for
        // none), the rest in outliers. Notes only go after that, so a note
        // now sits at its key less the erased keys below it.
        std::int32_t base = 0;
        std::vector<std::uint32_t> slots;
        IdHashMap<std::int32_t, std::uint32_t> outliers;
        std::vector<std::uint32_t> erasedKeys; // ascending
        std::size_t count = 0;                 // notes now
        bool sharedIds = false;
        std::uint64_t seen = 0;

        bool keyOf (std::int32_t id, std::uint32_t& key) const noexcept;
        void drop (std::int32_t id) noexcept;
        void add (std::int32_t id, std::uint32_t key);
    };

    Table& tableFor (const ClipNotes& notes);
    // The table of revision `before`, taken out to serve `after`; false when
    // there is none or `after` has one already.
    bool take (std::uint64_t before, const ClipNotes& after, Table& taken);
    // From `ids`, the notes' ids in note order, when they are known.
    static void build (Table& t, const ClipNotes& notes, std::span<const std::int32_t> ids = {});
    // The checked position in these notes of the note the table names for this id.
    static bool positionIn (const Table& t, const ClipNotes& notes, std::int32_t id, std::size_t& position) noexcept;
    void dropUnseen();

    const ClipNoteIdIndex* knownIds = nullptr;
    std::unordered_map<std::uint64_t, Table> tables; // by revision
    std::uint64_t walk = 0;
    std::size_t clipsAtLastWalk = 0; // MIDI clips with notes met by the last walk over all
};
} // namespace Sonvale::editing
