#pragma once

// What the link-command and auto-tune tests share: a roll on a real
// processor with a known interval set, the session as its serialized XML
// (to check that one undo brings it back), the link of a slave, and the
// frequency the render snapshot plays a note at.

#include "RollGestureRig.h"

#include "harmony/IntervalSettings.h"
#include "processor/HarmonyTools.h"
#include "processor/ProjectSession.h"
#include "state/StatePacking.h"
#include "state/StateSaveContext.h"

#include "support/HostParameters.h"

#include <cmath>
#include <optional>

namespace rolltest
{
inline float tet (int midi) { return 440.0f * std::pow (2.0f, (float) (midi - 69) / 12.0f); }

struct LinkRig : RollRig
{
    LinkRig()
    {
        // No ratio but 5/4 near a major third, 6/5 near a minor one.
        p->getHarmonyTools().getIntervalSettings().setCustomIntervals (
            { { 1, 1 }, { 9, 8 }, { 6, 5 }, { 5, 4 }, { 4, 3 }, { 3, 2 }, { 5, 3 }, { 7, 4 }, { 2, 1 } });
    }

    int note (int midi, float start, float length = 1.0f) { return zibrotest::addStoredNote (*p, midi, start, length).id; }

    // The one link whose slave is the note.
    std::optional<Sonvale::HarmonicLink> linkOf (int slave)
    {
        std::optional<Sonvale::HarmonicLink> found;
        int count = 0;
        for (const auto& l : notes().getLinks())
            if (l.slaveNoteId == slave)
            {
                found = l;
                ++count;
            }
        return count == 1 ? found : std::nullopt;
    }
    int masterOf (int slave)
    {
        const auto l = linkOf (slave);
        return l ? l->masterNoteId : -1;
    }

    // The session as saved, without what changes with every save.
    juce::String session()
    {
        juce::MemoryBlock block;
        p->getProjectSession().serializeState (block, StateSaveContext::Duplicate, false);
        juce::String error;
        auto xml = zibro::state::unpackXml (block.getData(), block.getSize(), error);
        if (xml == nullptr)
            return "unreadable: " + error;
        xml->removeAttribute ("saveTimestamp");
        if (auto* tree = xml->getChildByName ("APVTS"))
            if (auto* params = tree->getFirstChildElement())
                if (auto* dirty = params->getChildByAttribute ("id", "stateDirty"))
                    params->removeChildElement (dirty, true);
        return xml->toString();
    }

    // What the audio path plays the note at, from a freshly published snapshot.
    float played (int id)
    {
        EXPECT_TRUE (rolltest::refreshRenderSnapshot (*p));
        return rolltest::soundingFrequency (*p, id);
    }
};
} // namespace rolltest
