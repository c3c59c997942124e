#include "state/DocumentTextCache.h"

#include "state/DocumentElements.h"
#include "state/NoteCodec.h"

#include <cstring>

namespace zibro::state
{
namespace
{
const juce::Identifier noteTag ("Note"), linkTag ("Link");

const juce::XmlElement::TextFormat& elementFormat()
{
    // One element as the document's single-line writer puts it inside its parent.
    static const auto format = juce::XmlElement::TextFormat().singleLine().withoutHeader();
    return format;
}

// The text of the elements of `now` into `text` (ends: where each ends),
// taking the text of an equal item of `prev` where one is found. `sharedRun`
// gives, for a position, how many items from it are known equal to
// those at the same place of `prev` without a compare. Returns how many were
// written afresh.
template <typename Item, typename Prev, typename Same, typename SharedRun, typename Write>
std::size_t reuseOrWrite (const std::vector<Item>& now, const Prev& prev, const juce::MemoryBlock& prevText,
                          const std::vector<std::size_t>& prevEnds, Same&& same, SharedRun&& sharedRun, Write&& write,
                          juce::MemoryOutputStream& text, std::vector<std::size_t>& ends)
{
    jassert (prev.size() == prevEnds.size());
    const auto* prevBytes = static_cast<const char*> (prevText.getData());
    const auto count = now.size();
    const auto prevCount = (std::ptrdiff_t) prevEnds.size();
    const auto startOf = [&prevEnds] (std::size_t j) { return j == 0 ? std::size_t { 0 } : prevEnds[j - 1]; };

    // Consecutive items taken from consecutive text are copied at once.
    std::size_t pendingBegin = 0, pendingEnd = 0;
    const auto flush = [&] {
        if (pendingEnd > pendingBegin)
            text.write (prevBytes + pendingBegin, pendingEnd - pendingBegin);
        pendingBegin = pendingEnd = 0;
    };
    const auto take = [&] (std::size_t j) {
        const auto begin = startOf (j), end = prevEnds[j];
        if (pendingEnd != begin || pendingEnd == pendingBegin)
        {
            flush();
            pendingBegin = begin;
        }
        pendingEnd = end;
        ends.push_back ((std::size_t) text.getPosition() + (pendingEnd - pendingBegin));
    };

    std::unordered_map<std::int32_t, std::size_t> byId;
    bool indexed = false;
    std::ptrdiff_t shift = 0; // prev position - now position of the last item found
    std::size_t written = 0;
    ends.reserve (count);
    for (std::size_t i = 0; i < count;)
    {
        if (shift == 0)
            if (const auto run = sharedRun (i); run > 0)
            {
                for (std::size_t k = 0; k < run; ++k)
                    take (i + k);
                i += run;
                continue;
            }
        const auto& item = now[i];
        const auto sameAt = [&] (std::ptrdiff_t j) { return j >= 0 && j < prevCount && same (prev[(std::size_t) j], item); };
        const auto j = (std::ptrdiff_t) i + shift;
        std::ptrdiff_t found = -1;
        if (sameAt (j))
            found = j;
        else if (! (j >= 0 && j < prevCount && prev[(std::size_t) j].id == item.id)) // else changed in place
        {
            if (sameAt (j + 1))
                found = j + 1;
            else if (sameAt (j - 1))
                found = j - 1;
            else
            {
                if (! indexed)
                {
                    byId.reserve ((std::size_t) prevCount);
                    for (std::ptrdiff_t k = 0; k < prevCount; ++k)
                        byId.emplace (prev[(std::size_t) k].id, (std::size_t) k);
                    indexed = true;
                }
                if (const auto it = byId.find (item.id); it != byId.end() && sameAt ((std::ptrdiff_t) it->second))
                    found = (std::ptrdiff_t) it->second;
            }
        }
        if (found >= 0)
        {
            take ((std::size_t) found);
            shift = found - (std::ptrdiff_t) i;
        }
        else
        {
            flush();
            juce::XmlElement e (write.tag);
            write.fill (e, item);
            e.writeTo (text, elementFormat());
            ends.push_back ((std::size_t) text.getPosition());
            ++written;
        }
        ++i;
    }
    flush();
    return written;
}

template <typename Fill>
struct Writer
{
    const juce::Identifier& tag;
    Fill fill;
};

template <typename Fill>
Writer<Fill> writerOf (const juce::Identifier& tag, Fill fill)
{
    return { tag, fill };
}
} // namespace

void DocumentTextCache::writeNotes (const std::vector<Sonvale::Note>& now, const UndoNoteRuns* shareWith, juce::OutputStream& out)
{
    // The copy of the notes: runs equal to the last copy's are its blocks
    // (so their text is known without a compare), else those of shareWith.
    static const UndoNoteRuns none;
    UndoNoteRuns copy;
    copy.capture (now, &notes, shareWith != nullptr ? *shareWith : none, [] (std::size_t, std::size_t) { return true; });

    // Runs may be of any length (adds and deletes cut them anew): a run is
    // known only where both copies hold its block at the same place.
    const auto sharedRun = [&] (std::size_t i) { return copy.sameBlockAt (notes, i); };

    juce::MemoryBlock text;
    text.ensureSize (noteText.getSize() + 4096);
    std::vector<std::size_t> ends;
    {
        juce::MemoryOutputStream stream (text, false);
        lastNotesWritten = reuseOrWrite (now, notes, noteText, noteEnds, sameUndoNote, sharedRun,
                                         writerOf (noteTag, [] (juce::XmlElement& e, const Sonvale::Note& n) {
                                             StateSerializer::Detail::writeNoteXml (e, n);
                                         }),
                                         stream, ends);
    }
    out.write (text.getData(), text.getSize());
    notes = std::move (copy);
    noteText = std::move (text);
    noteEnds = std::move (ends);
}

void DocumentTextCache::writeLinks (const std::vector<Sonvale::HarmonicLink>& now, juce::OutputStream& out)
{
    // Equal bytes are equal values; padding-free, so equal values are equal bytes.
    static_assert (sizeof (Sonvale::HarmonicLink) == 6 * sizeof (std::int32_t));
    const auto same = [] (const Sonvale::HarmonicLink& a, const Sonvale::HarmonicLink& b) {
        return std::memcmp (&a, &b, sizeof (a)) == 0;
    };
    juce::MemoryBlock text;
    text.ensureSize (linkText.getSize() + 4096);
    std::vector<std::size_t> ends;
    {
        juce::MemoryOutputStream stream (text, false);
        lastLinksWritten = reuseOrWrite (now, links, linkText, linkEnds, same, [] (std::size_t) { return std::size_t { 0 }; },
                                         writerOf (linkTag, writeLinkXml), stream, ends);
    }
    out.write (text.getData(), text.getSize());
    links = now;
    linkText = std::move (text);
    linkEnds = std::move (ends);
}

void DocumentTextCache::clear()
{
    *this = DocumentTextCache {};
}
} // namespace zibro::state
