#pragma once

// Runs JUCE's message loop on the test thread until a condition holds. The
// time-out only guards against a hang; it never decides an outcome.

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <functional>

namespace zibrotest
{
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 30000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

// Delivers whatever is already posted.
inline void pumpPending()
{
    for (int i = 0; i < 20; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
}

inline void savePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace zibrotest
