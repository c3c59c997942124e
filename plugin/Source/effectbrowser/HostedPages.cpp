// The pages of hosted plug-ins: every effect plug-in in sections, one
// subcategory, one manufacturer's effects, and the instruments the
// note-effect browser offers. Every page asks the scanner anew (a finished
// rescan shows at the next page); its queries copy the list under the
// scanner's lock, so rows and capability lookups run without it.

#include "effectbrowser/BrowserContainer.h"

#include "hosting/VST3PluginScanner.h"
#include "theme/ColorPalette.h"

#include <map>

namespace EffectBrowser
{
namespace
{
juce::String tooltipOf (const juce::PluginDescription& d) { return d.descriptiveName.isNotEmpty() ? d.descriptiveName : d.name; }

juce::String makerLabel (const juce::String& maker) { return maker.isEmpty() ? juce::String ("Unknown") : maker; }

// Groups by manufacturer name (juce::String order), list order kept inside a group.
std::map<juce::String, juce::Array<juce::PluginDescription>> byMaker (const juce::Array<juce::PluginDescription>& plugins)
{
    std::map<juce::String, juce::Array<juce::PluginDescription>> groups;
    for (const auto& d : plugins)
        groups[d.manufacturerName].add (d);
    return groups;
}
} // namespace

void BrowserContainer::addHostedPluginEffectButtons (int& y, int width, int height)
{
    auto* s = scanner();
    if (s == nullptr)
        return;
    auto addGroup = [&] (const juce::String& label, juce::Colour colour, const juce::Array<juce::PluginDescription>& plugins) {
        addSectionLabel (label, colour, y, width);
        y += 20;
        for (const auto& d : plugins)
        {
            addHostedRow (d, tooltipOf (d), colour)->setBounds (8, y, width, height);
            y += height + 2;
        }
        y += 6;
    };
    if (grouping == 1)
        for (const auto& [maker, plugins] : byMaker (s->getEffects()))
            addGroup (makerLabel (maker), ColorPalette::accentGreen, plugins);
    else
        for (const auto& [subcategory, plugins] : s->getEffectsBySubcategory())
            addGroup (subcategory, categoryColour (subcategory), plugins);
}

void BrowserContainer::showVST3Effects()
{
    const int width = beginPage ("showVST3Effects");
    int y = 4;
    addHostedPluginEffectButtons (y, width, rowHeight);
    endPage (y + 4);
}

void BrowserContainer::showHostedGroup (const juce::String& page, const VST3PluginScanner::PluginGroups& groups, const juce::String& key,
                                        juce::Colour colour)
{
    const int width = beginPage (page);
    const auto found = groups.find (key);
    if (found == groups.end())
        return; // gone since the column was built: cleared, the size kept
    int y = 4;
    for (const auto& d : found->second)
        if (! d.isInstrument)
        {
            addHostedRow (d, tooltipOf (d), colour)->setBounds (8, y, width, rowHeight);
            y += rowStep;
        }
    endPage (y + 4);
}

void BrowserContainer::showVST3Category (const juce::String& subcategory)
{
    auto* s = scanner();
    showHostedGroup ("showVST3Category:" + subcategory, s != nullptr ? s->getEffectsBySubcategory() : VST3PluginScanner::PluginGroups(),
                     subcategory, categoryColour (subcategory));
}

void BrowserContainer::showVST3Manufacturer (const juce::String& manufacturer)
{
    // Every scanned plug-in of the maker; its instruments are left out.
    auto* s = scanner();
    showHostedGroup ("showVST3Manufacturer:" + manufacturer, s != nullptr ? s->getByManufacturer() : VST3PluginScanner::PluginGroups(),
                     manufacturer, ColorPalette::accentGreen);
}

void BrowserContainer::showVST3Instruments()
{
    const int width = beginPage ("showVST3Instruments");
    auto* s = scanner();
    const auto instruments = s != nullptr ? s->getInstruments() : juce::Array<juce::PluginDescription>();
    int y = 4;
    for (const auto& [maker, plugins] : byMaker (instruments))
    {
        addSectionLabel (makerLabel (maker), ColorPalette::accentPurple, y, width);
        y += 20;
        for (const auto& d : plugins)
        {
            // No favourite here: a right press selects like a click.
            auto* row = addHostedRow (d, tooltipOf (d), ColorPalette::accentPurple, false);
            row->isFavourite = false;
            row->setBounds (8, y, width, rowHeight);
            y += rowStep;
        }
        y += 6;
    }
    endPage (y + 4);
}
} // namespace EffectBrowser
