#pragma once

// The floating note-transform dialogs over the piano roll. A dialog keeps
// the selection and a transform snapshot from its opening; every run of its
// transform (the live preview, Apply) first puts both back, so previews
// never pile up. Apply commits one undo step, Cancel restores the snapshot,
// "Per-chord…" restores it and hands its kind and values to the opener.
// The opener installs the hooks and destroys the dialog from them (or one
// message later); the destructor neither restores nor commits.
// The fourteen dialogs share this frame; the transform each one runs is its
// own. A dialog whose transform is still to come (the ones here) shows Apply
// disabled, and Apply keeps it open with no undo step.
// Threads: message thread.

#include "processor/TransformStateSnapshot.h"
#include "tuningpresets/ui/TuningDialogRoll.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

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

protected:
    virtual void buildControls() {}
    // The transform on the current selection; the roll's selection may change.
    virtual void applyTransformToSelection() {}
    // Below the title band and above the button row.
    juce::Rectangle<int> getControlArea() const;

    ProcessorFacets& processor;
    TuningDialogRoll& pianoRoll;

private:
    void restoreBase();

    juce::String title;
    std::set<int> savedSelection;
    TransformStateSnapshot base;
    bool previewActive = false;
    juce::TextButton applyButton { "Apply" }, cancelButton { "Cancel" }, perChordButton { juce::CharPointer_UTF8 ("Per-chord\xe2\x80\xa6") };
};

// A dialog of the index table: its title, size and per-chord form; the
// controls and transform of each are its own and not here yet.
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
ZIBRO_TRANSFORM_DIALOG (ArpeggioTransformDialog, 0)
ZIBRO_TRANSFORM_DIALOG (StrumTransformDialog, 1)
ZIBRO_TRANSFORM_DIALOG (HumanizeTransformDialog, 2)
ZIBRO_TRANSFORM_DIALOG (GenerativeTransformDialog, 3)
ZIBRO_TRANSFORM_DIALOG (ConsolidateTransformDialog, 4)
ZIBRO_TRANSFORM_DIALOG (SplitTransformDialog, 5)
ZIBRO_TRANSFORM_DIALOG (VoicingSpreadTransformDialog, 6)
ZIBRO_TRANSFORM_DIALOG (RatchetTransformDialog, 7)
ZIBRO_TRANSFORM_DIALOG (FlamTransformDialog, 8)
ZIBRO_TRANSFORM_DIALOG (GhostTransformDialog, 9)
ZIBRO_TRANSFORM_DIALOG (GrooveTransformDialog, 10)
ZIBRO_TRANSFORM_DIALOG (RiffMachineTransformDialog, 11)
ZIBRO_TRANSFORM_DIALOG (ArticulationHumanizerTransformDialog, 12)
ZIBRO_TRANSFORM_DIALOG (EuclideanTransformDialog, 13)
#undef ZIBRO_TRANSFORM_DIALOG

// The dialog for a toolbar index (0 "Arpeggio" .. 13 "Euclidean"); null for any other.
std::unique_ptr<TransformDialog> makeTransformDialog (int index, ProcessorFacets& processor, TuningDialogRoll& pianoRoll);
