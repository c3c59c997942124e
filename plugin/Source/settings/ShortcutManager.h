#pragma once

// The table of keyboard actions the whole interface tests its key presses
// against: for each action an id, a display name, a category, the key it
// ships with and the key the user chose instead. The processor owns one and
// fills it with the default table while it is made, so the keys exist before
// any window is built and also without one. Views never fix their keys: they
// ask matches() and show the bound key through findBinding() and
// keyPressToString(). The custom keys travel with the project state, in its
// "Shortcuts" element (written from `shortcuts` by the state document, read
// back through fromXml); they have no file of their own.
//
// Threads: the message thread only, so no lock. Writers: initDefaults while
// the processor is made, fromXml while a state is restored, the keys
// settings; readers: key handlers, hover texts, the state writer.
//
// Header only: the processor and the state document hold and read it without
// linking the settings views.

#include <juce_gui_basics/juce_gui_basics.h>

#include <charconv>
#include <map>
#include <string>
#include <vector>

class ShortcutManager
{
public:
    // A key code (JUCE's) and JUCE's raw modifier flags. Only Shift (1),
    // Ctrl (2) and Alt (4) take part in matching; other bits are kept as
    // they are. Code 0: no key. The text character never counts.
    struct Key
    {
        int keyCode = 0;
        int modifiers = 0;
        juce::juce_wchar character = 0;
        bool isSet() const noexcept { return keyCode != 0; }
        juce::KeyPress toKeyPress() const { return juce::KeyPress (keyCode, juce::ModifierKeys (modifiers), character); }
    };

    // An action's two keys.
    struct Binding
    {
        Key defaultKey; // code 0: the action ships without a key
        Key customKey;  // code 0: none chosen, the default applies
        // The custom key when set, else the default one (possibly unset).
        const Key& effective() const noexcept { return customKey.isSet() ? customKey : defaultKey; }
    };
    // One action: its keys, id, and the name and category shown (translated).
    struct ShortcutDef : Binding
    {
        juce::String id;
        juce::String name;
        juce::String category;
    };

    static constexpr int matchedModifiers =
        juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier;

    // Action id -> action, in the ids' code-point order (how the state writes them).
    std::map<juce::String, ShortcutDef> shortcuts;
    // The ids in the order they were registered: how the keys settings list them.
    std::vector<juce::String> displayOrder;

    // Makes the entry of `id`, or overwrites it, with this default key (text
    // character 0) and no custom key.
    void addShortcut (const juce::String& id, const juce::String& name, const juce::String& category, int keyCode,
                      juce::ModifierKeys modifiers)
    {
        auto& def = entryFor (id);
        def.name = name;
        def.category = category;
        def.defaultKey = { keyCode, modifiers.getRawFlags(), 0 };
        def.customKey = {};
    }

    // The program's key table, in the order the keys settings list it.
    void initDefaults();

    // Both keys of an action (made when unknown); its name and category stay.
    void setBinding (const juce::String& actionId, const Binding& binding)
    {
        auto& def = entryFor (actionId);
        def.defaultKey = binding.defaultKey;
        def.customKey = binding.customKey;
    }

    // Null for an unknown id.
    const ShortcutDef* findBinding (const juce::String& actionId) const
    {
        const auto it = shortcuts.find (actionId);
        return it == shortcuts.end() ? nullptr : &it->second;
    }

    // Whether the press triggers the action: its effective key, letters in
    // either case, Shift, Ctrl and Alt all as bound (so L is not Shift+L). An
    // unknown id or an action without a key matches nothing.
    bool matches (const juce::String& actionId, const juce::KeyPress& press) const
    {
        const auto* def = findBinding (actionId);
        return def != nullptr && keyMatches (def->effective(), press);
    }

    // "Ctrl+Shift+Delete", "Ctrl+=", "Space"; "(none)" for no key.
    static juce::String keyPressToString (const juce::KeyPress& press)
    {
        const int code = press.getKeyCode();
        if (code == 0)
            return "(none)";
        const auto mods = press.getModifiers();
        juce::String text;
        if (mods.isCtrlDown())
            text << "Ctrl+";
        if (mods.isShiftDown())
            text << "Shift+";
        if (mods.isAltDown())
            text << "Alt+";
        return text + keyName (code);
    }
    static juce::String keyPressToString (const Key& key) { return keyPressToString (key.toKeyPress()); }

    // Applies a "Shortcuts" element: every custom key is cleared, then each
    // "Binding" child naming a known action sets its custom key (the last of
    // several for one action wins). keyCode and mods are read as whole
    // decimal numbers; anything else, or nothing, reads 0, and a keyCode of 0
    // leaves the action on its default.
    void fromXml (const juce::XmlElement& element)
    {
        for (auto& entry : shortcuts)
            entry.second.customKey = {};
        for (const auto* binding : element.getChildWithTagNameIterator ("Binding"))
        {
            const auto it = shortcuts.find (binding->getStringAttribute ("action"));
            if (it != shortcuts.end())
                it->second.customKey = { wholeNumber (binding->getStringAttribute ("keyCode")),
                                         wholeNumber (binding->getStringAttribute ("mods")), 0 };
        }
    }

private:
    ShortcutDef& entryFor (const juce::String& id)
    {
        const auto [it, made] = shortcuts.try_emplace (id);
        if (made)
        {
            it->second.id = id;
            displayOrder.push_back (id);
        }
        return it->second;
    }

    static bool keyMatches (const Key& bound, const juce::KeyPress& press) noexcept
    {
        if (! bound.isSet())
            return false;
        const auto fold = [] (int code) { return code >= 'A' && code <= 'Z' ? code + 32 : code; };
        return fold (bound.keyCode) == fold (press.getKeyCode())
               && (bound.modifiers & matchedModifiers) == (press.getModifiers().getRawFlags() & matchedModifiers);
    }

    static juce::String keyName (int code)
    {
        using K = juce::KeyPress;
        if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9'))
            return juce::String::charToString ((juce::juce_wchar) code);
        static const std::pair<int, const char*> named[] = {
            { K::spaceKey, "Space" }, { K::escapeKey, "Escape" }, { K::deleteKey, "Delete" },
            { K::backspaceKey, "Backspace" }, { K::leftKey, "Left" }, { K::rightKey, "Right" },
            { K::upKey, "Up" }, { K::downKey, "Down" }, { K::tabKey, "Tab" }, { K::returnKey, "Enter" },
        };
        for (const auto& [key, name] : named)
            if (code == key)
                return name;
        const bool character = code > 32 && code != 127 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (character)
            return juce::String::charToString ((juce::juce_wchar) code);
        // A code that is no printable character (function keys, the number
        // pad, Home...) would make no readable text: JUCE's name for it.
        const auto name = K (code).getTextDescription();
        return name.substring (0, 1).toUpperCase() + name.substring (1);
    }

    static int wholeNumber (const juce::String& text)
    {
        const auto s = text.toStdString();
        int value = 0;
        const auto [end, error] = std::from_chars (s.data(), s.data() + s.size(), value);
        return s.empty() || error != std::errc() || end != s.data() + s.size() ? 0 : value;
    }
};

inline void ShortcutManager::initDefaults()
{
    struct Row
    {
        const char* id;
        const char* name;
        const char* category;
        int keyCode;
        int modifiers;
    };
    using K = juce::KeyPress;
    constexpr int shift = juce::ModifierKeys::shiftModifier, ctrl = juce::ModifierKeys::ctrlModifier,
                  alt = juce::ModifierKeys::altModifier;
    static const Row rows[] = {
        { "tool_pointer", "Pointer Tool", "Tools", '1', 0 },
        { "tool_timesel", "Time Selection Tool", "Tools", '2', 0 },
        { "tool_pen", "Pen Tool", "Tools", '3', 0 },
        { "tool_eraser", "Eraser Tool", "Tools", '4', 0 },
        { "tool_knife", "Knife Tool", "Tools", '5', 0 },
        { "tool_pitchbend", "Pitch Bend Tool", "Tools", '6', 0 },
        { "tool_drawbend", "Draw Bend Tool", "Tools", '7', 0 },
        { "tool_vibrato", "Toggle Vibrato", "Tools", 'V', 0 },
        { "tool_drawpitch", "Draw Pitch Tool", "Tools", 0, 0 },
        { "tool_erasepitch", "Erase Pitch Tool", "Tools", 0, 0 },
        { "tool_freezepitch", "Freeze Pitch Tool", "Tools", 0, 0 },
        { "tool_vpe_formant", "VPE Formant Tool", "Tools", 0, 0 },
        { "tool_vpe_amplitude", "VPE Amplitude Tool", "Tools", 0, 0 },
        { "tool_vpe_time", "VPE Time Tool", "Tools", 0, 0 },
        { "tool_vpe_split", "VPE Split Tool", "Tools", 0, 0 },
        { "tool_vpe_heal", "VPE Heal Tool", "Tools", 0, 0 },
        { "tool_vpe_transition", "VPE Transition Tool", "Tools", 0, 0 },
        { "play_stop", "Play / Stop", "Transport", K::spaceKey, 0 },
        { "toggle_loop_section", "Toggle Loop Section", "Transport", 'L', shift },
        { "shuttle_reverse", "Shuttle Reverse (Arranger)", "Transport", 'J', 0 },
        { "shuttle_stop", "Shuttle Stop (Arranger)", "Transport", 'K', 0 },
        { "shuttle_forward", "Shuttle Forward (Arranger)", "Transport", 'L', 0 },
        { "select_all", "Select All", "Selection", 'A', ctrl },
        { "deselect", "Deselect / Cancel", "Selection", K::escapeKey, 0 },
        { "undo", "Undo", "Edit", 'Z', ctrl },
        { "redo", "Redo", "Edit", 'Z', ctrl | shift },
        { "redo_alt", "Redo (Alt)", "Edit", 'Y', ctrl },
        { "copy", "Copy", "Edit", 'C', ctrl },
        { "paste", "Paste", "Edit", 'V', ctrl },
        { "cut", "Cut", "Edit", 'X', ctrl },
        { "duplicate", "Duplicate", "Edit", 'D', 0 },
        { "duplicate_inherit", "Duplicate (Inherit Master)", "Edit", 'D', ctrl },
        { "delete", "Delete", "Edit", K::deleteKey, 0 },
        { "delete_links", "Delete Links (Selected)", "Edit", K::deleteKey, shift },
        { "untangle", "Untangle Harmonics", "Edit", K::deleteKey, ctrl },
        { "delete_tiny", "Delete Tiny Notes", "Edit", K::deleteKey, ctrl | shift },
        { "loop_detach", "Detach/Dissolve Loop", "Edit", 'D', ctrl | alt },
        { "toggle_mute", "Toggle Mute", "Notes", 'M', 0 },
        { "toggle_root", "Toggle Root Flag", "Notes", 'R', 0 },
        { "root_masters", "Root All Masters", "Notes", 'R', ctrl },
        { "octave_up", "Octave Up", "Notes", 'W', shift },
        { "octave_down", "Octave Down", "Notes", 'S', shift },
        { "move_left", "Move Left", "Notes", K::leftKey, 0 },
        { "move_right", "Move Right", "Notes", K::rightKey, 0 },
        { "move_up", "Move Up", "Notes", K::upKey, 0 },
        { "move_down", "Move Down", "Notes", K::downKey, 0 },
        { "quantize", "Quantize", "Transforms", 'Q', ctrl },
        { "legato", "Legato", "Transforms", 'L', ctrl },
        { "double_length", "Double Length", "Transforms", '.', ctrl },
        { "halve_length", "Halve Length", "Transforms", ',', ctrl },
        { "reverse", "Reverse", "Transforms", 'R', ctrl | shift },
        { "chain_retune", "Chain Retune", "Transforms", 'R', ctrl },
        { "auto_link", "Link to Hovered", "Transforms", 'L', 0 },
        { "auto_tune", "Auto Tune", "Transforms", 'T', ctrl },
        { "perfect_harmony", "Perfect Harmony", "Transforms", 'T', ctrl | alt },
        { "chain_masters", "Chain Masters", "Transforms", 'M', ctrl },
        { "arpeggio", "Arpeggio", "Transforms", 'A', ctrl | shift },
        { "strum", "Strum", "Transforms", 'S', ctrl },
        { "humanize", "Humanize", "Transforms", 'H', ctrl | shift },
        { "generative", "Generative", "Transforms", 'G', ctrl | shift },
        { "consolidate", "Consolidate", "Transforms", 'J', ctrl | shift },
        { "split_notes", "Split Notes", "Transforms", 'D', ctrl | shift },
        { "voicing_spread", "Voicing Spread", "Transforms", 'V', ctrl | shift },
        { "merge_notes", "Merge Notes", "Transforms", 'M', ctrl | shift },
        { "join_notes", "Join Notes", "Transforms", 'J', ctrl },
        { "fill_lyrics", "Fill Lyrics", "Transforms", 'L', ctrl | shift },
        { "load_rendered_pitch", "Load Rendered Pitch", "Transforms", 'P', ctrl | shift },
        { "bake_pitch", "Bake Pitch to Points", "Transforms", 'B', ctrl | shift },
        { "consolidate_sample", "Consolidate Sample", "Transforms", 'K', ctrl | shift },
        { "harmonic_up", "Master Harmonic +1", "Links", '.', 0 },
        { "harmonic_down", "Master Harmonic -1", "Links", ',', 0 },
        { "track_up", "Previous Track", "Navigation", 'W', 0 },
        { "track_down", "Next Track", "Navigation", 'S', 0 },
        { "move_to_track_up", "Move Notes to Prev Track", "Navigation", 'W', ctrl | shift },
        { "move_to_track_down", "Move Notes to Next Track", "Navigation", 'S', ctrl | shift },
        { "toggle_chord_panel", "Toggle Chord Panel", "Panels", 'C', 0 },
        { "toggle_step_input", "Toggle Step Input", "Panels", 'I', 0 },
        { "view.toggle_arranger_piano_roll", "Toggle Arranger / Piano Roll", "View", K::tabKey, 0 },
        { "toggle_video_editor", "Toggle DAW / Video Editor", "View", K::tabKey, shift },
        { "multi_track", "Toggle Multi-Track", "View", 'Q', 0 },
        { "toggle_links", "Toggle Link Lines", "View", 'K', 0 },
        { "toggle_waveform", "Toggle Waveform", "View", 'F', 0 },
        { "toggle_ghosts", "Toggle Ghost Notes", "View", 'G', 0 },
        { "toggle_clip_lane", "Toggle Clip Lane", "View", 0, 0 },
        { "circle_toggle", "Toggle Circle of Fifths", "View", 'O', 0 },
        { "toggle_link_dup", "Toggle Auto-Link", "View", 0, 0 },
        { "circle_layout", "Circle Layout Mode", "View", 'D', 0 },
        { "circle_roman", "Circle Roman Numerals", "View", 'R', shift },
        { "circle_stacked", "Circle Stacked Mode", "View", 'J', 0 },
        { "vpe_pitch_tool", "VPE: Pitch Tool", "Pitch Editor", 'P', 0 },
        { "vpe_time_tool", "VPE: Time Tool", "Pitch Editor", 'T', 0 },
        { "vpe_amp_tool", "VPE: Amplitude Tool", "Pitch Editor", 'E', 0 },
        { "vpe_split_tool", "VPE: Split Tool", "Pitch Editor", 'N', 0 },
        { "vpe_heal_tool", "VPE: Heal Tool", "Pitch Editor", 'H', 0 },
        { "vpe_formant_tool", "VPE: Formant Tool", "Pitch Editor", 'F', 0 },
        { "vpe_transition_tool", "VPE: Transition Tool", "Pitch Editor", 'D', 0 },
        { "vpe_ab_toggle", "VPE: A/B Toggle", "Pitch Editor", 'B', 0 },
        { "vpe_zoom_in", "VPE: Zoom In", "Pitch Editor", '=', ctrl },
        { "vpe_zoom_out", "VPE: Zoom Out", "Pitch Editor", '-', ctrl },
    };
    static const juce::String viewSwitch = "view.toggle_arranger_piano_roll";
    for (const auto& row : rows)
    {
        int keyCode = row.keyCode;
        // The view switch takes Tab only while no action answers a plain Tab.
        if (viewSwitch == row.id)
            for (const auto& entry : shortcuts)
                if (entry.first != viewSwitch && keyMatches (entry.second.effective(), K (K::tabKey)))
                {
                    keyCode = 0;
                    break;
                }
        addShortcut (row.id, row.name, row.category, keyCode, juce::ModifierKeys (row.modifiers));
    }
}
