/*
 * Opens the main editor on a test's processor and gives access to its piano roll. The accessors
 * follow the stored editor pointer without a check, so isOpen must be true before they are called.
 */
#include "PerChordEditorRig.h"

#include "editor/PluginEditor.h"
#include "pianoroll/PerChordTransform.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/MainEditorMaker.h"
#include "processor/ProcessorFacets.h"
#include "support/MessagePump.h"

namespace zibrotest
{
struct PerChordEditor::Opened
{
    ProcessorFacets& processor;
    SonvaleEditor* editor = nullptr;
};

PerChordEditor::PerChordEditor (ProcessorFacets& processor) : opened (std::make_unique<Opened> (Opened { processor }))
{
    SonvaleEditor::installAsMainEditor();
    // Null if the processor made no editor or one of another type.
    opened->editor = dynamic_cast<SonvaleEditor*> (processor.getAudioProcessor().createEditorIfNeeded());
}

PerChordEditor::~PerChordEditor()
{
    if (opened->editor != nullptr)
    {
        // The processor must let go of the editor before the delete, because JUCE's editor
        // destructor asserts that it is no longer the active one.
        opened->processor.getAudioProcessor().editorBeingDeleted (opened->editor);
        delete opened->editor;
        pumpPending();
    }
}

bool PerChordEditor::isOpen() const noexcept { return opened->editor != nullptr; }

void PerChordEditor::setPianoRollLog (std::function<void (const juce::String&)> log)
{
    opened->editor->getPianoRoll().debugLog = std::move (log);
}

std::set<int>& PerChordEditor::selectedNoteIds() { return opened->editor->getPianoRoll().selectedNoteIds; }

std::optional<int> PerChordEditor::panelChoiceItemId (int group, int param) const
{
    const auto* panel = opened->editor->getPianoRoll().getPerChordController()->getPanel (group);
    if (panel == nullptr)
        return std::nullopt;
    // A control that is no combo box also gives nullopt.
    const auto* box = dynamic_cast<const juce::ComboBox*> (panel->getControl (param));
    if (box == nullptr)
        return std::nullopt;
    return box->getSelectedId();
}
} // namespace zibrotest
