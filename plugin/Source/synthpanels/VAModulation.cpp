/*
 * Builds the name lists from the engine's label functions, fills combo boxes from them, and
 * carries a source index through a drag as text. dragDescription() writes that text, and
 * isModulationDrag() and sourceIndexOf() read it back on the target side.
 */
#include "synthpanels/VAModulation.h"

#include "synth/va/Modulation.h"

namespace vamod
{
namespace
{
// Must keep its final ':', since sourceIndexOf() reads what follows the last one.
const juce::String prefix ("vamod:src:");

// Ties the header's plain numbers to the engine's enumerators: if one side shifts alone, the build
// stops instead of boxes and drags naming the wrong source.
static_assert (static_cast<int> (VA::ModSource::Random) + 1 == sourceCount);
static_assert (static_cast<int> (VA::ModDest::LFO4Rate) + 1 == destinationCount);
static_assert (static_cast<int> (VA::ModSource::Env1) == firstEnvelopeSource);
static_assert (static_cast<int> (VA::ModSource::LFO1) == firstLfoSource);

template <typename Index>
juce::StringArray namesOf (int count, const char* (*label) (Index) noexcept)
{
    juce::StringArray names;
    for (int i = 0; i < count; ++i)
        names.add (label (static_cast<Index> (i)));
    return names;
}

// Ids start at 1 because a ComboBox uses 0 for no selection. Translation happens here, so the
// shared lists keep the engine's labels.
void addItems (juce::ComboBox& box, const juce::StringArray& names)
{
    for (int i = 0; i < names.size(); ++i)
        box.addItem (juce::translate (names[i]), i + 1);
}
} // namespace

// The list is built on the first call and then shared, so the returned reference stays valid.
const juce::StringArray& sourceNames()
{
    static const juce::StringArray names = namesOf (sourceCount, VA::modSourceLabel);
    return names;
}

const juce::StringArray& destinationNames()
{
    static const juce::StringArray names = namesOf (destinationCount, VA::modDestLabel);
    return names;
}

void addSourceItems (juce::ComboBox& box)
{
    addItems (box, sourceNames());
}

void addDestinationItems (juce::ComboBox& box)
{
    addItems (box, destinationNames());
}

juce::var dragDescription (int sourceIndex)
{
    return prefix + juce::String (sourceIndex);
}

bool isModulationDrag (const juce::var& description)
{
    return description.toString().startsWith (prefix);
}

// Does not test the prefix, so ask isModulationDrag() first. "vamod:src:12" gives 12.
int sourceIndexOf (const juce::var& description)
{
    return description.toString().fromLastOccurrenceOf (":", false, false).getIntValue();
}

bool startDragPastThreshold (juce::Component& source, const juce::MouseEvent& e, int sourceIndex)
{
    // A distance of exactly 6 pixels still counts as a click.
    if (e.position.getDistanceFrom (e.mouseDownPosition) <= dragThresholdPixels)
        return false;
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (&source))
        container->startDragging (dragDescription (sourceIndex), &source, juce::ScaledImage(), false, nullptr,
                                  nullptr);
    return true;
}

bool targetWants (int destination, bool hasDropCallback, const juce::var& description)
{
    return destination > 0 && hasDropCallback && isModulationDrag (description);
}
} // namespace vamod
