#pragma once

// A packed session document held as a list of immutable text pieces. Copies
// share the pieces (they are never written once made), so the documents of
// many undo entries one edit apart hold their common text once. The pieces
// are joined into one block only where a whole document is read.
//
// Message thread (or the one thread that writes the documents); a document
// may be read from any thread once made, as nothing in it changes.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zibro::state
{
class DocumentPieces
{
public:
    struct Piece
    {
        juce::MemoryBlock bytes;
        // Where each item (a note or link element) written into the piece
        // ends; empty for pieces that are not a run of items.
        std::vector<std::uint32_t> ends;
    };
    using SharedPiece = std::shared_ptr<const Piece>;

    DocumentPieces() = default;
    // The whole document in one piece.
    explicit DocumentPieces (const juce::MemoryBlock& whole);

    void append (SharedPiece piece);
    // Replaces everything with these pieces.
    void assign (std::vector<SharedPiece> pieces);
    // The same, for pieces none of them empty whose bytes come to `totalBytes`
    // (told, as reading the size of pieces shared with earlier documents
    // touches memory the writer need not).
    void assign (std::vector<SharedPiece> pieces, std::size_t totalBytes);

    std::size_t getSize() const noexcept { return total; }
    bool isEmpty() const noexcept { return total == 0; }
    void reset() noexcept;

    std::size_t pieceCount() const noexcept { return pieces.size(); }
    const SharedPiece& pieceAt (std::size_t k) const noexcept { return pieces[k]; }

    // The document as one contiguous block.
    juce::MemoryBlock joined() const;
    void joinInto (juce::MemoryBlock& out) const;
    operator juce::MemoryBlock() const { return joined(); }
    // As juce::MemoryBlock::toString of the joined block.
    juce::String toString() const;

private:
    std::vector<SharedPiece> pieces;
    std::size_t total = 0;
};
} // namespace zibro::state
