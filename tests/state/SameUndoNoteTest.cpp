// The undo note compare, word by word under a mask, held to a plain compare
// of each field's bytes (the ranges a constructor writes, found the same way)
// over random one-bit changes anywhere in a note, padding included.

#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <vector>

namespace
{
using Sonvale::Note;

// The ranges of a record's bytes before `End` that its constructor writes.
template <typename Record>
std::vector<std::pair<std::size_t, std::size_t>> writtenRanges (std::size_t plain)
{
    alignas (Record) unsigned char zeros[sizeof (Record)];
    alignas (Record) unsigned char ones[sizeof (Record)];
    std::memset (zeros, 0x00, sizeof zeros);
    std::memset (ones, 0xff, sizeof ones);
    auto* a = new (zeros) Record;
    auto* b = new (ones) Record;
    std::vector<std::pair<std::size_t, std::size_t>> found;
    for (std::size_t i = 0; i < plain; ++i)
        if (zeros[i] == ones[i])
        {
            if (! found.empty() && found.back().second == i)
                ++found.back().second;
            else
                found.push_back ({ i, i + 1 });
        }
    a->~Record();
    b->~Record();
    return found;
}

template <typename Record>
bool sameRanges (const Record& a, const Record& b, const std::vector<std::pair<std::size_t, std::size_t>>& ranges)
{
    const auto* pa = reinterpret_cast<const unsigned char*> (&a);
    const auto* pb = reinterpret_cast<const unsigned char*> (&b);
    for (const auto& [begin, end] : ranges)
        if (std::memcmp (pa + begin, pb + begin, end - begin) != 0)
            return false;
    return true;
}

template <typename List>
bool sameBytesOf (const List& a, const List& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (a[0])) == 0);
}

// The plain bytes of a note end at its bend list, those of its details at the lyrics.
std::size_t notePlainEnd() { return offsetof (Note, pitchBendPoints); }
std::size_t detailsPlainEnd() { return offsetof (Sonvale::NoteDetails, lyrics); }

bool plainSame (const Note& a, const Note& b)
{
    static const auto noteRanges = writtenRanges<Note> (notePlainEnd());
    static const auto detailRanges = writtenRanges<Sonvale::NoteDetails> (detailsPlainEnd());
    if (! sameRanges (a, b, noteRanges) || ! sameBytesOf (a.pitchBendPoints, b.pitchBendPoints))
        return false;
    const auto& da = a.details();
    const auto& db = b.details();
    if (! sameRanges (da, db, detailRanges))
        return false;
    if (da.lyrics != db.lyrics || da.phonemes != db.phonemes || da.language != db.language || da.utauFlags != db.utauFlags
        || da.utauVoiceColor != db.utauVoiceColor || da.samplePath != db.samplePath)
        return false;
    if (! (sameBytesOf (da.originalPitchBendPoints, db.originalPitchBendPoints)
           && sameBytesOf (da.phonemeDurations, db.phonemeDurations) && sameBytesOf (da.userPitchOverrides, db.userPitchOverrides)
           && sameBytesOf (da.blobMuted, db.blobMuted) && sameBytesOf (da.blobTimescales, db.blobTimescales)
           && sameBytesOf (da.warpMarkers, db.warpMarkers) && da.blobGainEnvelopes.size() == db.blobGainEnvelopes.size()))
        return false;
    for (std::size_t i = 0; i < da.blobGainEnvelopes.size(); ++i)
        if (! sameBytesOf (da.blobGainEnvelopes[i], db.blobGainEnvelopes[i]))
            return false;
    return true;
}
} // namespace

TEST (SameUndoNote, AgreesWithAFieldByFieldCompareOverRandomOneBitChanges)
{
    std::mt19937 rng (9);
    int differing = 0, paddingOnly = 0;
    for (int trial = 0; trial < 20000; ++trial)
    {
        Note a;
        a.id = (int) rng();
        a.startBeat = (float) (rng() % 1000) * 0.25f;
        if (rng() % 3 == 0)
            a.editDetails().lyrics = "la";
        if (rng() % 3 == 0)
            a.pitchBendPoints.push_back ({ 0.5f, 1.0f });
        Note b = a;
        const auto kind = rng() % 8;
        if (kind < 3)
        {
            // One bit of any byte before the lists, padding or not (bit 0
            // keeps a bool a bool).
            auto* bytes = reinterpret_cast<unsigned char*> (&b);
            bytes[rng() % notePlainEnd()] ^= 1;
        }
        else if (kind < 6)
        {
            // The same in the details (b's own block: a keeps the shared one).
            auto* bytes = reinterpret_cast<unsigned char*> (&b.editDetails());
            bytes[rng() % detailsPlainEnd()] ^= 1;
        }
        else if (kind == 6)
            b.editDetails().lyrics = b.details().lyrics + "x";
        else if (! b.pitchBendPoints.empty())
            b.pitchBendPoints[0].semi += 1.0f;
        const bool expected = plainSame (a, b);
        ASSERT_EQ (sameUndoNote (a, b), expected) << "trial " << trial << " kind " << kind;
        ASSERT_EQ (sameUndoNote (b, a), expected) << "trial " << trial << " kind " << kind;
        differing += expected ? 0 : 1;
        paddingOnly += expected && kind < 6 ? 1 : 0;
    }
    EXPECT_GT (differing, 10000);
    EXPECT_GT (paddingOnly, 100) << "padding bytes went untested";
}

TEST (SameUndoNote, SignedZerosDifferAndANaNEqualsItself)
{
    Note a, b;
    a.centsOffset = 0.0f;
    b.centsOffset = -0.0f;
    EXPECT_FALSE (sameUndoNote (a, b));
    a.centsOffset = b.centsOffset = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE (sameUndoNote (a, b));
    a.editDetails().sampleOffsetSec = 1.0;
    EXPECT_FALSE (sameUndoNote (a, b));
}
