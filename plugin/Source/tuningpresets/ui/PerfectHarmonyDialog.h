#pragma once

// The floating option panel of the perfect-harmony pass. Opened over the
// piano roll for a fixed note scope with a transform snapshot taken at
// opening; every run (the opening preview, Apply, Finalize) first puts that
// snapshot and the selection at opening back, so previews never accumulate.
// Finalize commits one undo step whose earlier state is the state at opening;
// Cancel restores the snapshot. It is a child component, not a window, and
// closes through the onClose callback its opener installs (which destroys it;
// the destructor neither restores nor commits).
// Threads: message thread; the pass runs synchronously in the handlers.

#include "harmony/PerfectHarmony.h"
#include "processor/TransformStateSnapshot.h"
#include "tuningpresets/ui/TuningDialogRoll.h"
#include "ui/KnobTooltip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <set>

class ProcessorFacets;

class PerfectHarmonyDialog : public juce::Component
{
public:
    PerfectHarmonyDialog (ProcessorFacets& processor, TuningDialogRoll& pianoRoll);
    ~PerfectHarmonyDialog() override;

    std::function<void()> onClose;
    // The pass the dialog runs: the processor's; tests put a failing one in its place.
    std::function<Sonvale::harmony::perfect::PerfectHarmonyResult (const std::set<int>&, const Sonvale::harmony::perfect::PerfectHarmonyOptions&)> pass;

    struct SliderRow
    {
        juce::Label name;
        TooltipSlider slider;
    };

    // Set by the opener before the first preview.
    std::set<int> noteScope, selectionAtOpen;
    TransformStateSnapshot snapshot;
    bool previewActive = false, previewApplied = false;

    enum Row
    {
        tenneyMax,
        primeLimit,
        pitchTolerance,
        attackWindow,
        scanDistance,
        parentLinks,
        multiLinkFit,
        bridgeGap,
        bridgeLinks,
        commonReach,
        numRows
    };
    std::array<SliderRow, numRows> rows;
    juce::ToggleButton temporalBridges, commonToneLocks;
    std::array<juce::Label, 4> metrics;
    juce::TextButton applyButton, finalizeButton, cancelButton, factoryButton;

    Sonvale::harmony::perfect::PerfectHarmonyResult applyTransform (bool saveUndo);
    Sonvale::harmony::perfect::PerfectHarmonyOptions buildOptions (bool saveUndo) const;
    void runPreview();
    void updateMetrics (const Sonvale::harmony::perfect::PerfectHarmonyResult& result);
    void finalize();
    void cancel();
    void resetToFactory();
    void refreshDependentRows();

    // "0c" below 0.00005, 3 decimals below 1, else 2, then "c".
    static juce::String formatCents (double cents);

    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    ProcessorFacets& processor;
    TuningDialogRoll& pianoRoll;

    void setupSlider (SliderRow& row, const juce::String& name, double min, double max, double defaultValue,
                      double step, const juce::String& tooltip);
    void setupMetric (juce::Label& label);
    void setupToggle (juce::ToggleButton& button, const juce::String& text, bool initialState,
                      const juce::String& tooltip);
    void restoreOpeningState();
    void cancelFromKey();
    void closeThroughOpener();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PerfectHarmonyDialog)
};
