#pragma once

// Whether the standalone program runs as a native Wayland client: the
// catalogue then gets a window of its own, and the main window's title says
// which display backend it uses. Threads: message thread.

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <functional>

namespace StoreWindowing
{
// The first rule that applies: not standalone, false; "--backend=x11" or
// "--x11", false; "--backend=wayland" or "--wayland", true; else
// ZIBRO_WINDOW_BACKEND (JUCE_LINUX_BACKEND when that is unset or empty),
// trimmed, is "wayland" in any case.
inline bool isNativeWaylandStandalone (bool standalone, const juce::StringArray& arguments,
                                       const std::function<juce::String (const char*)>& environment)
{
    if (! standalone)
        return false;
    if (arguments.contains ("--backend=x11") || arguments.contains ("--x11"))
        return false;
    if (arguments.contains ("--backend=wayland") || arguments.contains ("--wayland"))
        return true;
    auto backend = environment ("ZIBRO_WINDOW_BACKEND");
    if (backend.isEmpty())
        backend = environment ("JUCE_LINUX_BACKEND");
    return backend.trim().equalsIgnoreCase ("wayland");
}

inline bool isNativeWaylandStandalone()
{
    return isNativeWaylandStandalone (juce::JUCEApplicationBase::isStandaloneApp(),
                                      juce::JUCEApplicationBase::getCommandLineParameterArray(),
                                      [] (const char* name) {
                                          const char* value = std::getenv (name);
                                          return value != nullptr ? juce::String (value) : juce::String();
                                      });
}
} // namespace StoreWindowing
