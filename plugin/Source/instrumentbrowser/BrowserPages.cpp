/*
 * Builds the plain text page the browser shows for a source without presets to list, and hands
 * ownership to the caller.
 */
#include "instrumentbrowser/BrowserPages.h"

#include "instrumentbrowser/BrowserContainer.h"

#include "model/Track.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackList.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

namespace InstrumentBrowser
{
std::unique_ptr<juce::Component> makeNotePage (const juce::String& text, int width, int height, const juce::String& pageId)
{
    // The label is a member because addAndMakeVisible takes no ownership; it goes with the page.
    // Its bounds are set once from the given width and do not follow a later resize.
    struct NotePage : juce::Component
    {
        juce::Label label;
    };
    auto page = std::make_unique<NotePage>();
    page->setComponentID (pageId);
    page->setSize (width, height);
    page->label.setText (text, juce::dontSendNotification);
    page->label.setFont (ui::font (12.0f));
    page->label.setColour (juce::Label::textColourId, ColorPalette::textSecondary);
    page->label.setJustificationType (juce::Justification::centred);
    page->label.setBounds (0, 20, width, 60);
    page->addAndMakeVisible (page->label);
    return page;
}
} // namespace InstrumentBrowser
