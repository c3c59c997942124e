// main() for test binaries whose tests need JUCE's message thread: the test
// thread is it, and tests that drive timers or async updates pump it themselves.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#endif

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
#if defined(__SANITIZE_ADDRESS__)
    // Mesa's software GL driver keeps one-time allocations for the process's
    // life and is unloaded when the display closes; unloaded, the leak check
    // cannot name it to match its suppression. Kept loaded, it can.
    dlopen ("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
#endif
    juce::MessageManager::getInstance();
    // The desktop asks a child program for the dark-mode setting when first
    // made: made now, while this is the only thread, that fork is safe (a
    // fork among allocating threads can hang in the sanitizers' allocator).
    if (std::getenv ("DISPLAY") != nullptr)
        juce::Desktop::getInstance();
    const int result = RUN_ALL_TESTS();
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
    return result;
}
