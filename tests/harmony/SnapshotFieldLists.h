/*
 * Words the first difference between the parts of two frequency snapshots, or gives an empty
 * string when there is none. Each list of a part's fields is expanded once into a count that
 * static_assert holds to the type, and once inside Compare into one call per field that returns at
 * the first difference. The snapshot's own list is expanded into sizes and alignments, from which
 * layOut works out offsets to hold against the real ones. From the projected notes, the comparison
 * goes down into the render notes, their records and the indexes. Compare needs gotOf and wantOf
 * set before its checks on the reader's names or on freeNotesAlone run.
 */
#pragma once

// The lists of the snapshot's fields and of its parts' fields the
// comparison goes by, held to the types at compile time, and the comparisons
// they name. Compiled once in SnapshotComparison.cpp; a test of the lists
// themselves includes it.

#include "SnapshotComparison.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <bit>

namespace zibrotest
{
// The snapshot and its parts compared from one list of fields each, so a
// field added to a part is compared once it is listed, and the checks below
// the lists fail to compile until it is: an aggregate part's fields are
// counted; the snapshot (references, a constructor) is laid out from its
// list and held to its size and member offsets.
namespace fields
{
// Stands for any field's value in an aggregate initialisation.
struct AnyField
{
    // Declared without a body: it is used just inside a requires expression, which is never
    // evaluated.
    template <typename T>
    operator T() const noexcept;
};

// Tries T with one more initialiser each time until the braces no longer compile, and the number
// that last fitted is the count. For a link, six initialisers compile and a seventh does not,
// which gives 6. T has to be an aggregate, or its constructors would be counted instead of its
// fields.
template <typename T, typename... Fields>
constexpr size_t countFields()
{
    if constexpr (requires { T { std::declval<Fields>()..., AnyField {} }; })
        return countFields<T, Fields..., AnyField>();
    else
        return sizeof...(Fields);
}

// Bytes taken and alignment needed by one member, which is what layOut needs to place it.
struct Shape
{
    size_t size, align;
};

template <typename Member>
constexpr Shape shapeOf() noexcept
{
    // sizeof on a reference type gives the size of what it refers to, while the member itself
    // takes the room of a pointer, so references need a branch of their own.
    if constexpr (std::is_reference_v<Member>)
        return { sizeof (void*), alignof (void*) };
    else
        return { sizeof (Member), alignof (Member) };
}

// Where each member lands, laid out in order, and the size of the whole.
template <size_t N>
struct Layout
{
    std::array<size_t, N> offsets {};
    size_t size = 0;
};

// Places members as the compiler does for a plain class: each at the next multiple of its
// alignment. Sizes 1, 8 and 4, each aligned to itself, land at 0, 8 and 16. They end at 20, and
// the whole is rounded up to 24.
template <size_t N>
constexpr Layout<N> layOut (const std::array<Shape, N>& shapes) noexcept
{
    Layout<N> out;
    size_t at = 0, align = 1;
    for (size_t i = 0; i < N; ++i)
    {
        // Integer division rounds up to a multiple of the alignment: at 1 with alignment 8, 8 / 8
        // * 8 gives 8. An offset that is already aligned stays put.
        at = (at + shapes[i].align - 1) / shapes[i].align * shapes[i].align;
        out.offsets[i] = at;
        at += shapes[i].size;
        align = std::max (align, shapes[i].align);
    }
    // Tail padding up to the strictest member's alignment has to be counted, or the size could not
    // be held to sizeof.
    out.size = (at + align - 1) / align * align;
    return out;
}

inline std::string differs (const char* what) { return what; }

// Compared as bits because == would take 0.0 and -0.0 for the same and a NaN for different from
// itself. A build that repeats the same arithmetic has to give the same bits.
inline std::string sameBits (float a, float b, const char* what) { return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b) ? std::string() : differs (what); }
inline std::string sameBits (double a, double b, const char* what) { return std::bit_cast<uint64_t> (a) == std::bit_cast<uint64_t> (b) ? std::string() : differs (what); }
// Takes the types that are neither float nor double; for those two, overload resolution prefers
// the plain functions above. Here the type's own == decides.
template <typename T>
std::string sameBits (const T& a, const T& b, const char* what)
{
    return a == b ? std::string() : differs (what);
}

// With equal sizes and unique ids, finding each id of want in got also rules out an extra id in
// got, so one walk is enough. An empty pair of maps gives no difference.
inline std::string sameMap (const Sonvale::harmony::FrequencyMap& got, const Sonvale::harmony::FrequencyMap& want, const char* what)
{
    if (got.size() != want.size())
        return std::string (what) + " size " + std::to_string (got.size()) + " != " + std::to_string (want.size());
    for (const auto& [id, hz] : want)
    {
        const auto it = got.find (id);
        if (it == got.end())
            return std::string (what) + " lacks id " + std::to_string (id);
        if (std::bit_cast<uint32_t> (it->second) != std::bit_cast<uint32_t> (hz))
            return std::string (what) + " of id " + std::to_string (id) + " " + std::to_string (it->second) + " != " + std::to_string (hz);
    }
    return {};
}

// The order applies to the groups, not to the ids inside a group, which have to match in sequence
// either way. Keys 3, 7 against 7, 3 differ under GroupOrder::same and can agree under the other
// order.
inline std::string sameGroups (const Sonvale::IdGroups& got, const Sonvale::IdGroups& want, GroupOrder order)
{
    if (got.size() != want.size())
        return "noteGroups size " + std::to_string (got.size()) + " != " + std::to_string (want.size());
    auto next = got.begin();
    for (const auto& [key, ids] : want)
    {
        // The iterator moves in step with want, and the size check above keeps it from running
        // past the end. Under the other order it stays unused and the key is looked up.
        const auto it = order == GroupOrder::same ? next++ : got.find (key);
        if (it == got.end() || it->first != key)
            return "noteGroups key " + std::to_string (key);
        if (! std::equal (ids.begin(), ids.end(), it->second.begin(), it->second.end()))
            return "noteGroups ids of key " + std::to_string (key);
    }
    return {};
}
} // namespace fields

// X (field, comparison): `got` and `want` are the two parts.
#define ZIBRO_HARMONIC_LINK_FIELDS(X) \
    X (id, sameBits)                  \
    X (slaveNoteId, sameBits)         \
    X (masterNoteId, sameBits)        \
    X (slaveHarmonic, sameBits)       \
    X (masterHarmonic, sameBits)      \
    X (octaveTranspose, sameBits)

// The whole note is held by pointer, and two snapshots may point to separate equal notes, so it
// goes through sameWholeNote, which compares what is pointed to. The order of the list decides
// which field is named when several differ.
#define ZIBRO_RENDER_NOTE_FIELDS(X)     \
    X (whole, sameWholeNote)            \
    X (id, sameBits)                    \
    X (midiNote, sameBits)              \
    X (startBeat, sameBits)             \
    X (lengthBeats, sameBits)           \
    X (velocity, sameBits)              \
    X (pan, sameBits)                   \
    X (expression, sameBits)            \
    X (trackId, sameBits)               \
    X (centsOffset, sameBits)           \
    X (rootPathSplitGroupId, sameBits)  \
    X (sourceNoteId, sameBits)          \
    X (fromClipId, sameBits)            \
    X (fromClipRepeatIndex, sameBits)   \
    X (muted, sameBits)                 \
    X (isRoot, sameBits)                \
    X (rootPathGeneratedAnchor, sameBits)

// Despite its name, sameGroupsInOrder follows the order set in Compare, so the groups may also be
// matched by key.
#define ZIBRO_NOTE_INDEXES_FIELDS(X) \
    X (noteGroups, sameGroupsInOrder) \
    X (noteIndex, sameBits)           \
    X (notesByStart, sameStartOrder)

// Notes stand ahead of the indexes, so a changed record is reported before an index that differs
// along with it.
#define ZIBRO_PROJECTED_NOTES_FIELDS(X) \
    X (notes, sameRenderNotes)          \
    X (indexes, sameIndexes)            \
    X (sampleNotes, sameBits)           \
    X (sampleNotesIndexed, sameBits)

// The reader's names for the projected parts are compared as what they
// name: the snapshot's own projected notes (compared once, as `projected`).
#define ZIBRO_FREQUENCY_SNAPSHOT_FIELDS(X)   \
    X (projected, sameProjected)             \
    X (notes, namesOwnRecords)               \
    X (wholeNotes, namesOwnWholeNotes)       \
    X (noteGroups, namesOwnGroups)           \
    X (noteIndex, namesOwnIndex)             \
    X (notesByStart, namesOwnStartOrder)     \
    X (sampleNotes, namesOwnSampleNotes)     \
    X (sampleNotesIndexed, namesOwnIndexed)  \
    X (links, sameLinks)                     \
    X (frequencies, sameFrequencies)         \
    X (groupFrequencies, sameFrequencies)    \
    X (groupsResolved, sameBits)             \
    X (generation, sameBits)                 \
    X (longestNoteLength, sameBits)          \
    X (freeNotesAlone, trueOfOwnRecords)     \
    X (nextRetired, sameBits)

// Ignores its arguments and adds one per entry, so a list of six fields expands to 0 +1 +1 +1 +1
// +1 +1, which is 6.
#define ZIBRO_COUNT_FIELD(field, how) +1
static_assert (fields::countFields<Sonvale::HarmonicLink>() == 0 ZIBRO_HARMONIC_LINK_FIELDS (ZIBRO_COUNT_FIELD),
               "a link field is missing from ZIBRO_HARMONIC_LINK_FIELDS");
static_assert (fields::countFields<Sonvale::RenderNote>() == 0 ZIBRO_RENDER_NOTE_FIELDS (ZIBRO_COUNT_FIELD),
               "a render record field is missing from ZIBRO_RENDER_NOTE_FIELDS");
static_assert (fields::countFields<Sonvale::harmony::NoteIndexes>() == 0 ZIBRO_NOTE_INDEXES_FIELDS (ZIBRO_COUNT_FIELD),
               "an index is missing from ZIBRO_NOTE_INDEXES_FIELDS");
static_assert (fields::countFields<Sonvale::harmony::ProjectedNotes>() == 0 ZIBRO_PROJECTED_NOTES_FIELDS (ZIBRO_COUNT_FIELD),
               "a part of the projected notes is missing from ZIBRO_PROJECTED_NOTES_FIELDS");

namespace fields
{
// decltype of a named member gives its declared type, reference included, which is how shapeOf can
// tell the reader's names from members held by value.
#define ZIBRO_SHAPE_OF_FIELD(field, how) shapeOf<decltype (Sonvale::harmony::FrequencySnapshot::field)>(),
inline constexpr std::array snapshotShapes { ZIBRO_FREQUENCY_SNAPSHOT_FIELDS (ZIBRO_SHAPE_OF_FIELD) };
#undef ZIBRO_SHAPE_OF_FIELD
inline constexpr auto snapshotLayout = layOut (snapshotShapes);
// Catches a member that makes the snapshot larger. One that fits into padding leaves the size as
// it was, and LeavesNoMemberOfTheSnapshotOut looks for it in the bytes.
static_assert (snapshotLayout.size == sizeof (Sonvale::harmony::FrequencySnapshot),
               "a snapshot field is missing from ZIBRO_FREQUENCY_SNAPSHOT_FIELDS");

// Each member where the list's layout puts it (references have no offset
// to ask for: the member after one pins it).
template <size_t I, auto Offset>
constexpr bool at() noexcept
{
    return snapshotLayout.offsets[I] == Offset;
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Entries 1 to 7 are the references. An unlisted one among them would push links back by a
// pointer's size and break the check at 8. A new member changes the 16 and the index of each entry
// after it.
static_assert (snapshotShapes.size() == 16 && at<0, offsetof (Sonvale::harmony::FrequencySnapshot, projected)>()
                   && at<8, offsetof (Sonvale::harmony::FrequencySnapshot, links)>()
                   && at<9, offsetof (Sonvale::harmony::FrequencySnapshot, frequencies)>()
                   && at<10, offsetof (Sonvale::harmony::FrequencySnapshot, groupFrequencies)>()
                   && at<11, offsetof (Sonvale::harmony::FrequencySnapshot, groupsResolved)>()
                   && at<12, offsetof (Sonvale::harmony::FrequencySnapshot, generation)>()
                   && at<13, offsetof (Sonvale::harmony::FrequencySnapshot, longestNoteLength)>()
                   && at<14, offsetof (Sonvale::harmony::FrequencySnapshot, freeNotesAlone)>()
                   && at<15, offsetof (Sonvale::harmony::FrequencySnapshot, nextRetired)>(),
               "ZIBRO_FREQUENCY_SNAPSHOT_FIELDS lists the snapshot's members in their order");
#pragma GCC diagnostic pop

// The comparisons the lists name, each giving what differs (empty: nothing).
struct Compare
{
    // Set to any when the two builds may lay out their groups in different orders.
    GroupOrder order = GroupOrder::same;

    // A member of this name lets the lists use it like the other comparisons. The fields:: prefix
    // is needed, because a plain sameBits here would find this member and call itself without end.
    template <typename T>
    std::string sameBits (const T& a, const T& b, const char* what) const
    {
        return fields::sameBits (a, b, what);
    }
    std::string sameWholeNote (const Sonvale::Note* a, const Sonvale::Note* b, const char* what) const
    {
        // After this test both pointers are null or neither is, so the null check in the return
        // guards both dereferences. "missing" means that got lacks the note and want has it.
        if ((a == nullptr) != (b == nullptr))
            return std::string (what) + (a == nullptr ? " missing" : " extra");
        return a == nullptr || Sonvale::sameNote (*a, *b) ? std::string() : std::string (what) + " fields";
    }
    std::string sameLink (const Sonvale::HarmonicLink& got, const Sonvale::HarmonicLink& want) const
    {
// Relies on the function around it having got and want in scope and returning a string. #field
// turns the field into the name that is reported.
#define ZIBRO_COMPARE_FIELD(field, how) \
    if (auto d = how (got.field, want.field, #field); ! d.empty()) \
        return d;
        ZIBRO_HARMONIC_LINK_FIELDS (ZIBRO_COMPARE_FIELD)
        return {};
    }
    std::string sameRecord (const Sonvale::RenderNote& got, const Sonvale::RenderNote& want) const
    {
        ZIBRO_RENDER_NOTE_FIELDS (ZIBRO_COMPARE_FIELD)
        return {};
    }
    // Sizes are compared before the loops, since both lists are indexed by the length of want. A
    // difference in the third record reads like "note 2 (id 7) velocity": the position comes from
    // here and the field name from sameRecord.
    std::string sameRenderNotes (const Sonvale::RenderNoteList& got, const Sonvale::RenderNoteList& want, const char*) const
    {
        const auto& a = got.records();
        const auto& b = want.records();
        if (a.size() != b.size())
            return "notes size " + std::to_string (a.size()) + " != " + std::to_string (b.size());
        for (size_t i = 0; i < b.size(); ++i)
            if (auto d = sameRecord (a[i], b[i]); ! d.empty())
                return "note " + std::to_string (i) + " (id " + std::to_string (b[i].id) + ") " + d;
        if (got.wholeNotes().size() != want.wholeNotes().size())
            return "wholeNotes size " + std::to_string (got.wholeNotes().size()) + " != " + std::to_string (want.wholeNotes().size());
        for (size_t i = 0; i < want.wholeNotes().size(); ++i)
            if (! Sonvale::sameNote (got.wholeNotes()[i], want.wholeNotes()[i]))
                return "whole note " + std::to_string (i);
        return {};
    }
    std::string sameGroupsInOrder (const Sonvale::IdGroups& got, const Sonvale::IdGroups& want, const char*) const
    {
        return sameGroups (got, want, order);
    }
    // Compares the sequence alone; sameProjected holds the starts behind it to the records.
    std::string sameStartOrder (const Sonvale::NoteStartOrder& got, const Sonvale::NoteStartOrder& want, const char* what) const
    {
        return got.toVector() == want.toVector() ? std::string() : differs (what);
    }
    std::string sameIndexes (const std::shared_ptr<const Sonvale::harmony::NoteIndexes>& a,
                             const std::shared_ptr<const Sonvale::harmony::NoteIndexes>& b, const char*) const
    {
        // Neither pointer is checked, so both snapshots need their indexes. The references carry
        // the names that the macro expects.
        const auto& got = *a;
        const auto& want = *b;
        ZIBRO_NOTE_INDEXES_FIELDS (ZIBRO_COMPARE_FIELD)
        return {};
    }
    std::string sameProjected (const std::shared_ptr<const Sonvale::harmony::ProjectedNotes>& a,
                               const std::shared_ptr<const Sonvale::harmony::ProjectedNotes>& b, const char*) const
    {
        const auto& got = *a;
        const auto& want = *b;
        // Returns at the first part that differs, so the check on the starts below runs once the
        // listed parts agree.
        ZIBRO_PROJECTED_NOTES_FIELDS (ZIBRO_COMPARE_FIELD)
        // Starts the order was made by are the notes' own.
        if (! got.indexes->notesByStart.startsMatch (got.notes.records()))
            return "notesByStart against the starts of the notes";
        return {};
    }
    // Links are matched by position, so the same links in another order count as a difference.
    std::string sameLinks (const Sonvale::SharedLinkList& got, const Sonvale::SharedLinkList& want, const char*) const
    {
        if (got.size() != want.size())
            return "links size " + std::to_string (got.size()) + " != " + std::to_string (want.size());
        for (size_t i = 0; i < want.size(); ++i)
            if (auto d = sameLink (got[i], want[i]); ! d.empty())
                return "link " + std::to_string (i) + " (id " + std::to_string (want[i].id) + ") " + d;
        return {};
    }
    // Serves both frequency maps; the field name passed along tells them apart in the message.
    std::string sameFrequencies (const Sonvale::harmony::FrequencyMap& got, const Sonvale::harmony::FrequencyMap& want,
                                 const char* what) const
    {
        return sameMap (got, want, what);
    }
#undef ZIBRO_COMPARE_FIELD

    // The reader's names: each names its own snapshot's part (got and want
    // are two snapshots' names; `self` says which snapshot each is of).
    const Sonvale::harmony::FrequencySnapshot* gotOf = nullptr;
    // Both pointers have to be set before trueOfOwnRecords or a namesOwn check runs, as they are
    // dereferenced without a null test.
    const Sonvale::harmony::FrequencySnapshot* wantOf = nullptr;
    // Only a builder knows its notes are free notes alone (a whole build by
    // hand says not known): wherever a snapshot says so, its records agree.
    std::string trueOfOwnRecords (bool, bool, const char* what) const
    {
        // The two flags are not compared with each other: one snapshot may say true and the other
        // false. A snapshot that says true must have no record with a fromClipId of 0 or more.
        for (const auto* s : { gotOf, wantOf })
            if (s->freeNotesAlone)
                for (size_t i = 0; i < s->notes.size(); ++i)
                    if (s->notes.storedAt (i).fromClipId >= 0)
                        return std::string (what) + " said of a clip note";
        return {};
    }
    // Compares addresses, not contents: a name bound to an equal copy, or to the other snapshot's
    // part, fails.
    template <typename Part, typename Own>
    std::string names (const Part& got, const Part& want, Own&& own, const char* what) const
    {
        return &got == &own (*gotOf) && &want == &own (*wantOf) ? std::string() : std::string (what) + " names another snapshot's part";
    }
    // The lambda returns const auto& because names takes the address of the result, which has to
    // be the part itself and not a copy.
    template <typename Part>
    std::string namesOwnRecords (const Part& a, const Part& b, const char* w) const { return names (a, b, [] (const auto& s) -> const auto& { return s.projected->notes.records(); }, w); }
    template <typename Part>
    std::string namesOwnWholeNotes (const Part& a, const Part& b, const char* w) const { return names (a, b, [] (const auto& s) -> const auto& { return s.projected->notes.wholeNotes(); }, w); }
    // The indexes sit behind a second shared pointer, so this and the next two follow projected
    // and then indexes.
    template <typename Part>
    std::string namesOwnGroups (const Part& a, const Part& b, const char* w) const { return names (a, b, [] (const auto& s) -> const auto& { return s.projected->indexes->noteGroups; }, w); }
    template <typename Part>
    std::string namesOwnIndex (const Part& a, const Part& b, const char* w) const { return names (a, b, [] (const auto& s) -> const auto& { return s.projected->indexes->noteIndex; }, w); }
    template <typename Part>
    std::string namesOwnStartOrder (const Part& a, const Part& b, const char* w) const { return names (a, b, [] (const auto& s) -> const auto& { return s.projected->indexes->notesByStart; }, w); }
    // An equal value is not enough here either: the name has to refer to the member inside
    // projected.
    template <typename Part>
    std::string namesOwnSampleNotes (const Part& a, const Part& b, const char* w) const { return names (a, b, [] (const auto& s) -> const auto& { return s.projected->sampleNotes; }, w); }
    template <typename Part>
    std::string namesOwnIndexed (const Part& a, const Part& b, const char* w) const { return names (a, b, [] (const auto& s) -> const auto& { return s.projected->sampleNotesIndexed; }, w); }
};
} // namespace fields

} // namespace zibrotest
