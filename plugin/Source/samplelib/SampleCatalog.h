#pragma once

// The sample catalogue: the index of the user's audio samples (type,
// category, tags, tempo, origin) that the sample browser shows, kept in
// sample-index.json in the per-user data folder.
//
// Threads: no lock. The processor's start-up thread is its only writer while
// it runs (SampleCatalogStartup.h) and marks it ready when done; readers on
// other threads wait for isReady() before they look at the entries.

#include <juce_core/juce_core.h>

#include <atomic>
#include <unordered_map>
#include <vector>

class SampleCatalog
{
public:
    enum Type : int { loop = 0, oneShot = 1, phrase = 2, stem = 3, instrumentSfz = 4, wavetable = 5, unknownType = 6 };
    enum Source : int { manifest = 0, heuristic = 1, audioAnalysis = 2, user = 3 };

    struct Entry
    {
        juce::String id, path, sha256;
        int type = unknownType;
        juce::String category, subcategory, pack;
        juce::StringArray genre;
        float bpm = 0.0f;
        juce::String key;
        float duration = 0.0f; // seconds
        int sampleRate = 0, channels = 0;
        juce::StringArray tags;
        int source = heuristic;
        bool curated = false;
        float confidence = 0.0f;
        bool favorite = false;
    };

    struct StickyTag
    {
        juce::String folderPath, tag;
    };

    // Adds the entry, or replaces the one with the same path; files whose
    // name starts with "." are ignored.
    void addEntryInternal (Entry entry);
    // Entries and both indexes emptied (sticky tags stay).
    void clearEntries();
    // Every entry of the pack goes; the others keep their order.
    void removeEntriesOfPack (const juce::String& pack);
    void setStickyTags (std::vector<StickyTag> tags) { stickyTags = std::move (tags); }

    const std::vector<Entry>& getEntries() const noexcept { return entries; }
    const std::vector<StickyTag>& getStickyTags() const noexcept { return stickyTags; }
    int getNumSamples() const noexcept { return (int) entries.size(); }
    // Position of the entry, -1 when none.
    int indexOfId (const juce::String& id) const;
    int indexOfPath (const juce::String& path) const;

    // The catalogue as its file holds it, and back. fromJson returns false
    // (nothing changed) when the value is not an object.
    juce::var toJson() const;
    bool fromJson (const juce::var& root);
    // Writes the file atomically (a sibling temporary moved over it).
    bool save() const;
    bool saveTo (const juce::File& file) const;

    // The words the file stores for the type and source numbers.
    static juce::String typeToText (int type);
    static int typeFromText (const juce::String& text);
    static juce::String sourceToText (int source);
    static int sourceFromText (const juce::String& text);

    void markReady() noexcept { ready.store (true, std::memory_order_release); }
    bool isReady() const noexcept { return ready.load (std::memory_order_acquire); }

private:
    void rebuildIndexes();

    std::vector<Entry> entries;
    std::unordered_map<juce::String, int> byId, byPath;
    std::vector<StickyTag> stickyTags;
    std::atomic<bool> ready { false };
};
