#pragma once

// Root-path tuning: retunes a passage in just intonation by choosing, moment
// by moment, a root and tying the other notes to it. A RootPathTuner holds
// the working state of one run: the collected notes, the harmonic frames cut
// from their onsets and ends, the candidate roots of each frame with their
// costs, the bounded-state search for the cheapest chain of roots, the
// decoded roots, the statistics of the result and the links it asks for.
// Each stage has its own file: RootPathFrames, RootPathMatching,
// RootPathCandidates, RootPathRootCosts, RootPathTransitionCosts,
// RootPathChainSearch, RootPathApply and RootPathReport (.cpp), with what
// they share in RootPathTunerShared.h.
//
// The stages are pure over the copies the processor hands in; the few
// project edits of an applied run (anchor notes, replaced notes) go through
// RootPathHost, and the processor commits the links the tuner lists.
//
// Message thread; one tuner per run, dropped with it. Sorts that treat starts
// within 1e-4 beats as equal compare starts quantised to 1e-4 beats, so every
// order is a strict weak ordering.

#include "chords/ChordTemplates.h"
#include "harmony/FlatMemo.h"
#include "harmony/LinkRatios.h"
#include "harmony/RootPathTunePreviewZone.h"
#include "model/HarmonicLink.h"
#include "model/IntervalSets.h"
#include "model/Note.h"

#include <juce_core/juce_core.h>

#include <array>
#include <chrono>
#include <limits>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace Sonvale::harmony::rootpath
{
// Every option: type, name, default. The names are also the JSON keys of the
// command server (all but saveUndoSnapshot).
#define ZIBRO_ROOT_PATH_OPTIONS(X)                                  \
    X (bool, apply, true)                                           \
    X (bool, saveUndoSnapshot, true)                                \
    X (bool, includeAnalysis, false)                                \
    X (bool, includeNeighborRootCandidates, false)                  \
    X (float, onsetThreshold, 0.03125f)                             \
    X (float, analysisQuantizeGridBeats, 0.125f)                    \
    X (int, contextRadius, 0)                                       \
    X (int, neighborCandidateRadius, 2)                             \
    X (double, transitionWeight, 0.0)                               \
    X (double, rootChangePenalty, 0.0)                              \
    X (double, shortFrameRootPenalty, 0.0)                          \
    X (float, shortFrameBeatThreshold, 0.5f)                        \
    X (double, virtualRootStartPenalty, 0.0)                        \
    X (double, shortFrameVirtualRootStartPenalty, 0.0)              \
    X (double, weakBeatVirtualRootStartPenalty, 0.0)                \
    X (double, weakBeatRootChangeEpsilonBeats, 0.05)                \
    X (double, rootEvidenceLookbackBeats, 0.25)                     \
    X (double, rootEvidenceLookaheadBeats, 0.25)                    \
    X (double, rootEvidenceNeighborWeight, 0.35)                    \
    X (bool, enableBoundaryMergeRefinement, false)                  \
    X (double, minimumBoundaryGain, 0.0)                            \
    X (double, boundaryMergeDriftWeight, 0.05)                      \
    X (double, maxBoundaryMergeDriftCents, 2.0)                     \
    X (double, maxBoundaryMergeSpanBeats, 1.0)                      \
    X (int, maxBoundaryMergeOwnedNotes, 12)                         \
    X (double, matchComplexityWeight, 0.15)                         \
    X (double, chordTemplateFitWeight, 0.08)                        \
    X (double, boundaryOnsetWeight, 0.0)                            \
    X (double, boundaryTransitionEaseWeight, 0.0)                   \
    X (double, sameRootBoundarySoftPenalty, 0.0)                    \
    X (double, sameRootBoundaryStrongPenalty, 0.0)                  \
    X (double, sameRootBoundaryStrongThreshold, 0.2)                \
    X (double, contextFirstNeighborWeight, 0.1)                     \
    X (double, contextSecondNeighborWeight, 0.04)                   \
    X (double, internalIntervalMeanWeight, 0.75)                    \
    X (double, internalIntervalMaxWeight, 0.25)                     \
    X (double, internalIntervalOutlierThresholdCents, 10.0)         \
    X (double, internalIntervalOutlierWeight, 0.35)                 \
    X (double, samePitchUnisonWeight, 12.0)                         \
    X (double, samePitchUnisonOutlierThresholdCents, 2.0)           \
    X (double, samePitchUnisonOutlierWeight, 1.0)                   \
    X (double, frameDurationWeightReferenceBeats, 0.25)             \
    X (double, frameDurationWeightPower, 0.5)                       \
    X (double, frameDecisionWeightFloor, 0.35)                      \
    X (double, frameDecisionWeightCeiling, 2.5)                     \
    X (double, frameVelocityWeight, 0.25)                           \
    X (bool, splitSustainedNotesAtRootChanges, false)               \
    X (bool, linkRootChain, true)                                   \
    X (int, maxChainStatesPerFrame, 16)                             \
    X (bool, enableHarmonicZoneSpanSearch, true)                    \
    X (int, maxHarmonicZoneSpanFrames, 5)                           \
    X (double, maxHarmonicZoneSpanBeats, 1.5)                       \
    X (double, maxHarmonicZoneBoundaryDriftCents, 12.0)             \
    X (double, internalIntervalPreservationWeight, 5.0)             \
    X (double, harmonicRootConsonanceRewardWeight, 32.0)            \
    X (double, onsetRootConsonanceRewardWeight, 72.0)               \
    X (double, triadRootEvidenceRewardWeight, 40.0)                 \
    X (double, harmonicRootConsonanceFitToleranceCents, 18.0)       \
    X (double, harmonicRootConsonanceActiveRootBonus, 0.75)         \
    X (double, harmonicRootConsonanceWorstTenneyHeight, 7.906890595608519) \
    X (double, harmonicRootConsonanceHeightPower, 1.0)              \
    X (double, internalHarmonicFitWeight, 0.12)                     \
    X (double, internalHarmonicDistanceWeight, 0.48)                \
    X (double, internalHarmonicMaxWeight, 0.6)                      \
    X (double, harmonicDistanceUnisonWeight, 0.5)                   \
    X (double, commonToneShiftWeight, 4.0)                          \
    X (double, commonToneShiftOutlierThresholdCents, 36.0)          \
    X (double, commonToneShiftOutlierWeight, 0.16)                  \
    X (double, repeatedPitchContinuityMaxGapBeats, 1.0)             \
    X (double, repeatedPitchContinuityWeight, 4.0)                  \
    X (double, repeatedPitchContinuityOutlierThresholdCents, 12.0)  \
    X (double, repeatedPitchContinuityOutlierWeight, 0.72)          \
    X (double, heldNoteRetuneWeight, 10.0)                          \
    X (double, heldNoteRetuneOutlierThresholdCents, 6.0)            \
    X (double, heldNoteRetuneOutlierWeight, 3.0)                    \
    X (int, antiDriftAdjacentZoneRadius, 1)                         \
    X (bool, scopeVirtualRootsToHarmonicZones, true)                \
    X (double, virtualRootZoneBoundaryThreshold, 0.2)               \
    X (bool, synthesizeVirtualRoots, true)

struct RootPathTuneOptions
{
#define ZIBRO_ROOT_PATH_OPTION_MEMBER(type, name, value) type name = value;
    ZIBRO_ROOT_PATH_OPTIONS (ZIBRO_ROOT_PATH_OPTION_MEMBER)
#undef ZIBRO_ROOT_PATH_OPTION_MEMBER
};

// The options as a JSON object under their own names (saveUndoSnapshot left out).
juce::var optionsToVar (const RootPathTuneOptions& options);
// Fields missing from the object, or of a non-numeric kind, keep `defaults`.
RootPathTuneOptions optionsFromVar (const juce::var& object, const RootPathTuneOptions& defaults = {});

// The scalar fields of the result: type, name. Also the report's keys.
#define ZIBRO_ROOT_PATH_RESULT_FIELDS(X)         \
    X (int, notesConsidered)                     \
    X (int, drumNotesSkipped)                    \
    X (int, harmonicFrames)                      \
    X (int, rootsChosen)                         \
    X (int, rootLinksCreated)                    \
    X (int, noteLinksCreated)                    \
    X (int, rootChanges)                         \
    X (int, externalRootFrames)                  \
    X (int, zoneCount)                           \
    X (double, totalCost)                        \
    X (double, averageZoneLengthBeats)           \
    X (double, internalIntervalDriftMean)        \
    X (double, internalIntervalDriftMax)         \
    X (double, internalHarmonicFitMean)          \
    X (double, internalHarmonicFitMax)           \
    X (double, internalHarmonicDistanceMean)     \
    X (double, internalHarmonicDistanceMax)      \
    X (double, internalHarmonicCostMean)         \
    X (double, internalHarmonicCostMax)          \
    X (double, harmonicRootConsonanceRewardMean) \
    X (double, harmonicRootConsonanceRewardMax)  \
    X (double, onsetRootConsonanceRewardMean)    \
    X (double, onsetRootConsonanceRewardMax)     \
    X (double, rootExplanationTenneyMean)        \
    X (double, rootExplanationTenneyMaxP95)      \
    X (double, rootExplanationTenneyMax)         \
    X (double, rootExplanationCoverageMean)      \
    X (double, transitionDriftMean)              \
    X (double, transitionDriftMax)               \
    X (double, transitionStepDriftMean)          \
    X (double, transitionStepDriftRms)           \
    X (double, transitionStepDriftP95)           \
    X (double, transitionStepDriftP99)           \
    X (double, transitionStepDriftMax)           \
    X (int, transitionStepsOver15Cents)          \
    X (int, transitionStepsOver30Cents)          \
    X (int, transitionStepsOver50Cents)          \
    X (double, transitionBoundaryEnergyMean)     \
    X (double, transitionBoundaryEnergyMax)      \
    X (double, virtualRootUsageRate)             \
    X (double, realRootReuseRate)                \
    X (double, fragmentRate)                     \
    X (double, boundaryStrengthMean)             \
    X (double, boundaryStrengthMax)              \
    X (int, boundaryMergeCandidates)             \
    X (int, boundaryMergesApplied)               \
    X (int, harmonicZoneSpans)                   \
    X (double, averageHarmonicZoneSpanFrames)    \
    X (double, maxHarmonicZoneSpanFrames)        \
    X (double, frameDecisionWeightMean)          \
    X (double, frameDecisionWeightMax)           \
    X (double, weightedInternalIntervalDriftMean) \
    X (double, weightedTransitionStepDriftMean)  \
    X (double, weightedTransitionStepDriftRms)

struct RootPathTuneResult
{
#define ZIBRO_ROOT_PATH_RESULT_MEMBER(type, name) type name = 0;
    ZIBRO_ROOT_PATH_RESULT_FIELDS (ZIBRO_ROOT_PATH_RESULT_MEMBER)
#undef ZIBRO_ROOT_PATH_RESULT_MEMBER
    std::vector<RootPathTunePreviewZone> previewZones;
    juce::var analysis;
};

// The result as the command server reports it: every field under its name,
// the preview zones as an array of objects, "analysis" when it is set.
juce::var resultToVar (const RootPathTuneResult& result);

inline constexpr const char* anchorTrackName = "Root Path Anchors";
inline constexpr double beatTolerance = 1e-4;

// One note of the run (a collected note, a virtual root or an anchor).
struct NoteInfo
{
    int noteId = 0;
    int midiNote = 60;
    float startBeat = 0.0f, endBeat = 0.0f;
    float analysisStartBeat = 0.0f, analysisEndBeat = 0.0f;
    float frequencyHz = 0.0f;
    int trackId = 0;
    int velocity = 100;
    bool isVirtualRoot = false;
    bool muted = false;
    bool isGeneratedAnchor = false;
    int kind = 0; // 0 collected, 1 virtual root, 2 anchor of a silent root, 3 anchor of a reused root

    bool eligible() const noexcept { return ! isVirtualRoot && ! muted && ! isGeneratedAnchor; }
};

struct Frame
{
    float startBeat = 0.0f;
    float durationBeats = 0.0f;
    uint16_t soundingPitchClassMask = 0, onsetPitchClassMask = 0;
    uint16_t ownedPitchClassMask = 0, ownedOnsetPitchClassMask = 0;
    double velocityNorm = 1.0, durationWeight = 1.0, decisionWeight = 1.0;
    int soundingPitchClassCount = 0, onsetPitchClassCount = 0;
    int ownedPitchClassCount = 0, ownedOnsetPitchClassCount = 0;
    std::vector<int> soundingNotes, onsetNotes, ownedNotes, ownedOnsetNotes, candidateRoots;
};

struct ChainState
{
    int rootIndex = -1;
    float rootFrequencyHz = 0.0f;
    double pathCost = std::numeric_limits<double>::infinity();
    size_t zoneStartFrame = 0;
    int previousFrame = -1;
    int previousState = -1;
    std::vector<std::pair<int, int64_t>> recentRoots;
};

struct InternalHarmonicStats
{
    int pairCount = 0;
    double fitMean = 0, fitMax = 0, distanceMean = 0, distanceMax = 0, costMean = 0, costMax = 0;
};

struct PendingAppliedLink
{
    int slaveNoteId = -1, masterNoteId = -1;
    int slaveHarmonic = 1, masterHarmonic = 1;
    int octaveTranspose = 0;
    bool isRootLink = false;
};

// Frequency key of a pitch: 1/120000 octave steps; invalidFrequencyKey for a
// frequency that is not positive and finite.
inline constexpr int64_t invalidFrequencyKey = std::numeric_limits<int64_t>::min();
int64_t frequencyKey (double hz) noexcept;

// The project facts collection needs of the tracks.
struct TrackFacts
{
    std::set<int> drumTrackIds;
    std::set<int> auxTrackIds;
};

// What an applied run asks of the project. Every call is made on the
// message thread without the note lock held.
class RootPathHost
{
public:
    virtual ~RootPathHost() = default;
    // The track anchors go on (created on first use where allowed).
    virtual int anchorTrackId() = 0;
    // A stored muted anchor note flagged as generated; its id.
    virtual int addAnchorNote (int midiNote, float startBeat, float lengthBeats, int velocity, int trackId) = 0;
    virtual void deleteNote (int noteId) = 0;
    virtual void removeAllLinksForNote (int noteId) = 0;
    // Solved frequency of a stored note (its fallbacks included).
    virtual float actualFrequency (int noteId) = 0;
};

class RootPathTuner
{
public:
    using Clock = std::chrono::steady_clock;
    using LogFn = std::function<void (const std::string&)>;

    RootPathTuner (const RootPathTuneOptions& options, RatioSearchSettings intervals,
                   std::vector<chords::ChordTemplate> templates, LogFn log = {}, Clock::time_point start = Clock::now());

    // --- note preparation ---
    // A note earlier runs made and this run replaces.
    static bool isGeneratedRootNote (const Note& note) noexcept { return note.rootPathGeneratedAnchor; }
    // Collects the selected notes (an empty selection: every note off the aux
    // tracks) and the earlier anchors to replace; counts into the result.
    void collect (const std::vector<Note>& notes, const std::vector<HarmonicLink>& links, const TrackFacts& tracks,
                  const std::set<int>& selection);
    // Collection from a ready list (tests, benches): analysis intervals are computed by analyse().
    void setNotes (std::vector<NoteInfo> infos);
    // The track virtual roots belong to when no anchor track exists: the last
    // track that holds no real note (else the first real note's track).
    static int fallbackVirtualRootTrack (const std::vector<Note>& notes, const std::vector<int>& trackIdsInOrder);

    // Analysis intervals, sort, frames, candidates, search, decoding and the
    // statistics; nothing is changed in the project. False when the run ends
    // without a complete root path (the result holds what was reached).
    bool analyse (int virtualRootTrackId);

    // The project edits of an applied run: replaced notes, covering notes or
    // anchors for silent, virtual and reused roots, the merge of redundant
    // anchors and the final preview zones.
    void applyRoots (RootPathHost& host);
    // The links of an applied run, in commit order (after the old links of
    // the run's notes are gone: `host` answers solved frequencies then).
    std::vector<PendingAppliedLink> pendingLinks (RootPathHost& host);
    // Every note id of the run (their links as slaves are replaced).
    std::set<int> consideredIds() const;
    const std::set<int>& usedRootIds() const noexcept { return usedRoots; }
    const std::set<int>& generatedNoteIdsToReplace() const noexcept { return generatedToReplace; }
    // "[ROOT PATH TUNE] notes=..." of an applied run.
    std::string finalLogLine (const juce::String& tuningName) const;
    long long elapsedMs() const;

    RootPathTuneResult& result() noexcept { return res; }
    const RootPathTuneResult& result() const noexcept { return res; }

    // --- the stages' state and terms, for the report and for tests ---
    const std::vector<NoteInfo>& notes() const noexcept { return infos; }
    const std::vector<Frame>& frames() const noexcept { return frameList; }
    const std::vector<double>& boundaryStrengths() const noexcept { return boundaryStrength; }
    const std::vector<int>& zoneOfFrames() const noexcept { return zoneOfFrame; }
    int zoneCount() const noexcept { return zones; }
    const std::vector<int>& frameRoots() const noexcept { return frameRootIds; }
    const std::vector<int>& rootSequenceIds() const noexcept { return rootSequence; }
    const std::unordered_map<int, int>& ownerFrames() const noexcept { return ownerFrameByNoteId; }
    int indexOfNote (int noteId) const;

    // Stages one by one (analyse runs them in order).
    void computeAnalysisIntervals();
    void sortNotes();
    bool buildFrames(); // false when no frame remains
    void buildCandidates();
    void setUpCosts();
    bool search();      // false when no complete path
    bool decode();      // false when a frame is left without a root

    Sonvale::HarmonicMatch matchNoteToRoot (float rootHz, float noteHz, int rootMidi, int noteMidi);
    Sonvale::HarmonicMatch matchBoundary (float rootHz, float noteHz, int rootMidi, int noteMidi, double& cost) const;
    double rootMatchCost (const Sonvale::HarmonicMatch& m) const noexcept;
    static double tenneyHeight (int numerator, int denominator) noexcept;
    double rootEvidenceWeight (int frame, const NoteInfo& n) const noexcept;
    double frameNoteWeight (const Frame& f, int noteIndex) const noexcept;
    double rootFit (int frame, int rootIndex, float rootHz);
    double plainRootCost (int frame, int rootIndex);
    double contextRootCost (int frame, int rootIndex);
    double chainRootCost (int frame, int rootIndex, float rootHz);
    double internalIntervalDrift (int frame, int rootMidi, float rootHz);
    // Calls fn (deviation in cents, pair weight) for each pair of the frame's
    // owned notes with positive frequencies and weights: how far the tuned
    // interval lies from the just match of the played one.
    template <typename Fn>
    void forEachIntervalDeviation (const Frame& fr, const std::vector<float>& tuned, const std::vector<double>& w, Fn&& fn);
    InternalHarmonicStats internalHarmonicStats (int frame, int rootMidi, float rootHz);
    double harmonicRootConsonance (int frame, int rootIndex, float rootHz);
    double onsetRootConsonance (int frame, int rootIndex, float rootHz);
    double triadRootEvidence (int frame, int rootIndex) const;
    static double triad (uint16_t mask, int rootPitchClass) noexcept;
    double chordTemplateFit (int frame, float rootHz) const;
    std::vector<double> commonToneShifts (int a, int p, float fa, int b, int n, float fb);
    double rootChangeDriftCost (int a, int p, float fa, int b, int n, float fb);
    double transitionCost (int t, int p, float fp, int n);
    int maxStates() const noexcept;
    int frameOfNote (const NoteInfo& n) const;
    // Tests: the chain search makes every step through the drift terms
    // themselves and sums every span afresh, with none of its shared steps,
    // boundary pair lists or running span sums. Same results, slower.
    void useReferenceSearch (bool on) noexcept { referenceSearch = on; }
    static double percentile (const std::vector<double>& sorted, double p);

private:
    struct PairKey
    {
        int64_t a, b;
        bool operator== (const PairKey&) const = default;
        friend uint64_t hashOf (const PairKey& k) noexcept
        {
            uint64_t h = (uint64_t) k.a;
            foldHash (h, (uint64_t) k.b);
            return h;
        }
    };
    struct FrameRootKey
    {
        size_t frame;
        int root;
        bool operator== (const FrameRootKey&) const = default;
        friend uint64_t hashOf (const FrameRootKey& k) noexcept { return mixHash (((uint64_t) k.frame << 32) ^ (uint32_t) k.root); }
    };
    struct FrameRootFrequencyKey
    {
        size_t frame;
        int root;
        int64_t key;
        bool operator== (const FrameRootFrequencyKey&) const = default;
        friend uint64_t hashOf (const FrameRootFrequencyKey& k) noexcept
        {
            uint64_t h = ((uint64_t) k.frame << 32) ^ (uint32_t) k.root;
            foldHash (h, (uint64_t) k.key);
            return h;
        }
    };
    struct ShiftKey
    {
        size_t from, to;
        int fromRoot, toRoot;
        int64_t fromKey, toKey;
        bool operator== (const ShiftKey&) const = default;
        friend uint64_t hashOf (const ShiftKey& k) noexcept
        {
            uint64_t h = ((uint64_t) k.from << 32) ^ (uint64_t) k.to;
            foldHash (h, ((uint64_t) (uint32_t) k.fromRoot << 32) | (uint32_t) k.toRoot);
            foldHash (h, (uint64_t) k.fromKey);
            foldHash (h, (uint64_t) k.toKey);
            return h;
        }
    };
    struct FramePairKey
    {
        int a, b;
        bool operator== (const FramePairKey&) const = default;
        friend uint64_t hashOf (const FramePairKey& k) noexcept { return mixHash (((uint64_t) (uint32_t) k.a << 32) | (uint32_t) k.b); }
    };

    Sonvale::HarmonicMatch searchMatch (float rootHz, float noteHz, bool boundaryCost, double* costOut) const;
    double overlapWithFrame (const Frame& f, float a, float b) const noexcept;
    int ownerFrameOf (float a, float b) const;
    void refreshFrames();
    void pruneFrames();
    void boundaryMerge();
    bool boundaryRootFit (const Frame& f, int& midi, float& hz, double& cost) const;
    double boundaryCommonToneDrift (const Frame& a, int ma, float ha, const Frame& b, int mb, float hb) const;
    void computeBoundaryStrengthAndZones();
    double evidenceWeight (int frame, int noteIndex) const;
    float tunedFrequency (int noteIndex, int rootMidi, float rootHz);
    void tuneOwnedNotes (size_t frame, int rootMidi, float rootHz, std::vector<float>& tuned, std::vector<double>& weights);
    double ownedWeight (size_t frame, size_t position) const;
    bool framesSharePitch (int a, int b);
    double consonanceScore (const NoteInfo& root, float rootHz, const NoteInfo& n);
    bool zoneTest (int noteIndex, int frame) const;
    bool firstOrderSearch();
    bool zoneSearch();
    // The pieces of the zone search (RootPathChainSearch.cpp).
    struct SpanStep;
    struct SpanStepTable;
    struct ZoneSearchRun;
    void setUpContextCostDeltas();
    void prepareBoundaryPairs (SpanStepTable& table, int s) const;
    SpanStepTable& stepTableFor (ZoneSearchRun& run, int s);
    bool spanWithinBeats (int s, int i, double maxSpanBeats) const;
    std::map<int64_t, int> spanRoots (int s, int i) const;
    ChainState firstSpanState (int n, int i, int K);
    void extendChains (ZoneSearchRun& run, std::vector<ChainState>& layer, int n, int s, int i);
    void boundaryStep (SpanStepTable& table, int slot, SpanStep& step, const ChainState& P, int n, int s, double beta);
    template <typename Shift>
    double boundaryDriftTerms (const SpanStepTable& table, Shift&& shift) const;
    void generalStep (SpanStep& step, const ChainState& P, int n, int s, double beta);
    double withLookBackDrift (double trans, const ChainState& P, int K, int s, int n, float Fp, double beta);
    void sumSpanCost (SpanStep& step, int n, float Fp, int s, int i);
    void refreshRootSequence();
    int findCoveringRealNote (const NoteInfo& root, int first, int end, const std::set<int>& excluded) const;
    bool isPlainRealNote (int noteId) const;
    int createAnchor (RootPathHost& host, int rootIndex, int b, int k, int kind, float frequency);
    void mergeRedundantAnchors (RootPathHost& host);
    std::unordered_map<int, float> chainedRootFrequencies (double minimumShiftCents, std::vector<float>* bySequence);
    void computeSegmentFrequencies();
    void computeStatistics();
    // The pieces of the statistics (RootPathReport.cpp).
    struct PathStatistics;
    float segmentRootFrequency (size_t frame, int rootIndex) const;
    void addFrameFit (PathStatistics& stats, size_t frame, int rootIndex, float rootHz);
    void addRootExplanation (PathStatistics& stats, const Frame& frame, int rootIndex, float rootHz);
    void addBoundaryShifts (PathStatistics& stats, size_t frame, int rootIndex, float rootHz);
    void buildPreviewZones();
    void buildAnalysis();
    void appendNote (const NoteInfo& n);
    void rebuildNoteIndex();
    double chainFrameCost (int frame, int rootIndex, float rootHz);
    double chainRootCost (int frame, int rootIndex, float rootHz, int64_t keyOfRootHz);
    // matchToNext: the match of the next root to fp when the caller has it.
    double transitionCost (int t, int p, float fp, int n, const Sonvale::HarmonicMatch* matchToNext);
    // The just match with the frequency keys already known (cache keys).
    Sonvale::HarmonicMatch matchWithKeys (float rootHz, int64_t keyOfRoot, float noteHz, int64_t keyOfNote, int rootMidi, int noteMidi);
    Sonvale::HarmonicMatch cachedMatch (float rootHz, float noteHz, const PairKey& key);
    int64_t keyOfNote (int noteIndex) const noexcept;
    double consonanceOf (const Sonvale::HarmonicMatch& m) const;
    double harmonicRootConsonance (int frame, int rootIndex, float rootHz, int64_t keyOfRootHz);
    double onsetRootConsonance (int frame, int rootIndex, float rootHz, int64_t keyOfRootHz);
    template <typename WeightOf>
    double weightedConsonance (const std::vector<int>& notes, int rootIndex, float rootHz, int64_t keyOfRootHz, WeightOf&& weightOf);
    double intervalDriftOf (const Frame& f, const std::vector<float>& tuned, const std::vector<double>& weights);
    InternalHarmonicStats harmonicStatsOf (const Frame& f, const std::vector<float>& tuned, const std::vector<double>& weights,
                                           const std::vector<int64_t>& keysOfTuned);

    RootPathTuneOptions opt;
    bool referenceSearch = false;
    RatioSearchSettings iv;
    std::vector<chords::ChordTemplate> chordTemplates;
    LogFn logLine;
    Clock::time_point startTime;
    RootPathTuneResult res;
    float window = 0.03125f; // onset window W

    std::vector<NoteInfo> infos;
    std::unordered_map<int, int> indexById;
    std::unordered_map<int, float> frequencyByNoteId;
    std::set<int> generatedToReplace;
    int virtualRootTrackId = 0;

    std::vector<Frame> frameList;
    std::vector<float> frameStarts;
    std::unordered_map<int, int> ownerFrameByNoteId;
    double decisionWeightSum = 0.0, decisionWeightMax = 0.0;
    std::vector<double> boundaryStrength;
    std::vector<int> zoneOfFrame;
    int zones = 0;

    std::vector<std::array<int, 12>> virtualRootByZone;
    std::vector<std::vector<int>> virtualRootCandidates;
    std::vector<std::vector<int>> rootEvidenceNotes;
    // Note weights per frame, aligned with ownedNotes, ownedOnsetNotes and rootEvidenceNotes.
    std::vector<std::vector<double>> ownedWeights, onsetWeights, evidenceWeights;
    std::vector<std::vector<double>> chordTemplateCents;
    double worstTenneyHeight = 7.906890595608519;
    int nextVirtualId = std::numeric_limits<int>::max();

    // Memos keyed by frequency keys answer with the value of the first call
    // under a key, so the order of first calls is part of the result.
    FlatMemo<PairKey, Sonvale::HarmonicMatch> matchPairCache;
    FlatMemo<FrameRootKey, double> plainCostCache, contextCostCache;
    FlatMemo<FrameRootFrequencyKey, double> chainCostCache;
    std::vector<std::unordered_map<int, double>> contextCostDelta;
    FlatMemo<ShiftKey, double> commonToneMap, unisonMap, repeatedMap, boundaryDriftMap;

    FlatMemo<FramePairKey, bool> sharedPitchByFramePair;
    // Frequency key of each note as of the cost set-up (with the frequency it was taken from).
    std::vector<std::pair<float, int64_t>> noteKeys;
    // Per frame, the just interval in cents of each owned pair (j < k in
    // pair order); NaN until first needed.
    std::vector<std::vector<double>> playedIntervalCents;
    // Scratch of rootFit (not reentrant).
    std::vector<Sonvale::HarmonicMatch> fitMatches;
    std::vector<char> fitHave;
    std::vector<float> fitTuned;
    std::vector<double> fitWeights;
    std::vector<int64_t> fitKeys;
    std::vector<std::vector<ChainState>> chainLayers;
    std::vector<int> frameRootIds;
    std::vector<int> rootSequence;
    std::set<int> usedRoots;
    std::vector<int> frameSegmentIndex;
    std::vector<double> segmentRootFrequencies;
    std::vector<std::vector<double>> bestPathCost;
    double bestTotalCost = 0.0;
};
} // namespace Sonvale::harmony::rootpath
