#include "theme/PaintLayers.h"

#include <cmath>

namespace zibro::paintlayers
{
namespace
{
bool layersEnabled = true;

// Graphics does not say where its transform puts things, and a blit has to
// know: the software renderer keeps the transform in its state stack, reached
// here through a pointer to that protected member.
struct SoftwareContextTransform : juce::LowLevelGraphicsSoftwareRenderer
{
    static juce::AffineTransform of (juce::LowLevelGraphicsSoftwareRenderer& context)
    {
        constexpr auto stack = &SoftwareContextTransform::stack;
        return (context.*stack)->transform.getTransform();
    }
};
} // namespace

std::optional<Placement> place (juce::Graphics& g, juce::Point<float> logical)
{
    if (! layersEnabled)
        return std::nullopt;
    auto* software = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
    if (software == nullptr)
        return std::nullopt;
    const auto t = SoftwareContextTransform::of (*software);
    if (t.mat01 != 0.0f || t.mat10 != 0.0f || t.mat00 != t.mat11 || ! (t.mat00 > 0.0f) || ! (t.mat00 <= 64.0f))
        return std::nullopt;

    const auto device = logical.transformedBy (t);
    if (! std::isfinite (device.x) || ! std::isfinite (device.y) || std::abs (device.x) > 1.0e6f
        || std::abs (device.y) > 1.0e6f)
        return std::nullopt;
    const float px = std::floor (device.x), py = std::floor (device.y);
    Placement at;
    at.toDevice = t;
    at.scale = t.mat00;
    at.pixel = { (int) px, (int) py };
    at.phase = { device.x - px, device.y - py };
    return at;
}

void draw (juce::Graphics& g, const Layer& layer, const Placement& at)
{
    const auto origin = at.pixel + layer.origin;
    // Device pixels back through the context's transform: JUCE sees a whole
    // pixel translation (low quality rounds away the float error) and blits.
    g.saveState();
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (layer.image, juce::AffineTransform::translation ((float) origin.x, (float) origin.y)
                                             .followedBy (at.toDevice.inverted()));
    g.restoreState();
}

void setLayersEnabledForTesting (bool enabled) noexcept
{
    layersEnabled = enabled;
}
} // namespace zibro::paintlayers
