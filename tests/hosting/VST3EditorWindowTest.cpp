// The plug-in editor window around the gain fixture (loaded in process).
// Needs an X display (run under Xvfb); the window tests skip without one.
// With ZIBRO_TEST_HOLD_WINDOW_MS set, the first test keeps its window up that
// long, so it can be looked at (xdotool search --name, import -window).
#include "hosting/VST3EditorWindow.h"

#include "theme/ColorPalette.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/XServerErrors.h"

namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadGain()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    if (found.isEmpty())
        return nullptr;
    juce::String error;
    return format.createInstanceFromDescription (*found[0], 48000.0, 256, error);
}

struct ScopedEnv
{
    ScopedEnv (const char* name, const char* value) : name (name)
    {
        if (const char* old = std::getenv (name))
            previous = old;
        ::setenv (name, value, 1);
    }
    ~ScopedEnv()
    {
        if (previous.has_value())
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }
    const char* name;
    std::optional<std::string> previous;
};

bool isGeneric (juce::DocumentWindow& window)
{
    return dynamic_cast<juce::GenericAudioProcessorEditor*> (window.getContentComponent()) != nullptr;
}
} // namespace

TEST (VST3EditorWindowTitle, NamesPluginTrackAndEffectOneBased)
{
    struct Case
    {
        int track, effect;
        const char* title;
    };
    const Case cases[] = {
        { 0, -1, "Plugin Editor - Track 1" },
        { 4, 2, "Plugin Editor - Track 5 [FX 3]" },
        { -1, 0, "Plugin Editor - Track 0 [FX 1]" }, // first effect of the master chain
    };
    for (const auto& c : cases)
        EXPECT_EQ (VST3EditorWindow::buildTitle (nullptr, c.track, c.effect), juce::String (c.title));
}

// Once a hosted plug-in's own editor has run in this process, the leak checker's
// tracer faults at exit on a thread-local record it keeps for a module (a fault
// of the sanitizer runtime, not a leak: the same tests pass in other builds of
// this binary). ctest runs each test in its own process, so only those
// processes skip the check at exit.
namespace
{
bool pluginEditorRan = false;
} // namespace

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __lsan_is_turned_off()
{
    return pluginEditorRan ? 1 : 0;
}
#endif

class VST3EditorWindowTest : public ::testing::Test
{
protected:
    VST3EditorWindowTest()
    {
        prepareXServerForWindows();
        pluginEditorRan = true;
    }

    bool haveDisplay()
    {
        return std::getenv ("DISPLAY") != nullptr && juce::Desktop::getInstance().getDisplays().displays.size() > 0;
    }

    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_F (VST3EditorWindowTest, ShowsThePluginsOwnEditorInAVisibleWindow)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no display";
    auto plugin = loadGain();
    ASSERT_NE (plugin, nullptr);
    {
        VST3EditorWindow window (plugin.get(), 1, -1, nullptr, false, false);
        EXPECT_EQ (window.getName(), "ZibroFixtureGain - Track 2");
        EXPECT_TRUE (window.isVisible());
        EXPECT_TRUE (window.isOnDesktop());
        EXPECT_TRUE (window.isUsingNativeTitleBar());
        EXPECT_FALSE (window.isAlwaysOnTop());
        EXPECT_TRUE (window.isResizable());
        auto* editor = window.getContentComponent();
        ASSERT_NE (editor, nullptr);
        EXPECT_FALSE (isGeneric (window));
        EXPECT_EQ (plugin->getActiveEditor(), editor);
        EXPECT_EQ (window.getBackgroundColour(), ColorPalette::surfaceTabBtn);

        if (const char* hold = std::getenv ("ZIBRO_TEST_HOLD_WINDOW_MS"))
        {
            const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) std::atoi (hold);
            while (juce::Time::getMillisecondCounter() < until)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }
    }
    EXPECT_EQ (plugin->getActiveEditor(), nullptr) << "the editor goes with the window";
}

TEST_F (VST3EditorWindowTest, GenericEditorWhenAskedForOrForced)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no display";
    auto plugin = loadGain();
    ASSERT_NE (plugin, nullptr);
    struct Case
    {
        const char* label;
        const char* forceValue; // null: unset
        bool useGeneric, expectGeneric;
    };
    const Case cases[] = {
        { "own editor", nullptr, false, false },
        { "empty variable does not force", "", false, false },
        { "preference", nullptr, true, true },
        { "variable set to 0 forces", "0", false, true },
        { "variable set to 1 forces", "1", false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        std::optional<ScopedEnv> env;
        if (c.forceValue != nullptr)
            env.emplace ("ZIBRO_FORCE_GENERIC_PLUGIN_EDITORS", c.forceValue);
        else
            ::unsetenv ("ZIBRO_FORCE_GENERIC_PLUGIN_EDITORS");
        VST3EditorWindow window (plugin.get(), 0, 3, nullptr, true, c.useGeneric);
        EXPECT_EQ (isGeneric (window), c.expectGeneric);
        EXPECT_TRUE (window.isAlwaysOnTop());
        EXPECT_EQ (window.getName(), "ZibroFixtureGain - Track 1 [FX 4]");
        ASSERT_NE (window.getContentComponent(), nullptr);
        EXPECT_EQ (window.getContentComponent()->getWidth(), window.getWidth() - window.getBorderThickness().getLeftAndRight()
                                                                 - window.getContentComponentBorder().getLeftAndRight());
    }
}

TEST_F (VST3EditorWindowTest, CloseButtonRunsTheActionOnceDeletingFromCodeRunsNone)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no display";
    auto plugin = loadGain();
    ASSERT_NE (plugin, nullptr);

    int closes = 0;
    auto* window = new VST3EditorWindow (plugin.get(), 2, -1, [&] { ++closes; }, false, false);
    juce::Component::SafePointer<VST3EditorWindow> weak (window);
    window->closeButtonPressed();
    EXPECT_EQ (closes, 1);
    EXPECT_EQ (weak.getComponent(), nullptr) << "the window deletes itself";
    EXPECT_EQ (plugin->getActiveEditor(), nullptr);

    auto owned = std::make_unique<VST3EditorWindow> (plugin.get(), 2, -1, [&] { ++closes; }, false, false);
    owned.reset();
    EXPECT_EQ (closes, 1);

    // Without an instance: no content, never shown.
    VST3EditorWindow empty (nullptr, 0, -1, nullptr, false, false);
    EXPECT_EQ (empty.getContentComponent(), nullptr);
    EXPECT_FALSE (empty.isVisible());
}
