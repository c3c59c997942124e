/*
 * Holds a document as shared pieces with a running byte total, and copies them into one block only
 * when a whole document is asked for. Both joined() and toString() go through joinInto(), which
 * sizes its output from that total, so every change to the list has to keep the two in step.
 */
#include "state/DocumentPieces.h"

#include <algorithm>
#include <cstring>

namespace zibro::state
{
DocumentPieces::DocumentPieces (const juce::MemoryBlock& whole)
{
    if (whole.getSize() > 0)
    {
        auto piece = std::make_shared<Piece>();
        piece->bytes = whole;
        append (std::move (piece));
    }
}

void DocumentPieces::append (SharedPiece piece)
{
    if (piece == nullptr || piece->bytes.getSize() == 0)
        return;
    // The size is added before the move, which leaves the pointer null.
    total += piece->bytes.getSize();
    pieces.push_back (std::move (piece));
}

void DocumentPieces::assign (std::vector<SharedPiece> next)
{
    reset();
    pieces.reserve (next.size());
    for (auto& piece : next)
        append (std::move (piece));
}

void DocumentPieces::assign (std::vector<SharedPiece> next, std::size_t totalBytes)
{
    pieces = std::move (next);
    // Must be the exact sum: pieces of 10 and 5 bytes need 15, or joinInto() sizes its block
    // wrongly.
    total = totalBytes;
    jassert (std::none_of (pieces.begin(), pieces.end(), [] (const SharedPiece& p) { return p == nullptr || p->bytes.isEmpty(); }));
}

void DocumentPieces::reset() noexcept
{
    pieces.clear();
    pieces.shrink_to_fit();
    total = 0;
}

void DocumentPieces::joinInto (juce::MemoryBlock& out) const
{
    // Left uncleared, as the loop fills every byte.
    out.setSize (total, false);
    auto* to = static_cast<char*> (out.getData());
    for (const auto& piece : pieces)
    {
        std::memcpy (to, piece->bytes.getData(), piece->bytes.getSize());
        to += piece->bytes.getSize();
    }
}

juce::MemoryBlock DocumentPieces::joined() const
{
    juce::MemoryBlock out;
    joinInto (out);
    return out;
}

juce::String DocumentPieces::toString() const
{
    return joined().toString();
}
} // namespace zibro::state
