// The shortcut table: the shipped keys row by row (kept here as data, apart
// from the code that installs them), key matching and the key texts.

#include "settings/ShortcutManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// One expected row of the shipped table, compared field by field in EveryRowAsShippedInOrder.
// Codes and flags are plain numbers, so a default changed in ShortcutManager fails the test rather
// than moving along with it.
struct DefaultRow
{
    const char* id;
    const char* name;
    const char* category;
    const char* shownAs;
    // Letters are stored as their capital, 76 for L, and 0 means the action ships without a key.
    // JUCE sets the codes of named keys per platform, so large values such as 268435711 for Delete
    // are those of a Linux build.
    int keyCode;
    // Sum of JUCE's flag bits, Shift 1, Ctrl 2 and Alt 4: Ctrl+Shift+Z has 3 and Ctrl+Alt+D has 6.
    int modifiers;
};

// In registration order.
const DefaultRow defaultRows[] = {
    { "tool_pointer", "Pointer Tool", "Tools", "1", 49, 0 },
    { "tool_timesel", "Time Selection Tool", "Tools", "2", 50, 0 },
    { "tool_pen", "Pen Tool", "Tools", "3", 51, 0 },
    { "tool_eraser", "Eraser Tool", "Tools", "4", 52, 0 },
    { "tool_knife", "Knife Tool", "Tools", "5", 53, 0 },
    { "tool_pitchbend", "Pitch Bend Tool", "Tools", "6", 54, 0 },
    { "tool_drawbend", "Draw Bend Tool", "Tools", "7", 55, 0 },
    { "tool_vibrato", "Toggle Vibrato", "Tools", "V", 86, 0 },
    { "tool_drawpitch", "Draw Pitch Tool", "Tools", "(none)", 0, 0 },
    { "tool_erasepitch", "Erase Pitch Tool", "Tools", "(none)", 0, 0 },
    { "tool_freezepitch", "Freeze Pitch Tool", "Tools", "(none)", 0, 0 },
    { "tool_vpe_formant", "VPE Formant Tool", "Tools", "(none)", 0, 0 },
    { "tool_vpe_amplitude", "VPE Amplitude Tool", "Tools", "(none)", 0, 0 },
    { "tool_vpe_time", "VPE Time Tool", "Tools", "(none)", 0, 0 },
    { "tool_vpe_split", "VPE Split Tool", "Tools", "(none)", 0, 0 },
    { "tool_vpe_heal", "VPE Heal Tool", "Tools", "(none)", 0, 0 },
    { "tool_vpe_transition", "VPE Transition Tool", "Tools", "(none)", 0, 0 },
    { "play_stop", "Play / Stop", "Transport", "Space", 32, 0 },
    { "toggle_loop_section", "Toggle Loop Section", "Transport", "Shift+L", 76, 1 },
    { "shuttle_reverse", "Shuttle Reverse (Arranger)", "Transport", "J", 74, 0 },
    { "shuttle_stop", "Shuttle Stop (Arranger)", "Transport", "K", 75, 0 },
    { "shuttle_forward", "Shuttle Forward (Arranger)", "Transport", "L", 76, 0 },
    { "select_all", "Select All", "Selection", "Ctrl+A", 65, 2 },
    { "deselect", "Deselect / Cancel", "Selection", "Escape", 27, 0 },
    { "undo", "Undo", "Edit", "Ctrl+Z", 90, 2 },
    { "redo", "Redo", "Edit", "Ctrl+Shift+Z", 90, 3 },
    { "redo_alt", "Redo (Alt)", "Edit", "Ctrl+Y", 89, 2 },
    { "copy", "Copy", "Edit", "Ctrl+C", 67, 2 },
    { "paste", "Paste", "Edit", "Ctrl+V", 86, 2 },
    { "cut", "Cut", "Edit", "Ctrl+X", 88, 2 },
    { "duplicate", "Duplicate", "Edit", "D", 68, 0 },
    { "duplicate_inherit", "Duplicate (Inherit Master)", "Edit", "Ctrl+D", 68, 2 },
    { "delete", "Delete", "Edit", "Delete", 268435711, 0 },
    { "delete_links", "Delete Links (Selected)", "Edit", "Shift+Delete", 268435711, 1 },
    { "untangle", "Untangle Harmonics", "Edit", "Ctrl+Delete", 268435711, 2 },
    { "delete_tiny", "Delete Tiny Notes", "Edit", "Ctrl+Shift+Delete", 268435711, 3 },
    { "loop_detach", "Detach/Dissolve Loop", "Edit", "Ctrl+Alt+D", 68, 6 },
    { "toggle_mute", "Toggle Mute", "Notes", "M", 77, 0 },
    { "toggle_root", "Toggle Root Flag", "Notes", "R", 82, 0 },
    { "root_masters", "Root All Masters", "Notes", "Ctrl+R", 82, 2 },
    { "octave_up", "Octave Up", "Notes", "Shift+W", 87, 1 },
    { "octave_down", "Octave Down", "Notes", "Shift+S", 83, 1 },
    { "move_left", "Move Left", "Notes", "Left", 268435537, 0 },
    { "move_right", "Move Right", "Notes", "Right", 268435539, 0 },
    { "move_up", "Move Up", "Notes", "Up", 268435538, 0 },
    { "move_down", "Move Down", "Notes", "Down", 268435540, 0 },
    { "quantize", "Quantize", "Transforms", "Ctrl+Q", 81, 2 },
    { "legato", "Legato", "Transforms", "Ctrl+L", 76, 2 },
    { "double_length", "Double Length", "Transforms", "Ctrl+.", 46, 2 },
    { "halve_length", "Halve Length", "Transforms", "Ctrl+,", 44, 2 },
    { "reverse", "Reverse", "Transforms", "Ctrl+Shift+R", 82, 3 },
    { "chain_retune", "Chain Retune", "Transforms", "Ctrl+R", 82, 2 },
    { "auto_link", "Link to Hovered", "Transforms", "L", 76, 0 },
    { "auto_tune", "Auto Tune", "Transforms", "Ctrl+T", 84, 2 },
    { "perfect_harmony", "Perfect Harmony", "Transforms", "Ctrl+Alt+T", 84, 6 },
    { "chain_masters", "Chain Masters", "Transforms", "Ctrl+M", 77, 2 },
    { "arpeggio", "Arpeggio", "Transforms", "Ctrl+Shift+A", 65, 3 },
    { "strum", "Strum", "Transforms", "Ctrl+S", 83, 2 },
    { "humanize", "Humanize", "Transforms", "Ctrl+Shift+H", 72, 3 },
    { "generative", "Generative", "Transforms", "Ctrl+Shift+G", 71, 3 },
    { "consolidate", "Consolidate", "Transforms", "Ctrl+Shift+J", 74, 3 },
    { "split_notes", "Split Notes", "Transforms", "Ctrl+Shift+D", 68, 3 },
    { "voicing_spread", "Voicing Spread", "Transforms", "Ctrl+Shift+V", 86, 3 },
    { "merge_notes", "Merge Notes", "Transforms", "Ctrl+Shift+M", 77, 3 },
    { "join_notes", "Join Notes", "Transforms", "Ctrl+J", 74, 2 },
    { "fill_lyrics", "Fill Lyrics", "Transforms", "Ctrl+Shift+L", 76, 3 },
    { "load_rendered_pitch", "Load Rendered Pitch", "Transforms", "Ctrl+Shift+P", 80, 3 },
    { "bake_pitch", "Bake Pitch to Points", "Transforms", "Ctrl+Shift+B", 66, 3 },
    { "consolidate_sample", "Consolidate Sample", "Transforms", "Ctrl+Shift+K", 75, 3 },
    { "harmonic_up", "Master Harmonic +1", "Links", ".", 46, 0 },
    { "harmonic_down", "Master Harmonic -1", "Links", ",", 44, 0 },
    { "track_up", "Previous Track", "Navigation", "W", 87, 0 },
    { "track_down", "Next Track", "Navigation", "S", 83, 0 },
    { "move_to_track_up", "Move Notes to Prev Track", "Navigation", "Ctrl+Shift+W", 87, 3 },
    { "move_to_track_down", "Move Notes to Next Track", "Navigation", "Ctrl+Shift+S", 83, 3 },
    { "toggle_chord_panel", "Toggle Chord Panel", "Panels", "C", 67, 0 },
    { "toggle_step_input", "Toggle Step Input", "Panels", "I", 73, 0 },
    { "view.toggle_arranger_piano_roll", "Toggle Arranger / Piano Roll", "View", "Tab", 9, 0 },
    { "toggle_video_editor", "Toggle DAW / Video Editor", "View", "Shift+Tab", 9, 1 },
    { "multi_track", "Toggle Multi-Track", "View", "Q", 81, 0 },
    { "toggle_links", "Toggle Link Lines", "View", "K", 75, 0 },
    { "toggle_waveform", "Toggle Waveform", "View", "F", 70, 0 },
    { "toggle_ghosts", "Toggle Ghost Notes", "View", "G", 71, 0 },
    { "toggle_clip_lane", "Toggle Clip Lane", "View", "(none)", 0, 0 },
    { "circle_toggle", "Toggle Circle of Fifths", "View", "O", 79, 0 },
    { "toggle_link_dup", "Toggle Auto-Link", "View", "(none)", 0, 0 },
    { "circle_layout", "Circle Layout Mode", "View", "D", 68, 0 },
    { "circle_roman", "Circle Roman Numerals", "View", "Shift+R", 82, 1 },
    { "circle_stacked", "Circle Stacked Mode", "View", "J", 74, 0 },
    { "vpe_pitch_tool", "VPE: Pitch Tool", "Pitch Editor", "P", 80, 0 },
    { "vpe_time_tool", "VPE: Time Tool", "Pitch Editor", "T", 84, 0 },
    { "vpe_amp_tool", "VPE: Amplitude Tool", "Pitch Editor", "E", 69, 0 },
    { "vpe_split_tool", "VPE: Split Tool", "Pitch Editor", "N", 78, 0 },
    { "vpe_heal_tool", "VPE: Heal Tool", "Pitch Editor", "H", 72, 0 },
    { "vpe_formant_tool", "VPE: Formant Tool", "Pitch Editor", "F", 70, 0 },
    { "vpe_transition_tool", "VPE: Transition Tool", "Pitch Editor", "D", 68, 0 },
    { "vpe_ab_toggle", "VPE: A/B Toggle", "Pitch Editor", "B", 66, 0 },
    { "vpe_zoom_in", "VPE: Zoom In", "Pitch Editor", "Ctrl+=", 61, 2 },
    { "vpe_zoom_out", "VPE: Zoom Out", "Pitch Editor", "Ctrl+-", 45, 2 },
};

constexpr int shift = juce::ModifierKeys::shiftModifier, ctrl = juce::ModifierKeys::ctrlModifier,
              alt = juce::ModifierKeys::altModifier;

// Builds a press from a key code and modifiers with no text character, so a match can rest on
// those two alone. The code is kept as given: press ('l') carries 108 and press ('L') 76, which
// lets the cases try both.
juce::KeyPress press (int code, int mods = 0) { return juce::KeyPress (code, juce::ModifierKeys (mods), 0); }

// Returns the table by value, so each test changes its own and no custom key leaks into the next
// one.
ShortcutManager defaults()
{
    ShortcutManager m;
    m.initDefaults();
    return m;
}
} // namespace

// Compares the filled table with defaultRows, then checks the category blocks and the order of the
// map. Adding or removing a shortcut means changing its row, the size of its category block, and
// the count of 99 both here and in the restore test.
TEST (ShortcutDefaults, EveryRowAsShippedInOrder)
{
    const auto m = defaults();
    constexpr std::size_t rowCount = std::size (defaultRows);
    ASSERT_EQ (rowCount, 99u);
    ASSERT_EQ (m.shortcuts.size(), rowCount);
    // The sizes are asserted, not merely expected, because the loop indexes displayOrder by row
    // number and would read past its end if it were shorter.
    ASSERT_EQ (m.displayOrder.size(), rowCount);
    for (std::size_t i = 0; i < rowCount; ++i)
    {
        const auto& row = defaultRows[i];
        SCOPED_TRACE (row.id);
        EXPECT_EQ (m.displayOrder[i], row.id);
        const auto* def = m.findBinding (row.id);
        ASSERT_NE (def, nullptr);
        EXPECT_EQ (def->id, row.id);
        EXPECT_EQ (def->name, row.name);
        EXPECT_EQ (def->category, row.category);
        EXPECT_EQ (def->defaultKey.keyCode, row.keyCode);
        EXPECT_EQ (def->defaultKey.modifiers, row.modifiers);
        EXPECT_EQ (def->defaultKey.character, 0);
        EXPECT_FALSE (def->customKey.isSet());
        EXPECT_EQ (ShortcutManager::keyPressToString (def->defaultKey), row.shownAs);
    }

    // Categories come in blocks, in this order and size.
    std::vector<std::pair<juce::String, int>> categories;
    // Counts runs of equal categories. A new entry starts whenever the category differs from the
    // last one, so a split category appears twice: an Edit row moved behind the Notes rows would
    // give Edit 12, Notes 9, Edit 1 and fail the comparison.
    for (const auto& id : m.displayOrder)
    {
        const auto& category = m.findBinding (id)->category;
        if (categories.empty() || categories.back().first != category)
            categories.push_back ({ category, 0 });
        ++categories.back().second;
    }
    const std::vector<std::pair<juce::String, int>> expected {
        { "Tools", 17 },     { "Transport", 5 },  { "Selection", 2 }, { "Edit", 13 },
        { "Notes", 9 },      { "Transforms", 23 }, { "Links", 2 },    { "Navigation", 4 },
        { "Panels", 2 },     { "View", 12 },      { "Pitch Editor", 10 },
    };
    EXPECT_EQ (categories, expected);

    // The map walks the ids in code-point order ("view.toggle..." after "vpe_...").
    juce::String previous;
    // The first pass holds as well, because previous starts empty and an empty string sorts before
    // any id.
    for (const auto& [id, def] : m.shortcuts)
    {
        EXPECT_LT (previous.compare (id), 0) << id;
        previous = id;
    }
    // Last in the map: no id starts with a letter after v, the 'p' follows the 'i' of "view." and
    // the 'o' of "voicing_spread", and "zoom_out" follows "zoom_in".
    EXPECT_EQ (std::prev (m.shortcuts.end())->first, "vpe_zoom_out");
}

// initDefaults gives the view switch Tab only if no other action already has it. Shift+Tab counts
// as a different key here, so the video editor switch keeps it.
TEST (ShortcutDefaults, TheViewSwitchGivesTabUpWhenAnotherActionHoldsIt)
{
    ShortcutManager m;
    // The action enters without a default key and gets Tab from setBinding. Both calls come before
    // initDefaults, because the fill is where the conflict is looked for.
    m.addShortcut ("custom_tab", "Custom", "View", 0, {});
    m.setBinding ("custom_tab", { {}, { juce::KeyPress::tabKey, 0, 0 } });
    m.initDefaults();
    EXPECT_FALSE (m.findBinding ("view.toggle_arranger_piano_roll")->defaultKey.isSet());
    EXPECT_EQ (m.findBinding ("toggle_video_editor")->defaultKey.keyCode, juce::KeyPress::tabKey);
    // A second fill lists every action once, and the action outside the table still holds Tab.
    const auto listed = m.displayOrder.size();
    m.initDefaults();
    EXPECT_EQ (m.displayOrder.size(), listed);
    EXPECT_FALSE (m.findBinding ("view.toggle_arranger_piano_roll")->defaultKey.isSet());
}

// matches() wants the same key code, with letters in either case, and exactly the same Shift, Ctrl
// and Alt state. It answers for one action at a time and does not settle who wins a shared key: L
// is true for both shuttle_forward and auto_link, so a caller that asks about both has to choose.
TEST (ShortcutMatching, PressesAgainstTheShippedKeys)
{
    const auto m = defaults();
    struct Case
    {
        const char* action;
        juce::KeyPress key;
        bool matches;
    };
    // Some cases traced: press ('l') has code 108, which counts as equal to the stored 76, but
    // with Shift the modifiers are 1 against 0 and it fails. Ctrl with the left button is 2 + 16 =
    // 18, of which only the 2 is compared. press (0) has the same code as the unset key of
    // tool_drawpitch, so equality alone is not enough and an unset key has to be refused.
    const Case cases[] = {
        { "shuttle_forward", press ('l'), true },
        { "shuttle_forward", press ('L'), true },
        { "auto_link", press ('l'), true },
        { "shuttle_forward", press ('L', shift), false },
        { "toggle_loop_section", press ('L', shift), true },
        { "toggle_loop_section", press ('l', shift), true },
        { "toggle_loop_section", press ('L'), false },
        { "redo", press ('Z', ctrl | shift), true },
        { "undo", press ('Z', ctrl | shift), false },
        { "undo", press ('z', ctrl), true },
        { "redo", press ('Z', ctrl), false },
        { "loop_detach", press ('D', ctrl | alt), true },
        { "duplicate_inherit", press ('D', ctrl | alt), false },
        // Mouse buttons and the other high bits take no part.
        { "undo", press ('Z', ctrl | juce::ModifierKeys::leftButtonModifier), true },
        { "delete", press (juce::KeyPress::deleteKey, juce::ModifierKeys::rightButtonModifier | 0x400), true },
        { "play_stop", press (' ', juce::ModifierKeys::middleButtonModifier), true },
        { "delete_links", press (juce::KeyPress::deleteKey, shift), true },
        { "delete", press (juce::KeyPress::deleteKey, shift), false },
        // Both actions sharing J answer to it.
        { "shuttle_reverse", press ('J'), true },
        { "circle_stacked", press ('j'), true },
        { "vpe_zoom_in", press ('=', ctrl), true },
        { "view.toggle_arranger_piano_roll", press (juce::KeyPress::tabKey), true },
        { "toggle_video_editor", press (juce::KeyPress::tabKey), false },
        // No key: nothing matches, not even a press without one.
        { "tool_drawpitch", press ('P'), false },
        { "tool_drawpitch", press (0), false },
        { "no_such_action", press ('Z', ctrl), false },
        // Only letters fold: '.' is not '>'.
        { "harmonic_up", press ('.'), true },
        { "harmonic_up", press ('>'), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (m.matches (c.action, c.key), c.matches)
            << c.action << " against " << c.key.getTextDescription() << " (" << c.key.getKeyCode() << ")";

    // An unknown id gives null here but a plain false from matches(), so whoever calls findBinding
    // has to check the result before using it.
    EXPECT_EQ (m.findBinding ("no_such_action"), nullptr);
    EXPECT_EQ (ShortcutManager::keyPressToString (m.findBinding ("toggle_link_dup")->effective()), "(none)");
}

// The custom key stands in for the default, not beside it: while Ctrl+U is set, Ctrl+Z no longer
// triggers undo. The default is stored separately all along, so clearing the custom key is enough
// to bring it back.
TEST (ShortcutMatching, ACustomKeyReplacesTheDefaultUntilCleared)
{
    auto m = defaults();
    // A copy of the whole definition: the change reaches the table only through setBinding, and
    // the name and default key go back with it unchanged.
    auto undo = *m.findBinding ("undo");
    undo.customKey = { 'U', ctrl, 0 };
    m.setBinding ("undo", undo);
    EXPECT_TRUE (m.matches ("undo", press ('u', ctrl)));
    EXPECT_FALSE (m.matches ("undo", press ('Z', ctrl)));
    EXPECT_EQ (ShortcutManager::keyPressToString (m.findBinding ("undo")->effective()), "Ctrl+U");
    EXPECT_EQ (m.findBinding ("undo")->name, "Undo");

    // An empty Key counts as unset, so effective() falls back to Ctrl+Z.
    undo.customKey = {};
    m.setBinding ("undo", undo);
    EXPECT_TRUE (m.matches ("undo", press ('Z', ctrl)));
    EXPECT_FALSE (m.matches ("undo", press ('U', ctrl)));
}

// The flags are bits in one integer, so alt | shift | ctrl is 7 however it was combined. The fixed
// order Ctrl, Shift, Alt in the text therefore has to come from keyPressToString itself.
TEST (ShortcutText, ModifiersInFixedOrderAndNamedKeys)
{
    struct Case
    {
        juce::KeyPress key;
        juce::String text;
    };
    // Without a key code the result is "(none)" even when Ctrl is held, as modifiers alone make no
    // shortcut. Code 0x00E9 comes out as one character, written in the expectation as its two
    // UTF-8 bytes.
    const Case cases[] = {
        { press (juce::KeyPress::deleteKey, ctrl | shift), "Ctrl+Shift+Delete" },
        { press ('=', ctrl), "Ctrl+=" },
        // Whatever order the flags were pressed or combined in.
        { press ('X', alt | shift | ctrl), "Ctrl+Shift+Alt+X" },
        { juce::KeyPress ('X', juce::ModifierKeys (alt).withFlags (ctrl), 0), "Ctrl+Alt+X" },
        { press ('K', alt | shift), "Shift+Alt+K" },
        { press (91), "[" },
        { press (93, ctrl), "Ctrl+]" },
        { press (juce::KeyPress::returnKey), "Enter" },
        { press (juce::KeyPress::backspaceKey), "Backspace" },
        { press (juce::KeyPress::escapeKey), "Escape" },
        { press (juce::KeyPress::tabKey, shift), "Shift+Tab" },
        { press (juce::KeyPress::upKey), "Up" },
        { press ('7'), "7" },
        // Other codes as their character; a lower-case letter stays lower case.
        { press ('/'), "/" },
        { press ('q'), "q" },
        { press (0x00E9), juce::String::fromUTF8 ("\xc3\xa9") },
        { press (0), "(none)" },
        { press (0, ctrl), "(none)" },
        // Keys that are no character get their usual names.
        { press (juce::KeyPress::F5Key, ctrl), "Ctrl+F5" },
        { press (juce::KeyPress::homeKey), "Home" },
        { press (juce::KeyPress::pageDownKey, shift), "Shift+Page down" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ShortcutManager::keyPressToString (c.key), c.text) << c.key.getKeyCode();
    // The form that takes a stored Key goes by the code 'S' and ignores the character 's' beside
    // it.
    EXPECT_EQ (ShortcutManager::keyPressToString (ShortcutManager::Key { 'S', ctrl, 's' }), "Ctrl+S");
}

// fromXml drops every custom key first, then takes the Binding children in document order, so an
// action the element leaves out is back at its default. A bad or missing keyCode leaves the action
// without a custom key, while bad mods lose only the modifiers. Unknown actions and other tags are
// passed over.
TEST (ShortcutRestore, ABindingsElementReplacesEveryCustomKey)
{
    auto m = defaults();
    auto def = *m.findBinding ("copy");
    // Set before the restore and absent from the XML, so it shows that old custom keys are cleared
    // rather than merged.
    def.customKey = { 'K', ctrl | alt, 0 };
    m.setBinding ("copy", def);

    // Three keys end up unset: "12abc", the missing keyCode, and 99999999999, which is above the
    // int limit of 2147483647. The mods "6x" read as 0, so select_all still gets code 66, a plain
    // B. delete appears twice, and the later entry replaces both the key and the modifiers of the
    // first.
    const auto element = juce::parseXML (
        "<Shortcuts>"
        "<Binding action=\"undo\" keyCode=\"85\" mods=\"2\"/>"
        "<Binding action=\"nowhere\" keyCode=\"70\" mods=\"0\"/>"
        "<Other action=\"redo\" keyCode=\"70\"/>"
        "<Binding action=\"paste\" keyCode=\"12abc\" mods=\"1\"/>"
        "<Binding action=\"cut\" mods=\"2\"/>"
        "<Binding action=\"delete\" keyCode=\"75\"/>"
        "<Binding action=\"delete\" keyCode=\"268435711\" mods=\"3\"/>"
        "<Binding action=\"select_all\" keyCode=\"66\" mods=\"6x\"/>"
        "<Binding action=\"deselect\" keyCode=\"99999999999\" mods=\"0\"/>"
        "<Binding action=\"move_up\" keyCode=\"-5\" mods=\"520\"/>"
        "</Shortcuts>");
    ASSERT_NE (element, nullptr);
    m.fromXml (*element);

    // Looks the action up at each call, so it sees the table as the restore left it. It does not
    // check for null and may be asked only about ids in the table, which is why "nowhere" goes
    // through findBinding below.
    const auto custom = [&m] (const char* id) { return m.findBinding (id)->customKey; };
    EXPECT_FALSE (custom ("copy").isSet()) << "cleared first";
    EXPECT_EQ (custom ("undo").keyCode, 85);
    EXPECT_EQ (custom ("undo").modifiers, 2);
    EXPECT_FALSE (custom ("redo").isSet()) << "other children are skipped";
    EXPECT_FALSE (custom ("paste").isSet()) << "a key code with trailing text is no number";
    EXPECT_FALSE (custom ("cut").isSet());
    EXPECT_EQ (custom ("delete").keyCode, juce::KeyPress::deleteKey) << "the last one wins";
    EXPECT_EQ (custom ("delete").modifiers, 3);
    EXPECT_EQ (custom ("select_all").keyCode, 66);
    EXPECT_EQ (custom ("select_all").modifiers, 0);
    EXPECT_FALSE (custom ("deselect").isSet()) << "a number beyond an int reads 0";
    // Stored as read; the high flag bits never match.
    EXPECT_EQ (custom ("move_up").keyCode, -5);
    // 520 is 512 + 8 and holds none of the Shift, Ctrl and Alt bits. It comes back unchanged, like
    // the negative code above: the restore neither masks flags nor refuses codes below zero.
    EXPECT_EQ (custom ("move_up").modifiers, 520);
    EXPECT_EQ (m.findBinding ("nowhere"), nullptr);
    EXPECT_EQ (m.shortcuts.size(), 99u);
    // The restored key works in matching too: mods 3 is Ctrl+Shift. That is also the default of
    // delete_tiny, and the restore accepts the overlap.
    EXPECT_TRUE (m.matches ("delete", press (juce::KeyPress::deleteKey, ctrl | shift)));
    EXPECT_TRUE (m.matches ("copy", press ('c', ctrl)));
}
