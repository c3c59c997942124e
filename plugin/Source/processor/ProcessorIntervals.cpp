// Interval-set settings shared with the other instances of the process: the
// receiving side of the registry's setting broadcast. Message thread.

#include "processor/SonvaleProcessor.h"
#include "processor/HarmonyTools.h"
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
