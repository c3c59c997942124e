/*
 * Opens a SonvaleEditor on a processor for as long as an OpenMainEditor lives, keeping the
 * processor, editor and earlier maker together in Opened. The maker is swapped before the editor
 * is created and restored after it is deleted. Check isOpen before calling refreshTick or
 * windowRequests, since both use the editor pointer directly.
 */
#include "MainEditorRig.h"

#include "editor/PluginEditor.h"
#include "processor/MainEditorMaker.h"
#include "processor/ProcessorFacets.h"
#include "support/MessagePump.h"

namespace zibrotest
{
struct OpenMainEditor::Opened
{
    ProcessorFacets& processor;
    MainEditorMaker previousMaker = nullptr;
    SonvaleEditor* editor = nullptr;
};

OpenMainEditor::OpenMainEditor (ProcessorFacets& processor) : opened (std::make_unique<Opened> (Opened { processor }))
{
    opened->previousMaker = getMainEditorMaker();
    SonvaleEditor::installAsMainEditor();
    // The cast gives null when no editor or another type comes back.
    opened->editor = dynamic_cast<SonvaleEditor*> (processor.getAudioProcessor().createEditorIfNeeded());
    if (opened->editor != nullptr)
        pumpPending();
}

OpenMainEditor::~OpenMainEditor()
{
    if (opened->editor != nullptr)
    {
        opened->processor.getAudioProcessor().editorBeingDeleted (opened->editor);
        delete opened->editor;
        pumpPending();
    }
    setMainEditorMaker (opened->previousMaker);
}

void OpenMainEditor::refreshTick()
{
    opened->editor->timerCallback();
}

bool OpenMainEditor::isOpen() const noexcept
{
    return opened->editor != nullptr;
}

const std::vector<juce::String>& OpenMainEditor::windowRequests() const
{
    return opened->editor->windowRequests;
}
} // namespace zibrotest
