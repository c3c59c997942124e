#pragma once

// The hosted-plug-in scanner: owns the plug-in formats, the known-plug-in list
// (with the blacklist of files whose examination failed) and the user's scan
// folders. A scan runs on its own thread ("PluginScanner") and examines every
// plug-in file in the separate program ZibroPluginScanner, one child at a
// time, so a plug-in that crashes or hangs while loading never takes the
// application down; such files are blacklisted and the scan goes on.
//
// Only VST3 is hosted: there is no VST2 SDK on this platform, so the format
// manager holds the VST3 format alone and the scan loop has one format to walk.
//
// Threads: the known list is guarded by the list lock; the scan thread takes it
// only for short list operations, and the catalogue queries take it to copy the
// list, so they may run on any thread during a scan. Scan progress and
// completion callbacks are posted to the message thread. Everything else
// (paths, cache documents, instance creation) belongs to the message thread.
//
// Files are known by path together with their size, modification time and,
// for a VST3 bundle, the version its moduleinfo.json gives (the bundle's main
// module stands for the bundle). A scan skips a blacklisted file unless it
// changed or the caller asks for blacklisted files to be tried again; an
// incremental scan also skips every other unchanged file it examined before,
// and examines a changed one again, replacing what it listed. A file with no
// recorded size and time (a cache from before they were kept) is examined
// once more.
//
// Lifecycle: one scanner per processor. At most one scan thread exists;
// starting a scan replaces it (a replaced scan still delivers its completion).
// The destructor stops the thread and delivers no completion after it.

#include "hosting/PluginCapabilities.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class VST3PluginScanner
{
public:
    struct OutOfProcessScanResult
    {
        static constexpr int examined = 0, failed = 1, notAttempted = 2;
        int status = failed;
        juce::Array<juce::PluginDescription> descriptions;
        juce::String error;
    };

    using PluginGroups = std::map<juce::String, juce::Array<juce::PluginDescription>>;

    // What a file was when it was examined; -1: not known.
    struct FileStamp
    {
        juce::int64 size = -1, modified = -1;
        juce::String version;
        bool isKnown() const noexcept { return size >= 0 && modified >= 0; }
        bool sameAs (const FileStamp& other) const noexcept
        {
            return isKnown() && other.isKnown() && size == other.size && modified == other.modified
                   && version == other.version;
        }
    };

    static constexpr int defaultFileTimeoutMs = 20000;
    static constexpr const char* scannerProgramName = "ZibroPluginScanner";
    static constexpr const char* cacheFileName = "vst3_scan_cache.xml";

    VST3PluginScanner();
    ~VST3PluginScanner();
    VST3PluginScanner (const VST3PluginScanner&) = delete;
    VST3PluginScanner& operator= (const VST3PluginScanner&) = delete;

    // --- scanning ---
    // Stops a running scan (waiting up to 3 s) and starts a new one.
    // Blacklisted files that have not changed are examined again only with
    // rescanBlacklisted.
    void startScan (bool fullRescan, std::function<void (float)> onProgress, std::function<void()> onComplete,
                    bool rescanBlacklisted = false);
    void scanAsync (std::function<void (float)> onProgress, std::function<void()> onComplete);
    void scanNewFilesAsync (std::function<void (float)> onProgress, std::function<void()> onComplete);
    // An incremental scan that also tries the blacklisted files again.
    void rescanBlacklistedAsync (std::function<void (float)> onProgress, std::function<void()> onComplete);
    bool isScanning() const;
    // Blocks until the current scan ends; false when it is still running after
    // timeoutMs. For callers that must not race the scan thread (tests, shutdown).
    bool waitForScan (int timeoutMs) const;

    // The scan program and the per-file limit; an empty file means "look it up"
    // (getScannerHelperFile). Set before a scan starts.
    void setScannerProgram (const juce::File& program) { scannerProgramOverride = program; }
    void setFileTimeoutMs (int ms) noexcept { fileTimeoutMs = ms; }

    // --- scan folders ---
    void addCustomScanPath (const juce::String& folder);
    void removeCustomScanPath (const juce::String& folder);
    void setDefaultPathEnabled (const juce::String& folder, bool enabled);
    bool isDefaultPathEnabled (const juce::String& folder) const;
    const juce::StringArray& getCustomScanPaths() const noexcept { return customScanPaths; }
    const juce::StringArray& getDisabledDefaultPaths() const noexcept { return disabledDefaultPaths; }
    // Enabled defaults in default order, then custom folders not already listed.
    juce::StringArray getFoldersToScan() const;

    juce::AudioPluginFormatManager& getFormatManager() noexcept { return formats; }
    // The list itself: read it under getListLock() while a scan may run, or use
    // the catalogue queries, which copy.
    juce::KnownPluginList& getKnownPluginList() noexcept { return knownList; }
    std::mutex& getListLock() const noexcept { return listLock; }
    juce::Array<juce::PluginDescription> getKnownTypes() const;
    juce::StringArray getBlacklistedFiles() const;
    // The file as it is now (bundle: its main module and moduleinfo.json version).
    static FileStamp stampOf (const juce::String& fileOrIdentifier);
    // What was recorded when the file was last examined; unknown when never.
    FileStamp getRecordedStamp (const juce::String& fileOrIdentifier) const;
    bool wasHelperMissingLastScan() const noexcept { return helperMissing.load(); }

    // --- cache document ---
    void saveToXml (juce::XmlElement& root) const;
    void loadFromXml (const juce::XmlElement& root);
    // The whole document: root VST3ScanCache with saveToXml's children.
    std::unique_ptr<juce::XmlElement> createCacheXml() const;
    // Writes the document to a temporary file beside target and renames it
    // over target, so a crash mid-write never leaves half a cache. Creates the
    // folder. False on a file error (callers ignore it).
    bool writeCacheFile (const juce::File& target) const;
    // True when the file parsed with the root VST3ScanCache and was loaded.
    // The file is read through the guarded readers (a regular file of at most
    // 64 MB, XML that cannot stall JUCE's parser); when one is there but
    // unreadable, whyUnreadable gets the reason (it stays as it was when
    // there is no file).
    bool readCacheFile (const juce::File& source, juce::String* whyUnreadable = nullptr);
    // The same over the document's bytes.
    bool readCacheDocument (const void* data, std::size_t size, juce::String* whyUnreadable = nullptr);
    // The scan program's result document (root ZibroPluginScanResult, one
    // PLUGIN element per plug-in found) into descriptions; false when the
    // bytes are no such document.
    static bool readScanResult (const void* data, std::size_t size, juce::Array<juce::PluginDescription>& descriptions);

    // --- catalogue queries (any thread; each returns an independent copy) ---
    juce::Array<juce::PluginDescription> getInstruments() const;
    juce::Array<juce::PluginDescription> getEffects() const;
    PluginGroups getEffectsBySubcategory() const;
    PluginGroups getByManufacturer() const;
    static PluginCapabilities getCapabilities (const juce::PluginDescription& description);
    // The browser's label for a category's last part; empty for "Fx" and "".
    static juce::String normalizeSubcategory (const juce::String& lastPart);
    static juce::String getSubcategoryDisplayName (const juce::PluginDescription& description);

    // --- statics ---
    static juce::StringArray getDefaultScanPaths();
    static juce::File getScannerHelperFile();
    static juce::File getCurrentModuleFile();
    static OutOfProcessScanResult scanFileOutOfProcess (juce::AudioPluginFormat& format,
                                                        const juce::String& fileOrIdentifier, int timeoutMs);
    // The same with a given program (empty: not attempted). shouldCancel,
    // checked at every poll, kills the program early (a scan being stopped).
    static OutOfProcessScanResult scanFileWithProgram (const juce::File& program, const juce::String& formatName,
                                                       const juce::String& fileOrIdentifier, int timeoutMs,
                                                       const std::function<bool()>& shouldCancel = {});
    static juce::Array<juce::PluginDescription> deduplicatePlugins (const juce::Array<juce::PluginDescription>& plugins,
                                                                    bool instruments);
    // Keeps the plug-in's main library mapped for the life of the process.
    static void pinPluginLibrary (const juce::PluginDescription& description);
    // The library pinPluginLibrary opens: a bundle's main module
    // (Contents/x86_64-linux/<bundle name>.so) or a plain ".so"; empty otherwise.
    static juce::File getPinnedLibraryFile (const juce::PluginDescription& description);

    // --- instances ---
    std::unique_ptr<juce::AudioPluginInstance> createPluginInstance (const juce::PluginDescription& description,
                                                                     double sampleRate, int blockSize,
                                                                     juce::String& errorOut);
    void createPluginInstanceAsync (const juce::PluginDescription& description, double sampleRate, int blockSize,
                                    juce::AudioPluginFormat::PluginCreationCallback callback);
    void markPluginScanFailed (const juce::String& file, const juce::String& error);

    class ScanThread;

private:
    friend class ScanThread;
    juce::File resolveScannerProgram() const;

    juce::AudioPluginFormatManager formats;
    juce::KnownPluginList knownList;
    mutable std::mutex listLock;
    juce::StringArray customScanPaths;
    juce::StringArray disabledDefaultPaths;
    std::map<juce::String, FileStamp> scannedFiles; // guarded by the list lock
    std::atomic<bool> helperMissing { false };
    std::unique_ptr<ScanThread> scanThread;

    juce::File scannerProgramOverride;
    int fileTimeoutMs = defaultFileTimeoutMs;
    // Checked by every posted callback: false once the scanner is going.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
};

// One scan over a list of folders; see startScan for the order of work.
class VST3PluginScanner::ScanThread : public juce::Thread
{
public:
    ScanThread (VST3PluginScanner& owner, juce::StringArray folders, bool fullRescan, bool rescanBlacklisted,
                std::function<void (float)> onProgress, std::function<void()> onComplete);
    ~ScanThread() override;

    void run() override;

    // A ".so" link into a yabridge install whose Windows plug-in (the ".dll"
    // of the same name beside it) is gone.
    static bool isYabridgeVST2WithMissingDll (const juce::File& file);

private:
    void postProgress (float value);
    void postCompletion();

    VST3PluginScanner& scanner;
    const juce::StringArray folders;
    const bool fullRescan;
    const bool rescanBlacklisted;
    std::function<void (float)> onProgress;
    std::function<void()> onComplete;
};
