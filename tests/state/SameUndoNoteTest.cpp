// The undo note compare, word by word under a mask, held to a plain compare
// of each field's bytes (the ranges a constructor writes, found the same way)
// over random one-bit changes anywhere in a note, padding included.

#include "state/UndoHistory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <vector>

namespace
{
using Sonvale::Note;

std::vector<std::pair<std::size_t, std::size_t>> writtenRanges()
{
    alignas (Note) unsigned char zeros[sizeof (Note)];
    alignas (Note) unsigned char ones[sizeof (Note)];
    std::memset (zeros, 0x00, sizeof zeros);
    std::memset (ones, 0xff, sizeof ones);
    auto* a = new (zeros) Note;
    auto* b = new (ones) Note;
    const auto plain = static_cast<std::size_t> (reinterpret_cast<const unsigned char*> (&a->lyrics) - zeros);
    std::vector<std::pair<std::size_t, std::size_t>> found;
    for (std::size_t i = 0; i < plain; ++i)
        if (zeros[i] == ones[i])
        {
            if (! found.empty() && found.back().second == i)
                ++found.back().second;
            else
                found.push_back ({ i, i + 1 });
        }
    a->~Note();
    b->~Note();
    return found;
}

template <typename List>
bool sameBytesOf (const List& a, const List& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (a[0])) == 0);
}

bool plainSame (const Note& a, const Note& b)
{
    static const auto ranges = writtenRanges();
    const auto* pa = reinterpret_cast<const unsigned char*> (&a);
    const auto* pb = reinterpret_cast<const unsigned char*> (&b);
    for (const auto& [begin, end] : ranges)
        if (std::memcmp (pa + begin, pb + begin, end - begin) != 0)
            return false;
    if (a.lyrics != b.lyrics || a.phonemes != b.phonemes || a.language != b.language || a.utauFlags != b.utauFlags
        || a.utauVoiceColor != b.utauVoiceColor || a.samplePath != b.samplePath)
        return false;
    if (! (sameBytesOf (a.pitchBendPoints, b.pitchBendPoints) && sameBytesOf (a.originalPitchBendPoints, b.originalPitchBendPoints)
           && sameBytesOf (a.phonemeDurations, b.phonemeDurations) && sameBytesOf (a.userPitchOverrides, b.userPitchOverrides)
           && sameBytesOf (a.blobMuted, b.blobMuted) && sameBytesOf (a.blobTimescales, b.blobTimescales)
           && sameBytesOf (a.warpMarkers, b.warpMarkers) && a.blobGainEnvelopes.size() == b.blobGainEnvelopes.size()))
        return false;
    for (std::size_t i = 0; i < a.blobGainEnvelopes.size(); ++i)
        if (! sameBytesOf (a.blobGainEnvelopes[i], b.blobGainEnvelopes[i]))
            return false;
    return true;
}
} // namespace

TEST (SameUndoNote, AgreesWithAFieldByFieldCompareOverRandomOneBitChanges)
{
    std::mt19937 rng (9);
    const Note probe;
    const auto plainEnd = static_cast<std::size_t> (reinterpret_cast<const unsigned char*> (&probe.lyrics)
                                                    - reinterpret_cast<const unsigned char*> (&probe));
    int differing = 0, paddingOnly = 0;
    for (int trial = 0; trial < 20000; ++trial)
    {
        Note a;
        a.id = (int) rng();
        a.startBeat = (float) (rng() % 1000) * 0.25f;
        if (rng() % 3 == 0)
            a.lyrics = "la";
        if (rng() % 3 == 0)
            a.pitchBendPoints.push_back ({ 0.5f, 1.0f });
        Note b = a;
        const auto kind = rng() % 8;
        if (kind < 6)
        {
            // One bit of any byte before the strings, padding or not (bit 0
            // keeps a bool a bool).
            auto* bytes = reinterpret_cast<unsigned char*> (&b);
            bytes[rng() % plainEnd] ^= 1;
        }
        else if (kind == 6)
            b.lyrics = b.lyrics + "x";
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
    a.sampleOffsetSec = 1.0;
    EXPECT_FALSE (sameUndoNote (a, b));
}
