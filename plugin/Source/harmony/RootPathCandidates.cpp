// Candidates: the virtual roots of each zone, the notes that are evidence
// for a frame's root, the candidate roots of each frame, and the note
// weights and caches the costs are set up with.

#include "harmony/RootPathTunerShared.h"

#include <map>
#include <set>

namespace Sonvale::harmony::rootpath
{
// Decides whether note n may stand as a candidate of frame f: its owner frame must lie in the same
// zone as f. A note with no owner frame, or with an owner outside the zone list, fails.
bool RootPathTuner::zoneTest (int n, int f) const
{
    if (n < 0 || n >= (int) infos.size())
        return false;
    // A virtual root has no owner frame to compare, so it passes before the lookup, and an
    // out-of-range frame puts no limit on the note. The range test on n above must come first, as
    // infos is indexed here.
    if (f < 0 || f >= (int) zoneOfFrame.size() || infos[(size_t) n].isVirtualRoot)
        return true;
    const auto it = ownerFrameByNoteId.find (infos[(size_t) n].noteId);
    if (it == ownerFrameByNoteId.end() || it->second < 0 || it->second >= (int) zoneOfFrame.size())
        return false;
    return zoneOfFrame[(size_t) it->second] == zoneOfFrame[(size_t) f];
}

// Works in three passes that depend on each other: virtual roots are appended to infos, then
// evidence notes are gathered from infos, then both are merged with owned and neighbouring notes
// into one candidate list per frame. The zone and owner tables must be filled beforehand.
void RootPathTuner::buildCandidates()
{
    const size_t F = frameList.size();
    virtualRootCandidates.assign (F, {});
    // A negative zone count is raised to 0, since the cast to size_t would turn it into a huge
    // length.
    virtualRootByZone.assign ((size_t) std::max (zones, 0), {});
    // -1 marks a pitch class without a virtual root; the per-frame pass below skips it.
    for (auto& z : virtualRootByZone)
        z.fill (-1);
    if (opt.synthesizeVirtualRoots && F > 0)
    {
        for (int z = 0; z < zones; ++z)
        {
            // First and last frame of the zone. Both stay -1 for a zone that holds no frame, which
            // then gets no virtual roots.
            int a = -1, b = -1;
            for (size_t k = 0; k < F; ++k)
                if (zoneOfFrame[k] == z)
                {
                    if (a < 0)
                        a = (int) k;
                    b = (int) k;
                }
            if (a < 0)
                continue;
            const float zoneStart = frameList[(size_t) a].startBeat;
            // The last frame counts for at least a quarter beat, so a last frame at beat 8 with
            // duration 0 still ends the zone at 8.25.
            const float zoneEnd = frameList[(size_t) b].startBeat + std::max (frameList[(size_t) b].durationBeats, 0.25f);
            // One octave that starts at a multiple of 12, so midi - 24 is the pitch class as well
            // as the slot: note 31 goes to slot 7.
            for (int midi = 24; midi <= 35; ++midi)
            {
                NoteInfo v;
                v.noteId = nextVirtualId--;
                v.midiNote = midi;
                v.startBeat = v.analysisStartBeat = zoneStart;
                v.endBeat = v.analysisEndBeat = zoneEnd;
                v.frequencyHz = equalTempered (midi);
                v.trackId = virtualRootTrackId;
                v.velocity = 64;
                v.isVirtualRoot = v.muted = v.isGeneratedAnchor = true;
                v.kind = 1;
                appendNote (v);
                // Must directly follow appendNote, while the new note is the last one in infos.
                virtualRootByZone[(size_t) z][(size_t) (midi - 24)] = (int) infos.size() - 1;
                // computeSegmentFrequencies looks roots up here by note id; a chosen virtual root
                // without an entry would keep a segment frequency of 0.
                frequencyByNoteId[v.noteId] = v.frequencyHz;
            }
        }
        for (size_t f = 0; f < F; ++f)
            for (int p = 0; p < 12; ++p)
            {
                // The zone is used as an index without a check, so with synthesis on every frame
                // must have a zone from 0 to zones - 1.
                const int v = virtualRootByZone[(size_t) zoneOfFrame[f]][(size_t) p];
                if (v < 0)
                    continue;
                // A virtual root is offered only where no eligible owned note has its pitch class:
                // a frame that owns an eligible note 60 does not get virtual note 24.
                bool owned = false;
                for (int i : frameList[f].ownedNotes)
                    owned = owned || (infos[(size_t) i].eligible() && pitchClass (infos[(size_t) i].midiNote) == p);
                if (! owned)
                    virtualRootCandidates[f].push_back (v);
            }
    }

    rootEvidenceNotes.assign (F, {});
    for (size_t f = 0; f < F; ++f)
    {
        const auto& fr = frameList[f];
        // The extra beat on each side leaves room for float rounding. With a frame at 16 and a
        // look-back of 4, notes ending before 11 are skipped, while the exact weight has already
        // reached 0 at 12.
        const float lo = fr.startBeat - (float) std::max (opt.rootEvidenceLookbackBeats, 0.0) - 1.0f;
        const float hi = fr.startBeat + std::max (window, fr.durationBeats)
                         + (float) std::max (opt.rootEvidenceLookaheadBeats, 0.0) + 1.0f;
        for (size_t n = 0; n < infos.size(); ++n)
        {
            const auto& note = infos[n];
            // Far notes weigh 0; the window test only saves the exact one.
            if (note.analysisEndBeat < lo || note.analysisStartBeat > hi)
                continue;
            if (rootEvidenceWeight ((int) f, note) > 0.0)
                rootEvidenceNotes[f].push_back ((int) n);
        }
    }

    size_t candidateSum = 0, candidateMax = 0;
    for (size_t f = 0; f < F; ++f)
    {
        const auto& fr = frameList[f];
        // The set drops notes that arrive from several sources and yields indices in ascending
        // order, so the merge by frequency below meets them in a fixed order.
        std::set<int> pool;
        for (int n : fr.ownedNotes)
            if (zoneTest (n, (int) f))
                pool.insert (n);
        // Evidence notes enter without the zone test, so a note owned by another zone can become a
        // candidate when it is near enough in time.
        for (int n : rootEvidenceNotes[f])
            pool.insert (n);
        for (int v : virtualRootCandidates[f])
        {
            bool owned = false;
            for (int i : fr.ownedNotes)
                owned = owned || (infos[(size_t) i].eligible() && pitchClass (infos[(size_t) i].midiNote) == pitchClass (infos[(size_t) v].midiNote));
            if (! owned)
                pool.insert (v);
        }
        if (opt.includeNeighborRootCandidates)
        {
            // Frames beyond the list add nothing, so a radius past it need not be walked.
            const int r = (int) std::min ((size_t) std::max (opt.neighborCandidateRadius, 0), F);
            for (int j = 1; j <= r; ++j)
            {
                // Without this test f - j would wrap around in unsigned arithmetic for the first
                // frames.
                if ((int) f >= j)
                    for (int n : frameList[f - (size_t) j].ownedNotes)
                        if (zoneTest (n, (int) f))
                            pool.insert (n);
                if (f + (size_t) j < F)
                    for (int n : frameList[f + (size_t) j].ownedNotes)
                        if (zoneTest (n, (int) f))
                            pool.insert (n);
            }
        }
        // Binary search needs soundingNotes in ascending order of note index.
        const auto sounding = [&fr] (int n) {
            return std::binary_search (fr.soundingNotes.begin(), fr.soundingNotes.end(), n);
        };
        // Keeps one note per frequency key. Being a map, it also puts the finished candidate list
        // in ascending key order.
        std::map<int64_t, int> kept;
        for (int n : pool)
        {
            const auto key = frequencyKey (infos[(size_t) n].frequencyHz);
            auto [it, fresh] = kept.emplace (key, n);
            if (fresh)
                continue;
            const int e = it->second;
            // A note sounding in the frame is kept before one that does not.
            if (sounding (n) != sounding (e) ? sounding (n) : preferredRoot (infos[(size_t) n], infos[(size_t) e]))
                it->second = n;
        }
        auto& list = frameList[f].candidateRoots;
        list.clear();
        for (const auto& [key, n] : kept)
            list.push_back (n);
        candidateSum += list.size();
        candidateMax = std::max (candidateMax, list.size());
    }
    if (logLine)
        logLine ("[ROOT PATH TUNE] prepared notes=" + std::to_string (res.notesConsidered) + " drumsSkipped="
                 + std::to_string (res.drumNotesSkipped) + " frames=" + std::to_string (res.harmonicFrames)
                 + " candidateMean=" + fixed (F == 0 ? 0.0 : (double) candidateSum / (double) F, 2)
                 + " candidateMax=" + std::to_string (candidateMax) + " maxStates="
                 + std::to_string (opt.maxChainStatesPerFrame) + " elapsedMs=" + std::to_string (elapsedMs()));
}

// Has to run after buildCandidates, because it reads the evidence lists and sizes the note keys by
// infos, virtual roots included.
void RootPathTuner::setUpCosts()
{
    worstTenneyHeight = std::max (opt.harmonicRootConsonanceWorstTenneyHeight, 0.0001);
    if (iv.useIntervalSnapping)
    {
        double m = worstTenneyHeight;
        for (const auto* list : { &iv.activeIntervals, &iv.subIntervals })
            for (const auto& r : *list)
                if (r.num >= 1 && r.den >= 1)
                    m = std::max (m, tenneyHeight (r.num, r.den));
        // Raises the worst height past the tallest active interval, so that interval still ranks
        // better than the worst. With a setting of 8 and a tallest height of 10 the result is 11;
        // with a tallest of 7 it stays 8.
        if (m > worstTenneyHeight)
            worstTenneyHeight = m + 1.0;
    }
    chordTemplateCents.clear();
    chordTemplateCents.reserve (chordTemplates.size());
    for (const auto& t : chordTemplates)
    {
        // Starts with 0 cents for the root itself. A voice 3/2 with octave 1 adds about 1902
        // cents; voices with a term below 1 are left out, but the template keeps its place in the
        // list.
        std::vector<double> cents { 0.0 };
        for (const auto& v : t.voices)
            if (v.numerator >= 1 && v.denominator >= 1)
                cents.push_back (1200.0 * std::log2 ((double) v.numerator / (double) v.denominator) + 1200.0 * v.octave);
        chordTemplateCents.push_back (std::move (cents));
    }
    // The three weight lists run parallel to the note lists of each frame and are read by
    // position, so those note lists must not change afterwards.
    ownedWeights.assign (frameList.size(), {});
    onsetWeights.assign (frameList.size(), {});
    evidenceWeights.assign (frameList.size(), {});
    for (size_t f = 0; f < frameList.size(); ++f)
    {
        for (int n : frameList[f].ownedNotes)
            ownedWeights[f].push_back (frameNoteWeight (frameList[f], n));
        for (int n : frameList[f].ownedOnsetNotes)
            onsetWeights[f].push_back (frameNoteWeight (frameList[f], n));
        for (int n : rootEvidenceNotes[f])
            evidenceWeights[f].push_back (evidenceWeight ((int) f, n));
    }
    noteKeys.resize (infos.size());
    for (size_t i = 0; i < infos.size(); ++i)
        noteKeys[i] = { infos[i].frequencyHz, frequencyKey (infos[i].frequencyHz) };
    playedIntervalCents.assign (frameList.size(), {});
    for (size_t f = 0; f < frameList.size(); ++f)
    {
        const size_t count = frameList[f].ownedNotes.size();
        // One entry per unordered pair of owned notes: 4 notes give 6 entries, 0 or 1 give none.
        // NaN cannot be confused with a real interval, not even one of 0 cents.
        playedIntervalCents[f].assign (count * (count - (count > 0 ? 1 : 0)) / 2, std::numeric_limits<double>::quiet_NaN());
    }
    // Results memoised under earlier weights or options would be wrong for the new ones, so every
    // memo starts empty.
    plainCostCache.clear();
    contextCostCache.clear();
    chainCostCache.clear();
    contextCostDelta.clear();
    commonToneMap.clear();
    unisonMap.clear();
    repeatedMap.clear();
    boundaryDriftMap.clear();
}

// A note that overlaps the frame weighs 1. Otherwise the weight fades linearly with the gap: with
// a neighbour weight of 0.5, a look-back of 4 beats and a gap of 1 beat it is 0.5 * 0.75 = 0.375.
double RootPathTuner::rootEvidenceWeight (int frame, const NoteInfo& n) const noexcept
{
    if (frame < 0 || frame >= (int) frameList.size() || ! n.eligible())
        return 0.0;
    const auto& f = frameList[(size_t) frame];
    const float s = f.startBeat;
    const float e = s + std::max (window, f.durationBeats);
    if (std::min (e, n.analysisEndBeat) - std::max (s, n.analysisStartBeat) > E)
        return 1.0;
    // The cap of 1 keeps a neighbour from outweighing a note that overlaps the frame; 0 or less
    // turns neighbours off.
    const double u = std::min (opt.rootEvidenceNeighborWeight, 1.0);
    if (u <= 0.0)
        return 0.0;
    if (s >= n.analysisEndBeat)
    {
        const double L = opt.rootEvidenceLookbackBeats;
        const double gap = (double) s - (double) n.analysisEndBeat;
        return (L > 0.0 && gap <= L) ? u * (1.0 - gap / L) : 0.0;
    }
    if (n.analysisStartBeat >= e)
    {
        const double L = opt.rootEvidenceLookaheadBeats;
        const double gap = (double) n.analysisStartBeat - (double) e;
        return (L > 0.0 && gap <= L) ? u * (1.0 - gap / L) : 0.0;
    }
    // Reached by a note that overlaps too little for the full weight yet lies neither wholly
    // before nor wholly after the frame.
    return 0.0;
}

// Multiplies a velocity factor by a duration factor. An ineligible or unknown note weighs 0; any
// other weighs at least 0.05.
double RootPathTuner::frameNoteWeight (const Frame& f, int noteIndex) const noexcept
{
    if (noteIndex < 0 || noteIndex >= (int) infos.size() || ! infos[(size_t) noteIndex].eligible())
        return 0.0;
    const auto& n = infos[(size_t) noteIndex];
    const double span = std::max ((double) f.durationBeats, (double) window);
    const double ref = std::max (opt.frameDurationWeightReferenceBeats, 0.0001);
    double overlap = std::max (0.0, std::min ((double) f.startBeat + span, (double) n.analysisEndBeat)
                                        - std::max ((double) f.startBeat, (double) n.analysisStartBeat));
    // A note without measurable overlap is treated as filling the frame up to the reference
    // length, so it is not pushed to the lowest duration factor just for its timing.
    if (overlap <= 0.0001)
        overlap = std::min (span, ref);
    double duration = 1.0;
    // With a reference of 1 beat and a power of 0.5, an overlap of 0.25 gives 0.5, and an overlap
    // of 0.04 gives 0.2, which is raised to 0.35.
    if (opt.frameDurationWeightPower > 0.0)
        duration = clampValue (std::pow (std::max (overlap / ref, 0.0001), opt.frameDurationWeightPower), 0.35, 2.0);
    // With a velocity weight of 0.5, velocity 127 gives 1 and velocity 64 gives about 0.75.
    const double velocity = 1.0 - clampValue (opt.frameVelocityWeight, 0.0, 1.0)
                                      * (1.0 - (double) clampValue (n.velocity, 1, 127) / 127.0);
    return clampValue (velocity * duration, 0.05, 4.5);
}

double RootPathTuner::evidenceWeight (int frame, int noteIndex) const
{
    if (noteIndex < 0 || noteIndex >= (int) infos.size())
        return 0.0;
    const auto& n = infos[(size_t) noteIndex];
    const double e = rootEvidenceWeight (frame, n);
    if (e <= 0.0)
        return 0.0;
    // A neighbour that touches the frame with a neighbour weight of 1 also comes this way; the
    // fallback overlap in frameNoteWeight then gives it a length.
    if (e >= 0.999)
        return frameNoteWeight (frameList[(size_t) frame], noteIndex);
    const double ref = std::max (opt.frameDurationWeightReferenceBeats, 0.0001);
    // A neighbour has no overlap to measure, so its own length counts, up to the reference. With a
    // reference of 2, a length of 0.5, a window no longer than that and a power of 1, the ratio
    // 0.25 is raised to 0.35.
    double D = 1.0;
    if (opt.frameDurationWeightPower > 0.0)
        D = clampValue (std::pow (std::max (std::min (ref, std::max ((double) (n.analysisEndBeat - n.analysisStartBeat),
                                                                     (double) window))
                                                / ref,
                                            0.0001),
                                  opt.frameDurationWeightPower),
                        0.35, 1.25);
    const double velocity = 1.0 - clampValue (opt.frameVelocityWeight, 0.0, 1.0)
                                      * (1.0 - (double) clampValue (n.velocity, 1, 127) / 127.0);
    return std::min (e * D * velocity, 2.0);
}

// Reads the weight stored by setUpCosts and computes it afresh where none is stored. The fallback
// does not check its indices, so frame and position must name an existing owned note.
double RootPathTuner::ownedWeight (size_t frame, size_t position) const
{
    if (frame < ownedWeights.size() && position < ownedWeights[frame].size())
        return ownedWeights[frame][position];
    return frameNoteWeight (frameList[frame], frameList[frame].ownedNotes[position]);
}
} // namespace Sonvale::harmony::rootpath
