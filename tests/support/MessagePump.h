#pragma once

// Runs JUCE's message loop on the test thread until a condition holds. The
// time-out only guards against a hang; it never decides an outcome.

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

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

// Delivers whatever is already posted, and what that posts in turn for a few
// rounds. The queue is first in, first out, so a marker posted last arrives
// after everything before it, however slowly a loaded machine runs the loop.
inline void pumpPending()
{
    for (int round = 0; round < 3; ++round)
    {
        auto delivered = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([delivered] { delivered->store (true); });
        pumpUntil ([&] { return delivered->load(); });
    }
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
