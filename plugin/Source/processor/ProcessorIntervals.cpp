// Interval-set settings shared with the other instances of the process: the
// receiving side of the registry's setting broadcast, and the harmony tools'
// view of the processor's settings. Message thread.

#include "processor/SonvaleProcessor.h"
#include "processor/HarmonyTools.h"
#include "processor/ProcessorFacets.h"
#include "processor/Transport.h"
#include "processor/TunedOutput.h"

namespace
{
// Cleared on every way out, so one bad value cannot leave broadcasts muted.
struct ScopedFlag
{
    bool& flag;
    explicit ScopedFlag (bool& f) : flag (f) { flag = true; }
    ~ScopedFlag() { flag = false; }
};
} // namespace

void SonvaleProcessor::onSettingChanged (juce::String key, juce::var value)
{
    // Applied through the ordinary setters, which would broadcast it back.
    const ScopedFlag applying (intervalSettings.applyingRemoteSetting);
    auto& s = intervalSettings;
    if (key == "maxHarmonics")
        s.setMaxHarmonics ((int) value);
    else if (key == "lowestTenneyMinSpacingCents")
        s.setLowestTenneyMinSpacingCents ((float) (double) value);
    else if (key == "harmonicGraphTenneyCeiling")
        s.setHarmonicGraphTenneyCeiling ((float) (double) value);
    else if (key == "harmonicWindowStart")
        s.setHarmonicWindowStart ((int) value);
    else if (key == "harmonicWindowUtonal")
        s.setHarmonicWindowUtonal ((bool) value);
    else if (key == "harmonicWindowDirection")
        s.setHarmonicWindowDirection ((int) value);
    else if (! getTunedOutput().applySharedOutputSetting (key, value))
        getTransport().applySharedTimelineSetting (key, value);
}

Sonvale::harmony::IntervalSettings& HarmonyTools::getIntervalSettings() noexcept
{
    return SonvaleProcessor::of (owner).intervalSettings;
}

const Sonvale::harmony::IntervalSettings& HarmonyTools::getIntervalSettings() const noexcept
{
    return SonvaleProcessor::of (owner).intervalSettings;
}

const std::vector<Sonvale::IntervalRatio>& HarmonyTools::getActiveIntervals() const
{
    return SonvaleProcessor::of (owner).intervalSettings.getActiveIntervals();
}

const std::vector<Sonvale::IntervalRatio>& HarmonyTools::getCustomIntervals() const noexcept
{
    return SonvaleProcessor::of (owner).intervalSettings.getCustomIntervals();
}

const std::vector<Sonvale::IntervalRatio>& HarmonyTools::getCustomSubIntervals() const noexcept
{
    return SonvaleProcessor::of (owner).intervalSettings.getCustomSubIntervals();
}

AreaPtr<HarmonyTools> ProcessorFacets::makeHarmonyTools (ProcessorFacets& facets, Sonvale::editing::ProjectNotes& notes)
{
    return AreaPtr<HarmonyTools> (new HarmonyTools (facets, notes));
}

void dropArea (HarmonyTools* area) noexcept { delete area; }
