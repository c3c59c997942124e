#pragma once

// The first indexing of the samples folder: once per user (the preferences'
// migration flag), every audio file of the folder goes into the catalogue,
// each pack folder as its pack and loose files without one. Runs on the
// catalogue's writer thread.

#include "preferences/UserPreferences.h"
#include "samplelib/SampleCatalog.h"

class SampleLibraryMigration
{
public:
    // Does nothing once the flag is set. Otherwise indexes what the samples
    // folder (created when missing) holds, saves the catalogue when it added
    // anything, then sets and saves the flag.
    static void runIfNeeded (SampleCatalog& catalog, UserPreferences& preferences);
    // The same over a given samples folder.
    static void runIfNeeded (SampleCatalog& catalog, UserPreferences& preferences, const juce::File& samplesFolder);
    // The indexing alone, flag untouched: for a thread that must leave the
    // preferences to the message thread.
    static void indexFolder (SampleCatalog& catalog, const juce::File& samplesFolder);
};
