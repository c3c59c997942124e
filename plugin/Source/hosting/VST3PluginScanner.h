#pragma once

// Stand-in for the plug-in scanner: keeps the known-plug-in list and counts
// the scan-cache reads and writes without touching any file; it never
// starts a scan. The plug-in hosting client replaces it.
//
// Threads: message thread only.

#include <juce_audio_processors/juce_audio_processors.h>

class VST3PluginScanner
{
public:
    // Reads the scan cache into the list; a missing cache starts no scan.
    void loadScanCache();
    void saveScanCache();
    // Closes every open hosted-plug-in editor window (there are none yet).
    void closeAllEditors();

    juce::KnownPluginList& getKnownPlugins() noexcept { return knownPlugins; }
    int getCacheLoads() const noexcept { return cacheLoads; }
    int getCacheSaves() const noexcept { return cacheSaves; }
    int getEditorCloses() const noexcept { return editorCloses; }

private:
    juce::KnownPluginList knownPlugins;
    int cacheLoads = 0, cacheSaves = 0, editorCloses = 0;
};
