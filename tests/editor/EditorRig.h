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
#include <functional>
#include <memory>
#include <utility>
#include <vector>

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

// The deferred start-up steps of the editors a test opens (OpenGL attach,
// diagnostics, crash check), held until the test fires them: no test attaches
// a GL context or meets a crash prompt by waiting.
inline std::vector<std::pair<int, std::function<void()>>>& startupSteps()
{
    static std::vector<std::pair<int, std::function<void()>>> steps;
    return steps;
}
inline void collectStartupSteps()
{
    SonvaleEditor::startupScheduler() = [] (int delayMs, std::function<void()> step) {
        startupSteps().emplace_back (delayMs, std::move (step));
    };
}
// Runs (and forgets) the collected steps of that delay; how many there were.
inline int fireStartupSteps (int delayMs)
{
    std::vector<std::function<void()>> due;
    auto& all = startupSteps();
    for (auto it = all.begin(); it != all.end();)
        if (it->first == delayMs)
        {
            due.push_back (std::move (it->second));
            it = all.erase (it);
        }
        else
            ++it;
    for (auto& step : due)
        step();
    return (int) due.size();
}

// The editor on the desktop, as a host window would hold it.
inline std::unique_ptr<SonvaleEditor> openEditor (ProcessorFacets& p)
{
    prepareXServerForWindows();
    collectStartupSteps();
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
