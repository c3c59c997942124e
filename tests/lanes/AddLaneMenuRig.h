#pragma once

// What the add-lane menu tests share.

#include "LanesRig.h"

#include "effects/EffectChain.h"
#include "model/Clip.h"
#include "model/MidiCCAutomation.h"
#include "model/Track.h"
#include "processor/PluginHosting.h"
#include "processor/TrackEffectChains.h"
#include "support/NullProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

using lanestest::LanesRig;
using lanestest::laneId;

namespace addlanetest
{
struct NamedParam final : juce::AudioPluginInstance::HostedParameter
{
    explicit NamedParam (juce::String n, int i) : name (std::move (n)), id ("p" + juce::String (i)) {}
    float getValue() const override { return 0.5f; }
    void setValue (float) override {}
    float getDefaultValue() const override { return 0.5f; }
    juce::String getName (int maximumLength) const override { return name.substring (0, maximumLength); }
    juce::String getLabel() const override { return {}; }
    float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }
    juce::String getParameterID() const override { return id; }
    juce::String name, id;
};

// A hosted plug-in with the given name and parameter names.
class NamedPlugin final : public zibrotest::NullProcessor<juce::AudioPluginInstance>
{
public:
    NamedPlugin (juce::String pluginName, const juce::StringArray& params) : name (std::move (pluginName))
    {
        for (int i = 0; i < params.size(); ++i)
            addHostedParameter (std::make_unique<NamedParam> (params[i], i));
    }
    const juce::String getName() const override { return name; }
    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = name; }
    juce::String name;
};

struct Item
{
    juce::String path; // submenu names joined by " > ", then the item's text
    int id = 0;
    bool enabled = true;
};

inline void collect (const juce::PopupMenu& menu, const juce::String& prefix, std::vector<Item>& out)
{
    juce::PopupMenu::MenuItemIterator it (menu);
    while (it.next())
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            continue;
        if (item.subMenu != nullptr)
            collect (*item.subMenu, prefix + item.text + " > ", out);
        else
            out.push_back ({ prefix + item.text, item.itemID, item.isEnabled });
    }
}

struct MenuRig : LanesRig
{
    int t0 = 0;
    MenuRig()
    {
        t0 = trackId (0);
        panel->currentTrackId = t0;
    }

    std::vector<Item> items()
    {
        std::vector<Item> out;
        collect (panel->buildAddLaneMenu(), {}, out);
        return out;
    }

    const Item* find (const std::vector<Item>& all, const juce::String& path)
    {
        for (const auto& i : all)
            if (i.path == path)
                return &i;
        return nullptr;
    }

    // Builds the menu, then chooses the item at that path; false when there is none.
    bool choose (const juce::String& path)
    {
        const auto all = items();
        const auto* item = find (all, path);
        if (item == nullptr)
            return false;
        panel->handleAddLaneMenuResult (item->id);
        return true;
    }

    juce::StringArray paths (const juce::String& prefix)
    {
        juce::StringArray out;
        for (const auto& i : items())
            if (i.path.startsWith (prefix))
                out.add (i.path.substring (prefix.length()));
        return out;
    }

    std::vector<juce::String> chipLabels()
    {
        std::vector<juce::String> out;
        for (const auto& c : panel->getQuickAddChips())
            out.push_back (c.label);
        return out;
    }

    void setSynth (int position, Sonvale::SynthType type)
    {
        p->getTrackSettings().getTracksForEdit()[(std::size_t) position].synthType = type;
    }

    void addHostedEffects (int trackId, int count)
    {
        auto* chain = p->getTrackEffectChains().getEffectChain (trackId);
        for (int e = 0; e < count; ++e)
            chain->addVST3Effect (std::make_unique<NamedPlugin> ("Fx" + juce::String (e), juce::StringArray { "Gain", "Tone" }),
                                  "fixture." + juce::String (e), "Fx" + juce::String (e), "Zibro", {});
    }
};

inline bool sameLane (const Automation::LaneId& a, int type, int sub, int track, int effect)
{
    return a.type == type && a.subParam == sub && a.trackId == track && a.effectIndex == effect;
}
} // namespace addlanetest
