#pragma once

// Names of video automation lanes (lane type 9: the sub-parameter picks a
// clip transform, opacity, mask, effect or text overlay parameter, the effect
// index holds the clip or overlay id). Only the display name so far; the
// helper paths and ranges come with the video data model.

#include "model/AutomationLane.h"
#include "video/VideoEffectDefs.h"

#include <juce_core/juce_core.h>

namespace VideoAutomation
{
// Owner name (or "Clip " / "Text " and the id when empty) + ": " + the
// parameter's name; effect parameters 2000 + 100 slot + p read as "FX",
// slot + 1, the effect's label and the parameter's label (" Enabled" for p = 99).
inline juce::String displayNameFor (const Automation::LaneId& lane, int effectType, const juce::String& ownerName)
{
    const int id = lane.subParam;
    const bool text = id >= 3001 && id <= 3003;
    const juce::String owner = ownerName.isNotEmpty() ? ownerName
                                                      : juce::String (text ? "Text " : "Clip ") + juce::String (lane.effectIndex);
    const char* suffix = nullptr;
    switch (id)
    {
        case 1: suffix = "Scale"; break;
        case 2: case 3002: suffix = "Position X"; break;
        case 3: case 3003: suffix = "Position Y"; break;
        case 4: suffix = "Rotation"; break;
        case 5: suffix = "Crop Left"; break;
        case 6: suffix = "Crop Right"; break;
        case 7: suffix = "Crop Top"; break;
        case 8: suffix = "Crop Bottom"; break;
        case 1001: case 3001: suffix = "Opacity"; break;
        case 1101: suffix = "Mask Center X"; break;
        case 1102: suffix = "Mask Center Y"; break;
        case 1103: suffix = "Mask Width"; break;
        case 1104: suffix = "Mask Height"; break;
        case 1105: suffix = "Mask Feather"; break;
        default: break;
    }
    if (suffix != nullptr)
        return owner + ": " + suffix;
    if (id >= 2000 && id <= 2999)
    {
        const int slot = (id - 2000) / 100, p = (id - 2000) % 100;
        const bool valid = videofx::isValidEffectType (effectType);
        auto name = owner + ": FX" + juce::String (slot + 1) + " "
                    + (valid ? juce::String (videofx::effectDefFor (effectType).label) : juce::String ("?"));
        if (p == 99)
            return name + " Enabled";
        if (valid && p < videofx::effectDefFor (effectType).paramCount)
            name << " " << videofx::effectDefFor (effectType).params[(std::size_t) p].label;
        return name;
    }
    return owner + ": param " + juce::String (id);
}
} // namespace VideoAutomation
