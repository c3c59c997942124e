// The native project file through the processor: a project saved and opened
// in a fresh processor plays the same notes at the same frequencies, with its
// links, tempo, instruments and chains, and saves to the same bytes again.

#include "processor/ProcessorFacets.h"
#include "processor/FileExchange.h"
#include "processor/NotesAndLinks.h"
#include "editing/ProjectNotes.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"
#include "effects/EffectChain.h"
#include "processor/Transport.h"

#include "support/ExampleProject.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

namespace
{
// The folder is looked up on each call, so a test must create its ScopedTempHome first for the
// files to land in the temporary home.
juce::File homeFile (const char* name)
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (name);
}

using zibrotest::buildExample;
using zibrotest::chainNames;
using zibrotest::linkEnds;
using zibrotest::noteLoops;
using zibrotest::playedNotes;
} // namespace

// Writes from one processor and reads into a second one, so nothing kept in memory by the first
// can hide a value the file lost. The comparison runs over played notes, links, loops, tempo,
// tracks and chains, then over the saved text.
TEST (ProcessorFileExchange, AReopenedProjectPlaysTheSameAndSavesTheSameBytes)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *owned;
    buildExample (p);
    const auto file = homeFile ("example.zibro");
    ASSERT_TRUE (p.getFileExchange().exportToZibroFile (file));

    auto ownedQ = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& q = *ownedQ;
    ASSERT_TRUE (q.getFileExchange().importFromZibroFile (file));
    // A complete file must open without any message; a notice here would mean the reader skipped
    // something its own writer produced.
    EXPECT_TRUE (q.getFileExchange().takeProjectFileNotice().isEmpty());

    const auto before = playedNotes (p), after = playedNotes (q);
    // The lower bound keeps two empty lists from passing as equal. The size check after it stops
    // the test before the loop could index past the shorter list.
    ASSERT_GE (before.size(), 38u); // with the loop's repeats and the clip's second pass
    ASSERT_EQ (after.size(), before.size());
    for (std::size_t k = 0; k < before.size(); ++k)
        EXPECT_EQ (after[k], before[k]) << "played note " << k << " at " << std::get<3> (before[k]) << " Hz, reopened "
                                        << std::get<3> (after[k]) << " Hz";
    EXPECT_EQ (linkEnds (q), linkEnds (p));
    EXPECT_EQ (noteLoops (q), noteLoops (p));
    // Equal loop lists could both be empty, so the count is checked as well. The tempo points and
    // the master chain get the same treatment below.
    ASSERT_EQ (q.getNotesAndLinks().getNoteLoops().size(), 1u);

    ASSERT_EQ (q.getTransport().getTempoMap().getPoints().size(), 1u);
    EXPECT_EQ (q.getTransport().getTempoMap().getPoints()[0].bpm, 90.0);
    ASSERT_EQ (q.getTrackSettings().getTracks().size(), 3u);
    // The three tracks are compared by position, which is valid because the size was asserted just
    // above.
    for (std::size_t i = 0; i < 3; ++i)
    {
        const auto& a = p.getTrackSettings().getTracks()[i];
        const auto& b = q.getTrackSettings().getTracks()[i];
        EXPECT_EQ (b.synthType, a.synthType) << i;
        EXPECT_EQ (b.dx7PatchIndex, a.dx7PatchIndex) << i;
        EXPECT_EQ (b.dx7UnisonVoices, a.dx7UnisonVoices) << i;
        EXPECT_EQ (b.dx7FilterEnabled, a.dx7FilterEnabled) << i;
        EXPECT_EQ (b.dx7FilterCutoff, a.dx7FilterCutoff) << i;
        EXPECT_EQ (chainNames (q.getTrackEffectChains().getTrackEffectChain ((int) i)), chainNames (p.getTrackEffectChains().getTrackEffectChain ((int) i))) << i;
    }
    EXPECT_EQ (chainNames (q.getTrackEffectChains().getMasterChain()), chainNames (p.getTrackEffectChains().getMasterChain()));
    ASSERT_EQ (q.getTrackEffectChains().getMasterChain().effects.size(), 1u);

    // Saved from the reopened processor, so a value that changes on loading, a different order or
    // a number written with fewer digits would make the two texts differ.
    const auto again = homeFile ("again.zibro");
    ASSERT_TRUE (q.getFileExchange().exportToZibroFile (again));
    EXPECT_EQ (again.loadFileAsString(), file.loadFileAsString());
}

// Damage in the body is tolerated and reported, whereas a higher version number stops the import.
// Both files are made from the text of a real save.
TEST (ProcessorFileExchange, ADamagedFileOpensWithANoticeAndANewerOneIsRefusedWithOne)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *owned;
    zibrotest::addStoredNote (p, 60, 0.0f);
    zibrotest::addStoredNote (p, 64, 1.0f);
    const auto file = homeFile ("whole.zibro");
    ASSERT_TRUE (p.getFileExchange().exportToZibroFile (file));
    const auto text = file.loadFileAsString();

    const auto cut = homeFile ("cut.zibro");
    // Drops everything from "links:" to the end and puts one unreadable line in its place, which
    // is the "1 line" the notice has to mention.
    cut.replaceWithText (text.upToFirstOccurrenceOf ("links:", false, false) + "    garbage\n");
    auto ownedQ = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& q = *ownedQ;
    ASSERT_TRUE (q.getFileExchange().importFromZibroFile (cut));
    const auto notice = q.getFileExchange().takeProjectFileNotice();
    EXPECT_TRUE (notice.contains ("1 line")) << notice;
    EXPECT_TRUE (notice.contains ("\"automationClips:\"")) << notice;
    // Taking the notice clears it, so the text checked after the next import can only come from
    // that import.
    EXPECT_TRUE (q.getFileExchange().takeProjectFileNotice().isEmpty()); // taken once

    const auto newer = homeFile ("newer.zibro");
    // Relies on the saved text containing exactly "version: 1". If the writer's number changes,
    // this replacement does nothing and the file opens normally.
    newer.replaceWithText (text.replace ("version: 1", "version: 3"));
    EXPECT_FALSE (q.getFileExchange().importFromZibroFile (newer));
    EXPECT_TRUE (q.getFileExchange().takeProjectFileNotice().contains ("newer version")) << notice;
}
