/*
 * Runs the desktop program from launch to exit. initialise builds either a window that owns the
 * plug-in holder or, without a display, a bare holder; both use the same settings file. Signals
 * are turned into systemRequestedQuit, which stores the processor state and clears modal dialogs
 * before it quits. shutdown then releases the signal pipe, destroys holder and window, waits for
 * plug-in loads, and writes the settings last.
 */
#include "StandaloneFilterApp.h"

#include "processor/PluginHosting.h"
#include "shell/CapsLockHelper.h"
#include "shell/ShellVersion.h"

namespace ZibroShell
{
StandaloneFilterApp::StandaloneFilterApp()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Zibro";
    options.filenameSuffix = ".settings";
    // With JUCE's rules on Linux these options give the file ~/.config/Zibro.settings.
    options.folderName = "~/.config";
    appProperties.setStorageParameters (options);
}

StandaloneFilterApp::~StandaloneFilterApp()
{
    headlessHolder.reset();
    mainWindow.reset();
}

const juce::String StandaloneFilterApp::getApplicationName()
{
    return productName;
}

const juce::String StandaloneFilterApp::getApplicationVersion()
{
    return productVersion;
}

void StandaloneFilterApp::initialise (const juce::String&)
{
    // Done before the branch, so windowed and headless runs both answer the signals.
    installQuitSignals();
    auto* settings = appProperties.getUserSettings();
    if (juce::Desktop::getInstance().getDisplays().displays.size() > 0)
    {
        const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (
            juce::ResizableWindow::backgroundColourId);
        mainWindow.reset();
        mainWindow = std::make_unique<StandaloneFilterWindow> ("Zibro", background,
                                                               std::make_unique<StandalonePluginHolder> (settings));
        mainWindow->setVisible (true);
        return;
    }
    mainWindow.reset();
    headlessHolder = std::make_unique<StandalonePluginHolder> (settings);
}

void StandaloneFilterApp::installQuitSignals()
{
    // JUCE's own SIGINT handler quits without asking the application, and
    // SIGTERM has none: both go through systemRequestedQuit instead.
    if (! quitSignals.install())
        return;
    juce::LinuxEventLoop::registerFdCallback (quitSignals.readFd(),
                                              [this] (int)
                                              {
                                                  // An empty drain means no signal was read, so the
                                                  // wake-up is ignored.
                                                  if (quitSignals.drain().empty())
                                                      return;
                                                  if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                      app->systemRequestedQuit();
                                              });
}

void StandaloneFilterApp::systemRequestedQuit()
{
    if (headlessHolder != nullptr)
        headlessHolder->savePluginState();
    if (mainWindow != nullptr)
        if (auto* holder = mainWindow->getPluginHolder())
            holder->savePluginState();

    // When a modal component was open, cancelling it only starts its dismissal. The quit is asked
    // for again 100 ms later, once the message loop has run, and that second pass stores the state
    // once more. The lambda looks the application up afresh instead of holding on to this object.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay (100,
                                     []
                                     {
                                         if (auto* app = juce::JUCEApplicationBase::getInstance())
                                             app->systemRequestedQuit();
                                     });
        return;
    }
    quit();
}

void StandaloneFilterApp::shutdown()
{
    if (quitSignals.isInstalled())
    {
        // The callback is removed while the descriptor is still the pipe's own; uninstall comes
        // after.
        juce::LinuxEventLoop::unregisterFdCallback (quitSignals.readFd());
        quitSignals.uninstall();
    }
    headlessHolder.reset();
    mainWindow.reset();
    // Plug-in loads still running use JUCE: they end before the process tears
    // JUCE down (each is bounded by the worker's start and request time-outs).
    for (int waited = 0; waited < 15000 && PluginHosting::getHostedLoadsInFlight() > 0; waited += 20)
        juce::Thread::sleep (20);
    // The editor's poller must not outlive the code it runs.
    CapsLockHelper::shutdown();
    // Must follow the destruction of the window, whose destructor puts its placement into these
    // settings.
    appProperties.saveIfNeeded();
}
} // namespace ZibroShell
