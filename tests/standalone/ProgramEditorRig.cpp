/*
 * Builds the program's real window for tests and takes it down again in a fixed order. The
 * constructor installs the main editor maker, opens settings under a temporary home and hands a
 * holder to the window; the accessors then reach the editor and processor through that window.
 * Calls that depend on the display or on layout pump messages before they return.
 */
#include "ProgramEditorRig.h"

#include "StandaloneFilterWindow.h"

#include "editor/PluginEditor.h"
#include "processor/MainEditorMaker.h"
#include "processor/ProcessorFacets.h"
#include "support/MessagePump.h"
#include "support/ScopedTempHome.h"
#include "support/XServerErrors.h"

#include <cstdlib>

namespace zibrotest
{
bool haveDisplay()
{
    // The variable is tested first, so the Desktop is not queried when DISPLAY is unset.
    return std::getenv ("DISPLAY") != nullptr && juce::Desktop::getInstance().getDisplays().displays.size() > 0;
}

// Members are destroyed in reverse order: the window before the settings its holder points to, and
// the home last. The previous maker is captured here, before the constructor body installs
// another.
struct ProgramWindow::Parts
{
    ScopedTempHome home;
    MainEditorMaker previousMaker = getMainEditorMaker();
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<ZibroShell::StandaloneFilterWindow> window;
};

ProgramWindow::ProgramWindow() : parts (std::make_unique<Parts>())
{
    prepareXServerForWindows();
    // As the program's entry point and its application object do.
    SonvaleEditor::installAsMainEditor();
    juce::PropertiesFile::Options options;
    options.applicationName = "Zibro";
    options.filenameSuffix = ".settings";
    options.folderName = "~/.config";
    parts->settings = std::make_unique<juce::PropertiesFile> (options);
    const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    parts->window = std::make_unique<ZibroShell::StandaloneFilterWindow> (
        "Zibro", background, std::make_unique<ZibroShell::StandalonePluginHolder> (parts->settings.get()));
    parts->window->setVisible (true);
    pumpPending();
}

ProgramWindow::~ProgramWindow()
{
    // The window goes while its settings and home still exist, and messages left by its teardown
    // are dispatched before the earlier maker is put back.
    parts->window.reset();
    pumpPending();
    setMainEditorMaker (parts->previousMaker);
}

ZibroShell::StandaloneFilterWindow& ProgramWindow::window() { return *parts->window; }

SonvaleEditor& ProgramWindow::editor()
{
    auto* holder = parts->window->getPluginHolder();
    auto* editor = dynamic_cast<SonvaleEditor*> (holder->getProcessor()->getActiveEditor());
    jassert (editor != nullptr);
    return *editor;
}

ProcessorFacets& ProgramWindow::processor() { return editor().getProcessor(); }

void ProgramWindow::resizeWindow (int width, int height)
{
    parts->window->setSize (width, height);
    pumpPending();
}

bool ProgramWindow::focusWindow()
{
    auto* peer = parts->window->getPeer();
    if (peer == nullptr)
        return false;
    parts->window->toFront (true);
    peer->grabFocus();
    // Focus is granted by the display through events, so this pumps for up to 3000 ms and returns
    // false if it never arrives.
    return pumpUntil ([peer] { return peer->isFocused(); }, 3000);
}
} // namespace zibrotest
