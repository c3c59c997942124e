// Clip notes' revisions: copies keep them, writes renew them.

#include "model/Clip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

// Copies keep the revision with the notes; a list moved from is empty under
// revision 0, as a new one; each write is a revision never seen before.
TEST (ClipNotes, RevisionsFollowTheirNotes)
{
    Sonvale::Clip a;
    EXPECT_EQ (a.notes.revision(), 0u);
    a.notes.edit().push_back ({});
    const auto first = a.notes.revision();
    EXPECT_NE (first, 0u);
    Sonvale::Clip b = a;
    EXPECT_EQ (b.notes.revision(), first);
    b.notes.edit()[0].velocity = 3;
    EXPECT_NE (b.notes.revision(), first);
    EXPECT_EQ (a.notes.revision(), first);
    std::set<uint64_t> revisions { first, b.notes.revision() };
    Sonvale::Clip c = std::move (b);
    EXPECT_TRUE (b.notes.empty());
    EXPECT_EQ (b.notes.revision(), 0u);
    c.notes = std::vector<Sonvale::ClipNote> (2);
    EXPECT_TRUE (revisions.insert (c.notes.revision()).second);
    c.notes = a.notes;
    EXPECT_EQ (c.notes.revision(), first);
}
