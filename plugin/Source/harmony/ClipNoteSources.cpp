#include "harmony/ClipNoteSources.h"

#include "model/RadixSort32.h"

#include <algorithm>

namespace Sonvale::harmony
{
void ClipNoteSources::refresh (const std::vector<Track>& tracks, std::optional<uint64_t> idsStamp, const KnownIds& knownIds)
{
    const bool idsKept = idsStamp && stamp == idsStamp;
    stamp = idsStamp;
    // The MIDI clips as they are now; any change of which clips there are
    // or where they sit rebuilds.
    bool same = built;
    size_t next = 0;
    for (size_t t = 0; t < tracks.size(); ++t)
        for (size_t c = 0; c < tracks[t].clips.size(); ++c)
        {
            const auto& clip = tracks[t].clips[c];
            if (clip.kind != Clip::kindMidi)
                continue;
            const ClipAt at { &clip, static_cast<uint32_t> (t), static_cast<uint32_t> (c) };
            if (same && next < midiClips.size() && midiClips[next].track == at.track && midiClips[next].index == at.index)
            {
                midiClips[next].clip = &clip;
                if (kept[next].revision != clip.notes.revision())
                {
                    if (clip.notes.size() != kept[next].ids.size() || (! idsKept && ! sameIds (clip.notes, kept[next])))
                        same = false;
                    else
                        kept[next].revision = clip.notes.revision();
                }
            }
            else
            {
                same = false;
                if (next < midiClips.size())
                    midiClips[next] = at;
                else
                    midiClips.push_back (at);
            }
            ++next;
        }
    if (next != midiClips.size())
        same = false;
    midiClips.resize (next);
    if (! same)
        rebuild (knownIds);
}

bool ClipNoteSources::sameIds (const ClipNotes& notes, const Kept& k) const noexcept
{
    if (notes.size() != k.ids.size())
        return false;
    for (size_t i = 0; i < notes.size(); ++i)
        if (notes[i].id != k.ids[i] || sourceOf (notes[i]) != k.sources[i])
            return false;
    return true;
}

void ClipNoteSources::rebuild (const KnownIds& knownIds)
{
    // A kept list whose revision is the clip's holds its ids still (equal
    // revisions mean equal notes, whichever clip it was read from): only
    // the other clips' notes are read.
    kept.resize (midiClips.size());
    size_t total = 0;
    bool sourcesAreIds = true;
    for (size_t c = 0; c < midiClips.size(); ++c)
    {
        const auto& notes = midiClips[c].clip->notes;
        auto& k = kept[c];
        if (k.revision != notes.revision() || k.ids.size() != notes.size())
        {
            k.revision = notes.revision();
            std::span<const int32_t> ids, sources;
            if (knownIds && knownIds (notes.revision(), ids, sources) && ids.size() == notes.size()
                && sources.size() == notes.size())
            {
                k.ids.assign (ids.begin(), ids.end());
                k.sources.assign (sources.begin(), sources.end());
            }
            else
            {
                k.ids.resize (notes.size());
                k.sources.resize (notes.size());
                size_t n = 0;
                for (const auto& note : notes)
                {
                    k.ids[n] = note.id;
                    k.sources[n] = sourceOf (note);
                    ++n;
                }
            }
        }
        total += k.ids.size();
        sourcesAreIds = sourcesAreIds && k.ids == k.sources;
    }
    const auto gather = [this, total] (std::vector<Place>& places, std::vector<int32_t> Kept::*keys) {
        places.resize (total);
        size_t at = 0;
        for (size_t c = 0; c < kept.size(); ++c)
        {
            const auto& from = kept[c].*keys;
            for (size_t n = 0; n < from.size(); ++n)
                places[at++] = { from[n], static_cast<uint32_t> (c), static_cast<uint32_t> (n) };
        }
    };
    gather (byId, &Kept::ids);
    if (sourcesAreIds)
        bySource.clear();
    else
        gather (bySource, &Kept::sources);
    sourcesSameAsIds = sourcesAreIds;
    // Made in clip and note order: a stable sort by key keeps that order
    // within a key. Ids mostly rise through a clip already, so a list in
    // order is left as it is; else one radix sort (the key's sign bit
    // flipped so negative keys come first, as they compare).
    const auto byKey = [] (const Place& a, const Place& b) { return a.key < b.key; };
    const auto signFlipped = [] (const Place& p) { return static_cast<uint32_t> (p.key) ^ 0x80000000u; };
    for (auto* places : { &byId, &bySource })
        if (! std::is_sorted (places->begin(), places->end(), byKey))
            radixSortBy32BitKey (*places, scratch, counts, signFlipped);
    scratch = {};
    built = true;
}

std::span<const ClipNoteSources::Place> ClipNoteSources::find (const std::vector<Place>& places, int32_t key) noexcept
{
    const auto first = std::lower_bound (places.begin(), places.end(), key, [] (const Place& p, int32_t k) { return p.key < k; });
    auto last = first;
    while (last != places.end() && last->key == key)
        ++last;
    return { places.data() + (first - places.begin()), static_cast<size_t> (last - first) };
}
} // namespace Sonvale::harmony
