#pragma once

// Stand-in for the audio import dialog, which transcribes an audio file into
// notes: what the piano roll reads of it so far, the notes of a running
// transcription, drawn as a preview while the dialog is open. Opened for a
// file, it says that the transcription is not available yet; Escape or its
// button asks the owner to close it. The real dialog replaces this header
// with the same names.
// Threads: message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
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

    AudioImportDialog() = default;
    explicit AudioImportDialog (const juce::File& audio) : file (audio)
    {
        closeButton.onClick = [this] {
            if (onClose)
                onClose();
        };
        addAndMakeVisible (closeButton);
        setWantsKeyboardFocus (true);
        setSize (380, 120);
    }

    // Asked for by the dialog; the owner deletes it.
    std::function<void()> onClose;
    const juce::File& getFile() const noexcept { return file; }

    void updatePreviewNotes (std::vector<PreviewNote> notes) { previewNotes = std::move (notes); }
    const std::vector<PreviewNote>& getPreviewNotes() const noexcept { return previewNotes; }

    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colour (0xf0262a33));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);
        g.setColour (juce::Colours::white.withAlpha (0.85f));
        g.setFont (14.0f);
        g.drawFittedText (TRANS ("Audio to MIDI: not available yet") + "\n" + file.getFileName(),
                          getLocalBounds().reduced (12).withTrimmedBottom (36), juce::Justification::centred, 3);
    }
    void resized() override { closeButton.setBounds (getWidth() - 92, getHeight() - 36, 80, 26); }
    bool keyPressed (const juce::KeyPress& key) override
    {
        if (key != juce::KeyPress::escapeKey || ! onClose)
            return false;
        onClose();
        return true;
    }

private:
    juce::File file;
    std::vector<PreviewNote> previewNotes;
    juce::TextButton closeButton { TRANS ("Close") };
};
