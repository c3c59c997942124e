#pragma once

// The catalogue's start-up, run once per processor on its own thread: read
// sample-index.json, run the first migration of the samples folder when it is
// due, then bring the catalogue in line with the pack folders (new packs
// indexed, vanished packs dropped) and save when anything changed. Marks the
// catalogue ready at the end.

#include "preferences/UserPreferences.h"
#include "samplelib/SampleCatalog.h"

namespace samplelib
{
// Over the per-user data folder.
void runSampleCatalogStartup (SampleCatalog& catalog, UserPreferences& preferences);
// Reads the file into the catalogue; false (logged, catalogue unchanged) when
// it holds no JSON object. A missing file is no error.
bool readCatalogFile (SampleCatalog& catalog, const juce::File& file);
} // namespace samplelib
