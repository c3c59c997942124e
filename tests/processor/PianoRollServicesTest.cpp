// The processor's small services the piano roll relies on: the chord cursor,
// the loop section's start, the count of time-selection stretches, the
// auto-tune and link modes saved with the project, the link-command
// counters, and the switch that holds vocal
// renders back while a note drag runs.

#include "processor/HarmonyTools.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProjectSession.h"
#include "processor/Transport.h"
#include "processor/TunedOutput.h"

#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

namespace
{
// Members are destroyed in reverse order, so the processor goes while the temporary home still
// stands. Keep home declared first.
struct Rig
{
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> p = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
};

TEST (PianoRollServices, TheChordCursorMovesOnlyWhileEnabled)
{
    Rig r;
    auto& out = r.p->getTunedOutput();
    struct Step
    {
        const char* what;
        int enable; // -1: leave, 0 off, 1 on
        double moveTo;
        bool enabled, has;
        double position;
    };
    // The rows run in order on one processor, so each starts from the state the row before left.
    // Row four switches the cursor off after it stood at 2.5, and the move to 7.0 must not stick.
    // Swapping rows changes what they prove.
    const Step steps[] = {
        { "off at first: no move", -1, 4.0, false, false, -1.0 },
        { "on: not placed yet", 1, -1.0, true, false, -1.0 },
        { "placed", -1, 2.5, true, true, 2.5 },
        { "off forgets it", 0, 7.0, false, false, -1.0 },
        { "on again, placed at 0", 1, 0.0, true, true, 0.0 },
    };
    for (const auto& s : steps)
    {
        // With -1 the switch is not touched, so the row checks the move alone.
        if (s.enable >= 0)
            out.setChordCursorEnabled (s.enable == 1);
        // The move comes after the switch, so a row that enables the cursor can also place it. A
        // position of -1.0 leaves it unplaced even while enabled.
        out.setChordCursorPosition (s.moveTo);
        EXPECT_EQ (out.isChordCursorEnabled(), s.enabled) << s.what;
        EXPECT_EQ (out.hasChordCursor(), s.has) << s.what;
        EXPECT_EQ (out.getChordCursorPosition(), s.position) << s.what;
    }
}

TEST (PianoRollServices, LoopStartStretchCountLinkSettingsAndVocalSuppression)
{
    Rig r;
    auto& transport = r.p->getTransport();
    transport.setLoopSection (true, 3.0, 9.0);
    EXPECT_EQ (transport.getLoopSectionStart(), 3.0);
    EXPECT_EQ (transport.getLoopSectionEnd(), 9.0);
    EXPECT_TRUE (transport.hasLoopSection());

    // The count is compared with its value before the two calls, so the test does not depend on
    // where it starts.
    const auto before = transport.getTimeSelectionStretchCount();
    transport.countTimeSelectionStretch();
    transport.countTimeSelectionStretch();
    EXPECT_EQ (transport.getTimeSelectionStretchCount(), before + 2);

    auto& session = r.p->getProjectSession();
    EXPECT_EQ (session.getAutoTuneMode(), 0);
    session.setAutoTuneMode (2);
    EXPECT_EQ (session.getAutoTuneMode(), 2);
    EXPECT_FALSE (session.isLinkModeChained());
    session.setLinkModeChained (true);
    EXPECT_TRUE (session.isLinkModeChained());
    EXPECT_EQ (r.p->getHarmonyTools().autoLinkCount, 0);
    EXPECT_EQ (r.p->getHarmonyTools().linkToMasterCount, 0);

    auto& notes = r.p->getNotesAndLinks();
    EXPECT_FALSE (notes.isVocalRenderSuppressed());
    // The switch is tried in both directions, since one that stayed on would hold renders back
    // after the drag had ended.
    notes.setSuppressVocalRender (true);
    EXPECT_TRUE (notes.isVocalRenderSuppressed());
    notes.setSuppressVocalRender (false);
    EXPECT_FALSE (notes.isVocalRenderSuppressed());
}
} // namespace
