// The piano roll's per-chord overlay slot and the selection it is opened on.

#include "pianoroll/PianoRollComponent.h"

#include "processor/ProcessorFacets.h"

void PianoRollComponent::setSelectedNotes (const std::set<int>& ids)
{
    selectedNoteIds = ids;
    selectedTimelineAddresses.clear();
    rememberVelocityForNewNotesFromSelection();
    repaint();
    if (onSelectionChanged)
        onSelectionChanged();
}

bool PianoRollComponent::openPerChordTransform (const juce::String& kind, const std::vector<double>& seedValues)
{
    calls.push_back ("openPerChordTransform " + kind);
    if (perChordController != nullptr || anyFloatingDialogOpen())
        return false;
    auto descriptor = PerChord::makeDescriptor (kind);
    if (! descriptor)
        return false;
    for (std::size_t i = 0; i < seedValues.size() && i < descriptor->params.size(); ++i)
        descriptor->params[i].defaultValue = seedValues[i];

    PerChord::Host host;
    host.getSelection = [this] { return selectedNoteIds; };
    host.setSelection = [this] (const std::set<int>& ids) { setSelectedNotes (ids); };
    host.repaint = [this] { repaint(); };
    host.log = [this] (const juce::String& line) { logLine (line); };
    host.onClosed = [this]
    {
        // The controller is the caller: it is kept aside until the next close or the roll's end.
        closedPerChordController = std::move (perChordController);
        perChordTransformOpen = false;
        repaint();
    };
    perChordController = PerChord::PerChordTransformController::open (*getEditProcessor(), std::move (host), std::move (*descriptor));
    perChordTransformOpen = perChordController != nullptr;
    return perChordTransformOpen;
}
