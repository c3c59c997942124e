#pragma once

// Stand-in for the audio import dialog, which transcribes an audio file into
// notes: what the piano roll reads of it so far, the notes of a running
// transcription, drawn as a preview while the dialog is open. The real dialog
// replaces this header with the same names.
// Threads: message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class AudioImportDialog : public juce::Component
{
public:
    struct PreviewNote
    {
        int midiNote = 60;
        float startBeat = 0.0f;
        float lengthBeats = 1.0f;
        int velocity = 100; // 0..127
    };

    void updatePreviewNotes (std::vector<PreviewNote> notes) { previewNotes = std::move (notes); }
    const std::vector<PreviewNote>& getPreviewNotes() const noexcept { return previewNotes; }

private:
    std::vector<PreviewNote> previewNotes;
};
