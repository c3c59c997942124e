#pragma once

// ClipNoteIdIndex: the ids a clip note or a projected note may carry (every
// MIDI clip note's id and source-note id), so that a free note sharing one is
// never taken for a plain free note.
//
// Kept between link edits instead of gathered from every clip each time. The
// index holds for the change generation it was built at: every edit advances
// that, so any later generation brings it up to date, except across an edit
// that vouches for leaving clip note ids alone (carry). A lookup also
// compares the clips' layout (tracks, clips, each MIDI clip's note list and
// its size: a walk over the clips, not their notes) with the one it was
// built on, and an edit that changes ids without advancing the generation
// calls invalidate().
//
// Bringing it up to date reads only the clips whose notes took a revision
// the index has not seen (equal revisions mean equal notes): the ids are
// kept per revision of a clip's notes, so an edit elsewhere, a load that
// keeps the clips, or an edit of one clip reads no other clip's notes.
// Message thread, note lock held.

#include "model/Track.h"

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace Sonvale::editing
{
class ClipNoteIdIndex
{
public:
    // Whether a clip note may carry this id: false for every id when no MIDI
    // clip holds a note, else true for negative ids and the clip notes' ids
    // and source-note ids.
    bool mayName (const std::vector<Track>& tracks, int id, std::uint64_t generation);
    void invalidate() noexcept { built = false; }
    // After an edit that changed no clip note id, which ran from generation
    // `from` to `to`: an index built within it holds at `to` too.
    void carry (std::uint64_t from, std::uint64_t to) noexcept
    {
        if (built && builtAt >= from && builtAt <= to)
            builtAt = to;
    }

    // The notes were `before` (their revision) and were written in place at
    // `position` as `after`, the rest kept, so that its sample count went
    // from `namingBefore` to `namingAfter`: where the note there kept its id
    // and source, the ids read of `before` serve `after`, and the clip
    // holding them does not count as changed.
    void rewrote (std::uint64_t before, const ClipNotes& after, std::size_t position, std::size_t namingBefore,
                  std::size_t namingAfter);

    // The same answer gathered from the clips afresh.
    static bool clipsMayName (const std::vector<Track>& tracks, int id);

    // The ids and sources (a note's sourceNoteId when set, else its id) of
    // the clip notes at this revision, in note order, as the index read them
    // for the clips it last looked at; false when it holds none for it.
    bool readIds (std::uint64_t revision, std::span<const std::int32_t>& ids, std::span<const std::int32_t>& sources) const;
    // How many of the clip notes at this revision name a sample (have a
    // samplePath), counted in the same read; false when it holds none for it.
    bool readNaming (std::uint64_t revision, std::size_t& naming) const;

    // How many times the index found a MIDI clip's notes at another revision
    // than when it last looked: while it stays the same, no clip note
    // changed its id or source.
    std::uint64_t rebuildCount() const noexcept { return rebuilds; }

private:
    struct ClipShape
    {
        const Clip* clip = nullptr;
        const void* notes = nullptr; // what the notes are kept in
        std::size_t noteCount = 0;
        std::int32_t id = 0;
        std::int32_t kind = 0;
        bool operator== (const ClipShape&) const = default;
    };
    struct TrackShape
    {
        const Track* track = nullptr;
        const Clip* clips = nullptr;
        std::size_t clipCount = 0;
        bool operator== (const TrackShape&) const = default;
    };

    // The ids one revision of a clip's notes may name: its notes' ids and
    // sources in note order, and for lookups a bit per id over
    // [base, base + 64 * bits.size()) where they lie close enough, else the
    // ids sorted in `sparse`.
    struct ClipIds
    {
        std::vector<std::int32_t> ids, sources;
        std::int32_t base = 0;
        std::vector<std::uint64_t> bits;
        std::vector<std::int32_t> sparse;
        std::size_t naming = 0; // notes naming a sample
        std::uint64_t seen = 0;

        bool has (std::int32_t id) const noexcept;
    };

    bool layoutUnchanged (const std::vector<Track>& tracks) const noexcept;
    void rebuild (const std::vector<Track>& tracks, std::uint64_t generation);
    void gather (ClipIds& into, const ClipNotes& notes);

    bool built = false;
    std::uint64_t rebuilds = 0;
    std::uint64_t builtAt = 0;
    bool anyClipNote = false;
    const Track* trackList = nullptr;
    std::vector<TrackShape> trackShapes;
    std::vector<ClipShape> clipShapes;
    std::unordered_map<std::uint64_t, ClipIds> byRevision; // of the notes of MIDI clips with notes
    std::vector<const ClipIds*> live;                     // those of the clips now
    std::vector<std::uint64_t> revisions;                 // each MIDI clip's notes', in clip order
    std::vector<std::int32_t> named;                      // gather's, for sparse ids
    std::uint64_t walk = 0;
};
} // namespace Sonvale::editing
