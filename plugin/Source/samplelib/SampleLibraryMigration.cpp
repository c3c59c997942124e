/*
 * Fills the catalogue from the samples folder once and records that in the preferences. Both
 * runIfNeeded overloads test the flag, and the one given a folder sets it after indexFolder
 * returns, also when there was nothing to index. indexFolder counts the audio files at any depth
 * first, then leaves each top-level folder to SamplePackManifest::indexPack and adds top-level
 * files itself.
 */
#include "samplelib/SampleLibraryMigration.h"

#include "log/DebugLog.h"
#include "samplelib/SamplePackManifest.h"
#include "userdata/ZibroPaths.h"

void SampleLibraryMigration::runIfNeeded (SampleCatalog& catalog, UserPreferences& preferences)
{
    if (preferences.isSampleLibraryMigrated())
        return;
    runIfNeeded (catalog, preferences, ZibroPaths::getSamplesDirectory());
}

void SampleLibraryMigration::runIfNeeded (SampleCatalog& catalog, UserPreferences& preferences, const juce::File& samplesFolder)
{
    if (preferences.isSampleLibraryMigrated())
        return;
    indexFolder (catalog, samplesFolder);
    preferences.setSampleLibraryMigrated (true);
}

void SampleLibraryMigration::indexFolder (SampleCatalog& catalog, const juce::File& samplesFolder)
{
    samplesFolder.createDirectory();

    int audioFiles = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (samplesFolder, true, "*", juce::File::findFiles))
        if (SamplePackManifest::isAudioFile (entry.getFile()))
            ++audioFiles;

    if (audioFiles == 0)
    {
        appendDebugLog ("[SampleCatalog] no audio files in " + samplesFolder.getFullPathName() + ", nothing to migrate");
    }
    else
    {
        int added = 0;
        // Only the top level is listed here: Drums/kick.wav is reached through indexPack as pack
        // "Drums", while hit.wav beside that folder gets an empty pack.
        for (const auto& child : samplesFolder.findChildFiles (juce::File::findFilesAndDirectories, false))
        {
            // The catalogue ignores names starting with a dot, so loose ones are left out before
            // they can be counted in added.
            if (child.isDirectory())
                added += SamplePackManifest::indexPack (child, samplesFolder, catalog);
            else if (SamplePackManifest::isAudioFile (child) && ! child.getFileName().startsWithChar ('.'))
            {
                catalog.addEntryInternal (SamplePackManifest::makeEntry (child, samplesFolder, {}));
                ++added;
            }
        }
        appendDebugLog ("[SampleCatalog] migrated " + juce::String (added) + " samples");
        if (added > 0)
            catalog.save();
    }
}
