#pragma once

// The program's main window on a holder with the settings file in the home
// folder, as the program opens it. These need an X display (run under Xvfb).

#include "StandaloneFilterWindow.h"

#include "support/XServerErrors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace windowtest
{
inline bool haveDisplay()
{
    return std::getenv ("DISPLAY") != nullptr && juce::Desktop::getInstance().getDisplays().displays.size() > 0;
}

inline juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Zibro";
    options.filenameSuffix = ".settings";
    options.folderName = "~/.config";
    return options;
}

inline std::unique_ptr<ZibroShell::StandaloneFilterWindow> openWindow (juce::PropertiesFile& settings)
{
    return std::make_unique<ZibroShell::StandaloneFilterWindow> (
        "Zibro", juce::Colours::black, std::make_unique<ZibroShell::StandalonePluginHolder> (&settings));
}
} // namespace windowtest

// Windows need the framework's GUI set up, as the program's own start does.
class StandaloneWindow : public ::testing::Test
{
protected:
    StandaloneWindow() { prepareXServerForWindows(); }
    juce::ScopedJuceInitialiser_GUI gui;
};
