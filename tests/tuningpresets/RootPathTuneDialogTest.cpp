// The root-path panel on a real processor over the stand-in roll: nothing
// runs at opening, Apply runs deferred behind the busy overlay, Finalize is
// one undo step with the current settings, the defaults file, the grid, the
// metric colours and a failing pass.

#include "tuningpresets/ui/RootPathTuneDialog.h"

#include "DialogModel.h"
#include "FakeRoll.h"

#include "processor/HarmonyTools.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "theme/ColorPalette.h"
#include "log/DebugLog.h"
#include "userdata/ZibroPaths.h"

#include "support/MessagePump.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
using namespace dialogtest;

using Options = HarmonyTools::RootPathTuneOptions;

// Members are destroyed in reverse order, so the temporary home is there before the processor is
// created and goes last. The dialog is declared after the processor and the roll because it is
// built on references to both.
struct RootPathRig
{
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> p { createProcessor (ProcessorFlavour::standaloneProgram()) };
    FakeRoll roll;
    std::unique_ptr<RootPathTuneDialog> dialog;
    // Ids of the notes the constructor adds. They are the dialog's scope and also the input of the
    // direct optimiser run that a test compares with Finalize.
    std::set<int> notes;
    int closes = 0;

    RootPathRig()
    {
        auto& n = p->getNotesAndLinks();
        // C major, F major, G7, C major: a root path with changes and a held common tone.
        const std::pair<int, float> pitches[] = { { 48, 0.0f }, { 64, 0.0f }, { 67, 0.0f }, { 53, 2.0f }, { 65, 2.0f },
                                                  { 69, 2.0f }, { 55, 4.0f }, { 62, 4.0f }, { 65, 4.0f }, { 71, 4.0f },
                                                  { 48, 6.0f }, { 64, 6.0f }, { 67, 6.0f } };
        // The chords start at beats 0, 2, 4 and 6 and each note is given 2 beats, so the four
        // follow one another without a gap. Ids are collected as the processor returns them rather
        // than assumed.
        for (auto [midi, start] : pitches)
            notes.insert (n.addNoteWithParams (midi, start, 2.0f, 100, 0));
    }
    ~RootPathRig()
    {
        // The dialog goes before the processor it refers to. Pumping last lets messages that are
        // still queued run out while the temporary home exists.
        dialog.reset();
        p.reset();
        zibrotest::pumpPending();
    }

    // Puts the dialog in its opening state by hand. The snapshot is taken before any pass has run,
    // since Cancel restores it and each Apply starts from it. The scope is the rig's whole note
    // set whatever the selection is. A second call replaces the dialog, so a reference returned
    // earlier must not be used after it.
    RootPathTuneDialog& open (std::set<int> selection = {})
    {
        dialog = std::make_unique<RootPathTuneDialog> (*p, roll);
        dialog->onClose = [this] { ++closes; };
        // The layout test's expected bounds hold for this size.
        dialog->setSize (392, 520);
        roll.selection = selection;
        dialog->selectionAtOpen = selection;
        dialog->noteScope = notes;
        captureSnapshotInto (dialog->snapshot, *p);
        dialog->previewActive = true;
        return *dialog;
    }
    void applyAndWait()
    {
        // The click only enters the busy state; the pass itself needs the message loop. Asserting
        // the flag first matters, because a wait for "not applying" would succeed at once if the
        // click had done nothing. A failed ASSERT returns from this helper only, so the calling
        // test carries on.
        dialog->applyButton.onClick();
        ASSERT_TRUE (dialog->applying);
        ASSERT_TRUE (zibrotest::pumpUntil ([this] { return ! dialog->applying; }, 20000));
    }
    ModelState model() const { return modelOf (*p); }
    std::size_t undoDepth() const { return undoDepthOf (*p); }
};
} // namespace

TEST (RootPathTuneDialog, OpeningCancelAndFinalizeWithoutApplyChangeNothing)
{
    RootPathRig r;
    const auto before = r.model();
    const auto depth = r.undoDepth();
    // Escape cancels and Return finalizes. With no preview applied both must close the panel and
    // leave the model, the selection and the undo history as they were. The state recorded before
    // the loop serves both rounds, so a change made by the first would show in the second as well.
    for (auto key : { juce::KeyPress::escapeKey, juce::KeyPress::returnKey })
    {
        auto& d = r.open ({ 1 });
        EXPECT_FALSE (d.previewApplied || d.applying);
        EXPECT_TRUE (d.keyPressed (juce::KeyPress (key)));
        EXPECT_TRUE (sameModel (r.model(), before));
        EXPECT_EQ (r.roll.selection, (std::set<int> { 1 }));
        EXPECT_EQ (r.undoDepth(), depth) << "no undo step";
        EXPECT_FALSE (d.previewActive);
    }
    EXPECT_EQ (r.closes, 2);
}

TEST (RootPathTuneDialog, ApplyIsDeferredBehindTheBusyStateAndFinalizeCommitsTheCurrentSettings)
{
    RootPathRig r;
    const auto before = r.model();
    const auto depth = r.undoDepth();
    auto& d = r.open();

    // Nothing pumps messages between this click and the wait further down, so the checks in
    // between see the busy state for certain, however fast the pass is.
    d.applyButton.onClick();
    ASSERT_TRUE (d.applying);
    EXPECT_FALSE (d.previewApplied) << "the run waits for the overlay to show";
    EXPECT_TRUE (d.statusLabel.isVisible() && d.progressBar.isVisible());
    EXPECT_FALSE (d.finalizeButton.isEnabled());
    EXPECT_FALSE (d.rows[RootPathTuneDialog::chordPurity].slider.isEnabled());
    // JUCE keeps a component's alpha in eight bits: 0.48 is stored as 122 / 255, about 0.478,
    // hence the tolerance.
    EXPECT_NEAR (d.rows[RootPathTuneDialog::chordPurity].name.getAlpha(), 0.48f, 0.005f);
    for (auto key : { juce::KeyPress::returnKey, juce::KeyPress::escapeKey })
        EXPECT_TRUE (d.keyPressed (juce::KeyPress (key))) << "consumed while busy";
    EXPECT_TRUE (d.keyPressed (juce::KeyPress ('x'))) << "every key is consumed while busy";
    EXPECT_EQ (r.closes, 0);
    // Called directly, past the key handling and the disabled buttons: both methods have to refuse
    // by themselves while a pass is pending.
    d.finalizeAndClose();
    d.cancel();
    EXPECT_EQ (r.closes, 0);

    ASSERT_TRUE (zibrotest::pumpUntil ([&d] { return ! d.applying; }, 20000));
    EXPECT_TRUE (d.previewApplied);
    EXPECT_FALSE (d.statusLabel.isVisible());
    EXPECT_TRUE (d.finalizeButton.isEnabled());
    EXPECT_FALSE (r.roll.zones.empty()) << "the roll gets the preview's zones";
    EXPECT_TRUE (d.metrics[0].getText().startsWith ("Zones: "));
    // A preview writes to the real model, as the changed notes below show, yet adds no undo step.
    // The snapshot is what takes it back.
    EXPECT_EQ (r.undoDepth(), depth) << "previews take no undo step";
    const auto preview = r.model();
    EXPECT_FALSE (sameModel (preview, before)) << "the preview retuned the notes";

    // Apply again: from the snapshot, so the same result.
    r.applyAndWait();
    // If the second pass had started from the previewed tuning instead of the snapshot, its result
    // could differ from the first.
    EXPECT_TRUE (sameModel (r.model(), preview));

    // A slider moved after Apply is what Finalize commits.
    d.rows[RootPathTuneDialog::virtualRoots].slider.setValue (0.0);
    d.rows[RootPathTuneDialog::chordPurity].slider.setValue (0.0);
    d.rows[RootPathTuneDialog::internalVoice].slider.setValue (2.0);
    // Return is pressed without another Apply, so the preview in the model still belongs to the
    // old slider values. Finalize has to run the pass again with the new ones.
    EXPECT_TRUE (d.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (r.closes, 1);
    EXPECT_TRUE (r.roll.zones.empty()) << "Finalize clears the overlay";
    EXPECT_EQ (r.undoDepth(), depth + 1);
    const auto committed = r.model();

    // The single step must lead back to the notes before the first preview, not to the preview
    // that was showing when Finalize ran.
    undoOnce (*r.p);
    EXPECT_TRUE (sameModel (r.model(), before)) << "one undo returns to the state at opening";
    // After the undo the model is at its opening state, the same start Finalize had, so a direct
    // run over the same notes must reproduce the committed result. The dialog still exists here
    // because the rig's onClose only counts, and its sliders still supply the options.
    r.p->getHarmonyTools().optimizeRootPathTune (r.notes, d.buildOptions());
    EXPECT_TRUE (sameModel (r.model(), committed)) << "the committed run used the changed sliders";
}

TEST (RootPathTuneDialog, OptionsAreTheDefaultsExceptGridAndUndoFlag)
{
    RootPathRig r;
    // Built without the rig's open(): options depend on the sliders and the roll's grid alone, so
    // neither snapshot nor scope is needed.
    RootPathTuneDialog d (*r.p, r.roll);
    Options expected;
    expected.analysisQuantizeGridBeats = 0.25f;
    const auto built = d.buildOptions();
    EXPECT_FALSE (built.saveUndoSnapshot);
    EXPECT_TRUE (built.apply);
    EXPECT_FALSE (built.includeAnalysis);
    EXPECT_EQ (juce::JSON::toString (Sonvale::harmony::rootpath::optionsToVar (built)),
               juce::JSON::toString (Sonvale::harmony::rootpath::optionsToVar (expected)));

    // The grid in quarter-note beats is 4 / denominator / division. 8 and 2 give 0.5 / 2 = 0.25. A
    // division of 0 hands over to the adaptive one: 4, 0 and 8 give 1 / 8 = 0.125. The 99 in the
    // first two rows shows that the adaptive value is ignored when a division is set. Zeros count
    // as 1, so all zeros give 4 / 1 / 1 = 4 instead of a division by zero.
    struct Grid { int denominator, division, adaptive; float beats; };
    const Grid grids[] = { { 4, 4, 99, 0.25f }, { 8, 2, 99, 0.25f }, { 4, 0, 8, 0.125f }, { 0, 0, 0, 4.0f }, { 16, 1, 1, 0.25f } };
    for (const auto& g : grids)
    {
        // The roll changes after the dialog was built, so buildOptions has to read the grid at
        // each call.
        r.roll.denominator = g.denominator;
        r.roll.division = g.division;
        r.roll.adaptiveDivision = g.adaptive;
        EXPECT_FLOAT_EQ (d.buildOptions().analysisQuantizeGridBeats, g.beats) << g.denominator << " / " << g.division;
    }

    using D = RootPathTuneDialog;
    d.rows[D::driftGuard].slider.setValue (0.5);
    d.rows[D::commonTone].slider.setValue (2.0);
    d.rows[D::driftReach].slider.setValue (7.0);
    d.rows[D::virtualRoots].slider.setValue (0.0);
    d.rows[D::unisonLock].slider.setValue (1.5);
    const auto o = d.buildOptions();
    // Two sliders act on this one weight: the factor 2.0 is commonTone and 0.5 is driftGuard.
    EXPECT_DOUBLE_EQ (o.commonToneShiftWeight, 4.0 * 2.0 * 0.5);
    EXPECT_DOUBLE_EQ (o.heldNoteRetuneWeight, 5.0);
    EXPECT_DOUBLE_EQ (o.repeatedPitchContinuityOutlierWeight, 0.36);
    // Slider values are doubles. The reach becomes a whole number of zones, and virtualRoots at 0
    // becomes a false flag.
    EXPECT_EQ (o.antiDriftAdjacentZoneRadius, 7);
    EXPECT_FALSE (o.synthesizeVirtualRoots);
    EXPECT_DOUBLE_EQ (o.samePitchUnisonWeight, 18.0);
    EXPECT_DOUBLE_EQ (o.samePitchUnisonOutlierWeight, 1.5);
}

TEST (RootPathTuneDialog, DefaultsFileIsSavedReadBackAndRemovedByFactory)
{
    RootPathRig r;
    using D = RootPathTuneDialog;
    // The rig comes first, so its temporary home is in place when the path is asked for.
    const auto file = D::getDefaultsFile();
    {
        D d (*r.p, r.roll);
        d.rows[D::chordPurity].slider.setValue (1.37);
        d.rows[D::driftReach].slider.setValue (12.0);
        d.rows[D::virtualRoots].slider.setValue (0.0);
        d.rows[D::onsetThreshold].slider.setValue (0.1);
        d.saveDefaultButton.onClick();
        ASSERT_TRUE (file.existsAsFile());
        const auto xml = juce::parseXML (file);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "RootPathTuneDefaults");
        // Attribute order is part of the format: the version comes first, and onsetThreshold is at
        // index 9. Whole values are written without decimals, "12" and not "12.0".
        EXPECT_EQ (xml->getAttributeName (0), "version");
        EXPECT_EQ (xml->getIntAttribute ("version"), 2);
        EXPECT_EQ (xml->getStringAttribute ("driftReach"), "12");
        EXPECT_EQ (xml->getAttributeName (9), "onsetThreshold");
    }
    {
        // A new dialog reads the file in its constructor, so this one starts from the saved
        // values. Factory then does two things, deleting the file and resetting the sliders of the
        // open panel.
        D d (*r.p, r.roll);
        EXPECT_DOUBLE_EQ (d.rows[D::chordPurity].slider.getValue(), 1.37);
        EXPECT_EQ (d.rows[D::driftReach].slider.getValue(), 12.0);
        EXPECT_EQ (d.rows[D::virtualRoots].slider.getValue(), 0.0);
        EXPECT_DOUBLE_EQ (d.rows[D::onsetThreshold].slider.getValue(), 0.1);
        d.factoryButton.onClick();
        EXPECT_FALSE (file.exists());
        EXPECT_EQ (d.rows[D::chordPurity].slider.getValue(), 1.0);
        EXPECT_EQ (d.rows[D::driftReach].slider.getValue(), 1.0);
        EXPECT_EQ (d.rows[D::onsetThreshold].slider.getValue(), 0.03125);
    }

    // Each row gives a file, the one slider checked and the value expected there. Values out of
    // range are clamped (250 to 100, -3 to 0) and others snap to the slider's step (0.4 to 0,
    // 1.234 to 1.23). 99999999999 does not fit a 32-bit integer and gives the default 1, not the
    // maximum 100. A wrong root tag or broken XML also leaves the defaults.
    const std::tuple<const char*, D::Row, double> files[] = {
        { "<RootPathTuneDefaults driftReach=\"250\"/>", D::driftReach, 100.0 },
        { "<RootPathTuneDefaults virtualRoots=\"0.4\"/>", D::virtualRoots, 0.0 },
        { "<RootPathTuneDefaults virtualRoots=\"0.5\" chordPurity=\"-3\"/>", D::chordPurity, 0.0 },
        { "<RootPathTuneDefaults unisonLock=\"1.234\"/>", D::unisonLock, 1.23 },
        { "<RootPathTuneDefaults driftReach=\"99999999999\"/>", D::driftReach, 1.0 },
        { "<Other chordPurity=\"2\"/>", D::chordPurity, 1.0 },
        { "<RootPathTuneDefaults chordPurity=", D::chordPurity, 1.0 },
    };
    for (const auto& [text, row, value] : files)
    {
        ASSERT_TRUE (file.replaceWithText (text));
        D d (*r.p, r.roll);
        EXPECT_NEAR (d.rows[row].slider.getValue(), value, 1e-9) << text;
    }
}

TEST (RootPathTuneDialog, MetricLinesAndTheirColours)
{
    // The number of decimals shrinks as the value grows: four at 0.005, three at 0.5, two at 12.5.
    // A tiny value such as 0.00004 prints as a plain 0.
    const std::pair<double, const char*> cents[] = { { 0.00004, "0c" }, { 0.005, "0.0050c" }, { 0.5, "0.500c" }, { 12.5, "12.50c" } };
    for (const auto& [v, text] : cents)
        EXPECT_EQ (RootPathTuneDialog::formatCents (v), text);
    const std::pair<double, const char*> energy[] = { { 0.0000004, "0" }, { 0.0005, "0.000500" }, { 0.5, "0.500" }, { 30.0, "30.00" } };
    for (const auto& [v, text] : energy)
        EXPECT_EQ (RootPathTuneDialog::formatEnergy (v), text);

    RootPathRig r;
    RootPathTuneDialog d (*r.p, r.roll);
    EXPECT_EQ (d.metrics[5].getText(), "Missing-Root Inference: -");
    const auto red = ColorPalette::accentRed.brighter (0.1f), orange = ColorPalette::accentOrange.brighter (0.1f);
    const auto green = ColorPalette::accentGreen.brighter (0.15f);
    struct Case { const char* name; double p99, max, usage; juce::Colour drift, missing; };
    // The colour of the missing-root line depends on the drift level too. At level 0 even a usage
    // of 1.0 stays neutral, at level 1 usage must exceed 0.75, and at level 2 anything above 0
    // turns it red. The last row reaches level 2 through the maximum alone, with a P99 of 0.
    const Case cases[] = {
        { "drift 0: stays textSecondary at full usage", 0.0, 0.0, 1.0, green, ColorPalette::textSecondary },
        { "drift 1 above 0.75: orange", 3.0, 0.0, 0.76, orange, orange },
        { "drift 1 at 0.75: textSecondary", 3.0, 0.0, 0.75, orange, ColorPalette::textSecondary },
        { "drift 2 above 0: red", 11.0, 0.0, 0.01, red, red },
        { "drift 2 with no virtual roots", 0.0, 16.0, 0.0, red, ColorPalette::textSecondary },
    };
    for (const auto& c : cases)
    {
        // A fresh result for each case, so no field carries over from the case before.
        HarmonyTools::RootPathTuneResult result;
        result.transitionStepDriftP99 = c.p99;
        result.transitionStepDriftMax = c.max;
        result.virtualRootUsageRate = c.usage;
        result.realRootReuseRate = 0.5;
        d.updateMetrics (result);
        EXPECT_EQ (d.metrics[3].findColour (juce::Label::textColourId), c.drift) << c.name;
        EXPECT_EQ (d.metrics[5].findColour (juce::Label::textColourId), c.missing) << c.name;
    }
    HarmonyTools::RootPathTuneResult result;
    result.zoneCount = 4;
    result.averageZoneLengthBeats = 2.0;
    result.rootsChosen = 3;
    result.rootChanges = 2;
    result.rootExplanationTenneyMean = 5.6;
    result.rootExplanationTenneyMaxP95 = 4.0;
    // Only the maximum is set: the mean stays at 0 and prints as such, yet the line turns red, so
    // the worst boundary alone is enough.
    result.transitionBoundaryEnergyMax = 226.0;
    result.virtualRootUsageRate = 0.25;
    result.realRootReuseRate = 0.125;
    d.updateMetrics (result);
    EXPECT_EQ (d.metrics[0].getText(), "Zones: 4  avg 2.00 b");
    EXPECT_EQ (d.metrics[1].getText(), "Roots: 3  changes 2");
    EXPECT_EQ (d.metrics[2].getText(), "Chord Purity: T 5.60  p95 4.00  fit 0c");
    EXPECT_EQ (d.metrics[2].findColour (juce::Label::textColourId), orange);
    EXPECT_EQ (d.metrics[4].getText(), "Boundary Energy: 0  max 226.00");
    EXPECT_EQ (d.metrics[4].findColour (juce::Label::textColourId), red);
    // Rates are fractions and print as percentages: 0.25 is 25.0% and 0.125 is 12.5%.
    EXPECT_EQ (d.metrics[5].getText(), "Missing Roots: 25.0%  audible 12.5%");
}

TEST (RootPathTuneDialog, AFailingPassLeavesTheDialogUsable)
{
    RootPathRig r;
    debuglog::resetProcessStateForTesting(); // the log follows this test's home
    const auto before = r.model();
    auto& d = r.open();
    // The pass is a replaceable function, so a failure can be forced without notes that provoke
    // one. It throws inside the deferred run, where the dialog has to catch it and still leave the
    // busy state.
    d.pass = [] (const std::set<int>&, const Options&) -> HarmonyTools::RootPathTuneResult {
        throw std::runtime_error ("no roots");
    };
    r.applyAndWait();
    EXPECT_FALSE (d.applying) << "the busy state is left";
    EXPECT_TRUE (d.applyButton.isEnabled());
    // The preview counts as applied even though the pass threw. The metrics show an empty result
    // and the notes stay as they were.
    EXPECT_TRUE (d.previewApplied);
    EXPECT_EQ (d.metrics[0].getText(), "Zones: 0  avg 0.00 b");
    EXPECT_TRUE (debuglog::writtenTextForTesting().contains ("[ROOT PATH TUNE] Dialog transform failed: no roots"));
    EXPECT_TRUE (sameModel (r.model(), before));

    d.pass = [&r] (const std::set<int>& ids, const Options& o) { return r.p->getHarmonyTools().optimizeRootPathTune (ids, o); };
    r.applyAndWait();
    EXPECT_FALSE (sameModel (r.model(), before)) << "a later Apply works";
    // Cancel after a successful preview has to bring back the notes from the snapshot taken at
    // opening.
    d.cancelButton.onClick();
    EXPECT_TRUE (sameModel (r.model(), before));
}

TEST (RootPathTuneDialog, LayoutAndScreenshots)
{
    RootPathRig r;
    auto& d = r.open();
    using D = RootPathTuneDialog;
    EXPECT_EQ (d.rows[D::chordPurity].name.getBounds(), juce::Rectangle<int> (12, 38, 120, 26));
    EXPECT_EQ (d.rows[D::onsetThreshold].slider.getBounds(), juce::Rectangle<int> (132, 278, 248, 26));
    EXPECT_EQ (d.saveDefaultButton.getBounds(), juce::Rectangle<int> (12, 310, 112, 24));
    EXPECT_EQ (d.factoryButton.getBounds(), juce::Rectangle<int> (130, 310, 78, 24));
    EXPECT_EQ (d.metrics[0].getBounds(), juce::Rectangle<int> (12, 340, 368, 18));
    EXPECT_EQ (d.applyButton.getBounds(), juce::Rectangle<int> (79, 483, 74, 26));
    // 196 and 260 are the panel's centre, 392 / 2 and 520 / 2. The left edge comes to 196 - 142 +
    // 14 = 68, the same as the progress bar's, and 68 + 256 leaves 68 on the right as well.
    EXPECT_EQ (d.statusLabel.getBounds(), juce::Rectangle<int> (196 - 142 + 14, 260 - 27, 256, 22));
    EXPECT_EQ (d.progressBar.getBounds(), juce::Rectangle<int> (68, 263, 256, 18));
    // When idle the panel takes Tab but lets an ordinary letter through, unlike the busy state,
    // which consumes every key.
    EXPECT_TRUE (d.keyPressed (juce::KeyPress (juce::KeyPress::tabKey)));
    EXPECT_FALSE (d.keyPressed (juce::KeyPress ('a')));

    const auto dir = juce::File (ZIBRO_TUNINGPRESETS_RENDER_DIR);
    // A real pass fills the metric lines before the first picture. The busy picture sets the state
    // directly, with no pass pending, so it has to be left by hand. The images are only written,
    // not compared.
    r.applyAndWait();
    zibrotest::savePng (d.createComponentSnapshot (d.getLocalBounds(), true, 1.0f), dir.getChildFile ("root_path_dialog.png"));
    d.setApplying (true);
    zibrotest::savePng (d.createComponentSnapshot (d.getLocalBounds(), true, 1.0f), dir.getChildFile ("root_path_dialog_busy.png"));
    d.setApplying (false);
}
