// Notes put into and taken out of the middle of a list by moving bytes, held
// to the same edits done by std::vector on a copy, with notes that own text
// and lists (so a note destroyed twice or never shows under the sanitizers).

#include "model/NoteRelocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
using Sonvale::Note;

// Draws decide what the note owns, so a list mixes notes with text, bends, envelopes, several of
// these or none. Start beats are multiples of 0.25, which floats hold exactly, so sameList can
// compare them with !=.
Note makeNote (int id, std::mt19937& rng)
{
    Note n;
    n.id = id;
    n.startBeat = 0.25f * (float) (rng() % 1000);
    if (rng() % 2 == 0)
        n.editDetails().lyrics = juce::String ("la") + juce::String (id);
    if (rng() % 3 == 0)
        n.pitchBendPoints.push_back ({ 0.5f, (float) (rng() % 12) });
    if (rng() % 4 == 0)
        n.editDetails().blobGainEnvelopes.push_back ({ { 0.0f, 1.0f }, { (float) id, 0.5f } });
    return n;
}

::testing::AssertionResult sameList (const std::vector<Note>& a, const std::vector<Note>& b)
{
    // Sizes are compared before contents, here and for the inner lists, so that no index runs past
    // the shorter side. Looking at element 0 is enough because makeNote adds at most one bend
    // point and one envelope.
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "count " << a.size() << " != " << b.size();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].startBeat != b[i].startBeat || a[i].details().lyrics != b[i].details().lyrics
            || a[i].pitchBendPoints.size() != b[i].pitchBendPoints.size()
            || (! a[i].pitchBendPoints.empty() && a[i].pitchBendPoints[0].semi != b[i].pitchBendPoints[0].semi)
            || a[i].details().blobGainEnvelopes.size() != b[i].details().blobGainEnvelopes.size()
            || (! a[i].details().blobGainEnvelopes.empty() && a[i].details().blobGainEnvelopes[0] != b[i].details().blobGainEnvelopes[0]))
            return ::testing::AssertionFailure() << "note " << i;
    return ::testing::AssertionSuccess();
}
} // namespace

TEST (NoteRelocation, RandomInsertsAndErasuresMatchTheVectorsOwn)
{
    std::mt19937 rng (3);
    std::vector<Note> moved, plain;
    int nextId = 1;
    for (int op = 0; op < 3000; ++op)
    {
        const auto kind = rng() % 3;
        // A list of fewer than four notes always gets an insertion, so the erasing branches never
        // take a remainder by zero.
        if (kind == 0 || plain.size() < 4)
        {
            std::vector<Note> in;
            // Zero to three notes, so inserting an empty range is tried too.
            for (auto k = rng() % 4; k > 0; --k)
                in.push_back (makeNote (nextId++, rng));
            const auto at = (std::size_t) (rng() % (plain.size() + 1));
            // Now and then with no room left, so the list moves as it grows.
            if (rng() % 4 == 0)
                moved.shrink_to_fit();
            // The same range is inserted into both lists, so this call has to leave the notes in
            // it unchanged for the comparison to hold.
            Sonvale::insertNotesRelocating (moved, at, in.begin(), in.end());
            plain.insert (plain.begin() + (std::ptrdiff_t) at, in.begin(), in.end());
        }
        else if (kind == 1)
        {
            const auto first = (std::size_t) (rng() % plain.size());
            // The end is clamped to the list: with 10 notes, first 8 and a draw of 3 give 10. A
            // draw of 0 makes an empty range.
            const auto last = std::min (plain.size(), first + rng() % 4);
            Sonvale::eraseNotesRelocating (moved, first, last);
            plain.erase (plain.begin() + (std::ptrdiff_t) first, plain.begin() + (std::ptrdiff_t) last);
        }
        else
        {
            // Collected in rising order without repeats, all counted before anything is erased,
            // and possibly empty.
            std::vector<std::size_t> positions;
            for (std::size_t p = 0; p < plain.size(); ++p)
                if (rng() % 10 == 0)
                    positions.push_back (p);
            Sonvale::eraseNotesRelocating (moved, positions);
            // Erasing from the back keeps the remaining positions valid. For 2 and 5, taking out 2
            // first would move the note at 5 to 4.
            for (auto it = positions.rbegin(); it != positions.rend(); ++it)
                plain.erase (plain.begin() + (std::ptrdiff_t) *it);
        }
        // Comparing after each edit makes the reported op the first one at which the lists differ.
        ASSERT_TRUE (sameList (moved, plain)) << "op " << op << " kind " << kind;
    }
}
