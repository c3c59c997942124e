#pragma once

// What the window and picture tests share: whether an X display is there, the
// folder their pictures go to, a component that counts its paints, and the
// waits of a repaint test. Header-only.

#include "support/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace zibrotest
{
inline bool haveDisplay()
{
    return std::getenv ("DISPLAY") != nullptr && ! juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}

// $<environmentVariable> when set, else the folder of that name in the working folder; made when missing.
inline juce::File shotsFolder (const char* environmentVariable, const char* defaultName)
{
    const auto env = juce::SystemStats::getEnvironmentVariable (environmentVariable, {});
    auto dir = env.isNotEmpty() ? juce::File (env) : juce::File::getCurrentWorkingDirectory().getChildFile (defaultName);
    dir.createDirectory();
    return dir;
}

// A component of type Base that counts its paints, for repaint tests.
template <typename Base>
struct PaintCounter : Base
{
    using Base::Base;
    int paints = 0;
    void paint (juce::Graphics& g) override
    {
        ++paints;
        Base::paint (g);
    }
};
// Delivers what is posted and paints what the window holding `c` has pending.
inline void settleWindow (juce::Component& c)
{
    pumpPending();
    if (auto* peer = c.getPeer())
        peer->performAnyPendingRepaintsNow();
    pumpPending();
}

// A loaded X server can send a late exposure at any moment: a repaint check
// starts once the paint count has stood still for three rounds (and is best
// tried more than once: a stray exposure does not come back each time, a
// repaint the code asks for does).
inline void waitForQuietPaints (juce::Component& c, const int& paints)
{
    for (int quiet = 0, rounds = 0; quiet < 3 && rounds < 100; ++rounds)
    {
        const int before = paints;
        settleWindow (c);
        juce::Thread::sleep (10);
        quiet = paints == before ? quiet + 1 : 0;
    }
}
} // namespace zibrotest
