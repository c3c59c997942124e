// The plug-in scan cache: read at start-up (an incremental scan follows when a
// cache exists, a full scan when it is unreadable), written after every
// completed scan, every scan-path edit and at teardown.
#include "processor/ProcessorFacets.h"
#include "processor/PluginHosting.h"

#include "log/DebugLog.h"
#include "userdata/ZibroPaths.h"
#include "hosting/VST3PluginScanner.h"

juce::File PluginHosting::getVST3ScanCacheFile()
{
    return ZibroPaths::getCacheDirectory().getChildFile (VST3PluginScanner::cacheFileName);
}

void PluginHosting::saveVST3ScanCache()
{
    vst3Scanner->writeCacheFile (getVST3ScanCacheFile());
}

void PluginHosting::loadVST3ScanCache()
{
    const auto cache = getVST3ScanCacheFile();
    juce::String unreadable;
    if (! vst3Scanner->readCacheFile (cache, &unreadable))
    {
        if (unreadable.isEmpty())
        {
            appendDebugLog ("[VST3] No scan cache found; skipping automatic startup scan");
            return;
        }
        // A cut-off write or a damaged file: what it listed is found again.
        cache.deleteFile();
        appendDebugLog ("[VST3] Scan cache unreadable (" + unreadable + "); discarded, scanning again");
        vst3Scanner->scanAsync (nullptr, [this] { saveVST3ScanCache(); });
        return;
    }
    appendDebugLog ("[VST3] Loaded scan cache: " + juce::String (vst3Scanner->getKnownTypes().size()) + " plugins");
    // The scanner drops this completion once it is being destroyed, so the
    // processor is still alive whenever it runs.
    vst3Scanner->scanNewFilesAsync (nullptr, [this] { saveVST3ScanCache(); });
}
