#include "pianoroll/TransformDialogs.h"
#include "pianoroll/PianoRollUndo.h"

#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "tuningpresets/ui/TuningDialogFrame.h"

TransformDialog::TransformDialog (ProcessorFacets& p, TuningDialogRoll& roll, juce::String t)
    : processor (p), pianoRoll (roll), title (std::move (t))
{
    applyButton.onClick = [this] { apply(); };
    cancelButton.onClick = [this] { cancel(); };
    perChordButton.onClick = [this] { switchToPerChord(); };
    addAndMakeVisible (applyButton);
    addAndMakeVisible (cancelButton);
    addChildComponent (perChordButton);
}

TransformDialog::~TransformDialog() = default;

juce::Rectangle<int> TransformDialog::getDesiredBounds (juce::Rectangle<int> host) const
{
    return { host.getRight() - getDialogWidth() - 12, host.getY() + 36, getDialogWidth(), getDialogHeight() };
}

void TransformDialog::begin()
{
    savedSelection = pianoRoll.getDialogSelection();
    base = PianoRollUndo (processor).captureTransformState();
    previewActive = true;
    buildControls();
    perChordButton.setVisible (perChordKind().isNotEmpty());
    applyButton.setEnabled (hasTransform());
    applyButton.setTooltip (hasTransform() ? juce::String() : TRANS ("not available yet"));
    resized();
    runPreview();
}

void TransformDialog::restoreBase()
{
    PianoRollUndo (processor).returnToSnapshot (base);
    pianoRoll.setDialogSelection (savedSelection);
}

void TransformDialog::runPreview()
{
    restoreBase();
    applyTransformToSelection();
    if (onAfterApply)
        onAfterApply();
    if (log)
        log ("[TRANSFORM] runPreview: applyTransform done, notes="
             + juce::String ((int) RollNotes (processor).getNotes().size()));
    pianoRoll.markDialogLayersStale();
    pianoRoll.repaintRoll();
}

void TransformDialog::apply()
{
    if (! hasTransform())
        return;
    if (previewActive)
    {
        restoreBase();
        auto edit = PianoRollUndo (processor).beginEdit ({});
        applyTransformToSelection();
        RollNotes (processor).markNoteLinkDataChanged (true);
        if (onAfterApply)
            onAfterApply();
        previewActive = false;
        pianoRoll.refreshAfterDialogEdit();
    }
    if (onClose)
        onClose();
}

void TransformDialog::cancel()
{
    if (previewActive)
    {
        restoreBase();
        previewActive = false;
        RollNotes (processor).markNoteLinkDataChanged (true);
        pianoRoll.refreshAfterDialogEdit();
    }
    if (onClose)
        onClose();
}

void TransformDialog::switchToPerChord()
{
    const auto kind = perChordKind();
    if (kind.isEmpty())
        return;
    if (previewActive)
    {
        restoreBase();
        previewActive = false;
        RollNotes (processor).markNoteLinkDataChanged (true);
        pianoRoll.refreshAfterDialogEdit();
    }
    if (onSwitchToPerChord)
        onSwitchToPerChord (kind, perChordSeedValues());
}

juce::Rectangle<int> TransformDialog::getControlArea() const
{
    return getLocalBounds().withTrimmedTop (36).withTrimmedBottom (44).reduced (12, 0);
}

void TransformDialog::paint (juce::Graphics& g)
{
    tuningdialog::paintFrame (g, *this, title);
}

void TransformDialog::resized()
{
    auto row = getLocalBounds().removeFromBottom (40).reduced (12, 6);
    cancelButton.setBounds (row.removeFromRight (80));
    row.removeFromRight (8);
    applyButton.setBounds (row.removeFromRight (80));
    if (perChordButton.isVisible())
        perChordButton.setBounds (row.removeFromLeft (96));
}

namespace
{
struct TableEntry
{
    const char* title;
    bool translated;
    int width, height;
    const char* perChordKind;
};

constexpr TableEntry table[] = {
    { "Arpeggio", false, 320, 260, "arpeggio" },
    { "Strum", false, 320, 240, "strum" },
    { "Humanize", false, 320, 260, "" },
    { "Generate", false, 340, 320, "" },
    { "Consolidate Notes", false, 320, 200, "" },
    { "Split Notes", false, 320, 220, "" },
    { "Voicing Spread", false, 320, 240, "voicing" },
    { "Ratchet", true, 320, 240, "" },
    { "Flam", false, 320, 220, "" },
    { "Ghost Notes", false, 320, 240, "" },
    { "Groove", true, 340, 280, "" },
    { "Riff Machine", false, 360, 360, "" },
    { "Articulation Humanizer", false, 340, 300, "" },
    { "Euclidean", false, 320, 260, "" },
};
} // namespace

TableTransformDialog::TableTransformDialog (ProcessorFacets& p, TuningDialogRoll& roll, int index)
    : TransformDialog (p, roll, table[index].translated ? juce::translate (table[index].title) : juce::String (table[index].title)),
      width (table[index].width), height (table[index].height), perChord (table[index].perChordKind)
{
}

std::unique_ptr<TransformDialog> makeTransformDialog (int index, ProcessorFacets& processor, TuningDialogRoll& pianoRoll)
{
    switch (index)
    {
        case 0: return std::make_unique<ArpeggioTransformDialog> (processor, pianoRoll);
        case 1: return std::make_unique<StrumTransformDialog> (processor, pianoRoll);
        case 2: return std::make_unique<HumanizeTransformDialog> (processor, pianoRoll);
        case 3: return std::make_unique<GenerativeTransformDialog> (processor, pianoRoll);
        case 4: return std::make_unique<ConsolidateTransformDialog> (processor, pianoRoll);
        case 5: return std::make_unique<SplitTransformDialog> (processor, pianoRoll);
        case 6: return std::make_unique<VoicingSpreadTransformDialog> (processor, pianoRoll);
        case 7: return std::make_unique<RatchetTransformDialog> (processor, pianoRoll);
        case 8: return std::make_unique<FlamTransformDialog> (processor, pianoRoll);
        case 9: return std::make_unique<GhostTransformDialog> (processor, pianoRoll);
        case 10: return std::make_unique<GrooveTransformDialog> (processor, pianoRoll);
        case 11: return std::make_unique<RiffMachineTransformDialog> (processor, pianoRoll);
        case 12: return std::make_unique<ArticulationHumanizerTransformDialog> (processor, pianoRoll);
        case 13: return std::make_unique<EuclideanTransformDialog> (processor, pianoRoll);
        default: return nullptr;
    }
}
