/*
 * Pointer events drive two independent flags. Entering a row sets hovered and may start the timer,
 * whose callback plays the preview; leaving undoes both. A press clears dragging, moving far
 * enough sets it, and the release reads it to choose between ending a drag and letting the base
 * class count a click.
 */
#include "presets/DraggableFileButton.h"

#include "presets/FilePreviewPlayer.h"

DraggableFileButton::DraggableFileButton (const juce::File& f) : juce::TextButton (f.getFileName()), file (f) {}

DraggableFileButton::~DraggableFileButton() { stopTimer(); }

bool DraggableFileButton::isPreviewableFile (const juce::File& f)
{
    static const juce::StringArray audio { ".wav", ".mp3", ".flac", ".ogg", ".aiff", ".aif", ".mp4" };
    return audio.contains (f.getFileExtension(), true);
}

void DraggableFileButton::mouseEnter (const juce::MouseEvent& e)
{
    juce::TextButton::mouseEnter (e);
    hovered = true;
    if (previewPlayer != nullptr && isPreviewableFile (file))
        startTimer (hoverDelayMs);
}

// JUCE timers repeat, so it stops itself first to fire once per hover. The player is tested again
// because the static pointer can change during the wait.
void DraggableFileButton::timerCallback()
{
    stopTimer();
    if (hovered && previewPlayer != nullptr)
        previewPlayer->play (file, 1.0);
}

void DraggableFileButton::mouseExit (const juce::MouseEvent& e)
{
    juce::TextButton::mouseExit (e);
    hovered = false;
    // The player is shared, so it is stopped only while it holds this row's file.
    stopTimer();
    // A preview still decoding is this row's too: it must not start after the pointer left.
    if (previewPlayer != nullptr && (previewPlayer->getCurrentFile() == file || previewPlayer->getLoadingFile() == file))
        previewPlayer->stop();
}

void DraggableFileButton::mouseDown (const juce::MouseEvent& e)
{
    dragging = false;
    juce::TextButton::mouseDown (e);
}

void DraggableFileButton::mouseDrag (const juce::MouseEvent& e)
{
    // Five pixels still end as a click. The flag is set even without an enclosing container, so
    // that release does not click either.
    if (draggable && ! dragging && e.getDistanceFromDragStart() >= dragThreshold)
    {
        dragging = true;
        if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
            container->startDragging (file.getFullPathName(), this, juce::ScaledImage(), false);
        return;
    }
    juce::TextButton::mouseDrag (e);
}

void DraggableFileButton::mouseUp (const juce::MouseEvent& e)
{
    if (dragging)
    {
        dragging = false;
        // The button saw the press: let it go up without counting a click.
        setState (juce::Button::buttonNormal);
        return;
    }
    juce::TextButton::mouseUp (e);
}
