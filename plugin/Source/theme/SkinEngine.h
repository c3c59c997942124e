#pragma once

// Knob skins: every rotary knob drawn by the glass-knob look-and-feel is
// painted by the active skin. The built-in skin paints the glass knob; a user
// skin is a folder "<name>.zibroskin" in the Themes folder holding "skin.json"
// and a filmstrip image (every knob position a frame of one picture), either
// at its top level or in "assets". The choice lives in memory only: every
// start begins with the built-in skin.
//
// Threads: message thread only (knobs paint there; the command server runs
// its skin commands there). Lifecycle: one manager per process, created on
// first use; a skin lives until it is replaced or the program ends.

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

namespace zibroskin
{
class ISkin
{
public:
    virtual ~ISkin() = default;
    virtual juce::String name() const = 0;
    // value is the knob position as a proportion (callers pass 0..1); colour
    // the knob's accent.
    virtual void drawKnob (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour, float value) = 0;
};

// The glass knob of the palette.
class DefaultSkin : public ISkin
{
public:
    juce::String name() const override { return "Default"; }
    void drawKnob (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour, float value) override;
};

// A skin folder's filmstrip; without a usable image it draws the glass knob.
class AssetBackedSkin : public ISkin
{
public:
    juce::String name() const override { return displayName; }
    void drawKnob (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour, float value) override;

    // False when the folder has no "skin.json" or it holds no JSON object;
    // true otherwise, even when the image is missing.
    bool loadFromFolder (const juce::File& folder);
    // Reads the knob asset of "skin.json"; each missing or unusable piece
    // leaves the field as it was.
    void loadKnobAsset (const juce::File& folder, const juce::var& knobAsset);

private:
    DefaultSkin fallback;
    juce::String displayName { "Skin" };
    juce::Image filmstrip;
    int frameCount = 0;
    bool vertical = true; // frames stacked top to bottom; false: side by side
};

class SkinManager
{
public:
    struct SkinEntry
    {
        juce::String name;
        juce::String path; // the skin folder; empty for the built-in skin
        bool hasAssets = false;
    };

    static SkinManager& get();

    // Never null: the built-in skin when none is set.
    ISkin& active();
    juce::String activeName() const;

    // The built-in skin first, then each "*.zibroskin" folder holding a
    // "skin.json", in listing order.
    std::vector<SkinEntry> availableSkins() const;

    // Empty or "default" (any case) restores the built-in skin. Otherwise the
    // first listed skin of that name (any case) is loaded and made active;
    // false, with the active skin unchanged, when none loads.
    bool setActiveByName (const juce::String& name);
    // Each call counts one skin change.
    void setActiveSkin (std::unique_ptr<ISkin> skin);
    void useDefault();
    // How many times the active skin was set or removed since the start.
    int changeCount() const noexcept { return changes; }

private:
    SkinManager() = default;

    DefaultSkin builtIn;
    std::unique_ptr<ISkin> activeSkin;
    int changes = 0;
};
} // namespace zibroskin
