#pragma once

// A real processor in a temporary home and a parent component standing for
// the editor, with the browser's remembered geometry reset. The bodies are in
// EffectBrowserRig.cpp.

#include "effectbrowser/BrowserContainer.h"
#include "effectbrowser/BrowserOverlay.h"
#include "effectbrowser/EffectBrowser.h"
#include "processor/ProcessorFacets.h"
#include "support/ScopedTempHome.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace effectbrowsertest
{
struct Rig
{
    explicit Rig (int parentWidth = 1200, int parentHeight = 800);
    ~Rig();

    ProcessorFacets& p() { return *processor; }
    EffectBrowser::BrowserOverlay* open (bool noteEffects = false);
    EffectBrowser::BrowserOverlay* overlay() { return EffectBrowser::findOpen (&parent); }
    EffectBrowser::BrowserContainer& container();
    void putOnDesktop();
    // A description put straight into the scanner's list.
    void addPlugin (const juce::PluginDescription& d);

    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> processor;
    juce::Component parent;
    std::vector<EffectBrowser::EffectSelection> selections;
};

juce::PluginDescription plugin (const juce::String& name, const juce::String& manufacturer, const juce::String& category,
                                bool instrument = false);
// Every category button's id, with its label and count: "id|label|count".
juce::StringArray column (const EffectBrowser::BrowserContainer& c);
// The ids of the toggled category buttons.
juce::StringArray toggled (const EffectBrowser::BrowserContainer& c);
} // namespace effectbrowsertest
