#include "state/DocumentTextCache.h"

#include "model/TimelineInputs.h"
#include "state/DocumentElements.h"
#include "state/NoteCodec.h"
#include "state/TrackChildren.h"
#include "state/UndoTracks.h"
#include "state/XmlValues.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <optional>
#include <utility>
#include <unordered_map>

namespace zibro::state
{
namespace
{
const juce::Identifier noteTag ("Note"), linkTag ("Link"), clipNoteTag ("ClipNote");

const juce::XmlElement::TextFormat& elementFormat()
{
    // One element as the document's single-line writer puts it inside its parent.
    static const auto format = juce::XmlElement::TextFormat().singleLine().withoutHeader();
    return format;
}

// A childless element as JUCE's single-line writer puts it, gathered in one
// string: JUCE writes it to the stream a byte at a time, which costs more
// than making the element. Elements with children go through JUCE.
void writeElementText (const juce::XmlElement& e, juce::OutputStream& out)
{
    if (e.getFirstChildElement() != nullptr || e.isTextElement())
    {
        e.writeTo (out, elementFormat());
        return;
    }
    std::string text;
    text.reserve (256);
    text += '<';
    text += e.getTagName().toRawUTF8();
    for (int i = 0, count = e.getNumAttributes(); i < count; ++i)
    {
        text += ' ';
        text += e.getAttributeName (i).toRawUTF8();
        text += "=\"";
        appendEscapedAttributeValue (text, e.getAttributeValue (i));
        text += '"';
    }
    text += "/>";
    out.write (text.data(), text.size());
}

using Piece = DocumentPieces::Piece;
using SharedPiece = DocumentPieces::SharedPiece;

// A piece being written: items appended as text taken from another piece or
// written afresh, each item's end noted.
class PieceWriter
{
public:
    bool open() const noexcept { return piece != nullptr; }
    std::size_t items() const noexcept { return piece->ends.size(); }
    std::size_t begin() const noexcept { return first; }

    void start (std::size_t firstItem, std::size_t sizeHint, std::size_t itemHint)
    {
        piece = std::make_shared<Piece>();
        piece->bytes.ensureSize (sizeHint);
        piece->ends.reserve (itemHint);
        stream.emplace (piece->bytes, false);
        first = firstItem;
    }
    void take (const char* bytes, std::size_t size)
    {
        stream->write (bytes, size);
        piece->ends.push_back ((std::uint32_t) stream->getPosition());
    }
    // A note's element, made as text where it has no children.
    void writeFresh (const Sonvale::Note& note)
    {
        text.clear();
        if (StateSerializer::Detail::appendNoteText (text, note))
        {
            stream->write (text.data(), text.size());
            piece->ends.push_back ((std::uint32_t) stream->getPosition());
            return;
        }
        juce::XmlElement e (noteTag);
        StateSerializer::Detail::writeNoteXml (e, note);
        writeFresh (e);
    }
    void writeFresh (const juce::XmlElement& e)
    {
        writeElementText (e, *stream);
        piece->ends.push_back ((std::uint32_t) stream->getPosition());
    }
    SharedPiece finish()
    {
        stream.reset(); // trims the block to what was written
        return std::move (piece);
    }

private:
    std::shared_ptr<Piece> piece;
    std::optional<juce::MemoryOutputStream> stream;
    std::string text;
    std::size_t first = 0;
};

// The text of item j of a list written in `pieces` (starts: first item of each).
struct ItemText
{
    const char* bytes;
    std::size_t size;
};
ItemText itemText (const DocumentTextCache::Pieces& pieces, const std::vector<std::size_t>& starts, std::size_t j)
{
    const auto k = (std::size_t) (std::upper_bound (starts.begin(), starts.end(), j) - starts.begin()) - 1;
    const auto& piece = *pieces[k];
    const auto offset = j - starts[k];
    const auto begin = offset == 0 ? std::size_t { 0 } : (std::size_t) piece.ends[offset - 1];
    return { static_cast<const char*> (piece.bytes.getData()) + begin, (std::size_t) piece.ends[offset] - begin };
}

// Where a link not found at its expected place is looked for by id: one a
// few places off is found, one moved far away is written afresh.
constexpr std::ptrdiff_t linkSearchReach = 16;

// The position in `prev` of an item equal to `item`, looked for at `j`, then
// beside it, then by id (`byId`: the position of an item with that id, or
// -1); -1 when none. `at` gives the previous list's item at a position.
template <typename Item, typename At, typename Same, typename ById>
std::ptrdiff_t findEqual (const Item& item, std::ptrdiff_t j, std::ptrdiff_t prevCount, At&& at, Same&& same, ById&& byId)
{
    const auto sameAt = [&] (std::ptrdiff_t k) { return k >= 0 && k < prevCount && same (at ((std::size_t) k), item); };
    if (sameAt (j))
        return j;
    if (j >= 0 && j < prevCount && at ((std::size_t) j).id == item.id)
        return -1; // changed in place
    if (sameAt (j + 1))
        return j + 1;
    if (sameAt (j - 1))
        return j - 1;
    const auto k = byId (item);
    return k >= 0 && sameAt (k) ? k : -1;
}

// The runs of the last copy by the address of their blocks, in address
// order: a few hundred entries in one array, made for each write.
struct BlockRun
{
    std::uintptr_t block;
    std::size_t run;
    bool operator< (const BlockRun& other) const noexcept { return block < other.block; }
};
constexpr auto noRun = ~std::size_t { 0 };

template <typename BlockOf>
std::vector<BlockRun> runsByBlock (std::size_t runCount, BlockOf&& blockOf)
{
    std::vector<BlockRun> order;
    order.reserve (runCount);
    for (std::size_t k = 0; k < runCount; ++k)
        order.push_back ({ reinterpret_cast<std::uintptr_t> (blockOf (k)), k });
    std::sort (order.begin(), order.end());
    return order;
}
// The run whose block begins at `block`; noRun when none.
std::size_t runBeginningAt (const std::vector<BlockRun>& order, const void* block)
{
    const auto at = reinterpret_cast<std::uintptr_t> (block);
    const auto it = std::lower_bound (order.begin(), order.end(), BlockRun { at, 0 });
    return it != order.end() && it->block == at ? it->run : noRun;
}
// The run whose block begins last at or before `item`; noRun when none.
std::size_t runBeginningBefore (const std::vector<BlockRun>& order, const void* item)
{
    const auto it = std::upper_bound (order.begin(), order.end(), BlockRun { reinterpret_cast<std::uintptr_t> (item), 0 });
    return it == order.begin() ? noRun : std::prev (it)->run;
}

// The run of `runs` starting at `at` when it holds exactly these records;
// noRun when none does.
template <typename Record>
std::size_t runEqualAt (const UndoRecordRuns<Record>& runs, const std::vector<std::size_t>& starts, std::ptrdiff_t at,
                        const Record* records, std::size_t size)
{
    if (at < 0)
        return noRun;
    const auto it = std::lower_bound (starts.begin(), starts.end(), (std::size_t) at);
    if (it == starts.end() || *it != (std::size_t) at)
        return noRun;
    const auto k = (std::size_t) (it - starts.begin());
    return runs.runSize (k) == size && std::memcmp (runs.runRecords (k), records, size * sizeof (Record)) == 0 ? k : noRun;
}

// The same for notes, compared field by field.
std::size_t runSameAt (const UndoNoteRuns& runs, const std::vector<std::size_t>& starts, std::ptrdiff_t at,
                       const Sonvale::Note* notes, std::size_t size)
{
    if (at < 0)
        return noRun;
    const auto it = std::lower_bound (starts.begin(), starts.end(), (std::size_t) at);
    if (it == starts.end() || *it != (std::size_t) at)
        return noRun;
    const auto k = (std::size_t) (it - starts.begin());
    return runs.runSize (k) == size && std::equal (notes, notes + size, runs.runNotes (k), sameUndoNote) ? k : noRun;
}

void writeAll (const DocumentTextCache::Pieces& pieces, juce::OutputStream& out)
{
    for (const auto& piece : pieces)
        out.write (piece->bytes.getData(), piece->bytes.getSize());
}
} // namespace

std::size_t DocumentTextCache::writeNotes (Sonvale::NoteListView now, const NotesSinceCopy& known, Pieces& out)
{
    // The copy of the notes: runs known unchanged are the earlier copy's
    // blocks; the others are this cache's last copy's blocks where equal.
    static const UndoNoteRuns none;
    static const UndoNoteRuns::ChangedRange anywhere = [] (std::size_t, std::size_t) { return true; };
    const auto& knownCopy = known.copy != nullptr ? *known.copy : none;
    const auto& changed = known.changed ? known.changed : anywhere;
    UndoNoteRuns copy;
    if (known.copy == nullptr && ! notes.empty())
    {
        // Nothing known: the notes are compared with the last copy from both
        // ends, and what lies between is taken as cut anew, so an add or a
        // delete keeps every run after it (at its new place) and its text.
        const auto prevSize = notes.size();
        const auto common = std::min (prevSize, now.size());
        std::size_t front = 0, back = 0;
        for (auto it = notes.begin(); front < common && sameUndoNote (*it, now[front]); ++it)
            ++front;
        while (back < common - front && sameUndoNote (notes[prevSize - 1 - back], now[now.size() - 1 - back]))
            ++back;
        static const UndoNoteRuns::ChangedRange nowhere = [] (std::size_t, std::size_t) { return false; };
        Sonvale::NoteSplice splice;
        if (front + back < prevSize || front + back < now.size())
            splice = { front, prevSize - front - back, now.size() - front - back };
        copy.capture (now, &notes, notes, nowhere, splice);
    }
    else if (known.hasSplice)
        copy.capture (now, &notes, knownCopy, changed, known.splice);
    else
        copy.capture (now, &notes, knownCopy, changed);

    // A run whose block the last copy held too is the same notes: its piece
    // holds their text.
    const auto byBlock = runsByBlock (notes.runCount(), [this] (std::size_t k) { return notes.runNotes (k); });

    const auto prevCount = (std::ptrdiff_t) notes.size();
    const auto prevAt = [this] (std::size_t j) -> const Sonvale::Note& { return notes[j]; };
    // The last copy's position of a note with this id.
    const auto byId = [&] (const Sonvale::Note& item) -> std::ptrdiff_t {
        const auto it = noteById.find (item.id);
        if (it == noteById.end())
            return -1;
        const auto run = runBeginningBefore (byBlock, it->second);
        if (run == noRun)
            return -1;
        const auto offset = (reinterpret_cast<std::uintptr_t> (it->second) - reinterpret_cast<std::uintptr_t> (notes.runNotes (run)))
                            / sizeof (Sonvale::Note);
        return offset < notes.runSize (run) ? (std::ptrdiff_t) (noteStarts[run] + offset) : -1;
    };
    const auto runCount = copy.runCount();
    std::vector<bool> runKept (notePieces.size(), false), runNew (runCount, false);
    Pieces pieces;
    std::vector<std::size_t> starts, bytes;
    pieces.reserve (runCount);
    starts.reserve (runCount);
    bytes.reserve (runCount);
    std::ptrdiff_t shift = 0; // prev position - now position of the last note found
    std::size_t written = 0, lookedAt = 0, total = 0;
    PieceWriter writer;
    for (std::size_t k = 0; k < runCount; ++k)
    {
        const auto begin = copy.runStart (k);
        const auto size = copy.runSize (k);
        starts.push_back (begin);
        if (const auto old = runBeginningAt (byBlock, copy.runNotes (k)); old != noRun)
        {
            runKept[old] = true;
            pieces.push_back (notePieces[old]);
            bytes.push_back (noteBytes[old]);
            total += noteBytes[old];
            shift = (std::ptrdiff_t) noteStarts[old] - (std::ptrdiff_t) begin;
            continue;
        }
        runNew[k] = true;
        // A block the last copy did not hold (a run an earlier capture
        // made) is the last copy's run where their notes are equal.
        if (const auto old = runSameAt (notes, noteStarts, (std::ptrdiff_t) begin + shift, copy.runNotes (k), size); old != noRun)
        {
            pieces.push_back (notePieces[old]);
            bytes.push_back (noteBytes[old]);
            total += noteBytes[old];
            lookedAt += size;
            continue;
        }
        writer.start (begin, size * 256 + 1024, size);
        for (auto i = begin; i < begin + size; ++i)
        {
            const auto& item = now[i];
            const auto found = findEqual (item, (std::ptrdiff_t) i + shift, prevCount, prevAt, sameUndoNote, byId);
            if (found >= 0)
            {
                const auto text = itemText (notePieces, noteStarts, (std::size_t) found);
                writer.take (text.bytes, text.size);
                shift = found - (std::ptrdiff_t) i;
            }
            else
            {
                writer.writeFresh (item);
                ++written;
            }
        }
        lookedAt += size;
        pieces.push_back (writer.finish());
        bytes.push_back (pieces.back()->bytes.getSize());
        total += bytes.back();
    }
    out.insert (out.end(), pieces.begin(), pieces.end());

    // The id map follows the blocks: those of runs no longer held leave it,
    // those of new runs enter it (a repeated id keeps its first note).
    for (std::size_t k = 0; k < runKept.size(); ++k)
        if (! runKept[k])
            for (std::size_t i = 0, end = notes.runSize (k); i < end; ++i)
            {
                const auto* n = notes.runNotes (k) + i;
                if (const auto it = noteById.find (n->id); it != noteById.end() && it->second == n)
                    noteById.erase (it);
            }
    for (std::size_t k = 0; k < runCount; ++k)
        if (runNew[k])
            for (std::size_t i = 0, end = copy.runSize (k); i < end; ++i)
                noteById.emplace (copy.runNotes (k)[i].id, copy.runNotes (k) + i);
    notes = std::move (copy);
    notePieces = std::move (pieces);
    noteStarts = std::move (starts);
    noteBytes = std::move (bytes);
    lastNotesWritten = written;
    lastNotesLookedAt = lookedAt;
    return total;
}

void DocumentTextCache::writeNotes (Sonvale::NoteListView now, const UndoNoteRuns* shareWith, juce::OutputStream& out)
{
    Pieces pieces;
    writeNotes (now, NotesSinceCopy { shareWith, {}, false, {} }, pieces);
    writeAll (pieces, out);
}

std::size_t DocumentTextCache::writeLinks (const std::vector<Sonvale::HarmonicLink>& now, const LinksSinceCopy& known, Pieces& out)
{
    // Equal bytes are equal values; padding-free, so equal values are equal bytes.
    static_assert (sizeof (Sonvale::HarmonicLink) == 6 * sizeof (std::int32_t));
    const auto same = [] (const Sonvale::HarmonicLink& a, const Sonvale::HarmonicLink& b) {
        return std::memcmp (&a, &b, sizeof (a)) == 0;
    };
    // Runs of the last copy found whole among the links keep their blocks;
    // told of an earlier copy, its runs known equal are taken unread and
    // only those between are compared.
    UndoRecordRuns<Sonvale::HarmonicLink> copy;
    if (known.copy != nullptr && ! known.copy->empty())
        copy.capture (now, known.copy, known.sameFront, known.sameBack);
    else
        copy.capture (now, links.empty() ? nullptr : &links);
    const auto byBlock = runsByBlock (links.runCount(), [this] (std::size_t k) { return links.runRecords (k); });

    const auto prevCount = (std::ptrdiff_t) links.size();
    const auto prevAt = [this] (std::size_t j) -> const Sonvale::HarmonicLink& { return links[j]; };
    std::ptrdiff_t expected = 0; // where the link looked for was expected
    const auto linkNear = [&] (const Sonvale::HarmonicLink& item) -> std::ptrdiff_t {
        const auto from = std::max<std::ptrdiff_t> (0, expected - linkSearchReach);
        const auto to = std::min<std::ptrdiff_t> (prevCount, expected + linkSearchReach + 1);
        for (auto k = from; k < to; ++k)
            if (links[(std::size_t) k].id == item.id)
                return k;
        return -1;
    };
    const auto runCount = copy.runCount();
    Pieces pieces;
    std::vector<std::size_t> starts, bytes;
    pieces.reserve (runCount);
    starts.reserve (runCount);
    bytes.reserve (runCount);
    PieceWriter writer;
    std::ptrdiff_t shift = 0; // prev position - now position of the last link found
    std::size_t written = 0, total = 0;
    for (std::size_t k = 0; k < runCount; ++k)
    {
        const auto begin = copy.runStart (k);
        const auto size = copy.runSize (k);
        starts.push_back (begin);
        if (const auto old = runBeginningAt (byBlock, copy.runRecords (k)); old != noRun)
        {
            pieces.push_back (linkPieces[old]);
            bytes.push_back (linkBytes[old]);
            total += linkBytes[old];
            shift = (std::ptrdiff_t) linkStarts[old] - (std::ptrdiff_t) begin;
            continue;
        }
        // A block of the earlier copy the last one did not hold (a run the
        // last edit made) is the last copy's run where their links are equal.
        if (const auto old = runEqualAt (links, linkStarts, (std::ptrdiff_t) begin + shift, now.data() + begin, size); old != noRun)
        {
            pieces.push_back (linkPieces[old]);
            bytes.push_back (linkBytes[old]);
            total += linkBytes[old];
            continue;
        }
        writer.start (begin, size * 128 + 1024, size);
        for (auto i = begin; i < begin + size; ++i)
        {
            const auto j = (std::ptrdiff_t) i + shift;
            expected = j;
            const auto found = findEqual (now[i], j, prevCount, prevAt, same, linkNear);
            if (found >= 0)
            {
                const auto text = itemText (linkPieces, linkStarts, (std::size_t) found);
                writer.take (text.bytes, text.size);
                shift = found - (std::ptrdiff_t) i;
            }
            else
            {
                juce::XmlElement e (linkTag);
                writeLinkXml (e, now[i]);
                writer.writeFresh (e);
                ++written;
            }
        }
        pieces.push_back (writer.finish());
        bytes.push_back (pieces.back()->bytes.getSize());
        total += bytes.back();
    }
    out.insert (out.end(), pieces.begin(), pieces.end());
    links = std::move (copy);
    linkPieces = std::move (pieces);
    linkStarts = std::move (starts);
    linkBytes = std::move (bytes);
    lastLinksWritten = written;
    return total;
}

void DocumentTextCache::writeLinks (const std::vector<Sonvale::HarmonicLink>& now, juce::OutputStream& out)
{
    Pieces pieces;
    writeLinks (now, pieces);
    writeAll (pieces, out);
}

const DocumentPieces::SharedPiece& DocumentTextCache::clipNotesPiece (const Sonvale::ClipNotes& notes, const ClipEntry* before)
{
    auto& held = clipNotePieces[notes.revision()];
    auto& piece = held.now;
    if (piece != nullptr)
        return piece;
    if (held.last != nullptr)
    {
        piece = held.last;
        return piece;
    }
    // The notes the clip had: each note equal to one of them takes its text.
    // Edits keep most notes where they were, so the equal front and back are
    // taken in two copies and only what lies between is looked at note by note.
    const bool known = before != nullptr && before->notes != nullptr && before->notes->ends.size() == before->notesWritten.size();
    const auto* old = known ? &before->notesWritten : nullptr;
    const auto oldCount = known ? old->size() : std::size_t { 0 };
    const auto count = notes.size();
    std::size_t front = 0, back = 0;
    const auto common = std::min (count, oldCount);
    while (front < common && Sonvale::sameClipNote ((*old)[front], notes[front]))
        ++front;
    while (back < common - front && Sonvale::sameClipNote ((*old)[oldCount - 1 - back], notes[count - 1 - back]))
        ++back;

    auto fresh = std::make_shared<Piece>();
    fresh->ends.reserve (count);
    std::size_t written = 0;
    {
        fresh->bytes.ensureSize (known ? before->notes->bytes.getSize() + 1024 : count * 128);
        juce::MemoryOutputStream stream (fresh->bytes, false);
        // The old notes [from, to) as they were written.
        const auto take = [&] (std::size_t from, std::size_t to) {
            if (from == to)
                return;
            const auto& ends = before->notes->ends;
            const auto begin = from == 0 ? std::uint32_t { 0 } : ends[from - 1];
            const auto at = (std::uint32_t) stream.getPosition();
            stream.write (static_cast<const char*> (before->notes->bytes.getData()) + begin, ends[to - 1] - begin);
            for (auto k = from; k < to; ++k)
                fresh->ends.push_back (at + (ends[k] - begin));
        };
        take (0, front);
        std::unordered_map<std::int32_t, std::size_t> oldAt; // of the old notes between, made when first asked
        const auto byId = [&] (const Sonvale::ClipNote& note) -> std::ptrdiff_t {
            if (oldAt.empty())
                for (auto j = front; j < oldCount - back; ++j)
                    oldAt.emplace ((*old)[j].id, j); // the first of an id
            const auto it = oldAt.find (note.id);
            return it == oldAt.end() ? -1 : (std::ptrdiff_t) it->second;
        };
        const auto oldAtPosition = [old] (std::size_t j) -> const Sonvale::ClipNote& { return (*old)[j]; };
        const auto same = [] (const Sonvale::ClipNote& a, const Sonvale::ClipNote& b) { return Sonvale::sameClipNote (a, b); };
        std::ptrdiff_t shift = 0; // old position - position now of the last note found
        std::string text;
        for (auto i = front; i < count - back; ++i)
        {
            const auto& note = notes[i];
            const auto found = known ? findEqual (note, (std::ptrdiff_t) i + shift, (std::ptrdiff_t) oldCount, oldAtPosition, same, byId)
                                     : std::ptrdiff_t { -1 };
            if (found >= 0)
            {
                take ((std::size_t) found, (std::size_t) found + 1);
                shift = found - (std::ptrdiff_t) i;
                continue;
            }
            text.clear();
            if (StateSerializer::Detail::appendClipNoteText (text, note))
                stream.write (text.data(), text.size());
            else
            {
                juce::XmlElement e (clipNoteTag);
                StateSerializer::Detail::writeClipNoteXml (e, note);
                writeElementText (e, stream);
            }
            fresh->ends.push_back ((std::uint32_t) stream.getPosition());
            ++written;
        }
        take (oldCount - back, oldCount);
    }
    clipNotesWrittenNow += written;
    piece = std::move (fresh);
    return piece;
}

DocumentTextCache::ClipText DocumentTextCache::clipText (const Sonvale::Clip& clip, WriteContext& w)
{
    const auto same = [&clip] (const ClipEntry& e) {
        return e.notesRevision == clip.notes.revision() && e.noteCount == clip.notes.size()
               && sameClipElementBesideNotes (clip, e.fields);
    };
    auto& held = clips[clip.id];
    auto& now = held.now;
    const auto* last = held.last.get();
    std::shared_ptr<const ClipEntry> entry;
    if (now != nullptr && same (*now))
        entry = now; // a second clip of the id, equal to the first
    else if (last != nullptr && same (*last))
        entry = held.last;
    if (entry != nullptr)
    {
        if (entry->notes != nullptr)
            if (auto& piece = clipNotePieces[entry->notesRevision].now; piece == nullptr)
                piece = entry->notes;
    }
    else
    {
        auto fresh = std::make_shared<ClipEntry>();
        fresh->fields = zibro::undo::clipBesideNotes (clip);
        fresh->notesRevision = clip.notes.revision();
        fresh->noteCount = clip.notes.size();
        std::vector<ClipNoteStandIn> standIns;
        WriteContext inner { w.session, w.context, w.includeUndoHistory, nullptr, &standIns };
        auto e = clipElement (clip, inner);
        auto headPiece = std::make_shared<Piece>();
        auto tailPiece = standIns.empty() ? nullptr : std::make_shared<Piece>();
        {
            juce::MemoryOutputStream head (headPiece->bytes, false);
            std::optional<juce::MemoryOutputStream> tailText;
            if (standIns.empty())
                e->writeTo (head, elementFormat());
            else
            {
                auto& tail = tailText.emplace (tailPiece->bytes, false);
                // The element's text around its notes' stand-in (one of its children).
                std::vector<std::unique_ptr<juce::XmlElement>> children;
                while (auto* child = e->getFirstChildElement())
                {
                    e->removeChildElement (child, false);
                    children.emplace_back (child);
                }
                juce::MemoryOutputStream alone;
                e->writeTo (alone, elementFormat());
                head.write (alone.getData(), alone.getDataSize() - 2); // less its "/>"
                head.writeByte ('>');
                auto* out = &head;
                for (const auto& child : children)
                    if (child.get() == standIns.front().element)
                        out = &tail;
                    else
                        child->writeTo (*out, elementFormat());
                tail << "</" << e->getTagName() << ">";
                fresh->notes = clipNotesPiece (clip.notes, last);
                fresh->notesWritten = clip.notes;
            }
        }
        fresh->head = std::move (headPiece);
        fresh->tail = std::move (tailPiece);
        ++clipsWrittenNow;
        entry = std::move (fresh);
    }
    if (now == nullptr)
        now = entry;
    lastClip = std::move (entry);
    return { lastClip->head, lastClip->notes, lastClip->tail };
}

const juce::MemoryBlock& DocumentTextCache::trackHead (const Sonvale::Track& track, std::size_t position, WriteContext& w)
{
    const bool keepable = track.vst3PluginId.isEmpty();
    if (trackHeadsNow.empty())
        trackHeadsNow.reserve (trackHeads.size());
    auto* now = keepable ? &trackHeadsNow[track.id] : nullptr;
    std::shared_ptr<const TrackEntry> entry;
    if (now != nullptr)
    {
        if (*now != nullptr && zibro::undo::sameTrackFields (track, (*now)->fields))
            entry = *now;
        else if (const auto it = trackHeads.find (track.id); it != trackHeads.end() && zibro::undo::sameTrackFields (track, it->second->fields))
            entry = it->second;
    }
    if (entry == nullptr)
    {
        auto fresh = std::make_shared<TrackEntry>();
        if (keepable)
            fresh->fields = zibro::undo::trackBesideClips (track);
        juce::XmlElement e ("Track");
        writeTrackElementAttributes (e, position, track, w);
        juce::MemoryOutputStream alone;
        e.writeTo (alone, elementFormat());
        fresh->head.replaceAll (alone.getData(), alone.getDataSize() - 2); // less its "/>"
        ++trackHeadsWrittenNow;
        entry = std::move (fresh);
    }
    if (now != nullptr && *now == nullptr)
        *now = entry;
    lastTrack = std::move (entry);
    return lastTrack->head;
}

void DocumentTextCache::endClips()
{
    trackHeads = std::exchange (trackHeadsNow, {});
    lastTrack = nullptr;
    lastTrackHeadsWritten = std::exchange (trackHeadsWrittenNow, 0);
    const auto keepUsed = [] (auto& map) {
        for (auto it = map.begin(); it != map.end();)
            if (it->second.now == nullptr)
                it = map.erase (it);
            else
            {
                it->second.last = std::move (it->second.now);
                ++it;
            }
    };
    keepUsed (clips);
    keepUsed (clipNotePieces);
    lastClip = nullptr;
    lastClipsWritten = std::exchange (clipsWrittenNow, 0);
    lastClipNotesWritten = std::exchange (clipNotesWrittenNow, 0);
}

DocumentPieces::SharedPiece DocumentTextCache::parameterTreePiece (WriteContext& w)
{
    // Floats compared bit for bit: a value written equal is the same text.
    const auto sameValues = [] (const StateSession::ParameterTreeMark& a, const StateSession::ParameterTreeMark& b) {
        return a.values.size() == b.values.size()
               && std::memcmp (a.values.data(), b.values.data(), a.values.size() * sizeof (float)) == 0;
    };
    StateSession::ParameterTreeMark before;
    lastParameterTreeReused = false;
    if (! w.session.parameterTreeMark (before))
    {
        parameterPiece = nullptr;
        return nullptr;
    }
    if (parameterPiece != nullptr && before.treeChanges == parameterMark.treeChanges && sameValues (before, parameterMark))
    {
        lastParameterTreeReused = true;
        return parameterPiece;
    }
    auto fresh = std::make_shared<Piece>();
    {
        juce::MemoryOutputStream stream (fresh->bytes, false);
        ChildSink sink;
        zibro::state::writeParameterTree (sink, w);
        for (const auto& child : sink.take())
            child->writeTo (stream, elementFormat());
    }
    // Kept only when no value moved while the tree was read: the mark after
    // it then tells the tree as written.
    StateSession::ParameterTreeMark after;
    const bool keep = w.session.parameterTreeMark (after) && sameValues (before, after);
    parameterPiece = keep ? fresh : nullptr;
    parameterMark = std::move (after);
    return fresh;
}

void DocumentTextCache::clear()
{
    *this = DocumentTextCache {};
}
} // namespace zibro::state
