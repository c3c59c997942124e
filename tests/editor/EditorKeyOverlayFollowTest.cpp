// The follow-playhead key overlay: keys named upper case with modifiers
// first, and the overlay's timing after release.

#include "EditorWiringRig.h"

#include "score/PianoKeyboardComponent.h"

#include <cmath>

namespace
{
using namespace editortest;

juce::KeyPress key (int code, int mods = 0) { return juce::KeyPress (code, juce::ModifierKeys (mods), 0); }
constexpr int ctrlShift = juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier;

// The two probes stand in for the live keyboard and modifier state, so a test decides through down
// and mods what counts as held. The lambdas capture this, so the rig has to stay at one address
// while its editor can call them.
struct OverlayRig : WiringRig
{
    std::set<int> down;
    juce::ModifierKeys mods;
    OverlayRig()
    {
        e().keyDownProbe = [this] (int code) { return down.count (code) != 0; };
        e().modifierProbe = [this] { return mods; };
        // The overlay works only with follow mode on, so every test starts with it switched on.
        e().toggleFollowPlayhead();
    }
};

TEST (EditorKeyboard, OverlayNamesKeysUpperCaseWithModifiersFirst)
{
    EDITOR_NEEDS_DISPLAY();
    OverlayRig r;
    auto& e = r.e();
    // down is still empty here, so the text has to come from the press itself.
    e.keyPressed (key ('a'));
    EXPECT_EQ (e.heldKeysText, "A");

    // One second puts the first press past its 700 ms, so A does not share the text with the new
    // chord.
    r.now += 1000.0;
    r.mods = juce::ModifierKeys (ctrlShift);
    r.down = { 'x' };
    e.keyPressed (key ('x', ctrlShift));
    EXPECT_EQ (e.heldKeysText, "Ctrl + Shift + X");

    struct Name
    {
        int code;
        const char* text;
    };
    // Printable codes and named keys both go through the one lookup. The play key expects an empty
    // text.
    for (const auto& [code, text] : { Name { 8, "Backspace" }, Name { 32, "Space" }, Name { '?', "?" },
                                      Name { juce::KeyPress::pageDownKey, "Page Down" },
                                      Name { juce::KeyPress::numberPad7, "Numpad 7" },
                                      Name { juce::KeyPress::numberPadMultiply, "Numpad *" },
                                      Name { juce::KeyPress::F35Key, "F35" }, Name { juce::KeyPress::playKey, "" } })
        EXPECT_EQ (SonvaleEditor::getYoutubeShortcutKeyName (code), text) << code;
}

TEST (EditorKeyboard, OverlayGoesSevenHundredMsAfterReleasePlusUpTo120)
{
    EDITOR_NEEDS_DISPLAY();
    OverlayRig r;
    auto& e = r.e();
    r.down = { 'a' };
    e.keyPressed (key ('a'));
    r.now += 5000.0;
    e.refreshYoutubeShortcutOverlay();
    EXPECT_EQ (e.heldKeysText, "A") << "held keys stay however long";

    r.down.clear();
    // The clock is 5001 ms after the press but only 1 ms after the refresh that last saw the key
    // held.
    r.now += 1.0; // released: its press was long ago, but the text was shown a moment ago
    e.refreshYoutubeShortcutOverlay();
    EXPECT_EQ (e.heldKeysText, "A") << "within 120 ms of the last shown text";
    r.now += 121.0;
    e.refreshYoutubeShortcutOverlay();
    EXPECT_EQ (e.heldKeysText, "");

    // A tap: shown for 700 ms, then gone within 120 ms more.
    e.keyPressed (key ('b'));
    // b is never put in down, so it counts as released from the start. At exactly 700 ms it still
    // shows, so that limit is inclusive.
    r.now += 700.0;
    e.refreshYoutubeShortcutOverlay();
    EXPECT_EQ (e.heldKeysText, "B");
    r.now += 1.0;
    e.refreshYoutubeShortcutOverlay();
    EXPECT_EQ (e.heldKeysText, "B");
    // This is 821 ms after the press, just past 700 + 120.
    r.now += 120.0;
    e.refreshYoutubeShortcutOverlay();
    EXPECT_EQ (e.heldKeysText, "");

    e.keyPressed (key ('c'));
    ASSERT_EQ (e.heldKeysText, "C");
    // The clock has not moved since the press, so the empty text comes from the toggle and not
    // from a timeout.
    e.toggleFollowPlayhead();
    EXPECT_EQ (e.heldKeysText, "");
    EXPECT_TRUE (e.youtubeOverlayKeys.empty()) << "mode off clears the overlay";
}

// --- the follow-playhead view ---
} // namespace
