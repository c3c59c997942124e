#pragma once

// The catalogue's start-up, run once per processor on its own thread: read
// sample-index.json, run the first migration of the samples folder when it is
// due, then bring the catalogue in line with the pack folders (new packs
// indexed, vanished packs dropped) and save when anything changed. Marks the
// catalogue ready at the end.

#include "preferences/UserPreferences.h"
#include "samplelib/SampleCatalog.h"

#include <functional>

namespace samplelib
{
// Over the per-user data folder.
void runSampleCatalogStartup (SampleCatalog& catalog, UserPreferences& preferences);
// The same for a thread of its own: the migration flag read beforehand, and
// markMigrated called (on this thread) once the first migration ran, so the
// caller can set the flag where the preferences live.
void runSampleCatalogStartup (SampleCatalog& catalog, bool alreadyMigrated, const std::function<void()>& markMigrated);
// Reads the file into the catalogue; false (logged, catalogue unchanged) when
// it holds no JSON object. A missing file is no error.
bool readCatalogFile (SampleCatalog& catalog, const juce::File& file);
} // namespace samplelib
