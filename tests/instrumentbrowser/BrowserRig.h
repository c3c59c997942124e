#pragma once

// A real processor in a temporary home, a parent component standing for the
// editor, and the browser's clock stepped by the test. The bodies are in
// BrowserRig.cpp, so each test file pays only for its own.

#include "instrumentbrowser/BrowserContainer.h"
#include "instrumentbrowser/BrowserOverlay.h"
#include "instrumentbrowser/InstrumentBrowser.h"
#include "processor/ProcessorFacets.h"
#include "support/ScopedTempHome.h"
#include "support/SteppedBrowserClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

namespace Sonvale
{
struct Track;
}

namespace browsertest
{
bool haveDisplay();

#define BROWSER_NEEDS_DISPLAY()                                                                                        \
    if (! browsertest::haveDisplay())                                                                                  \
    GTEST_SKIP() << "needs an X display (xvfb-run)"

struct Rig
{
    explicit Rig (int parentWidth = 1200, int parentHeight = 800);
    ~Rig();

    ProcessorFacets& p() { return *processor; }
    // Opens the browser over the parent, half a second after the last opening.
    InstrumentBrowser::BrowserOverlay* open (int trackId, juce::Point<int> position = { -1, -1 });
    InstrumentBrowser::BrowserOverlay* overlay() { return InstrumentBrowser::findOpen (&parent); }
    InstrumentBrowser::BrowserContainer& container();
    // The parent on the desktop, as the editor's window holds it.
    void putOnDesktop();

    int trackId (int index);
    Sonvale::Track& track (int id);
    // A second track; its id.
    int addTrack();
    // The registry rescanned (the system's banks and the temporary home's folders).
    void scanSoundfonts();
    // Small generated banks at these paths in the sound-font folder, then the rescan.
    void addBanks (std::initializer_list<const char*> relativePaths);

    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> processor;
    zibrotest::SteppedBrowserClock clock;
    juce::Component parent;
};

// Every sidebar row's component id, top to bottom.
juce::StringArray sidebarIds (const InstrumentBrowser::BrowserContainer& c);
juce::Component* sidebarRow (const InstrumentBrowser::BrowserContainer& c, const juce::String& id);
// The id of the page the content viewport shows ("" for none).
juce::String pageId (const InstrumentBrowser::BrowserContainer& c);
// A click on a sidebar button, as the mouse gives it.
void clickRow (InstrumentBrowser::BrowserContainer& c, const juce::String& id);
} // namespace browsertest
