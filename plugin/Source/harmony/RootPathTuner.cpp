#include "harmony/RootPathTuner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <unordered_set>

namespace Sonvale::harmony::rootpath
{
namespace
{
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr float E = 1e-4f;

float equalTempered (int midi) noexcept { return 440.0f * std::pow (2.0f, (float) (midi - 69) / 12.0f); }
int pitchClass (int midi) noexcept { return ((midi % 12) + 12) % 12; }
bool positiveFinite (double v) noexcept { return v > 0.0 && std::isfinite (v); }

// fmod (cents, 1200) for non-negative cents. Each subtraction is exact (1200
// is a multiple of the spacing of every double below 2^57), so the loop gives
// fmod's own result at a fraction of its cost over a few octaves.
double wrapOctaveCents (double cents) noexcept
{
    if (! (cents < 1200.0 * 16.0))
        return std::fmod (cents, 1200.0);
    while (cents >= 1200.0)
        cents -= 1200.0;
    return cents;
}
int bits (uint16_t m) noexcept { return __builtin_popcount ((unsigned) m); }

// Starts within the beat tolerance fall on one key.
int64_t startKey (float beat) noexcept { return std::llround ((double) beat / beatTolerance); }

template <typename T>
T clampValue (T v, T lo, T hi) noexcept { return std::min (std::max (v, lo), hi); }

std::string fixed (double v, int decimals)
{
    char buf[64];
    std::snprintf (buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

void fold (size_t& h, uint64_t field) noexcept { h ^= (size_t) (field + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

double centsBetween (double a, double b) noexcept
{
    if (! (a > 0.0) || ! (b > 0.0) || ! std::isfinite (a) || ! std::isfinite (b)
        || a > std::numeric_limits<float>::max() || b > std::numeric_limits<float>::max())
        return inf;
    return std::abs (1200.0 * std::log2 (b / a));
}

void setVar (juce::DynamicObject& o, const char* name, bool v) { o.setProperty (name, v); }
void setVar (juce::DynamicObject& o, const char* name, int v) { o.setProperty (name, v); }
void setVar (juce::DynamicObject& o, const char* name, float v) { o.setProperty (name, (double) v); }
void setVar (juce::DynamicObject& o, const char* name, double v) { o.setProperty (name, std::isfinite (v) ? v : 0.0); }

void readVar (const juce::var& v, bool& out)
{
    if (v.isBool() || v.isInt() || v.isInt64() || v.isDouble())
        out = (bool) v;
}
template <typename T>
void readVar (const juce::var& v, T& out)
{
    if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
    {
        const double d = (double) v;
        if (! std::isfinite (d))
            return;
        if constexpr (std::is_same_v<T, int>)
            out = (int) clampValue (d, (double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max());
        else
            out = (T) d;
    }
}
} // namespace

int64_t frequencyKey (double hz) noexcept
{
    if (! positiveFinite (hz))
        return invalidFrequencyKey;
    return std::llround (std::log2 (hz) * 120000.0);
}

juce::var optionsToVar (const RootPathTuneOptions& options)
{
    auto* o = new juce::DynamicObject();
#define ZIBRO_OPTION_TO_VAR(type, name, value) \
    if (std::string_view (#name) != "saveUndoSnapshot") setVar (*o, #name, options.name);
    ZIBRO_ROOT_PATH_OPTIONS (ZIBRO_OPTION_TO_VAR)
#undef ZIBRO_OPTION_TO_VAR
    return juce::var (o);
}

RootPathTuneOptions optionsFromVar (const juce::var& object, const RootPathTuneOptions& defaults)
{
    RootPathTuneOptions o = defaults;
    if (auto* d = object.getDynamicObject())
    {
#define ZIBRO_OPTION_FROM_VAR(type, name, value)                              \
    if (std::string_view (#name) != "saveUndoSnapshot" && d->hasProperty (#name)) \
        readVar (d->getProperty (#name), o.name);
        ZIBRO_ROOT_PATH_OPTIONS (ZIBRO_OPTION_FROM_VAR)
#undef ZIBRO_OPTION_FROM_VAR
    }
    return o;
}

juce::var resultToVar (const RootPathTuneResult& result)
{
    auto* o = new juce::DynamicObject();
#define ZIBRO_RESULT_TO_VAR(type, name) setVar (*o, #name, result.name);
    ZIBRO_ROOT_PATH_RESULT_FIELDS (ZIBRO_RESULT_TO_VAR)
#undef ZIBRO_RESULT_TO_VAR
    juce::Array<juce::var> zones;
    for (const auto& z : result.previewZones)
    {
        auto* zo = new juce::DynamicObject();
        zo->setProperty ("startBeat", (double) z.startBeat);
        zo->setProperty ("endBeat", (double) z.endBeat);
        zo->setProperty ("rootNoteId", z.rootNoteId);
        zo->setProperty ("rootMidiNote", z.rootMidiNote);
        zo->setProperty ("rootIsGenerated", z.rootIsGenerated);
        zo->setProperty ("rootKind", z.rootKind);
        zo->setProperty ("boundaryStrength", z.boundaryStrength);
        juce::Array<juce::var> ids;
        for (int id : z.noteIds)
            ids.add (id);
        zo->setProperty ("noteIds", ids);
        zones.add (juce::var (zo));
    }
    o->setProperty ("previewZones", zones);
    if (! result.analysis.isVoid())
        o->setProperty ("analysis", result.analysis);
    return juce::var (o);
}

RootPathTuner::RootPathTuner (const RootPathTuneOptions& options, RatioSearchSettings intervals,
                              std::vector<chords::ChordTemplate> templates, LogFn log, Clock::time_point start)
    : opt (options), iv (std::move (intervals)), chordTemplates (std::move (templates)), logLine (std::move (log)),
      startTime (start)
{
    iv.maxHarmonics = clampValue (iv.maxHarmonics, 1, 128);
    window = std::max (opt.onsetThreshold, 1e-4f);
}

long long RootPathTuner::elapsedMs() const
{
    return (long long) std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - startTime).count();
}

int RootPathTuner::indexOfNote (int noteId) const
{
    const auto it = indexById.find (noteId);
    return it == indexById.end() ? -1 : it->second;
}

void RootPathTuner::appendNote (const NoteInfo& n)
{
    infos.push_back (n);
    indexById[n.noteId] = (int) infos.size() - 1;
}

void RootPathTuner::rebuildNoteIndex()
{
    indexById.clear();
    indexById.reserve (infos.size() * 2);
    for (size_t i = 0; i < infos.size(); ++i)
        indexById[infos[i].noteId] = (int) i;
}

// ---------------------------------------------------------------- collection

void RootPathTuner::collect (const std::vector<Note>& notes, const std::vector<HarmonicLink>& links,
                             const TrackFacts& tracks, const std::set<int>& selection)
{
    const auto selected = [&selection] (int id) { return selection.empty() || selection.count (id) != 0; };
    infos.clear();
    infos.reserve (notes.size() + 64);
    for (const auto& n : notes)
    {
        if (isGeneratedRootNote (n))
        {
            bool replace = selected (n.id);
            for (size_t i = 0; i < links.size() && ! replace; ++i)
            {
                const auto& l = links[i];
                replace = (l.slaveNoteId == n.id && selected (l.masterNoteId) && ! selection.empty())
                          || (l.masterNoteId == n.id && selected (l.slaveNoteId) && ! selection.empty());
            }
            if (replace)
                generatedToReplace.insert (n.id);
            continue;
        }
        if (! selected (n.id))
            continue;
        if (selection.empty() && tracks.auxTrackIds.count (n.trackId) != 0)
            continue;
        if (tracks.drumTrackIds.count (n.trackId) != 0)
        {
            ++res.drumNotesSkipped;
            continue;
        }
        if (! (n.lengthBeats > 0.0f))
            continue;
        NoteInfo info;
        info.noteId = n.id;
        info.midiNote = n.midiNote;
        info.startBeat = n.startBeat;
        info.endBeat = n.startBeat + n.lengthBeats;
        info.analysisStartBeat = info.startBeat;
        info.analysisEndBeat = info.endBeat;
        float hz = equalTempered (n.midiNote);
        if (n.centsOffset != 0.0f)
            hz *= std::pow (2.0f, n.centsOffset / 1200.0f);
        info.frequencyHz = hz;
        info.trackId = n.trackId;
        info.velocity = n.velocity;
        info.muted = n.muted;
        infos.push_back (info);
    }
    res.notesConsidered = (int) infos.size();
    rebuildNoteIndex();
}

void RootPathTuner::setNotes (std::vector<NoteInfo> list)
{
    infos = std::move (list);
    res.notesConsidered = (int) infos.size();
    rebuildNoteIndex();
}

int RootPathTuner::fallbackVirtualRootTrack (const std::vector<Note>& notes, const std::vector<int>& trackIdsInOrder)
{
    std::set<int> marked;
    int firstRealTrack = 0;
    bool haveFirst = false;
    for (const auto& n : notes)
        if (! isGeneratedRootNote (n))
        {
            marked.insert (n.trackId);
            if (! haveFirst)
            {
                firstRealTrack = n.trackId;
                haveFirst = true;
            }
        }
    for (auto it = trackIdsInOrder.rbegin(); it != trackIdsInOrder.rend(); ++it)
        if (marked.count (*it) == 0)
            return *it;
    return firstRealTrack;
}

void RootPathTuner::computeAnalysisIntervals()
{
    const float g = opt.analysisQuantizeGridBeats;
    for (auto& n : infos)
    {
        if (g > 1e-4f)
        {
            n.analysisStartBeat = std::round (n.startBeat / g) * g;
            const float q = std::round (n.endBeat / g) * g;
            if (n.analysisStartBeat + 1e-4f >= q)
                n.analysisEndBeat = n.analysisStartBeat + std::max (g, n.endBeat - n.startBeat);
            else
                n.analysisEndBeat = q;
        }
        else
        {
            n.analysisStartBeat = n.startBeat;
            n.analysisEndBeat = n.endBeat;
            if (n.endBeat - n.startBeat <= 1e-4f)
                n.analysisEndBeat = n.startBeat + (g > 0.0f ? g : 1e-4f);
        }
    }
}

void RootPathTuner::sortNotes()
{
    std::sort (infos.begin(), infos.end(), [] (const NoteInfo& a, const NoteInfo& b) {
        const auto ka = startKey (a.startBeat), kb = startKey (b.startBeat);
        if (ka != kb)
            return ka < kb;
        if (a.frequencyHz != b.frequencyHz)
            return a.frequencyHz < b.frequencyHz;
        return a.noteId < b.noteId;
    });
    rebuildNoteIndex();
    frequencyByNoteId.clear();
    frequencyByNoteId.reserve (infos.size() * 2 + 64);
    for (const auto& n : infos)
        frequencyByNoteId[n.noteId] = n.frequencyHz;
}

// ---------------------------------------------------------------- frames

double RootPathTuner::overlapWithFrame (const Frame& f, float a, float b) const noexcept
{
    const float s = f.startBeat;
    const float end = s + std::max (window, f.durationBeats);
    if (s >= b - E || a + E >= end)
        return 0.0;
    return std::max (0.0f, std::min (end, b) - std::max (s, a));
}

int RootPathTuner::ownerFrameOf (float a, float b) const
{
    const int count = (int) frameList.size();
    if (count == 0)
        return -1;
    // 1. At the onset.
    {
        int best = -1;
        float bestDistance = 0.0f;
        auto it = std::lower_bound (frameStarts.begin(), frameStarts.end(), a - E);
        for (int k = (int) (it - frameStarts.begin()); k < count && frameStarts[(size_t) k] <= a + E; ++k)
        {
            if (overlapWithFrame (frameList[(size_t) k], a, b) <= E)
                continue;
            const float d = std::abs (frameStarts[(size_t) k] - a);
            if (best < 0 || d < bestDistance - E)
            {
                best = k;
                bestDistance = d;
            }
        }
        if (best >= 0)
            return best;
    }
    // 2. Best overlap near the onset.
    {
        int best = -1;
        double bestOverlap = 0.0;
        auto it = std::lower_bound (frameStarts.begin(), frameStarts.end(), a - E);
        for (int k = (int) (it - frameStarts.begin()); k < count; ++k)
        {
            const float s = frameStarts[(size_t) k];
            if (s > a + window + E || s >= b - E)
                break;
            const double o = overlapWithFrame (frameList[(size_t) k], a, b);
            if (o > bestOverlap + E)
            {
                best = k;
                bestOverlap = o;
            }
        }
        if (best >= 0)
            return best;
    }
    // 3. The frame in force at the onset.
    auto it = std::upper_bound (frameStarts.begin(), frameStarts.end(), a + E);
    const int k = it == frameStarts.begin() ? 0 : (int) (it - frameStarts.begin()) - 1;
    if (std::abs (frameStarts[(size_t) k] - a) <= window + E && overlapWithFrame (frameList[(size_t) k], a, b) > E)
        return k;
    return -1;
}

void RootPathTuner::refreshFrames()
{
    float m = 0.0f;
    bool any = false;
    for (const auto& n : infos)
    {
        m = any ? std::max (m, n.analysisEndBeat) : n.analysisEndBeat;
        any = true;
    }
    for (size_t k = 0; k < frameList.size(); ++k)
    {
        auto& f = frameList[k];
        if (k + 1 < frameList.size())
        {
            const float d = frameList[k + 1].startBeat - f.startBeat;
            f.durationBeats = d > 0.0f ? d : 0.0f;
        }
        else
            f.durationBeats = std::max (0.0f, m - f.startBeat);
    }
    frameStarts.clear();
    frameStarts.reserve (frameList.size());
    for (const auto& f : frameList)
        frameStarts.push_back (f.startBeat);

    ownerFrameByNoteId.clear();
    for (auto& f : frameList)
    {
        f.soundingPitchClassMask = f.onsetPitchClassMask = f.ownedPitchClassMask = f.ownedOnsetPitchClassMask = 0;
        f.soundingPitchClassCount = f.onsetPitchClassCount = f.ownedPitchClassCount = f.ownedOnsetPitchClassCount = 0;
        f.velocityNorm = f.durationWeight = f.decisionWeight = 1.0;
        f.onsetNotes.clear();
        f.ownedNotes.clear();
        f.ownedOnsetNotes.clear();
    }
    for (size_t i = 0; i < infos.size(); ++i)
    {
        const auto& n = infos[i];
        if (! n.eligible())
            continue;
        const int owner = ownerFrameOf (n.analysisStartBeat, n.analysisEndBeat);
        if (owner >= 0)
        {
            frameList[(size_t) owner].ownedNotes.push_back ((int) i);
            ownerFrameByNoteId[n.noteId] = owner;
        }
    }
    const double r = std::max (opt.frameDurationWeightReferenceBeats, 1e-4);
    const double p = std::max (opt.frameDurationWeightPower, 0.0);
    const double lo = std::max (opt.frameDecisionWeightFloor, 1e-4);
    const double hi = std::max (opt.frameDecisionWeightCeiling, lo);
    const double w = clampValue (opt.frameVelocityWeight, 0.0, 1.0);
    decisionWeightSum = 0.0;
    decisionWeightMax = 0.0;
    for (auto& f : frameList)
    {
        for (int i : f.soundingNotes)
        {
            const auto& n = infos[(size_t) i];
            const uint16_t bit = (uint16_t) (1u << pitchClass (n.midiNote));
            f.soundingPitchClassMask |= bit;
            if (std::abs (n.analysisStartBeat - f.startBeat) <= E)
            {
                f.onsetPitchClassMask |= bit;
                f.onsetNotes.push_back (i);
            }
        }
        double velocitySum = 0.0;
        for (int i : f.ownedNotes)
        {
            const auto& n = infos[(size_t) i];
            const uint16_t bit = (uint16_t) (1u << pitchClass (n.midiNote));
            f.ownedPitchClassMask |= bit;
            if (std::abs (n.analysisStartBeat - f.startBeat) <= E)
            {
                f.ownedOnsetPitchClassMask |= bit;
                f.ownedOnsetNotes.push_back (i);
            }
            velocitySum += clampValue (n.velocity, 1, 127);
        }
        if (! f.ownedNotes.empty())
            f.velocityNorm = velocitySum / ((double) f.ownedNotes.size() * 127.0);
        const double base = std::pow (std::max ((double) f.durationBeats / r, 1e-4), p);
        f.durationWeight = clampValue (base, lo, hi);
        f.decisionWeight = clampValue (base * (1.0 - w * (1.0 - clampValue (f.velocityNorm, 0.0, 1.0))), lo, hi);
        decisionWeightSum += f.decisionWeight;
        decisionWeightMax = std::max (decisionWeightMax, f.decisionWeight);
        f.soundingPitchClassCount = bits (f.soundingPitchClassMask);
        f.onsetPitchClassCount = bits (f.onsetPitchClassMask);
        f.ownedPitchClassCount = bits (f.ownedPitchClassMask);
        f.ownedOnsetPitchClassCount = bits (f.ownedOnsetPitchClassMask);
    }
}

void RootPathTuner::pruneFrames()
{
    frameList.erase (std::remove_if (frameList.begin(), frameList.end(),
                                     [] (const Frame& f) { return f.ownedNotes.size() < 2; }),
                     frameList.end());
}

bool RootPathTuner::buildFrames()
{
    std::vector<float> values;
    values.reserve (infos.size() * 2);
    for (const auto& n : infos)
    {
        values.push_back (n.analysisStartBeat);
        values.push_back (n.analysisEndBeat);
    }
    std::sort (values.begin(), values.end());
    std::vector<float> boundaries;
    boundaries.reserve (values.size());
    for (float v : values)
        if (boundaries.empty() || v > boundaries.back() + E)
            boundaries.push_back (v);

    // Sounding notes by a sweep over starts: a note sounds at t when its
    // analysis start <= t + E < its analysis end.
    std::vector<int> byStart (infos.size());
    std::iota (byStart.begin(), byStart.end(), 0);
    std::sort (byStart.begin(), byStart.end(), [this] (int a, int b) {
        return infos[(size_t) a].analysisStartBeat < infos[(size_t) b].analysisStartBeat;
    });
    frameList.clear();
    frameList.reserve (boundaries.size());
    std::vector<int> active;
    size_t next = 0;
    for (float t : boundaries)
    {
        while (next < byStart.size() && infos[(size_t) byStart[next]].analysisStartBeat <= t + E)
            active.push_back (byStart[next++]);
        active.erase (std::remove_if (active.begin(), active.end(),
                                      [&] (int i) { return ! (t + E < infos[(size_t) i].analysisEndBeat); }),
                      active.end());
        if (active.size() >= 2)
        {
            Frame f;
            f.startBeat = t;
            f.soundingNotes = active;
            std::sort (f.soundingNotes.begin(), f.soundingNotes.end());
            frameList.push_back (std::move (f));
        }
    }
    res.harmonicFrames = (int) frameList.size();
    if (frameList.empty())
        return false;

    for (int pass = 0; pass < 2; ++pass)
    {
        refreshFrames();
        pruneFrames();
        res.harmonicFrames = (int) frameList.size();
        if (frameList.empty())
            return false;
    }
    refreshFrames();
    if (opt.enableBoundaryMergeRefinement && frameList.size() > 1)
        boundaryMerge();
    res.harmonicFrames = (int) frameList.size();
    res.frameDecisionWeightMean = frameList.empty() ? 0.0 : decisionWeightSum / (double) frameList.size();
    res.frameDecisionWeightMax = decisionWeightMax;
    if (frameList.empty())
        return false;
    computeBoundaryStrengthAndZones();
    return true;
}

void RootPathTuner::computeBoundaryStrengthAndZones()
{
    const size_t n = frameList.size();
    const auto distance = [] (uint16_t x, uint16_t y) {
        const int u = bits ((uint16_t) (x | y));
        return u == 0 ? 0.0 : 1.0 - (double) bits ((uint16_t) (x & y)) / (double) u;
    };
    boundaryStrength.assign (n, 0.0);
    for (size_t k = 1; k < n; ++k)
    {
        const auto& prev = frameList[k - 1];
        const auto& f = frameList[k];
        double value = distance (prev.soundingPitchClassMask, f.soundingPitchClassMask);
        if (f.onsetPitchClassCount > 0)
            value = std::max (value, clampValue (opt.boundaryOnsetWeight * distance (prev.soundingPitchClassMask,
                                                                                     f.onsetPitchClassMask),
                                                 0.0, 1.0));
        boundaryStrength[k] = value;
    }
    zoneOfFrame.assign (n, 0);
    zones = 0;
    if (opt.synthesizeVirtualRoots && n > 0)
    {
        zones = 1;
        if (opt.scopeVirtualRootsToHarmonicZones)
        {
            const double t = clampValue (opt.virtualRootZoneBoundaryThreshold, 0.0, 1.0);
            for (size_t k = 1; k < n; ++k)
            {
                if (frameList[k].soundingPitchClassMask != frameList[k - 1].soundingPitchClassMask
                    && boundaryStrength[k] >= t)
                    ++zones;
                zoneOfFrame[k] = zones - 1;
            }
        }
    }
}

double RootPathTuner::rootEvidenceWeight (int frame, const NoteInfo& n) const noexcept
{
    if (frame < 0 || frame >= (int) frameList.size() || ! n.eligible())
        return 0.0;
    const auto& f = frameList[(size_t) frame];
    const float s = f.startBeat;
    const float e = s + std::max (window, f.durationBeats);
    if (std::min (e, n.analysisEndBeat) - std::max (s, n.analysisStartBeat) > E)
        return 1.0;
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
    return 0.0;
}

// ---------------------------------------------------------------- matching

Sonvale::HarmonicMatch RootPathTuner::searchMatch (float R, float N, bool boundaryCost, double* costOut) const
{
    Sonvale::HarmonicMatch best;
    double bestCost = inf;
    // ldexp gives the same exact powers of two as pow.
    const auto consider = [&] (int n, int d, double complexity, float base, int o) {
        if (o < -6 || o > 6)
            return;
        const float t = base * std::ldexp (1.0f, o);
        if (! (t > 0.0f) || ! std::isfinite (t))
            return;
        const float c = 1200.0f * std::log2 (t / N);
        const double cost = boundaryCost ? 0.02 * std::abs ((double) c) + complexity
                                         : opt.matchComplexityWeight * complexity + std::abs ((double) c);
        if (cost < bestCost)
        {
            bestCost = cost;
            best = { n, d, t, o, c };
        }
    };
    const auto tryShifts = [&] (int n, int d, float base) {
        const int k = (int) std::round (std::log2 (N / base));
        const double complexity = std::log2 ((double) n) + std::log2 ((double) d);
        consider (n, d, complexity, base, k - 1);
        consider (n, d, complexity, base, k);
        consider (n, d, complexity, base, k + 1);
    };
    if (iv.useIntervalSnapping)
    {
        const bool inverted = iv.useAutoSubIntervals && N < R;
        const std::vector<IntervalRatio>& list = (inverted && ! iv.subIntervals.empty()) ? iv.subIntervals : iv.activeIntervals;
        const bool swap = inverted && iv.subIntervals.empty();
        for (const auto& r : list)
        {
            const int n = swap ? r.den : r.num;
            const int d = swap ? r.num : r.den;
            if (n < 1 || d < 1)
                continue;
            const float base = (float) n * R / (float) d;
            if (! (base > 0.0f) || ! std::isfinite (base))
                continue;
            tryShifts (n, d, base);
        }
    }
    else
    {
        for (int h = 1; h <= iv.maxHarmonics; ++h)
        {
            const float base = (float) h * R;
            if (iv.naturalIntervalsOnly)
                consider (h, 1, std::log2 ((double) h) + std::log2 (1.0), base, 0);
            else
                tryShifts (h, 1, base);
        }
    }
    if (costOut != nullptr)
        *costOut = bestCost;
    return best;
}

namespace
{
Sonvale::HarmonicMatch emptyMatch() noexcept { return { 1, 1, 0.0f, 0, 0.0f }; }

bool samePitchClassMatch (float R, float N, int rootMidi, int noteMidi, Sonvale::HarmonicMatch& out)
{
    if ((rootMidi - noteMidi) % 12 != 0)
        return false;
    if (! (R > 0.0f) || ! (N > 0.0f))
    {
        out = emptyMatch();
        return true;
    }
    const int o = clampValue ((int) std::round (std::log2 (N / R)), -6, 6);
    const float t = R * std::ldexp (1.0f, o);
    out = { 1, 1, t, o, 1200.0f * std::log2 (t / N) };
    return true;
}
} // namespace

Sonvale::HarmonicMatch RootPathTuner::matchNoteToRoot (float R, float N, int rootMidi, int noteMidi)
{
    Sonvale::HarmonicMatch m;
    if (samePitchClassMatch (R, N, rootMidi, noteMidi, m))
        return m;
    if (! (R > 0.0f) || ! (N > 0.0f))
        return emptyMatch();
    return cachedMatch (R, N, { frequencyKey (R), frequencyKey (N) });
}

Sonvale::HarmonicMatch RootPathTuner::matchWithKeys (float R, int64_t keyOfR, float N, int64_t keyOfN, int rootMidi, int noteMidi)
{
    Sonvale::HarmonicMatch m;
    if (samePitchClassMatch (R, N, rootMidi, noteMidi, m))
        return m;
    if (! (R > 0.0f) || ! (N > 0.0f))
        return emptyMatch();
    return cachedMatch (R, N, { keyOfR, keyOfN });
}

int64_t RootPathTuner::keyOfNote (int noteIndex) const noexcept
{
    const float hz = infos[(size_t) noteIndex].frequencyHz;
    if ((size_t) noteIndex < noteKeys.size() && noteKeys[(size_t) noteIndex].first == hz)
        return noteKeys[(size_t) noteIndex].second;
    return frequencyKey (hz);
}

Sonvale::HarmonicMatch RootPathTuner::cachedMatch (float R, float N, const PairKey& key)
{
    Sonvale::HarmonicMatch m;
    const bool cached = key.a != invalidFrequencyKey && key.b != invalidFrequencyKey;
    if (cached)
        if (const auto* hit = matchPairCache.find (key))
            return *hit;
    m = searchMatch (R, N, false, nullptr);
    if (cached)
        matchPairCache.insert (key, m);
    return m;
}

Sonvale::HarmonicMatch RootPathTuner::matchBoundary (float R, float N, int rootMidi, int noteMidi, double& cost) const
{
    Sonvale::HarmonicMatch m;
    if (samePitchClassMatch (R, N, rootMidi, noteMidi, m))
    {
        cost = 0.02 * std::abs ((double) m.cents);
        return m;
    }
    cost = inf;
    if (! (R > 0.0f) || ! (N > 0.0f))
        return emptyMatch();
    return searchMatch (R, N, true, &cost);
}

double RootPathTuner::rootMatchCost (const Sonvale::HarmonicMatch& m) const noexcept
{
    if (positiveFinite (m.frequency) && m.numerator >= 1 && m.denominator >= 1)
        return (std::log2 ((double) m.numerator) + std::log2 ((double) m.denominator)) * opt.matchComplexityWeight
               + std::abs ((double) m.cents);
    return 100000.0;
}

double RootPathTuner::tenneyHeight (int n, int d) noexcept
{
    if (n < 1 || d < 1)
        return inf;
    long long a = n, b = d;
    const auto reduce = [&] {
        const long long g = std::gcd (a, b);
        a /= g;
        b /= g;
    };
    reduce();
    while (b <= (1LL << 29) && 2 * b <= a)
    {
        b *= 2;
        reduce();
    }
    while (a <= (1LL << 29) && a < b)
    {
        a *= 2;
        reduce();
    }
    return std::log2 ((double) a * (double) b);
}

// ---------------------------------------------------------------- boundary merge

bool RootPathTuner::boundaryRootFit (const Frame& f, int& midi, float& hz, double& cost) const
{
    midi = -1;
    hz = 0.0f;
    cost = inf;
    if (f.ownedNotes.size() < 2)
        return false;
    for (int m = 24; m <= 35; ++m)
    {
        const float R = equalTempered (m);
        double sum = 0.0, weights = 0.0;
        for (int i : f.ownedNotes)
        {
            const auto& n = infos[(size_t) i];
            double c = 0.0;
            const auto match = matchBoundary (R, n.frequencyHz, m, n.midiNote, c);
            if (! positiveFinite (match.frequency))
                continue;
            const double w = clampValue ((double) n.velocity / 127.0, 0.05, 1.0);
            sum += w * (0.02 * std::abs ((double) match.cents) + std::log2 ((double) match.numerator)
                        + std::log2 ((double) match.denominator));
            weights += w;
        }
        if (weights <= 0.0)
            continue;
        const double c = sum / weights;
        if (c < cost)
        {
            cost = c;
            midi = m;
            hz = R;
        }
    }
    return midi >= 0 && std::isfinite (cost);
}

double RootPathTuner::boundaryCommonToneDrift (const Frame& a, int ma, float ha, const Frame& b, int mb, float hb) const
{
    if (! (ha > 0.0f) || ! (hb > 0.0f))
        return 0.0;
    double drift = 0.0;
    for (int j : a.soundingNotes)
    {
        const auto& nj = infos[(size_t) j];
        if (! nj.eligible())
            continue;
        for (int i : b.soundingNotes)
        {
            const auto& ni = infos[(size_t) i];
            if (! ni.eligible() || ni.midiNote != nj.midiNote)
                continue;
            double c = 0.0;
            const float ta = matchBoundary (ha, nj.frequencyHz, ma, nj.midiNote, c).frequency;
            const float tb = matchBoundary (hb, ni.frequencyHz, mb, ni.midiNote, c).frequency;
            if (ta > 0.0f && tb > 0.0f)
                drift += std::abs (1200.0 * std::log2 ((double) tb / (double) ta));
        }
    }
    return drift;
}

void RootPathTuner::boundaryMerge()
{
    const double g = std::max (opt.minimumBoundaryGain, 0.0);
    const double dw = std::max (opt.boundaryMergeDriftWeight, 0.0);
    const double D = std::max (opt.maxBoundaryMergeDriftCents, 0.0);
    const double S = std::max (opt.maxBoundaryMergeSpanBeats, 0.0);
    const size_t K = (size_t) std::max (opt.maxBoundaryMergeOwnedNotes, 2);

    std::vector<Frame> merged;
    merged.reserve (frameList.size());
    bool anyMerge = false;
    size_t i = 0;
    while (i < frameList.size())
    {
        if (i + 1 == frameList.size())
        {
            merged.push_back (frameList[i]);
            break;
        }
        const Frame A = frameList[i];
        const Frame B = frameList[i + 1];
        Frame M;
        M.startBeat = A.startBeat;
        M.soundingNotes = A.soundingNotes;
        for (int n : B.soundingNotes)
            if (std::find (A.soundingNotes.begin(), A.soundingNotes.end(), n) == A.soundingNotes.end())
                M.soundingNotes.push_back (n);
        const float e = B.startBeat + std::max (window, B.durationBeats);
        M.durationBeats = std::max (0.0f, e - A.startBeat);
        const double span = (double) e - (double) A.startBeat;
        ++res.boundaryMergeCandidates;

        {
            std::vector<Frame> real;
            real.swap (frameList);
            frameList.push_back (M);
            refreshFrames();
            M = frameList.front();
            frameList.swap (real);
            refreshFrames();
        }

        bool merge = span <= S && M.ownedNotes.size() >= 2 && M.ownedNotes.size() <= K;
        int ma = -1, mb = -1, mm = -1;
        float ha = 0, hb = 0, hm = 0;
        double ca = inf, cb = inf, cm = inf;
        if (merge)
            merge = boundaryRootFit (A, ma, ha, ca) && boundaryRootFit (B, mb, hb, cb) && boundaryRootFit (M, mm, hm, cm);
        if (merge)
        {
            const double drift = boundaryCommonToneDrift (A, ma, ha, B, mb, hb);
            const double wa = std::max ((double) A.durationBeats, 1e-4), wb = std::max ((double) B.durationBeats, 1e-4);
            merge = drift <= D && g > cm - ((ca * wa + cb * wb) / (wa + wb) + dw * drift);
        }
        if (merge)
        {
            merged.push_back (std::move (M));
            ++res.boundaryMergesApplied;
            anyMerge = true;
            i += 2;
        }
        else
        {
            merged.push_back (A);
            i += 1;
        }
    }
    if (! anyMerge)
        return;
    frameList = std::move (merged);
    refreshFrames();
    pruneFrames();
    refreshFrames();
}

// ---------------------------------------------------------------- candidates

bool RootPathTuner::zoneTest (int n, int f) const
{
    if (n < 0 || n >= (int) infos.size())
        return false;
    if (f < 0 || f >= (int) zoneOfFrame.size() || infos[(size_t) n].isVirtualRoot)
        return true;
    const auto it = ownerFrameByNoteId.find (infos[(size_t) n].noteId);
    if (it == ownerFrameByNoteId.end() || it->second < 0 || it->second >= (int) zoneOfFrame.size())
        return false;
    return zoneOfFrame[(size_t) it->second] == zoneOfFrame[(size_t) f];
}

void RootPathTuner::buildCandidates()
{
    const size_t F = frameList.size();
    virtualRootCandidates.assign (F, {});
    virtualRootByZone.assign ((size_t) std::max (zones, 0), {});
    for (auto& z : virtualRootByZone)
        z.fill (-1);
    if (opt.synthesizeVirtualRoots && F > 0)
    {
        for (int z = 0; z < zones; ++z)
        {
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
            const float zoneEnd = frameList[(size_t) b].startBeat + std::max (frameList[(size_t) b].durationBeats, 0.25f);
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
                virtualRootByZone[(size_t) z][(size_t) (midi - 24)] = (int) infos.size() - 1;
                frequencyByNoteId[v.noteId] = v.frequencyHz;
            }
        }
        for (size_t f = 0; f < F; ++f)
            for (int p = 0; p < 12; ++p)
            {
                const int v = virtualRootByZone[(size_t) zoneOfFrame[f]][(size_t) p];
                if (v < 0)
                    continue;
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
        std::set<int> pool;
        for (int n : fr.ownedNotes)
            if (zoneTest (n, (int) f))
                pool.insert (n);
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
            const int r = std::max (opt.neighborCandidateRadius, 0);
            for (int j = 1; j <= r; ++j)
            {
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
        const auto sounding = [&fr] (int n) {
            return std::binary_search (fr.soundingNotes.begin(), fr.soundingNotes.end(), n);
        };
        std::map<int64_t, int> kept;
        for (int n : pool)
        {
            const auto key = frequencyKey (infos[(size_t) n].frequencyHz);
            auto [it, fresh] = kept.emplace (key, n);
            if (fresh)
                continue;
            const int e = it->second;
            const auto& a = infos[(size_t) n];
            const auto& b = infos[(size_t) e];
            bool replace;
            if (sounding (n) != sounding (e))
                replace = sounding (n);
            else if (a.isVirtualRoot != b.isVirtualRoot)
                replace = ! a.isVirtualRoot;
            else
                replace = a.analysisStartBeat < b.analysisStartBeat
                          || (a.analysisStartBeat == b.analysisStartBeat && a.noteId < b.noteId);
            if (replace)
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
        if (m > worstTenneyHeight)
            worstTenneyHeight = m + 1.0;
    }
    chordTemplateCents.clear();
    chordTemplateCents.reserve (chordTemplates.size());
    for (const auto& t : chordTemplates)
    {
        std::vector<double> cents { 0.0 };
        for (const auto& v : t.voices)
            if (v.numerator >= 1 && v.denominator >= 1)
                cents.push_back (1200.0 * std::log2 ((double) v.numerator / (double) v.denominator) + 1200.0 * v.octave);
        chordTemplateCents.push_back (std::move (cents));
    }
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
        playedIntervalCents[f].assign (count * (count - (count > 0 ? 1 : 0)) / 2, std::numeric_limits<double>::quiet_NaN());
    }
    plainCostCache.clear();
    contextCostCache.clear();
    chainCostCache.clear();
    contextCostDelta.clear();
    commonToneMap.clear();
    unisonMap.clear();
    repeatedMap.clear();
    boundaryDriftMap.clear();
}

// ---------------------------------------------------------------- costs

double RootPathTuner::frameNoteWeight (const Frame& f, int noteIndex) const noexcept
{
    if (noteIndex < 0 || noteIndex >= (int) infos.size() || ! infos[(size_t) noteIndex].eligible())
        return 0.0;
    const auto& n = infos[(size_t) noteIndex];
    const double span = std::max ((double) f.durationBeats, (double) window);
    const double ref = std::max (opt.frameDurationWeightReferenceBeats, 0.0001);
    double overlap = std::max (0.0, std::min ((double) f.startBeat + span, (double) n.analysisEndBeat)
                                        - std::max ((double) f.startBeat, (double) n.analysisStartBeat));
    if (overlap <= 0.0001)
        overlap = std::min (span, ref);
    double duration = 1.0;
    if (opt.frameDurationWeightPower > 0.0)
        duration = clampValue (std::pow (std::max (overlap / ref, 0.0001), opt.frameDurationWeightPower), 0.35, 2.0);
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
    if (e >= 0.999)
        return frameNoteWeight (frameList[(size_t) frame], noteIndex);
    const double ref = std::max (opt.frameDurationWeightReferenceBeats, 0.0001);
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

double RootPathTuner::ownedWeight (size_t frame, size_t position) const
{
    if (frame < ownedWeights.size() && position < ownedWeights[frame].size())
        return ownedWeights[frame][position];
    return frameNoteWeight (frameList[frame], frameList[frame].ownedNotes[position]);
}

float RootPathTuner::tunedFrequency (int noteIndex, int rootMidi, float rootHz)
{
    const auto& n = infos[(size_t) noteIndex];
    const auto m = matchNoteToRoot (rootHz, n.frequencyHz, rootMidi, n.midiNote);
    return positiveFinite (m.frequency) ? m.frequency : n.frequencyHz;
}

template <typename Fn>
void RootPathTuner::forEachIntervalDeviation (const Frame& fr, const std::vector<float>& tuned, const std::vector<double>& w,
                                              Fn&& fn)
{
    const size_t count = fr.ownedNotes.size();
    // The just interval of a played pair is the frame's own: kept per frame,
    // filled where the first walk needs it.
    const size_t frame = (size_t) (&fr - frameList.data());
    double* played = ! referenceSearch && frame < frameList.size() && frame < playedIntervalCents.size()
                             && playedIntervalCents[frame].size() == count * (count - (count > 0 ? 1 : 0)) / 2
                         ? playedIntervalCents[frame].data()
                         : nullptr;
    size_t pair = 0;
    for (size_t j = 0; j < count; ++j)
        for (size_t k = j + 1; k < count; ++k, ++pair)
        {
            const auto& a = infos[(size_t) fr.ownedNotes[j]];
            const auto& b = infos[(size_t) fr.ownedNotes[k]];
            if (! (a.frequencyHz > 0.0f) || ! (b.frequencyHz > 0.0f) || ! (tuned[j] > 0.0f) || ! (tuned[k] > 0.0f)
                || ! (w[j] > 0.0) || ! (w[k] > 0.0))
                continue;
            double B;
            if (played != nullptr && ! std::isnan (played[pair]))
                B = played[pair];
            else
            {
                const bool aLower = a.frequencyHz <= b.frequencyHz;
                const auto& lower = aLower ? a : b;
                const auto& higher = aLower ? b : a;
                const float T = matchNoteToRoot (lower.frequencyHz, higher.frequencyHz, lower.midiNote, higher.midiNote).frequency;
                B = positiveFinite (T) ? 1200.0 * std::abs (std::log2 ((double) T / (double) lower.frequencyHz))
                                       : 1200.0 * std::abs (std::log2 ((double) higher.frequencyHz / (double) lower.frequencyHz));
                if (! std::isfinite (B))
                    B = 0.0;
                if (played != nullptr)
                    played[pair] = B;
            }
            double Dv = 1200.0 * std::abs (std::log2 ((double) tuned[k] / (double) tuned[j]));
            if (! std::isfinite (Dv))
                Dv = 0.0;
            fn (std::abs (Dv - B), std::sqrt (w[j] * w[k]));
        }
}

double RootPathTuner::internalIntervalDrift (int frame, int rootMidi, float F)
{
    if (frame < 0 || frame >= (int) frameList.size())
        return 0.0;
    const auto& fr = frameList[(size_t) frame];
    if (fr.ownedNotes.size() < 2)
        return 0.0;
    const size_t count = fr.ownedNotes.size();
    std::vector<float> tuned (count);
    std::vector<double> w (count);
    for (size_t j = 0; j < count; ++j)
    {
        tuned[j] = tunedFrequency (fr.ownedNotes[j], rootMidi, F);
        w[j] = ownedWeight ((size_t) frame, j);
    }
    return intervalDriftOf (fr, tuned, w);
}

double RootPathTuner::intervalDriftOf (const Frame& fr, const std::vector<float>& tuned, const std::vector<double>& w)
{
    double sumXP = 0.0, sumP = 0.0, maxX = 0.0;
    bool any = false;
    forEachIntervalDeviation (fr, tuned, w, [&] (double X, double P) {
        sumXP += X * P;
        sumP += P;
        maxX = std::max (maxX, X);
        any = true;
    });
    if (! any || sumP <= 0.0)
        return 0.0;
    return (sumXP / sumP) * opt.internalIntervalMeanWeight + maxX * opt.internalIntervalMaxWeight;
}

InternalHarmonicStats RootPathTuner::internalHarmonicStats (int frame, int rootMidi, float F)
{
    InternalHarmonicStats s;
    if (frame < 0 || frame >= (int) frameList.size())
        return s;
    const auto& fr = frameList[(size_t) frame];
    if (! (opt.internalHarmonicFitWeight > 0.0 || opt.internalHarmonicDistanceWeight > 0.0) || fr.ownedNotes.size() < 2
        || ! (F > 0.0f))
        return s;
    const size_t count = fr.ownedNotes.size();
    std::vector<float> tuned (count);
    std::vector<double> w (count);
    for (size_t j = 0; j < count; ++j)
    {
        tuned[j] = tunedFrequency (fr.ownedNotes[j], rootMidi, F);
        w[j] = ownedWeight ((size_t) frame, j);
    }
    std::vector<int64_t> keys (count);
    for (size_t j = 0; j < count; ++j)
        keys[j] = frequencyKey (tuned[j]);
    return harmonicStatsOf (fr, tuned, w, keys);
}

InternalHarmonicStats RootPathTuner::harmonicStatsOf (const Frame& fr, const std::vector<float>& tuned, const std::vector<double>& w,
                                                      const std::vector<int64_t>& keys)
{
    InternalHarmonicStats s;
    const size_t count = fr.ownedNotes.size();
    double sumL = 0, sumFit = 0, sumU = 0, sumCost = 0;
    for (size_t j = 0; j < count; ++j)
        for (size_t k = j + 1; k < count; ++k)
        {
            if (! (tuned[j] > 0.0f) || ! (tuned[k] > 0.0f))
                continue;
            if (w[j] <= 0.0 || w[k] <= 0.0)
                continue;
            const bool jLower = tuned[j] <= tuned[k];
            const float lo = jLower ? tuned[j] : tuned[k];
            const float hi = jLower ? tuned[k] : tuned[j];
            const PairKey key { jLower ? keys[j] : keys[k], jLower ? keys[k] : keys[j] };
            Sonvale::HarmonicMatch m;
            const bool cached = key.a != invalidFrequencyKey && key.b != invalidFrequencyKey;
            if (const auto* hit = cached ? matchPairCache.find (key) : nullptr)
                m = *hit;
            else
            {
                m = searchMatch (lo, hi, false, nullptr);
                if (cached)
                    matchPairCache.insert (key, m);
            }
            if (! positiveFinite (m.frequency))
                continue;
            double u = 100000.0;
            if (m.numerator >= 1 && m.denominator >= 1)
            {
                const double c = 1200.0 * std::log2 ((double) m.numerator / (double) m.denominator);
                const double r = std::fmod (c, 1200.0);
                u = std::min (1200.0 - std::abs (r), std::abs (r)) / 1200.0 * opt.harmonicDistanceUnisonWeight
                    + std::log2 ((double) m.numerator) + std::log2 ((double) m.denominator);
            }
            const double fit = std::abs ((double) m.cents);
            const double cost = opt.internalHarmonicFitWeight * fit + opt.internalHarmonicDistanceWeight * u;
            const double L = std::sqrt (w[j] * w[k]);
            ++s.pairCount;
            sumL += L;
            sumFit += L * fit;
            sumU += L * u;
            sumCost += L * cost;
            s.fitMax = std::max (s.fitMax, fit);
            s.distanceMax = std::max (s.distanceMax, u);
            s.costMax = std::max (s.costMax, cost);
        }
    if (s.pairCount > 0 && sumL > 0.0)
    {
        s.fitMean = sumFit / sumL;
        s.distanceMean = sumU / sumL;
        s.costMean = sumCost / sumL;
    }
    return s;
}

double RootPathTuner::consonanceScore (const NoteInfo& root, float F, const NoteInfo& n)
{
    return consonanceOf (matchNoteToRoot (F, n.frequencyHz, root.midiNote, n.midiNote));
}

double RootPathTuner::consonanceOf (const Sonvale::HarmonicMatch& m) const
{
    if (! positiveFinite (m.frequency) || m.numerator <= 0 || m.denominator <= 0)
        return 0.0;
    double L = 1.0 - std::abs ((double) m.cents) / std::max (opt.harmonicRootConsonanceFitToleranceCents, 0.0001);
    if (L <= 0.0)
        return 0.0;
    L = std::min (L, 1.0);
    const double T = tenneyHeight (m.numerator, m.denominator);
    if (! std::isfinite (T))
        return 0.0;
    const double u = clampValue (1.0 - T / worstTenneyHeight, 0.0, 1.0);
    return std::pow (u, std::max (opt.harmonicRootConsonanceHeightPower, 0.01)) * L * L;
}

double RootPathTuner::harmonicRootConsonance (int frame, int r, float F)
{
    return harmonicRootConsonance (frame, r, F, frequencyKey (F));
}

double RootPathTuner::harmonicRootConsonance (int frame, int r, float F, int64_t keyOfF)
{
    if (! (opt.harmonicRootConsonanceRewardWeight > 0.0) || r < 0 || r >= (int) infos.size())
        return 0.0;
    const bool inList = frame >= 0 && frame < (int) rootEvidenceNotes.size();
    if (frame < 0 || frame >= (int) frameList.size())
        return 0.0;
    const auto& list = inList ? rootEvidenceNotes[(size_t) frame] : frameList[(size_t) frame].ownedNotes;
    if (list.size() < 2 || ! (F > 0.0f))
        return 0.0;
    double weights = 0.0, scores = 0.0;
    const bool cachedWeights = inList && (size_t) frame < evidenceWeights.size()
                               && evidenceWeights[(size_t) frame].size() == list.size();
    for (size_t j = 0; j < list.size(); ++j)
    {
        const int n = list[j];
        if (n == r || ! infos[(size_t) n].eligible())
            continue;
        const double v = cachedWeights ? evidenceWeights[(size_t) frame][j] : evidenceWeight (frame, n);
        if (v <= 0.0)
            continue;
        weights += v;
        scores += v * consonanceOf (matchWithKeys (F, keyOfF, infos[(size_t) n].frequencyHz, keyOfNote (n), infos[(size_t) r].midiNote,
                                                   infos[(size_t) n].midiNote));
    }
    return weights > 0.0 ? scores / weights : 0.0;
}

double RootPathTuner::onsetRootConsonance (int frame, int r, float F)
{
    return onsetRootConsonance (frame, r, F, frequencyKey (F));
}

double RootPathTuner::onsetRootConsonance (int frame, int r, float F, int64_t keyOfF)
{
    if (frame < 0 || frame >= (int) frameList.size() || r < 0 || r >= (int) infos.size())
        return 0.0;
    const auto& fr = frameList[(size_t) frame];
    if (! (opt.onsetRootConsonanceRewardWeight > 0.0) || fr.ownedOnsetPitchClassCount <= 1
        || fr.ownedOnsetNotes.size() < 2 || ! (F > 0.0f))
        return 0.0;
    double weights = 0.0, scores = 0.0;
    for (size_t j = 0; j < fr.ownedOnsetNotes.size(); ++j)
    {
        const int n = fr.ownedOnsetNotes[j];
        if (n == r)
            continue;
        const double w = (size_t) frame < onsetWeights.size() && j < onsetWeights[(size_t) frame].size()
                             ? onsetWeights[(size_t) frame][j]
                             : frameNoteWeight (fr, n);
        if (w <= 0.0)
            continue;
        weights += w;
        scores += w * consonanceOf (matchWithKeys (F, keyOfF, infos[(size_t) n].frequencyHz, keyOfNote (n), infos[(size_t) r].midiNote,
                                                   infos[(size_t) n].midiNote));
    }
    return weights > 0.0 ? scores / weights : 0.0;
}

double RootPathTuner::triad (uint16_t mask, int p) noexcept
{
    if (mask == 0)
        return 0.0;
    const auto has = [mask, p] (int interval) { return (mask & (1u << ((p + interval) % 12))) != 0; };
    const bool R = has (0), m3 = has (3), M3 = has (4), P5 = has (7), S = has (8) || has (9);
    if (R && P5)
        return M3 ? 1.0 : (m3 ? 0.78 : 0.58);
    if (R && M3)
        return S ? 0.72 : 0.62;
    if (R && m3)
        return S ? 0.58 : 0.46;
    if (R)
        return 0.0;
    if (P5)
        return M3 ? 0.84 : (m3 ? 0.66 : 0.30);
    if (M3)
        return S ? 0.58 : 0.34;
    if (m3)
        return S ? 0.48 : 0.24;
    return 0.0;
}

double RootPathTuner::triadRootEvidence (int frame, int r) const
{
    if (! (opt.triadRootEvidenceRewardWeight > 0.0) || frame < 0 || frame >= (int) frameList.size() || r < 0
        || r >= (int) infos.size())
        return 0.0;
    uint16_t mask = 0;
    const auto& list = rootEvidenceNotes[(size_t) frame];
    const bool cachedWeights = (size_t) frame < evidenceWeights.size() && evidenceWeights[(size_t) frame].size() == list.size();
    for (size_t j = 0; j < list.size(); ++j)
        if (infos[(size_t) list[j]].eligible() && (cachedWeights ? evidenceWeights[(size_t) frame][j] : evidenceWeight (frame, list[j])) > 0.0)
            mask |= (uint16_t) (1u << pitchClass (infos[(size_t) list[j]].midiNote));
    if (bits (mask) <= 1)
        return 0.0;
    const int p = pitchClass (infos[(size_t) r].midiNote);
    const auto& fr = frameList[(size_t) frame];
    return triad (mask, p) + (fr.ownedOnsetPitchClassCount > 1 ? 0.75 * triad (fr.ownedOnsetPitchClassMask, p) : 0.0);
}

double RootPathTuner::chordTemplateFit (int frame, float F) const
{
    const auto& fr = frameList[(size_t) frame];
    if (chordTemplateCents.empty() || fr.ownedNotes.size() < 2)
        return 0.0;
    if (! (F > 0.0f))
        return 100000.0;
    std::vector<double> xs;
    xs.reserve (fr.ownedNotes.size());
    for (int i : fr.ownedNotes)
        if (infos[(size_t) i].frequencyHz > 0.0f)
            xs.push_back (1200.0 * std::log2 ((double) infos[(size_t) i].frequencyHz / (double) F));
    double best = inf;
    if (! xs.empty())
        for (const auto& t : chordTemplateCents)
        {
            double sum = 0.0;
            for (double x : xs)
            {
                double nearest = inf;
                for (double c : t)
                {
                    double d = wrapOctaveCents (std::abs (x - c));
                    d = std::min (d, 1200.0 - d);
                    nearest = std::min (nearest, d);
                }
                sum += nearest;
            }
            best = std::min (best, sum / (double) xs.size());
        }
    return std::isfinite (best) ? best * opt.chordTemplateFitWeight : 0.0;
}

double RootPathTuner::rootFit (int frame, int r, float F)
{
    if (frame < 0 || frame >= (int) frameList.size() || r < 0 || r >= (int) infos.size())
        return 0.0;
    const auto& fr = frameList[(size_t) frame];
    const auto& root = infos[(size_t) r];
    const size_t count = fr.ownedNotes.size();
    const int64_t keyOfF = frequencyKey (F);
    double total = 0.0;
    // Matches against the root are made once each, in the order the terms
    // first ask for them.
    auto& matches = fitMatches;
    auto& have = fitHave;
    matches.resize (count);
    have.assign (count, 0);

    // 1. Root match cost.
    {
        double sum = 0.0, weights = 0.0;
        for (size_t j = 0; j < fr.ownedNotes.size(); ++j)
        {
            const int n = fr.ownedNotes[j];
            if (n == r)
                continue;
            const double w = ownedWeight ((size_t) frame, j);
            if (w <= 0.0)
                continue;
            const auto& note = infos[(size_t) n];
            matches[j] = matchWithKeys (F, keyOfF, note.frequencyHz, keyOfNote (n), root.midiNote, note.midiNote);
            have[j] = 1;
            sum += w * rootMatchCost (matches[j]);
            weights += w;
        }
        if (weights > 0.0)
            total += sum / weights;
    }
    if (count >= 2)
    {
        auto& tuned = fitTuned;
        auto& w = fitWeights;
        tuned.resize (count);
        w.resize (count);
        for (size_t j = 0; j < count; ++j)
        {
            const int n = fr.ownedNotes[j];
            const auto& note = infos[(size_t) n];
            const auto m = have[j] != 0 ? matches[j]
                                        : matchWithKeys (F, keyOfF, note.frequencyHz, keyOfNote (n), root.midiNote, note.midiNote);
            tuned[j] = positiveFinite (m.frequency) ? m.frequency : note.frequencyHz;
            w[j] = ownedWeight ((size_t) frame, j);
        }
        // 2. Internal interval drift.
        if (opt.internalIntervalPreservationWeight > 0.0)
            total += opt.internalIntervalPreservationWeight
                     * (referenceSearch ? internalIntervalDrift (frame, root.midiNote, F) : intervalDriftOf (fr, tuned, w));
    // 3. Internal interval outliers.
        if (opt.internalIntervalOutlierWeight > 0.0 && opt.internalIntervalOutlierThresholdCents > 0.0)
        {
            double maxE = 0.0, sumEP = 0.0, sumP = 0.0;
            bool any = false;
            forEachIntervalDeviation (fr, tuned, w, [&] (double X, double P) {
                const double Ev = X - opt.internalIntervalOutlierThresholdCents;
                if (Ev <= 0.0)
                    return;
                maxE = std::max (maxE, Ev);
                sumEP += Ev * Ev * P;
                sumP += P;
                any = true;
            });
            if (any && sumP > 0.0)
                total += (maxE * maxE + sumEP / sumP) * opt.internalIntervalOutlierWeight;
        }
        // 4. Same-pitch unisons.
        if (opt.samePitchUnisonWeight > 0.0 || opt.samePitchUnisonOutlierWeight > 0.0)
        {
            double sum = 0.0;
            int pairs = 0;
            for (size_t j = 0; j < count; ++j)
                for (size_t k = j + 1; k < count; ++k)
                {
                    const auto& a = infos[(size_t) fr.ownedNotes[j]];
                    const auto& b = infos[(size_t) fr.ownedNotes[k]];
                    if (a.midiNote != b.midiNote || ! (a.frequencyHz > 0.0f) || ! (b.frequencyHz > 0.0f)
                        || ! (tuned[j] > 0.0f) || ! (tuned[k] > 0.0f))
                        continue;
                    const double dev = std::abs (1200.0 * std::log2 ((double) tuned[k] / (double) tuned[j])
                                                 - 1200.0 * std::log2 ((double) b.frequencyHz / (double) a.frequencyHz));
                    double c = opt.samePitchUnisonWeight * dev;
                    if (opt.samePitchUnisonOutlierWeight > 0.0 && opt.samePitchUnisonOutlierThresholdCents > 0.0
                        && dev > opt.samePitchUnisonOutlierThresholdCents)
                        c += opt.samePitchUnisonOutlierWeight * (dev - opt.samePitchUnisonOutlierThresholdCents)
                             * (dev - opt.samePitchUnisonOutlierThresholdCents);
                    sum += c;
                    ++pairs;
                }
            if (pairs > 0)
                total += sum / pairs;
        }
        // 5. Internal harmonic cost.
        InternalHarmonicStats stats;
        if (referenceSearch)
            stats = internalHarmonicStats (frame, root.midiNote, F);
        else if ((opt.internalHarmonicFitWeight > 0.0 || opt.internalHarmonicDistanceWeight > 0.0) && F > 0.0f)
        {
            auto& keys = fitKeys;
            keys.resize (count);
            for (size_t j = 0; j < count; ++j)
                keys[j] = frequencyKey (tuned[j]);
            stats = harmonicStatsOf (fr, tuned, w, keys);
        }
        total += stats.costMean + opt.internalHarmonicMaxWeight * stats.costMax;
    }
    // 6 to 8. Rewards.
    total -= opt.harmonicRootConsonanceRewardWeight
             * (referenceSearch ? harmonicRootConsonance (frame, r, F) : harmonicRootConsonance (frame, r, F, keyOfF));
    total -= opt.onsetRootConsonanceRewardWeight
             * (referenceSearch ? onsetRootConsonance (frame, r, F) : onsetRootConsonance (frame, r, F, keyOfF));
    total -= opt.triadRootEvidenceRewardWeight * triadRootEvidence (frame, r);
    // 9. Chord template fit (already weighted; 100000 flat for a root at 0 Hz).
    total += chordTemplateFit (frame, F);
    return total;
}

double RootPathTuner::plainRootCost (int frame, int r)
{
    const FrameRootKey key { (size_t) frame, r };
    if (const auto* hit = plainCostCache.find (key))
        return *hit;
    const double v = (r >= 0 && r < (int) infos.size()) ? rootFit (frame, r, infos[(size_t) r].frequencyHz) : 0.0;
    plainCostCache.insert (key, v);
    return v;
}

double RootPathTuner::contextRootCost (int f, int r)
{
    const FrameRootKey key { (size_t) f, r };
    if (const auto* hit = contextCostCache.find (key))
        return *hit;
    if (f < 0 || f >= (int) frameList.size())
        return 0.0;
    const double wf = frameList[(size_t) f].decisionWeight;
    double h = wf * plainRootCost (f, r), o = wf;
    const int radius = std::max (opt.contextRadius, 0);
    for (int j = 1; j <= radius; ++j)
    {
        for (const int g : { f - j, f + j })
        {
            if (g < 0 || g >= (int) frameList.size())
                continue;
            const double D = frameList[(size_t) g].decisionWeight
                             * (j == 1 ? opt.contextFirstNeighborWeight : opt.contextSecondNeighborWeight);
            h += plainRootCost (g, r) * D;
            o += D;
        }
    }
    if (o <= 0.0)
        return 0.0;
    const double v = h / o * wf;
    contextCostCache.insert (key, v);
    return v;
}

double RootPathTuner::chainRootCost (int f, int r, float F) { return chainRootCost (f, r, F, frequencyKey (F)); }

double RootPathTuner::chainRootCost (int f, int r, float F, int64_t keyOfF)
{
    const FrameRootFrequencyKey key { (size_t) f, r, keyOfF };
    double v;
    if (const auto* hit = key.key != invalidFrequencyKey ? chainCostCache.find (key) : nullptr)
        v = *hit;
    else
    {
        v = rootFit (f, r, F) * frameList[(size_t) f].decisionWeight;
        if (key.key != invalidFrequencyKey)
            chainCostCache.insert (key, v);
    }
    if (opt.contextRadius > 0 && f >= 0 && f < (int) contextCostDelta.size())
        if (const auto d = contextCostDelta[(size_t) f].find (r); d != contextCostDelta[(size_t) f].end())
            v += d->second;
    return v;
}

// ---------------------------------------------------------------- drift

namespace
{
double outlier (double s, double t, double q) noexcept { return (q > 0.0 && t > 0.0 && s > t) ? q * (s - t) * (s - t) : 0.0; }
} // namespace

bool RootPathTuner::framesSharePitch (int a, int b)
{
    const FramePairKey key { a, b };
    if (const auto* hit = sharedPitchByFramePair.find (key))
        return *hit;
    bool shared = false;
    for (int v : frameList[(size_t) b].soundingNotes)
        for (int u : frameList[(size_t) a].soundingNotes)
            shared = shared
                     || (infos[(size_t) v].eligible() && infos[(size_t) u].eligible()
                         && infos[(size_t) u].midiNote == infos[(size_t) v].midiNote);
    sharedPitchByFramePair.insert (key, shared);
    return shared;
}

std::vector<double> RootPathTuner::commonToneShifts (int a, int p, float fa, int b, int n, float fb)
{
    std::vector<double> shifts;
    if (a < 0 || b < 0 || a >= (int) frameList.size() || b >= (int) frameList.size() || p < 0 || n < 0
        || p >= (int) infos.size() || n >= (int) infos.size() || ! framesSharePitch (a, b))
        return shifts;
    const auto& A = frameList[(size_t) a];
    const auto& B = frameList[(size_t) b];
    const int pm = infos[(size_t) p].midiNote, nm = infos[(size_t) n].midiNote;
    for (int v : B.soundingNotes)
    {
        const auto& nv = infos[(size_t) v];
        if (! nv.eligible())
            continue;
        for (int u : A.soundingNotes)
        {
            const auto& nu = infos[(size_t) u];
            if (! nu.eligible() || nu.midiNote != nv.midiNote)
                continue;
            const float t1 = matchNoteToRoot (fa, nu.frequencyHz, pm, nu.midiNote).frequency;
            const float t2 = matchNoteToRoot (fb, nv.frequencyHz, nm, nv.midiNote).frequency;
            if (t1 > 0.0f && t2 > 0.0f)
                shifts.push_back (std::abs (1200.0 * std::log2 ((double) t2 / (double) t1)));
            break;
        }
    }
    return shifts;
}

double RootPathTuner::rootChangeDriftCost (int a, int p, float fa, int b, int n, float fb)
{
    if (a < 0 || b < 0 || a >= (int) frameList.size() || b >= (int) frameList.size() || p < 0 || n < 0
        || p >= (int) infos.size() || n >= (int) infos.size())
        return 0.0;
    // Frames with no pitch in common give 0 whatever the roots.
    if (! framesSharePitch (a, b))
        return 0.0;
    const ShiftKey key { (size_t) a, (size_t) b, p, n, frequencyKey (fa), frequencyKey (fb) };
    const bool memo = key.fromKey != invalidFrequencyKey && key.toKey != invalidFrequencyKey;
    const auto memoised = [&] (FlatMemo<ShiftKey, double>& map, auto compute) {
        if (memo)
            if (const auto* hit = map.find (key))
                return *hit;
        const double v = compute();
        if (memo)
            map.insert (key, v);
        return v;
    };
    const auto& A = frameList[(size_t) a];
    const auto& B = frameList[(size_t) b];
    const int pm = infos[(size_t) p].midiNote, nm = infos[(size_t) n].midiNote;
    const auto shift = [&] (const NoteInfo& u, const NoteInfo& v, double& s) {
        const float t1 = matchNoteToRoot (fa, u.frequencyHz, pm, u.midiNote).frequency;
        const float t2 = matchNoteToRoot (fb, v.frequencyHz, nm, v.midiNote).frequency;
        if (! (t1 > 0.0f) || ! (t2 > 0.0f))
            return false;
        s = std::abs (1200.0 * std::log2 ((double) t2 / (double) t1));
        return true;
    };

    double total = 0.0;
    if (opt.commonToneShiftWeight > 0.0 || opt.commonToneShiftOutlierWeight > 0.0)
        total += memoised (commonToneMap, [&] {
            double sum = 0.0;
            for (double s : commonToneShifts (a, p, fa, b, n, fb))
                sum += opt.commonToneShiftWeight * s
                       + outlier (s, opt.commonToneShiftOutlierThresholdCents, opt.commonToneShiftOutlierWeight);
            return sum;
        });
    if (opt.heldNoteRetuneWeight > 0.0 || opt.heldNoteRetuneOutlierWeight > 0.0)
    {
        for (int v : B.soundingNotes)
        {
            const auto& nv = infos[(size_t) v];
            if (! nv.eligible())
                continue;
            for (int u : A.soundingNotes)
            {
                const auto& nu = infos[(size_t) u];
                if (! nu.eligible() || nu.noteId != nv.noteId)
                    continue;
                double s = 0.0;
                if (shift (nu, nv, s))
                    total += opt.heldNoteRetuneWeight * s
                             + outlier (s, opt.heldNoteRetuneOutlierThresholdCents, opt.heldNoteRetuneOutlierWeight);
                break;
            }
        }
    }
    const float Eb = B.startBeat;
    if (opt.samePitchUnisonWeight > 0.0 || opt.samePitchUnisonOutlierWeight > 0.0)
        total += memoised (unisonMap, [&] {
            double sum = 0.0;
            int pairs = 0;
            for (int v : B.soundingNotes)
            {
                const auto& nv = infos[(size_t) v];
                if (! nv.eligible() || std::abs (nv.analysisStartBeat - Eb) > 0.0001f)
                    continue;
                for (int u : A.soundingNotes)
                {
                    const auto& nu = infos[(size_t) u];
                    if (! nu.eligible() || nu.noteId == nv.noteId || nu.midiNote != nv.midiNote
                        || ! (nu.analysisStartBeat < Eb - 0.0001f) || ! (nu.analysisEndBeat > Eb + 0.0001f))
                        continue;
                    double s = 0.0;
                    if (! shift (nu, nv, s))
                        continue;
                    sum += opt.samePitchUnisonWeight * s
                           + outlier (s, opt.samePitchUnisonOutlierThresholdCents, opt.samePitchUnisonOutlierWeight);
                    ++pairs;
                }
            }
            return pairs > 0 ? sum / pairs : 0.0;
        });
    if ((opt.repeatedPitchContinuityWeight > 0.0 || opt.repeatedPitchContinuityOutlierWeight > 0.0)
        && opt.repeatedPitchContinuityMaxGapBeats > 0.0)
        total += memoised (repeatedMap, [&] {
            const double maxGap = opt.repeatedPitchContinuityMaxGapBeats;
            double sum = 0.0;
            int pairs = 0;
            for (int v : B.soundingNotes)
            {
                const auto& nv = infos[(size_t) v];
                if (! nv.eligible() || std::abs (nv.analysisStartBeat - Eb) > 0.0001f)
                    continue;
                for (int u : A.soundingNotes)
                {
                    const auto& nu = infos[(size_t) u];
                    if (! nu.eligible() || nu.noteId == nv.noteId || nu.midiNote != nv.midiNote)
                        continue;
                    const double g = (double) nv.analysisStartBeat - (double) nu.analysisEndBeat;
                    if (g < -0.0001 || g > maxGap)
                        continue;
                    double s = 0.0;
                    if (! shift (nu, nv, s))
                        continue;
                    const double ratio = g / maxGap;
                    const double f = ratio < 0.0 ? 1.0 : (ratio > 1.0 ? 0.0 : 1.0 - ratio);
                    sum += (opt.repeatedPitchContinuityWeight * s
                            + outlier (s, opt.repeatedPitchContinuityOutlierThresholdCents,
                                       opt.repeatedPitchContinuityOutlierWeight))
                           * f;
                    ++pairs;
                }
            }
            return pairs > 0 ? sum / pairs : 0.0;
        });
    return total;
}

// ---------------------------------------------------------------- search

int RootPathTuner::maxStates() const noexcept
{
    const int K = clampValue (opt.antiDriftAdjacentZoneRadius, 1, 100);
    const long long v = (long long) opt.maxChainStatesPerFrame * (long long) std::min (K, 4);
    return (int) clampValue (v, 8LL, 512LL);
}

double RootPathTuner::transitionCost (int t, int p, float fp, int n) { return transitionCost (t, p, fp, n, nullptr); }

double RootPathTuner::transitionCost (int t, int p, float fp, int n, const Sonvale::HarmonicMatch* matchToNext)
{
    const bool valid = t >= 1 && t < (int) frameList.size();
    double beta = 1.0;
    if (t >= 0 && t < (int) frameList.size())
    {
        const double w1 = t >= 1 ? frameList[(size_t) t - 1].decisionWeight : 0.0001;
        beta = std::sqrt (std::max (w1, 0.0001) * std::max (frameList[(size_t) t].decisionWeight, 0.0001));
    }
    const double b = (t >= 0 && t < (int) boundaryStrength.size()) ? boundaryStrength[(size_t) t] : 0.0;
    const double e = clampValue (1.0 - b * opt.boundaryTransitionEaseWeight, 0.0, 1.0);
    const auto& P = infos[(size_t) p];
    const auto& N = infos[(size_t) n];
    if (P.noteId == N.noteId)
    {
        double v = b * opt.sameRootBoundarySoftPenalty;
        if (b >= opt.sameRootBoundaryStrongThreshold)
            v += b * opt.sameRootBoundaryStrongPenalty;
        return v * opt.rootChangePenalty * beta;
    }
    const auto m = matchToNext != nullptr ? *matchToNext : matchNoteToRoot (fp, N.frequencyHz, P.midiNote, N.midiNote);
    const double d = rootMatchCost (m);
    double cost = (d * opt.transitionWeight + opt.rootChangePenalty) * beta * e;
    const bool inRange = t >= 0 && t < (int) frameList.size();
    const bool shortFrame = inRange && frameList[(size_t) t].durationBeats <= opt.shortFrameBeatThreshold;
    if (shortFrame)
        cost += e * opt.shortFrameRootPenalty;
    if (N.isVirtualRoot)
    {
        double v = opt.virtualRootStartPenalty;
        if (inRange)
        {
            if (shortFrame)
                v += opt.shortFrameVirtualRootStartPenalty;
            const double eps = opt.weakBeatRootChangeEpsilonBeats;
            if (eps >= 0.0)
            {
                const double epsClamped = std::min (eps, 0.5);
                const double x = frameList[(size_t) t].startBeat;
                double f = x - std::floor (x);
                if (f < 0.0)
                    f += 1.0;
                const double distance = std::min (f, 1.0 - f);
                if (distance > epsClamped)
                    v += opt.weakBeatVirtualRootStartPenalty;
            }
        }
        cost += std::max (v, 0.0) * beta * e;
    }
    (void) valid;
    return cost;
}

bool RootPathTuner::search()
{
    frameRootIds.assign (frameList.size(), -1);
    return opt.linkRootChain ? zoneSearch() : firstOrderSearch();
}

bool RootPathTuner::firstOrderSearch()
{
    const size_t F = frameList.size();
    std::vector<std::vector<double>> cost (F);
    std::vector<std::vector<int>> back (F);
    const int K = clampValue (opt.antiDriftAdjacentZoneRadius, 1, 100);
    for (size_t f = 0; f < F; ++f)
    {
        const auto& cands = frameList[f].candidateRoots;
        cost[f].assign (cands.size(), inf);
        back[f].assign (cands.size(), -1);
        for (size_t j = 0; j < cands.size(); ++j)
        {
            const int c = cands[j];
            const double local = contextRootCost ((int) f, c);
            if (f == 0)
            {
                cost[0][j] = local;
                continue;
            }
            const auto& prev = frameList[f - 1].candidateRoots;
            for (size_t i = 0; i < prev.size(); ++i)
            {
                if (! std::isfinite (cost[f - 1][i]))
                    continue;
                const int p = prev[i];
                const float fp = infos[(size_t) p].frequencyHz, fc = infos[(size_t) c].frequencyHz;
                const double beta = std::sqrt (std::max (frameList[f - 1].decisionWeight, 0.0001)
                                               * std::max (frameList[f].decisionWeight, 0.0001));
                double trans = transitionCost ((int) f, p, fp, c);
                trans += rootChangeDriftCost ((int) f - 1, p, fp, (int) f, c, fc) * beta;
                if (opt.antiDriftAdjacentZoneRadius > 1)
                {
                    int pos = (int) i;
                    for (int g = (int) f - 2; g >= 0 && g >= (int) f - K; --g)
                    {
                        pos = back[(size_t) g + 1][(size_t) pos];
                        if (pos < 0 || pos >= (int) frameList[(size_t) g].candidateRoots.size())
                            break;
                        const int a = frameList[(size_t) g].candidateRoots[(size_t) pos];
                        trans += rootChangeDriftCost (g, a, infos[(size_t) a].frequencyHz, (int) f, c, fc) * beta;
                    }
                }
                const double total = cost[f - 1][i] + local + trans;
                if (total < cost[f][j])
                {
                    cost[f][j] = total;
                    back[f][j] = (int) i;
                }
            }
        }
    }
    bestPathCost = cost;
    if (F == 0)
        return false;
    int best = -1;
    for (size_t j = 0; j < cost[F - 1].size(); ++j)
        if (std::isfinite (cost[F - 1][j]) && (best < 0 || cost[F - 1][j] < cost[F - 1][(size_t) best]))
            best = (int) j;
    if (best < 0)
        return false;
    bestTotalCost = cost[F - 1][(size_t) best];
    int pos = best;
    for (int f = (int) F - 1; f >= 0; --f)
    {
        if (pos < 0 || pos >= (int) frameList[(size_t) f].candidateRoots.size())
            return false;
        frameRootIds[(size_t) f] = infos[(size_t) frameList[(size_t) f].candidateRoots[(size_t) pos]].noteId;
        pos = back[(size_t) f][(size_t) pos];
    }
    return true;
}

bool RootPathTuner::zoneSearch()
{
    const size_t F = frameList.size();
    contextCostDelta.assign (F, {});
    if (opt.contextRadius > 0)
        for (size_t f = 0; f < F; ++f)
            for (int c : frameList[f].candidateRoots)
                contextCostDelta[f][c] = contextRootCost ((int) f, c)
                                         - frameList[f].decisionWeight * plainRootCost ((int) f, c);
    const int limit = maxStates();
    if (logLine)
        logLine ("[ROOT PATH TUNE] chain setup elapsedMs=" + std::to_string (elapsedMs()));
    const int K = clampValue (opt.antiDriftAdjacentZoneRadius, 1, 100);
    const int spanMax = opt.enableHarmonicZoneSpanSearch ? clampValue (opt.maxHarmonicZoneSpanFrames, 1, 32) : 1;
    const double maxSpanBeats = opt.enableHarmonicZoneSpanSearch ? std::max (opt.maxHarmonicZoneSpanBeats, 0.0) : 0.0;

    chainLayers.assign (F, {});
    const auto stateLess = [] (const ChainState& a, const ChainState& b) {
        if (a.pathCost != b.pathCost)
            return a.pathCost < b.pathCost;
        if (a.rootIndex != b.rootIndex)
            return a.rootIndex < b.rootIndex;
        return a.rootFrequencyHz < b.rootFrequencyHz;
    };
    // The steps of the spans that start at one frame: a row per candidate,
    // an entry per distinct (root, tuned frequency) of the layer before it.
    // A table lives while spans starting at its frame are still searched.
    struct StepTable
    {
        enum : uint8_t { unknown, invalid, valid };
        struct Step
        {
            uint8_t status = unknown;
            float frequency = 0.0f;
            double trans = 0.0, zoneCost = 0.0;
            int zoneEnd = -1; // last frame summed into zoneCost
            int64_t frequencyKey = 0;
        };
        // Pitch pairs of the boundary before the frame, by position in the
        // sounding lists of the frame before (u) and of the frame (v).
        struct Pair
        {
            int v, u;
            double weight;
        };
        int frame = -1;
        size_t slots = 0;
        std::vector<int> slotOfState;
        std::vector<std::pair<int, size_t>> rows;
        std::vector<Step> steps;
        std::vector<Pair> common, held, unison, repeated;
        // Tuned frequencies of the notes sounding before the boundary under
        // each slot's root, and of those after it under the step's root;
        // NaN until first asked for, so the first calls come in the order
        // the drift terms make them.
        size_t beforeCount = 0;
        std::vector<float> tunedBefore, tunedAfter;

        size_t rowOf (int n)
        {
            for (const auto& [note, offset] : rows)
                if (note == n)
                    return offset;
            rows.push_back ({ n, steps.size() });
            steps.resize (steps.size() + slots);
            return rows.back().second;
        }
    };
    // The drift terms of a one-zone look-back walk these pairs; the same
    // selection as commonToneShifts and rootChangeDriftCost, made once.
    const auto prepareBoundaryPairs = [this] (StepTable& t, int s) {
        t.common.clear();
        t.held.clear();
        t.unison.clear();
        t.repeated.clear();
        const auto& A = frameList[(size_t) s - 1];
        const auto& B = frameList[(size_t) s];
        t.beforeCount = A.soundingNotes.size();
        t.tunedAfter.resize (B.soundingNotes.size());
        const float Eb = B.startBeat;
        const double maxGap = opt.repeatedPitchContinuityMaxGapBeats;
        for (size_t vp = 0; vp < B.soundingNotes.size(); ++vp)
        {
            const auto& nv = infos[(size_t) B.soundingNotes[vp]];
            if (! nv.eligible())
                continue;
            for (size_t up = 0; up < A.soundingNotes.size(); ++up)
            {
                const auto& nu = infos[(size_t) A.soundingNotes[up]];
                if (nu.eligible() && nu.midiNote == nv.midiNote)
                {
                    t.common.push_back ({ (int) vp, (int) up, 0.0 });
                    break;
                }
            }
            for (size_t up = 0; up < A.soundingNotes.size(); ++up)
            {
                const auto& nu = infos[(size_t) A.soundingNotes[up]];
                if (nu.eligible() && nu.noteId == nv.noteId)
                {
                    t.held.push_back ({ (int) vp, (int) up, 0.0 });
                    break;
                }
            }
            if (std::abs (nv.analysisStartBeat - Eb) > 0.0001f)
                continue;
            for (size_t up = 0; up < A.soundingNotes.size(); ++up)
            {
                const auto& nu = infos[(size_t) A.soundingNotes[up]];
                if (! nu.eligible() || nu.noteId == nv.noteId || nu.midiNote != nv.midiNote
                    || ! (nu.analysisStartBeat < Eb - 0.0001f) || ! (nu.analysisEndBeat > Eb + 0.0001f))
                    continue;
                t.unison.push_back ({ (int) vp, (int) up, 0.0 });
            }
            if (! (maxGap > 0.0))
                continue;
            for (size_t up = 0; up < A.soundingNotes.size(); ++up)
            {
                const auto& nu = infos[(size_t) A.soundingNotes[up]];
                if (! nu.eligible() || nu.noteId == nv.noteId || nu.midiNote != nv.midiNote)
                    continue;
                const double g = (double) nv.analysisStartBeat - (double) nu.analysisEndBeat;
                if (g < -0.0001 || g > maxGap)
                    continue;
                const double ratio = g / maxGap;
                t.repeated.push_back ({ (int) vp, (int) up, ratio < 0.0 ? 1.0 : (ratio > 1.0 ? 0.0 : 1.0 - ratio) });
            }
        }
    };
    // A step made through the drift terms themselves: the path of a longer
    // look-back, whose steps can share memo keys, and of the reference search.
    const auto generalStep = [&] (StepTable::Step& step, const ChainState& P, int n, int s, double beta) {
        const auto& PN = infos[(size_t) P.rootIndex];
        const auto& N = infos[(size_t) n];
        const float Fp = PN.noteId == N.noteId ? P.rootFrequencyHz
                                               : matchNoteToRoot (P.rootFrequencyHz, N.frequencyHz, PN.midiNote, N.midiNote).frequency;
        bool ok = positiveFinite (Fp);
        if (ok && opt.maxHarmonicZoneBoundaryDriftCents > 0.0)
        {
            const ShiftKey key2 { (size_t) s - 1, (size_t) s, P.rootIndex, n, frequencyKey (P.rootFrequencyHz), frequencyKey (Fp) };
            const bool memo = key2.fromKey != invalidFrequencyKey && key2.toKey != invalidFrequencyKey;
            double largest = 0.0;
            if (const auto* hit = memo ? boundaryDriftMap.find (key2) : nullptr)
                largest = *hit;
            else
            {
                for (double v : commonToneShifts (s - 1, P.rootIndex, P.rootFrequencyHz, s, n, Fp))
                    largest = std::max (largest, v);
                if (memo)
                    boundaryDriftMap.insert (key2, largest);
            }
            ok = largest <= opt.maxHarmonicZoneBoundaryDriftCents;
        }
        step.status = StepTable::invalid;
        if (ok)
        {
            step.status = StepTable::valid;
            step.frequency = Fp;
            step.frequencyKey = frequencyKey (Fp);
            step.trans = transitionCost (s, P.rootIndex, P.rootFrequencyHz, n)
                         + rootChangeDriftCost (s - 1, P.rootIndex, P.rootFrequencyHz, s, n, Fp) * beta;
        }
    };
    std::vector<StepTable> tables ((size_t) spanMax);
    FlatMemo<PairKey, int> slotByRootAndFrequency;
    const auto tableFor = [&] (int s) -> StepTable& {
        auto& t = tables[(size_t) s % (size_t) spanMax];
        if (t.frame == s)
            return t;
        t.frame = s;
        t.rows.clear();
        t.steps.clear();
        const auto& prev = chainLayers[(size_t) s - 1];
        t.slotOfState.resize (prev.size());
        t.slots = 0;
        slotByRootAndFrequency.clear();
        if (K == 1)
            prepareBoundaryPairs (t, s);
        for (size_t k = 0; k < prev.size(); ++k)
        {
            uint32_t bitsOfFrequency = 0;
            std::memcpy (&bitsOfFrequency, &prev[k].rootFrequencyHz, sizeof bitsOfFrequency);
            const PairKey key { prev[k].rootIndex, bitsOfFrequency };
            if (const auto* slot = slotByRootAndFrequency.find (key))
                t.slotOfState[k] = *slot;
            else
            {
                t.slotOfState[k] = (int) t.slots++;
                slotByRootAndFrequency.insert (key, t.slotOfState[k]);
            }
        }
        t.tunedBefore.assign (t.slots * t.beforeCount, std::numeric_limits<float>::quiet_NaN());
        return t;
    };
    for (size_t i = 0; i < F; ++i)
    {
        auto& layer = chainLayers[i];
        layer.reserve ((size_t) spanMax * frameList[i].candidateRoots.size());
        for (int s = (int) i; s >= std::max (0, (int) i - spanMax + 1); --s)
        {
            if (maxSpanBeats > 0.0 && s != (int) i)
            {
                double span = (double) frameList[i].startBeat + std::max (frameList[i].durationBeats, window)
                              - (double) frameList[(size_t) s].startBeat;
                if (span < 0.0)
                    span = 0.0;
                if (span > maxSpanBeats)
                    continue;
            }
            std::map<int64_t, int> kept;
            for (int f = s; f <= (int) i; ++f)
                for (int n : frameList[(size_t) f].candidateRoots)
                {
                    auto [it, fresh] = kept.emplace (frequencyKey (infos[(size_t) n].frequencyHz), n);
                    if (fresh)
                        continue;
                    const auto& a = infos[(size_t) n];
                    const auto& b = infos[(size_t) it->second];
                    bool replace;
                    if (a.isVirtualRoot != b.isVirtualRoot)
                        replace = ! a.isVirtualRoot;
                    else
                        replace = a.analysisStartBeat < b.analysisStartBeat
                                  || (a.analysisStartBeat == b.analysisStartBeat && a.noteId < b.noteId);
                    if (replace)
                        it->second = n;
                }
            for (const auto& [key, n] : kept)
            {
                const auto& N = infos[(size_t) n];
                if (s == 0)
                {
                    ChainState st;
                    st.rootIndex = n;
                    st.rootFrequencyHz = N.frequencyHz;
                    double c = 0.0;
                    for (int f = 0; f <= (int) i; ++f)
                        c += chainRootCost (f, n, N.frequencyHz);
                    st.pathCost = c;
                    st.zoneStartFrame = 0;
                    if (K > 1)
                        st.recentRoots = { { n, frequencyKey (N.frequencyHz) } };
                    layer.push_back (std::move (st));
                    continue;
                }
                const auto& prevLayer = chainLayers[(size_t) s - 1];
                // Everything but the look-back over earlier zones depends only
                // on the start frame, the candidate and the predecessor's root
                // and tuned frequency, so one step serves every span that
                // starts at s; the span's own cost grows by one frame per end.
                auto& table = tableFor (s);
                const size_t row = table.rowOf (n);
                const double beta = std::sqrt (std::max (frameList[(size_t) s - 1].decisionWeight, 0.0001)
                                               * std::max (frameList[(size_t) s].decisionWeight, 0.0001));
                for (size_t k = 0; k < prevLayer.size(); ++k)
                {
                    const auto& P = prevLayer[k];
                    auto& step = table.steps[row + (size_t) table.slotOfState[k]];
                    if (step.status == StepTable::unknown && K == 1 && ! referenceSearch)
                    {
                        const auto& PN = infos[(size_t) P.rootIndex];
                        const bool sameNote = PN.noteId == N.noteId;
                        const int64_t keyOfP = frequencyKey (P.rootFrequencyHz);
                        Sonvale::HarmonicMatch toN {};
                        if (! sameNote)
                            toN = matchWithKeys (P.rootFrequencyHz, keyOfP, N.frequencyHz, keyOfNote (n), PN.midiNote, N.midiNote);
                        const float Fp = sameNote ? P.rootFrequencyHz : toN.frequency;
                        const int64_t keyOfFp = frequencyKey (Fp);
                        bool ok = positiveFinite (Fp);
                        // Every step of this look-back is its own boundary
                        // drift key (a layer holds one state per root and
                        // frequency key), so the drift memos would never
                        // answer: the terms walk the boundary pairs.
                        const int slot = table.slotOfState[k];
                        const auto& A = frameList[(size_t) s - 1];
                        const auto& B = frameList[(size_t) s];
                        std::fill (table.tunedAfter.begin(), table.tunedAfter.end(), std::numeric_limits<float>::quiet_NaN());
                        const auto shift = [&] (const StepTable::Pair& q, double& out) {
                            float& t1 = table.tunedBefore[(size_t) slot * table.beforeCount + (size_t) q.u];
                            if (std::isnan (t1))
                            {
                                const int u = A.soundingNotes[(size_t) q.u];
                                t1 = matchWithKeys (P.rootFrequencyHz, keyOfP, infos[(size_t) u].frequencyHz, keyOfNote (u), PN.midiNote,
                                                    infos[(size_t) u].midiNote)
                                         .frequency;
                            }
                            float& t2 = table.tunedAfter[(size_t) q.v];
                            if (std::isnan (t2))
                            {
                                const int v = B.soundingNotes[(size_t) q.v];
                                t2 = matchWithKeys (Fp, keyOfFp, infos[(size_t) v].frequencyHz, keyOfNote (v), N.midiNote,
                                                    infos[(size_t) v].midiNote)
                                         .frequency;
                            }
                            if (! (t1 > 0.0f) || ! (t2 > 0.0f))
                                return false;
                            out = std::abs (1200.0 * std::log2 ((double) t2 / (double) t1));
                            return true;
                        };
                        if (ok && opt.maxHarmonicZoneBoundaryDriftCents > 0.0)
                        {
                            double largest = 0.0, v = 0.0;
                            for (const auto& q : table.common)
                                if (shift (q, v))
                                    largest = std::max (largest, v);
                            ok = largest <= opt.maxHarmonicZoneBoundaryDriftCents;
                        }
                        step.status = StepTable::invalid;
                        if (ok)
                        {
                            const double tc = transitionCost (s, P.rootIndex, P.rootFrequencyHz, n, sameNote ? nullptr : &toN);
                            double total = 0.0, v = 0.0;
                            if (opt.commonToneShiftWeight > 0.0 || opt.commonToneShiftOutlierWeight > 0.0)
                            {
                                double sum = 0.0;
                                for (const auto& q : table.common)
                                    if (shift (q, v))
                                        sum += opt.commonToneShiftWeight * v
                                               + outlier (v, opt.commonToneShiftOutlierThresholdCents, opt.commonToneShiftOutlierWeight);
                                total += sum;
                            }
                            if (opt.heldNoteRetuneWeight > 0.0 || opt.heldNoteRetuneOutlierWeight > 0.0)
                                for (const auto& q : table.held)
                                    if (shift (q, v))
                                        total += opt.heldNoteRetuneWeight * v
                                                 + outlier (v, opt.heldNoteRetuneOutlierThresholdCents, opt.heldNoteRetuneOutlierWeight);
                            if (opt.samePitchUnisonWeight > 0.0 || opt.samePitchUnisonOutlierWeight > 0.0)
                            {
                                double sum = 0.0;
                                int pairs = 0;
                                for (const auto& q : table.unison)
                                    if (shift (q, v))
                                    {
                                        sum += opt.samePitchUnisonWeight * v
                                               + outlier (v, opt.samePitchUnisonOutlierThresholdCents, opt.samePitchUnisonOutlierWeight);
                                        ++pairs;
                                    }
                                total += pairs > 0 ? sum / pairs : 0.0;
                            }
                            if ((opt.repeatedPitchContinuityWeight > 0.0 || opt.repeatedPitchContinuityOutlierWeight > 0.0)
                                && opt.repeatedPitchContinuityMaxGapBeats > 0.0)
                            {
                                double sum = 0.0;
                                int pairs = 0;
                                for (const auto& q : table.repeated)
                                    if (shift (q, v))
                                    {
                                        sum += (opt.repeatedPitchContinuityWeight * v
                                                + outlier (v, opt.repeatedPitchContinuityOutlierThresholdCents,
                                                           opt.repeatedPitchContinuityOutlierWeight))
                                               * q.weight;
                                        ++pairs;
                                    }
                                total += pairs > 0 ? sum / pairs : 0.0;
                            }
                            step.status = StepTable::valid;
                            step.frequency = Fp;
                            step.frequencyKey = keyOfFp;
                            step.trans = tc + total * beta;
                        }
                    }
                    else if (step.status == StepTable::unknown || referenceSearch)
                        generalStep (step, P, n, s, beta);
                    if (step.status != StepTable::valid)
                        continue;
                    const float Fp = step.frequency;
                    double trans = step.trans;
                    if (opt.antiDriftAdjacentZoneRadius > 1)
                    {
                        const ChainState* cur = &P;
                        for (int r = 2; r <= K; ++r)
                        {
                            if (cur->previousFrame < 0 || cur->previousFrame >= (int) F)
                                break;
                            const auto& pl = chainLayers[(size_t) cur->previousFrame];
                            if (cur->previousState < 0 || cur->previousState >= (int) pl.size())
                                break;
                            const int frameOfPred = cur->previousFrame;
                            cur = &pl[(size_t) cur->previousState];
                            trans += rootChangeDriftCost (frameOfPred, cur->rootIndex, cur->rootFrequencyHz, s, n, Fp) * beta;
                        }
                    }
                    // The sum runs from s in frame order, as a fresh sum would.
                    if (step.zoneEnd != (int) i || referenceSearch)
                    {
                        if (step.zoneEnd == (int) i - 1 && ! referenceSearch)
                            step.zoneCost += chainRootCost ((int) i, n, Fp, step.frequencyKey);
                        else
                        {
                            step.zoneCost = 0.0;
                            for (int f = s; f <= (int) i; ++f)
                                step.zoneCost += referenceSearch ? chainRootCost (f, n, Fp) : chainRootCost (f, n, Fp, step.frequencyKey);
                        }
                        step.zoneEnd = (int) i;
                    }
                    ChainState st;
                    st.rootIndex = n;
                    st.rootFrequencyHz = Fp;
                    st.pathCost = (P.pathCost + trans) + step.zoneCost;
                    st.zoneStartFrame = (size_t) s;
                    st.previousFrame = s - 1;
                    st.previousState = (int) k;
                    // With a look-back of one zone the signature is the state's
                    // own root and frequency, which the empty list stands for.
                    if (K > 1)
                    {
                        st.recentRoots.reserve ((size_t) K);
                        st.recentRoots.push_back ({ n, frequencyKey (Fp) });
                        for (const auto& rr : P.recentRoots)
                        {
                            if ((int) st.recentRoots.size() >= K)
                                break;
                            st.recentRoots.push_back (rr);
                        }
                    }
                    layer.push_back (std::move (st));
                }
            }
        }
        // Prune.
        std::sort (layer.begin(), layer.end(), stateLess);
        layer.erase (std::remove_if (layer.begin(), layer.end(),
                                     [] (const ChainState& st) {
                                         return ! std::isfinite (st.pathCost) || st.rootIndex < 0 || ! (st.rootFrequencyHz > 0.0f);
                                     }),
                     layer.end());
        {
            std::vector<ChainState> unique;
            unique.reserve (layer.size());
            if (K > 1)
            {
                std::set<std::vector<std::pair<int, int64_t>>> seen;
                for (auto& st : layer)
                {
                    auto signature = st.recentRoots.empty()
                                         ? std::vector<std::pair<int, int64_t>> { { st.rootIndex, frequencyKey (st.rootFrequencyHz) } }
                                         : st.recentRoots;
                    if (seen.insert (std::move (signature)).second)
                        unique.push_back (std::move (st));
                }
            }
            else
            {
                struct SignatureHash
                {
                    size_t operator() (const std::pair<int, int64_t>& v) const noexcept
                    {
                        size_t h = (size_t) (int64_t) v.first;
                        fold (h, (uint64_t) v.second);
                        return h;
                    }
                };
                std::unordered_set<std::pair<int, int64_t>, SignatureHash> seen;
                seen.reserve (layer.size() * 2);
                for (auto& st : layer)
                    if (seen.insert ({ st.rootIndex, frequencyKey (st.rootFrequencyHz) }).second)
                        unique.push_back (std::move (st));
            }
            layer.swap (unique);
        }
        if ((int) layer.size() > limit)
        {
            std::vector<char> taken (layer.size(), 0);
            std::set<int> roots;
            int count = 0;
            for (size_t k = 0; k < layer.size() && count < limit; ++k)
                if (roots.insert (layer[k].rootIndex).second)
                {
                    taken[k] = 1;
                    ++count;
                }
            for (size_t k = 0; k < layer.size() && count < limit; ++k)
                if (! taken[k])
                {
                    taken[k] = 1;
                    ++count;
                }
            std::vector<ChainState> kept;
            kept.reserve ((size_t) limit);
            for (size_t k = 0; k < layer.size(); ++k)
                if (taken[k])
                    kept.push_back (std::move (layer[k]));
            std::sort (kept.begin(), kept.end(), stateLess);
            layer.swap (kept);
        }
        for (auto& st : layer)
            if ((int) st.recentRoots.size() > K)
                st.recentRoots.resize ((size_t) K);
        if (layer.empty())
            break;
    }
    return true;
}

// ---------------------------------------------------------------- decoding

void RootPathTuner::refreshRootSequence()
{
    rootSequence.clear();
    usedRoots.clear();
    for (int id : frameRootIds)
    {
        if (id < 0)
            continue;
        if (rootSequence.empty() || rootSequence.back() != id)
            rootSequence.push_back (id);
        usedRoots.insert (id);
    }
    res.rootsChosen = (int) rootSequence.size();
    res.rootChanges = std::max (0, res.rootsChosen - 1);
}

bool RootPathTuner::decode()
{
    const size_t F = frameList.size();
    if (opt.linkRootChain)
    {
        if (logLine)
            logLine ("[ROOT PATH TUNE] chain solved elapsedMs=" + std::to_string (elapsedMs()));
        bestPathCost.assign (F, {});
        for (size_t f = 0; f < F; ++f)
            bestPathCost[f].assign (frameList[f].candidateRoots.size(), inf);
        for (size_t f = 0; f < F; ++f)
            for (const auto& st : chainLayers[f])
            {
                const auto& cands = frameList[f].candidateRoots;
                const auto it = std::find (cands.begin(), cands.end(), st.rootIndex);
                if (it != cands.end())
                {
                    auto& slot = bestPathCost[f][(size_t) (it - cands.begin())];
                    slot = std::min (slot, st.pathCost);
                }
            }
        if (F == 0 || chainLayers[F - 1].empty())
            return false;
        bestTotalCost = chainLayers[F - 1].front().pathCost;
        int frame = (int) F - 1, pos = 0;
        double spanSum = 0.0;
        while (true)
        {
            const auto& st = chainLayers[(size_t) frame][(size_t) pos];
            const int s = (int) std::min (st.zoneStartFrame, (size_t) frame);
            for (int g = s; g <= frame; ++g)
                frameRootIds[(size_t) g] = infos[(size_t) st.rootIndex].noteId;
            ++res.harmonicZoneSpans;
            spanSum += frame - s + 1;
            res.maxHarmonicZoneSpanFrames = std::max (res.maxHarmonicZoneSpanFrames, (double) (frame - s + 1));
            if (st.previousFrame < 0 || st.previousFrame >= (int) F || st.previousState < 0
                || st.previousState >= (int) chainLayers[(size_t) st.previousFrame].size())
                break;
            pos = st.previousState;
            frame = st.previousFrame;
        }
        res.averageHarmonicZoneSpanFrames = res.harmonicZoneSpans > 0 ? spanSum / res.harmonicZoneSpans : 0.0;
    }
    for (int id : frameRootIds)
        if (id < 0)
            return false;
    // Carry a real root over an equal-pitched repeat.
    {
        int p = -1;
        float q = 0.0f;
        for (auto& r : frameRootIds)
        {
            const auto fr = frequencyByNoteId.find (r);
            if (fr == frequencyByNoteId.end())
                continue;
            const int ri = indexOfNote (r), pi = indexOfNote (p);
            if (p >= 0 && ri >= 0 && pi >= 0 && ! infos[(size_t) ri].isVirtualRoot && ! infos[(size_t) pi].isVirtualRoot
                && fr->second == q)
                r = p;
            else
            {
                p = r;
                q = fr->second;
            }
        }
    }
    refreshRootSequence();
    res.totalCost = bestTotalCost;
    computeSegmentFrequencies();
    res.externalRootFrames = 0;
    for (size_t f = 0; f < F; ++f)
    {
        const int ri = indexOfNote (frameRootIds[f]);
        const auto& s = frameList[f].soundingNotes;
        if (ri < 0 || ! std::binary_search (s.begin(), s.end(), ri))
            ++res.externalRootFrames;
    }
    computeStatistics();
    buildPreviewZones();
    if (opt.includeAnalysis)
        buildAnalysis();
    return true;
}

void RootPathTuner::computeSegmentFrequencies()
{
    frameSegmentIndex.assign (frameList.size(), -1);
    int seg = -1, last = std::numeric_limits<int>::min();
    for (size_t f = 0; f < frameList.size(); ++f)
    {
        const int id = frameRootIds[f];
        if (id >= 0 && id != last)
        {
            ++seg;
            last = id;
        }
        frameSegmentIndex[f] = id >= 0 ? seg : std::max (seg, 0);
    }
    segmentRootFrequencies.assign (rootSequence.size(), 0.0);
    for (size_t z = 0; z < rootSequence.size(); ++z)
        if (const auto it = frequencyByNoteId.find (rootSequence[z]); it != frequencyByNoteId.end())
            segmentRootFrequencies[z] = it->second;
    if (opt.linkRootChain && rootSequence.size() >= 2)
        for (size_t z = 1; z < rootSequence.size(); ++z)
        {
            const int ci = indexOfNote (rootSequence[z]), pi = indexOfNote (rootSequence[z - 1]);
            const auto it = frequencyByNoteId.find (rootSequence[z]);
            if (! (segmentRootFrequencies[z - 1] > 0.0) || it == frequencyByNoteId.end() || ci < 0 || pi < 0)
                continue;
            const auto m = matchNoteToRoot ((float) segmentRootFrequencies[z - 1], it->second, infos[(size_t) pi].midiNote,
                                            infos[(size_t) ci].midiNote);
            if (positiveFinite (m.frequency))
                segmentRootFrequencies[z] = m.frequency;
        }
}

// ---------------------------------------------------------------- applying

bool RootPathTuner::isPlainRealNote (int noteId) const
{
    const int i = indexOfNote (noteId);
    return i >= 0 && infos[(size_t) i].eligible();
}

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
        if (owner == ownerFrameByNoteId.end() || owner->second < first || owner->second >= end)
            continue;
        if (pitchClass (n.midiNote) != pitchClass (root.midiNote))
            continue;
        bool everywhere = true;
        for (int f = first; f < end && everywhere; ++f)
        {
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

int RootPathTuner::createAnchor (RootPathHost& host, int rootIndex, int b, int k, int kind, float frequency)
{
    const NoteInfo root = infos[(size_t) rootIndex];
    const float start = frameList[(size_t) b].startBeat;
    const auto& last = frameList[(size_t) k - 1];
    const float end = last.startBeat + std::max (last.durationBeats, 0.25f);
    float length = end - start;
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
    a.isVirtualRoot = false;
    a.muted = true;
    a.isGeneratedAnchor = true;
    a.kind = kind;
    appendNote (a);
    frequencyByNoteId[id] = frequency;
    return id;
}

void RootPathTuner::applyRoots (RootPathHost& host)
{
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
            int to = findCoveringRealNote (infos[(size_t) ri], j, e, {});
            if (to < 0)
            {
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
    refreshRootSequence();
    mergeRedundantAnchors (host);
    computeSegmentFrequencies();
    buildPreviewZones();
}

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
        std::unordered_map<int, float> byId;
        for (size_t s = 0; s < S; ++s)
        {
            const int id = rootSequence[s];
            const auto it = id >= 0 ? frequencyByNoteId.find (id) : frequencyByNoteId.end();
            if (it == frequencyByNoteId.end())
                continue;
            float v = it->second;
            if (opt.linkRootChain && s > 0)
            {
                const auto prev = byId.find (rootSequence[s - 1]);
                const int pi = indexOfNote (rootSequence[s - 1]), ci = indexOfNote (id);
                if (prev != byId.end() && pi >= 0 && ci >= 0)
                {
                    const auto m = matchNoteToRoot (prev->second, v, infos[(size_t) pi].midiNote, infos[(size_t) ci].midiNote);
                    if (positiveFinite (m.frequency))
                        v = m.frequency;
                }
            }
            f[s] = v;
            byId[id] = v;
        }
        const auto share = [&f, S] (size_t i, size_t j) {
            if (i >= S || j >= S || ! positiveFinite (f[i]) || ! positiveFinite (f[j]))
                return false;
            return std::abs (1200.0 * std::log2 ((double) f[j] / (double) f[i])) <= 0.01;
        };
        std::map<int, int> mergedInto;
        // Rule A.
        for (size_t s = 1; s < S; ++s)
        {
            const int id = rootSequence[s], prev = rootSequence[s - 1];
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
            const auto allShare = [&] (size_t target) {
                for (size_t u = s; u < t; ++u)
                    if (! share (u, target))
                        return false;
                return true;
            };
            int target = -1;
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
        for (auto& id : frameRootIds)
        {
            int guard = 0;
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

// ---------------------------------------------------------------- report

double RootPathTuner::percentile (const std::vector<double>& sorted, double p)
{
    const double pos = (double) (sorted.size() - 1) * p;
    const auto lo = (size_t) std::floor (pos), hi = (size_t) std::ceil (pos);
    if (lo == hi)
        return sorted[lo];
    return sorted[lo] * (1.0 - (pos - (double) lo)) + sorted[hi] * (pos - (double) lo);
}

void RootPathTuner::computeStatistics()
{
    const size_t F = frameList.size();
    const auto rootFrequencyOf = [this] (size_t f, int ri) {
        const int seg = f < frameSegmentIndex.size() ? frameSegmentIndex[f] : -1;
        if (seg >= 0 && seg < (int) segmentRootFrequencies.size() && segmentRootFrequencies[(size_t) seg] > 0.0)
            return (float) segmentRootFrequencies[(size_t) seg];
        return infos[(size_t) ri].frequencyHz;
    };
    double driftSum = 0, driftWeighted = 0, driftWeights = 0, driftMax = 0;
    int driftCount = 0;
    double fitSum = 0, distSum = 0, costSum = 0, fitMax = 0, distMax = 0, costMax = 0;
    int harmonicCount = 0;
    double hSum = 0, hMax = 0, oSum = 0, oMax = 0;
    int hCount = 0, oCount = 0;
    double heightSum = 0, coverageSum = 0;
    int explainedCount = 0, coverageCount = 0;
    std::vector<double> frameMaxima;
    int virtualFrames = 0, realFrames = 0, fragments = 0;
    int zoneTotal = 0;
    double zoneLengthTotal = 0, runningZone = 0;
    double boundarySum = 0, boundaryMax = 0, stepSum = 0, stepSquares = 0, stepMax = 0;
    double wStep = 0, wStepSquares = 0, wSum = 0, totalShiftSum = 0, totalShiftMax = 0, energySum = 0, energyMax = 0;
    int stepCount = 0, boundaryCount = 0, over15 = 0, over30 = 0, over50 = 0;
    std::vector<double> steps;
    bool evaluatedBefore = false;
    int p = std::numeric_limits<int>::min();

    for (size_t f = 0; f < F; ++f)
    {
        const int r = frameRootIds[f];
        const int ri = indexOfNote (r);
        if (ri < 0)
            continue;
        const auto& fr = frameList[f];
        const auto& root = infos[(size_t) ri];
        const float R = rootFrequencyOf (f, ri);

        const double d = internalIntervalDrift ((int) f, root.midiNote, R);
        if (d > 0.0 || fr.ownedNotes.size() >= 2)
        {
            driftSum += d;
            driftWeighted += fr.decisionWeight * d;
            driftWeights += fr.decisionWeight;
            driftMax = std::max (driftMax, d);
            ++driftCount;
        }
        const auto hs = internalHarmonicStats ((int) f, root.midiNote, R);
        if (hs.pairCount > 0)
        {
            fitSum += hs.fitMean;
            distSum += hs.distanceMean;
            costSum += hs.costMean + opt.internalHarmonicMaxWeight * hs.costMax;
            fitMax = std::max (fitMax, hs.fitMax);
            distMax = std::max (distMax, hs.distanceMax);
            costMax = std::max (costMax, hs.costMax);
            ++harmonicCount;
        }
        if (fr.ownedNotes.size() >= 2)
        {
            const double h = harmonicRootConsonance ((int) f, ri, R);
            hSum += h;
            hMax = std::max (hMax, h);
            ++hCount;
        }
        if (fr.ownedOnsetPitchClassCount >= 2)
        {
            const double o = onsetRootConsonance ((int) f, ri, R);
            oSum += o;
            oMax = std::max (oMax, o);
            ++oCount;
        }
        {
            int owned = 0, explained = 0;
            double largest = 0.0;
            for (int n : fr.ownedNotes)
            {
                if (n < 0 || n >= (int) infos.size() || ! infos[(size_t) n].eligible() || n == ri)
                    continue;
                ++owned;
                const auto& note = infos[(size_t) n];
                const auto m = matchNoteToRoot (R, note.frequencyHz, root.midiNote, note.midiNote);
                const double t = tenneyHeight (m.numerator, m.denominator);
                if (std::isfinite (t))
                {
                    ++explained;
                    heightSum += t;
                    ++explainedCount;
                    largest = std::max (largest, t);
                }
            }
            if (explained > 0)
                frameMaxima.push_back (largest);
            if (owned > 0)
            {
                coverageSum += (double) explained / owned;
                ++coverageCount;
            }
        }
        if (root.isVirtualRoot)
            ++virtualFrames;
        else
            ++realFrames;
        if (fr.ownedNotes.size() < 3)
            ++fragments;
        if (r != p && evaluatedBefore)
        {
            ++zoneTotal;
            zoneLengthTotal += runningZone;
            runningZone = 0.0;
        }
        runningZone += fr.durationBeats;
        if (f > 0)
        {
            boundarySum += boundaryStrength[f];
            boundaryMax = std::max (boundaryMax, boundaryStrength[f]);
            const int pi = indexOfNote (frameRootIds[f - 1]);
            if (pi >= 0)
            {
                const float Rp = rootFrequencyOf (f - 1, pi);
                const double w = std::sqrt (std::max (frameList[f - 1].decisionWeight, 1e-4)
                                            * std::max (fr.decisionWeight, 1e-4));
                double total = 0.0, energy = 0.0;
                for (double s : commonToneShifts ((int) f - 1, pi, Rp, (int) f, ri, R))
                {
                    stepSum += s;
                    stepSquares += s * s;
                    wStep += w * s;
                    wStepSquares += w * s * s;
                    wSum += w;
                    energy += s * s;
                    total += s;
                    stepMax = std::max (stepMax, s);
                    if (s > 1e-4)
                        steps.push_back (s);
                    over15 += s > 15.0;
                    over30 += s > 30.0;
                    over50 += s > 50.0;
                    ++stepCount;
                }
                totalShiftSum += total;
                totalShiftMax = std::max (totalShiftMax, total);
                energySum += energy;
                energyMax = std::max (energyMax, energy);
                ++boundaryCount;
            }
        }
        p = r;
        evaluatedBefore = true;
    }
    if (evaluatedBefore)
    {
        ++zoneTotal;
        zoneLengthTotal += runningZone;
    }
    const auto mean = [] (double s, int c) { return c > 0 ? s / c : 0.0; };
    res.zoneCount = zoneTotal;
    res.averageZoneLengthBeats = mean (zoneLengthTotal, zoneTotal);
    res.internalIntervalDriftMean = mean (driftSum, driftCount);
    res.internalIntervalDriftMax = driftMax;
    res.weightedInternalIntervalDriftMean = driftWeights > 0.0 ? driftWeighted / driftWeights : 0.0;
    res.internalHarmonicFitMean = mean (fitSum, harmonicCount);
    res.internalHarmonicFitMax = fitMax;
    res.internalHarmonicDistanceMean = mean (distSum, harmonicCount);
    res.internalHarmonicDistanceMax = distMax;
    res.internalHarmonicCostMean = mean (costSum, harmonicCount);
    res.internalHarmonicCostMax = costMax;
    res.harmonicRootConsonanceRewardMean = mean (hSum, hCount);
    res.harmonicRootConsonanceRewardMax = hMax;
    res.onsetRootConsonanceRewardMean = mean (oSum, oCount);
    res.onsetRootConsonanceRewardMax = oMax;
    res.rootExplanationTenneyMean = mean (heightSum, explainedCount);
    res.rootExplanationCoverageMean = mean (coverageSum, coverageCount);
    res.transitionDriftMean = mean (totalShiftSum, boundaryCount);
    res.transitionDriftMax = totalShiftMax;
    res.transitionBoundaryEnergyMean = mean (energySum, boundaryCount);
    res.transitionBoundaryEnergyMax = energyMax;
    res.boundaryStrengthMean = mean (boundarySum, boundaryCount);
    res.boundaryStrengthMax = boundaryMax;
    res.transitionStepDriftMean = mean (stepSum, stepCount);
    res.transitionStepDriftRms = stepCount > 0 ? std::sqrt (stepSquares / stepCount) : 0.0;
    res.transitionStepDriftMax = stepMax;
    res.weightedTransitionStepDriftMean = wSum > 0.0 ? wStep / wSum : 0.0;
    res.weightedTransitionStepDriftRms = wSum > 0.0 ? std::sqrt (wStepSquares / wSum) : 0.0;
    res.transitionStepsOver15Cents = over15;
    res.transitionStepsOver30Cents = over30;
    res.transitionStepsOver50Cents = over50;
    if (! frameMaxima.empty())
    {
        std::sort (frameMaxima.begin(), frameMaxima.end());
        res.rootExplanationTenneyMax = frameMaxima.back();
        res.rootExplanationTenneyMaxP95 = percentile (frameMaxima, 0.95);
    }
    if (! steps.empty())
    {
        std::sort (steps.begin(), steps.end());
        res.transitionStepDriftP95 = percentile (steps, 0.95);
        res.transitionStepDriftP99 = percentile (steps, 0.99);
    }
    if (res.harmonicFrames > 0)
    {
        res.virtualRootUsageRate = (double) virtualFrames / res.harmonicFrames;
        res.realRootReuseRate = (double) realFrames / res.harmonicFrames;
        res.fragmentRate = (double) fragments / res.harmonicFrames;
    }
}

int RootPathTuner::frameOfNote (const NoteInfo& n) const
{
    if (const auto it = ownerFrameByNoteId.find (n.noteId); it != ownerFrameByNoteId.end())
        return it->second;
    const int F = (int) frameList.size();
    for (int k = 0; k < F; ++k)
    {
        const auto& fr = frameList[(size_t) k];
        if (fr.startBeat <= n.analysisStartBeat + E && n.analysisStartBeat < fr.startBeat + fr.durationBeats - E)
            return k;
        if (fr.startBeat > n.analysisStartBeat + E)
            break; // starts only grow
    }
    if (F > 0 && frameList.front().startBeat - E > n.analysisStartBeat)
        return 0;
    if (frameStarts.empty())
        return -1;
    const auto it = std::upper_bound (frameStarts.begin(), frameStarts.end(), n.analysisStartBeat + E);
    const int b = it == frameStarts.begin() ? 0 : (int) (it - frameStarts.begin()) - 1;
    if (b < 0 || b >= F)
        return -1;
    const auto& fr = frameList[(size_t) b];
    if (std::abs (fr.startBeat - n.analysisStartBeat) <= E + window
        && overlapWithFrame (fr, n.analysisStartBeat, n.analysisEndBeat) > E)
        return b;
    return -1;
}

void RootPathTuner::buildPreviewZones()
{
    res.previewZones.clear();
    res.previewZones.reserve (rootSequence.size());
    if (infos.empty())
        return;
    const int F = (int) frameList.size();
    std::vector<int> frameOf (infos.size(), -1);
    for (size_t i = 0; i < infos.size(); ++i)
        if (! infos[i].isVirtualRoot)
            frameOf[i] = frameOfNote (infos[i]);
    int j = 0;
    const int count = (int) frameRootIds.size();
    while (j < count)
    {
        int e = j + 1;
        while (e < count && frameRootIds[(size_t) e] == frameRootIds[(size_t) j])
            ++e;
        const int id = frameRootIds[(size_t) j];
        const int ri = indexOfNote (id);
        const int eClamped = std::min (e, F);
        if (ri >= 0 && j < eClamped)
        {
            const auto& root = infos[(size_t) ri];
            RootPathTunePreviewZone z;
            z.startBeat = frameList[(size_t) j].startBeat;
            const auto& last = frameList[(size_t) eClamped - 1];
            z.endBeat = last.startBeat + std::max (0.25f, last.durationBeats);
            z.rootNoteId = root.noteId;
            z.rootMidiNote = root.midiNote;
            z.rootIsGenerated = root.isGeneratedAnchor;
            z.rootKind = root.kind;
            z.boundaryStrength = j > 0 && j < (int) boundaryStrength.size() ? boundaryStrength[(size_t) j] : 0.0;
            z.noteIds.push_back (root.noteId);
            for (size_t i = 0; i < infos.size(); ++i)
            {
                if (infos[i].isVirtualRoot || frameOf[i] < j || frameOf[i] >= e)
                    continue;
                z.noteIds.push_back (infos[i].noteId);
                if (j == 0)
                    z.startBeat = std::min (z.startBeat, infos[i].analysisStartBeat);
            }
            std::sort (z.noteIds.begin(), z.noteIds.end());
            z.noteIds.erase (std::unique (z.noteIds.begin(), z.noteIds.end()), z.noteIds.end());
            res.previewZones.push_back (std::move (z));
        }
        j = e;
    }
}

void RootPathTuner::buildAnalysis()
{
    auto* root = new juce::DynamicObject();
    juce::Array<juce::var> framesVar, boundariesVar;
    const auto ints = [] (const std::vector<int>& v) {
        juce::Array<juce::var> a;
        for (int x : v)
            a.add (x);
        return a;
    };
    for (size_t i = 0; i < frameList.size(); ++i)
    {
        const auto& fr = frameList[i];
        const int r = frameRootIds[i];
        const int ri = indexOfNote (r);
        const int seg = frameSegmentIndex.size() > i ? frameSegmentIndex[i] : -1;
        const double Z = seg >= 0 && seg < (int) segmentRootFrequencies.size() ? segmentRootFrequencies[(size_t) seg] : -1.0;
        auto* o = new juce::DynamicObject();
        o->setProperty ("index", (int) i);
        o->setProperty ("startBeat", (double) fr.startBeat);
        o->setProperty ("durationBeats", (double) fr.durationBeats);
        o->setProperty ("velocityNorm", fr.velocityNorm);
        o->setProperty ("durationWeight", fr.durationWeight);
        o->setProperty ("decisionWeight", fr.decisionWeight);
        o->setProperty ("onsetPitchClassCount", fr.onsetPitchClassCount);
        o->setProperty ("chosenRootId", r);
        if (Z > 0.0)
            o->setProperty ("chosenRootTunedFreq", Z);
        std::vector<int> activeIds, activeMidi, ownedIds, ownedMidi;
        for (int n : fr.soundingNotes)
        {
            activeIds.push_back (infos[(size_t) n].noteId);
            activeMidi.push_back (infos[(size_t) n].midiNote);
        }
        for (int n : fr.ownedNotes)
        {
            ownedIds.push_back (infos[(size_t) n].noteId);
            ownedMidi.push_back (infos[(size_t) n].midiNote);
        }
        o->setProperty ("activeNoteIds", ints (activeIds));
        o->setProperty ("activeMidiNotes", ints (activeMidi));
        o->setProperty ("ownedNoteIds", ints (ownedIds));
        o->setProperty ("ownedMidiNotes", ints (ownedMidi));
        juce::Array<juce::var> tunings;
        for (int n : fr.soundingNotes)
        {
            const auto& note = infos[(size_t) n];
            double tuned = note.frequencyHz;
            if (Z > 0.0)
            {
                if (note.noteId == r)
                    tuned = Z;
                else if (ri >= 0)
                    tuned = matchNoteToRoot ((float) Z, note.frequencyHz, infos[(size_t) ri].midiNote, note.midiNote).frequency;
            }
            auto* t = new juce::DynamicObject();
            t->setProperty ("noteId", note.noteId);
            t->setProperty ("midiNote", note.midiNote);
            t->setProperty ("tunedFreq", tuned);
            tunings.add (juce::var (t));
        }
        o->setProperty ("noteTunings", tunings);
        juce::Array<juce::var> cands;
        for (size_t j = 0; j < fr.candidateRoots.size(); ++j)
        {
            const int k = fr.candidateRoots[j];
            const auto& c = infos[(size_t) k];
            int explained = 0;
            double sum = 0.0, largest = 0.0;
            for (int n : fr.ownedNotes)
            {
                if (n == k || ! infos[(size_t) n].eligible())
                    continue;
                const auto m = matchNoteToRoot (c.frequencyHz, infos[(size_t) n].frequencyHz, c.midiNote, infos[(size_t) n].midiNote);
                const double t = tenneyHeight (m.numerator, m.denominator);
                if (std::isfinite (t))
                {
                    ++explained;
                    sum += t;
                    largest = std::max (largest, t);
                }
            }
            const double path = (i < bestPathCost.size() && j < bestPathCost[i].size() && std::isfinite (bestPathCost[i][j]))
                                    ? bestPathCost[i][j]
                                    : 1e12;
            auto* co = new juce::DynamicObject();
            co->setProperty ("noteId", c.noteId);
            co->setProperty ("midiNote", c.midiNote);
            co->setProperty ("isVirtual", c.isVirtualRoot);
            co->setProperty ("generatedAnchor", c.isGeneratedAnchor);
            co->setProperty ("rawLocalCost", plainRootCost ((int) i, k));
            co->setProperty ("localCost", contextRootCost ((int) i, k));
            co->setProperty ("harmonicRootConsonanceReward", harmonicRootConsonance ((int) i, k, c.frequencyHz));
            co->setProperty ("onsetRootConsonanceReward", onsetRootConsonance ((int) i, k, c.frequencyHz));
            co->setProperty ("triadRootEvidence", triadRootEvidence ((int) i, k));
            co->setProperty ("explanationIntervalCount", explained);
            co->setProperty ("explanationTenneyMean", explained > 0 ? sum / explained : 0.0);
            co->setProperty ("explanationTenneyMax", largest);
            co->setProperty ("pathCost", path);
            co->setProperty ("activeInFrame", std::binary_search (fr.soundingNotes.begin(), fr.soundingNotes.end(), k));
            co->setProperty ("ownedInFrame", std::find (fr.ownedNotes.begin(), fr.ownedNotes.end(), k) != fr.ownedNotes.end());
            cands.add (juce::var (co));
        }
        o->setProperty ("candidates", cands);
        o->setProperty ("boundaryStrength", i > 0 ? boundaryStrength[i] : 0.0);
        framesVar.add (juce::var (o));
        if (i > 0)
        {
            auto* b = new juce::DynamicObject();
            b->setProperty ("prevFrame", (int) i - 1);
            b->setProperty ("nextFrame", (int) i);
            b->setProperty ("boundaryStrength", boundaryStrength[i]);
            b->setProperty ("rootChanged", frameRootIds[i] != frameRootIds[i - 1]);
            boundariesVar.add (juce::var (b));
        }
    }
    root->setProperty ("frames", framesVar);
    root->setProperty ("boundaries", boundariesVar);
    static constexpr const char* reported[] = {
        "totalCost", "rootChanges", "zoneCount", "averageZoneLengthBeats", "internalIntervalDriftMean",
        "internalIntervalDriftMax", "internalHarmonicFitMean", "internalHarmonicFitMax", "internalHarmonicDistanceMean",
        "internalHarmonicDistanceMax", "internalHarmonicCostMean", "internalHarmonicCostMax",
        "harmonicRootConsonanceRewardMean", "harmonicRootConsonanceRewardMax", "onsetRootConsonanceRewardMean",
        "onsetRootConsonanceRewardMax", "rootExplanationTenneyMean", "rootExplanationTenneyMaxP95",
        "rootExplanationTenneyMax", "rootExplanationCoverageMean", "transitionDriftMean", "transitionDriftMax",
        "transitionStepDriftMean", "transitionStepDriftRms", "transitionStepDriftP95", "transitionStepDriftP99",
        "transitionStepDriftMax", "transitionStepsOver15Cents", "transitionStepsOver30Cents",
        "transitionStepsOver50Cents", "transitionBoundaryEnergyMean", "transitionBoundaryEnergyMax",
        "virtualRootUsageRate", "realRootReuseRate", "fragmentRate", "boundaryStrengthMean", "boundaryStrengthMax",
        "boundaryMergeCandidates", "boundaryMergesApplied", "harmonicZoneSpans", "averageHarmonicZoneSpanFrames",
        "maxHarmonicZoneSpanFrames", "frameDecisionWeightMean", "frameDecisionWeightMax",
        "weightedInternalIntervalDriftMean", "weightedTransitionStepDriftMean", "weightedTransitionStepDriftRms",
        "externalRootFrames"
    };
    const auto all = resultToVar (res);
    for (const char* key : reported)
        root->setProperty (key, all.getProperty (key, {}));
    res.analysis = juce::var (root);
}

std::string RootPathTuner::finalLogLine (const juce::String& tuningName) const
{
    const auto d3 = [] (double v) { return fixed (v, 3); };
    std::string s = "[ROOT PATH TUNE] notes=" + std::to_string (res.notesConsidered)
                    + " drumsSkipped=" + std::to_string (res.drumNotesSkipped) + " frames=" + std::to_string (res.harmonicFrames)
                    + " roots=" + std::to_string (res.rootsChosen) + " rootLinks=" + std::to_string (res.rootLinksCreated)
                    + " noteLinks=" + std::to_string (res.noteLinksCreated) + " rootChanges=" + std::to_string (res.rootChanges)
                    + " zoneCount=" + std::to_string (res.zoneCount) + " internalHarmonicCost=" + d3 (res.internalHarmonicCostMean)
                    + " harmonicReward=" + d3 (res.harmonicRootConsonanceRewardMean)
                    + " onsetReward=" + d3 (res.onsetRootConsonanceRewardMean) + " stepRms=" + d3 (res.transitionStepDriftRms)
                    + " weightedStepRms=" + d3 (res.weightedTransitionStepDriftRms)
                    + " frameWeightMean=" + d3 (res.frameDecisionWeightMean) + " stepMax=" + d3 (res.transitionStepDriftMax)
                    + " stepsOver30=" + std::to_string (res.transitionStepsOver30Cents)
                    + " boundaryMean=" + d3 (res.boundaryStrengthMean)
                    + " externalRootFrames=" + std::to_string (res.externalRootFrames) + " rootDirection=forward"
                    + " matchMode=" + (iv.useIntervalSnapping ? "intervals" : "harmonics")
                    + " tuning=" + tuningName.toStdString() + " activeIntervals=" + std::to_string (iv.activeIntervals.size())
                    + " customSubIntervals=" + std::to_string (iv.subIntervals.size()) + " cost=" + d3 (bestTotalCost)
                    + " elapsedMs=" + std::to_string (elapsedMs());
    return s;
}

// ---------------------------------------------------------------- linking

std::set<int> RootPathTuner::consideredIds() const
{
    std::set<int> ids;
    for (const auto& n : infos)
        ids.insert (n.noteId);
    return ids;
}

std::vector<PendingAppliedLink> RootPathTuner::pendingLinks (RootPathHost& host)
{
    std::vector<PendingAppliedLink> pending;
    pending.reserve (rootSequence.size() + infos.size());

    std::unordered_map<int, float> rootLinkFrequency;
    for (size_t s = 0; s < rootSequence.size(); ++s)
    {
        const int r = rootSequence[s];
        const auto it = r >= 0 ? frequencyByNoteId.find (r) : frequencyByNoteId.end();
        if (it == frequencyByNoteId.end())
            continue;
        float f = it->second;
        if (opt.linkRootChain && s > 0)
        {
            const int p = rootSequence[s - 1];
            const auto pf = rootLinkFrequency.find (p);
            const int pi = indexOfNote (p), ri = indexOfNote (r);
            if (pf != rootLinkFrequency.end() && pi >= 0 && ri >= 0)
            {
                const float m = matchNoteToRoot (pf->second, f, infos[(size_t) pi].midiNote, infos[(size_t) ri].midiNote).frequency;
                if (positiveFinite (m) && centsBetween (m, f) > 0.01)
                    f = m;
            }
        }
        rootLinkFrequency[r] = f;
    }

    std::vector<int> order (infos.size());
    std::iota (order.begin(), order.end(), 0);
    std::sort (order.begin(), order.end(), [this] (int a, int b) {
        const auto ka = startKey (infos[(size_t) a].analysisStartBeat), kb = startKey (infos[(size_t) b].analysisStartBeat);
        if (ka != kb)
            return ka < kb;
        return infos[(size_t) a].noteId < infos[(size_t) b].noteId;
    });

    std::unordered_map<int, int> unisonPredecessor;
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
            if (p < 0 || r < 0 || p == r || unisonPredecessor.count (r) != 0)
                continue;
            const auto fr = frequencyByNoteId.find (r);
            const int pi = indexOfNote (p), ri = indexOfNote (r);
            if (fr == frequencyByNoteId.end() || pi < 0 || ri < 0)
                continue;
            const auto pl = rootLinkFrequency.find (p);
            const float pf = pl != rootLinkFrequency.end() ? pl->second : host.actualFrequency (p);
            const auto m = matchNoteToRoot (pf, fr->second, infos[(size_t) pi].midiNote, infos[(size_t) ri].midiNote);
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
        const auto m = matchNoteToRoot (rf, n.frequencyHz, infos[(size_t) ri].midiNote, n.midiNote);
        pending.push_back ({ n.noteId, r, m.numerator, m.denominator, m.octaveShift, false });
    }
    return pending;
}

// ---------------------------------------------------------------- the run

bool RootPathTuner::analyse (int rootTrackId)
{
    virtualRootTrackId = rootTrackId;
    if (infos.size() < 2)
        return false;
    computeAnalysisIntervals();
    sortNotes();
    if (! buildFrames())
        return false;
    buildCandidates();
    setUpCosts();
    if (! search())
        return false;
    return decode();
}
} // namespace Sonvale::harmony::rootpath
