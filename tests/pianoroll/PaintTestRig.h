#pragma once

// What the paint tests share: the painted layers' order, held modifier keys
// and two linked notes inside the painted area.

#include "PianoRollRig.h"
#include "RollFacetCalls.h"

#include "processor/UserSettings.h"



namespace painttest
{
using rolltest::RollRig;
using L = PianoRollComponent::PaintLayer;

struct ScopedModifiers
{
    juce::ModifierKeys saved = juce::ModifierKeys::currentModifiers;
    explicit ScopedModifiers (int flags) { juce::ModifierKeys::currentModifiers = juce::ModifierKeys (flags); }
    ~ScopedModifiers() { juce::ModifierKeys::currentModifiers = saved; }
};

// The layers of `want` in the order they were painted.
inline std::vector<L> orderOf (const std::vector<L>& painted, std::initializer_list<L> want)
{
    std::vector<L> order;
    for (auto l : painted)
        if (std::find (want.begin(), want.end(), l) != want.end())
            order.push_back (l);
    return order;
}

// Two linked notes on track 0, inside the painted 800 x 600 (links far off it are not drawn).
struct LinkedRig : RollRig
{
    int master = -1, slave = -1, link = -1;
    explicit LinkedRig (int masterMidi = 108)
    {
        master = zibrotest::addStoredNote (*p, masterMidi, 0.0f).id;
        slave = zibrotest::addStoredNote (*p, masterMidi + 7, 1.0f).id;
        link = zibrotest::addLink (*p, slave, master, 3, 2);
    }
    void setAdvancedLinks (bool on) { p->getUserSettings().getUserPreferences().setAdvancedLinkMode (on); }
};

} // namespace painttest
