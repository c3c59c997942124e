#pragma once

// The floating note-transform dialogs over the piano roll. A dialog keeps
// the selection and a transform snapshot from its opening; every run of its
// transform (the live preview, Apply) first puts both back, so previews
// never pile up. Apply commits one undo step, Cancel (or Escape) restores the
// snapshot, "Per-chord…" restores it and hands its kind and values to the
// opener. A dialog destroyed while its preview stands (the roll or the
// editor went) restores as Cancel does, so no unapplied preview stays in the
// project. While one is open the processor knows it by title
// (EditorLink::openTransformDialog), and the command server refuses note
// edits, which the next preview would wipe.
// The opener installs the hooks and destroys the dialog from them (or one
// message later). The fourteen dialogs share this frame and its control
// rows, whose every change runs the preview again; the transform each one
// runs is its own. A dialog whose transform is still to come shows Apply
// disabled, and Apply keeps it open with no undo step.
// Threads: message thread.

#include "processor/TransformStateSnapshot.h"
#include "tuningpresets/ui/TuningDialogRoll.h"
#include "ui/KnobTooltip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

class NoteEdit;
class ProcessorFacets;

class TransformDialog : public juce::Component
{
public:
    TransformDialog (ProcessorFacets& processor, TuningDialogRoll& pianoRoll, juce::String title);
    ~TransformDialog() override;

    std::function<void()> onClose;      // after Apply and after Cancel, last
    std::function<void()> onAfterApply; // after every application, preview included
    std::function<void (const juce::String& kind, const std::vector<double>& values)> onSwitchToPerChord;
    std::function<void (const juce::String&)> log;

    const juce::String& getTitle() const noexcept { return title; }
    // (host right - width - 12, host top + 36, width, height).
    juce::Rectangle<int> getDesiredBounds (juce::Rectangle<int> host) const;

    // Selection and snapshot kept, controls built, first preview run.
    void begin();
    // The transform again from the snapshot (nothing once finished).
    void runPreview();
    void apply();
    void cancel();
    void switchToPerChord();

    bool isPreviewActive() const noexcept { return previewActive; }
    bool isPerChordButtonVisible() const noexcept { return perChordButton.isVisible(); }

    virtual int getDialogWidth() const = 0;
    virtual int getDialogHeight() const = 0;
    virtual juce::String perChordKind() const { return {}; }
    // Whether applyTransformToSelection changes the notes.
    virtual bool hasTransform() const { return false; }
    virtual std::vector<double> perChordSeedValues() const { return {}; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    // Return applies, Escape cancels, Tab stays (focus does not move).
    bool keyPressed (const juce::KeyPress& key) override;

    // A labelled slider; a labelled row of radio buttons the group owns.
    struct SliderRow
    {
        juce::Label label;
        TooltipSlider slider;
    };
    struct ButtonGroup
    {
        ButtonGroup() = default;
        ButtonGroup (const ButtonGroup&) = delete;
        ButtonGroup& operator= (const ButtonGroup&) = delete;
        ~ButtonGroup() { buttons.clear (true); }
        juce::Label label;
        juce::OwnedArray<juce::TextButton> buttons;
        int selectedIndex = 0;
    };

protected:
    virtual void buildControls() {}
    // Places the controls inside the area between the title and button bands.
    virtual void layoutControls (juce::Rectangle<int> area) { juce::ignoreUnused (area); }
    // The transform on the current selection, inside the edit it runs in;
    // the roll's selection may change.
    virtual void applyTransformToSelection (NoteEdit& edit) { juce::ignoreUnused (edit); }
    // True during Apply's run, false during a preview's.
    bool isFinalRun() const noexcept { return finalRun; }
    // Below the title band and above the button band.
    juce::Rectangle<int> getControlArea() const;

    // The rows: every change runs the preview again.
    void setupSlider (SliderRow& row, const juce::String& label, double minimum, double maximum, double initial,
                      double interval);
    void setupToggle (juce::ToggleButton& toggle, const juce::String& text, bool initial);
    void setupButtonGroup (ButtonGroup& group, const juce::String& label, const juce::StringArray& options,
                           int initialIndex);
    // A 26 px row from the top of `area` (110 px of label), then a 4 px gap.
    static void layoutSliderRow (SliderRow& row, juce::Rectangle<int>& area);
    static void layoutButtonGroup (ButtonGroup& group, juce::Rectangle<int>& area);
    static void layoutToggle (juce::ToggleButton& toggle, juce::Rectangle<int>& area);

    ProcessorFacets& processor;
    TuningDialogRoll& pianoRoll;

private:
    void restoreBase();
    // The snapshot and selection back, the preview gone; false when none stood.
    bool finishPreview();
    void markOpen (bool open);

    juce::String title;
    std::set<int> savedSelection;
    TransformStateSnapshot base;
    bool previewActive = false;
    bool finalRun = false;
    juce::TextButton applyButton, cancelButton, perChordButton;
};

// A dialog of the index table whose controls and transform are still to
// come: its title, size and per-chord form. (The strum, arpeggio and voicing
// spread dialogs have files of their own.)
class TableTransformDialog : public TransformDialog
{
public:
    TableTransformDialog (ProcessorFacets& processor, TuningDialogRoll& pianoRoll, int index);
    int getDialogWidth() const override { return width; }
    int getDialogHeight() const override { return height; }
    juce::String perChordKind() const override { return perChord; }

private:
    int width = 320, height = 240;
    juce::String perChord;
};

#define ZIBRO_TRANSFORM_DIALOG(Name, index)                                                                           \
    class Name final : public TableTransformDialog                                                                   \
    {                                                                                                                \
    public:                                                                                                          \
        Name (ProcessorFacets& p, TuningDialogRoll& roll) : TableTransformDialog (p, roll, index) {}                 \
    };
ZIBRO_TRANSFORM_DIALOG (ConsolidateTransformDialog, 4)
ZIBRO_TRANSFORM_DIALOG (SplitTransformDialog, 5)
ZIBRO_TRANSFORM_DIALOG (RatchetTransformDialog, 7)
ZIBRO_TRANSFORM_DIALOG (FlamTransformDialog, 8)
ZIBRO_TRANSFORM_DIALOG (GhostTransformDialog, 9)
ZIBRO_TRANSFORM_DIALOG (GrooveTransformDialog, 10)
ZIBRO_TRANSFORM_DIALOG (ArticulationHumanizerTransformDialog, 12)
#undef ZIBRO_TRANSFORM_DIALOG

// The dialog for a toolbar index (0 "Arpeggio" .. 13 "Euclidean"); null for any other.
std::unique_ptr<TransformDialog> makeTransformDialog (int index, ProcessorFacets& processor, TuningDialogRoll& pianoRoll);
