#pragma once

// Stand-in for the keyboard-shortcut map (the settings window's): action id to
// binding, each with a default and an optional custom key. Only what the main
// editor reads of it so far; the real one replaces this header.

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

class ShortcutManager
{
public:
    struct Key
    {
        int keyCode = 0; // 0: unset
        int modifiers = 0;
        juce::juce_wchar character = 0;
        bool isSet() const noexcept { return keyCode != 0; }
        juce::KeyPress toKeyPress() const { return juce::KeyPress (keyCode, juce::ModifierKeys (modifiers), character); }
    };
    struct Binding
    {
        Key defaultKey, customKey;
        // The custom key when set, else the default one (possibly unset).
        const Key& effective() const noexcept { return customKey.isSet() ? customKey : defaultKey; }
    };

    void setBinding (const juce::String& actionId, Binding binding) { bindings[actionId] = binding; }
    const Binding* findBinding (const juce::String& actionId) const
    {
        auto it = bindings.find (actionId);
        return it == bindings.end() ? nullptr : &it->second;
    }

    // Whether the key is the action's effective key; an action without an
    // entry of its own has the program's default key.
    bool matches (const juce::String& actionId, const juce::KeyPress& key) const
    {
        const auto* binding = findBinding (actionId);
        const Key k = binding != nullptr ? binding->effective() : defaultKeyFor (actionId);
        if (! k.isSet() || key.getKeyCode() == 0)
            return false;
        const auto lower = [] (int c) { return c < 256 ? (int) juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) c) : c; };
        constexpr int mask = juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier
                             | juce::ModifierKeys::altModifier | juce::ModifierKeys::commandModifier;
        return lower (k.keyCode) == lower (key.getKeyCode())
               && (k.modifiers & mask) == (key.getModifiers().getRawFlags() & mask);
    }

    // The keys the program ships with for the editor's own actions (unset for the rest).
    static Key defaultKeyFor (const juce::String& actionId)
    {
        constexpr int ctrlShift = juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier;
        constexpr int shift = juce::ModifierKeys::shiftModifier;
        static const std::map<juce::String, Key> defaults {
            { "shuttle_reverse", { 'J', 0, 0 } },
            { "shuttle_stop", { 'K', 0, 0 } },
            { "shuttle_forward", { 'L', 0, 0 } },
            { "move_to_track_up", { 'W', ctrlShift, 0 } },
            { "move_to_track_down", { 'S', ctrlShift, 0 } },
            { "track_up", { 'W', 0, 0 } },
            { "track_down", { 'S', 0, 0 } },
            { "toggle_video_editor", { juce::KeyPress::tabKey, shift, 0 } },
            { "view.toggle_arranger_piano_roll", { juce::KeyPress::tabKey, 0, 0 } },
            { "multi_track", { 'Q', 0, 0 } },
            { "toggle_links", { 'K', 0, 0 } },
            { "toggle_waveform", { 'F', 0, 0 } },
            { "toggle_ghosts", { 'G', 0, 0 } },
            { "toggle_chord_panel", { 'C', 0, 0 } },
            { "toggle_step_input", { 'I', 0, 0 } },
            { "circle_toggle", { 'O', 0, 0 } },
            { "circle_layout", { 'D', 0, 0 } },
            { "circle_roman", { 'R', shift, 0 } },
            { "circle_stacked", { 'J', 0, 0 } },
        };
        auto it = defaults.find (actionId);
        return it == defaults.end() ? Key {} : it->second;
    }

    static juce::String keyPressToString (const Key& key) { return key.toKeyPress().getTextDescription(); }

private:
    std::map<juce::String, Binding> bindings;
};
