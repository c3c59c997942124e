#include "ui/DropShadow.h"

#include <vector>

namespace melatonin
{
namespace
{
// One horizontal then one vertical box pass of half-width r over a one-channel image.
void boxBlur (juce::Image& image, int r)
{
    if (r <= 0)
        return;
    const int w = image.getWidth(), h = image.getHeight();
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    std::vector<int> line ((size_t) juce::jmax (w, h));
    const int window = 2 * r + 1;

    auto pass = [&] (int count, int length, auto pixelAt) {
        for (int i = 0; i < count; ++i)
        {
            for (int k = 0; k < length; ++k)
                line[(size_t) k] = *pixelAt (i, k);
            int sum = 0;
            for (int k = -r; k <= r; ++k)
                sum += (k >= 0 && k < length) ? line[(size_t) k] : 0;
            for (int k = 0; k < length; ++k)
            {
                *pixelAt (i, k) = (juce::uint8) (sum / window);
                const int in = k + r + 1, out = k - r;
                sum += (in < length ? line[(size_t) in] : 0) - (out >= 0 ? line[(size_t) out] : 0);
            }
        }
    };
    pass (h, w, [&] (int y, int x) { return data.getPixelPointer (x, y); });
    pass (w, h, [&] (int x, int y) { return data.getPixelPointer (x, y); });
}
} // namespace

juce::Image DropShadow::makeMask (const juce::Path& path, int radius, int spread, juce::Point<int>& origin)
{
    const auto bounds = path.getBounds().getSmallestIntegerContainer().expanded (radius * 2 + spread + 1);
    origin = bounds.getPosition();
    juce::Image mask (juce::Image::SingleChannel, juce::jmax (1, bounds.getWidth()), juce::jmax (1, bounds.getHeight()),
                      true);
    {
        juce::Graphics mg (mask);
        mg.setOrigin (-origin);
        mg.setColour (juce::Colours::white);
        mg.fillPath (path);
        if (spread > 0)
            mg.strokePath (path, juce::PathStrokeType ((float) spread * 2.0f));
    }
    // Three box passes come close to a gaussian of the same radius.
    const int r = radius / 3 + (radius % 3 != 0 ? 1 : 0);
    for (int i = 0; i < 3; ++i)
        boxBlur (mask, r);
    return mask;
}

void DropShadow::render (juce::Graphics& g, const juce::Path& path)
{
    if (path.isEmpty() || colour.isTransparent())
        return;
    const auto bounds = path.getBounds();
    // The same shape elsewhere reuses the mask, moved by whole pixels.
    auto shape = path;
    shape.applyTransform (juce::AffineTransform::translation (-bounds.getX(), -bounds.getY()));
    if (! cachedMask.isValid() || cachedRadius != radius || cachedSpread != spread || ! (shape == cachedShape))
    {
        cachedMask = makeMask (path, radius, spread, cachedOrigin);
        cachedPathBounds = bounds;
        cachedShape = std::move (shape);
        cachedRadius = radius;
        cachedSpread = spread;
    }
    const auto moved = (bounds.getPosition() - cachedPathBounds.getPosition()).roundToInt();
    const auto at = cachedOrigin + moved + offset;
    g.setColour (colour);
    g.drawImageAt (cachedMask, at.x, at.y, true);
}
} // namespace melatonin
