#pragma once

// The timeline notes of a few link ends, found one id at a time where each
// id names at most one timeline note (so the first note with it is that
// one), else the whole projected timeline. Either way `find` answers for
// these ids as the whole projection does; with `byId` false, always the
// whole projection (the reference to compare with). Message thread, note
// lock held.

#include <initializer_list>
#include <vector>

namespace Sonvale
{
struct ProjectedTimeline;
struct Track;
namespace editing
{
class ClipNoteLocator;
class NoteStore;
}

ProjectedTimeline linkEndsOnTimeline (const editing::NoteStore& store, const std::vector<Track>& tracks,
                                      editing::ClipNoteLocator& locator, std::initializer_list<int> ids, bool byId);
} // namespace Sonvale
