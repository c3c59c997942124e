// The sample catalogue's start-up: once per processor, on its own thread
// (joined by the destructor), the catalogue is read, migrated and brought in
// line with the pack folders.

#include "processor/ProcessorFacets.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackInstrumentEngines.h"
#include "processor/UserSettings.h"

#include "samplelib/SampleCatalogStartup.h"
#include "samplelib/SampleCatalog.h"

#include <juce_events/juce_events.h>
#include "samplelib/SamplePackManifest.h"

// Message thread (the standalone constructor, the editor's constructor).
void TrackInstruments::ensureSampleCatalogReadyAsync()
{
    bool expected = false;
    if (! sampleCatalogStarted.compare_exchange_strong (expected, true))
        return;
    sampleCatalogStarts.fetch_add (1);
    // The preferences belong to the message thread: the flag is read here and
    // set there, never from the catalogue's thread while an edit writes them.
    auto& preferences = owner.getUserSettings().getUserPreferences();
    const bool migrated = preferences.isSampleLibraryMigrated();
    auto markMigrated = [alive = owner.getAliveFlag(), &preferences] {
        juce::MessageManager::callAsync ([alive, &preferences] {
            if (alive != nullptr && alive->load())
                preferences.setSampleLibraryMigrated (true);
        });
    };
    sampleCatalogThread = std::thread ([this, migrated, markMigrated] {
        samplelib::runSampleCatalogStartup (sampleCatalog, migrated, markMigrated);
    });
}

// Message thread, during teardown.
void TrackInstruments::joinSampleCatalogThread()
{
    if (sampleCatalogThread.joinable())
        sampleCatalogThread.join();
}

const SampleCatalog& TrackInstruments::getSampleCatalog() const noexcept { return sampleCatalog; }

int TrackInstruments::indexDownloadedSamplePack (const juce::File& packFolder, const juce::File& samplesFolder)
{
    joinSampleCatalogThread();
    const int added = SamplePackManifest::indexPack (packFolder, samplesFolder, sampleCatalog);
    sampleCatalog.save();
    return added;
}

void TrackInstruments::editSampleCatalog (const std::function<bool (SampleCatalog&)>& edit)
{
    joinSampleCatalogThread();
    if (edit (sampleCatalog))
        sampleCatalog.save();
}
