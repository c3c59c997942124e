/*
 * Loads the stored catalogue, then either indexes the whole samples folder (first start) or
 * compares the pack names in the catalogue with the folders on disk and applies the difference.
 * The overload taking the preferences only forwards to the other one, which reports a finished
 * migration through its callback. The three ways out of that function all call markReady() after
 * the last change to the entries, because readers rely on that flag instead of a lock.
 */
#include "samplelib/SampleCatalogStartup.h"

#include "safeio/UntrustedFile.h"
#include "safeio/UntrustedText.h"
#include "samplelib/SampleLibraryMigration.h"
#include "samplelib/SamplePackManifest.h"
#include "userdata/ZibroPaths.h"

#include <set>

namespace samplelib
{
bool readCatalogFile (SampleCatalog& catalog, const juce::File& file)
{
    if (! file.existsAsFile())
        return true;
    juce::var root;
    juce::String text, error;
    const bool read = zibro::safeio::readUntrustedTextFile (file, (std::int64_t) zibro::safeio::JsonLimits {}.maxBytes, text, error);
    // The chain stops at the first failure, so fromJson only sees a root that was read and parsed.
    if (! read || zibro::safeio::parseUntrustedJson (text, root).failed() || ! catalog.fromJson (root))
    {
        juce::Logger::writeToLog ("[SampleCatalog] Corrupt catalog, starting empty");
        return false;
    }
    return true;
}

void runSampleCatalogStartup (SampleCatalog& catalog, UserPreferences& preferences)
{
    runSampleCatalogStartup (catalog, preferences.isSampleLibraryMigrated(),
                             [&preferences] { preferences.setSampleLibraryMigrated (true); });
}

void runSampleCatalogStartup (SampleCatalog& catalog, bool alreadyMigrated, const std::function<void()>& markMigrated)
{
    readCatalogFile (catalog, ZibroPaths::getSampleCatalogFile());

    // The first start only migrates.
    if (! alreadyMigrated)
    {
        SampleLibraryMigration::indexFolder (catalog, ZibroPaths::getSamplesDirectory());
        // Calling an empty std::function would throw, so a caller may pass none.
        if (markMigrated)
            markMigrated();
        catalog.markReady();
        return;
    }

    const auto samples = ZibroPaths::getDataDirectory().getChildFile ("Samples");
    if (! samples.isDirectory())
        samples.createDirectory();
    // Without this second check a folder that could not be created would look like one without
    // packs, and every known pack would be dropped below.
    if (! samples.isDirectory())
    {
        catalog.markReady();
        return;
    }

    // Packs are compared by name alone. With known {A, B} and present {B, C}, C is indexed, A is
    // removed and B is not scanned again. Loose files have no pack and stay out of the comparison.
    std::set<juce::String> known, present;
    for (const auto& e : catalog.getEntries())
        if (e.pack.isNotEmpty())
            known.insert (e.pack);
    for (const auto& child : samples.findChildFiles (juce::File::findDirectories, false))
        present.insert (child.getFileName());

    int added = 0;
    for (const auto& name : present)
        if (known.count (name) == 0)
            added += SamplePackManifest::indexPack (samples.getChildFile (name), samples, catalog);

    bool removed = false;
    for (const auto& name : known)
    {
        if (present.count (name) != 0)
            continue;
        catalog.removeEntriesOfPack (name);
        removed = true;
    }

    if (added > 0 || removed)
        catalog.save();
    catalog.markReady();
}
} // namespace samplelib
