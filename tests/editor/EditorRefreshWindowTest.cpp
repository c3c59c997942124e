// The editor's refresh tick and its window: a restored state's view options,
// the window's icon and the window backend.

#include "EditorWiringRig.h"

#include "processor/ProjectSession.h"
#include "state/TrackListSettings.h"
#include "store/StoreWindowing.h"

#include "support/MessagePump.h"
#include "support/SpawnProgram.h"

namespace
{
using namespace editortest;

// Covers three links between the editor and its surroundings: view options travelling through a
// saved and restored processor state, the icon set on the native window, and the choice of window
// backend. The first two run the refresh tick on an open editor and need a display. The third
// calls a static function with made-up arguments and variables, so it needs neither.
TEST (EditorRefresh, ARestoredStateBringsItsViewOptionsToBothRolls)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.timerCallback();
    auto& view = r.p().getProjectSession().getViewSettings();
    view.viewShowLinks = false;
    view.viewShowGhostNotes = false;
    view.viewNoteColorMode = 4;
    juce::MemoryBlock state;
    // The state is written after the options were changed and read straight back, so the restore
    // itself carries the values that both rolls must show.
    r.p().getAudioProcessor().getStateInformation (state);
    r.p().getAudioProcessor().setStateInformation (state.getData(), (int) state.getSize());
    // Messages posted during the restore are handled before the tick that is checked.
    zibrotest::pumpPending();
    e.timerCallback();
    for (auto* roll : { &e.pianoRoll, &e.auxPianoRoll })
    {
        const auto fields = rollFields (*roll);
        EXPECT_FALSE (fields.showLinks);
        EXPECT_FALSE (fields.showGhostNotes);
        EXPECT_EQ (fields.noteColorMode, 4);
    }
    EXPECT_FALSE (e.showLinksButton.getToggleState());
    EXPECT_EQ (e.noteColorsButton.getTooltip(), "Note Colors: Prime Limit (by highest prime)");
}

// Clears the editor's record of having set the icon, so that the next tick sets it, then asks the
// X server through xprop what the window really carries.
TEST (EditorRefresh, TheNativeWindowGetsOurIconOnce)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    ASSERT_NE (e.getPeer(), nullptr);
    const auto iconOf = [&] { // the size only, not the pixels
        const auto window = "0x" + juce::String::toHexString ((juce::pointer_sized_int) e.getWindowHandle());
        // Eight bytes are enough, since _NET_WM_ICON begins with width and height as 32-bit
        // numbers.
        const auto text = zibrotest::runProgram ({ "xprop", "-len", "8", "-id", window.toStdString(), "_NET_WM_ICON" });
        // If xprop gives no result, this text fails the icon check below and appears in its
        // message.
        return text ? juce::String (*text) : juce::String ("no xprop");
    };
    e.refreshCache.iconSet = false;
    e.timerCallback();
    EXPECT_TRUE (e.refreshCache.iconSet);
    const auto icon = iconOf();
    EXPECT_TRUE (icon.contains ("Icon (256 x 256)")) << icon.substring (0, 200);
}

TEST (EditorRefresh, TheWindowBackendIsReadFromTheArgumentsThenTheEnvironment)
{
    struct Case
    {
        const char* name;
        bool standalone;
        juce::StringArray arguments;
        juce::String zibro, juceBackend;
        bool wayland;
    };
    // Each row pits sources against each other. A plug-in stays off Wayland though argument and
    // variable both ask for it; --x11 beats --wayland beside it; --wayland beats a variable saying
    // x11; and our variable saying x11 beats JUCE's saying wayland.
    const Case cases[] = {
        { "plug-in", false, { "--wayland" }, "wayland", "", false },
        { "x11 argument wins", true, { "--x11", "--wayland" }, "wayland", "", false },
        { "backend=x11", true, { "--backend=x11" }, "wayland", "", false },
        { "wayland argument", true, { "--backend=wayland" }, "", "", true },
        { "short wayland argument", true, { "--wayland" }, "x11", "", true },
        { "our variable, trimmed, any case", true, {}, "  WayLand ", "", true },
        { "our variable says x11", true, {}, "x11", "wayland", false },
        { "JUCE's when ours is empty", true, {}, "", "wayland", true },
        { "nothing set", true, {}, "", "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Stands in for the environment, so variables set on the machine running the test cannot
        // change the result.
        const auto env = [&] (const char* name) {
            return juce::String (name) == "ZIBRO_WINDOW_BACKEND" ? c.zibro
                   : juce::String (name) == "JUCE_LINUX_BACKEND" ? c.juceBackend
                                                                  : juce::String();
        };
        EXPECT_EQ (StoreWindowing::isNativeWaylandStandalone (c.standalone, c.arguments, env), c.wayland);
    }
}
} // namespace
