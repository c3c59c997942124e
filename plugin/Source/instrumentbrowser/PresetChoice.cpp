/*
 * Turns a click on a preset entry into a change of the track's sound. makePresetEntry builds the
 * entry and binds a PresetChoice into its click; choosePreset later works from that choice, whose
 * safe pointers read null once the container or anchor is gone. Hovering the entry may already
 * have swapped the track's sound, so the choice has to settle that pending swap as well as set the
 * preset.
 */
#include "instrumentbrowser/PresetChoice.h"

#include "instrumentbrowser/BrowserContainer.h"
#include "instrumentbrowser/BrowserOverlay.h"
#include "instrumentbrowser/PreviewButton.h"

#include "model/Track.h"
#include "preferences/UserPreferences.h"
#include "processor/NotePreviews.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackList.h"
#include "processor/UserSettings.h"
#include "sampler/SoundfontSynth.h"
#include "theme/ColorPalette.h"

namespace InstrumentBrowser
{
// Takes the choice by value: closing the browser may destroy the entry and, with it, the click
// handler that holds the original.
void choosePreset (PresetChoice choice)
{
    auto* c = choice.container.getComponent();
    auto* p = c != nullptr ? c->liveProcessor() : nullptr;
    if (p == nullptr)
        return;
    // With the flag cleared, PreviewButton::restoreOriginalIfNeeded returns at once, so the
    // pointer leaving the entry later does not undo the choice.
    PreviewButton::hoverSwapped = false;
    p->getNotePreviews().stopAllPreviews();
    auto& instruments = p->getTrackInstruments();
    if (p->getTrackList().trackIndexForId (choice.trackId) >= 0)
    {
        instruments.setTrackSynthType (choice.trackId, Sonvale::SynthType::SoundFont);
        instruments.setTrackInstrument (choice.trackId, choice.soundfontName, choice.presetIndex);
        if (auto* anchor = choice.anchor.getComponent())
            anchor->repaint();
    }
    else if (choice.internalWithoutTarget)
    {
        instruments.getSoundfontSynth().setPreset (choice.presetIndex);
        if (choice.onInstrumentChanged)
            choice.onInstrumentChanged();
    }
    if (choice.closeBrowser)
    {
        if (auto* overlay = c->findParentComponentOfClass<BrowserOverlay>())
            overlay->runClose();
    }
    else if (auto* modal = juce::Component::getCurrentlyModalComponent())
        modal->exitModalState (0);
}

std::unique_ptr<PreviewButton> makePresetEntry (ProcessorFacets& processor, const juce::String& text, bool current,
                                                PresetChoice choice)
{
    auto button = std::make_unique<PreviewButton> (text, &processor, choice.presetIndex, choice.soundfontName, choice.trackId);
    auto& preferences = processor.getUserSettings().getUserPreferences();
    button->isFavorite = preferences.isFavorite (choice.soundfontName, choice.presetIndex);
    button->setColour (juce::TextButton::buttonColourId, current ? ColorPalette::selectedButton : ColorPalette::surfaceButton);
    button->setColour (juce::TextButton::textColourOffId, current ? juce::Colours::white : ColorPalette::textSecondary);
    auto* raw = button.get();
    // The handler keeps the processor by reference, so it reads this shared flag before using it;
    // the flag itself outlives the processor.
    const auto alive = processor.getAliveFlag();
    button->onToggleFavorite = [raw, alive, &processor, name = choice.soundfontName, preset = choice.presetIndex] {
        if (! alive->load())
            return;
        auto& prefs = processor.getUserSettings().getUserPreferences();
        prefs.toggleFavorite (name, preset);
        raw->isFavorite = prefs.isFavorite (name, preset);
        raw->repaint();
    };
    button->onClick = [choice] { choosePreset (choice); };
    return button;
}
} // namespace InstrumentBrowser
