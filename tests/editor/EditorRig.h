#pragma once

// A processor of either flavour in a temporary home, and the main editor on
// it, shown on the desktop the way a host or the program's window shows it.

#include "editor/PluginEditor.h"
#include "processor/ProcessorFacets.h"

#include "support/MessagePump.h"
#include "support/ScopedTempHome.h"
#include "support/XServerErrors.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace editortest
{
inline bool haveDisplay()
{
    return std::getenv ("DISPLAY") != nullptr && juce::Desktop::getInstance().getDisplays().displays.size() > 0;
}

#define EDITOR_NEEDS_DISPLAY()                                                                                         \
    if (! editortest::haveDisplay())                                                                                   \
    GTEST_SKIP() << "needs an X display (xvfb-run)"


inline ProcessorFlavour flavourOf (bool standalone)
{
    return standalone ? ProcessorFlavour::standaloneProgram() : ProcessorFlavour::pluginIn ("/usr/bin/some-host");
}

struct ProcessorRig
{
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> p;

    explicit ProcessorRig (bool standalone) : p (createProcessor (flavourOf (standalone))) {}
    ~ProcessorRig()
    {
        p.reset();
        zibrotest::pumpPending();
    }
};

// The editor on the desktop, as a host window would hold it.
inline std::unique_ptr<SonvaleEditor> openEditor (ProcessorFacets& p)
{
    prepareXServerForWindows();
    auto editor = std::make_unique<SonvaleEditor> (p);
    editor->addToDesktop (juce::ComponentPeer::windowIsResizable);
    editor->setVisible (true);
    return editor;
}

// Destroyed the way a host does it: the processor is told first.
inline void closeEditor (ProcessorFacets& p, std::unique_ptr<SonvaleEditor>& editor)
{
    p.getAudioProcessor().editorBeingDeleted (editor.get());
    editor.reset();
}
} // namespace editortest
