// The audio-to-MIDI dialog over the roll's host, and the menu of an audio
// file dropped on the roll.

#include "pianoroll/PianoRollComponent.h"

#include "analysis/AudioImportDialog.h"

void PianoRollComponent::openAudioImportDialog (const juce::File& audioFile)
{
    auto& host = dialogHost();
    if (audioImportDialog != nullptr)
        if (auto* parent = audioImportDialog->getParentComponent())
            parent->removeChildComponent (audioImportDialog.get());
    audioImportDialog = std::make_unique<AudioImportDialog> (audioFile);
    juce::Component::SafePointer<PianoRollComponent> safe (this);
    auto* opened = audioImportDialog.get();
    // The dialog asks from its own button or key handler: it goes one message later.
    audioImportDialog->onClose = [safe, opened] {
        juce::MessageManager::callAsync ([safe, opened] {
            if (safe == nullptr || safe->audioImportDialog.get() != opened)
                return;
            if (auto* parent = opened->getParentComponent())
                parent->removeChildComponent (opened);
            safe->audioImportDialog.reset();
            safe->repaint();
        });
    };
    host.addAndMakeVisible (*audioImportDialog);
    audioImportDialog->setCentrePosition (host.getLocalBounds().getCentre());
    audioImportDialog->toFront (true);
}

void PianoRollComponent::handleAudioFileDrop (const juce::String& path, int x, int y)
{
    juce::PopupMenu menu;
    menu.addSectionHeader (juce::File (path).getFileName());
    menu.addItem (1, TRANS ("Audio drops onto the piano roll: not available yet"), false);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (
        juce::Rectangle<int> (x, y, 1, 1).translated (getScreenX(), getScreenY())));
}
