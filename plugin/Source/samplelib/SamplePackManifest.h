#pragma once

// Indexes one pack folder under the samples folder into the catalogue: every
// audio file below it becomes an entry of that pack, typed by the words of its
// name and folders. Runs on the catalogue's writer thread.

#include "samplelib/SampleCatalog.h"

class SamplePackManifest
{
public:
    // The audio file extensions the library indexes.
    static bool isAudioFile (const juce::File& file);
    // Entries added (or replaced); 0 when the folder holds no audio file.
    static int indexPack (const juce::File& packFolder, const juce::File& samplesFolder, SampleCatalog& catalog);
    // One entry for a file; pack empty for files outside packs.
    static SampleCatalog::Entry makeEntry (const juce::File& file, const juce::File& samplesFolder, const juce::String& pack);
};
