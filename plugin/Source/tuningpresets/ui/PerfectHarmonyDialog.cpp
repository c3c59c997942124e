/*
 * Shows the pass options as sliders and toggles, runs the pass on the opener's notes and reports
 * the result in four labels. Control values go through buildOptions() into applyTransform(), which
 * calls pass, and the result ends in updateMetrics(). Moving a control runs no pass; notes change
 * only in runPreview(), finalize() and the two cancel paths. previewActive decides whether these
 * may touch the notes at all, previewApplied whether a cancel has something to put back. The
 * opener has to set previewActive along with the scope, selection and snapshot, since it starts
 * false.
 */
#include "tuningpresets/ui/PerfectHarmonyDialog.h"

#include "harmony/IntervalSettings.h"
#include "harmony/PerfectHarmony.h"
#include "log/DebugLog.h"
#include "processor/HarmonyTools.h"
#include "processor/ProcessorFacets.h"
#include "processor/DirtyMarks.h"
#include "processor/UndoSteps.h"
#include "theme/ColorPalette.h"
#include "tuningpresets/ui/TuningDialogFrame.h"
#include "ui/UiFont.h"

#include <cmath>
#include <exception>

namespace
{
juce::Colour metricGreen() { return ColorPalette::accentGreen.brighter (0.15f); }
juce::Colour metricOrange() { return ColorPalette::accentOrange.brighter (0.1f); }
// Rounds before clamping, because a plain cast would truncate: a slider value of 4.9999 has to
// give 5, not 4.
int roundedClamped (double v, int lo, int hi) { return juce::jlimit (lo, hi, (int) std::lround (v)); }
} // namespace

PerfectHarmonyDialog::PerfectHarmonyDialog (ProcessorFacets& p, TuningDialogRoll& roll) : processor (p), pianoRoll (roll)
{
    // Captures the processor by reference and not the dialog, so the processor must outlive every
    // call of pass.
    pass = [&p] (const std::set<int>& ids, const HarmonyTools::PerfectHarmonyOptions& options) {
        return p.getHarmonyTools().applyPerfectHarmony (ids, options);
    };
    // The one slider whose start value comes from stored settings; finalize() writes it back, so
    // the next dialog opens with the last committed ceiling.
    const double ceiling = p.getHarmonyTools().getIntervalSettings().getHarmonicGraphTenneyCeiling();
    setupSlider (rows[tenneyMax], "Tenney Max", 2.0, 14.0, ceiling, 0.1,
                 "Highest Tenney height allowed for candidate ratios.");
    setupSlider (rows[primeLimit], "Prime Limit", 3.0, 11.0, 5.0, 1.0,
                 "Highest prime factor allowed in generated JI ratios.");
    setupSlider (rows[pitchTolerance], "Pitch Tolerance", 0.0, 50.0, 18.0, 0.5,
                 "Maximum written-pitch distance from the chosen JI ratio.");
    setupSlider (rows[attackWindow], "Attack Window", 0.0, 1.0, 0.125, 0.005,
                 "Notes starting this close together are treated as the same harmonic zone.");
    setupSlider (rows[scanDistance], "Scan Distance", 0.0, 16.0, 0.0, 0.125,
                 "0 means chord-local only. Higher values allow direct links across gaps.");
    setupSlider (rows[parentLinks], "Parent Links", 1.0, 12.0, 8.0, 1.0,
                 "Maximum number of harmonic parents a note may accept.");
    setupSlider (rows[multiLinkFit], "Multi-Link Fit", 0.0, 36.0, 6.0, 0.5,
                 "Maximum disagreement allowed when adding extra parents to an already-linked note.");
    setupToggle (temporalBridges, "Temporal bridges", true,
                 "Connect nearby harmonic zones so the selected passage becomes one graph.");
    setupSlider (rows[bridgeGap], "Bridge Gap", 0.0, 8.0, 2.0, 0.125,
                 "Largest gap between zones that can receive bridge links.");
    setupSlider (rows[bridgeLinks], "Bridge Links", 0.0, 4.0, 1.0, 1.0,
                 "Maximum bridge links considered at each zone boundary.");
    setupToggle (commonToneLocks, "Common-tone locks", true,
                 "Link octave-equivalent repeated pitches across zones with clean 1/1 anchors.");
    setupSlider (rows[commonReach], "Common Reach", 0.0, 16.0, 8.0, 0.25,
                 "How far common-tone linking can look between repeated pitch classes.");

    // These rows hold counts or whole limits; buildOptions() rounds the same three to int.
    for (auto r : { primeLimit, parentLinks, bridgeLinks })
        rows[(size_t) r].slider.setNumDecimalPlacesToDisplay (0);
    // The suffixes follow the units of the option fields: " c" rows feed fields in cents, " b"
    // rows feed fields in beats.
    for (auto r : { pitchTolerance, multiLinkFit })
        rows[(size_t) r].slider.setTextValueSuffix (" c");
    for (auto r : { attackWindow, scanDistance, bridgeGap, commonReach })
        rows[(size_t) r].slider.setTextValueSuffix (" b");

    for (auto& m : metrics)
        setupMetric (m);

    const auto styleButton = [this] (juce::TextButton& b, const char* text, juce::Colour off, juce::Colour on,
                                     juce::Colour textColour) {
        b.setButtonText (text);
        b.setColour (juce::TextButton::buttonColourId, off);
        b.setColour (juce::TextButton::buttonOnColourId, on);
        b.setColour (juce::TextButton::textColourOffId, textColour);
        b.setColour (juce::TextButton::textColourOnId, textColour);
        addAndMakeVisible (b);
    };
    styleButton (applyButton, "Apply", ColorPalette::applyButton, ColorPalette::applyButton.brighter (0.15f),
                 juce::Colours::white);
    styleButton (finalizeButton, "Finalize", ColorPalette::surfaceActive, ColorPalette::surfaceHover, juce::Colours::white);
    styleButton (cancelButton, "Cancel", ColorPalette::surfaceControl, ColorPalette::surfaceHover, ColorPalette::textSecondary);
    styleButton (factoryButton, "Factory", ColorPalette::surfaceControl, ColorPalette::surfaceHover,
                 ColorPalette::textSecondary);
    applyButton.onClick = [this] { runPreview(); };
    finalizeButton.onClick = [this] { finalize(); };
    cancelButton.onClick = [this] { cancel(); };
    factoryButton.onClick = [this] { resetToFactory(); };

    // Needed for keyPressed() to receive Return and Escape when the dialog itself has the focus.
    setWantsKeyboardFocus (true);
    // Comes after both toggles are set up, since it reads their states. Setting those states sent
    // no notification, so nothing has adjusted the dependent rows yet.
    refreshDependentRows();
}

PerfectHarmonyDialog::~PerfectHarmonyDialog() = default;

void PerfectHarmonyDialog::setupSlider (SliderRow& row, const juce::String& name, double min, double max,
                                        double defaultValue, double step, const juce::String& tooltip)
{
    tuningdialog::styleSliderRow (row.name, row.slider, name, min, max, defaultValue, step, tooltip);
    addAndMakeVisible (row.name);
    addAndMakeVisible (row.slider);
}

void PerfectHarmonyDialog::setupMetric (juce::Label& label)
{
    label.setText ("-", juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, ColorPalette::textSecondary);
    label.setFont (ui::font (11.0f));
    addAndMakeVisible (label);
}

void PerfectHarmonyDialog::setupToggle (juce::ToggleButton& button, const juce::String& text, bool initialState,
                                        const juce::String& tooltip)
{
    button.setButtonText (text);
    button.setToggleState (initialState, juce::dontSendNotification);
    button.setColour (juce::ToggleButton::textColourId, ColorPalette::textSecondary);
    button.setColour (juce::ToggleButton::tickColourId, ColorPalette::sliderThumb);
    button.setTooltip (tooltip);
    button.onClick = [this] { refreshDependentRows(); };
    addAndMakeVisible (button);
}

// Limits the values again in code, so the pass gets them in range whatever the sliders hold. Rows
// greyed out by a toggle are still read and passed on; it is connectTemporalZones or
// linkCommonTones that tells the pass the feature is off.
HarmonyTools::PerfectHarmonyOptions PerfectHarmonyDialog::buildOptions (bool saveUndo) const
{
    HarmonyTools::PerfectHarmonyOptions o;
    const auto value = [this] (Row r) { return rows[(size_t) r].slider.getValue(); };
    o.saveUndo = saveUndo;
    o.tenneyCeiling = juce::jlimit (2.0, 14.0, value (tenneyMax));
    o.primeLimit = roundedClamped (value (primeLimit), 3, 11);
    o.maxResidualCents = juce::jmax (0.0, value (pitchTolerance));
    o.nearOverlapBeats = juce::jmax (0.0, value (attackWindow));
    o.maxScanDistanceBeats = juce::jmax (0.0, value (scanDistance));
    o.maxParentsPerNote = roundedClamped (value (parentLinks), 1, 12);
    o.redundantParentAgreementCents = juce::jmax (0.0, value (multiLinkFit));
    o.connectTemporalZones = temporalBridges.getToggleState();
    o.temporalZoneMaxGapBeats = juce::jmax (0.0, value (bridgeGap));
    o.maxTemporalLinksPerZoneBoundary = roundedClamped (value (bridgeLinks), 0, 4);
    o.linkCommonTones = commonToneLocks.getToggleState();
    o.commonToneReachBeats = juce::jmax (0.0, value (commonReach));
    return o;
}

// Keeps exceptions from leaving the button and key handlers. A throwing pass, or an empty pass
// function, is logged and yields a default-constructed result, so both callers carry on with
// metrics and refresh as after a normal run. It does not look at previewActive; callers check that
// first.
HarmonyTools::PerfectHarmonyResult PerfectHarmonyDialog::applyTransform (bool saveUndo)
{
    try
    {
        return pass (noteScope, buildOptions (saveUndo));
    }
    catch (const std::exception& e)
    {
        appendDebugLog ("[PERFECT HARMONY] Dialog transform failed: " + juce::String (e.what()));
    }
    catch (...)
    {
        appendDebugLog ("[PERFECT HARMONY] Dialog transform failed with an unknown exception");
    }
    return {};
}

// Puts back the note state and the roll's selection together, and leaves both preview flags to the
// caller. It can run many times while the dialog is open, so snapshot and selectionAtOpen have to
// keep their opening values.
void PerfectHarmonyDialog::restoreOpeningState()
{
    processor.getUndoSteps().restoreTransformState (snapshot);
    pianoRoll.setDialogSelection (selectionAtOpen);
}

void PerfectHarmonyDialog::runPreview()
{
    if (! previewActive)
        return;
    // Has to come before the pass: Apply at 18 c followed by Apply at 5 c must start the second
    // run from the opening notes, not from the 18 c result.
    restoreOpeningState();
    // A preview asks for no undo step; only finalize() does.
    const auto result = applyTransform (false);
    // Set whatever the result was, so that a cancel also restores after a pass that failed
    // partway.
    previewApplied = true;
    updateMetrics (result);
    processor.getDirtyMarks().markNoteLinkDataChanged();
    pianoRoll.refreshAfterDialogEdit();
}

// Works without an earlier Apply, because it runs the pass itself with the current control values,
// which may differ from those last previewed. With previewActive false it only closes.
void PerfectHarmonyDialog::finalize()
{
    if (previewActive)
    {
        // Must precede the run that saves undo, or a previewed state could become the earlier side
        // of the undo step.
        restoreOpeningState();
        const auto result = applyTransform (true);
        updateMetrics (result);
        // Stored on commit only, so trying out ceilings with Apply and then cancelling leaves the
        // setting as it was.
        processor.getHarmonyTools().getIntervalSettings().setHarmonicGraphTenneyCeiling (
            (float) rows[tenneyMax].slider.getValue());
        processor.getDirtyMarks().markNoteLinkDataChanged();
        pianoRoll.refreshAfterDialogEdit();
        // Bars any later preview, commit or restore should the dialog stay alive after the close
        // request.
        previewActive = false;
    }
    previewApplied = false;
    closeThroughOpener();
}

// Restores only if a preview ran; otherwise the notes are still as they were at opening. Since
// that test needs both flags, clearing previewActive is enough to stop a second restore.
void PerfectHarmonyDialog::cancel()
{
    if (previewActive && previewApplied)
    {
        restoreOpeningState();
        pianoRoll.refreshAfterDialogEdit();
    }
    previewActive = false;
    closeThroughOpener();
}

// Takes the Escape key through the same steps as cancel(), and also clears previewApplied.
void PerfectHarmonyDialog::cancelFromKey()
{
    if (previewActive && previewApplied)
    {
        restoreOpeningState();
        pianoRoll.refreshAfterDialogEdit();
    }
    previewActive = false;
    previewApplied = false;
    closeThroughOpener();
}

// Call this last: no member may be touched once it returns. With no onClose installed it does
// nothing and the dialog stays open.
void PerfectHarmonyDialog::closeThroughOpener()
{
    // The opener destroys this dialog, and with it onClose, inside the call: run a copy.
    if (auto close = onClose)
        close();
}

// Sets all ten rows and both toggles but runs no pass, so the notes stay as they are until Apply
// or Finalize. The values repeat the constructor's defaults and must be changed in both places;
// only Tenney Max differs, going to 9.0 and not to the stored ceiling.
void PerfectHarmonyDialog::resetToFactory()
{
    const std::pair<Row, double> values[] = { { tenneyMax, 9.0 },    { primeLimit, 5.0 },  { pitchTolerance, 18.0 },
                                              { attackWindow, 0.125 }, { scanDistance, 0.0 }, { parentLinks, 8.0 },
                                              { multiLinkFit, 6.0 },  { bridgeGap, 2.0 },   { bridgeLinks, 1.0 },
                                              { commonReach, 8.0 } };
    for (const auto& [row, v] : values)
        rows[(size_t) row].slider.setValue (v, juce::dontSendNotification);
    temporalBridges.setToggleState (true, juce::dontSendNotification);
    commonToneLocks.setToggleState (true, juce::dontSendNotification);
    // Needed because the silent toggle changes above do not trigger onClick.
    refreshDependentRows();
}

// Dims and disables the rows that depend on a toggle without changing their values, so switching
// the toggle back on brings the earlier settings back.
void PerfectHarmonyDialog::refreshDependentRows()
{
    const auto follow = [this] (Row r, bool on) {
        rows[(size_t) r].name.setAlpha (on ? 1.0f : 0.48f);
        rows[(size_t) r].slider.setEnabled (on);
    };
    follow (bridgeGap, temporalBridges.getToggleState());
    follow (bridgeLinks, temporalBridges.getToggleState());
    follow (commonReach, commonToneLocks.getToggleState());
}

juce::String PerfectHarmonyDialog::formatCents (double cents)
{
    // The size picks the format while the sign is kept: 0.5 gives "0.500c" and -3.5 gives
    // "-3.50c".
    const double magnitude = std::abs (cents);
    if (magnitude < 0.00005)
        return "0c";
    return juce::String (cents, magnitude < 1.0 ? 3 : 2) + "c";
}

void PerfectHarmonyDialog::updateMetrics (const HarmonyTools::PerfectHarmonyResult& r)
{
    metrics[0].setText ("Links: " + juce::String (r.linksCreated) + "  notes " + juce::String (r.notesConsidered)
                            + "  unlinked " + juce::String (r.unlinkedNotes),
                        juce::dontSendNotification);
    // A single unlinked note is enough to turn this line orange.
    metrics[0].setColour (juce::Label::textColourId, r.unlinkedNotes > 0 ? metricOrange() : metricGreen());
    metrics[1].setText ("Tenney: mean " + juce::String (r.meanTenney, 2) + "  worst " + juce::String (r.worstTenney, 2),
                        juce::dontSendNotification);
    metrics[1].setColour (juce::Label::textColourId, ColorPalette::textSecondary);
    metrics[2].setText ("Residual: mean " + formatCents (r.meanResidualCents) + "  worst "
                            + formatCents (r.worstResidualCents),
                        juce::dontSendNotification);
    // Warns once the worst residual passes 80% of the allowed tolerance. At 18 c the limit is 14.4
    // c, so 15 c shows orange and 14 c does not. The slider is read right after the run, so it
    // still holds the value that run used.
    const bool nearTolerance = r.worstResidualCents > 0.8 * rows[pitchTolerance].slider.getValue();
    metrics[2].setColour (juce::Label::textColourId, nearTolerance ? metricOrange() : ColorPalette::textSecondary);
    metrics[3].setText ("Rejected: residual " + juce::String (r.rejectedResidual) + "  distance "
                            + juce::String (r.rejectedDistance) + "  contradiction "
                            + juce::String (r.rejectedContradiction),
                        juce::dontSendNotification);
    metrics[3].setColour (juce::Label::textColourId, ColorPalette::textSecondary);
}

bool PerfectHarmonyDialog::keyPressed (const juce::KeyPress& key)
{
    // Comparing with a plain key code matches only when no modifier is held, so Shift+Return is
    // not taken as Finalize.
    if (key == juce::KeyPress::returnKey)
    {
        // The dialog may already be destroyed when this returns, so only a constant is returned
        // afterwards.
        finalize();
        return true;
    }
    if (key == juce::KeyPress::escapeKey)
    {
        cancelFromKey();
        return true;
    }
    return key == juce::KeyPress::tabKey; // focus stays in the dialog
}

// Cuts bands off one column from top to bottom, so the order of the calls is the layout. Heights
// and gaps add up to 544 pixels; in a shorter panel the lower bands shrink to nothing, the metrics
// first.
void PerfectHarmonyDialog::resized()
{
    auto column = getLocalBounds().withTrimmedLeft (12).withTrimmedRight (12);
    const auto take = [&column] (int height) { return column.removeFromTop (juce::jmin (height, column.getHeight())); };
    const auto gap = [&take] (int height) { take (height); };
    const auto layoutRow = [&] (Row r) {
        auto band = take (26);
        rows[(size_t) r].name.setBounds (band.removeFromLeft (juce::jmin (band.getWidth(), 116)));
        rows[(size_t) r].slider.setBounds (band);
    };

    // Leaves the top strip free of child components, which would cover what paint() draws there.
    take (32);
    // Taken before the rows, so the buttons keep their place at the bottom when height is short.
    auto footer = column.removeFromBottom (juce::jmin (40, column.getHeight()));
    gap (6);
    for (auto r : { tenneyMax, primeLimit, pitchTolerance, attackWindow, scanDistance, parentLinks, multiLinkFit })
    {
        if (r != tenneyMax)
            gap (4);
        layoutRow (r);
    }
    gap (4);
    temporalBridges.setBounds (take (24));
    gap (4);
    layoutRow (bridgeGap);
    gap (4);
    layoutRow (bridgeLinks);
    gap (4);
    commonToneLocks.setBounds (take (24));
    gap (4);
    layoutRow (commonReach);
    gap (4);
    const auto factoryBand = take (28);
    // Centres a 24 pixel button in the 28 pixel band, with 2 pixels above and below.
    factoryButton.setBounds (factoryBand.getX(), factoryBand.getCentreY() - 12, juce::jmin (78, factoryBand.getWidth()),
                             juce::jmin (24, factoryBand.getHeight()));
    gap (4);
    for (size_t i = 0; i < metrics.size(); ++i)
    {
        if (i > 0)
            gap (2);
        metrics[i].setBounds (take (18));
    }

    // Three 74 pixel buttons with two 6 pixel gaps make 234, so the group starts 117 left of the
    // centre. A change to one width or gap means recomputing all three offsets.
    const int centre = footer.getCentreX();
    const int top = footer.getY() + 3;
    applyButton.setBounds (centre - 117, top, 74, 26);
    finalizeButton.setBounds (centre - 37, top, 74, 26);
    cancelButton.setBounds (centre + 43, top, 74, 26);
}

void PerfectHarmonyDialog::paint (juce::Graphics& g)
{
    tuningdialog::paintFrame (g, *this, "Perfect Harmony");
}
