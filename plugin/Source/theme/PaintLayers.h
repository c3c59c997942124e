#pragma once

// Pre-rendered layers for paint code: the parts of a control that do not move
// (a knob's body, a button's face) are drawn once into an image and blitted
// on later paints. A layer is drawn at the device scale and sub-pixel phase
// it will land on and is blitted onto whole device pixels, so it shows the
// pixels that painting directly would, up to rounding. Whoever caches a layer
// keys it by everything its pixels depend on (size, colours, scale, phase).
//
// Threads: message thread only, like all painting.

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace zibro::paintlayers
{
// Where a logical point of a paint lands on the device.
struct Placement
{
    juce::AffineTransform toDevice; // the context's whole transform, logical to device pixels
    float scale = 1.0f;             // device pixels per logical unit, the same on both axes
    juce::Point<int> pixel;         // the device pixel the point falls in
    juce::Point<float> phase;       // where in that pixel, each in [0, 1)
};

// Empty when a blit could not match direct painting: a context other than
// JUCE's software renderer, a transform that rotates, mirrors or scales the
// axes unevenly, a scale above 64 or a point a million pixels away, or
// layers switched off for a test. Paint directly then.
std::optional<Placement> place (juce::Graphics& g, juce::Point<float> logical);

struct Layer
{
    juce::Image image;
    juce::Point<int> origin; // the device pixel of the image's top left, relative to the placement's pixel

    std::size_t bytes() const noexcept
    {
        return image.isValid() ? (std::size_t) image.getWidth() * (std::size_t) image.getHeight() * 4u : 0u;
    }
};

// Draws a layer for `at`: `paint` draws in logical coordinates, as it would
// into the context `at` came from; `area` is the device pixels to keep,
// relative to the placement's pixel.
template <typename Paint>
Layer render (const Placement& at, juce::Point<float> anchor, juce::Rectangle<int> area, Paint&& paint)
{
    Layer layer { juce::Image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType()),
                  area.getPosition() };
    juce::Graphics g (layer.image);
    g.addTransform (juce::AffineTransform::translation (-anchor.x, -anchor.y)
                        .scaled (at.scale)
                        .translated (at.phase.x - (float) area.getX(), at.phase.y - (float) area.getY()));
    paint (g);
    return layer;
}

// Blits a layer onto whole device pixels, at full opacity whatever the
// current fill; the context's clip applies as to any painting.
void draw (juce::Graphics& g, const Layer& layer, const Placement& at);

// A bounded store of layers under keys compared with ==; the least recently
// used go first when a new one would pass the byte budget.
template <typename Key>
class LayerCache
{
public:
    explicit LayerCache (std::size_t maxBytes) : budget (maxBytes) {}

    // Null when none is stored under key.
    const Layer* find (const Key& key) noexcept
    {
        for (auto& e : entries)
            if (e.key == key)
            {
                e.lastUse = ++clock;
                return &e.layer;
            }
        return nullptr;
    }

    // Null (and nothing stored) for a layer larger than the whole budget.
    const Layer* add (const Key& key, Layer layer)
    {
        const auto size = layer.bytes();
        if (size > budget)
            return nullptr;
        while (! entries.empty() && used + size > budget)
        {
            auto oldest = entries.begin();
            for (auto it = entries.begin(); it != entries.end(); ++it)
                if (it->lastUse < oldest->lastUse)
                    oldest = it;
            used -= oldest->layer.bytes();
            entries.erase (oldest);
        }
        used += size;
        entries.push_back ({ key, std::move (layer), ++clock });
        return &entries.back().layer;
    }

    bool fits (juce::Rectangle<int> area) const noexcept
    {
        return (std::size_t) area.getWidth() * (std::size_t) area.getHeight() * 4u <= budget;
    }

    void clear() noexcept
    {
        entries.clear();
        used = 0;
    }

    std::size_t size() const noexcept { return entries.size(); }
    std::size_t bytes() const noexcept { return used; }

private:
    struct Entry
    {
        Key key;
        Layer layer;
        std::uint64_t lastUse;
    };
    std::vector<Entry> entries;
    std::size_t budget, used = 0;
    std::uint64_t clock = 0;
};

// Off makes place() decline, so that tests can compare with direct painting.
void setLayersEnabledForTesting (bool enabled) noexcept;
} // namespace zibro::paintlayers
