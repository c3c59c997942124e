/*
 * Runs the harmony linking over small hand-made chords and checks its fits, ranking, links,
 * statistics and log text. A list-backed host stands in for the processor: its run turns the notes
 * into a table, scans that for candidate pairs and hands them to the link passes, which call back
 * into the host to make links. Those links land in the host's store, and the next frequency asked
 * for is solved from them. Tests add notes first, run once, then read the returned result together
 * with the store and the logged lines.
 */
#include "harmony/PerfectHarmony.h"

#include "harmony/HarmonicGraphSolver.h"
#include "harmony/LinkRatios.h"
#include "harmony/LinkStore.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
namespace ph = Sonvale::harmony::perfect;
namespace hy = Sonvale::harmony;

// The link passes over plain lists: links made the way the processor makes
// them (reduced harmonics, octave from the keys), frequencies from the solver.
struct ListHost : ph::LinkHost
{
    std::vector<Sonvale::Note> notes;
    hy::LinkStore store;
    std::vector<std::string> lines;
    int solves = 0;

    bool wouldCreateCycle (int s, int m) override { return store.wouldCreateCycle (s, m); }
    bool createLink (int s, int m, int sh, int mh) override
    {
        // The reduced pair is used for both the stored harmonics and the octave, so the two agree.
        // A refused pair or an unknown note returns false before an id is allocated, leaving the
        // store as it was.
        const auto r = hy::reduceHarmonics (sh, mh);
        const auto* sn = find (s);
        const auto* mn = find (m);
        if (! r || sn == nullptr || mn == nullptr)
            return false;
        auto l = hy::blankLink();
        l.id = store.allocateLinkId();
        l.slaveNoteId = s;
        l.masterNoteId = m;
        l.slaveHarmonic = r->slaveHarmonic;
        l.masterHarmonic = r->masterHarmonic;
        l.octaveTranspose = hy::deriveOctaveFromKeys (sn->midiNote, mn->midiNote, r->slaveHarmonic, r->masterHarmonic);
        store.appendLink (l);
        return true;
    }
    // The whole graph is solved again on each call, so a link made a moment ago already counts. An
    // id the solver doesn't return gives 440.
    double presentFrequency (int id) override
    {
        ++solves;
        const auto map = hy::solveHarmonicGraphFrequencies (notes, store.links());
        const auto it = map.find (id);
        return it == map.end() ? 440.0 : it->second;
    }
    std::optional<int> storedNoteKey (int id) override
    {
        const auto* n = find (id);
        return n ? std::optional<int> (n->midiNote) : std::nullopt;
    }
    void log (const std::string& line) override { lines.push_back (line); }

    // The pointer goes into the notes vector, so a later add may leave it dangling.
    const Sonvale::Note* find (int id) const
    {
        for (auto& n : notes)
            if (n.id == id)
                return &n;
        return nullptr;
    }
    void add (int id, int key, float start, float length)
    {
        Sonvale::Note n;
        n.id = id;
        n.midiNote = key;
        n.startBeat = start;
        n.lengthBeats = length;
        notes.push_back (n);
    }

    struct Run
    {
        ph::PerfectHarmonyResult result;
        // ranked is what the scan proposed; applied is what the link passes returned.
        std::vector<ph::Candidate> ranked, applied;
    };
    // The whole run as the processor does it, on a selection of every note.
    Run run (const ph::PerfectHarmonyOptions& options = {})
    {
        Run r;
        std::vector<ph::NoteInfo> table;
        // Frequencies are read here before this run makes any link, so the scan judges the notes
        // as they sounded beforehand.
        for (auto& n : notes)
            table.push_back ({ n.id, n.midiNote, n.startBeat, n.startBeat + n.lengthBeats, presentFrequency (n.id) });
        r.result.notesConsidered = (int) table.size();
        ph::sortNoteTable (table);
        // Clamping comes first so that the ratio list, the scan and the passes all work to the
        // same limits.
        const auto clamped = ph::clampOptions (options);
        const auto ratios = ph::ratioList (clamped);
        r.ranked = ph::scanCandidates (table, ratios, clamped, r.result);
        // Without candidates the passes still matter when zones are to be connected, since common
        // tones can be linked with an empty ranking. Otherwise the run ends here, with no
        // statistics and no summary line.
        if (r.ranked.empty() && ! clamped.connectTemporalZones)
            return r;
        r.applied = ph::runLinkPasses (table, r.ranked, ratios, clamped, *this, r.result);
        // The statistics must be filled before the summary is written from them. The summary goes
        // in last, which is why tests look for it at lines.back().
        ph::fillStatistics (r.applied, r.result);
        lines.push_back (ph::summaryLine (r.result));
        return r;
    }
};


TEST (PerfectHarmonyFit, GoldenPairs)
{
    const auto ratios = ph::ratioList (ph::clampOptions ({}));
    // The tempered fifth is 700 cents and 3/2 is 701.955, hence the residual of 1.955. The Tenney
    // height is log2 (3 * 2) = 2.585.
    const auto fifth = ph::fitRatio (std::pow (2.0, 700.0 / 1200.0), ratios, 18.0, 9.0);
    ASSERT_TRUE (fifth);
    EXPECT_EQ (fifth->numerator, 3);
    EXPECT_EQ (fifth->denominator, 2);
    EXPECT_NEAR (fifth->residualCents, 1.955, 5e-4);
    EXPECT_NEAR (fifth->tenney, 2.585, 5e-4);

    // Octaves are folded away: a ratio of 2 fits as 1 with nothing left over.
    const auto octave = ph::fitRatio (2.0, ratios, 18.0, 9.0);
    ASSERT_TRUE (octave);
    EXPECT_EQ (octave->numerator, 1);
    EXPECT_EQ (octave->residualCents, 0.0);

    EXPECT_FALSE (ph::fitRatio (std::pow (2.0, 0.5), ratios, 18.0, 9.0)); // tritone
    // 25/18 is 568.7 cents, 31.3 short of the tritone's 600, so it passes a limit of 40 but not
    // one of 18.
    const auto wide = ph::fitRatio (std::pow (2.0, 0.5), ratios, 40.0, 9.0);
    ASSERT_TRUE (wide);
    EXPECT_EQ (wide->numerator, 25);
    EXPECT_EQ (wide->denominator, 18);
    EXPECT_NEAR (wide->residualCents, 31.3, 0.05);
}

TEST (PerfectHarmonyScan, FifthTritoneAndUnison)
{
    struct Case
    {
        int lowKey, highKey;
        size_t candidates;
        int rejectedResidual;
    };
    for (const auto& c : { Case { 60, 67, 1, 0 }, Case { 60, 66, 0, 1 }, Case { 60, 72, 1, 0 } })
    {
        ListHost h;
        h.add (1, c.lowKey, 0.0f, 1.0f);
        h.add (2, c.highKey, 0.0f, 1.0f);
        ph::PerfectHarmonyOptions o;
        // With zones off, the tritone case leaves the run early and its store stays empty.
        o.connectTemporalZones = false;
        const auto r = h.run (o);
        ASSERT_EQ (r.ranked.size(), c.candidates) << c.highKey;
        EXPECT_EQ (r.result.rejectedResidual, c.rejectedResidual);
        if (c.candidates == 0)
        {
            EXPECT_TRUE (h.store.links().empty());
            continue;
        }
        const auto& cand = r.ranked[0];
        EXPECT_EQ (cand.slaveId, 2);
        EXPECT_EQ (cand.masterId, 1);
        if (c.highKey == 67)
        {
            EXPECT_EQ (cand.slaveHarmonic, 3);
            EXPECT_EQ (cand.masterHarmonic, 2);
            // The expected score matches ten times the Tenney height plus the residual: 25.85 +
            // 1.955 = 27.80.
            EXPECT_NEAR (cand.score, 27.80, 0.005);
        }
        else
        {
            EXPECT_EQ (cand.slaveHarmonic, 1);
            EXPECT_EQ (cand.residualCents, 0.0);
        }
    }

    // Equal pitches starting together: the higher id is the slave.
    ListHost h;
    // The higher id is added first, so the order of adding can't be what makes it the slave.
    h.add (7, 60, 0.0f, 1.0f);
    h.add (3, 60, 0.0f, 1.0f);
    ph::PerfectHarmonyOptions o;
    o.connectTemporalZones = false;
    o.linkCommonTones = false;
    const auto r = h.run (o);
    ASSERT_EQ (r.ranked.size(), 1u);
    EXPECT_EQ (r.ranked[0].slaveId, 7);
    EXPECT_EQ (r.ranked[0].masterId, 3);
}

TEST (PerfectHarmonyScan, AttackWindow)
{
    for (float offset : { 0.1f, 0.2f })
    {
        ListHost h;
        // Each note lasts 0.08 beats, so the two never overlap and only the closeness of their
        // starts can pair them.
        h.add (1, 60, 0.0f, 0.08f);
        h.add (2, 67, offset, 0.08f);
        ph::PerfectHarmonyOptions o;
        o.connectTemporalZones = false;
        const auto r = h.run (o);
        if (offset < 0.15f)
        {
            ASSERT_EQ (r.ranked.size(), 1u);
            EXPECT_NEAR (r.ranked[0].distanceBeats, 0.1, 1e-6);
            // The 0.1 beats between the starts add 0.4 to the score of a fifth that starts
            // together.
            EXPECT_NEAR (r.ranked[0].score, 27.80 + 0.4, 0.005);
        }
        else
        {
            EXPECT_TRUE (r.ranked.empty());
            EXPECT_EQ (r.result.rejectedDistance, 1);
        }
    }
}

TEST (PerfectHarmonyOptionsClamp, Limits)
{
    ph::PerfectHarmonyOptions o;
    o.primeLimit = 13;
    o.maxParentsPerNote = 40;
    o.tenneyCeiling = 0.2;
    o.maxResidualCents = -5.0;
    auto c = ph::clampOptions (o);
    EXPECT_EQ (c.primeLimit, 11);
    EXPECT_EQ (c.maxParentsPerNote, 12);
    EXPECT_EQ (c.tenneyCeiling, 1.0);
    EXPECT_EQ (c.maxResidualCents, 0.0);
    // The other two fields keep their out-of-range values, so the ceiling is clamped to 1.0 again,
    // as the ratio list below expects.
    o.primeLimit = 2;
    o.maxParentsPerNote = 0;
    c = ph::clampOptions (o);
    EXPECT_EQ (c.primeLimit, 3);
    EXPECT_EQ (c.maxParentsPerNote, 1);
    EXPECT_EQ (ph::ratioList (c), JIChord::generateRatios (3, 1.0, 768, false));
}

TEST (PerfectHarmonyApply, CMajorTriadGoldenStatistics)
{
    ListHost h;
    h.add (1, 60, 0.0f, 2.0f);
    h.add (2, 64, 0.0f, 2.0f);
    h.add (3, 67, 0.0f, 2.0f);
    const auto r = h.run();
    ASSERT_EQ (r.ranked.size(), 3u);
    EXPECT_NEAR (r.ranked[0].score, 27.80, 0.005);
    // The major third scores 43.22 + 13.69 and the minor third 49.07 + 15.64, so simpler and
    // closer ratios rank first.
    EXPECT_NEAR (r.ranked[1].score, 56.91, 0.005);
    EXPECT_NEAR (r.ranked[2].score, 64.71, 0.005);
    EXPECT_EQ (r.ranked[2].masterId, 2);
    EXPECT_EQ (r.ranked[2].slaveId, 3);

    const auto& res = r.result;
    EXPECT_EQ (res.linksCreated, 3);
    EXPECT_EQ (res.unlinkedNotes, 0);
    // The mean of 2.585, 4.322 and 4.907, the heights of 3/2, 5/4 and 6/5.
    EXPECT_NEAR (res.meanTenney, 3.938, 5e-4);
    EXPECT_NEAR (res.worstTenney, 4.907, 5e-4);
    EXPECT_NEAR (res.meanResidualCents, 10.43, 5e-3);
    EXPECT_NEAR (res.worstResidualCents, 15.64, 5e-3);
    // G is reached straight from C by 3/2 and through E by 5/4 * 6/5, which is also 3/2, so its
    // two masters agree.
    EXPECT_LT (res.parentPathDisagreementMax, 1e-3);
    ASSERT_EQ (r.applied.size(), 3u);
    EXPECT_EQ (r.applied[2].masterId, 2); // G's second master is E
    EXPECT_EQ (r.applied[2].slaveId, 3);

    const auto f = hy::solveHarmonicGraphFrequencies (h.notes, h.store.links());
    EXPECT_NEAR (f.at (3) / f.at (1), 1.5, 1e-5);
    EXPECT_NEAR (f.at (2) / f.at (1), 1.25, 1e-5);
    EXPECT_EQ (h.lines.back(), "[PERFECT HARMONY] notes=3 candidates=3 links=3 temporalBridges=0 meanTenney=3.938 "
                               "worstTenney=4.907 meanResidual=10.43 worstResidual=15.64 unlinked=0");
}

TEST (PerfectHarmonyApply, CommonTonesAcrossSilence)
{
    ListHost h;
    h.add (1, 60, 0.0f, 1.0f);
    h.add (2, 72, 7.0f, 1.0f);
    const auto r = h.run();
    // Six silent beats part the notes, so the scan pairs nothing and the link comes from the
    // common tone pass.
    EXPECT_TRUE (r.ranked.empty());
    EXPECT_EQ (r.result.commonToneLinks, 1);
    EXPECT_EQ (r.result.linksCreated, 1);
    ASSERT_EQ (h.store.links().size(), 1u);
    EXPECT_EQ (h.store.links()[0].slaveNoteId, 2);
    EXPECT_EQ (h.store.links()[0].masterNoteId, 1);
    // Key 72 shares its pitch class with 60, so the octave between them is held in the transpose.
    EXPECT_EQ (h.store.links()[0].octaveTranspose, 1);
    for (auto& l : h.lines)
        EXPECT_EQ (l.find ("Could not connect"), std::string::npos) << l;
}

TEST (PerfectHarmonyApply, RepairLogAndBridges)
{
    // Two chords four silent beats apart, no common tones: nothing bridges them.
    {
        ListHost h;
        h.add (1, 60, 0.0f, 1.0f);
        h.add (2, 64, 0.0f, 1.0f);
        h.add (3, 62, 5.0f, 1.0f);
        h.add (4, 65, 5.0f, 1.0f);
        const auto r = h.run();
        EXPECT_EQ (r.result.temporalBridgeLinks, 0);
        // The summary is the last line and the warning stands just before it. The size check keeps
        // the index from wrapping below zero.
        ASSERT_GE (h.lines.size(), 2u);
        EXPECT_EQ (h.lines[h.lines.size() - 2], "[PERFECT HARMONY] Could not connect temporal zone at beat 5.000 with "
                                                "the current limit/residual filters");
    }
    // One beat apart: a bridge joins them; with nine per boundary at most four are tried.
    {
        ListHost h;
        h.add (1, 60, 0.0f, 1.0f);
        h.add (2, 64, 0.0f, 1.0f);
        h.add (3, 67, 0.0f, 1.0f);
        h.add (4, 62, 2.0f, 1.0f);
        h.add (5, 65, 2.0f, 1.0f);
        h.add (6, 69, 2.0f, 1.0f);
        ph::PerfectHarmonyOptions o;
        o.maxTemporalLinksPerZoneBoundary = 9;
        const auto r = h.run (o);
        EXPECT_GE (r.result.temporalBridgeLinks, 1);
        EXPECT_LE (r.result.temporalBridgeLinks, 4);
        for (auto& l : h.lines)
            EXPECT_EQ (l.find ("Could not connect"), std::string::npos) << l;
    }
}

TEST (PerfectHarmonyApply, NoFittingPairStillReports)
{
    ListHost h;
    h.add (1, 60, 0.0f, 1.0f);
    h.add (2, 66, 0.0f, 1.0f);
    const auto r = h.run();
    EXPECT_EQ (r.result.linksCreated, 0);
    EXPECT_EQ (r.result.unlinkedNotes, 2);
    // With no links applied the mean is plain zero, not the result of dividing by zero.
    EXPECT_EQ (r.result.meanTenney, 0.0);
    // rfind from position 0 matches only at the start, so this checks the line's prefix.
    EXPECT_EQ (h.lines.back().rfind ("[PERFECT HARMONY] notes=2 candidates=0 links=0", 0), 0u);
}
} // namespace
