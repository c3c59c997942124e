/*
 * Compares two sets of note details field by field and gives a note a block of its own before it
 * is written. The overloads of same() cover each kind of field, and sameNoteDetails joins them
 * over the DETAIL entries of the field list. assign() uses that comparison to hold no block for
 * default values; edit() and assign() both read the reference count to choose between writing in
 * place and making a new block.
 */
#include "model/NoteDetails.h"

#include <bit>
#include <type_traits>

namespace Sonvale
{
namespace
{
bool same (float a, float b) noexcept { return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b); }
bool same (double a, double b) noexcept { return std::bit_cast<uint64_t> (a) == std::bit_cast<uint64_t> (b); }
template <typename T>
    requires std::is_integral_v<T>
bool same (T a, T b) noexcept
{
    return a == b;
}
// Copies share the text of the strings they were copied from.
bool same (const juce::String& a, const juce::String& b) noexcept
{
    return a.getCharPointer().getAddress() == b.getCharPointer().getAddress() || a == b;
}
bool same (const NoteVibratoParams& a, const NoteVibratoParams& b) noexcept
{
    return same (a.length, b.length) && same (a.period, b.period) && same (a.depth, b.depth)
           && same (a.fadeIn, b.fadeIn) && same (a.fadeOut, b.fadeOut) && same (a.shift, b.shift)
           && same (a.drift, b.drift);
}
bool same (const PitchBendPoint& a, const PitchBendPoint& b) noexcept
{
    return same (a.pos, b.pos) && same (a.semi, b.semi) && same (a.tension, b.tension) && same (a.sCurve, b.sCurve)
           && same (a.vibDepth, b.vibDepth) && same (a.vibRate, b.vibRate) && same (a.vibWave, b.vibWave)
           && same (a.vibFade, b.vibFade) && same (a.vibFadeOut, b.vibFadeOut);
}
bool same (const PitchOverridePoint& a, const PitchOverridePoint& b) noexcept
{
    return same (a.p, b.p) && same (a.hz, b.hz) && same (a.frozen, b.frozen);
}
bool same (const WarpMarker& a, const WarpMarker& b) noexcept
{
    return same (a.sampleTime, b.sampleTime) && same (a.beatPos, b.beatPos);
}
template <typename A, typename B>
bool same (const std::pair<A, B>& a, const std::pair<A, B>& b) noexcept
{
    return same (a.first, b.first) && same (a.second, b.second);
}
// Recurses through nested lists, such as envelopes of point pairs. Element overloads must be
// declared above this one, or the call in its loop may not find them.
template <typename List>
    requires requires (const List& l) { l.size(); l[0]; typename List::value_type; }
bool same (const List& a, const List& b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (! same (a[i], b[i]))
            return false;
    return true;
}
} // namespace

const NoteDetails& NoteDetails::defaults() noexcept
{
    static const NoteDetails values;
    return values;
}

bool sameNoteDetails (const NoteDetails& a, const NoteDetails& b) noexcept
{
    if (&a == &b)
        return true;
#define SONVALE_SAME_NOTE_DETAIL(type, name, ...) &&same (a.name, b.name)
    // Expands to true && same (a.vibrato, b.vibrato) && ..., stopping at the first difference; the
    // leading true gives the first && its left operand.
    return true SONVALE_NOTE_FIELDS (SONVALE_SKIP_NOTE_FIELD, SONVALE_SKIP_NOTE_FIELD, SONVALE_SKIP_NOTE_FIELD,
                                     SONVALE_SAME_NOTE_DETAIL);
#undef SONVALE_SAME_NOTE_DETAIL
}

// A count of 1 means no other holder, so the block is written in place. With a count of 3, the
// copy starts at 1 and the old block drops to 2.
NoteDetails& SharedNoteDetails::edit()
{
    if (block == nullptr)
        block = new Block();
    else if (block->references.load (std::memory_order_acquire) != 1)
    {
        // Copied before the shared block is let go, so a failure keeps it.
        auto* own = new Block { { 1 }, block->values };
        // Another holder may have let go since the count was read; release() then frees the old
        // block.
        release();
        block = own;
    }
    return block->values;
}

void SharedNoteDetails::assign (NoteDetails values)
{
    if (sameNoteDetails (values, NoteDetails::defaults()))
        reset();
    else if (block != nullptr && block->references.load (std::memory_order_acquire) == 1)
        block->values = std::move (values);
    else
    {
        // Allocated before release(), so a failed allocation leaves the current block held.
        auto* own = new Block { { 1 }, std::move (values) };
        release();
        block = own;
    }
}
} // namespace Sonvale
