/*
 * Compares the current free notes and clips with those a render timeline was made from, and sorts
 * the difference into shapes: none, notes rewritten in their order, one stretch replaced, edits
 * beside a removal, or a run of clips replaced. Free notes are compared with the timeline's own
 * records, found through freePositions; projected clips are compared with copies kept in clips. A
 * fitting hint limits the comparison, and notes it leaves unmarked are taken as equal. An empty
 * optional means the difference has another shape. Once a change is applied, the take methods and
 * replaceFreeNotes bring the kept inputs up to date.
 */
#include "model/TimelineInputs.h"

#include "model/ParallelChunks.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

namespace Sonvale
{
namespace
{
// A field added to these records must be compared below too.
static_assert (sizeof (Note) == 112 && sizeof (ClipNote) == 96 && sizeof (PitchBendPoint) == 36,
               "compare every field of the note records in this file");
static_assert (sizeof (RenderNote) == 64, "sameNote writes every field of a record, as noteOf reads them");

// Comparing bits tells -0 from +0, which == does not, and makes a NaN equal to the same NaN, so a
// note holding one does not count as changed at each comparison.
bool same (float a, float b) noexcept { return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b); }
template <typename T>
    requires std::is_integral_v<T> || std::is_enum_v<T>
bool same (T a, T b) noexcept
{
    return a == b;
}
// These declarations come before the template bodies because elements may be standard types such
// as pairs of numbers. Argument-dependent lookup would not search this namespace for those, so an
// overload declared later would not be found.
bool same (const PitchBendPoint& a, const PitchBendPoint& b);
template <typename A, typename B>
bool same (const std::pair<A, B>& a, const std::pair<A, B>& b);
template <template <typename...> class List, typename T, typename... Rest> // std::vector, CompactVector
bool same (const List<T, Rest...>& a, const List<T, Rest...>& b);

template <typename A, typename B>
bool same (const std::pair<A, B>& a, const std::pair<A, B>& b)
{
    return same (a.first, b.first) && same (a.second, b.second);
}

template <template <typename...> class List, typename T, typename... Rest> // std::vector, CompactVector
bool same (const List<T, Rest...>& a, const List<T, Rest...>& b)
{
    // The sizes are settled first, which keeps b[i] in range below. Order counts: the same
    // elements in another order are a difference.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (! same (a[i], b[i]))
            return false;
    return true;
}

bool same (const PitchBendPoint& a, const PitchBendPoint& b)
{
    return same (a.pos, b.pos)
           && same (a.semi, b.semi)
           && same (a.tension, b.tension)
           && same (a.sCurve, b.sCurve)
           && same (a.vibDepth, b.vibDepth)
           && same (a.vibRate, b.vibRate)
           && same (a.vibWave, b.vibWave)
           && same (a.vibFade, b.vibFade)
           && same (a.vibFadeOut, b.vibFadeOut);
}

// Details are compared through the one block walk of the list's DETAIL
// fields (the same block needs no reading).
bool same (const SharedNoteDetails& a, const SharedNoteDetails& b) noexcept { return a.sameAs (b); }

// Every field the list gives the record, each compared bit for bit.
#define SONVALE_SAME_NOTE_FIELD(type, name, ...) &&same (a.name, b.name)

// The field macro puts && before each comparison, so the leading true is what makes the expansion
// an expression. It stops at the first differing field, and the shared details are compared last.
bool sameFields (const Note& a, const Note& b)
{
    return true SONVALE_NOTE_FIELDS (SONVALE_SAME_NOTE_FIELD, SONVALE_SAME_NOTE_FIELD, SONVALE_SAME_NOTE_FIELD,
                                     SONVALE_SKIP_NOTE_FIELD) && same (a.sharedDetails, b.sharedDetails);
}

// The third group of the field list is skipped here while the comparison of two Notes includes it;
// the shared details again come last.
bool sameFields (const ClipNote& a, const ClipNote& b)
{
    return true SONVALE_NOTE_FIELDS (SONVALE_SAME_NOTE_FIELD, SONVALE_SAME_NOTE_FIELD, SONVALE_SKIP_NOTE_FIELD,
                                     SONVALE_SKIP_NOTE_FIELD) && same (a.sharedDetails, b.sharedDetails);
}
#undef SONVALE_SAME_NOTE_FIELD

} // namespace

bool sameNote (const Note& a, const Note& b) { return sameFields (a, b); }
bool sameClipNote (const ClipNote& a, const ClipNote& b) { return sameFields (a, b); }

namespace
{
// The bytes of a note's fields beyond a render record's that are not lists
// or strings, as ranges [begin, end) of offsets. The record's fields and the
// padding holes lie between them.
struct ByteRange
{
    // The end is exclusive, so end - begin is the byte count handed to memcmp.
    size_t begin, end;
};
// The four ranges are 4, 9, 4 and 24 bytes long, 41 in all. Each begins and ends at a field, and
// padding must stay out of them: its bytes are unspecified and could make equal notes look
// different.
constexpr ByteRange noteBytesBeyondRecord[] = {
    { offsetof (Note, swingBaseStartBeat), offsetof (Note, lengthBeats) },
    { offsetof (Note, edoStep), offsetof (Note, muted) },                   // edoStep, edoMicroCents, hasSwingBase
    { offsetof (Note, sampleLoop), offsetof (Note, rootPathSplitGroupId) }, // sampleLoop .. clipProjectionScratch
    { offsetof (Note, blobKind), offsetof (Note, sourceNoteId) },           // blobKind .. loopVerticalOctave
};
// Pins the distances the ranges rest on. A field inserted or moved among these breaks the build
// here, where it would otherwise escape onlyRecordFields and let a record pass for a note it
// cannot hold.
static_assert (offsetof (Note, lengthBeats) == offsetof (Note, swingBaseStartBeat) + 4
                   && offsetof (Note, swingBaseStartBeat) == offsetof (Note, startBeat) + 4
                   && offsetof (Note, muted) == offsetof (Note, edoStep) + 9
                   && offsetof (Note, edoStep) == offsetof (Note, centsOffset) + 4
                   && offsetof (Note, rootPathSplitGroupId) == offsetof (Note, sampleLoop) + 4
                   && offsetof (Note, sampleLoop) == offsetof (Note, rootPathGeneratedAnchor) + 1
                   && offsetof (Note, blobKind) == offsetof (Note, rootPathSplitGroupId) + 4
                   && offsetof (Note, sourceNoteId) == offsetof (Note, blobKind) + 6 * 4
                   && offsetof (Note, fromClipRepeatIndex) == offsetof (Note, sourceNoteId) + 8
                   && offsetof (Note, pitchBendPoints) == offsetof (Note, fromClipRepeatIndex) + 4
                   && offsetof (Note, sharedDetails) == offsetof (Note, pitchBendPoints) + 8
                   && sizeof (Note) == offsetof (Note, sharedDetails) + 8,
               "noteBytesBeyondRecord covers every plain field of a note beyond a render record's");
// The same of a clip note, beyond the fields its timeline note's record takes from it.
constexpr ByteRange clipNoteBytesBeyondRecord[] = {
    { offsetof (ClipNote, edoStep), offsetof (ClipNote, muted) },            // edoStep, edoMicroCents
    { offsetof (ClipNote, sampleLoop), offsetof (ClipNote, vocalMode) + 1 }, // sampleLoop, bounced, vocalMode
    { offsetof (ClipNote, blobKind), offsetof (ClipNote, sourceNoteId) },    // blobKind .. loopVerticalOctave
};
// The ranges cover 8, 3 and 24 bytes. The second ends one byte past vocalMode rather than at
// rootPathSplitGroupId, because that field starts three bytes after vocalMode and the gap is
// padding.
static_assert (offsetof (ClipNote, edoStep) == offsetof (ClipNote, centsOffset) + 4
                   && offsetof (ClipNote, muted) == offsetof (ClipNote, edoStep) + 8
                   && offsetof (ClipNote, sampleLoop) == offsetof (ClipNote, rootPathGeneratedAnchor) + 1
                   && offsetof (ClipNote, vocalMode) == offsetof (ClipNote, sampleLoop) + 2
                   && offsetof (ClipNote, rootPathSplitGroupId) == offsetof (ClipNote, vocalMode) + 3 // a hole
                   && offsetof (ClipNote, blobKind) == offsetof (ClipNote, rootPathSplitGroupId) + 4
                   && offsetof (ClipNote, sourceNoteId) == offsetof (ClipNote, blobKind) + 6 * 4
                   && offsetof (ClipNote, pitchBendPoints) == offsetof (ClipNote, sourceNoteId) + 4
                   && offsetof (ClipNote, sharedDetails) == offsetof (ClipNote, pitchBendPoints) + 8
                   && sizeof (ClipNote) == offsetof (ClipNote, sharedDetails) + 8,
               "clipNoteBytesBeyondRecord covers every plain field of a clip note beyond a render record's");

template <typename AnyNote, size_t N>
bool onlyFieldsOutside (const AnyNote& note, const ByteRange (&ranges)[N])
{
    // One default note for each note type, built at the first call; C++ makes that initialisation
    // safe when several threads arrive together, as the split comparisons can. Being compared by
    // bytes, a -0 where the default holds +0 counts as a difference.
    static const AnyNote defaults;
    const auto* bytes = reinterpret_cast<const unsigned char*> (&note);
    const auto* wanted = reinterpret_cast<const unsigned char*> (&defaults);
    for (const auto& r : ranges)
        if (std::memcmp (bytes + r.begin, wanted + r.begin, r.end - r.begin) != 0)
            return false;
    // A default note's bends are empty and its details the defaults.
    return note.pitchBendPoints.empty() && note.sharedDetails.isDefault();
}

// A field of the note against the record's, as noteOf writes it back.
template <typename T, typename R>
bool sameAsWritten (T field, R fromRecord) noexcept
{
    // The record's value is converted to the note field's type before comparing, so both sides
    // have the type the note would hold after being written back from the record.
    const T written = fromRecord;
    return same (field, written);
}
} // namespace

bool onlyRecordFields (const Note& note) { return onlyFieldsOutside (note, noteBytesBeyondRecord); }
bool onlyRecordFields (const ClipNote& clipNote) { return onlyFieldsOutside (clipNote, clipNoteBytesBeyondRecord); }

bool sameNote (const Note& a, const RenderNote& record)
{
    // A record that points to a whole note is compared field by field with that note. Otherwise
    // the record's own fields must match and, through onlyRecordFields, the rest of the note must
    // be default; without that last test a note that had gained a pitch bend would still pass as
    // unchanged.
    if (record.whole != nullptr)
        return sameFields (a, *record.whole);
    // noteOf (record) is a default note with the record's fields written over its own.
    return sameAsWritten (a.id, record.id) && sameAsWritten (a.midiNote, record.midiNote)
           && sameAsWritten (a.startBeat, record.startBeat) && sameAsWritten (a.lengthBeats, record.lengthBeats)
           && sameAsWritten (a.velocity, record.velocity) && sameAsWritten (a.pan, record.pan)
           && sameAsWritten (a.expression, record.expression) && sameAsWritten (a.trackId, record.trackId)
           && sameAsWritten (a.centsOffset, record.centsOffset)
           && sameAsWritten (a.rootPathSplitGroupId, record.rootPathSplitGroupId)
           && sameAsWritten (a.sourceNoteId, record.sourceNoteId) && sameAsWritten (a.fromClipId, record.fromClipId)
           && sameAsWritten (a.fromClipRepeatIndex, record.fromClipRepeatIndex)
           && sameAsWritten (a.muted, record.muted) && sameAsWritten (a.isRoot, record.isRoot)
           && sameAsWritten (a.rootPathGeneratedAnchor, record.rootPathGeneratedAnchor) && onlyRecordFields (a);
}

namespace
{
bool sameClipNotes (const std::vector<ClipNote>& a, const ClipNotes& b)
{
    // Notes are paired by index, so a reordered list differs even when it holds the same notes.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (! sameFields (a[i], b[i]))
            return false;
    return true;
}

// Indexes into clips count just the clips that pass this test, so each walk over the tracks has to
// apply it in the same way. A MIDI clip that gets its first note therefore shows up as an added
// clip, and one that loses its last note as a removed one.
bool isProjectedClip (const Clip& clip) noexcept { return clip.kind == Clip::kindMidi && ! clip.notes.empty(); }

// The hint when it fits free notes that were `kept` and are `now` many: the
// splice lies in the kept list and accounts for the change of count.
const NoteChangeHint* fitting (const NoteChangeHint* hint, size_t kept, size_t now) noexcept
{
    // A null result tells the callers to compare every note. That happens without a hint, when the
    // hint says any note may differ, and when its counts do not fit the two lists.
    if (hint == nullptr || hint->everyNote)
        return nullptr;
    const auto& splice = hint->splice;
    // With no splice the hint claims that nothing was added or removed, which can hold just when
    // the counts agree.
    if (! splice.any())
        return kept == now ? hint : nullptr;
    // Ten kept notes with three removed and one inserted at 4 must now be eight. The removed count
    // is tested against kept - at, after at is known not to exceed kept, so the unsigned
    // arithmetic cannot wrap.
    if (splice.at > kept || splice.removed > kept - splice.at || splice.inserted > now
        || kept - splice.removed + splice.inserted != now)
        return nullptr;
    return hint;
}

// The stretches of current positions within [lo, hi) the hint says may
// differ (the splice's new notes and the marked runs, or the marked notes
// where the hint knows them), ascending and apart.
std::vector<std::pair<size_t, size_t>> stretchesThatMayDiffer (const NoteChangeHint& hint, size_t lo, size_t hi)
{
    std::vector<std::pair<size_t, size_t>> stretches;
    if (lo >= hi)
        return stretches;
    // Cuts a stretch to [lo, hi) and drops it when nothing is left, so callers may ask about part
    // of the list and index the notes without further checks.
    const auto add = [&] (size_t begin, size_t end) {
        begin = std::max (begin, lo);
        end = std::min (end, hi);
        if (begin < end)
            stretches.emplace_back (begin, end);
    };
    constexpr auto runLength = NoteChangeHint::runLength;
    if (hint.splice.any())
        add (hint.splice.at, hint.splice.at + hint.splice.inserted);
    if (hint.positionsExact)
    {
        // The positions are 32 bits wide, so lo is capped before the search rather than narrowed
        // to a smaller number. They have to be ascending for the search and for the loop's stop at
        // hi.
        const auto lowest = static_cast<uint32_t> (std::min<size_t> (lo, UINT32_MAX));
        for (auto it = std::lower_bound (hint.positions.begin(), hint.positions.end(), lowest);
             it != hint.positions.end() && *it < hi; ++it)
            add (*it, static_cast<size_t> (*it) + 1);
    }
    else
    {
        // Runs before lo or from hi on are passed over without a look at each.
        const auto lowest = static_cast<uint32_t> (std::min<size_t> (lo / runLength, UINT32_MAX));
        // Dividing lo by the run length finds the run lo lies in, so a run that starts before lo
        // and reaches past it is kept. With runs of 64 notes, say, lo = 100 starts the search at
        // run 1, and add cuts its 64 to 128 down to 100 to 128.
        const auto first = std::lower_bound (hint.runs.begin(), hint.runs.end(), lowest);
        for (auto it = first; it != hint.runs.end() && static_cast<size_t> (*it) * runLength < hi; ++it)
            add (static_cast<size_t> (*it) * runLength, (static_cast<size_t> (*it) + 1) * runLength);
    }
    // The splice's stretch was added ahead of the marked ones, so the list needs sorting before it
    // can be merged in place. Stretches that touch are joined too: [4, 6), [6, 9) and [8, 12)
    // become [4, 12). Without the merge a note under two marks would be compared and reported
    // twice.
    std::sort (stretches.begin(), stretches.end());
    size_t kept = 0;
    for (const auto& stretch : stretches)
        if (kept > 0 && stretch.first <= stretches[kept - 1].second)
            stretches[kept - 1].second = std::max (stretches[kept - 1].second, stretch.second);
        else
            stretches[kept++] = stretch;
    stretches.resize (kept);
    return stretches;
}
} // namespace

TimelineInputs::TimelineInputs (const std::vector<Track>& tracks, std::vector<uint32_t> positions)
    : freePositions (positions)
{
    // Copies each projected clip in track order, which fixes the index it goes by in the other
    // methods. The revision is stored beside the notes so that sameClip can skip comparing them
    // while it has not changed.
    for (const auto& track : tracks)
        for (const auto& clip : track.clips)
            if (isProjectedClip (clip))
                clips.push_back ({ clip.id, clip.trackId, clip.startBeat, clip.lengthBeats, clip.loopCount,
                                   clip.loopStartBeat, clip.loopLengthBeats, clip.loopEventMode, clip.notes.toVector(),
                                   clip.notes.revision() });
}

bool TimelineInputs::sameProjectedClips (const std::vector<Track>& tracks) const
{
    // Pairs the current projected clips with the kept ones by order. Running out of kept clips
    // means one was added; ending before their last means one was removed.
    size_t next = 0;
    for (const auto& track : tracks)
        for (const auto& clip : track.clips)
            if (isProjectedClip (clip))
                if (next >= clips.size() || ! sameClip (clips[next++], clip))
                    return false;
    return next == clips.size();
}

// The clip fields the projection and its loop passes read. Notes of the
// revision the kept copy was taken at are that copy; others are compared.
bool TimelineInputs::sameClip (const ClipInput& kept, const Clip& clip)
{
    // Bit for bit: a start of -0 against +0 gives records of another sign.
    return kept.id == clip.id && kept.trackId == clip.trackId && same (kept.startBeat, clip.startBeat)
           && same (kept.lengthBeats, clip.lengthBeats) && kept.loopCount == clip.loopCount
           && same (kept.loopStartBeat, clip.loopStartBeat) && same (kept.loopLengthBeats, clip.loopLengthBeats)
           && kept.loopEventMode == clip.loopEventMode
           && (kept.revision == clip.notes.revision() || sameClipNotes (kept.notes, clip.notes));
}

namespace
{
// The fields that place a note on the timeline and give its graph ids.
bool samePlace (const Note& a, const Note& b) noexcept
{
    // The length is not among these fields, so a free note may change its length, pitch or
    // velocity and still be in place. A new start or track takes it out of place.
    return same (a.id, b.id) && same (a.startBeat, b.startBeat) && same (a.trackId, b.trackId)
           && same (a.fromClipId, b.fromClipId) && same (a.fromClipRepeatIndex, b.fromClipRepeatIndex)
           && same (a.sourceNoteId, b.sourceNoteId);
}
bool samePlace (const ClipNote& a, const ClipNote& b) noexcept
{
    // Unlike for a free note, a changed length takes a clip note out of place.
    return same (a.id, b.id) && same (a.startBeat, b.startBeat) && same (a.lengthBeats, b.lengthBeats)
           && same (a.sourceNoteId, b.sourceNoteId);
}
// samePlace (a, noteOf (record)), read off the record's fields rather than
// a whole note made of them (a cascade asks it of every note it rewrote).
bool samePlace (const Note& a, const RenderNote& record) noexcept
{
    // A record with a whole note is judged by that note, as in sameNote, and not by its own
    // fields.
    if (record.whole != nullptr)
        return samePlace (a, *record.whole);
    return sameAsWritten (a.id, record.id) && sameAsWritten (a.startBeat, record.startBeat)
           && sameAsWritten (a.trackId, record.trackId) && sameAsWritten (a.fromClipId, record.fromClipId)
           && sameAsWritten (a.fromClipRepeatIndex, record.fromClipRepeatIndex)
           && sameAsWritten (a.sourceNoteId, record.sourceNoteId);
}
// Whether the record stands for this note (an edit of it, not another note).
bool sameSource (const Note& note, const RenderNote& record) noexcept
{
    // The start is left out on purpose of the test: a note dragged to another beat still has the
    // same source, though samePlace fails for it.
    return note.id == record.id && note.trackId == record.trackId && note.fromClipId == record.fromClipId
           && note.fromClipRepeatIndex == record.fromClipRepeatIndex && note.sourceNoteId == record.sourceNoteId;
}

// Below some 16k notes a thread compares them sooner than others wake.
constexpr size_t notesPerPart = 16384;

// Where the parts of a split comparison start: part p at the first item from
// shareAt (p) on whose record chunk (chunkAt (i, chunk), false past the
// items) is not the one of the item before it, looked for within 4096
// items; the chunks ascend. Fewer parts when none is found. firstItem and
// firstChunk start as { 0 }.
template <typename ShareAt, typename ChunkAt>
void findPartStarts (size_t wanted, size_t end, ShareAt&& shareAt, ChunkAt&& chunkAt, std::vector<size_t>& firstItem,
                     std::vector<size_t>& firstChunk)
{
    // Part 0 starts at item 0, so the search begins with part 1. With 40000 items in two parts the
    // share is item 20000; if the chunk of item 19999 runs on to item 20100, part 1 starts at
    // 20101. The border then does not split a chunk between two neighbouring parts.
    for (size_t p = 1; p < wanted; ++p)
    {
        // Starting at least one past the last start gives each part an item and keeps k - 1 from
        // wrapping below zero.
        auto k = std::max (shareAt (p), firstItem.back() + 1);
        size_t before = 0, chunk = 0;
        if (k >= end || ! chunkAt (k - 1, before))
            break;
        const auto limit = k + 4096;
        for (; k < end && k < limit && chunkAt (k, chunk) && chunk == before; ++k)
            ;
        // A failed chunkAt leaves chunk as it was: equal to before, or still 0 when the first look
        // fails. Both end the search here, as does a chunk that does not lie beyond the previous
        // part's first one. The parts found so far stand, and the last of them takes the remaining
        // items.
        if (k >= end || k >= limit || chunk == before || chunk <= firstChunk.back())
            break;
        firstItem.push_back (k);
        firstChunk.push_back (chunk);
    }
}
} // namespace

std::vector<const Clip*> TimelineInputs::projectedClips (const std::vector<Track>& tracks)
{
    // The pointers lead into the given tracks and hold as long as their clip lists are not
    // changed. While the same clips are projected, index c here and in clips means the same clip.
    std::vector<const Clip*> result;
    for (const auto& track : tracks)
        for (const auto& clip : track.clips)
            if (isProjectedClip (clip))
                result.push_back (&clip);
    return result;
}

std::vector<ClipNote> TimelineInputs::editedClipNotes (const std::vector<Track>& tracks, const InPlaceEdits& edits) const
{
    std::vector<ClipNote> result;
    if (edits.clipNotes.empty())
        return result;
    // The notes come back in the order of edits.clipNotes, which takeEdits relies on to pair them
    // up. The indexes are used unchecked, so the tracks must still be those the edits were found
    // in.
    const auto now = projectedClips (tracks);
    result.reserve (edits.clipNotes.size());
    for (const auto& [clip, note] : edits.clipNotes)
        result.push_back (now[clip]->notes[note]);
    return result;
}

void TimelineInputs::takeEdits (const InPlaceEdits& edits, const std::vector<ClipNote>& clipNotes)
{
    // Free notes need no step here, because their kept side is the timeline's records and not a
    // copy in this object.
    for (size_t i = 0; i < edits.clipNotes.size() && i < clipNotes.size(); ++i)
        clips[edits.clipNotes[i].first].notes[edits.clipNotes[i].second] = clipNotes[i];
    // Every differing note of these clips was among the edits, so the kept
    // notes are now those revisions' notes; without every note taken they are not.
    if (clipNotes.size() >= edits.clipNotes.size())
        for (const auto& [clip, revision] : edits.clipRevisions)
            clips[clip].revision = revision;
}

std::optional<TimelineInputs::Moves> TimelineInputs::movedNotes (NoteListView freeNotes,
                                                                 const std::vector<Track>& tracks,
                                                                 const RenderNoteRecords& timeline,
                                                                 const NoteChangeHint* hint,
                                                                 const InPlaceVisit& visitInPlace) const
{
    // A differing count means notes were added or removed, which is not a move; changedFreeNotes
    // deals with that case.
    if (freeNotes.size() != freePositions.size())
        return std::nullopt;
    Moves moves;
    // Whether each moved note is in place too, read while it is at hand: a
    // cascade rewrites the keys of a whole tree.
    bool inPlace = true;
    // Passed to the visitor as an upper bound on the notes it can be told about. With a fitting
    // hint it drops below to the total length of the stretches.
    size_t most = freeNotes.size(); // notes compared, at most
    const auto check = [&] (size_t i) {
        // A position outside the timeline leaves nothing to compare the note with, so the whole
        // search ends without a result.
        if (freePosition (i) >= timeline.size())
            return false;
        const auto& record = timeline[freePosition (i)];
        if (sameNote (freeNotes[i], record))
            return true;
        const auto& note = freeNotes[i];
        if (! sameSource (note, record))
            return false;
        // Once a note is out of place the flag stays false and the visitor hears no more. What it
        // was told before is then just part of the edits, so a caller must drop that unless a
        // result comes back with freeNotesInPlace set.
        inPlace = inPlace && samePlace (note, record);
        if (inPlace && visitInPlace)
            visitInPlace (static_cast<uint32_t> (i), note, most);
        moves.freeNotes.push_back (static_cast<uint32_t> (i));
        return true;
    };
    if (const auto* fits = fitting (hint, freePositions.size(), freeNotes.size()))
    {
        // Notes outside the stretches are not looked at, so an edit the hint fails to mark goes
        // unnoticed here.
        const auto stretches = stretchesThatMayDiffer (*fits, 0, freeNotes.size());
        most = 0;
        for (const auto& [begin, end] : stretches)
            most += end - begin;
        for (const auto& [begin, end] : stretches)
            for (auto i = begin; i < end; ++i)
                if (! check (i))
                    return std::nullopt;
    }
    else
        for (size_t i = 0; i < freeNotes.size(); ++i)
            if (! check (i))
                return std::nullopt;
    // Clips come last because they report to no visitor. A clip that is more than moved or edited
    // voids the free notes already found.
    if (! movedClips (tracks, moves))
        return std::nullopt;
    moves.freeNotesInPlace = inPlace;
    return moves;
}

bool TimelineInputs::movedClips (const std::vector<Track>& tracks, Moves& moves) const
{
    // The index advances for projected clips alone, and the final test catches kept clips that are
    // gone. On failure moves.clips may be partly filled; both callers then drop the whole result.
    size_t next = 0;
    for (const auto& track : tracks)
        for (const auto& clip : track.clips)
        {
            if (! isProjectedClip (clip))
                continue;
            if (next >= clips.size())
                return false;
            const auto& kept = clips[next];
            if (! sameClip (kept, clip))
            {
                // A clip may differ in timing or in its notes' values and still count as moved, as
                // long as the same notes stand in the same order. Dragging it from beat 4 to 8
                // lists its index, while deleting one of its notes fails the count.
                if (kept.id != clip.id || kept.trackId != clip.trackId || kept.notes.size() != clip.notes.size())
                    return false;
                for (size_t n = 0; n < clip.notes.size(); ++n)
                    if (kept.notes[n].id != clip.notes[n].id || kept.notes[n].sourceNoteId != clip.notes[n].sourceNoteId)
                        return false;
                moves.clips.push_back (static_cast<uint32_t> (next));
            }
            ++next;
        }
    return next == clips.size();
}

std::optional<TimelineInputs::Moves> TimelineInputs::movedNotesInParts (NoteListView freeNotes,
                                                                        const std::vector<Track>& tracks,
                                                                        const RenderNoteRecords& timeline,
                                                                        const NoteChangeHint* hint,
                                                                        const InPlaceParts& parts) const
{
    // The fallback on the calling thread reports everything as part 0 and does not call
    // parts.start, so a visitor has to manage part 0 without that call.
    const auto whole = [&] {
        return movedNotes (freeNotes, tracks, timeline, hint,
                           [&parts] (uint32_t i, const Note& note, size_t most) { parts.visit (0, i, note, most); });
    };
    // Without a fitting hint the work is not split. A count mismatch goes the same way and comes
    // back from movedNotes as no result.
    const auto* fits = freeNotes.size() == freePositions.size() ? fitting (hint, freePositions.size(), freeNotes.size()) : nullptr;
    if (fits == nullptr)
        return whole();
    // The notes to compare, as stretches, and where each stretch starts among them.
    const auto stretches = stretchesThatMayDiffer (*fits, 0, freeNotes.size());
    std::vector<size_t> startOf;
    startOf.reserve (stretches.size() + 1);
    size_t most = 0;
    for (const auto& [begin, end] : stretches)
    {
        startOf.push_back (most);
        most += end - begin;
    }
    startOf.push_back (most);
    // Below some 16k notes a thread compares them sooner than others wake.
    const auto wanted = chunksFor (most, notesPerPart);
    if (wanted < 2)
        return whole();
    // For stretches [10, 14) and [20, 26), startOf is 0, 4, 10. The search puts k = 5 in the
    // second stretch, and 20 + (5 - 4) gives note 21.
    const auto noteAt = [&] (size_t k) { // the k-th note compared
        const auto s = static_cast<size_t> (std::upper_bound (startOf.begin(), startOf.end(), k) - startOf.begin()) - 1;
        return stretches[s].first + (k - startOf[s]);
    };
    const auto chunkOfNote = [&] (size_t k, size_t& chunk) {
        const auto at = freePosition (noteAt (k));
        if (at >= timeline.size())
            return false;
        chunk = parts.chunkOf (at);
        return true;
    };
    // Each part from the first note past an even share whose chunk is not
    // the one of the note before it.
    std::vector<size_t> firstNote { 0 }, firstChunk { 0 };
    findPartStarts (wanted, most, [&] (size_t p) { return most * p / wanted; }, chunkOfNote, firstNote, firstChunk);
    // No usable border was found, so a single part would be left and threads would gain nothing.
    if (firstNote.size() < 2)
        return whole();
    // Closes the last part, so part p covers the notes compared from firstNote[p] up to
    // firstNote[p + 1].
    firstNote.push_back (most);
    const auto count = firstChunk.size();
    // Called before a thread runs, with the first chunk of each part, so a visitor can set up its
    // state for each part ahead of the calls to parts.visit.
    parts.start (firstChunk, most);
    struct alignas (64) Part // each on lines of its own, written by its own thread
    {
        std::vector<uint32_t> moved;
        bool inPlace = true;
        bool found = true;
    };
    std::vector<Part> of (count);
    // Each run writes its own entry of the list and otherwise just reads shared data, so no lock
    // is needed here. The visitor is called from several threads at once, told apart by p, and has
    // to keep its parts separate.
    runChunks (count, [&] (size_t p) {
        auto& part = of[p];
        part.moved.reserve ((firstNote[p + 1] - firstNote[p]) / 2);
        // Finds the stretch the part begins in, which may be midway through it. With stretches
        // [10, 14) and [20, 26), a part over compared notes 2 to 8 reads notes 12 and 13, then k
        // moves to 4 and it reads 20 to 23.
        auto s = static_cast<size_t> (std::upper_bound (startOf.begin(), startOf.end(), firstNote[p]) - startOf.begin()) - 1;
        for (auto k = firstNote[p]; k < firstNote[p + 1] && s < stretches.size(); ++s)
        {
            const auto from = stretches[s].first + (k - startOf[s]);
            const auto to = stretches[s].first + (std::min (firstNote[p + 1], startOf[s + 1]) - startOf[s]);
            for (auto i = from; i < to; ++i)
            {
                const auto at = freePosition (i);
                if (at >= timeline.size())
                {
                    // Leaves this part alone; the others run on. The loop over the parts
                    // afterwards turns one failure into no result for all.
                    part.found = false;
                    return;
                }
                const auto& record = timeline[at];
                const auto& note = freeNotes[i];
                if (sameNote (note, record))
                    continue;
                if (! sameSource (note, record))
                {
                    part.found = false;
                    return;
                }
                // The flag is the part's own, so a part goes on visiting after another has met a
                // note out of place. The visits of all parts together are complete just when the
                // combined flag is still true.
                part.inPlace = part.inPlace && samePlace (note, record);
                if (part.inPlace)
                    parts.visit (p, static_cast<uint32_t> (i), note, most);
                part.moved.push_back (static_cast<uint32_t> (i));
            }
            k = startOf[s + 1];
        }
    });
    Moves moves;
    bool inPlace = true;
    for (const auto& part : of)
    {
        if (! part.found)
            return std::nullopt;
        inPlace = inPlace && part.inPlace;
    }
    // The parts cover ascending stretches, so their lists taken in part order keep the moved notes
    // ascending, as movedNotes gives them.
    appendChunkLists (moves.freeNotes, of, [] (const Part& part) -> const auto& { return part.moved; });
    if (! movedClips (tracks, moves))
        return std::nullopt;
    moves.freeNotesInPlace = inPlace;
    return moves;
}

std::optional<TimelineInputs::InPlaceEdits> TimelineInputs::inPlaceEdits (const Moves& moves,
                                                                          NoteListView freeNotes,
                                                                          const std::vector<Track>& tracks,
                                                                          const RenderNoteRecords& timeline) const
{
    InPlaceEdits edits;
    // The search already tested each moved note against its record while it had both at hand, so
    // the flag saves a second pass over them.
    if (moves.freeNotesInPlace)
        edits.freeNotes = moves.freeNotes;
    else
        for (const auto i : moves.freeNotes)
        {
            // Without the flag each note is tested anew, and one that is out of place or lacks a
            // record rules out an edit in place altogether.
            if (i >= freeNotes.size() || freePosition (i) >= timeline.size()
                || ! samePlace (freeNotes[i], timeline[freePosition (i)]))
                return std::nullopt;
            edits.freeNotes.push_back (i);
        }
    if (moves.clips.empty())
        return edits;
    const auto now = projectedClips (tracks);
    for (const auto c : moves.clips)
    {
        // A moves index has to be valid in the current clips as well as the kept ones, since both
        // are read below.
        if (c >= now.size() || c >= clips.size())
            return std::nullopt;
        const auto& clip = *now[c];
        const auto& kept = clips[c];
        // Noted for takeEdits, which stores the revision once it has taken the clip's notes, so
        // that a later sameClip can skip them.
        edits.clipRevisions.emplace_back (c, clip.notes.revision());
        // The clip's own timing and loop must be untouched, because a change there shifts its
        // projected notes even when each clip note stays as it was.
        if (! (kept.id == clip.id && kept.trackId == clip.trackId && same (kept.startBeat, clip.startBeat)
               && same (kept.lengthBeats, clip.lengthBeats) && kept.loopCount == clip.loopCount
               && same (kept.loopStartBeat, clip.loopStartBeat) && same (kept.loopLengthBeats, clip.loopLengthBeats)
               && kept.loopEventMode == clip.loopEventMode && kept.notes.size() == clip.notes.size()))
            return std::nullopt;
        for (size_t n = 0; n < clip.notes.size(); ++n)
        {
            if (sameFields (kept.notes[n], clip.notes[n]))
                continue;
            // Values such as pitch may differ, but a new start or length of a clip note is no edit
            // in place.
            if (! samePlace (kept.notes[n], clip.notes[n]))
                return std::nullopt;
            edits.clipNotes.emplace_back (c, static_cast<uint32_t> (n));
        }
    }
    return edits;
}

std::optional<TimelineInputs::FreeNoteChanges> TimelineInputs::changedFreeNotes (NoteListView freeNotes,
                                                                                 const std::vector<Track>& tracks,
                                                                                 const RenderNoteRecords& timeline,
                                                                                 const NoteChangeHint* hint) const
{
    const auto kept = freePositions.size();
    const auto now = freeNotes.size();
    // With equal counts there is no stretch that grew or shrank; movedNotes and unchanged cover
    // that case.
    if (kept == now)
        return std::nullopt;
    const auto keptAt = [&] (size_t i) -> const RenderNote* { // a free note's stored id is its id
        return freePosition (i) < timeline.size() ? &timeline.storedAt (freePosition (i)) : nullptr;
    };
    // Notes shared at the front and at the back may not add up to more than the shorter list, or
    // one note would be counted at both ends.
    const auto shorter = std::min (kept, now);
    const auto samePrefix = [&] (size_t i) { return keptAt (i) != nullptr && sameNote (freeNotes[i], *keptAt (i)); };
    const auto sameSuffix = [&] (size_t s) {
        return keptAt (kept - 1 - s) != nullptr && sameNote (freeNotes[now - 1 - s], *keptAt (kept - 1 - s));
    };
    // The prefix counts equal notes from the front and the suffix from the back; what lies between
    // is the change. Kept A B C D E against A B E gives prefix 2 and suffix 1, so the result {2,
    // 4, 2} says that kept notes 2 and 3 give way to none.
    size_t prefix = 0;
    size_t suffix = 0;
    const auto* fits = fitting (hint, kept, now); // with a splice: counts differ
    if (fits != nullptr)
    {
        // Before the splice each note stands where it stood: only the marked
        // runs there are compared, then on from the splice as a whole
        // comparison goes.
        const auto& splice = fits->splice;
        const auto unmovedEnd = std::min (splice.at, shorter);
        // Starts from the hint's claim that all notes before the splice are equal. The first
        // marked note that really differs pulls the prefix back to its position.
        prefix = unmovedEnd;
        for (const auto& [begin, end] : stretchesThatMayDiffer (*fits, 0, unmovedEnd))
        {
            auto i = begin;
            while (i < end && samePrefix (i))
                ++i;
            if (i < end)
            {
                prefix = i;
                break;
            }
        }
        // Nothing differed up to the splice, so the comparison goes on note by note. A splice
        // wider than the real change thus ends in a smaller range.
        if (prefix == unmovedEnd)
            while (prefix < shorter && samePrefix (prefix))
                ++prefix;
        // After it each note stands where it stood, moved along: the same
        // from the end, down to the splice.
        const auto movedBegin = std::max (splice.at + splice.inserted, now - (shorter - prefix));
        suffix = now - movedBegin;
        const auto stretches = stretchesThatMayDiffer (*fits, movedBegin, now);
        // Walked from the last stretch back, because the suffix ends at the difference nearest the
        // end. A stretch [first, second) covers the counts from now - second up to now - first.
        for (auto it = stretches.rbegin(); it != stretches.rend(); ++it)
        {
            auto s = now - it->second;
            while (s < now - it->first && sameSuffix (s))
                ++s;
            if (s < now - it->first)
            {
                suffix = s;
                break;
            }
        }
        // All marked notes after the splice were equal, so the suffix may grow back into the
        // spliced notes until it would meet the prefix.
        if (suffix == now - movedBegin)
            while (suffix < shorter - prefix && sameSuffix (suffix))
                ++suffix;
    }
    else
    {
        while (prefix < shorter && samePrefix (prefix))
            ++prefix;
        // The prefix is taken off first: if two equal notes shrink to one, the prefix claims it,
        // the suffix stays 0 and the range is {1, 2, 1}.
        while (suffix < shorter - prefix && sameSuffix (suffix))
            ++suffix;
    }
    // The kept notes being replaced need records as well. Those equal at either end that were
    // compared have shown theirs, but this stretch has not.
    for (size_t i = prefix; i < kept - suffix; ++i)
        if (keptAt (i) == nullptr)
            return std::nullopt;
    // The result describes free notes alone, so a clip that changed along with them has to end in
    // no result.
    if (! sameProjectedClips (tracks))
        return std::nullopt;
    return FreeNoteChanges { static_cast<uint32_t> (prefix), static_cast<uint32_t> (kept - suffix),
                             static_cast<uint32_t> (now - suffix) };
}

std::optional<TimelineInputs::EditsBesideRemoval> TimelineInputs::editsBesideRemoval (NoteListView freeNotes,
                                                                                     const std::vector<Track>& tracks,
                                                                                     const RenderNoteRecords& timeline,
                                                                                     const NoteChangeHint* hint,
                                                                                     const InPlaceVisit& edited,
                                                                                     const PitchVisit& pitchEdited) const
{
    // Each visitor is wrapped just when given. A wrapped empty one would count as present, which
    // would switch on the handling of told pitches and then call an empty function. With chunkOf
    // and start not set, the scan runs as one part on the calling thread.
    EditParts parts;
    if (edited)
        parts.edited = [&edited] (size_t, uint32_t at, const Note& note, size_t most) { edited (at, note, most); };
    if (pitchEdited)
        parts.pitchEdited = [&pitchEdited] (size_t, uint32_t at, int32_t key, float cents, size_t most) {
            pitchEdited (at, key, cents, most);
        };
    return editsBesideRemovalInParts (freeNotes, tracks, timeline, hint, parts);
}

std::optional<TimelineInputs::EditsBesideRemoval> TimelineInputs::editsBesideRemovalInParts (NoteListView freeNotes,
                                                                                            const std::vector<Track>& tracks,
                                                                                            const RenderNoteRecords& timeline,
                                                                                            const NoteChangeHint* hint,
                                                                                            const EditParts& parts) const
{
    const auto kept = freePositions.size();
    const auto now = freeNotes.size();
    const auto* fits = fitting (hint, kept, now);
    // Needs a hint that fits and whose splice takes notes out and puts none in. There is no full
    // comparison to fall back on, since it is the splice that tells which notes went.
    if (fits == nullptr || ! fits->splice.any() || fits->splice.inserted != 0 || fits->splice.removed == 0)
        return std::nullopt;
    const auto at = fits->splice.at;
    const auto removed = fits->splice.removed;
    EditsBesideRemoval found;
    found.removal = { static_cast<uint32_t> (at), static_cast<uint32_t> (at + removed), static_cast<uint32_t> (at) };
    // The removed notes are not compared, but each must have a record in the timeline.
    for (auto i = at; i < at + removed; ++i)
        if (freePosition (i) >= timeline.size())
            return std::nullopt;
    // Before the splice each note stands where it stood, after it moved back
    // by the notes taken out: only the stretches the hint marks may differ.
    // With the pitches written told apart, those are the notes of the other
    // runs, and the notes told.
    const bool pitchesTold = fits->pitchesKnown && parts.edited && parts.pitchEdited;
    std::vector<std::pair<size_t, size_t>> stretches;
    if (pitchesTold)
    {
        // Marks the splice and the other runs, leaving out the runs in which nothing but told
        // pitches was written. Those notes are taken from the pitch list and need not be read from
        // freeNotes.
        NoteChangeHint others;
        others.everyNote = false;
        others.splice = fits->splice;
        others.runs = fits->otherRuns;
        stretches = stretchesThatMayDiffer (others, 0, now);
    }
    else
        stretches = stretchesThatMayDiffer (*fits, 0, now);
    const auto& pitches = fits->pitches;
    // An upper bound, since a told note that also lies in a stretch is counted twice.
    size_t most = pitchesTold ? pitches.size() : 0;
    for (const auto& [begin, end] : stretches)
        most += end - begin;
    // Turns a current position into the kept one. With three notes removed at 4, note 2 stays 2
    // and note 4 was note 7.
    const auto keptAt = [at, removed] (size_t i) { return i < at ? i : i + removed; };
    // The notes from lo up to hi (current positions), the stretches' and
    // the told ones in turn (ascending both; those inside a stretch are
    // read there), each edit listed in `edits` and told part p's visitors.
    const auto scan = [&] (size_t p, size_t lo, size_t hi, std::vector<std::pair<uint32_t, uint32_t>>& edits) {
        const auto check = [&] (size_t i) {
            const auto j = keptAt (i);
            if (freePosition (j) >= timeline.size())
                return false;
            const auto& record = timeline[freePosition (j)];
            const auto& note = freeNotes[i];
            if (sameNote (note, record))
                return true;
            // Stricter than in movedNotes: a note that left its place ends the search at once. The
            // visitors may have been told of earlier edits by then, so a caller must drop those
            // when no result comes back.
            if (! sameSource (note, record) || ! samePlace (note, record))
                return false;
            // The visitor gets the kept position j, not the current one; the listed pair holds the
            // kept position first and the current one second.
            if (parts.edited)
                parts.edited (p, static_cast<uint32_t> (j), note, most);
            edits.emplace_back (static_cast<uint32_t> (j), static_cast<uint32_t> (i));
            return true;
        };
        // The cursor into the told pitches moves forward through the whole scan. A later part
        // first skips, by binary search, the pitches that belong to the parts before it.
        size_t told = 0;
        if (pitchesTold && lo > 0)
            told = static_cast<size_t> (std::lower_bound (pitches.begin(), pitches.end(), lo,
                                                          [] (const NoteChangeHint::PitchWrite& w, size_t v) { return w.at < v; })
                                        - pitches.begin());
        // Handles the told notes that lie before the next stretch, so the edits come out ascending
        // by position. It returns false where check would, which ends the scan.
        const auto pitchesBefore = [&] (size_t limit) {
            limit = std::min (limit, hi);
            for (; pitchesTold && told < pitches.size() && pitches[told].at < limit; ++told)
            {
                const auto& w = pitches[told];
                const size_t i = w.at;
                const auto j = keptAt (i);
                if (i >= now || freePosition (j) >= timeline.size())
                    return false;
                const auto& record = timeline.storedAt (freePosition (j));
                // The pitch of such a record lives in its whole note, so the current note is read
                // and compared in full.
                if (record.whole != nullptr)
                {
                    if (! check (i))
                        return false;
                    continue;
                }
                // A pitch written again with the value it had is no edit. Cents are compared by
                // bits, as elsewhere.
                if (record.midiNote == w.key && same (record.centsOffset, w.cents))
                    continue;
                parts.pitchEdited (p, static_cast<uint32_t> (j), w.key, w.cents, most);
                edits.emplace_back (static_cast<uint32_t> (j), static_cast<uint32_t> (i));
            }
            return true;
        };
        // Finds the first stretch that ends beyond lo, so one that straddles the border between
        // two parts is read by both, each cut to its own range.
        auto s = static_cast<size_t> (std::lower_bound (stretches.begin(), stretches.end(), lo,
                                                        [] (const std::pair<size_t, size_t>& r, size_t v) { return r.second <= v; })
                                      - stretches.begin());
        for (; s < stretches.size() && stretches[s].first < hi; ++s)
        {
            const auto begin = std::max (stretches[s].first, lo), end = std::min (stretches[s].second, hi);
            if (! pitchesBefore (begin))
                return false;
            for (auto i = begin; i < end; ++i)
                if (! check (i))
                    return false;
            // Told notes inside the stretch were just read through check; passing them over keeps
            // them from being listed twice.
            while (pitchesTold && told < pitches.size() && pitches[told].at < end)
                ++told;
        }
        return pitchesBefore (SIZE_MAX);
    };
    // Many notes (a deletion after a retune writes a whole tree's pitches)
    // go in parts to a few threads, each from a note whose kept record's
    // chunk is not the one of the note before it.
    const auto wanted = parts.chunkOf && parts.start ? chunksFor (most, notesPerPart) : 1;
    std::vector<size_t> firstNote { 0 }, firstChunk { 0 };
    // The items split here are current positions, not the compared notes counted in a row as in
    // movedNotesInParts. Notes that need no comparison therefore fall into some part as well.
    const auto chunkAt = [&] (size_t i, size_t& chunk) {
        if (i >= now || freePosition (keptAt (i)) >= timeline.size())
            return false;
        chunk = parts.chunkOf (freePosition (keptAt (i)));
        return true;
    };
    const auto shareAt = [&] (size_t p) -> size_t {
        // When the told pitches make up at least half of the work, an even split of that list is
        // close enough: 40000 pitches in two parts put the border near the position of pitch
        // 20000.
        if (pitchesTold && pitches.size() * 2 >= most)
            return pitches[pitches.size() * p / wanted].at;
        // The share's note among the stretches.
        auto share = most * p / wanted;
        // With stretches [10, 14) and [20, 26), share 5 passes the first four notes and lands on
        // 21. Since the total counts the told pitches too, a share can lie beyond the last
        // stretch; the 0 returned then is raised by findPartStarts to one past the previous start.
        for (const auto& [begin, end] : stretches)
        {
            if (share < end - begin)
                return begin + share;
            share -= end - begin;
        }
        return 0;
    };
    findPartStarts (wanted, now, shareAt, chunkAt, firstNote, firstChunk);
    // A single part runs on the calling thread, and parts.start is not called.
    if (firstNote.size() < 2)
    {
        if (! scan (0, 0, SIZE_MAX, found.edited))
            return std::nullopt;
    }
    else
    {
        // The last part is open at the end; the stretches and the pitch list bound what it reads.
        firstNote.push_back (SIZE_MAX);
        const auto count = firstChunk.size();
        parts.start (firstChunk, most);
        struct alignas (64) Part // each on lines of its own, written by its own thread
        {
            std::vector<std::pair<uint32_t, uint32_t>> edits;
            bool found = true;
        };
        std::vector<Part> of (count);
        runChunks (count, [&] (size_t p) {
            of[p].edits.reserve (most / count + 1);
            of[p].found = scan (p, firstNote[p], firstNote[p + 1], of[p].edits);
        });
        if (std::any_of (of.begin(), of.end(), [] (const Part& part) { return ! part.found; }))
            return std::nullopt;
        appendChunkLists (found.edited, of, [] (const Part& part) -> const auto& { return part.edits; });
    }
    // A removal with no edit beside it is the shape changedFreeNotes reports. No visitor has been
    // called by then, since each call goes with a listed edit.
    if (found.edited.empty())
        return std::nullopt;
    if (! sameProjectedClips (tracks))
        return std::nullopt;
    return found;
}

std::optional<TimelineInputs::ClipChanges> TimelineInputs::changedClips (NoteListView freeNotes,
                                                                         const std::vector<Track>& tracks,
                                                                         const RenderNoteRecords& timeline,
                                                                         const NoteChangeHint* hint) const
{
    // Any changed free note rules this shape out, just as a changed clip does for the free-note
    // searches.
    if (! sameFreeNotes (freeNotes, timeline, hint))
        return std::nullopt;
    const auto now = projectedClips (tracks);
    const auto shorter = std::min (clips.size(), now.size());
    // Trims equal clips from both ends, as changedFreeNotes does with notes. Clips A B C D against
    // A X C D give {1, 2, 2}. With nothing changed the prefix takes all four and the result is the
    // empty range {4, 4, 4}.
    size_t prefix = 0;
    while (prefix < shorter && sameClip (clips[prefix], *now[prefix]))
        ++prefix;
    size_t suffix = 0;
    while (suffix < shorter - prefix && sameClip (clips[clips.size() - 1 - suffix], *now[now.size() - 1 - suffix]))
        ++suffix;
    return ClipChanges { static_cast<uint32_t> (prefix), static_cast<uint32_t> (clips.size() - suffix),
                         static_cast<uint32_t> (now.size() - suffix) };
}

void TimelineInputs::takeClips (const ClipChanges& changes, const std::vector<Clip>& now)
{
    // The list holds the clips that take over the changed range, not all current ones, because
    // takeClipCopies puts in every clip it gets. They are not filtered again, so each must be a
    // projected one.
    std::vector<const Clip*> projected;
    projected.reserve (now.size());
    for (const auto& clip : now)
        projected.push_back (&clip);
    takeClipCopies (changes, copyClips (projected, 0, projected.size()));
}

TimelineInputs::ClipCopies TimelineInputs::copyClips (const std::vector<const Clip*>& projected, size_t begin, size_t end)
{
    // Reads just the given clips and touches nothing kept, so the costly copying of notes can be
    // done before takeClipCopies changes the kept list.
    ClipCopies copies;
    copies.clips.reserve (end > begin ? end - begin : 0);
    for (auto c = begin; c < end; ++c)
    {
        const auto& clip = *projected[c];
        // The notes with the revision they are: a later compare of the same
        // revision need not look at them.
        copies.clips.push_back ({ clip.id, clip.trackId, clip.startBeat, clip.lengthBeats, clip.loopCount,
                                  clip.loopStartBeat, clip.loopLengthBeats, clip.loopEventMode, clip.notes.toVector(),
                                  clip.notes.revision() });
    }
    return copies;
}

void TimelineInputs::takeClipCopies (const ClipChanges& changes, ClipCopies now)
{
    auto& taken = now.clips;
    // Removing three clips from 2 and adding one swaps clip 2 and erases 3 and 4. Removing one and
    // adding three swaps clip 2 and inserts two at 3. The clips swapped out are freed along with
    // the argument.
    const auto begin = static_cast<std::ptrdiff_t> (changes.begin);
    const auto removed = static_cast<std::ptrdiff_t> (changes.removedEnd) - begin;
    const auto added = static_cast<std::ptrdiff_t> (taken.size());
    // The clips in both ranges swap their places; only the difference is
    // erased or inserted, so the clips after move at most once.
    const auto both = std::min (removed, added);
    std::swap_ranges (taken.begin(), taken.begin() + both, clips.begin() + begin);
    if (removed > both)
        clips.erase (clips.begin() + begin + both, clips.begin() + begin + removed);
    else if (added > both)
        clips.insert (clips.begin() + begin + both, std::make_move_iterator (taken.begin() + both),
                      std::make_move_iterator (taken.end()));
}

TimelineInputs::SharedClipNotes TimelineInputs::sharedClipNotes (size_t c, const Clip& clip) const
{
    SharedClipNotes shared;
    if (c >= clips.size())
        return shared;
    const auto& kept = clips[c];
    // Another clip at this index shares nothing, so the untouched default is returned rather than
    // a match found by chance among its notes.
    if (kept.id != clip.id || kept.trackId != clip.trackId)
        return shared;
    // Tells whether the clip's timing and loop are as kept, apart from its notes: these are the
    // values keptClipLoopPasses works from.
    shared.passesAsKept = same (kept.startBeat, clip.startBeat) && same (kept.lengthBeats, clip.lengthBeats)
                          && kept.loopCount == clip.loopCount && same (kept.loopStartBeat, clip.loopStartBeat)
                          && same (kept.loopLengthBeats, clip.loopLengthBeats) && kept.loopEventMode == clip.loopEventMode;
    const auto& was = kept.notes;
    const auto& now = clip.notes;
    // Notes a b c d against a x c d give front 1 and back 2. The back count stops where the front
    // ended, so a note of the shorter list is not claimed by both.
    const auto shorter = std::min (was.size(), now.size());
    size_t front = 0;
    while (front < shorter && sameFields (was[front], now[front]))
        ++front;
    size_t back = 0;
    while (back < shorter - front && sameFields (was[was.size() - 1 - back], now[now.size() - 1 - back]))
        ++back;
    shared.front = static_cast<uint32_t> (front);
    shared.back = static_cast<uint32_t> (back);
    return shared;
}

std::vector<ClipLoopPass> TimelineInputs::keptClipLoopPasses (size_t c) const
{
    // Works from the kept timing, so it has to be called before takeClip or takeClipCopies
    // overwrites that clip. The index is not checked.
    const auto& kept = clips[c];
    return getLoopPasses (kept.startBeat, kept.lengthBeats, kept.loopCount, kept.loopStartBeat, kept.loopLengthBeats);
}

void TimelineInputs::takeClip (size_t c, const Clip& clip)
{
    // Replaces the notes and their revision together. A new revision beside old notes would make
    // sameClip skip a comparison it needs.
    clips[c] = { clip.id, clip.trackId, clip.startBeat, clip.lengthBeats, clip.loopCount,
                 clip.loopStartBeat, clip.loopLengthBeats, clip.loopEventMode, clip.notes.toVector(), clip.notes.revision() };
}

bool TimelineInputs::unchanged (NoteListView freeNotes, const std::vector<Track>& tracks,
                                const RenderNoteRecords& timeline, const NoteChangeHint* hint) const
{
    if (! sameFreeNotes (freeNotes, timeline, hint))
        return false;
    return sameProjectedClips (tracks);
}

void TimelineInputs::replaceFreeNotes (uint32_t begin, uint32_t end, uint32_t count)
{
    // The new entries have no record position until they are given one. For a change {2, 4, 5} the
    // call is begin 2, end 4 and count 3, after which the list again matches the free notes in
    // number.
    freePositions.replace (begin, end, std::vector<uint32_t> (count, PositionMoves::none));
}

bool TimelineInputs::sameFreeNotes (NoteListView freeNotes, const RenderNoteRecords& timeline,
                                    const NoteChangeHint* hint) const
{
    // The positions pair with the notes by index, so a differing count is a change by itself and
    // also guards the lookups below.
    if (freeNotes.size() != freePositions.size())
        return false;
    const auto same = [&] (size_t i) {
        return freePosition (i) < timeline.size() && sameNote (freeNotes[i], timeline[freePosition (i)]);
    };
    // With a fitting hint the answer rests on the marked stretches; a hint that marks nothing
    // gives true without reading a note.
    if (const auto* fits = fitting (hint, freePositions.size(), freeNotes.size()))
    {
        for (const auto& [begin, end] : stretchesThatMayDiffer (*fits, 0, freeNotes.size()))
            for (auto i = begin; i < end; ++i)
                if (! same (i))
                    return false;
        return true;
    }
    for (size_t i = 0; i < freeNotes.size(); ++i)
        if (! same (i))
            return false;
    return true;
}

} // namespace Sonvale
