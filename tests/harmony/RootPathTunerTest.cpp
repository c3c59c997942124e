#include "harmony/RootPathTuner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

namespace
{
namespace rp = Sonvale::harmony::rootpath;

float et (int midi) { return 440.0f * std::pow (2.0f, (float) (midi - 69) / 12.0f); }

rp::NoteInfo note (int id, int midi, float start, float end, bool muted = false, float cents = 0.0f)
{
    rp::NoteInfo n;
    n.noteId = id;
    n.midiNote = midi;
    n.startBeat = n.analysisStartBeat = start;
    n.endBeat = n.analysisEndBeat = end;
    n.frequencyHz = et (midi) * std::pow (2.0f, cents / 1200.0f);
    n.muted = muted;
    return n;
}

Sonvale::harmony::RatioSearchSettings harmonics (int maxHarmonics = 27)
{
    Sonvale::harmony::RatioSearchSettings s;
    s.useIntervalSnapping = false;
    s.maxHarmonics = maxHarmonics;
    return s;
}

Sonvale::harmony::RatioSearchSettings smallIntervalList()
{
    Sonvale::harmony::RatioSearchSettings s;
    s.useIntervalSnapping = true;
    s.activeIntervals = { { 1, 1 }, { 9, 8 }, { 6, 5 }, { 5, 4 }, { 4, 3 }, { 3, 2 }, { 5, 3 }, { 15, 8 }, { 2, 1 } };
    return s;
}

// The small vocabulary the golden values are pinned to.
std::vector<Sonvale::chords::ChordTemplate> testTemplates()
{
    return { { "Major", "Triads", { { 5, 4, 0 }, { 3, 2, 0 } } } };
}

// Every weight of the root fit switched off.
rp::RootPathTuneOptions silentFit()
{
    rp::RootPathTuneOptions o;
    o.matchComplexityWeight = 0.15;
    o.internalIntervalPreservationWeight = 0;
    o.internalIntervalOutlierWeight = 0;
    o.samePitchUnisonWeight = 0;
    o.samePitchUnisonOutlierWeight = 0;
    o.internalHarmonicFitWeight = 0;
    o.internalHarmonicDistanceWeight = 0;
    o.harmonicRootConsonanceRewardWeight = 0;
    o.onsetRootConsonanceRewardWeight = 0;
    o.triadRootEvidenceRewardWeight = 0;
    o.chordTemplateFitWeight = 0;
    o.frameVelocityWeight = 0;
    o.synthesizeVirtualRoots = false;
    return o;
}

// Runs the stages up to the cost set-up.
void prepare (rp::RootPathTuner& t, std::vector<rp::NoteInfo> notes)
{
    t.setNotes (std::move (notes));
    t.computeAnalysisIntervals();
    t.sortNotes();
    ASSERT_TRUE (t.buildFrames());
    t.buildCandidates();
    t.setUpCosts();
}

TEST (RootPathTuner, OptionsRoundTripThroughJson)
{
    rp::RootPathTuneOptions o;
    o.apply = false;
    o.onsetThreshold = 0.5f;
    o.contextRadius = 3;
    o.transitionWeight = 1.25;
    o.harmonicRootConsonanceWorstTenneyHeight = 9.5;
    o.synthesizeVirtualRoots = false;
    o.saveUndoSnapshot = false;
    const auto json = juce::JSON::toString (rp::optionsToVar (o));
    const auto back = rp::optionsFromVar (juce::JSON::parse (json));
    EXPECT_EQ (juce::JSON::toString (rp::optionsToVar (back)), json);
    EXPECT_FALSE (back.apply);
    EXPECT_FLOAT_EQ (back.onsetThreshold, 0.5f);
    EXPECT_EQ (back.contextRadius, 3);
    EXPECT_DOUBLE_EQ (back.harmonicRootConsonanceWorstTenneyHeight, 9.5);
    // The undo switch is not a JSON key; missing keys keep their defaults.
    EXPECT_FALSE (json.contains ("saveUndoSnapshot"));
    EXPECT_TRUE (back.saveUndoSnapshot);
    const auto partial = rp::optionsFromVar (juce::JSON::parse ("{\"maxChainStatesPerFrame\": 40, \"apply\": \"yes\"}"));
    EXPECT_EQ (partial.maxChainStatesPerFrame, 40);
    EXPECT_TRUE (partial.apply);
    EXPECT_DOUBLE_EQ (partial.rootEvidenceNeighborWeight, 0.35);
}

TEST (RootPathTuner, AnalysisIntervalsOnTheGrid)
{
    struct Case
    {
        float start, end, analysisStart, analysisEnd;
    };
    const Case cases[] = { { 0.06f, 0.09f, 0.0f, 0.125f }, { 0.1f, 0.6f, 0.125f, 0.625f },
                           { 0.0f, 0.05f, 0.0f, 0.125f }, { 0.0f, 0.3f, 0.0f, 0.25f } };
    for (const auto& c : cases)
    {
        rp::RootPathTuner t ({}, harmonics(), {});
        t.setNotes ({ note (1, 60, c.start, c.end) });
        t.computeAnalysisIntervals();
        EXPECT_NEAR (t.notes()[0].analysisStartBeat, c.analysisStart, 1e-6) << c.start << ".." << c.end;
        EXPECT_NEAR (t.notes()[0].analysisEndBeat, c.analysisEnd, 1e-6) << c.start << ".." << c.end;
    }
}

TEST (RootPathTuner, FramesOwnersPruningAndZones)
{
    {
        // Two notes over one beat: one frame at 0 owning both, lasting 1.
        rp::RootPathTuner t ({}, harmonics(), {});
        prepare (t, { note (1, 60, 0, 1), note (2, 64, 0, 1) });
        ASSERT_EQ (t.frames().size(), 1u);
        EXPECT_FLOAT_EQ (t.frames()[0].startBeat, 0.0f);
        EXPECT_FLOAT_EQ (t.frames()[0].durationBeats, 1.0f);
        EXPECT_EQ (t.frames()[0].ownedNotes.size(), 2u);
        EXPECT_EQ (t.result().harmonicFrames, 1);
    }
    {
        // A chord held while one voice moves: the moving voice's frame owns
        // one note and goes, so the chord's frame reaches the next kept one.
        rp::RootPathTuner t ({}, harmonics(), {});
        prepare (t, { note (1, 48, 0, 4), note (2, 64, 0, 4), note (3, 67, 0, 1), note (4, 69, 1, 2),
                      note (5, 60, 2, 4), note (6, 72, 2, 4) });
        ASSERT_EQ (t.frames().size(), 2u);
        EXPECT_FLOAT_EQ (t.frames()[0].startBeat, 0.0f);
        EXPECT_FLOAT_EQ (t.frames()[0].durationBeats, 2.0f);
        EXPECT_FLOAT_EQ (t.frames()[1].startBeat, 2.0f);
        EXPECT_EQ (t.ownerFrames().count (4), 0u) << "the passing A owns nothing once its frame is gone";
        EXPECT_EQ (t.zoneOfFrames(), (std::vector<int> { 0, 1 }));
        EXPECT_GT (t.boundaryStrengths()[1], 0.0);
    }
    {
        // Identical sounding sets stay in one zone however strong the boundary.
        rp::RootPathTuner t ({}, harmonics(), {});
        prepare (t, { note (1, 60, 0, 1), note (2, 64, 0, 1), note (3, 60, 1, 2), note (4, 64, 1, 2) });
        ASSERT_EQ (t.frames().size(), 2u);
        EXPECT_EQ (t.boundaryStrengths()[1], 0.0);
        EXPECT_EQ (t.zoneCount(), 1);
    }
    {
        // Evidence of a note that ended 0.125 beats before a frame.
        rp::RootPathTuner t ({}, harmonics(), {});
        prepare (t, { note (1, 60, 1, 2), note (2, 64, 1, 2), note (3, 67, 0, 0.875f) });
        const auto& early = t.notes()[(size_t) t.indexOfNote (3)];
        ASSERT_EQ (t.frames().size(), 1u);
        EXPECT_NEAR (t.rootEvidenceWeight (0, early), 0.175, 1e-6);
    }
}

TEST (RootPathTuner, JustMatchOfANoteAgainstARoot)
{
    rp::RootPathTuner t ({}, harmonics (27), {});
    const auto m = t.matchNoteToRoot (220.0f, et (64), 57, 64);
    EXPECT_EQ (m.numerator, 3);
    EXPECT_EQ (m.denominator, 1);
    EXPECT_EQ (m.octaveShift, -1);
    EXPECT_NEAR (m.frequency, 330.0f, 1e-3);
    EXPECT_NEAR (m.cents, 1.955, 1e-2);
    EXPECT_NEAR (t.rootMatchCost (m), 2.19, 5e-3);

    auto snapping = smallIntervalList();
    rp::RootPathTuner s ({}, snapping, {});
    const auto fifth = s.matchNoteToRoot (220.0f, et (64), 57, 64);
    EXPECT_EQ (fifth.numerator, 3);
    EXPECT_EQ (fifth.denominator, 2);
    EXPECT_EQ (fifth.octaveShift, 0);
    EXPECT_NEAR (fifth.frequency, 330.0f, 1e-3);

    // Octaves, silent inputs, skipped entries, inverted lists below the root.
    const auto octave = t.matchNoteToRoot (220.0f, 440.0f, 57, 69);
    EXPECT_EQ (octave.numerator, 1);
    EXPECT_EQ (octave.octaveShift, 1);
    EXPECT_FLOAT_EQ (octave.cents, 0.0f);
    const auto silent = t.matchNoteToRoot (0.0f, 440.0f, 57, 64);
    EXPECT_EQ (silent.numerator, 1);
    EXPECT_EQ (silent.frequency, 0.0f);
    auto broken = snapping;
    broken.activeIntervals = { { 0, 5 }, { 5, 0 }, { 3, 2 } };
    rp::RootPathTuner b ({}, broken, {});
    EXPECT_EQ (b.matchNoteToRoot (220.0f, 330.0f, 57, 64).numerator, 3);
    auto sub = snapping;
    sub.useAutoSubIntervals = true;
    sub.activeIntervals = { { 3, 2 } };
    rp::RootPathTuner u ({}, sub, {});
    const auto below = u.matchNoteToRoot (330.0f, 220.0f, 64, 57);
    EXPECT_EQ (below.numerator, 2);
    EXPECT_EQ (below.denominator, 3);

    // The cache answers by frequency, whatever MIDI numbers come with it.
    const auto again = t.matchNoteToRoot (220.0f, et (64), 10, 11);
    EXPECT_EQ (again.numerator, 3);
    EXPECT_EQ (again.octaveShift, -1);
}

// C4, E4, G4 owned, and a muted A3 that sounds but owns nothing. Under A3
// (220 Hz) the triad bends; under C4 it stays just. The root match cost has
// no weight of its own, so every other term is measured against the fit
// with that term switched off.
double fitWith (void (*enable) (rp::RootPathTuneOptions&), int rootId, float rootHz,
                std::vector<rp::NoteInfo> notes = { note (1, 60, 0, 1), note (2, 64, 0, 1), note (3, 67, 0, 1),
                                                    note (4, 57, 0, 1, true) })
{
    auto o = silentFit();
    if (enable != nullptr)
        enable (o);
    rp::RootPathTuner t (o, smallIntervalList(), testTemplates());
    prepare (t, notes);
    EXPECT_EQ (t.frames().size(), 1u);
    return t.rootFit (0, t.indexOfNote (rootId), rootHz);
}

TEST (RootPathTuner, EachTermOfTheRootFit)
{
    const double c = et (60), e = et (64), g = et (67);
    const auto cents = [] (double a, double b) { return std::abs (1200.0 * std::log2 (b / a)); };
    // Under A: C 6/5 (264), E 3/2 (330), G 15/8 (412.5).
    const double matchUnderA = ((0.15 * std::log2 (30.0) + cents (c, 264.0)) + (0.15 * std::log2 (6.0) + cents (e, 330.0))
                                + (0.15 * std::log2 (120.0) + cents (g, 412.5)))
                               / 3.0;
    EXPECT_NEAR (fitWith (nullptr, 4, 220.0f), matchUnderA, 0.02);

    // Pairs tuned under A against their own just intervals: C-E keeps 5/4,
    // C-G (25/16 against 3/2) and E-G (5/4 against 6/5) both move by x.
    const double x = cents (264.0, 412.5) - 1200.0 * std::log2 (1.5);
    const double drift = (2.0 * x / 3.0) * 0.75 + x * 0.25;
    const double outliers = ((x - 10.0) * (x - 10.0) * 2.0) * 0.35;
    // Under C the triad is just: each pair costs its distance term.
    const auto distance = [] (int n, int d) {
        const double r = std::fmod (1200.0 * std::log2 ((double) n / d), 1200.0);
        return std::min (1200.0 - std::abs (r), std::abs (r)) / 1200.0 * 0.5 + std::log2 ((double) n) + std::log2 ((double) d);
    };
    const double dCE = 0.48 * distance (5, 4), dCG = 0.48 * distance (3, 2), dEG = 0.48 * distance (6, 5);
    const double harmonicCost = (dCE + dCG + dEG) / 3.0 + 0.6 * std::max ({ dCE, dCG, dEG });
    // Consonance of E (5/4) and G (3/2) under C, default tolerance and worst height.
    const auto score = [] (double tenney, double err) {
        const double l = 1.0 - err / 18.0;
        return (1.0 - tenney / 7.906890595608519) * l * l;
    };
    const double consonance = (score (std::log2 (20.0), cents (e, c * 1.25)) + score (std::log2 (6.0), cents (g, c * 1.5))) / 2.0;
    const double templateFit = (0.0 + cents (c * 1.25, e) + cents (c * 1.5, g)) / 3.0 * 0.08;

    struct Case
    {
        const char* term;
        void (*enable) (rp::RootPathTuneOptions&);
        int rootId;
        float rootHz;
        double expected, tolerance;
    };
    const Case cases[] = {
        { "interval drift", [] (rp::RootPathTuneOptions& o) { o.internalIntervalPreservationWeight = 5.0; }, 4, 220.0f, 5.0 * drift, 0.1 },
        { "interval outliers", [] (rp::RootPathTuneOptions& o) { o.internalIntervalOutlierWeight = 0.35; }, 4, 220.0f, outliers, 1.0 },
        { "harmonic cost", [] (rp::RootPathTuneOptions& o) { o.internalHarmonicFitWeight = 0.12; o.internalHarmonicDistanceWeight = 0.48; },
          1, (float) c, harmonicCost, 0.01 },
        { "harmonic consonance", [] (rp::RootPathTuneOptions& o) { o.harmonicRootConsonanceRewardWeight = 32.0; }, 1, (float) c,
          -32.0 * consonance, 0.02 },
        { "onset consonance", [] (rp::RootPathTuneOptions& o) { o.onsetRootConsonanceRewardWeight = 72.0; }, 1, (float) c,
          -72.0 * consonance, 0.05 },
        { "triad evidence", [] (rp::RootPathTuneOptions& o) { o.triadRootEvidenceRewardWeight = 40.0; }, 1, (float) c,
          -40.0 * (1.0 + 0.75 * 1.0), 1e-9 },
        { "chord template", [] (rp::RootPathTuneOptions& o) { o.chordTemplateFitWeight = 0.08; }, 1, (float) c, templateFit, 0.01 },
    };
    for (const auto& k : cases)
        EXPECT_NEAR (fitWith (k.enable, k.rootId, k.rootHz) - fitWith (nullptr, k.rootId, k.rootHz), k.expected, k.tolerance)
            << k.term;

    // Two E4, one 10 cents sharp, tune to one just E: their unison moves by
    // 10 cents, 12 x 10 + 1 x (10 - 2)^2.
    const std::vector<rp::NoteInfo> unison { note (1, 60, 0, 1), note (2, 64, 0, 1), note (3, 64, 0, 1, false, 10.0f) };
    const auto unisonOn = [] (rp::RootPathTuneOptions& o) {
        o.samePitchUnisonWeight = 12.0;
        o.samePitchUnisonOutlierWeight = 1.0;
    };
    EXPECT_NEAR (fitWith (unisonOn, 1, (float) c, unison) - fitWith (nullptr, 1, (float) c, unison), 184.0, 0.1);

    // A root at 0 Hz: the template term adds a flat 100000.
    auto o = silentFit();
    o.chordTemplateFitWeight = 0.08;
    rp::RootPathTuner t (o, smallIntervalList(), testTemplates());
    prepare (t, { note (1, 60, 0, 1), note (2, 64, 0, 1) });
    EXPECT_EQ (t.chordTemplateFit (0, 0.0f), 100000.0);
}

TEST (RootPathTuner, TriadShapes)
{
    const auto mask = [] (std::initializer_list<int> pcs) {
        uint16_t m = 0;
        for (int p : pcs)
            m |= (uint16_t) (1u << p);
        return m;
    };
    EXPECT_DOUBLE_EQ (rp::RootPathTuner::triad (mask ({ 0, 4, 7 }), 0), 1.0);
    EXPECT_DOUBLE_EQ (rp::RootPathTuner::triad (mask ({ 0, 4 }), 0), 0.62);
    EXPECT_DOUBLE_EQ (rp::RootPathTuner::triad (mask ({ 4, 7 }), 0), 0.84);
    EXPECT_DOUBLE_EQ (rp::RootPathTuner::triad (mask ({ 4, 8 }), 0), 0.58);
    EXPECT_DOUBLE_EQ (rp::RootPathTuner::triad (mask ({ 0 }), 0), 0.0);
}

TEST (RootPathTuner, MaxStatesBound)
{
    struct Case
    {
        int states, radius, expected;
    };
    for (const auto& c : { Case { 16, 1, 16 }, Case { 16, 3, 48 }, Case { 16, 10, 64 }, Case { 1, 1, 8 }, Case { 200, 4, 512 } })
    {
        rp::RootPathTuneOptions o;
        o.maxChainStatesPerFrame = c.states;
        o.antiDriftAdjacentZoneRadius = c.radius;
        rp::RootPathTuner t (o, harmonics(), {});
        EXPECT_EQ (t.maxStates(), c.expected) << c.states << " x " << c.radius;
    }
}

TEST (RootPathTuner, RootChangeDriftOfAHeldNote)
{
    // E4 held from the C frame into the D frame; the second root sits 40
    // cents above the first, so the held E's just pitch moves by 40 cents.
    const auto run = [] (bool commonTone, bool held) {
        rp::RootPathTuneOptions o;
        if (! commonTone)
            o.commonToneShiftWeight = o.commonToneShiftOutlierWeight = 0.0;
        if (! held)
            o.heldNoteRetuneWeight = o.heldNoteRetuneOutlierWeight = 0.0;
        Sonvale::harmony::RatioSearchSettings s;
        s.useIntervalSnapping = true;
        s.activeIntervals = { { 5, 4 } };
        rp::RootPathTuner t (o, s, {});
        prepare (t, { note (1, 60, 0, 1), note (2, 64, 0, 2), note (3, 62, 1, 2), note (4, 66, 1, 2) });
        EXPECT_EQ (t.frames().size(), 2u);
        const int c = t.indexOfNote (1);
        const float fa = et (60);
        const float fb = fa * std::pow (2.0f, 40.0f / 1200.0f);
        const auto shifts = t.commonToneShifts (0, c, fa, 1, c, fb);
        EXPECT_EQ (shifts.size(), 1u);
        return t.rootChangeDriftCost (0, c, fa, 1, c, fb);
    };
    EXPECT_NEAR (run (true, false), 162.56, 0.05);
    EXPECT_NEAR (run (false, true), 3868.0, 1.0);
    EXPECT_NEAR (run (true, true), 162.56 + 3868.0, 1.0);
}

TEST (RootPathTuner, BoundaryMergeOnFixtures)
{
    // Two voices step over a held C and E: by default two frames; the merge
    // joins them when one root explains both well enough.
    const std::vector<rp::NoteInfo> passage { note (1, 48, 0, 1), note (2, 64, 0, 1), note (3, 67, 0, 0.5f),
                                              note (4, 72, 0, 0.5f), note (5, 69, 0.5f, 1), note (6, 74, 0.5f, 1) };
    rp::RootPathTuneOptions off;
    rp::RootPathTuner plain (off, harmonics(), {});
    prepare (plain, passage);
    EXPECT_EQ (plain.result().boundaryMergeCandidates, 0);

    rp::RootPathTuneOptions on;
    on.enableBoundaryMergeRefinement = true;
    on.maxBoundaryMergeDriftCents = 1000.0;
    on.minimumBoundaryGain = 100.0;
    rp::RootPathTuner merged (on, harmonics(), {});
    prepare (merged, passage);
    EXPECT_EQ (merged.result().boundaryMergeCandidates, 1);
    EXPECT_EQ (merged.result().boundaryMergesApplied, 1);
    EXPECT_EQ (merged.frames().size(), 1u);

    on.maxBoundaryMergeSpanBeats = 0.5;
    rp::RootPathTuner tooLong (on, harmonics(), {});
    prepare (tooLong, passage);
    EXPECT_EQ (tooLong.result().boundaryMergeCandidates, 1);
    EXPECT_EQ (tooLong.result().boundaryMergesApplied, 0);
}

TEST (RootPathTuner, CandidatesAndVirtualRoots)
{
    rp::RootPathTuner t ({}, harmonics(), {});
    prepare (t, { note (1, 60, 0, 1), note (2, 64, 0, 1), note (3, 62, 1, 2), note (4, 65, 1, 2) });
    ASSERT_EQ (t.zoneCount(), 2);
    // Two zones give 24 virtual roots counting down from the largest id.
    int virtuals = 0;
    for (const auto& n : t.notes())
        if (n.isVirtualRoot)
            ++virtuals;
    EXPECT_EQ (virtuals, 24);
    EXPECT_GE (t.indexOfNote (2147483647), 0);
    EXPECT_GE (t.indexOfNote (2147483624), 0);
    EXPECT_LT (t.indexOfNote (2147483623), 0);
    for (const auto& f : t.frames())
    {
        int64_t previous = std::numeric_limits<int64_t>::min();
        for (int c : f.candidateRoots)
        {
            const auto key = rp::frequencyKey (t.notes()[(size_t) c].frequencyHz);
            EXPECT_GT (key, previous) << "candidates are ordered by frequency";
            previous = key;
        }
    }
}
// A random passage: `voices` voices over random triads and sevenths, a
// passing note now and then, basses held over the bar line, small detunings.
std::vector<rp::NoteInfo> randomPassage (unsigned seed, int beats, int voices)
{
    static constexpr int shapes[][4] = { { 0, 4, 7, 12 }, { 0, 3, 7, 12 }, { 0, 4, 7, 10 }, { 0, 3, 7, 10 } };
    std::mt19937 rng (seed);
    std::vector<rp::NoteInfo> notes;
    int id = 1;
    for (int beat = 0; beat < beats; ++beat)
    {
        const int root = 45 + (int) (rng() % 12);
        const auto& shape = shapes[rng() % 4];
        for (int v = 0; v < voices; ++v)
        {
            const bool held = v == 0 && beat % 2 == 1 && rng() % 2 == 0;
            if (held)
                continue;
            const bool passing = v == voices - 1 && rng() % 3 == 0;
            const float start = (float) beat + (passing ? 0.5f : 0.0f);
            const float end = (float) beat + (v == 0 ? 2.0f : 1.0f);
            const float cents = (float) ((int) (rng() % 21) - 10);
            auto n = note (id++, root + shape[v % 4] + 12 * (v / 4) - (v == 0 ? 12 : 0), start, end, false, cents);
            n.velocity = 60 + (int) (rng() % 60);
            notes.push_back (n);
        }
    }
    return notes;
}

// The search shares steps between spans, walks precomputed boundary pairs
// and keeps running span sums; the reference search makes every step through
// the drift terms and sums every span afresh. Every figure must agree to the
// last bit, the per-candidate costs of the analysis included.
TEST (RootPathTuner, SearchAgreesWithTheReferenceSearch)
{
    struct Case
    {
        const char* name;
        void (*configure) (rp::RootPathTuneOptions&);
        bool harmonicSeries;
    };
    const Case cases[] = {
        { "defaults, boundary merge, 512 states",
          [] (rp::RootPathTuneOptions& o) {
              o.enableBoundaryMergeRefinement = true;
              o.maxChainStatesPerFrame = 512;
          },
          false },
        { "context, penalties, few states",
          [] (rp::RootPathTuneOptions& o) {
              o.contextRadius = 1;
              o.transitionWeight = 0.5;
              o.rootChangePenalty = 2.0;
              o.virtualRootStartPenalty = 3.0;
              o.weakBeatVirtualRootStartPenalty = 1.0;
              o.maxChainStatesPerFrame = 4;
          },
          false },
        { "two-zone look-back", [] (rp::RootPathTuneOptions& o) { o.antiDriftAdjacentZoneRadius = 2; }, false },
        { "harmonic series", [] (rp::RootPathTuneOptions&) {}, true },
    };
    Sonvale::harmony::RatioSearchSettings ji;
    ji.activeIntervals = Sonvale::getDefaultJIIntervals();
    for (unsigned seed = 1; seed <= 3; ++seed)
    {
        const auto passage = randomPassage (seed, 8, 3 + (int) seed);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + ", seed " + std::to_string (seed));
            rp::RootPathTuneOptions o;
            o.includeAnalysis = true;
            c.configure (o);
            const auto run = [&] (bool reference) {
                auto t = std::make_unique<rp::RootPathTuner> (o, c.harmonicSeries ? harmonics() : ji,
                                                              Sonvale::chords::getChordTemplates());
                t->useReferenceSearch (reference);
                t->setNotes (passage);
                EXPECT_TRUE (t->analyse (0));
                return t;
            };
            const auto fast = run (false);
            const auto reference = run (true);
            EXPECT_EQ (fast->frameRoots(), reference->frameRoots());
            EXPECT_EQ (fast->rootSequenceIds(), reference->rootSequenceIds());
            EXPECT_EQ (fast->result().totalCost, reference->result().totalCost);
            EXPECT_EQ (juce::JSON::toString (rp::resultToVar (fast->result()), true, 17),
                       juce::JSON::toString (rp::resultToVar (reference->result()), true, 17));
        }
    }
}

// Stands in for the project: anchors get fresh ids, solved frequencies are
// the notes' own.
class RecordingHost final : public rp::RootPathHost
{
public:
    std::map<int, float> own;
    int nextId = 1000;
    int anchorTrackId() override { return 99; }
    int addAnchorNote (int midi, float, float, int, int) override
    {
        own[nextId] = et (midi);
        return nextId++;
    }
    void deleteNote (int) override {}
    void removeAllLinksForNote (int) override {}
    float actualFrequency (int id) override { return own.count (id) ? own[id] : 0.0f; }
};

// C, Am, Dm, G, C in close root position with the roots chained: each step
// is just, so the last C lies a syntonic comma below the first. The tunings
// the report gives every note are what the applied links play.
TEST (RootPathTuner, CommaPumpReportsTheDriftItPlays)
{
    const int chords[5][4] = { { 48, 55, 60, 64 }, { 45, 52, 57, 60 }, { 50, 57, 62, 65 }, { 43, 50, 55, 59 }, { 48, 55, 60, 64 } };
    std::vector<rp::NoteInfo> notes;
    RecordingHost host;
    int firstC = -1, lastC = -1;
    for (int k = 0; k < 5; ++k)
        for (int midi : chords[k])
        {
            const int id = (int) notes.size() + 1;
            notes.push_back (note (id, midi, (float) k, (float) k + 1.0f));
            host.own[id] = et (midi);
            if (midi == 48)
                (k == 0 ? firstC : lastC) = id;
        }
    Sonvale::harmony::RatioSearchSettings ji;
    ji.activeIntervals = Sonvale::getDefaultJIIntervals();
    rp::RootPathTuneOptions o;
    o.includeAnalysis = true;
    rp::RootPathTuner t (o, ji, Sonvale::chords::getChordTemplates());
    t.setNotes (notes);
    ASSERT_TRUE (t.analyse (0));
    ASSERT_EQ (t.result().harmonicFrames, 5);

    std::map<int, double> reported;
    for (const auto& frame : *t.result().analysis["frames"].getArray())
        for (const auto& tuning : *frame["noteTunings"].getArray())
            reported[(int) tuning["noteId"]] = (double) tuning["tunedFreq"];
    ASSERT_EQ (reported.size(), notes.size());

    // Played: every slave at its master's pitch times the link's ratio, in
    // link order (a master's own link comes first).
    t.applyRoots (host);
    std::map<int, double> played (host.own.begin(), host.own.end());
    for (const auto& l : t.pendingLinks (host))
        played[l.slaveNoteId] = played[l.masterNoteId] * l.slaveHarmonic / l.masterHarmonic * std::ldexp (1.0, l.octaveTranspose);

    const auto cents = [] (double a, double b) { return 1200.0 * std::log2 (b / a); };
    EXPECT_NEAR (cents (played[firstC], played[lastC]), -21.506, 0.01) << "the chain of just steps lands a comma low";
    EXPECT_NEAR (cents (reported[firstC], reported[lastC]), cents (played[firstC], played[lastC]), 0.001);
    for (const auto& [id, hz] : reported)
        EXPECT_NEAR (cents (reported[firstC], hz), cents (played[firstC], played[id]), 0.001) << "note " << id;
}

} // namespace
