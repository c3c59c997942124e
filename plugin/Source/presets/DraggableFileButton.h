#pragma once

// One file row of the file browser: a click chooses the file, a press moved
// 6 pixels or more drags its full path into the editor's views (through the
// enclosing DragAndDropContainer), and resting the pointer on an audio file
// for 200 ms previews it on the shared preview player, until the pointer
// leaves. Threads: message thread.

#include <juce_gui_basics/juce_gui_basics.h>

class FilePreviewPlayer;

class DraggableFileButton : public juce::TextButton, private juce::Timer
{
public:
    static constexpr int hoverDelayMs = 200, dragThreshold = 6;
    // The player every row previews on; none: no hover preview. The editor
    // points it at the processor's player while its side panel lives.
    static inline FilePreviewPlayer* previewPlayer = nullptr;

    explicit DraggableFileButton (const juce::File& file);
    ~DraggableFileButton() override;

    const juce::File& getFile() const noexcept { return file; }
    bool isDraggingFile() const noexcept { return dragging; }
    static bool isPreviewableFile (const juce::File& file);

    // The hover timer's end; public so tests need not wait for it.
    void timerCallback() override;
    bool isHoverTimerRunning() const noexcept { return isTimerRunning(); }

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    bool draggable = true;

private:
    const juce::File file;
    bool dragging = false;
    bool hovered = false;
};
