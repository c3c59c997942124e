// Applying a run: replaced notes, covering notes or anchors for silent,
// virtual and reused roots, the merge of redundant anchors, and the links
// an applied run asks for.

#include "harmony/RootPathTunerShared.h"

namespace Sonvale::harmony::rootpath
{
namespace
{
// Unsigned distance in cents, the same in either direction: 440 to 660 gives about 702. A value
// that is not positive, not finite or beyond float range yields inf, so it never passes as the
// same pitch.
double centsBetween (double a, double b) noexcept
{
    if (! (a > 0.0) || ! (b > 0.0) || ! std::isfinite (a) || ! std::isfinite (b)
        || a > std::numeric_limits<float>::max() || b > std::numeric_limits<float>::max())
        return inf;
    return std::abs (1200.0 * std::log2 (b / a));
}
} // namespace

bool RootPathTuner::isPlainRealNote (int noteId) const
{
    const int i = indexOfNote (noteId);
    return i >= 0 && infos[(size_t) i].eligible();
}

// Finds a note that can stand in for the root over the frames [first, end): eligible, of the same
// pitch class, and sounding in every one of them. The root itself wins at once if it qualifies and
// is not excluded; otherwise the lowest key wins, then the earliest start, the latest end and the
// lowest id. Returns -1 if none fits or the range is empty.
int RootPathTuner::findCoveringRealNote (const NoteInfo& root, int first, int end, const std::set<int>& excluded) const
{
    if (first >= end || infos.empty())
        return -1;
    int best = -1;
    for (size_t i = 0; i < infos.size(); ++i)
    {
        const auto& n = infos[i];
        if (! n.eligible() || excluded.count (n.noteId) != 0)
            continue;
        const auto owner = ownerFrameByNoteId.find (n.noteId);
        // The owner frame must lie in the range too, so a note held over from an earlier frame is
        // not taken even if it sounds throughout.
        if (owner == ownerFrameByNoteId.end() || owner->second < first || owner->second >= end)
            continue;
        if (pitchClass (n.midiNote) != pitchClass (root.midiNote))
            continue;
        bool everywhere = true;
        for (int f = first; f < end && everywhere; ++f)
        {
            // soundingNotes holds sorted indexes into `infos`, not note ids. Reordering `infos`
            // would break this search without any error.
            const auto& s = frameList[(size_t) f].soundingNotes;
            everywhere = std::binary_search (s.begin(), s.end(), (int) i);
        }
        if (! everywhere)
            continue;
        if (n.noteId == root.noteId)
            return n.noteId;
        if (best < 0)
        {
            best = (int) i;
            continue;
        }
        const auto& b = infos[(size_t) best];
        bool better;
        if (n.midiNote != b.midiNote)
            better = n.midiNote < b.midiNote;
        else if (std::abs (n.startBeat - b.startBeat) > 1e-4f)
            better = n.startBeat < b.startBeat;
        else if (std::abs (n.endBeat - b.endBeat) > 1e-4f)
            better = n.endBeat > b.endBeat;
        else
            better = n.noteId < b.noteId;
        if (better)
            best = (int) i;
    }
    return best < 0 ? -1 : infos[(size_t) best].noteId;
}

// Adds a host note at the root's key spanning the frames [b, k), and registers it like a collected
// note. Returns its id, or -1 with nothing registered if the host gives no id, in which case
// callers leave the frames as they were.
int RootPathTuner::createAnchor (RootPathHost& host, int rootIndex, int b, int k, int kind, float frequency)
{
    const NoteInfo root = infos[(size_t) rootIndex];
    const float start = frameList[(size_t) b].startBeat;
    const auto& last = frameList[(size_t) k - 1];
    // The last frame counts for at least a quarter beat. Frames from beat 4 whose last one starts
    // at 7 and lasts 0.1 give an end of 7.25 and a length of 3.25.
    const float end = last.startBeat + std::max (last.durationBeats, 0.25f);
    float length = end - start;
    // Written as a negated comparison so that a NaN length also becomes 0.25.
    if (! (length > 0.25f))
        length = 0.25f;
    const int track = host.anchorTrackId();
    const int id = host.addAnchorNote (root.midiNote, start, length, 64, track);
    if (id < 0)
        return -1;
    NoteInfo a = root;
    a.noteId = id;
    a.startBeat = a.analysisStartBeat = start;
    a.endBeat = a.analysisEndBeat = start + length;
    a.trackId = track;
    // The rest of the root's data is inherited. The muted and generated flags together are what
    // mergeRedundantAnchors recognises an anchor by.
    a.isVirtualRoot = false;
    a.muted = true;
    a.isGeneratedAnchor = true;
    a.kind = kind;
    appendNote (a);
    // Later passes look frequencies up by id; without this entry the anchor would drop out of the
    // root chain and could not be merged.
    frequencyByNoteId[id] = frequency;
    return id;
}

// Rewrites frameRootIds in three passes, each reading what the one before left: silent stretches
// of real roots, then virtual roots, then roots that come back in a later run. Each pass prefers
// an existing covering note and creates an anchor only when there is none.
void RootPathTuner::applyRoots (RootPathHost& host)
{
    // Links go for the whole set before the first deletion, so no note is deleted while links
    // between the replaced notes remain.
    for (int id : generatedToReplace)
        host.removeAllLinksForNote (id);
    for (int id : generatedToReplace)
        host.deleteNote (id);

    const int F = (int) frameList.size();
    const auto sounding = [this] (int f, int id) {
        const int i = indexOfNote (id);
        const auto& s = frameList[(size_t) f].soundingNotes;
        return i >= 0 && std::binary_search (s.begin(), s.end(), i);
    };
    // Visits each stretch of equal root ids as a half-open range: 5 5 7 7 7 5 gives (0, 2), (2, 5)
    // and (5, 6). The end is fixed before the visit, so a visitor may rewrite the frames of its
    // own run. Stretches without a root are visited too, hence the id < 0 tests.
    const auto runs = [this, F] (auto&& visit) {
        int j = 0;
        while (j < F)
        {
            int e = j + 1;
            while (e < F && frameRootIds[(size_t) e] == frameRootIds[(size_t) j])
                ++e;
            visit (j, e, frameRootIds[(size_t) j]);
            j = e;
        }
    };
    const auto fill = [this] (int b, int e, int id) {
        for (int f = b; f < e; ++f)
            frameRootIds[(size_t) f] = id;
    };

    // Silent real roots.
    runs ([&] (int j, int e, int id) {
        const int ri = id < 0 ? -1 : indexOfNote (id);
        if (ri < 0 || infos[(size_t) ri].isVirtualRoot)
            return;
        int b = j;
        while (b < e)
        {
            const bool on = sounding (b, id);
            int k = b + 1;
            while (k < e && sounding (k, id) == on)
                ++k;
            if (! on)
            {
                const int c = findCoveringRealNote (infos[(size_t) indexOfNote (id)], b, k, {});
                if (c >= 0)
                    fill (b, k, c);
                else if (const auto fr = frequencyByNoteId.find (id); fr != frequencyByNoteId.end())
                {
                    const float hz = fr->second;
                    const int a = createAnchor (host, indexOfNote (id), b, k, 2, hz);
                    if (a >= 0)
                        fill (b, k, a);
                }
            }
            b = k;
        }
    });

    // Virtual roots.
    {
        std::vector<int> next = frameRootIds;
        bool replaced = false;
        runs ([&] (int j, int e, int id) {
            const int ri = id < 0 ? -1 : indexOfNote (id);
            if (ri < 0 || ! infos[(size_t) ri].isVirtualRoot)
                return;
            // One note must cover the whole run here, not just a silent part of it.
            int to = findCoveringRealNote (infos[(size_t) ri], j, e, {});
            if (to < 0)
            {
                // Anchors made here keep the virtual root's kind, with 0 turned into 1; the silent
                // pass uses 2 and the reuse pass 3.
                const int kind = infos[(size_t) ri].kind == 0 ? 1 : infos[(size_t) ri].kind;
                to = createAnchor (host, ri, j, e, kind, infos[(size_t) ri].frequencyHz);
            }
            if (to >= 0)
            {
                for (int f = j; f < e; ++f)
                    next[(size_t) f] = to;
                replaced = true;
            }
        });
        if (replaced)
            frameRootIds = std::move (next);
    }

    // Roots used a second time.
    {
        // The first run of an id keeps it; a later run gets another id. With 5 5 7 5 the last
        // frame is given a covering note or an anchor.
        std::set<int> seen;
        runs ([&] (int j, int e, int id) {
            if (id < 0)
                return;
            if (seen.insert (id).second)
                return;
            const int ri = indexOfNote (id);
            const auto fr = frequencyByNoteId.find (id);
            if (ri < 0 || fr == frequencyByNoteId.end())
                return;
            const float hz = fr->second;
            // Passing `seen` rules out the root itself and whatever already serves an earlier run.
            // The chosen note joins the set, so a later run under its own id has to give way as
            // well.
            const int c = findCoveringRealNote (infos[(size_t) ri], j, e, seen);
            if (c >= 0)
            {
                fill (j, e, c);
                seen.insert (c);
            }
            else
            {
                const int a = createAnchor (host, ri, j, e, 3, hz);
                if (a >= 0)
                {
                    fill (j, e, a);
                    seen.insert (a);
                }
            }
        });
    }
    // The merge walks rootSequence, so that must first reflect the rewritten frames. Segments and
    // preview zones come last because the merge still changes frame roots and deletes anchors.
    refreshRootSequence();
    mergeRedundantAnchors (host);
    computeSegmentFrequencies();
    buildPreviewZones();
}

// The frequency of each root of the sequence by id: its own, or, with a
// linked chain, its just match to the root before it where that moves it by
// more than `minimumShiftCents`. Also by position into `bySequence` (sized
// to the sequence) when given.
std::unordered_map<int, float> RootPathTuner::chainedRootFrequencies (double minimumShiftCents, std::vector<float>* bySequence)
{
    std::unordered_map<int, float> byId;
    for (size_t s = 0; s < rootSequence.size(); ++s)
    {
        const int r = rootSequence[s];
        const auto it = r >= 0 ? frequencyByNoteId.find (r) : frequencyByNoteId.end();
        // A root without a frequency leaves its slot in `bySequence` untouched; the merge fills
        // the slots with 0 beforehand, which its pitch test rejects.
        if (it == frequencyByNoteId.end())
            continue;
        float f = it->second;
        if (opt.linkRootChain && s > 0)
        {
            const int p = rootSequence[s - 1];
            // Reads the previous root's chained value, not its stored one, so shifts carry on down
            // the chain. If that root has none, this one keeps its own frequency and the chain
            // starts afresh.
            const auto pf = byId.find (p);
            const int pi = indexOfNote (p), ri = indexOfNote (r);
            if (pf != byId.end() && pi >= 0 && ri >= 0)
            {
                const float m = matchNoteToRoot (pf->second, f, infos[(size_t) pi].midiNote, infos[(size_t) ri].midiNote).frequency;
                // A threshold of -1 accepts any usable match, as the distance is never negative.
                // With 0.01, a match of 660 for a stored 661 (about 2.6 cents) is taken, while a
                // rounding-sized shift is ignored.
                if (positiveFinite (m) && centsBetween (m, f) > minimumShiftCents)
                    f = m;
            }
        }
        if (bySequence != nullptr)
            (*bySequence)[s] = f;
        byId[r] = f;
    }
    return byId;
}

// Folds muted generated anchors into a neighbouring root of the same chained pitch. It repeats
// because each merge brings new neighbours together and can alter the chain. Only anchors are ever
// merged away, so each further round has fewer of them and the loop ends.
void RootPathTuner::mergeRedundantAnchors (RootPathHost& host)
{
    const auto isAnchor = [this] (int id) {
        const int i = indexOfNote (id);
        return i >= 0 && infos[(size_t) i].isGeneratedAnchor && infos[(size_t) i].muted;
    };
    while (true)
    {
        const size_t S = rootSequence.size();
        std::vector<float> f (S, 0.0f);
        chainedRootFrequencies (-1.0, &f);
        const auto share = [&f, S] (size_t i, size_t j) {
            if (i >= S || j >= S || ! positiveFinite (f[i]) || ! positiveFinite (f[j]))
                return false;
            // Equal means within 0.01 cent, roughly 0.0025 Hz at 440 Hz.
            return std::abs (1200.0 * std::log2 ((double) f[j] / (double) f[i])) <= 0.01;
        };
        std::map<int, int> mergedInto;
        // Rule A.
        for (size_t s = 1; s < S; ++s)
        {
            const int id = rootSequence[s], prev = rootSequence[s - 1];
            // An anchor at the pitch of the root before it adds nothing and takes that root's id.
            // The root before may be an anchor that is merged itself.
            if (isAnchor (id) && share (s, s - 1) && id >= 0 && prev >= 0 && id != prev)
                mergedInto[id] = prev;
        }
        // Rule B.
        for (size_t s = 0; s < S;)
        {
            if (! isAnchor (rootSequence[s]))
            {
                ++s;
                continue;
            }
            size_t t = s;
            while (t < S && isAnchor (rootSequence[t]))
                ++t;
            // A whole stretch of anchors [s, t) goes to one real note next to it, but only if
            // every anchor in it shares that note's pitch.
            const auto allShare = [&] (size_t target) {
                for (size_t u = s; u < t; ++u)
                    if (! share (u, target))
                        return false;
                return true;
            };
            int target = -1;
            // The note after the stretch is preferred to the one before. With real 5, two anchors
            // and real 7 all at one pitch, both anchors become 7, overwriting the 5 that rule A
            // chose.
            if (t < S && rootSequence[t] >= 0 && isPlainRealNote (rootSequence[t]) && allShare (t))
                target = rootSequence[t];
            else if (s > 0 && isPlainRealNote (rootSequence[s - 1]) && allShare (s - 1))
                target = rootSequence[s - 1];
            if (target >= 0)
                for (size_t u = s; u < t; ++u)
                    if (rootSequence[u] >= 0 && rootSequence[u] != target)
                        mergedInto[rootSequence[u]] = target;
            s = t;
        }
        if (mergedInto.empty())
            return;
        // Frames are redirected before the notes are deleted, so none is left naming a deleted
        // anchor.
        for (auto& id : frameRootIds)
        {
            int guard = 0;
            // Targets can be merged themselves: with 10 into 9 and 9 into 5, a frame of 10 ends at
            // 5 after two steps. The guard bounds the walk should the entries ever form a circle.
            while (mergedInto.count (id) != 0 && guard++ < (int) mergedInto.size() + 1)
                id = mergedInto[id];
        }
        for (const auto& [id, target] : mergedInto)
        {
            host.deleteNote (id);
            frequencyByNoteId.erase (id);
        }
        infos.erase (std::remove_if (infos.begin(), infos.end(),
                                     [&mergedInto] (const NoteInfo& n) { return mergedInto.count (n.noteId) != 0; }),
                     infos.end());
        rebuildNoteIndex();
        // Frames hold note indexes: the erased anchors were appended after
        // every collected note and virtual root, so only their own entries
        // moved, and no frame lists them.
        refreshRootSequence();
    }
}

// ---------------------------------------------------------------- linking

std::set<int> RootPathTuner::consideredIds() const
{
    std::set<int> ids;
    for (const auto& n : infos)
        ids.insert (n.noteId);
    return ids;
}

// Lists the links to make without making them. Unison predecessors are found first, then come the
// links from root to root, then those of the remaining notes. The order matters: a unison follower
// copies the link its predecessor already has in the list.
std::vector<PendingAppliedLink> RootPathTuner::pendingLinks (RootPathHost& host)
{
    std::vector<PendingAppliedLink> pending;
    pending.reserve (rootSequence.size() + infos.size());

    const auto rootLinkFrequency = chainedRootFrequencies (0.01, nullptr);

    std::vector<int> order (infos.size());
    std::iota (order.begin(), order.end(), 0);
    std::sort (order.begin(), order.end(), [this] (int a, int b) {
        const auto ka = startKey (infos[(size_t) a].analysisStartBeat), kb = startKey (infos[(size_t) b].analysisStartBeat);
        if (ka != kb)
            return ka < kb;
        return infos[(size_t) a].noteId < infos[(size_t) b].noteId;
    });

    std::unordered_map<int, int> unisonPredecessor;
    // Earlier notes of each key that may still sound. The range check below keeps keys outside 0
    // to 127 from indexing past the array.
    std::array<std::vector<int>, 128> byPitch;
    for (int i : order)
    {
        const auto& n = infos[(size_t) i];
        if (n.midiNote < 0 || n.midiNote > 127 || ! n.eligible())
            continue;
        const auto owner = ownerFrameByNoteId.find (n.noteId);
        if (owner == ownerFrameByNoteId.end())
            continue;
        auto& list = byPitch[(size_t) n.midiNote];
        // Notes are visited in order of start, so one that has ended by now cannot overlap a later
        // note and can be dropped for good.
        list.erase (std::remove_if (list.begin(), list.end(),
                                    [&] (int o) { return infos[(size_t) o].analysisEndBeat <= n.analysisStartBeat + E; }),
                    list.end());
        int best = -1;
        double bestOverlap = 0.0;
        for (int o : list)
        {
            const auto& on = infos[(size_t) o];
            if (on.noteId == n.noteId || ! on.eligible())
                continue;
            const auto oo = ownerFrameByNoteId.find (on.noteId);
            if (oo == ownerFrameByNoteId.end() || oo->second != owner->second)
                continue;
            if (! (on.analysisStartBeat <= n.analysisStartBeat - E))
                continue;
            const double overlap = (double) std::min (n.analysisEndBeat, on.analysisEndBeat) - (double) n.analysisStartBeat;
            if (! (overlap > 1e-4))
                continue;
            // The longest overlap wins, and on a tie the candidate visited later. For a note from
            // 2 to 6, candidates 0 to 5 and 1 to 5 both overlap by 3, so the second is taken.
            if (overlap > bestOverlap || std::abs (overlap - bestOverlap) < 1e-4)
            {
                best = o;
                bestOverlap = std::max (overlap, bestOverlap);
            }
        }
        if (best >= 0)
            unisonPredecessor[n.noteId] = infos[(size_t) best].noteId;
        list.push_back (i);
    }

    if (opt.linkRootChain)
        for (size_t s = 1; s < rootSequence.size(); ++s)
        {
            const int p = rootSequence[s - 1], r = rootSequence[s];
            // A root with a unison predecessor is left to the loop below, which would otherwise
            // give it a second link.
            if (p < 0 || r < 0 || p == r || unisonPredecessor.count (r) != 0)
                continue;
            const auto fr = frequencyByNoteId.find (r);
            const int pi = indexOfNote (p), ri = indexOfNote (r);
            if (fr == frequencyByNoteId.end() || pi < 0 || ri < 0)
                continue;
            const auto pl = rootLinkFrequency.find (p);
            // Matches against the frequency the previous root has after chaining, so the ratio
            // fits where that root ends up.
            const float pf = pl != rootLinkFrequency.end() ? pl->second : host.actualFrequency (p);
            const auto m = matchNoteToRoot (pf, fr->second, infos[(size_t) pi].midiNote, infos[(size_t) ri].midiNote);
            // Roots at the same pitch are written as a plain 1:1 with no octave shift, whatever
            // ratio the match reported.
            if (centsBetween (m.frequency, pf) <= 0.01)
                pending.push_back ({ r, p, 1, 1, 0, true });
            else
                pending.push_back ({ r, p, m.numerator, m.denominator, m.octaveShift, true });
        }

    for (int i : order)
    {
        const auto& n = infos[(size_t) i];
        if (n.isVirtualRoot)
            continue;
        if (const auto q = unisonPredecessor.find (n.noteId); q != unisonPredecessor.end())
        {
            bool found = false;
            // Copies the predecessor's link so both notes hang from the same master: if that one
            // is linked 3:2 to a root, so is this note. A predecessor with no link, such as the
            // first root of the chain, becomes the master itself at 1:1.
            for (auto it = pending.rbegin(); it != pending.rend(); ++it)
                if (it->slaveNoteId == q->second)
                {
                    auto copy = *it;
                    copy.slaveNoteId = n.noteId;
                    copy.isRootLink = false;
                    pending.push_back (copy);
                    found = true;
                    break;
                }
            if (! found)
                pending.push_back ({ n.noteId, q->second, 1, 1, 0, false });
            continue;
        }
        // Used roots get links only from the root chain or as unison followers, never to the root
        // of their frame.
        if (usedRoots.count (n.noteId) != 0)
            continue;
        const int f = frameOfNote (n);
        if (f < 0 || f >= (int) frameRootIds.size())
            continue;
        const int r = frameRootIds[(size_t) f];
        const int ri = indexOfNote (r);
        if (r < 0 || r == n.noteId || ri < 0)
            continue;
        const auto rl = rootLinkFrequency.find (r);
        const float rf = rl != rootLinkFrequency.end() ? rl->second : host.actualFrequency (r);
        // Every other note is matched to the root of its frame, at that root's chained frequency.
        // Notes with no frame or no known root were skipped above.
        const auto m = matchNoteToRoot (rf, n.frequencyHz, infos[(size_t) ri].midiNote, n.midiNote);
        pending.push_back ({ n.noteId, r, m.numerator, m.denominator, m.octaveShift, false });
    }
    return pending;
}
} // namespace Sonvale::harmony::rootpath
