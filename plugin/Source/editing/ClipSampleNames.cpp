/*
 * Answers whether MIDI clip notes name a sample from counts cached by notes revision. any() stamps
 * each count it meets with the current walk number and drops the rest, while names() looks up one
 * revision and adds a count when there is none. changed(), which erased() also goes through, moves
 * a count to the edited notes' revision so that they need no recount.
 */
#include "editing/ClipSampleNames.h"

namespace Sonvale::editing
{
std::size_t ClipSampleNames::countNaming (const ClipNotes& notes) noexcept
{
    std::size_t naming = 0;
    for (const auto& n : notes)
        naming += n.details().samplePath.isNotEmpty() ? 1 : 0;
    return naming;
}

std::size_t ClipSampleNames::count (const ClipNotes& notes) const noexcept
{
    std::size_t naming = 0;
    if (known != nullptr && known->readNaming (notes.revision(), naming))
        return naming;
    return countNaming (notes);
}

bool ClipSampleNames::any (const std::vector<Track>& tracks)
{
    ++walk;
    bool named = false;
    for (const auto& t : tracks)
        for (const auto& c : t.clips)
        {
            if (c.kind != Clip::kindMidi || c.notes.empty())
                continue;
            auto [it, made] = counts.try_emplace (c.notes.revision());
            if (made)
                it->second.naming = count (c.notes);
            it->second.seen = walk;
            // Finding a name does not end the walk: the remaining clips must still be stamped, or
            // the sweep below would drop their counts.
            named = named || it->second.naming != 0;
        }
    for (auto it = counts.begin(); it != counts.end();)
        it = it->second.seen == walk ? std::next (it) : counts.erase (it);
    keptByWalk = counts.size();
    return named;
}

bool ClipSampleNames::names (const ClipNotes& notes)
{
    if (notes.empty())
        return false;
    if (const auto it = counts.find (notes.revision()); it != counts.end())
        return it->second.naming != 0;
    // Counts no walk has met yet are dropped once they outnumber those it kept.
    if (counts.size() > 2 * keptByWalk + 16)
        for (auto it = counts.begin(); it != counts.end();)
            it = it->second.seen == walk ? std::next (it) : counts.erase (it);
    const auto naming = count (notes);
    // Stamp 0 matches no walk, so the next any() drops this count unless it meets the revision in
    // a clip.
    counts.emplace (notes.revision(), Count { naming, 0 });
    return naming != 0;
}

void ClipSampleNames::erased (std::uint64_t before, const ClipNotes& after, std::size_t namingLost)
{
    changed (before, after, namingLost, 0);
}

void ClipSampleNames::changed (std::uint64_t before, const ClipNotes& after, std::size_t namingLost, std::size_t namingGained)
{
    Count count;
    if (const auto it = counts.find (before); it != counts.end())
    {
        count = it->second;
        counts.erase (it);
    }
    else if (known == nullptr || ! known->readNaming (before, count.naming))
        return;
    // A loss larger than the count would wrap the unsigned subtraction, so the count is dropped
    // and taken afresh when next asked for. With 5 naming, 2 lost and 1 gained, 4 is stored.
    if (after.empty() || count.naming < namingLost || counts.count (after.revision()) != 0)
        return;
    count.naming = count.naming - namingLost + namingGained;
    counts.emplace (after.revision(), count);
}
} // namespace Sonvale::editing
