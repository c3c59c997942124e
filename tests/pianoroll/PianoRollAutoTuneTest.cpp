// Auto-tune on a real processor: chords by overlap (from the root and
// stacked) with a lone note hung on the root, same-start grouping by the
// roll's grid, the whole project with nothing selected, 12-TET-only mode,
// and "Root Path" handing the notes to the root-path optimiser once. One
// undo step restores the saved session; the render snapshot plays the ratios.

#include "LinkCommandsRig.h"


namespace
{
using rolltest::LinkRig;
using rolltest::undoCount;

// Counts the log lines that begin with a given tag, so a test can tell that a step ran once (1) or
// not at all (0).
int linesStarting (const std::vector<juce::String>& log, const char* prefix)
{
    return (int) std::count_if (log.begin(), log.end(), [prefix] (const juce::String& l) { return l.startsWith (prefix); });
}

// Gives the part of the first summary line that follows "ms". The elapsed time differs from run to
// run, so cutting it off lets the counts be compared as exact text, such as " notes=4 chords=2
// links=3". With no such line in the log the result is an empty string.
juce::String perfLine (const std::vector<juce::String>& log)
{
    for (const auto& l : log)
        if (l.startsWith ("[AUTO-TUNE PERF] total="))
            return l.fromFirstOccurrenceOf ("ms", false, false);
    return {};
}
} // namespace

// The triad at beat 0 and the single A at beat 2 make two chords and three links in both link
// modes. Only the master of G differs between the modes; the sounding pitches must not.
TEST (PianoRollAutoTune, OverlappingChordsLinkToTheirLowestNoteAndLoneNotesToTheRootBefore)
{
    for (const bool chained : { false, true })
    {
        SCOPED_TRACE (chained ? "stacked" : "from the root");
        LinkRig r;
        auto& roll = *r.roll;
        r.p->getProjectSession().setLinkModeChained (chained);
        const int c = r.note (60, 0.0f), e = r.note (64, 0.0f), g = r.note (67, 0.0f), a = r.note (69, 2.0f);
        roll.selectedNoteIds = { c, e, g, a };
        // The session is serialized before tuning, so the comparison after the undo covers the
        // whole saved state and not just the links.
        const auto before = r.session();
        const auto undo = undoCount (*r.p);

        roll.autoTuneNotes (roll.selectedNoteIds, 0);
        EXPECT_EQ (undoCount (*r.p), undo + 1);
        EXPECT_EQ (r.masterOf (e), c);
        EXPECT_EQ (r.masterOf (g), chained ? e : c);
        EXPECT_EQ (r.masterOf (a), c);
        EXPECT_EQ (r.linkOf (c), std::nullopt);
        EXPECT_EQ (perfLine (r.log), " notes=4 chords=2 links=3");
        EXPECT_NEAR (r.played (e), r.played (c) * 1.25f, 0.01f);
        // The same 3/2 comes out either way: directly from C, or stacked as 5/4 from C to E times
        // 6/5 from E to G.
        EXPECT_NEAR (r.played (g), r.played (c) * 1.5f, 0.01f);
        EXPECT_NEAR (r.played (a), r.played (c) * 5.0f / 3.0f, 0.01f);

        rolltest::undo (*r.p);
        EXPECT_EQ (r.session(), before);
    }
}

// The notes last a quarter beat and none reaches the next one's start, so overlap cannot group
// them and the start times alone decide.
TEST (PianoRollAutoTune, SameStartGroupsWithinHalfTheRollsGridStep)
{
    LinkRig r;
    auto& roll = *r.roll;
    roll.snapDivision = 1; // one grid step per beat
    const int c = r.note (60, 0.0f, 0.25f), e = r.note (64, 0.4f, 0.25f), g = r.note (67, 2.0f, 0.25f),
              b = r.note (71, 2.6f, 0.25f);
    // The expectations below rest on a one-beat step. Half of it is 0.5 beat, so a gap of 0.4
    // joins two notes and a gap of 0.6 parts them.
    ASSERT_FLOAT_EQ (roll.getSnapGridSizeAtBeat (0.0f), 1.0f);
    roll.autoTuneNotes ({ c, e, g, b }, 1);
    EXPECT_EQ (r.masterOf (e), c) << "0.4 beat apart: one chord";
    EXPECT_EQ (r.masterOf (g), c) << "G4 alone, hung on the root before it";
    EXPECT_EQ (r.masterOf (b), c) << "0.6 beat after G4: a chord of its own";
    // The three chords are C with E, G alone and B alone; the links are those of E, G and B.
    EXPECT_TRUE (perfLine (r.log).contains (" chords=3 links=3")) << perfLine (r.log);
}

TEST (PianoRollAutoTune, NothingSelectedTunesEveryStoredNoteAndReportsNoSelection)
{
    LinkRig r;
    auto& roll = *r.roll;
    std::set<int> all;
    for (const int midi : { 48, 55, 64 })
        all.insert (r.note (midi, 0.0f, 2.0f));
    // The ids are passed in while the roll's own selection stays empty. The summary's notes= field
    // reports that selection, hence 0 although three notes are tuned into one chord with two
    // links.
    roll.autoTuneNotes (all, 0);
    EXPECT_EQ (perfLine (r.log), " notes=0 chords=1 links=2");

    // One note: nothing at all.
    r.log.clear();
    // Counted again here, because the run above has already added its own undo step.
    const auto undo = undoCount (*r.p);
    roll.autoTuneNotes ({ *all.begin() }, 0);
    EXPECT_EQ (undoCount (*r.p), undo);
    EXPECT_TRUE (r.log.empty());
}

TEST (PianoRollAutoTune, TwelveTetOnlyMakesNoLinksAndSaysSo)
{
    LinkRig r;
    auto& roll = *r.roll;
    // The chord is still found in this mode, so the summary keeps chords=1 and only the links drop
    // to 0.
    r.p->getHarmonyTools().getIntervalSettings().set12TETOnly (true);
    roll.selectedNoteIds = { r.note (60, 0.0f), r.note (64, 0.0f) };
    roll.autoTuneNotes (roll.selectedNoteIds, 0);
    EXPECT_TRUE (r.notes().getLinks().empty());
    EXPECT_EQ (perfLine (r.log), " notes=2 chords=1 links=0");
}

TEST (PianoRollAutoTune, RootPathRunsTheOptimiserOnceAsItsOwnUndoStep)
{
    LinkRig r;
    auto& roll = *r.roll;
    std::set<int> ids;
    for (const int midi : { 48, 60, 64, 67 })
        ids.insert (r.note (midi, 0.0f, 4.0f));
    const auto undo = undoCount (*r.p);
    roll.autoTuneNotes (ids, 2);
    EXPECT_EQ (undoCount (*r.p), undo + 1) << "the optimiser's own snapshot, and no other";
    ASSERT_EQ (linesStarting (r.log, "[AUTO-TUNE ROOT PATH] "), 1);
    // This mode writes its own line in place of the usual summary; finding both would mean the
    // notes had gone through the chord linking as well.
    EXPECT_EQ (linesStarting (r.log, "[AUTO-TUNE PERF]"), 0);
    const auto line = r.log[0];
    EXPECT_TRUE (line.startsWith ("[AUTO-TUNE ROOT PATH] notes=4 frames=")) << line;
    // Only the presence of the fields is pinned. Their values depend on the path the optimiser
    // picks.
    for (const char* key : { " frames=", " roots=", " rootLinks=", " noteLinks=" })
        EXPECT_TRUE (line.contains (key)) << line;
    EXPECT_FALSE (r.notes().getLinks().empty()) << "the optimiser linked the chord";
}
