/*
 * Drives the harmony tools through a complete processor and checks the links, ratios and sounding
 * frequencies that result. Each test stores its notes first, then links or retunes them by the ids
 * it got back, and reads the outcome through the processor again. The cases cover a triad, a pair
 * that cannot be linked, the ratio list for the project, and shared tuning with publishing turned
 * off. Each test has its own processor and temporary home, so no notes or settings carry over.
 */
#include "processor/ProcessorFacets.h"
#include "processor/HarmonyTools.h"
#include "processor/NotesAndLinks.h"
#include "processor/TuningSharing.h"

#include "support/UndoDepth.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "harmony/PerfectHarmony.h"
#include "instances/MTSMasterWrapper.h"
#include "jichord/JIChordGenerator.h"
#include "support/HostParameters.h"

#include <gtest/gtest.h>

namespace
{
const auto pluginFlavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");

TEST (ProcessorPerfectHarmony, TriadThroughTheProcessor)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    const auto c = zibrotest::addStoredNote (p, 60, 0.0f, 2.0f);
    const auto e = zibrotest::addStoredNote (p, 64, 0.0f, 2.0f);
    const auto g = zibrotest::addStoredNote (p, 67, 0.0f, 2.0f);
    // Read after the notes are stored, so the later + 1 counts the harmony step alone: three new
    // links must make a single undo step.
    const size_t undoBefore = zibrotest::undoDepth (p);

    // Three notes form three pairs, and each gets a link: 5/4, 3/2 and 6/5. The mean Tenney height
    // is (log2 20 + log2 6 + log2 30) / 3 = (4.322 + 2.585 + 4.907) / 3 = 3.938. The worst
    // residual belongs to 6/5, which is 315.64 cents against the 300 cents of the keys.
    const auto r = p.getHarmonyTools().applyPerfectHarmony ({ c.id, e.id, g.id });
    EXPECT_EQ (r.notesConsidered, 3);
    EXPECT_EQ (r.linksCreated, 3);
    EXPECT_EQ (r.unlinkedNotes, 0);
    EXPECT_NEAR (r.meanTenney, 3.938, 5e-4);
    EXPECT_NEAR (r.worstResidualCents, 15.64, 5e-3);
    EXPECT_EQ (p.getNotesAndLinks().getLinks().size(), 3u);
    EXPECT_EQ (zibrotest::undoDepth (p), undoBefore + 1);
    // The links must also change the tuning: the fifth sounds at exactly 3/2, where the plain keys
    // would give about 1.4983.
    EXPECT_NEAR (p.getNotesAndLinks().getActualNoteFrequency (g.id) / p.getNotesAndLinks().getActualNoteFrequency (c.id), 1.5, 1e-5);
    EXPECT_NEAR (p.getNotesAndLinks().getActualNoteFrequency (e.id) / p.getNotesAndLinks().getActualNoteFrequency (c.id), 1.25, 1e-5);

    // Too small a selection changes nothing.
    const auto one = p.getHarmonyTools().applyPerfectHarmony ({ c.id });
    // A refused selection reports 0 notes considered, not 1, and leaves the three earlier links in
    // place.
    EXPECT_EQ (one.notesConsidered, 0);
    EXPECT_EQ (p.getNotesAndLinks().getLinks().size(), 3u);
}

TEST (ProcessorPerfectHarmony, OldLinksComeBackWhenNothingIsLinked)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    const auto a = zibrotest::addStoredNote (p, 60, 0.0f, 1.0f);
    const auto b = zibrotest::addStoredNote (p, 66, 0.0f, 1.0f);
    // 45/32 lies above the default Tenney ceiling, and 25/18 is 21.5 cents off it.
    const int old = zibrotest::addLink (p, b.id, a.id, 45, 32);
    // Taken while the old link is in force, so the last check can show that the tuning came back
    // along with the link.
    const float before = p.getNotesAndLinks().getActualNoteFrequency (b.id);

    HarmonyTools::PerfectHarmonyOptions o;
    o.saveUndo = false;
    const auto r = p.getHarmonyTools().applyPerfectHarmony ({ a.id, b.id }, o);
    // The old ratio has a Tenney height of log2 (45 x 32) = 10.49, above the default ceiling of 9,
    // so the tool cannot create it anew and both notes count as unlinked.
    EXPECT_EQ (r.linksCreated, 0);
    EXPECT_EQ (r.unlinkedNotes, 2);
    ASSERT_EQ (p.getNotesAndLinks().getLinks().size(), 1u);
    // Comparing the id shows that the old link itself was kept, not a new one with the same ratio.
    EXPECT_EQ (p.getNotesAndLinks().getLinks()[0].id, old);
    EXPECT_NEAR (p.getNotesAndLinks().getActualNoteFrequency (b.id), before, 1e-2);
}

TEST (ProcessorProjectNoteRatios, CGEFTableAndOtherDivisions)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    const auto c = zibrotest::addStoredNote (p, 60, 0.0f);
    const auto g = zibrotest::addStoredNote (p, 67, 0.0f);
    // Key 76 is 16 semitones above 60, a major third plus an octave. The reported ratio is still
    // 5/4, so the octave does not show in it.
    const auto e = zibrotest::addStoredNote (p, 76, 0.0f);
    const auto f = zibrotest::addStoredNote (p, 65, 0.0f);
    zibrotest::addLink (p, g.id, c.id, 3, 2, 0);
    zibrotest::addLink (p, e.id, c.id, 5, 4, 1);
    const auto r = p.getHarmonyTools().getProjectNoteRatios();
    // Every note gets an entry, linked or not. The unlinked F is listed but marked as not valid,
    // while C is valid as the note the others are linked to.
    ASSERT_EQ (r.size(), 4u);
    // Returns a copy, and a default entry if the id is not in the list.
    auto find = [&] (int id) {
        for (auto& x : r)
            if (x.noteId == id)
                return x;
        return JIChord::ProjectNoteRatio {};
    };
    EXPECT_TRUE (find (c.id).valid);
    EXPECT_EQ (find (g.id).numerator, 3);
    EXPECT_EQ (find (g.id).denominator, 2);
    EXPECT_EQ (find (e.id).numerator, 5);
    EXPECT_EQ (find (e.id).denominator, 4);
    EXPECT_FALSE (find (f.id).valid);

    // The notes and links stay as they are; with 19 steps per octave instead of 12 the list comes
    // back empty.
    zibrotest::setRawParameter (p, "edoStepsPerOctave", 19.0f);
    EXPECT_TRUE (p.getHarmonyTools().getProjectNoteRatios().empty());
}

TEST (ProcessorSharedTuning, PublisherWithoutTheLibrary)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    // Disabling while off: true and nothing to save.
    EXPECT_TRUE (p.getTuningSharing().setPublishMTSESPMaster (false, false));
    EXPECT_FALSE (p.getTuningSharing().isPublishingMTSESPMaster());
    // Whether the library is installed depends on the machine, so the refusal is only checked
    // where it is absent. Turning publishing on must then report false and leave the state off.
    if (! MTSMasterWrapper().isLibraryAvailable())
    {
        EXPECT_FALSE (p.getTuningSharing().setPublishMTSESPMaster (true, false));
        EXPECT_FALSE (p.getTuningSharing().isPublishingMTSESPMaster());
    }
    p.getTuningSharing().publishMTSESPNoteTuning (60, 0, 262.0); // off: nothing happens
    // Being the master instance is separate from publishing: it holds here although publishing is
    // off.
    EXPECT_TRUE (p.getTuningSharing().isMasterInstance());
}
} // namespace
