#pragma once

// Where each MIDI clip note sits, found by its id or by its source note (its
// sourceNoteId when set, else its id): what a solve of only the linked
// groups that reach clip notes reads instead of projecting every clip. Kept
// between edits and brought up to date on each use: a clip whose notes keep
// their revision is taken as it was, one whose revision moved is compared
// id by id, and only a clip whose ids changed has its entries redone; only
// the notes of clips whose revision moved are read.
// Each clip's kept ids and entries sit in a slot of their own that follows
// the clip by identity, never by its place: found again by its notes'
// revision, else by its clip id (an id map to the slots), so clips added,
// removed or moved redo only their own entries: the places by id and
// by source are hash tables of (key, slot, note), put in clip order when
// looked up. The later-pass ids (repeat ids) are indexed the same way, made
// on the first look-up and then kept: a clip whose ids or loop change has
// only its own entries redone.
//
// Message thread, note lock held (it reads the clips it is given).

#include "model/FlatIdMap.h"
#include "model/Track.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace Sonvale::harmony
{
class ClipNoteSources
{
public:
    struct Place
    {
        int32_t key = 0;
        uint32_t clip = 0; // into clips()
        uint32_t note = 0; // into that clip's notes
    };
    struct ClipAt
    {
        const Clip* clip = nullptr;
        uint32_t track = 0; // the clip's track and its place there: projection order
        uint32_t index = 0;
    };

    // Brings the index up to date with these tracks; the clips must stay
    // where they are until the next call. idsStamp: a count that changes
    // whenever a clip note may have changed its id or source (none: not
    // known); while it is the one of the last call, a clip whose notes took
    // a new revision is not compared id by id.
    // knownIds: where a reader of the notes kept them, the ids and sources
    // (sourceOf) of a revision of a clip's notes in note order, taken
    // instead of reading those notes again.
    using KnownIds = std::function<bool (uint64_t revision, std::span<const int32_t>& ids, std::span<const int32_t>& sources)>;
    void refresh (const std::vector<Track>& tracks, std::optional<uint64_t> idsStamp = std::nullopt, const KnownIds& knownIds = {});

    const std::vector<ClipAt>& clips() const noexcept { return midiClips; }

    // What a look-up gives: a few places held in place, more on the heap.
    class Places
    {
    public:
        const Place* begin() const noexcept { return count <= few.size() ? few.data() : many.data(); }
        const Place* end() const noexcept { return begin() + count; }
        size_t size() const noexcept { return count; }
        bool empty() const noexcept { return count == 0; }
        const Place& operator[] (size_t i) const noexcept { return begin()[i]; }

    private:
        friend class ClipNoteSources;
        void add (const Place& p);
        Place* data() noexcept { return count <= few.size() ? few.data() : many.data(); }
        std::array<Place, 4> few {};
        std::vector<Place> many;
        size_t count = 0;
    };
    // The clip notes with this id, and those with this source, in track,
    // clip and note order.
    Places withId (int32_t id) const;
    Places withSource (int32_t id) const;
    // Whether some clip note has this id.
    bool mayHoldId (int32_t id) const noexcept;

    // A clip note in a later pass of its clip's loop.
    struct RepeatPlace
    {
        uint32_t clip = 0; // into clips()
        uint32_t note = 0; // into that clip's notes
        int32_t repeat = 0;
    };
    // Every clip note and later pass (repeat index 1 and above) whose
    // projected id is `id`, into `out` (cleared first), in no set order:
    // every pass the clip's loop gives, whether or not the note sounds in it.
    void withRepeatId (int32_t id, std::vector<RepeatPlace>& out) const;

    // What the refreshes did so far: the clip notes whose places were made
    // (read or kept ids put in the tables), and the clips whose notes were
    // compared id by id with the kept ones.
    struct Work
    {
        uint64_t placesMade = 0;
        uint64_t clipsCompared = 0;
    };
    const Work& work() const noexcept { return done; }

    static int32_t sourceOf (const ClipNote& note) noexcept { return note.sourceNoteId >= 0 ? note.sourceNoteId : note.id; }

private:
    struct Kept
    {
        int32_t clipId = 0;
        uint64_t revision = 0;
        std::vector<int32_t> ids;
        std::vector<int32_t> sources; // empty where every note's source is its id
        int32_t sourceAt (size_t n) const noexcept { return sources.empty() ? ids[n] : sources[n]; }
    };
    static constexpr uint32_t noSlot = ~0u;

    // What a clip's repeat ids depend on besides its note ids.
    struct LoopShape
    {
        int32_t clipId = 0;
        float length = 0.0f, loopStart = 0.0f, loopLength = 0.0f;
        int32_t loopCount = 0;
        bool operator== (const LoopShape&) const noexcept;
        static LoopShape of (const Clip& clip) noexcept;
    };
    struct RepeatsOf
    {
        LoopShape shape;
        int32_t repeats = 0; // the clip's later passes
        bool walked = false; // too many entries: looked up by walking its passes
    };
    // place.clip is the clip's slot here.
    struct RepeatSlot
    {
        int32_t key = 0;
        RepeatPlace place;
        bool empty() const noexcept { return place.repeat == 0; }
    };

    static bool sameIds (const ClipNotes& notes, const Kept& kept) noexcept;
    static void readIds (const ClipNotes& notes, Kept& into, const KnownIds& knownIds);
    // Each clip now (in `now`) given a slot: the one of the clip it was,
    // found by revision and clip id. Whether every clip kept its place.
    bool matchSlots();
    uint32_t takeFreeSlot();
    void releaseSlot (uint32_t slot);
    void insertPlacesOf (uint32_t slot);
    void erasePlacesOf (uint32_t slot);
    void sortByClip (Places& places) const;
    void makeRepeats() const;
    void measureRepeatsOf (uint32_t clip) const;
    void insertRepeatsOf (uint32_t clip) const;
    void addRepeatsOf (uint32_t clip) const;
    void eraseRepeatsOf (uint32_t clip) const;
    void reserveRepeats (size_t more) const;
    void insertRepeat (const RepeatSlot& slot) const;
    void eraseRepeat (const RepeatSlot& slot) const;

    bool built = false;
    Work done;
    std::optional<uint64_t> stamp;
    std::vector<ClipAt> midiClips;
    std::vector<uint32_t> slotOf;     // per clip: its slot
    std::vector<uint32_t> clipAtSlot; // per slot: its clip, or noSlot when free
    std::vector<uint32_t> freeSlots;
    std::vector<Kept> kept; // per slot
    // The slots by the clip id of their clip, chained (nextSlotWithId, per
    // slot) where clips share an id.
    IdHashMap<int32_t, uint32_t> firstSlotWithId;
    std::vector<uint32_t> nextSlotWithId;
    // refresh's: the clips as they are now, their slots, and which of them
    // kept their notes and loop.
    std::vector<ClipAt> now;
    std::vector<uint32_t> slotNow;
    std::vector<uint8_t> settled;
    std::vector<uint32_t> redo;
    std::vector<uint8_t> taken;                            // matchSlots': per slot, taken
    std::vector<std::pair<uint64_t, uint32_t>> byRevision; // matchSlots': revision, slot

    // An open-addressing table (linear probing, erased by shifting back) of
    // one entry a clip note: by id, and by source for the notes whose
    // source is not their id (the others are found by id, flagged there).
    // All zero when empty, so a table is taken zeroed from the allocator.
    struct PlaceSlot
    {
        int32_t key;
        uint32_t slotAfter; // the clip's slot + 1; 0: an empty entry
        uint32_t note;      // its top bit: a note with a source of its own
        bool empty() const noexcept { return slotAfter == 0; }
        uint32_t slot() const noexcept { return slotAfter - 1; }
    };
    static constexpr uint32_t ownSource = 0x80000000u;
    struct PlaceTable
    {
        struct Free
        {
            void operator() (PlaceSlot* p) const noexcept { std::free (p); }
        };
        std::unique_ptr<PlaceSlot[], Free> slots;
        size_t size = 0; // a power of two, or none
        size_t used = 0;
        unsigned bits = 0; // log2 of the slots
        void reserve (size_t more);
        void insert (const PlaceSlot& entry) noexcept;
        void erase (const PlaceSlot& entry) noexcept;
        template <typename F>
        void forEachWith (int32_t key, F&& f) const;
    };
    PlaceTable byId, bySource;

    // The repeat ids: an open-addressing table (linear probing, erased by
    // shifting back), one slot an entry.
    mutable bool repeatsMade = false;
    mutable std::vector<RepeatsOf> repeatsOf; // per slot
    mutable std::vector<RepeatSlot> repeatSlots;
    mutable size_t repeatsUsed = 0;
    mutable unsigned repeatBits = 0; // log2 of the slots
    mutable size_t walkedClips = 0;
};
} // namespace Sonvale::harmony
