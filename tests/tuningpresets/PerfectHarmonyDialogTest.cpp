// The perfect-harmony panel on a real processor over a small stand-in roll:
// previews restore the opening state first, Escape puts everything back,
// Finalize is one undo step, and the controls, rows, metrics and keys.

#include "tuningpresets/ui/PerfectHarmonyDialog.h"

#include "harmony/IntervalSettings.h"
#include "processor/HarmonyTools.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "theme/ColorPalette.h"
#include "log/DebugLog.h"
#include "userdata/ZibroPaths.h"

#include "DialogModel.h"
#include "FakeRoll.h"

#include "support/MessagePump.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
using namespace dialogtest;

// Owns everything a dialog needs to run: the home, a processor with six notes, the fake roll and
// the dialog itself. A test can call open() for a running preview or build a dialog of its own on
// p and roll.
struct DialogRig
{
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> p { createProcessor (ProcessorFlavour::standaloneProgram()) };
    FakeRoll roll;
    std::unique_ptr<PerfectHarmonyDialog> dialog;
    std::set<int> notes;
    int closes = 0;

    DialogRig()
    {
        auto& n = p->getNotesAndLinks();
        // Two triads a bar apart and a held note: enough for links inside and across zones.
        for (auto [midi, start] : { std::pair { 60, 0.0f }, { 64, 0.0f }, { 67, 0.0f }, { 65, 4.0f }, { 69, 4.0f }, { 72, 4.0f } })
            notes.insert (n.addNoteWithParams (midi, start, 2.0f, 100, 0));
    }
    ~DialogRig()
    {
        // The dialog refers to the processor, so it goes first. Messages still queued are then
        // delivered while the temporary home and the roll exist, since members are destroyed after
        // this body.
        dialog.reset();
        p.reset();
        zibrotest::pumpPending();
    }

    // The opening contract, as the piano roll performs it.
    PerfectHarmonyDialog& open (std::set<int> selection)
    {
        dialog = std::make_unique<PerfectHarmonyDialog> (*p, roll);
        dialog->onClose = [this] { ++closes; };
        dialog->setSize (392, 560);
        roll.selection = selection;
        // Kept apart from the roll's selection, which may change while the dialog is open; Escape
        // puts this one back.
        dialog->selectionAtOpen = selection;
        dialog->noteScope = notes;
        // Must come before the preview: this snapshot is what each later run and Escape return to,
        // so taking it afterwards would keep the preview's links.
        captureSnapshotInto (dialog->snapshot, *p);
        // runPreview() does nothing while this is false, so it is set only once the selection,
        // scope and snapshot are in place.
        dialog->previewActive = true;
        dialog->runPreview();
        return *dialog;
    }

    ModelState model() const { return modelOf (*p); }
    std::size_t linkCount() const { return p->getNotesAndLinks().getLinks().size(); }
    std::size_t undoDepth() const { return undoDepthOf (*p); }
};
} // namespace

TEST (PerfectHarmonyDialog, EscapeAfterOpeningPutsTheOpeningStateBack)
{
    DialogRig r;
    // Captured before open(), which already runs a preview and so changes the links.
    const auto before = r.model();
    const std::set<int> selection { *r.notes.begin() };
    auto& d = r.open (selection);
    EXPECT_GT (r.linkCount(), 0u) << "opening previews at once";
    EXPECT_TRUE (d.previewActive && d.previewApplied);
    EXPECT_NE (d.metrics[0].getText(), "-");
    // A selection changed after opening. Without this line the check below would pass even if
    // Escape never restored the selection.
    r.roll.selection = { 999 };

    EXPECT_TRUE (d.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (sameModel (r.model(), before));
    EXPECT_EQ (r.roll.selection, selection);
    EXPECT_FALSE (d.previewActive || d.previewApplied);
    EXPECT_EQ (r.closes, 1);
    EXPECT_EQ (r.undoDepth(), 0u);
}

TEST (PerfectHarmonyDialog, ApplyStartsFromTheSnapshotAndFinalizeIsOneUndoStep)
{
    DialogRig r;
    const auto before = r.model();
    const auto depthBefore = r.undoDepth();
    auto& d = r.open ({});
    // sameModel also compares the id counters. A second run on top of the first, rather than from
    // the snapshot, would show up there even if the links looked alike.
    const auto firstPreview = r.model();

    // Calls the handler directly, so no mouse event or message loop is needed.
    d.applyButton.onClick();
    EXPECT_TRUE (sameModel (r.model(), firstPreview)) << "same settings, same result";
    d.applyButton.onClick();
    EXPECT_TRUE (sameModel (r.model(), firstPreview));

    // An unusual value, so that finding it again in the settings and in the next dialog can't be a
    // coincidence with a default.
    d.rows[PerfectHarmonyDialog::tenneyMax].slider.setValue (12.3);
    d.rows[PerfectHarmonyDialog::primeLimit].slider.setValue (7);
    d.applyButton.onClick();
    EXPECT_EQ (r.undoDepth(), depthBefore) << "previews leave no undo step";

    EXPECT_TRUE (d.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (r.closes, 1);
    // The previews left the depth as it was, so the one extra step is Finalize's own, and a single
    // undo goes back past all of them.
    EXPECT_EQ (r.undoDepth(), depthBefore + 1);
    EXPECT_NEAR (r.p->getHarmonyTools().getIntervalSettings().getHarmonicGraphTenneyCeiling(), 12.3, 1e-4);
    undoOnce (*r.p);
    EXPECT_TRUE (sameModel (r.model(), before)) << "one undo returns to before opening";

    // The next opening starts from the kept ceiling; Factory still sets 9.
    PerfectHarmonyDialog next (*r.p, r.roll);
    EXPECT_NEAR (next.rows[PerfectHarmonyDialog::tenneyMax].slider.getValue(), 12.3, 1e-4);
    next.rows[PerfectHarmonyDialog::primeLimit].slider.setValue (11);
    // Changes the toggle without telling its listeners. Factory must set it back itself for
    // connectTemporalZones to be true below.
    next.temporalBridges.setToggleState (false, juce::dontSendNotification);
    next.factoryButton.onClick();
    const auto o = next.buildOptions (true);
    // Factory is compared with the option defaults themselves, so the two must agree. The Tenney
    // ceiling is the exception checked against a fixed 9, since the kept 12.3 must not come
    // through.
    const HarmonyTools::PerfectHarmonyOptions defaults;
    EXPECT_EQ (o.tenneyCeiling, 9.0);
    EXPECT_EQ (o.primeLimit, defaults.primeLimit);
    EXPECT_TRUE (o.connectTemporalZones);
    EXPECT_EQ (o.commonToneReachBeats, defaults.commonToneReachBeats);

    // Without a preview, Finalize and Cancel only close.
    const auto now = r.model();
    // This dialog was never opened with a preview, so neither button has a state to keep or
    // restore.
    next.finalizeButton.onClick();
    next.cancelButton.onClick();
    EXPECT_TRUE (sameModel (r.model(), now));
}

TEST (PerfectHarmonyDialog, OptionsComeFromTheControlsAndDimmedRowsStillPass)
{
    DialogRig r;
    // Built without open(), so previewActive stays false and the call to runPreview() below must
    // return before it reaches the roll.
    PerfectHarmonyDialog d (*r.p, r.roll);
    using D = PerfectHarmonyDialog;
    EXPECT_FALSE (d.previewActive || d.previewApplied);
    d.runPreview();
    EXPECT_EQ (r.roll.refreshes, 0) << "nothing runs before the opener starts it";

    // The whole-number rows round what they are given: 6.6 becomes 7 and 3.4 becomes 3. The gap
    // row keeps 5.25.
    d.rows[D::primeLimit].slider.setValue (6.6);
    d.rows[D::parentLinks].slider.setValue (3.4);
    d.rows[D::bridgeLinks].slider.setValue (3);
    d.rows[D::bridgeGap].slider.setValue (5.25);
    // The state has to be set before the handler runs, because the handler reads the toggle to
    // decide which rows to dim.
    d.temporalBridges.setToggleState (false, juce::sendNotificationSync);
    d.temporalBridges.onClick();
    // 0.48 x 255 is 122.4, stored as 122, which reads back as about 0.478; the tolerance covers
    // that step.
    EXPECT_NEAR (d.rows[D::bridgeGap].name.getAlpha(), 0.48f, 0.005f) << "alpha is kept in 8 bits";
    EXPECT_FALSE (d.rows[D::bridgeGap].slider.isEnabled());
    EXPECT_FALSE (d.rows[D::bridgeLinks].slider.isEnabled());
    EXPECT_TRUE (d.rows[D::commonReach].slider.isEnabled());
    EXPECT_FLOAT_EQ (d.rows[D::commonReach].name.getAlpha(), 1.0f);

    const auto o = d.buildOptions (false);
    EXPECT_FALSE (o.saveUndo);
    EXPECT_EQ (o.primeLimit, 7);
    EXPECT_EQ (o.maxParentsPerNote, 3);
    EXPECT_FALSE (o.connectTemporalZones);
    EXPECT_EQ (o.temporalZoneMaxGapBeats, 5.25) << "a dimmed row's value still goes in";
    EXPECT_EQ (o.maxTemporalLinksPerZoneBoundary, 3);
    EXPECT_EQ (o.maxResidualCents, 18.0);
    EXPECT_EQ (o.nearOverlapBeats, 0.125);

    EXPECT_EQ (d.rows[D::pitchTolerance].slider.getTextFromValue (18.0), "18.0 c");
    EXPECT_EQ (d.rows[D::attackWindow].slider.getTextFromValue (0.125), "0.125 b");
    EXPECT_EQ (d.rows[D::primeLimit].slider.getTextFromValue (5.0), "5");
}

TEST (PerfectHarmonyDialog, MetricLinesFormatAndColour)
{
    // Values that round to nothing become "0c" without a sign. Below 1 in size there are three
    // decimals, from 1 up two, so 1.0 itself gives "1.00c".
    const std::pair<double, const char*> cents[] = {
        { 0.00004, "0c" }, { -0.00004, "0c" }, { 0.5, "0.500c" }, { 12.5, "12.50c" }, { -3.0, "-3.00c" }, { 1.0, "1.00c" },
    };
    for (const auto& [value, text] : cents)
        EXPECT_EQ (PerfectHarmonyDialog::formatCents (value), text) << value;

    DialogRig r;
    PerfectHarmonyDialog d (*r.p, r.roll);
    // The residual line turns orange above 0.8 of this tolerance, here 8.0. The two results below
    // use 8.01 and exactly 8.0 to test both sides of that limit.
    d.rows[PerfectHarmonyDialog::pitchTolerance].slider.setValue (10.0);
    // Filled by hand, so the lines are checked without running a transform and each number can be
    // traced to its place in the text.
    HarmonyTools::PerfectHarmonyResult result;
    result.linksCreated = 4;
    result.notesConsidered = 6;
    result.unlinkedNotes = 1;
    result.meanTenney = 3.14159;
    result.worstTenney = 6;
    result.meanResidualCents = 0.5;
    result.worstResidualCents = 8.01;
    result.rejectedResidual = 2;
    result.rejectedDistance = 3;
    result.rejectedContradiction = 4;
    d.updateMetrics (result);
    const auto orange = ColorPalette::accentOrange.brighter (0.1f);
    EXPECT_EQ (d.metrics[0].getText(), "Links: 4  notes 6  unlinked 1");
    EXPECT_EQ (d.metrics[0].findColour (juce::Label::textColourId), orange);
    EXPECT_EQ (d.metrics[1].getText(), "Tenney: mean 3.14  worst 6.00");
    EXPECT_EQ (d.metrics[2].getText(), "Residual: mean 0.500c  worst 8.01c");
    EXPECT_EQ (d.metrics[2].findColour (juce::Label::textColourId), orange);
    EXPECT_EQ (d.metrics[3].getText(), "Rejected: residual 2  distance 3  contradiction 4");

    // With no unlinked note the first line turns from orange to green.
    result.unlinkedNotes = 0;
    result.worstResidualCents = 8.0;
    d.updateMetrics (result);
    EXPECT_EQ (d.metrics[0].findColour (juce::Label::textColourId), ColorPalette::accentGreen.brighter (0.15f));
    EXPECT_EQ (d.metrics[2].findColour (juce::Label::textColourId), ColorPalette::textSecondary) << "8.0 is not above 0.8 x 10";
}

TEST (PerfectHarmonyDialog, KeysLayoutAndScreenshot)
{
    DialogRig r;
    auto& d = r.open ({});
    EXPECT_TRUE (d.keyPressed (juce::KeyPress (juce::KeyPress::tabKey))) << "Tab is consumed";
    EXPECT_FALSE (d.keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (r.closes, 0);
    EXPECT_TRUE (d.getWantsKeyboardFocus());

    using D = PerfectHarmonyDialog;
    // The content is 392 - 2 x 12 = 368 wide, split into 116 for the name and 252 for the slider.
    // The next row starts 30 lower: 26 of height and a gap of 4.
    EXPECT_EQ (d.rows[D::tenneyMax].name.getBounds(), juce::Rectangle<int> (12, 38, 116, 26));
    EXPECT_EQ (d.rows[D::tenneyMax].slider.getBounds(), juce::Rectangle<int> (128, 38, 252, 26));
    EXPECT_EQ (d.rows[D::primeLimit].name.getY(), 68);
    EXPECT_EQ (d.temporalBridges.getBounds(), juce::Rectangle<int> (12, 248, 368, 24));
    EXPECT_EQ (d.commonToneLocks.getY(), 336);
    EXPECT_EQ (d.factoryButton.getBounds(), juce::Rectangle<int> (12, 396, 78, 24));
    EXPECT_EQ (d.metrics[0].getBounds(), juce::Rectangle<int> (12, 426, 368, 18));
    // The buttons are placed from the centre of the width, 392 / 2 = 196, which puts Apply at 79
    // and Cancel at 239.
    EXPECT_EQ (d.applyButton.getBounds(), juce::Rectangle<int> (196 - 117, 523, 74, 26));
    EXPECT_EQ (d.cancelButton.getX(), 196 + 43);
    d.setSize (100, 50);
    EXPECT_EQ (d.metrics[3].getHeight(), 0) << "pieces shrink to nothing";
    // Back to the normal size, or the picture below would show the squeezed layout.
    d.setSize (392, 560);

    const auto shot = d.createComponentSnapshot (d.getLocalBounds(), true, 1.0f);
    zibrotest::savePng (shot, juce::File (ZIBRO_TUNINGPRESETS_RENDER_DIR).getChildFile ("perfect_harmony_dialog.png"));
}

TEST (PerfectHarmonyDialog, AFailingPassIsLoggedAndShowsZeros)
{
    DialogRig r;
    debuglog::resetProcessStateForTesting(); // the log follows this test's home
    // Opening runs the real pass first and creates links. That gives the link count at the end its
    // meaning: it is 0 only if the failing runs still restored the snapshot.
    auto& d = r.open ({});
    const struct
    {
        // One case throws a std::exception, whose text must reach the log, the other a plain int,
        // which has no text and needs the general message.
        std::function<void()> fail;
        const char* logLine;
    } failures[] = {
        { [] { throw std::runtime_error ("graph too large"); }, "[PERFECT HARMONY] Dialog transform failed: graph too large" },
        { [] { throw 42; }, "[PERFECT HARMONY] Dialog transform failed with an unknown exception" },
    };
    for (const auto& f : failures)
    {
        // Read anew in each round, because opening and every earlier Apply have already added to
        // the count.
        const int refreshes = r.roll.refreshes;
        // Takes the place of the real transform. fail() throws, so the return only satisfies the
        // declared result type and is not reached.
        d.pass = [&f] (const std::set<int>&, const HarmonyTools::PerfectHarmonyOptions&) -> HarmonyTools::PerfectHarmonyResult {
            f.fail();
            return {};
        };
        d.applyButton.onClick();
        // A failed pass still counts as an applied preview.
        EXPECT_TRUE (d.previewApplied);
        EXPECT_EQ (d.metrics[0].getText(), "Links: 0  notes 0  unlinked 0");
        EXPECT_EQ (r.roll.refreshes, refreshes + 1) << "the roll is told as after a normal run";
        EXPECT_TRUE (debuglog::writtenTextForTesting().contains (f.logLine)) << f.logLine;
    }
    EXPECT_EQ (r.linkCount(), 0u) << "each run restored the opening state first";
}
