#include "shell/BorderedBoundsConstrainer.h"

namespace ZibroShell
{
void BorderedBoundsConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                                             const juce::Rectangle<int>& limits, bool top, bool left, bool bottom,
                                             bool right)
{
    auto* inner = getWrappedConstrainer();
    if (inner == nullptr)
    {
        juce::ComponentBoundsConstrainer::checkBounds (bounds, previous, limits, top, left, bottom, right);
        return;
    }
    const auto border = getAdditionalBorder();
    auto innerBounds = border.subtractedFrom (bounds);
    // The limits hold the whole window, so the inner area may use them less its border.
    inner->checkBounds (innerBounds, border.subtractedFrom (previous),
                        limits.isEmpty() ? limits : border.subtractedFrom (limits), top, left, bottom, right);
    bounds = border.addedTo (innerBounds);
}
} // namespace ZibroShell
