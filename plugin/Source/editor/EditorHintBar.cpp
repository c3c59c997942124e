// The hint bar's texts and the chord windows. The hover texts of the toolbar
// and the chord, JI-chord, score and lattice panels are stand-ins so far: the
// switches are kept and the panels shown or hidden in place.

#include "editor/PluginEditor.h"

#include "lattice/LatticeFloatingPanel.h"

#include "chordpanel/ChordPanelComponent.h"
#include "jichordpanel/JIChordPanelComponent.h"
#include "pianoroll/PianoRollComponent.h"
#include "settings/ShortcutManager.h"

namespace
{
// Shows one text in the hint bar while the pointer is over its control.
class HintHover : public juce::MouseListener
{
public:
    HintHover (SonvaleEditor& e, juce::String hintText) : editor (e), text (std::move (hintText)) {}
    void mouseEnter (const juce::MouseEvent&) override { editor.hintBar.setHint (text, {}); }
    void mouseExit (const juce::MouseEvent&) override
    {
        editor.hintBar.setHint (editor.hintOverrideTitle, editor.hintOverrideSegments);
    }

private:
    SonvaleEditor& editor;
    juce::String text;
};
} // namespace

void SonvaleEditor::setHintOverride (const juce::String& title, std::vector<HintBarComponent::Segment> segments)
{
    hintOverrideTitle = title;
    hintOverrideSegments = std::move (segments);
    hintBar.setHint (hintOverrideTitle, hintOverrideSegments);
}

void SonvaleEditor::clearHintOverride()
{
    hintOverrideTitle.clear();
    hintOverrideSegments.clear();
    hintBar.setHint ({}, {});
}

juce::String SonvaleEditor::formatToolbarHint (const juce::String& title, const juce::String& description,
                                               const juce::String& actionId, const ShortcutManager& shortcuts)
{
    auto text = TRANS (title) + ": " + TRANS (description);
    if (actionId.isNotEmpty())
        if (const auto* binding = shortcuts.findBinding (actionId))
            if (const auto& key = binding->effective(); key.isSet())
                text << " (" << ShortcutManager::keyPressToString (key) << ")";
    return text;
}

void SonvaleEditor::setupToolbarHintHovers()
{
    for (auto& hover : hintHovers)
        for (auto* child : getChildren())
            child->removeMouseListener (hover.get());
    hintHovers.clear();
    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getTooltip().isNotEmpty())
        {
            hintHovers.push_back (std::make_unique<HintHover> (*this, button->getTooltip()));
            button->addMouseListener (hintHovers.back().get(), false);
        }
}

void SonvaleEditor::setChordWindowShown (bool shown)
{
    chordWindowShown = shown;
    chordPanel.setVisible (shown);
    chordPanelButton.setToggleState (shown, juce::dontSendNotification);
}

void SonvaleEditor::setJIChordWindowShown (bool shown)
{
    jiChordWindowShown = shown;
    jiChordPanel.setVisible (shown);
    jiChordButton.setToggleState (shown, juce::dontSendNotification);
}

void SonvaleEditor::setScoreNotationVisible (bool shown)
{
    scoreNotationShown = shown;
    scoreViewButton.setToggleState (shown, juce::dontSendNotification);
}

void SonvaleEditor::setLatticeVisible (bool shown)
{
    latticeShown = shown;
    if (latticePanel == nullptr && shown)
    {
        auto panel = std::make_unique<LatticeFloatingPanel> (processor);
        auto& view = panel->getView();
        view.selectionProvider = [this] { return pianoRoll.selectedNoteIds; };
        view.onNoteClicked = [this] (int noteId, bool additive) {
            if (! additive)
                pianoRoll.selectedNoteIds.clear();
            pianoRoll.selectedNoteIds.insert (noteId);
            pianoRoll.repaint();
            if (pianoRoll.onSelectionChanged)
                pianoRoll.onSelectionChanged();
        };
        panel->onClose = [this] { setLatticeVisible (false); };
        addChildComponent (*panel);
        panel->setBounds (LatticeFloatingPanel::placementIn (getLocalBounds()));
        latticePanel = std::move (panel);
    }
    if (latticePanel != nullptr)
    {
        latticePanel->setVisible (shown);
        if (shown)
        {
            latticePanel->toFront (false);
            static_cast<LatticeFloatingPanel&> (*latticePanel).getView().grabKeyboardFocus();
        }
    }
    latticeButton.setToggleState (shown, juce::dontSendNotification);
}
