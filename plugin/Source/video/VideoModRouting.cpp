/*
 * Turns a routing into flat XML attributes and back, and turns the names of curves and modes into
 * the codes the routing stores. The writer and the reader must agree on each attribute name, as
 * nothing else ties them together. Reading passes the field's present value as the fallback, so a
 * freshly made record ends up with its defaults wherever an attribute is absent.
 */
#include "video/VideoModRouting.h"
#include "safeio/UntrustedText.h"

#include <cmath>
#include <limits>

namespace Sonvale
{
namespace
{
// Routings come from project files: a value beyond float (or none) keeps the
// field as it is, since a float conversion out of range is undefined.
float readFloatAttribute (const juce::XmlElement& e, const char* name, float absent)
{
    const double v = zibro::safeio::untrustedDoubleAttribute (e, name, absent);
    // NaN fails this comparison too and so gives absent, as does 1e39, which a double holds but a
    // float cannot.
    return std::abs (v) <= (double) std::numeric_limits<float>::max() ? (float) v : absent;
}
} // namespace

namespace videomod
{
// The last return serves "Linear" as well as unknown or empty text: "SCurve" gives 3, "scurve"
// gives 0.
int32_t curveCodeOf (juce::StringRef name) noexcept
{
    if (name == juce::StringRef ("Exp"))
        return exponential;
    if (name == juce::StringRef ("Log"))
        return logarithmic;
    if (name == juce::StringRef ("SCurve"))
        return sCurve;
    return linear;
}

int32_t modeCodeOf (juce::StringRef name) noexcept
{
    if (name == juce::StringRef ("Multiply"))
        return multiply;
    if (name == juce::StringRef ("Replace"))
        return replace;
    return add;
}
} // namespace videomod

// derivedFromGraph is neither tested nor written here, so the caller has to leave derived routings
// out.
void VideoModRouting::writeXml (juce::XmlElement& e) const
{
    e.setAttribute ("id", id);
    e.setAttribute ("source", sourceType);
    e.setAttribute ("sourceTrack", sourceTrackId);
    e.setAttribute ("adsrA", (double) adsrAttack);
    e.setAttribute ("adsrD", (double) adsrDecay);
    e.setAttribute ("adsrS", (double) adsrSustain);
    e.setAttribute ("adsrR", (double) adsrRelease);
    e.setAttribute ("lfoShape", lfoShape);
    e.setAttribute ("lfoRate", (double) lfoRateHz);
    e.setAttribute ("dest", destination);
    e.setAttribute ("depth", (double) depth);
    e.setAttribute ("curve", curve);
    e.setAttribute ("smoothing", (double) smoothing);
    e.setAttribute ("mode", mode);
    e.setAttribute ("enabled", enabled ? 1 : 0);
}

// Overwrites the record in place. When reusing one, reset it first, or fields whose attributes are
// absent keep the previous routing's values.
void VideoModRouting::readXml (const juce::XmlElement& e)
{
    id = zibro::safeio::untrustedIntAttribute (e, "id", id);
    sourceType = zibro::safeio::untrustedIntAttribute (e, "source", sourceType);
    sourceTrackId = zibro::safeio::untrustedIntAttribute (e, "sourceTrack", sourceTrackId);
    adsrAttack = readFloatAttribute (e, "adsrA", adsrAttack);
    adsrDecay = readFloatAttribute (e, "adsrD", adsrDecay);
    adsrSustain = readFloatAttribute (e, "adsrS", adsrSustain);
    adsrRelease = readFloatAttribute (e, "adsrR", adsrRelease);
    lfoShape = zibro::safeio::untrustedIntAttribute (e, "lfoShape", lfoShape);
    lfoRateHz = readFloatAttribute (e, "lfoRate", lfoRateHz);
    // Only a missing attribute keeps the old path; one that is present but empty clears it.
    destination = e.getStringAttribute ("dest", destination);
    depth = readFloatAttribute (e, "depth", depth);
    curve = zibro::safeio::untrustedIntAttribute (e, "curve", curve);
    smoothing = readFloatAttribute (e, "smoothing", smoothing);
    mode = zibro::safeio::untrustedIntAttribute (e, "mode", mode);
    // The bool goes in as 1 or 0 to serve as the fallback, and any nonzero number read counts as
    // enabled.
    enabled = zibro::safeio::untrustedIntAttribute (e, "enabled", enabled ? 1 : 0) != 0;
}
} // namespace Sonvale
