#pragma once

// Stand-in for the content downloader the settings window owns: the two
// callbacks its owner sets and the refresh of what is installed, which has
// nothing to look at yet. Message thread.

#include <juce_core/juce_core.h>

#include <functional>

class SoundfontDownloader
{
public:
    // Something was installed or removed: the browsers list it again.
    std::function<void()> onContentChanged;
    // A sample pack finished downloading into this folder.
    std::function<void (const juce::File& pack)> onSamplePackDownloaded;
    // Reads again which content items are installed.
    void checkInstalledStatus() {}
};
