// The rigs' helpers, compiled once for all editor tests.

#include "EditorWiringRig.h"

#include "processor/TrackSettings.h"
#include "shell/ZibroSplash.h"

#include "support/MessagePump.h"
#include "support/ScopedTempHome.h"
#include "support/XServerErrors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

namespace editortest
{
bool haveDisplay()
{
    // The variable is tested first, so without DISPLAY the JUCE desktop is not even created. A
    // server that reports no displays counts as none too.
    return std::getenv ("DISPLAY") != nullptr && juce::Desktop::getInstance().getDisplays().displays.size() > 0;
}

ProcessorFlavour flavourOf (bool standalone)
{
    return standalone ? ProcessorFlavour::standaloneProgram() : ProcessorFlavour::pluginIn ("/usr/bin/some-host");
}

// home is declared before p and so is built first: the processor starts up with the temporary home
// already in place.
ProcessorRig::ProcessorRig (bool standalone)
    : home (std::make_unique<zibrotest::ScopedTempHome>()), p (createProcessor (flavourOf (standalone)))
{
}

ProcessorRig::~ProcessorRig()
{
    // The processor goes first, then the messages still queued are run, while the temporary home
    // still exists; home is destroyed after this body.
    p.reset();
    zibrotest::pumpPending();
}

std::vector<std::pair<int, std::function<void()>>>& startupSteps()
{
    // One list for the whole test process: steps that are not fired stay in it after their editor
    // has closed.
    static std::vector<std::pair<int, std::function<void()>>> steps;
    return steps;
}

void collectStartupSteps()
{
    SonvaleEditor::startupScheduler() = [] (int delayMs, std::function<void()> step) {
        startupSteps().emplace_back (delayMs, std::move (step));
    };
}

int fireStartupSteps (int delayMs)
{
    // Due steps are moved out before any runs, because a step may schedule another, and that would
    // grow the list while it is being walked. With delays 100, 500 and 100 collected, firing 100
    // runs two in their order, returns 2 and keeps the 500 one.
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

std::unique_ptr<SonvaleEditor> openEditor (ProcessorFacets& p)
{
    prepareXServerForWindows();
    // Must come before the editor is constructed, or its start-up steps would go to whatever
    // scheduler was set before.
    collectStartupSteps();
    auto editor = std::make_unique<SonvaleEditor> (p);
    editor->addToDesktop (juce::ComponentPeer::windowIsResizable);
    editor->setVisible (true);
    return editor;
}

void closeEditor (ProcessorFacets& p, std::unique_ptr<SonvaleEditor>& editor)
{
    // Needs the editor still alive, so it precedes the reset, which leaves the caller's pointer
    // null.
    p.getAudioProcessor().editorBeingDeleted (editor.get());
    editor.reset();
}

// Adds tracks until there are at least n and returns the ids of all: with one track and n of 3 it
// adds two, but with five it returns five.
std::vector<int> WiringRig::trackIds (int n)
{
    while ((int) tracks().getTracks().size() < n)
        tracks().addTrack (false);
    std::vector<int> ids;
    for (const auto& t : tracks().getTracks())
        ids.push_back (t.id);
    return ids;
}

void dropSplash (juce::Component& editor)
{
    // Walks backwards because deleting a child removes it from its parent and shifts the later
    // indices down.
    for (int i = editor.getNumChildComponents(); --i >= 0;)
        if (auto* splash = dynamic_cast<ZibroSplash*> (editor.getChildComponent (i)))
            delete splash;
}

bool itemEnabled (const juce::PopupMenu& menu, int id)
{
    // Looks at the top level of the menu; items inside submenus are not searched.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID == id)
            return it.getItem().isEnabled;
    // Records a test failure, so a missing item is not mistaken for a disabled one.
    ADD_FAILURE() << "no item " << id;
    return false;
}
} // namespace editortest
