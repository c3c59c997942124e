// Entries that hold notes across a snapshot swap follow them by who they
// are: clip notes whose graph ids moved (even onto each other's) take their
// new ids, what sounds under them renamed along without mixing; a note gone
// leaves its entry under an id no record has.

#include "model/IdentityFollowing.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace
{
using namespace Sonvale;

RenderNote clipNote (int32_t id, int32_t clip, int32_t source, int32_t pass)
{
    RenderNote r;
    r.id = id;
    r.fromClipId = clip;
    r.sourceNoteId = source;
    r.fromClipRepeatIndex = pass;
    return r;
}

struct Snapshot
{
    RenderNoteRecords notes;
    NoteIndexMap index;
    IdGroups groups;
    explicit Snapshot (const std::vector<RenderNote>& records) : notes (records), index (NoteIndexMap::of (notes))
    {
        std::map<int32_t, std::vector<int32_t>> lists;
        for (const auto& r : records)
            lists[r.fromClipId >= 0 && r.sourceNoteId >= 0 ? r.sourceNoteId : r.id].push_back (r.id);
        for (const auto& [key, ids] : lists)
            groups = groups.patched ({}, 0, 0, 0, { { key, ids } });
    }
};

struct Entry
{
    int32_t noteId = 0;
    RenderNoteIdentity identity;
};

TEST (RenderNoteIdentity, EntriesFollowTheirNotesThroughMovedAndTradedIds)
{
    // Two passes of one source note, then a free note and another source's.
    const Snapshot before ({ clipNote (10, 1, 500, 0), clipNote (11, 1, 500, 1), RenderNote { .id = 3 },
                             clipNote (12, 1, 501, 0) });
    std::vector<Entry> entries;
    for (const auto& r : before.notes)
        entries.push_back ({ r.id, RenderNoteIdentity::of (r) });

    // The passes traded ids, the free note stayed, the other clip note is gone
    // and its old id now names another note.
    const Snapshot after ({ clipNote (11, 1, 500, 0), clipNote (10, 1, 500, 1), RenderNote { .id = 3 },
                            clipNote (12, 2, 777, 0) });
    std::map<int32_t, int32_t> sounding { { 10, 10 }, { 11, 11 }, { 3, 3 }, { 12, 12 } }; // voice -> note id
    followIdentities (entries, after.notes.view(), after.index, after.groups, [] (const Entry&) { return true; },
                      [&] (Entry& e, int32_t to) {
                          for (auto& [voice, id] : sounding)
                              if (id == e.noteId)
                                  id = to;
                          e.noteId = to;
                      });
    EXPECT_EQ (entries[0].noteId, 11);
    EXPECT_EQ (entries[1].noteId, 10);
    EXPECT_EQ (entries[2].noteId, 3);
    EXPECT_TRUE (isParkedId (entries[3].noteId)) << "gone: under an id no record has";
    EXPECT_EQ (sounding[10], 11) << "each voice went with its own note";
    EXPECT_EQ (sounding[11], 10);
    EXPECT_EQ (sounding[3], 3);
    EXPECT_EQ (sounding[12], entries[3].noteId);

    // Two gone one after another are never parked under one id.
    const auto first = nextParkedId(), second = nextParkedId();
    EXPECT_NE (first, second);
    EXPECT_TRUE (isParkedId (first) && isParkedId (second));
    EXPECT_FALSE (isParkedId (-1)) << "a ghost note's id";
}
} // namespace
