/*
 * Forwards short questions and edits to the processor facets that answer them, and returns ids and
 * names as copies, so a test can compare lists taken before and after an edit.
 */
#include "state/processor/ExchangeTestHelpers.h"

#include "processor/BlockRenderContext.h"
#include "processor/NotesAndLinks.h"
#include "processor/TrackSettings.h"
#include "processor/UndoSteps.h"

#include "model/Track.h"

#include "state/UndoHistory.h"

namespace exchangetest
{
// The ids come in the order of the note list; a project without notes gives an empty vector.
std::vector<int> noteIds (const ProcessorFacets& p)
{
    std::vector<int> ids;
    for (const auto& n : p.getNotesAndLinks().getNotes())
        ids.push_back (n.id);
    return ids;
}

std::size_t undoDepth (const ProcessorFacets& p) { return p.getUndoSteps().getUndoHistories().undoCount(); }

void initializeTracks (ProcessorFacets& p, int count) { p.getTrackSettings().initializeTracks (count); }

std::vector<juce::String> trackNames (const ProcessorFacets& p)
{
    std::vector<juce::String> names;
    for (const auto& t : p.getTrackSettings().getTracks())
        names.push_back (t.name);
    return names;
}

void undoOnce (ProcessorFacets& p) { p.getUndoSteps().undo(); }

int maxTrackChainLatency (const ProcessorFacets& p) { return p.getRenderContext().getMaxTrackChainLatency(); }
}
