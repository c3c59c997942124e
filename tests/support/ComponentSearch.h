#pragma once

// Finds a widget of a view by what it shows (a button's text, a list's name)
// rather than by a member, so a test needs no accessor in the view. Header-only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace zibrotest
{
// The first component of type T below parent, depth first, that match accepts.
template <typename T, typename Match>
T* findChild (juce::Component& parent, Match match)
{
    for (auto* c : parent.getChildren())
    {
        if (auto* t = dynamic_cast<T*> (c); t != nullptr && match (*t))
            return t;
        if (auto* deeper = findChild<T> (*c, match))
            return deeper;
    }
    return nullptr;
}
} // namespace zibrotest
