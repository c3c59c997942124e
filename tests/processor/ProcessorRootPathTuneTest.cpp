/*
 * Runs the root-path tuner through a whole processor: each case stores notes, calls
 * optimizeRootPathTune, then checks the returned counts against what the project now holds in
 * notes, links, tracks and undo steps. Notes that sound together form a harmonic frame; a frame's
 * root may be one of its notes or a generated muted anchor, and the other notes link to it by just
 * ratios. An empty id set tunes the whole project. Baselines such as undo depth and track count
 * are read after the setup and before the tune, so that only the tuner's own changes show.
 */
#include "processor/ProcessorFacets.h"
#include "processor/UndoSteps.h"
#include "processor/HarmonyTools.h"
#include "processor/NotesAndLinks.h"
#include "processor/TrackSettings.h"

#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "harmony/RootPathTuner.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "support/HostParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
const auto pluginFlavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");
const Sonvale::chords::ChordTemplate majorTriad { "Major", "2. Major", { { 5, 4, 0 }, { 3, 2, 0 } } };

// Returns the first link in vector order that has this slave, or null. The pointer points into the
// vector passed in, so callers keep that vector in a local, or use the result before the full
// expression ends.
const Sonvale::HarmonicLink* linkWithSlave (const std::vector<Sonvale::HarmonicLink>& links, int slave)
{
    for (const auto& l : links)
        if (l.slaveNoteId == slave)
            return &l;
    return nullptr;
}

// Goes by the generated flag alone, not by muting, velocity or track. The notes are copied out, so
// an earlier result can still be read after a later run has removed those notes from the project.
std::vector<Sonvale::Note> anchors (const ProcessorFacets& p)
{
    std::vector<Sonvale::Note> out;
    for (const auto& n : p.getNotesAndLinks().getNotes())
        if (n.rootPathGeneratedAnchor)
            out.push_back (n);
    return out;
}

// Finds the track by its exact name and gives -1 when there is none, which is also how a case
// checks that no anchor track was made.
int anchorTrack (const ProcessorFacets& p)
{
    for (const auto& t : p.getTrackSettings().getTracks())
        if (t.name == "Root Path Anchors")
            return t.id;
    return -1;
}

// C3, E4 and G4 sound together, so there is one frame whose root is already present. One root has
// no other root to link to, hence 0 root links, while E and G each get one link to C.
TEST (ProcessorRootPathTune, MajorChordLinksToItsRoot)
{
    // Declared before the processor so that it is destroyed after it; locals go in reverse order.
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    const auto c = zibrotest::addStoredNote (p, 48, 0.0f, 2.0f);
    const auto e = zibrotest::addStoredNote (p, 64, 0.0f, 2.0f);
    const auto g = zibrotest::addStoredNote (p, 67, 0.0f, 2.0f);
    const size_t undoBefore = p.getUndoSteps().undoDepth();

    const auto r = p.getHarmonyTools().optimizeRootPathTune ({ c.id, e.id, g.id });
    EXPECT_EQ (r.notesConsidered, 3);
    EXPECT_EQ (r.harmonicFrames, 1);
    EXPECT_EQ (r.rootsChosen, 1);
    EXPECT_EQ (r.rootLinksCreated, 0);
    EXPECT_EQ (r.noteLinksCreated, 2);
    // One step more, however many links and root flags were written: a single undo takes back the
    // whole tune.
    EXPECT_EQ (p.getUndoSteps().undoDepth(), undoBefore + 1);
    const auto links = p.getNotesAndLinks().getLinks();
    const auto* le = linkWithSlave (links, e.id);
    const auto* lg = linkWithSlave (links, g.id);
    ASSERT_NE (le, nullptr);
    ASSERT_NE (lg, nullptr);
    EXPECT_EQ (le->masterNoteId, c.id);
    EXPECT_EQ (lg->masterNoteId, c.id);
    EXPECT_TRUE (p.getNotesAndLinks().findNoteById (c.id)->isRoot);
    EXPECT_FALSE (p.getNotesAndLinks().findNoteById (e.id)->isRoot);
    // Links keep the octave of the written keys. E4 is 16 semitones above C3, an octave plus a
    // third: 2 x 5/4 = 2.5. G4 is 19 above, an octave plus a fifth: 2 x 3/2 = 3.
    EXPECT_NEAR (p.getNotesAndLinks().getActualNoteFrequency (e.id) / p.getNotesAndLinks().getActualNoteFrequency (c.id), 2.5, 1e-4);
    EXPECT_NEAR (p.getNotesAndLinks().getActualNoteFrequency (g.id) / p.getNotesAndLinks().getActualNoteFrequency (c.id), 3.0, 1e-4);
    ASSERT_EQ (r.previewZones.size(), 1u);
    EXPECT_EQ (r.previewZones[0].rootNoteId, c.id);
    // A plain vector comparison, so the order of the ids counts as well as their presence.
    EXPECT_EQ (r.previewZones[0].noteIds, (std::vector<int> { c.id, e.id, g.id }));
    EXPECT_EQ (anchorTrack (p), -1) << "nothing needed an anchor";
}

// Two frames that share no note, C major and then G major, so the only tie between them is the
// link from the second root to the first.
TEST (ProcessorRootPathTune, OneToFiveLinksTheRoots)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    const auto c = zibrotest::addStoredNote (p, 48, 0.0f, 1.0f);
    zibrotest::addStoredNote (p, 64, 0.0f, 1.0f);
    zibrotest::addStoredNote (p, 67, 0.0f, 1.0f);
    const auto g = zibrotest::addStoredNote (p, 43, 1.0f, 1.0f);
    zibrotest::addStoredNote (p, 62, 1.0f, 1.0f);
    zibrotest::addStoredNote (p, 71, 1.0f, 1.0f);
    // Pinned to the triad: the vocabulary's dense chords ("Minor 13th" holds
    // seven pitch classes) fit almost any root, which is not what this case tests.
    p.getHarmonyTools().setRootPathChordTemplates ({ majorTriad });

    const auto r = p.getHarmonyTools().optimizeRootPathTune ({});
    EXPECT_EQ (r.harmonicFrames, 2);
    EXPECT_EQ (r.rootsChosen, 2);
    EXPECT_EQ (r.rootLinksCreated, 1);
    const auto links = p.getNotesAndLinks().getLinks();
    const auto* root = linkWithSlave (links, g.id);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->masterNoteId, c.id);
    EXPECT_TRUE (p.getNotesAndLinks().findNoteById (g.id)->isRoot);
    // G2 lies 5 semitones under C3, a fourth down, so the ratio is 3/4 = 0.75.
    EXPECT_NEAR (p.getNotesAndLinks().getActualNoteFrequency (g.id) / p.getNotesAndLinks().getActualNoteFrequency (c.id), 0.75, 1e-4);

    // Without the root chain the two roots stay apart.
    auto ownedQ = createProcessor (pluginFlavour);
    auto& q = *ownedQ;
    const auto c2 = zibrotest::addStoredNote (q, 48, 0.0f, 1.0f);
    zibrotest::addStoredNote (q, 64, 0.0f, 1.0f);
    zibrotest::addStoredNote (q, 67, 0.0f, 1.0f);
    const auto g2 = zibrotest::addStoredNote (q, 43, 1.0f, 1.0f);
    zibrotest::addStoredNote (q, 62, 1.0f, 1.0f);
    zibrotest::addStoredNote (q, 71, 1.0f, 1.0f);
    HarmonyTools::RootPathTuneOptions o;
    o.linkRootChain = false;
    const auto r2 = q.getHarmonyTools().optimizeRootPathTune ({}, o);
    EXPECT_EQ (r2.rootLinksCreated, 0);
    const auto links2 = q.getNotesAndLinks().getLinks();
    const auto* none = linkWithSlave (links2, g2.id);
    // This processor keeps its default chord templates, so the case doesn't assume which root the
    // second frame gets. G may be unlinked or linked within its own frame; only a link back to the
    // first frame's C is ruled out.
    EXPECT_TRUE (none == nullptr || none->masterNoteId != c2.id);
}

TEST (ProcessorRootPathTune, SilentHeldRootGetsAnAnchorAndASecondRunReplacesIt)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    // The low C sounds only in the first frame; E and G hold on over two.
    const auto c = zibrotest::addStoredNote (p, 48, 0.0f, 1.0f);
    zibrotest::addStoredNote (p, 64, 0.0f, 2.0f);
    zibrotest::addStoredNote (p, 67, 0.0f, 2.0f);
    zibrotest::addStoredNote (p, 72, 1.0f, 1.0f);
    zibrotest::addStoredNote (p, 76, 1.0f, 1.0f);
    const size_t tracksBefore = p.getTrackSettings().getTracks().size();

    const auto r = p.getHarmonyTools().optimizeRootPathTune ({});
    ASSERT_EQ (r.harmonicFrames, 2);
    // The second frame's root is C: either the C5 that sounds there covers it,
    // or a muted velocity-64 anchor on the anchor track does.
    const auto first = anchors (p);
    // The loop body doesn't run when no anchor was made, which is an accepted outcome here. The
    // checks below tie the two outcomes together: the track count grows by one exactly when there
    // is an anchor.
    for (const auto& a : first)
    {
        EXPECT_TRUE (a.muted);
        EXPECT_EQ (a.velocity, 64);
        EXPECT_EQ (a.trackId, anchorTrack (p));
    }
    EXPECT_EQ (p.getTrackSettings().getTracks().size(), tracksBefore + (first.empty() ? 0 : 1));
    EXPECT_TRUE (p.getNotesAndLinks().findNoteById (c.id)->isRoot || ! first.empty());

    // E and G alone: the missing C is the best root, a virtual one, so it
    // becomes a muted velocity-64 anchor on a new anchor track. A second run
    // replaces that anchor instead of adding one.
    auto ownedQ = createProcessor (pluginFlavour);
    auto& q = *ownedQ;
    const auto e = zibrotest::addStoredNote (q, 64, 0.0f, 2.0f);
    const auto g = zibrotest::addStoredNote (q, 67, 0.0f, 2.0f);
    const size_t qTracks = q.getTrackSettings().getTracks().size();
    // Adding the anchor track must not move the user's track selection, so the selected id is
    // noted before the run.
    const int selectedTrack = q.getTrackSettings().getSelectedTrackId();
    const auto once = q.getHarmonyTools().optimizeRootPathTune ({});
    const auto a1 = anchors (q);
    ASSERT_EQ (a1.size(), 1u);
    // Any octave of C will do: 48, 60 and 72 all leave 0 when divided by 12.
    EXPECT_EQ (a1[0].midiNote % 12, 0);
    EXPECT_TRUE (a1[0].muted);
    EXPECT_EQ (a1[0].velocity, 64);
    EXPECT_TRUE (a1[0].isRoot);
    EXPECT_EQ (a1[0].trackId, anchorTrack (q));
    EXPECT_EQ (q.getTrackSettings().getTracks().size(), qTracks + 1);
    EXPECT_EQ (q.getTrackSettings().getSelectedTrackId(), selectedTrack);
    ASSERT_EQ (once.previewZones.size(), 1u);
    EXPECT_TRUE (once.previewZones[0].rootIsGenerated);
    const auto links = q.getNotesAndLinks().getLinks();
    ASSERT_NE (linkWithSlave (links, e.id), nullptr);
    EXPECT_EQ (linkWithSlave (links, e.id)->masterNoteId, a1[0].id);
    EXPECT_EQ (linkWithSlave (links, g.id)->masterNoteId, a1[0].id);

    q.getHarmonyTools().optimizeRootPathTune ({});
    const auto a2 = anchors (q);
    ASSERT_EQ (a2.size(), 1u);
    // The old anchor's id is gone, so the second run makes a new note instead of keeping the first
    // one. The track count stays at one above the start, and E's link must follow to the new
    // anchor's id.
    EXPECT_EQ (q.getNotesAndLinks().findNoteById (a1[0].id), nullptr);
    EXPECT_EQ (q.getTrackSettings().getTracks().size(), qTracks + 1);
    EXPECT_EQ (linkWithSlave (q.getNotesAndLinks().getLinks(), e.id)->masterNoteId, a2[0].id);
}

// With apply off the run still reports frames, roots and the analysis object, but creates no
// links. The existing G to E link, the root flags, notes, tracks and undo depth must all stay as
// they were.
TEST (ProcessorRootPathTune, AnalysisOnlyChangesNothing)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    const auto e = zibrotest::addStoredNote (p, 64, 0.0f, 2.0f);
    const auto g = zibrotest::addStoredNote (p, 67, 0.0f, 2.0f);
    const auto b = zibrotest::addStoredNote (p, 71, 0.0f, 2.0f);
    const int old = zibrotest::addLink (p, g.id, e.id, 6, 5);
    const auto notesBefore = p.getNotesAndLinks().getNotes().size();
    const size_t undoBefore = p.getUndoSteps().undoDepth();
    const auto tracksBefore = p.getTrackSettings().getTracks().size();

    HarmonyTools::RootPathTuneOptions o;
    o.apply = false;
    o.includeAnalysis = true;
    const auto r = p.getHarmonyTools().optimizeRootPathTune ({ e.id, g.id, b.id }, o);
    EXPECT_EQ (r.harmonicFrames, 1);
    EXPECT_GE (r.rootsChosen, 1);
    EXPECT_EQ (r.rootLinksCreated + r.noteLinksCreated, 0);
    ASSERT_TRUE (r.analysis.isObject());
    EXPECT_EQ (r.analysis["frames"].size(), 1);
    // Boundaries lie between neighbouring frames, so a single frame has none.
    EXPECT_EQ (r.analysis["boundaries"].size(), 0);
    EXPECT_EQ (p.getNotesAndLinks().getNotes().size(), notesBefore);
    EXPECT_EQ (p.getTrackSettings().getTracks().size(), tracksBefore);
    EXPECT_EQ (p.getUndoSteps().undoDepth(), undoBefore);
    ASSERT_EQ (p.getNotesAndLinks().getLinks().size(), 1u);
    EXPECT_EQ (p.getNotesAndLinks().getLinks()[0].id, old);
    EXPECT_FALSE (p.getNotesAndLinks().findNoteById (e.id)->isRoot);
}

TEST (ProcessorRootPathTune, SplitPiecesAreJoinedBack)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    const auto a = zibrotest::addStoredNote (p, 60, 0.0f, 1.0f);
    const auto b = zibrotest::addStoredNote (p, 60, 1.0f, 1.0f);
    const auto c = zibrotest::addStoredNote (p, 60, 2.0f, 1.0f);
    const auto lone = zibrotest::addStoredNote (p, 67, 0.0f, 3.0f);
    {
        // The lock is held only while the stored notes are edited in place; the inner scope
        // releases it before the link is added and the tuner runs.
        const auto held = p.getNotesAndLinks().lockNotes();
        for (const int id : { a.id, b.id, c.id })
            p.getNotesAndLinks().findNoteForEdit (id)->rootPathSplitGroupId = 4;
        p.getNotesAndLinks().findNoteForEdit (lone.id)->rootPathSplitGroupId = 9;
    }
    zibrotest::addLink (p, b.id, lone.id, 2, 3);

    // Only the middle piece is named, yet all three of its group must be joined: a selection that
    // holds one piece pulls in the rest.
    p.getHarmonyTools().optimizeRootPathTune ({ b.id, lone.id });
    // The earliest piece survives and keeps its id. Three pieces of one beat from beat 0 give a
    // start of 0 and a length of 3; the other two ids disappear.
    const auto* joined = p.getNotesAndLinks().findNoteById (a.id);
    ASSERT_NE (joined, nullptr);
    EXPECT_FLOAT_EQ (joined->startBeat, 0.0f);
    EXPECT_FLOAT_EQ (joined->lengthBeats, 3.0f);
    EXPECT_EQ (joined->rootPathSplitGroupId, -1);
    EXPECT_EQ (p.getNotesAndLinks().findNoteById (b.id), nullptr);
    EXPECT_EQ (p.getNotesAndLinks().findNoteById (c.id), nullptr);
    // A group with a single member has nothing to join, so it only loses its group id and keeps
    // its 3 beats.
    EXPECT_EQ (p.getNotesAndLinks().findNoteById (lone.id)->rootPathSplitGroupId, -1);
    EXPECT_FLOAT_EQ (p.getNotesAndLinks().findNoteById (lone.id)->lengthBeats, 3.0f);
    // The link added above had the vanished piece as its slave. No link may still name that id at
    // either end.
    for (const auto& l : p.getNotesAndLinks().getLinks())
        EXPECT_TRUE (l.slaveNoteId != b.id && l.masterNoteId != b.id);
}

TEST (ProcessorRootPathTune, MutedVelocity64NotesOfTheUserStay)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    // A muted root-flagged velocity-64 note alone on its track with a link:
    // it looks like an old anchor but is the user's; only flagged anchors go.
    const int track = p.getTrackSettings().addTrack (false);
    auto user = zibrotest::addStoredNote (p, 48, 0.0f, 2.0f, track);
    {
        const auto held = p.getNotesAndLinks().lockNotes();
        // The edit goes through the store because the local is a copy. The generated flag is left
        // unset, and that is all that sets this note apart from an anchor.
        auto* n = p.getNotesAndLinks().findNoteForEdit (user.id);
        n->muted = true;
        n->isRoot = true;
        n->velocity = 64;
    }
    const auto e = zibrotest::addStoredNote (p, 64, 0.0f, 2.0f);
    const auto g = zibrotest::addStoredNote (p, 67, 0.0f, 2.0f);
    zibrotest::addLink (p, e.id, user.id, 5, 4);
    p.getHarmonyTools().optimizeRootPathTune ({});
    EXPECT_NE (p.getNotesAndLinks().findNoteById (user.id), nullptr);
    (void) g;
}

TEST (ProcessorRootPathTune, TwelveTetOnlyKeepsEverything)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    const auto c = zibrotest::addStoredNote (p, 48, 0.0f, 2.0f);
    const auto e = zibrotest::addStoredNote (p, 64, 0.0f, 2.0f);
    zibrotest::addStoredNote (p, 67, 0.0f, 2.0f);
    const int old = zibrotest::addLink (p, e.id, c.id, 5, 1);
    // Stops the case here if the parameter id is unknown, before the tune could run without the
    // mode switched on.
    ASSERT_TRUE (zibrotest::hasParameter (p, "twelvetETOnly"));
    zibrotest::setNormalisedParameter (p, "twelvetETOnly", 1.0f);
    ASSERT_TRUE (p.getNotesAndLinks().is12TETOnlyEffective());
    // Read after the link and the parameter are set, so neither can be mistaken for a step made by
    // the tune.
    const size_t undoBefore = p.getUndoSteps().undoDepth();
    const auto tracksBefore = p.getTrackSettings().getTracks().size();

    const auto r = p.getHarmonyTools().optimizeRootPathTune ({});
    EXPECT_EQ (r.rootLinksCreated + r.noteLinksCreated, 0);
    EXPECT_EQ (p.getUndoSteps().undoDepth(), undoBefore);
    EXPECT_EQ (p.getTrackSettings().getTracks().size(), tracksBefore);
    ASSERT_EQ (p.getNotesAndLinks().getLinks().size(), 1u);
    EXPECT_EQ (p.getNotesAndLinks().getLinks()[0].id, old);
}
// A comma pump C-Am-Dm-G-C: each change keeps its common tones, so the
// last C lands a syntonic comma under the first. The drift fields must read
// what the applied frequencies give, computed here from them alone.
TEST (ProcessorRootPathTune, CommaPumpDriftFieldsMatchTheAppliedFrequencies)
{
    // The same progression in two voicings. The first keeps some exact key at every change; the
    // second has changes, such as 57-60-64 to 62-65-69, where the shared A moves by an octave and
    // no key repeats.
    for (const auto& voicing : std::vector<std::vector<std::vector<int>>> {
             { { 60, 64, 67 }, { 60, 64, 69 }, { 62, 65, 69 }, { 62, 67, 71 }, { 60, 64, 67 } },
             { { 60, 64, 67 }, { 57, 60, 64 }, { 62, 65, 69 }, { 55, 59, 62 }, { 60, 64, 67 } } })
    {
        zibrotest::ScopedTempHome home;
        auto owned = createProcessor (pluginFlavour);
        auto& p = *owned;
        std::vector<std::vector<int>> ids;
        std::vector<int> all;
        for (size_t c = 0; c < voicing.size(); ++c)
        {
            ids.emplace_back();
            for (int key : voicing[c])
            {
                // Chord c fills beats 4c to 4c + 4, so chords meet without overlapping and each
                // one forms its own frame.
                const auto n = zibrotest::addStoredNote (p, key, 4.0f * (float) c, 4.0f);
                ids.back().push_back (n.id);
                all.push_back (n.id);
            }
        }
        const auto r = p.getHarmonyTools().optimizeRootPathTune (std::set<int> (all.begin(), all.end()));
        auto& notes = p.getNotesAndLinks();
        const auto hz = [&] (int id) { return (double) notes.getActualNoteFrequency (id); };
        const auto cents = [] (double a, double b) { return 1200.0 * std::log2 (a / b); };
        double stepSum = 0, stepMax = 0, boundarySum = 0, boundaryMax = 0;
        int steps = 0;
        for (size_t c = 1; c < voicing.size(); ++c)
        {
            double total = 0;
            for (size_t j = 0; j < voicing[c].size(); ++j)
                for (size_t i = 0; i < voicing[c - 1].size(); ++i)
                    if (voicing[c - 1][i] == voicing[c][j])
                    {
                        // Common tones are matched by exact key, not by pitch class. The first
                        // voicing gives 2 + 1 + 1 + 1 = 5 steps, the second 2 + 0 + 1 + 0 = 3.
                        const double s = std::abs (cents (hz (ids[c][j]), hz (ids[c - 1][i])));
                        stepSum += s;
                        stepMax = std::max (stepMax, s);
                        total += s;
                        ++steps;
                        break;
                    }
            // A boundary's drift is the sum over its common tones, not their mean, and a change
            // without any counts as 0 but still enters the mean over the four changes.
            boundarySum += total;
            boundaryMax = std::max (boundaryMax, total);
        }
        // Internal drift of a frame, all weights equal: 0.75 x mean + 0.25 x
        // max of |tuned - just| over its pairs.
        const std::map<int, double> just { { 3, 6.0 / 5 }, { 4, 5.0 / 4 }, { 5, 4.0 / 3 }, { 7, 3.0 / 2 }, { 8, 8.0 / 5 }, { 9, 5.0 / 3 } };
        double internalMax = 0;
        for (size_t c = 0; c < voicing.size(); ++c)
        {
            double sum = 0, largest = 0;
            int pairs = 0;
            for (size_t j = 0; j < voicing[c].size(); ++j)
                for (size_t k = j + 1; k < voicing[c].size(); ++k)
                {
                    const int semis = voicing[c][k] - voicing[c][j];
                    // Keys rise within each chord, so the distance is positive. The check must
                    // precede the lookup, as at() throws for a distance missing from the table.
                    ASSERT_TRUE (just.count (semis)) << semis;
                    const double x = std::abs (cents (hz (ids[c][k]), hz (ids[c][j])) - 1200.0 * std::log2 (just.at (semis)));
                    sum += x;
                    largest = std::max (largest, x);
                    ++pairs;
                }
            // Deviations of 0, 2 and 4 cents would give 0.75 x 2 + 0.25 x 4 = 2.5. The worst frame
            // is the one compared.
            internalMax = std::max (internalMax, 0.75 * sum / pairs + 0.25 * largest);
        }
        constexpr double tolerance = 1e-3; // cents; the frequencies are floats
        EXPECT_EQ (r.rootChanges, 4);
        EXPECT_NEAR (r.transitionStepDriftMax, stepMax, tolerance);
        EXPECT_NEAR (r.transitionStepDriftMean, steps > 0 ? stepSum / steps : 0.0, tolerance);
        EXPECT_NEAR (r.transitionDriftMax, boundaryMax, tolerance);
        EXPECT_NEAR (r.transitionDriftMean, boundarySum / (double) (voicing.size() - 1), tolerance);
        EXPECT_NEAR (r.internalIntervalDriftMax, internalMax, tolerance);
        // Every common tone holds its pitch and every chord is just, so each
        // of those reads 0 while the last C sits a syntonic comma (81/80)
        // under the first: a drift across chords that share no tone, which
        // no field of the result names.
        EXPECT_NEAR (cents (hz (ids.back()[0]), hz (ids.front()[0])), -1200.0 * std::log2 (81.0 / 80.0), tolerance);
    }
}
} // namespace
