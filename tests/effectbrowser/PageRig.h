#pragma once

// A container over a fixture library of the test's own (categories,
// collections and registry entries) on a real processor, and readers of what
// a page laid out.

#include "EffectBrowserRig.h"
#include "FixtureLibrary.h"

#include "processor/ProjectSession.h"


namespace effectbrowsertest
{
struct PageRig
{
    Rig rig;
    const FixtureLibrary& library;
    std::unique_ptr<EffectBrowser::BrowserContainer> c;

    explicit PageRig (const FixtureLibrary& lib, int effectSet = EffectBrowser::fullSet) : library (lib)
    {
        rig.p().getProjectSession().setEffectTier (effectSet);
        open();
    }
    void open (bool noteEffects = false)
    {
        c = std::make_unique<EffectBrowser::BrowserContainer> (&rig.p(), 0, [this] (const auto& s) { rig.selections.push_back (s); },
                                                               noteEffects, library.tables());
        c->setSize (500, 420); // the list is 360 wide: rows of 340
    }
};

// Every row and label of the page in place order: "L:text@y" for a label,
// "text@y" for a row, "*" after a starred row.
inline juce::StringArray layout (const EffectBrowser::BrowserContainer& c)
{
    std::vector<std::pair<int, juce::String>> items;
    for (auto* label : c.sectionLabels)
        if (auto* l = dynamic_cast<juce::Label*> (label))
            items.emplace_back (l->getY(), "L:" + l->getText() + "@" + juce::String (l->getY()));
    for (auto* row : c.effectButtons)
        items.emplace_back (row->getY(), row->getButtonText() + "@" + juce::String (row->getY()) + (row->isFavourite ? "*" : ""));
    std::stable_sort (items.begin(), items.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    juce::StringArray out;
    for (const auto& [y, text] : items)
        out.add (text);
    return out;
}

// The names of the page's rows, in order.
inline juce::StringArray rowNames (const EffectBrowser::BrowserContainer& c)
{
    juce::StringArray names;
    for (auto* row : c.effectButtons)
        names.add (row->getButtonText());
    return names;
}

inline juce::MouseEvent rightPress (juce::Component& c)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f },
                             juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                             { 5.0f, 5.0f }, now, 1, false);
}
} // namespace effectbrowsertest
