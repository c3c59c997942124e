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

    static juce::String keyPressToString (const Key& key) { return key.toKeyPress().getTextDescription(); }

private:
    std::map<juce::String, Binding> bindings;
};
