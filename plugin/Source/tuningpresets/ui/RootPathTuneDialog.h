#pragma once

// The floating option panel of the root-path tuning pass: nine macro
// controls that set or scale the pass's options (every other option keeps
// the record's default). Opened over the piano roll with a transform
// snapshot; nothing runs at opening. Apply shows a busy overlay and runs a
// preview 80 ms later (so the overlay is painted first), always from the
// snapshot, and hands the preview's zones to the roll. Finalize, after a
// preview, runs once more with the current settings as one undo step; Cancel
// restores the snapshot. "Save Default" keeps the controls in
// "root_path_tune_defaults.xml", read back by every new dialog.
// It closes through the onClose callback its opener installs (which destroys it).
// Threads: message thread; the pass runs synchronously on it.

#include "processor/TransformStateSnapshot.h"
#include "tuningpresets/ui/TuningDialogRoll.h"
#include "ui/KnobTooltip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <set>

class ProcessorFacets;

// The pass's option and result records stay declared only: the tuner's header
// is heavy and most includers only hold the dialog.
namespace Sonvale::harmony::rootpath
{
struct RootPathTuneOptions;
struct RootPathTuneResult;
} // namespace Sonvale::harmony::rootpath

class RootPathTuneDialog : public juce::Component
{
public:
    RootPathTuneDialog (ProcessorFacets& processor, TuningDialogRoll& pianoRoll);
    ~RootPathTuneDialog() override;

    std::function<void()> onClose;
    // The pass the dialog runs: the processor's; tests put a failing one in its place.
    std::function<Sonvale::harmony::rootpath::RootPathTuneResult (const std::set<int>&, const Sonvale::harmony::rootpath::RootPathTuneOptions&)> pass;

    struct SliderRow
    {
        juce::Label name;
        TooltipSlider slider;
    };

    // Set by the opener.
    std::set<int> noteScope, selectionAtOpen;
    TransformStateSnapshot snapshot;
    bool previewActive = false, previewApplied = false;
    bool applying = false; // a deferred preview is pending or running: the busy overlay shows
    double progressValue = -1.0; // never changes: the bar always shows the busy animation

    juce::TextButton applyButton, finalizeButton, cancelButton, saveDefaultButton, factoryButton;
    enum Row
    {
        chordPurity,
        internalVoice,
        driftGuard,
        driftReach,
        commonTone,
        repeatGap,
        unisonLock,
        virtualRoots,
        onsetThreshold,
        numRows
    };
    std::array<SliderRow, numRows> rows;
    std::array<juce::Label, 6> metrics;
    juce::Label statusLabel;
    juce::ProgressBar progressBar { progressValue };

    static juce::File getDefaultsFile();
    static juce::String sliderTip (const char* does, const char* more, const char* less);
    // 4 decimals below 0.01, 3 below 1, else 2, then "c"; "0c" below 0.00005.
    static juce::String formatCents (double cents);
    // 6 decimals below 0.001, 3 below 1, else 2; "0" below 0.0000005.
    static juce::String formatEnergy (double energy);

    Sonvale::harmony::rootpath::RootPathTuneOptions buildOptions() const;
    void setApplying (bool busy);
    void runPreview();
    void runPreviewNow();
    void updateMetrics (const Sonvale::harmony::rootpath::RootPathTuneResult& result);
    void saveCurrentDefaults();
    void finalizeAndClose();
    void cancel();
    void resetToFactory();

    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    ProcessorFacets& processor;
    TuningDialogRoll& pianoRoll;

    void setupSlider (SliderRow& row, const juce::String& name, double min, double max, double defaultValue,
                      double step, const juce::String& tooltip);
    void setupMetric (juce::Label& label, const juce::String& name);
    void loadDefaults();
    void restoreOpeningState();
    Sonvale::harmony::rootpath::RootPathTuneResult runPass();
    void clearPreviewOverlay();
    void closeThroughOpener();
    int busyPanelWidth() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RootPathTuneDialog)
};
