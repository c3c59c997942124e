#pragma once

// What the project exchange tests share: a plug-in processor, files in the
// test's home, the notes' ids in order and the undo depth.

#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/UndoSteps.h"

#include "state/UndoHistory.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace exchangetest
{
inline ProcessorFlavour plugin() { return ProcessorFlavour::pluginIn ("/usr/bin/some-host"); }

inline juce::File homeFile (const char* name)
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (name);
}

inline std::vector<int> noteIds (const ProcessorFacets& p)
{
    std::vector<int> ids;
    for (const auto& n : p.getNotesAndLinks().getNotes())
        ids.push_back (n.id);
    return ids;
}

inline std::size_t undoDepth (const ProcessorFacets& p) { return p.getUndoSteps().getUndoHistories().undoCount(); }
}
