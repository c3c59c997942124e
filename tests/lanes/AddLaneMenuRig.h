#pragma once

// What the add-lane menu tests share.

#include "LanesRig.h"

#include "model/Clip.h"
#include "model/MidiCCAutomation.h"
#include "model/Track.h"

using lanestest::LanesRig;
using lanestest::laneId;

namespace addlanetest
{
// A hosted plug-in with the given name and parameter names as the
// instrument at this track position; made in AddLaneMenuRig.cpp, so that a
// test need not compile a plug-in instance.
void installNamedInstrument (ProcessorFacets& p, int position, const juce::String& name, const juce::StringArray& params);
// Whether the track hosts an instrument plug-in.
bool hostsInstrument (ProcessorFacets& p, int trackId);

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

    // Hosted effects "Fx0", "Fx1"... with the parameters "Gain" and "Tone".
    void addHostedEffects (int trackId, int count);
};

inline bool sameLane (const Automation::LaneId& a, int type, int sub, int track, int effect)
{
    return a.type == type && a.subParam == sub && a.trackId == track && a.effectIndex == effect;
}
} // namespace addlanetest
