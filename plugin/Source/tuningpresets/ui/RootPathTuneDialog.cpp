/*
 * Turns slider positions into options for the tuning pass and runs that pass as a repeatable
 * preview or as a final edit. Apply leads through a delayed call to the pass, whose result fills
 * the metric labels and the roll's overlay. Preview, finalize and cancel all start from the state
 * the opener recorded, so runs do not stack. The flags previewActive, previewApplied and applying
 * decide what a click or key may do. The opener must set the snapshot, the selection, the note
 * scope and previewActive before the first Apply, or Apply does nothing.
 */
#include "tuningpresets/ui/RootPathTuneDialog.h"

#include "harmony/RootPathTuner.h"
#include "log/DebugLog.h"
#include "processor/HarmonyTools.h"
#include "processor/ProcessorFacets.h"
#include "processor/DirtyMarks.h"
#include "processor/UndoSteps.h"
#include "safeio/AtomicFile.h"
#include "safeio/UntrustedText.h"
#include "theme/ColorPalette.h"
#include "tuningpresets/ui/TuningDialogFrame.h"
#include "ui/UiFont.h"
#include "userdata/ZibroPaths.h"

#include <cmath>
#include <exception>

namespace
{
constexpr int previewDelayMs = 80;
// 64 KiB (65536 bytes). The same limit bounds the file read and the XML parse in loadDefaults.
constexpr std::int64_t maxDefaultsFileBytes = 1 << 16;

// The caller supplies the colour for level 0 because the metrics differ there: most turn green,
// while the missing-root line stays in the plain text colour. Levels above 2 are treated as 2.
juce::Colour levelColour (int level, juce::Colour levelZero)
{
    if (level >= 2)
        return ColorPalette::accentRed.brighter (0.1f);
    if (level == 1)
        return ColorPalette::accentOrange.brighter (0.1f);
    return levelZero;
}
} // namespace

RootPathTuneDialog::RootPathTuneDialog (ProcessorFacets& p, TuningDialogRoll& roll) : processor (p), pianoRoll (roll)
{
    // The lambda holds the processor by reference, so the processor must outlive the dialog, as
    // the member reference requires too.
    pass = [&p] (const std::set<int>& ids, const HarmonyTools::RootPathTuneOptions& options) {
        return p.getHarmonyTools().optimizeRootPathTune (ids, options);
    };
    // The weight sliders run from 0 to 2 with 1 as neutral: 0 removes a weight, 1 gives the base
    // constant in buildOptions and 2 doubles it.
    setupSlider (rows[chordPurity], "Chord Purity", 0.0, 2.0, 1.0, 0.01,
                 sliderTip ("Scores roots by how cleanly they tune each zone.",
                            "Raise it when chords pick odd roots or sound muddy.",
                            "Lower it when root movement feels stuck or jumpy."));
    setupSlider (rows[internalVoice], "Internal Voice", 0.0, 2.0, 1.0, 0.01,
                 sliderTip ("Preserves interval relationships inside each zone.",
                            "Raise it when inner voices drift or intervals warp.",
                            "Lower it when it blocks useful root changes."));
    setupSlider (rows[driftGuard], "Drift Guard", 0.0, 2.0, 1.0, 0.01,
                 sliderTip ("Penalizes retuning held, common, and repeated notes.",
                            "Raise it when common tones bend, jump, or drift.",
                            "Lower it when old notes pull new zones into worse tuning."));
    // Drift Reach is a whole number of zones, not a multiplier, hence the step of 1 and the lower
    // end of 1.
    setupSlider (rows[driftReach], "Drift Reach", 1.0, 100.0, 1.0, 1.0,
                 sliderTip ("Lets anti-drift look back across more zones for matching notes.",
                            "Raise it when repeated or held notes drift after nearby changes.",
                            "Lower it when past notes pull current roots too hard."));
    setupSlider (rows[commonTone], "Common-Tone", 0.0, 2.0, 1.0, 0.01,
                 sliderTip ("Base weight for retuning notes shared across consecutive chords (scaled by Drift Guard).",
                            "Raise it to lock shared tones and hold the same root longer.",
                            "Lower it (0 = off) to let fresh roots win even when shared tones retune."));
    setupSlider (rows[repeatGap], "Repeat Gap", 0.0, 2.0, 1.0, 0.05,
                 sliderTip ("How long a rest can be while a repeated pitch still counts as the same note.",
                            "Raise it so longer melodic gaps still resist retuning.",
                            "Lower it so only quick repeats are held in tune."));
    setupSlider (rows[unisonLock], "Unison Lock", 0.0, 2.0, 1.0, 0.01,
                 sliderTip ("Keeps overlapping same-pitch notes near unison.", "Raise it when doubled notes split or beat.",
                            "Lower it when unisons block better chord tuning."));
    // A range of 0 to 1 with a step of 1 leaves two positions, so this slider works as an on/off
    // switch.
    setupSlider (rows[virtualRoots], "Virtual Roots", 0.0, 1.0, 1.0, 1.0,
                 sliderTip ("Allows muted internal anchors when no real root fits.",
                            "Turn on when missing-root chords need an anchor.",
                            "Turn off when real notes should carry the roots."));
    // A step of 0.0005 would snap the pass's default 0.03125 to 0.0315; half of it keeps it exact.
    setupSlider (rows[onsetThreshold], "Onset Threshold", 0.0, 0.25, 0.03125, 0.00025,
                 sliderTip ("Groups nearby note starts before zone analysis.",
                            "Raise it when humanized notes make tiny zones.",
                            "Lower it when separate attacks merge together."));
    rows[driftReach].slider.setNumDecimalPlacesToDisplay (0);
    rows[repeatGap].slider.setTextValueSuffix (" b");
    rows[onsetThreshold].slider.setTextValueSuffix (" b");

    // Placeholder titles, shown with a dash until the first run. Their order must match the
    // indices used in updateMetrics, which replaces the whole text, and there must be one for each
    // metric label.
    const char* metricNames[] = { "Zones", "Roots", "Chord Purity", "Step Drift", "Boundary", "Missing-Root Inference" };
    for (size_t i = 0; i < metrics.size(); ++i)
        setupMetric (metrics[i], metricNames[i]);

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
    // The list holds pointers because JUCE components cannot be copied.
    for (auto [b, text] : { std::pair { &cancelButton, "Cancel" }, { &saveDefaultButton, "Save Default" },
                            { &factoryButton, "Factory" } })
        styleButton (*b, text, ColorPalette::surfaceControl, ColorPalette::surfaceHover, ColorPalette::textSecondary);
    applyButton.onClick = [this] { runPreview(); };
    finalizeButton.onClick = [this] { finalizeAndClose(); };
    cancelButton.onClick = [this] { cancel(); };
    saveDefaultButton.onClick = [this] { saveCurrentDefaults(); };
    factoryButton.onClick = [this] { resetToFactory(); };

    statusLabel.setText ("Applying root path tune...", juce::dontSendNotification);
    statusLabel.setFont (ui::font (12.0f, true));
    statusLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    statusLabel.setJustificationType (juce::Justification::centred);
    progressBar.setColour (juce::ProgressBar::backgroundColourId, ColorPalette::surfaceControl);
    progressBar.setColour (juce::ProgressBar::foregroundColourId, ColorPalette::accentOrange);
    // Added as hidden children; setApplying shows them while a preview is pending or running.
    addChildComponent (statusLabel);
    addChildComponent (progressBar);

    // Without keyboard focus keyPressed would not receive Return and Escape.
    setWantsKeyboardFocus (true);
    // Must come after the setupSlider calls, which would otherwise overwrite the stored values
    // with the factory ones.
    loadDefaults();
}

RootPathTuneDialog::~RootPathTuneDialog() = default;

// Loading, saving and resetting all take the path from here, so they agree on one file.
juce::File RootPathTuneDialog::getDefaultsFile()
{
    return ZibroPaths::getDataDirectory().getChildFile ("root_path_tune_defaults.xml");
}

// Starting from a juce::String makes each + join text; two plain C strings cannot be added.
juce::String RootPathTuneDialog::sliderTip (const char* does, const char* more, const char* less)
{
    return juce::String ("Does: ") + does + "\nMore: " + more + "\nLess: " + less;
}

// The magnitude picks the precision and the sign is kept: 0.0042 gives "0.0042c", -0.5 gives
// "-0.500c" and 12.5 gives "12.50c". The zero cutoff is half of the fourth decimal, below which
// only zeros would be printed.
juce::String RootPathTuneDialog::formatCents (double cents)
{
    const double m = std::abs (cents);
    if (m < 0.00005)
        return "0c";
    return juce::String (cents, m < 0.01 ? 4 : m < 1.0 ? 3 : 2) + "c";
}

// Works like formatCents with finer steps: 0.00025 gives "0.000250" and 25 gives "25.00". The zero
// cutoff is half of the sixth decimal.
juce::String RootPathTuneDialog::formatEnergy (double energy)
{
    const double m = std::abs (energy);
    if (m < 0.0000005)
        return "0";
    return juce::String (energy, m < 0.001 ? 6 : m < 1.0 ? 3 : 2);
}

// The range and step given here also bound the values set later, since the slider clamps and snaps
// whatever setValue receives. An out-of-range number in the defaults file therefore ends at the
// nearest limit.
void RootPathTuneDialog::setupSlider (SliderRow& row, const juce::String& name, double min, double max,
                                      double defaultValue, double step, const juce::String& tooltip)
{
    tuningdialog::styleSliderRow (row.name, row.slider, name, min, max, defaultValue, step, tooltip);
    addAndMakeVisible (row.name);
    addAndMakeVisible (row.slider);
}

void RootPathTuneDialog::setupMetric (juce::Label& label, const juce::String& name)
{
    label.setText (name + ": -", juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, ColorPalette::textSecondary);
    label.setFont (ui::font (11.0f));
    addAndMakeVisible (label);
}

// Every early return leaves the sliders at the factory values the constructor gave them. A missing
// file, a failed read, unparsable XML and a foreign root tag are all handled this way, without a
// message. A missing attribute falls back to its factory value alone and does not affect the
// others.
void RootPathTuneDialog::loadDefaults()
{
    const auto file = getDefaultsFile();
    if (! file.existsAsFile())
        return;
    juce::String text, error;
    if (! zibro::safeio::readUntrustedTextFile (file, maxDefaultsFileBytes, text, error))
        return;
    const auto xml = zibro::safeio::parseUntrustedXml (text, zibro::safeio::XmlLimits { (std::size_t) maxDefaultsFileBytes, 8 },
                                                       error);
    if (xml == nullptr || ! xml->hasTagName ("RootPathTuneDefaults"))
        return;
    const auto set = [this] (Row r, double v) { rows[(size_t) r].slider.setValue (v, juce::dontSendNotification); };
    // A stored NaN or infinity counts as absent, so these sliders receive finite numbers only.
    const auto number = [&xml] (const char* name, double absent) {
        const double v = zibro::safeio::untrustedDoubleAttribute (*xml, name, absent);
        return std::isfinite (v) ? v : absent;
    };
    set (chordPurity, number ("chordPurity", 1.0));
    set (internalVoice, number ("internalVoice", 1.0));
    set (driftGuard, number ("driftGuard", 1.0));
    set (driftReach, zibro::safeio::untrustedIntAttribute (*xml, "driftReach", 1));
    set (commonTone, number ("commonTone", 1.0));
    set (repeatGap, number ("repeatGap", 1.0));
    set (unisonLock, number ("unisonLock", 1.0));
    // Forces the stored number to one of the two switch positions: 0.7 becomes 1 and 0.3 becomes
    // 0.
    set (virtualRoots, number ("virtualRoots", 1.0) >= 0.5 ? 1.0 : 0.0);
    set (onsetThreshold, number ("onsetThreshold", 0.03125));
}

// Each macro slider scales a group of weights by fixed base constants, so the proportions within a
// group stay the same at every position. With Internal Voice at 0.5 its four weights are 2.5,
// 0.06, 0.24 and 0.3. runPass calls this for each run, so the options follow the sliders at that
// moment.
HarmonyTools::RootPathTuneOptions RootPathTuneDialog::buildOptions() const
{
    HarmonyTools::RootPathTuneOptions o;
    o.saveUndoSnapshot = false; // the dialog takes the undo snapshot itself
    const auto v = [this] (Row r) { return rows[(size_t) r].slider.getValue(); };
    o.onsetThreshold = (float) v (onsetThreshold);

    // At least 1, because it is a divisor below.
    const int denominator = juce::jmax (1, pianoRoll.getDialogTimeSignatureDenominator());
    int division = pianoRoll.getDialogGridDivision();
    // A division of 0 means the adaptive grid, so the roll is asked which division is in effect
    // for the current denominator.
    if (division == 0)
        division = pianoRoll.getEffectiveSnapDivisionForDenominator (pianoRoll.getDialogTimeSignatureDenominator());
    // 4 / denominator is the length of one denominator note in quarter-note beats. In 6/8 with a
    // division of 4 this gives 0.5 / 4 = 0.125 beats. The literal 4.0 keeps the division from
    // being an integer one.
    o.analysisQuantizeGridBeats = (float) ((4.0 / denominator) / juce::jmax (1, division));

    const double purity = v (chordPurity), voice = v (internalVoice), guard = v (driftGuard);
    o.harmonicRootConsonanceRewardWeight = 32.0 * purity;
    o.onsetRootConsonanceRewardWeight = 72.0 * purity;
    o.triadRootEvidenceRewardWeight = 40.0 * purity;
    o.internalIntervalPreservationWeight = 5.0 * voice;
    o.internalHarmonicFitWeight = 0.12 * voice;
    o.internalHarmonicDistanceWeight = 0.48 * voice;
    o.internalHarmonicMaxWeight = 0.6 * voice;
    // The product of two sliders: Common-Tone 2.0 with Drift Guard 0.5 gives 4.0, and either one
    // at 0 switches the weight off. The outlier weight on the next line follows Drift Guard alone,
    // so Common-Tone at 0 does not remove it.
    o.commonToneShiftWeight = 4.0 * v (commonTone) * guard;
    o.commonToneShiftOutlierWeight = 0.16 * guard;
    o.repeatedPitchContinuityWeight = 4.0 * guard;
    o.repeatedPitchContinuityOutlierWeight = 0.72 * guard;
    o.heldNoteRetuneWeight = 10.0 * guard;
    o.heldNoteRetuneOutlierWeight = 3.0 * guard;
    // Rounded rather than cut off, so that a slider value a hair below 7 still gives 7; the clamp
    // repeats the slider's own range.
    o.antiDriftAdjacentZoneRadius = juce::jlimit (1, 100, (int) std::lround (v (driftReach)));
    o.repeatedPitchContinuityMaxGapBeats = v (repeatGap);
    o.samePitchUnisonWeight = 12.0 * v (unisonLock);
    o.samePitchUnisonOutlierWeight = v (unisonLock);
    o.synthesizeVirtualRoots = v (virtualRoots) >= 0.5;
    return o;
}

// Switches the buttons, rows and overlay together with the flag, so what the user sees matches
// what runPreview, finalizeAndClose, cancel and keyPressed will accept. Each call with true needs
// a later call with false, or the dialog stays locked.
void RootPathTuneDialog::setApplying (bool busy)
{
    applying = busy;
    for (auto* b : { &applyButton, &finalizeButton, &cancelButton, &saveDefaultButton, &factoryButton })
        b->setEnabled (! busy);
    for (auto& row : rows)
    {
        row.name.setAlpha (busy ? 0.48f : 1.0f);
        row.slider.setEnabled (! busy);
    }
    statusLabel.setVisible (busy);
    progressBar.setVisible (busy);
    if (busy)
    {
        // Raises the overlay above its sibling controls; false means that it does not take the
        // keyboard focus.
        statusLabel.toFront (false);
        progressBar.toFront (false);
    }
    repaint();
    // getBounds is already in the parent's coordinates, so just the area behind the dialog is
    // redrawn.
    if (auto* parent = getParentComponent())
        parent->repaint (getBounds());
}

// The applying flag is raised before the delay starts, so a second Apply in that time is dropped
// and not queued. previewActive is false until the opener sets it and again after finalizing or
// cancelling.
void RootPathTuneDialog::runPreview()
{
    if (! previewActive || applying)
        return;
    setApplying (true);
    // The dialog may be destroyed during the delay. The safe pointer then reads as null and the
    // timer call does nothing.
    juce::Component::SafePointer<RootPathTuneDialog> safe (this);
    juce::Timer::callAfterDelay (previewDelayMs, [safe] {
        if (safe != nullptr)
            safe->runPreviewNow();
    });
}

// Brings back the notes and the selection together, so that each run and each cancel leaves from
// the same starting point.
void RootPathTuneDialog::restoreOpeningState()
{
    processor.getUndoSteps().restoreTransformState (snapshot);
    pianoRoll.setDialogSelection (selectionAtOpen);
}

// Turns an exception into a log line and an empty result, and the callers carry on as after a
// normal run. If it escaped, runPreviewNow would not reach setApplying (false) and the dialog
// would stay locked.
HarmonyTools::RootPathTuneResult RootPathTuneDialog::runPass()
{
    try
    {
        return pass (noteScope, buildOptions());
    }
    catch (const std::exception& e)
    {
        appendDebugLog ("[ROOT PATH TUNE] Dialog transform failed: " + juce::String (e.what()));
    }
    catch (...)
    {
        appendDebugLog ("[ROOT PATH TUNE] Dialog transform failed with an unknown exception");
    }
    return {};
}

// Runs from the timer, so it checks previewActive again instead of relying on the check made
// before the delay.
void RootPathTuneDialog::runPreviewNow()
{
    if (previewActive)
    {
        // Without this a second Apply would retune notes that the first one had already moved.
        restoreOpeningState();
        const auto result = runPass();
        // Set even when the pass failed, so that Cancel also undoes whatever a run changed before
        // it stopped.
        previewApplied = true;
        updateMetrics (result);
        // The roll gets the new zones before its layers are marked stale and repainted, so the
        // redraw shows this run.
        pianoRoll.setRootPathPreviewZones (result.previewZones);
        pianoRoll.markDialogLayersStale();
        pianoRoll.repaintRoll();
    }
    // Outside the condition, so the controls are released even if the preview was switched off
    // during the delay.
    setApplying (false);
}

// Does nothing without an overlay, which spares the roll a needless redraw when no preview was
// run.
void RootPathTuneDialog::clearPreviewOverlay()
{
    if (! pianoRoll.hasRootPathPreviewZones())
        return;
    pianoRoll.clearRootPathPreviewZones();
    pianoRoll.markDialogLayersStale();
    pianoRoll.repaintRoll();
}

// Both callers make this their last statement, because the members may be gone once it returns.
// With no callback set the dialog stays, and Apply has no effect since previewActive is already
// false.
void RootPathTuneDialog::closeThroughOpener()
{
    // The opener destroys this dialog, and with it onClose, inside the call: run a copy.
    if (auto close = onClose)
        close();
}

// Without an applied preview this only closes: no pass runs and no undo step is added.
void RootPathTuneDialog::finalizeAndClose()
{
    if (applying)
        return;
    if (previewActive && previewApplied)
    {
        // The order matters. The opening state must be back before the undo step is saved, or undo
        // would lead to the previewed notes instead of those the user started with. The pass comes
        // last, so its changes lie on top of that step.
        restoreOpeningState();
        processor.getUndoSteps().saveUndoState();
        updateMetrics (runPass());
        // Previews do not set this mark; it is made once, when the result becomes permanent.
        processor.getDirtyMarks().markNoteLinkDataChanged();
    }
    clearPreviewOverlay();
    previewActive = previewApplied = false;
    closeThroughOpener();
}

// Before any preview there is nothing to restore, so it simply closes.
void RootPathTuneDialog::cancel()
{
    if (applying)
        return;
    if (previewActive && previewApplied)
    {
        restoreOpeningState();
        // Unlike clearPreviewOverlay, this redraws even when there are no zones, because the notes
        // themselves have just moved back.
        pianoRoll.markDialogLayersStale();
        if (pianoRoll.hasRootPathPreviewZones())
            pianoRoll.clearRootPathPreviewZones();
        pianoRoll.repaintRoll();
    }
    previewActive = previewApplied = false;
    closeThroughOpener();
}

// The tag and attribute names must match those in loadDefaults; a renamed one would be read as
// absent and fall back to its factory value.
void RootPathTuneDialog::saveCurrentDefaults()
{
    const auto v = [this] (Row r) { return rows[(size_t) r].slider.getValue(); };
    juce::XmlElement root ("RootPathTuneDefaults");
    root.setAttribute ("version", 2);
    root.setAttribute ("chordPurity", v (chordPurity));
    root.setAttribute ("internalVoice", v (internalVoice));
    root.setAttribute ("driftGuard", v (driftGuard));
    // Written as an integer because loadDefaults reads it with the integer reader.
    root.setAttribute ("driftReach", (int) std::lround (v (driftReach)));
    root.setAttribute ("commonTone", v (commonTone));
    root.setAttribute ("repeatGap", v (repeatGap));
    root.setAttribute ("unisonLock", v (unisonLock));
    root.setAttribute ("virtualRoots", v (virtualRoots) >= 0.5 ? 1.0 : 0.0);
    root.setAttribute ("onsetThreshold", v (onsetThreshold));
    (void) zibro::safeio::writeTextAtomically (getDefaultsFile(), root.toString()); // a failed write is ignored
}

// Deleting the file makes later dialogs start from the constructor's values. The open dialog only
// moves its sliders; the notes stay as they are until the next Apply or Finalize.
void RootPathTuneDialog::resetToFactory()
{
    (void) getDefaultsFile().deleteFile(); // getDataDirectory creates the folder
    // These eight rows share the factory value 1.0. The values here must agree with the
    // setupSlider calls and with the fallbacks in loadDefaults.
    for (auto r : { chordPurity, internalVoice, driftGuard, driftReach, commonTone, repeatGap, unisonLock, virtualRoots })
        rows[(size_t) r].slider.setValue (1.0, juce::dontSendNotification);
    rows[onsetThreshold].slider.setValue (0.03125, juce::dontSendNotification);
}

// Grades the result first, with 0 for good, 1 for a warning and 2 for bad, then writes the six
// lines in the colours of those grades.
void RootPathTuneDialog::updateMetrics (const HarmonyTools::RootPathTuneResult& r)
{
    const auto secondary = ColorPalette::textSecondary;
    const auto green = ColorPalette::accentGreen.brighter (0.15f);
    const auto line = [this] (size_t i, const juce::String& text, juce::Colour colour) {
        metrics[i].setText (text, juce::dontSendNotification);
        metrics[i].setColour (juce::Label::textColourId, colour);
    };

    // One exceeded limit is enough. A mean of 6.0 with a p95 of 8.0 and a fit of 1.0 gives level
    // 1, because 6.0 is above 5.5 but not above 7.0.
    const int purity = (r.rootExplanationTenneyMaxP95 > 12.0 || r.rootExplanationTenneyMean > 7.0 || r.internalHarmonicFitMax > 8.0) ? 2
                       : (r.rootExplanationTenneyMaxP95 > 9.0 || r.rootExplanationTenneyMean > 5.5 || r.internalHarmonicFitMax > 3.0) ? 1
                                                                                                                                      : 0;
    // A single step over 15 cents gives level 2, whatever the percentile says.
    const int drift = (r.transitionStepsOver15Cents > 0 || r.transitionStepDriftP99 > 10.0 || r.transitionStepDriftMax > 15.0) ? 2
                      : (r.transitionStepDriftP99 > 2.0 || r.transitionStepDriftMax > 5.0)                                       ? 1
                                                                                                                                : 0;
    // The comparisons are strict, so exactly 225 is still level 1 and exactly 25 is level 0.
    const int boundary = r.transitionBoundaryEnergyMax > 225.0 ? 2 : r.transitionBoundaryEnergyMax > 25.0 ? 1 : 0;
    // Virtual roots count against the result only together with drift. A rate of 0.9 gives level 0
    // without drift and level 1 with moderate drift, while at drift level 2 any rate above 0 gives
    // level 2.
    const int missing = (drift == 2 && r.virtualRootUsageRate > 0.0) ? 2
                        : (drift >= 1 && r.virtualRootUsageRate > 0.75) ? 1
                                                                        : 0;

    line (0, "Zones: " + juce::String (r.zoneCount) + "  avg " + juce::String (r.averageZoneLengthBeats, 2) + " b", secondary);
    line (1, "Roots: " + juce::String (r.rootsChosen) + "  changes " + juce::String (r.rootChanges), secondary);
    line (2,
          "Chord Purity: T " + juce::String (r.rootExplanationTenneyMean, 2) + "  p95 "
              + juce::String (r.rootExplanationTenneyMaxP95, 2) + "  fit " + formatCents (r.internalHarmonicFitMax),
          levelColour (purity, green));
    line (3,
          "Step Drift: rms " + formatCents (r.transitionStepDriftRms) + "  p99 " + formatCents (r.transitionStepDriftP99)
              + "  max " + formatCents (r.transitionStepDriftMax),
          levelColour (drift, green));
    line (4, "Boundary Energy: " + formatEnergy (r.transitionBoundaryEnergyMean) + "  max " + formatEnergy (r.transitionBoundaryEnergyMax),
          levelColour (boundary, green));
    // The rates are fractions, so 0.25 is shown as "25.0%".
    line (5,
          "Missing Roots: " + juce::String (100.0 * r.virtualRootUsageRate, 1) + "%  audible "
              + juce::String (100.0 * r.realRootReuseRate, 1) + "%",
          levelColour (missing, secondary));
}

bool RootPathTuneDialog::keyPressed (const juce::KeyPress& key)
{
    // Swallows every key while busy, so none reaches a parent component either.
    if (applying)
        return true;
    if (key == juce::KeyPress::returnKey)
    {
        finalizeAndClose();
        return true;
    }
    if (key == juce::KeyPress::escapeKey)
    {
        cancel();
        return true;
    }
    // Tab is reported as handled, which keeps JUCE from moving the focus; other keys go on to the
    // parent.
    return key == juce::KeyPress::tabKey;
}

// Shared by resized and paint so that the box and its contents keep the same width. A 300 px
// dialog gives 252, a 200 px one is held at 180 and a 400 px one at 284.
int RootPathTuneDialog::busyPanelWidth() const
{
    return juce::jlimit (180, 284, getWidth() - 48);
}

// Cuts the column from the top, with the footer taken from the bottom first so its buttons keep
// their place when space is short. The parts add up to 498 px: 32 title, 6 gap, 266 slider rows, 4
// gap, 28 buttons, 4 gap, 118 metrics and 40 footer. In a lower dialog the last metrics shrink to
// nothing first.
void RootPathTuneDialog::resized()
{
    auto column = getLocalBounds().withTrimmedLeft (12).withTrimmedRight (12);
    const auto take = [&column] (int height) { return column.removeFromTop (juce::jmin (height, column.getHeight())); };
    // Leaves room for the title band, which paintFrame draws up to 32 px high.
    take (32);
    auto footer = column.removeFromBottom (juce::jmin (40, column.getHeight()));
    take (6);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        if (i > 0)
            take (4);
        auto band = take (26);
        rows[i].name.setBounds (band.removeFromLeft (juce::jmin (band.getWidth(), 120)));
        rows[i].slider.setBounds (band);
    }
    take (4);
    auto buttons = take (28);
    // Half of 24 above the centre, which centres the buttons in their 28 px band.
    const int buttonTop = buttons.getCentreY() - 12, buttonHeight = juce::jmin (24, buttons.getHeight());
    saveDefaultButton.setBounds (buttons.getX(), buttonTop, juce::jmin (112, buttons.getWidth()), buttonHeight);
    // Takes what is left beside Save Default, up to 78 px, and shrinks to 0 instead of getting a
    // negative width.
    factoryButton.setBounds (saveDefaultButton.getRight() + 6, buttonTop,
                             juce::jlimit (0, 78, buttons.getRight() - saveDefaultButton.getRight() - 6), buttonHeight);
    take (4);
    for (size_t i = 0; i < metrics.size(); ++i)
    {
        if (i > 0)
            take (2);
        metrics[i].setBounds (take (18));
    }

    const int centre = footer.getCentreX(), top = footer.getY() + 3;
    // Three 74 px buttons with 6 px gaps make 234 px, so the first starts 117 px left of the
    // centre.
    applyButton.setBounds (centre - 117, top, 74, 26);
    finalizeButton.setBounds (centre - 37, top, 74, 26);
    cancelButton.setBounds (centre + 43, top, 74, 26);

    const int panel = busyPanelWidth();
    const int cx = getWidth() / 2, cy = getHeight() / 2;
    // Keeps label and bar 14 px inside the box that paint draws from 37 px above to 37 px below
    // the centre.
    statusLabel.setBounds (cx - panel / 2 + 14, cy - 27, panel - 28, 22);
    progressBar.setBounds (cx - panel / 2 + 14, cy + 3, panel - 28, 18);
}

// JUCE paints child components after this, so the status label and the progress bar appear on top
// of the dark box.
void RootPathTuneDialog::paint (juce::Graphics& g)
{
    tuningdialog::paintFrame (g, *this, "Root Path Tune");

    if (applying)
    {
        const int panel = busyPanelWidth();
        const auto box = juce::Rectangle<int> (getWidth() / 2 - panel / 2, getHeight() / 2 - 37, panel, 74).toFloat();
        g.setColour (juce::Colours::black.withAlpha (0.62f));
        g.fillRoundedRectangle (box, 6.0f);
        g.setColour (ColorPalette::glassBorder);
        // The half-pixel inset keeps the 1 px outline on whole pixels and inside the box.
        g.drawRoundedRectangle (box.reduced (0.5f), 6.0f, 1.0f);
    }
}
