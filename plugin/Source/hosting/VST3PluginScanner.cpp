/*
 * Finds plug-ins by running a helper program for each file that needs examining, so a plug-in that
 * crashes or hangs takes down the helper and not this process. startScan starts a ScanThread,
 * which walks the folders, skips files whose stamp is unchanged and merges results into knownList
 * and scannedFiles under listLock. Progress and completion are posted to the message thread and
 * dropped once alive is false. The same state goes to and from an XML cache, so a later session
 * can skip unchanged files. Instances, unlike scans, are created in this process.
 */
#include "hosting/VST3PluginScanner.h"

#include "log/DebugLog.h"
#include "safeio/UntrustedFile.h"
#include "safeio/UntrustedText.h"
#include "sidecar/ChildProcess.h"

#include <chrono>
#include <set>

#include <dlfcn.h>

namespace
{
// JUCE's stopThread ends a thread by force once its limit has passed, so both limits must stay
// well above pollIntervalMs, the pace at which a waiting scan notices a stop.
constexpr int stopWaitMs = 3000;
constexpr int destroyWaitMs = 5000;
constexpr int pollIntervalMs = 20;
constexpr std::size_t readChunkBytes = 4096;
constexpr int errorOutputChars = 500;
// Enough of the helper's output for the error text; the rest is drained and dropped.
constexpr std::size_t keptOutputBytes = 64 * 1024;

// The cache and the scan program's result file come from outside (a cut-off
// write, a plug-in that wrote into the result): read guarded and bounded.
constexpr std::int64_t maxScanDocumentBytes = std::int64_t (64) << 20;

// Version and path are left out, so two copies of one plug-in in different folders share a key,
// while the same plug-in in another format gets its own.
juce::String dedupKey (const juce::PluginDescription& d)
{
    return d.name + "|" + d.manufacturerName + "|" + d.pluginFormatName;
}

// A hexadecimal attribute as JUCE's getHexValue reads it (its hex digits,
// the rest skipped, the low bits kept), summed without overflow.
std::uint64_t hexAttribute (const juce::XmlElement& xml, const char* name, const char* absent = "")
{
    // Unsigned, so the shift simply drops high bits. "1a-2" gives 0x1a2, or 418: the dash has no
    // digit value and is passed over. Text without a hex digit gives 0.
    std::uint64_t value = 0;
    const auto text = xml.getStringAttribute (name, absent);
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (const int digit = juce::CharacterFunctions::getHexDigitValue (*p); digit >= 0)
            value = (value << 4) | (std::uint64_t) digit;
    return value;
}

// PluginDescription::loadFromXml, with the numbers read guarded: JUCE's
// readers overflow on long digit runs.
bool readDescription (const juce::XmlElement& xml, juce::PluginDescription& d)
{
    if (! xml.hasTagName ("PLUGIN"))
        return false;
    d.name = xml.getStringAttribute ("name");
    // Falls back to the name, so the name must be read first.
    d.descriptiveName = xml.getStringAttribute ("descriptiveName", d.name);
    d.pluginFormatName = xml.getStringAttribute ("format");
    d.category = xml.getStringAttribute ("category");
    d.manufacturerName = xml.getStringAttribute ("manufacturer");
    d.version = xml.getStringAttribute ("version");
    d.fileOrIdentifier = xml.getStringAttribute ("file");
    d.isInstrument = xml.getBoolAttribute ("isInstrument", false);
    d.lastFileModTime = juce::Time ((juce::int64) hexAttribute (xml, "fileTime"));
    d.lastInfoUpdateTime = juce::Time ((juce::int64) hexAttribute (xml, "infoUpdateTime"));
    d.numInputChannels = zibro::safeio::untrustedIntAttribute (xml, "numInputs", 0);
    d.numOutputChannels = zibro::safeio::untrustedIntAttribute (xml, "numOutputs", 0);
    d.hasSharedContainer = xml.getBoolAttribute ("isShell", false);
    d.hasARAExtension = xml.getBoolAttribute ("hasARAExtension", false);
    // Goes through 32 unsigned bits to keep the bit pattern of a negative id: "ffffffff" becomes
    // -1.
    d.deprecatedUid = (int) (std::uint32_t) hexAttribute (xml, "uid");
    d.uniqueId = (int) (std::uint32_t) hexAttribute (xml, "uniqueId", "0");
    return true;
}

// An XML document from outside: bounded, through the guarded reader. Null
// with the reason.
std::unique_ptr<juce::XmlElement> readScanDocument (const void* data, std::size_t size, juce::String& error)
{
    return zibro::safeio::parseUntrustedXml (data, size, {}, error);
}
} // namespace

// --- construction ---------------------------------------------------------------

VST3PluginScanner::VST3PluginScanner()
{
    // VST3 only: the Linux VST form needs an SDK this platform does not have.
    formats.addFormat (new juce::VST3PluginFormat());
}

VST3PluginScanner::~VST3PluginScanner()
{
    // Cleared before the thread is stopped, so callbacks already queued on the message thread, or
    // queued while the thread winds down, return without running.
    alive->store (false);
    if (scanThread != nullptr)
    {
        scanThread->signalThreadShouldExit();
        scanThread->stopThread (destroyWaitMs);
        scanThread.reset();
    }
}

// --- scanning -------------------------------------------------------------------

void VST3PluginScanner::startScan (bool fullRescan, std::function<void (float)> onProgress,
                                   std::function<void()> onComplete, bool rescanBlacklisted)
{
    // A running scan is stopped before the next one starts. On its way out it still reaches
    // postCompletion, so a caller can see the old scan's completion after asking for a new scan.
    if (scanThread != nullptr)
    {
        scanThread->signalThreadShouldExit();
        scanThread->stopThread (stopWaitMs);
        scanThread.reset();
    }
    // The folder list is built on the caller's thread, because the path lists are not covered by
    // listLock and the scan thread must not read them itself.
    scanThread = std::make_unique<ScanThread> (*this, getFoldersToScan(), fullRescan, rescanBlacklisted,
                                               std::move (onProgress), std::move (onComplete));
    scanThread->startThread();
}

// Examines files again even when their stamps match, apart from unchanged blacklisted ones.
void VST3PluginScanner::scanAsync (std::function<void (float)> onProgress, std::function<void()> onComplete)
{
    startScan (true, std::move (onProgress), std::move (onComplete));
}

// Examines new and changed files, including blacklisted ones whose stamp differs from the recorded
// one.
void VST3PluginScanner::scanNewFilesAsync (std::function<void (float)> onProgress, std::function<void()> onComplete)
{
    startScan (false, std::move (onProgress), std::move (onComplete));
}

// Like scanNewFilesAsync, but unchanged blacklisted files get another try too; one that now
// succeeds leaves the blacklist.
void VST3PluginScanner::rescanBlacklistedAsync (std::function<void (float)> onProgress, std::function<void()> onComplete)
{
    startScan (false, std::move (onProgress), std::move (onComplete), true);
}

bool VST3PluginScanner::isScanning() const
{
    return scanThread != nullptr && scanThread->isThreadRunning();
}

// True also when no scan was ever started. Progress and completion need the message loop, so if
// this blocks the message thread they arrive only after it returns.
bool VST3PluginScanner::waitForScan (int timeoutMs) const
{
    return scanThread == nullptr || scanThread->waitForThreadToExit (timeoutMs);
}

juce::File VST3PluginScanner::resolveScannerProgram() const
{
    // An override that does not exist gives no program at all, without falling back to the search,
    // so run() then treats the helper as missing.
    if (scannerProgramOverride != juce::File())
        return scannerProgramOverride.existsAsFile() ? scannerProgramOverride : juce::File();
    return getScannerHelperFile();
}

VST3PluginScanner::ScanThread::ScanThread (VST3PluginScanner& owner, juce::StringArray foldersToSearch, bool full,
                                           bool retryBlacklisted, std::function<void (float)> progress,
                                           std::function<void()> complete)
    : juce::Thread ("PluginScanner"),
      scanner (owner),
      folders (std::move (foldersToSearch)),
      fullRescan (full),
      rescanBlacklisted (retryBlacklisted),
      onProgress (std::move (progress)),
      onComplete (std::move (complete))
{
}

VST3PluginScanner::ScanThread::~ScanThread() { stopThread (destroyWaitMs); }

// Recognises a .so link whose target path contains "yabridge" and that has no .dll beside it:
// /v/Foo.so needs /v/Foo.dll. run() skips such files without recording a stamp, so the next scan
// checks them again.
bool VST3PluginScanner::ScanThread::isYabridgeVST2WithMissingDll (const juce::File& file)
{
    if (! file.hasFileExtension ("so") || ! file.isSymbolicLink())
        return false;
    if (! file.getLinkedTarget().getFullPathName().contains ("yabridge"))
        return false;
    return ! file.withFileExtension ("dll").existsAsFile();
}

void VST3PluginScanner::ScanThread::postProgress (float value)
{
    if (! onProgress)
        return;
    // Copied rather than moved, since the next file needs it again. alive is tested when the
    // lambda runs, because the scanner may go between posting and delivery.
    auto callback = onProgress;
    juce::MessageManager::callAsync ([alive = scanner.alive, callback, value] {
        if (alive->load())
            callback (value);
    });
}

void VST3PluginScanner::ScanThread::postCompletion()
{
    // Moved out, so it runs at most once whichever way the thread ends.
    auto callback = std::move (onComplete);
    onComplete = nullptr;
    if (! callback || ! scanner.alive->load())
        return;
    juce::MessageManager::callAsync ([alive = scanner.alive, callback = std::move (callback)] {
        if (alive->load())
            callback();
    });
}

// Snapshots the shared state, finds the helper, then walks the files of each format and skips or
// examines them. A stop also leaves through postCompletion, so the completion is posted then too.
void VST3PluginScanner::ScanThread::run()
{
    juce::FileSearchPath searchPath;
    for (const auto& folder : folders)
        if (juce::File::isAbsolutePath (folder))
            searchPath.add (juce::File (folder));

    // Snapshots taken under one lock, so the skip decisions below need no lock per file and are
    // not affected by what this scan records.
    std::set<juce::String> blacklisted;
    std::map<juce::String, FileStamp> recorded;
    {
        std::lock_guard<std::mutex> lock (scanner.listLock);
        if (fullRescan)
            scanner.knownList.clear(); // the blacklist stays
        for (const auto& file : scanner.knownList.getBlacklistedFiles())
            blacklisted.insert (file);
        recorded = scanner.scannedFiles;
    }

    const auto program = scanner.resolveScannerProgram();
    const bool missing = program == juce::File();
    scanner.helperMissing.store (missing);
    if (missing)
        appendDebugLog ("[VST3] WARNING: scanner helper 'ZibroPluginScanner' not found near "
                        + getCurrentModuleFile().getParentDirectory().getFullPathName()
                        + juce::String (juce::CharPointer_UTF8 (
                            " \xe2\x80\x94 third-party plugins will be SKIPPED. Scanning them in-process risks "
                            "crashing Zibro, so it is disabled. Reinstall Zibro to restore plugin scanning.")));
    else
        appendDebugLog ("[VST3] Plugin scanner helper: " + program.getFullPathName());

    const int numFormats = scanner.formats.getNumFormats();
    for (int formatIndex = 0; formatIndex < numFormats && ! threadShouldExit(); ++formatIndex)
    {
        auto* format = scanner.formats.getFormat (formatIndex);
        juce::KnownPluginList throwAway;
        // Used only to list files: scanNextFile is never called, so throwAway stays empty and no
        // plug-in is loaded here. The empty File means no crash-marker file.
        juce::PluginDirectoryScanner directory (throwAway, *format, searchPath, true, juce::File(), false);
        while (! threadShouldExit())
        {
            // Peeks without advancing, so each path that continues the loop has to call
            // skipNextFile, or the same file would come back for ever.
            const auto file = directory.getNextPluginFileThatWillBeScanned();
            if (file.isEmpty())
                break;

            // Taken before the examination. If the file is replaced meanwhile, the older stamp is
            // recorded and the next scan sees a change.
            const auto stamp = stampOf (file);
            const auto previous = recorded.find (file);
            const bool unchanged = previous != recorded.end() && previous->second.sameAs (stamp);
            const bool isBlacklisted = blacklisted.count (file) > 0;
            // An unchanged blacklisted file is skipped even in a full rescan and needs
            // rescanBlacklisted; any other unchanged file is skipped except in a full rescan. A
            // changed file passes both tests, so updating a blacklisted plug-in earns it a new
            // try.
            const bool skip = (unchanged && isBlacklisted && ! rescanBlacklisted)
                              || (unchanged && ! isBlacklisted && ! fullRescan)
                              || (juce::File::isAbsolutePath (file) && isYabridgeVST2WithMissingDll (juce::File (file)))
                              || missing;
            if (skip)
            {
                directory.skipNextFile();
                continue;
            }

            auto result = scanFileWithProgram (program, format->getName(), file, scanner.fileTimeoutMs,
                                               [this] { return threadShouldExit(); });
            // A file whose examination was cut short by a stop is not held against it.
            if (threadShouldExit())
                break;
            if (result.status != OutOfProcessScanResult::notAttempted)
            {
                // What the file held before (an older build of it) goes.
                std::lock_guard<std::mutex> lock (scanner.listLock);
                // getTypes returns a copy, so removing entries does not disturb the loop.
                for (const auto& type : scanner.knownList.getTypes())
                    if (type.fileOrIdentifier == file)
                        scanner.knownList.removeType (type);
            }
            if (result.status == OutOfProcessScanResult::examined)
            {
                // Collected outside the lock, where addType folds duplicates within one result
                // together. An empty result is still a success: the file gets its stamp and lists
                // no types.
                juce::KnownPluginList fresh;
                for (const auto& description : result.descriptions)
                    fresh.addType (description);
                std::lock_guard<std::mutex> lock (scanner.listLock);
                scanner.knownList.removeFromBlacklist (file);
                for (const auto& type : fresh.getTypes())
                    scanner.knownList.addType (type);
                scanner.scannedFiles[file] = stamp;
            }
            else if (result.status == OutOfProcessScanResult::failed)
            {
                // Called without the lock, because it takes listLock itself and std::mutex is not
                // recursive. Its stamp is then replaced by the earlier one.
                scanner.markPluginScanFailed (file, result.error);
                std::lock_guard<std::mutex> lock (scanner.listLock);
                scanner.scannedFiles[file] = stamp;
            }
            directory.skipNextFile();
            // Each format gets an equal share: with two formats, halfway through the second gives
            // (1 + 0.5) / 2 = 0.75. Skipped files post nothing, so progress may jump.
            postProgress (((float) formatIndex + directory.getProgress()) / (float) numFormats);
        }
    }
    postCompletion();
}

// --- one file in the helper program -----------------------------------------------

VST3PluginScanner::OutOfProcessScanResult VST3PluginScanner::scanFileOutOfProcess (juce::AudioPluginFormat& format,
                                                                                   const juce::String& fileOrIdentifier,
                                                                                   int timeoutMs)
{
    return scanFileWithProgram (getScannerHelperFile(), format.getName(), fileOrIdentifier, timeoutMs);
}

VST3PluginScanner::OutOfProcessScanResult VST3PluginScanner::scanFileWithProgram (const juce::File& program,
                                                                                  const juce::String& formatName,
                                                                                  const juce::String& fileOrIdentifier,
                                                                                  int timeoutMs,
                                                                                  const std::function<bool()>& shouldCancel)
{
    OutOfProcessScanResult result;
    if (program == juce::File() || ! program.existsAsFile())
    {
        result.status = OutOfProcessScanResult::notAttempted;
        result.error = "scanner helper not found";
        return result;
    }

    const auto resultFile = juce::File::createTempFile (".xml");
    zibro::sidecar::SpawnOptions options;
    options.executable = program.getFullPathName().toStdString();
    options.arguments = { formatName.toStdString(), fileOrIdentifier.toStdString(),
                          resultFile.getFullPathName().toStdString() };
    // One stream carries both outputs, so one loop drains it and the helper's error messages end
    // up in the error text.
    options.stderrMode = zibro::sidecar::StderrMode::toStdout;

    zibro::sidecar::ChildProcess child;
    std::string spawnError;
    if (! child.start (options, spawnError))
    {
        resultFile.deleteFile();
        result.error = "failed to start scanner helper";
        return result;
    }
    // The helper reads nothing; its input ends at once.
    child.closeStdin();

    // A child that keeps quiet (or closes its output) while hung is still caught:
    // every wait is a bounded poll and the deadline is checked after each.
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds (timeoutMs);
    std::string output;
    char chunk[readChunkBytes];
    bool outputOpen = true;
    // Reading while waiting matters: a helper that fills the pipe would otherwise block in its
    // write and never exit.
    while (! child.tryReap())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            child.kill();
            resultFile.deleteFile();
            result.error = "scanner helper timed out";
            return result;
        }
        // Sets an error just as a timeout does, but run() checks threadShouldExit before it looks
        // at the result, so the file is not blacklisted.
        if (shouldCancel && shouldCancel())
        {
            child.kill();
            resultFile.deleteFile();
            result.error = "scan cancelled";
            return result;
        }
        if (outputOpen)
        {
            std::size_t got = 0;
            const auto status = child.read (chunk, sizeof (chunk), got, pollIntervalMs);
            // With 64000 bytes kept and 4096 read, 1536 are appended and the limit of 65536 is
            // reached. Later data matches neither branch and is discarded.
            if (status == zibro::sidecar::ReadStatus::data && output.size() < keptOutputBytes)
                output.append (chunk, std::min (got, keptOutputBytes - output.size()));
            else if (status == zibro::sidecar::ReadStatus::endOfFile || status == zibro::sidecar::ReadStatus::failed)
                outputOpen = false;
        }
        else
        {
            juce::Thread::sleep (pollIntervalMs);
        }
    }
    // The rest of the output, which the ended child can no longer add to.
    while (outputOpen)
    {
        std::size_t got = 0;
        // A zero timeout takes what is already in the pipe and stops at the first read without
        // data, so a quiet process that inherited the pipe cannot hold this up.
        const auto status = child.read (chunk, sizeof (chunk), got, 0);
        if (status != zibro::sidecar::ReadStatus::data)
            break;
        if (output.size() < keptOutputBytes)
            output.append (chunk, std::min (got, keptOutputBytes - output.size()));
    }

    const int exitCode = child.exitCode();
    juce::MemoryBlock bytes;
    juce::String unread;
    const bool read = zibro::safeio::readUntrustedFile (resultFile, maxScanDocumentBytes, bytes, unread);
    resultFile.deleteFile();

    // The document decides, not the exit code: a helper that wrote a complete result and then
    // crashed on its way out still counts as examined.
    if (read && readScanResult (bytes.getData(), bytes.getSize(), result.descriptions))
    {
        result.status = OutOfProcessScanResult::examined;
        return result;
    }
    // Code 1 gives "scanner helper exit 1: " and at most 500 characters of output. Code 0 with a
    // missing or malformed result file takes the other branch.
    if (exitCode != 0)
        result.error = "scanner helper exit " + juce::String (exitCode) + ": "
                       + zibro::safeio::stringFromUntrustedUtf8 (output).substring (0, errorOutputChars);
    else
        result.error = "scanner helper returned invalid XML";
    return result;
}

// --- lookups --------------------------------------------------------------------

juce::StringArray VST3PluginScanner::getDefaultScanPaths()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return { home.getChildFile (".vst3").getFullPathName(),
             "/usr/lib/vst3",
             "/usr/local/lib/vst3",
             home.getChildFile (".vst").getFullPathName(),
             "/usr/lib/vst",
             "/usr/local/lib/vst",
             "/usr/lib/lxvst" };
}

juce::File VST3PluginScanner::getCurrentModuleFile()
{
    // Asks the loader which file contains this function: for code in a shared library that is the
    // library, not the host's executable. A name that is not absolute cannot locate neighbouring
    // files, so the executable is used instead.
    Dl_info info {};
    if (::dladdr (reinterpret_cast<void*> (&VST3PluginScanner::getCurrentModuleFile), &info) != 0
        && info.dli_fname != nullptr && info.dli_fname[0] == '/')
        return juce::File (juce::CharPointer_UTF8 (info.dli_fname));
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}

juce::File VST3PluginScanner::getScannerHelperFile()
{
    const auto moduleFolder = getCurrentModuleFile().getParentDirectory();
    const auto executableFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();

    // Searched in order, and the first hit wins. For a module in /opt/z/lib these are /opt/z/lib,
    // the executable's folder, /opt/z/Resources, /opt/MacOS, and Resources beside the executable's
    // folder.
    const std::pair<juce::File, const char*> candidates[] = {
        { moduleFolder, nullptr },
        { executableFolder, nullptr },
        { moduleFolder.getParentDirectory(), "Resources" },
        { moduleFolder.getParentDirectory().getParentDirectory(), "MacOS" },
        { executableFolder.getParentDirectory(), "Resources" },
    };
    for (const auto& [base, sub] : candidates)
    {
        if (base.getFullPathName().isEmpty())
            continue;
        const auto folder = sub != nullptr ? base.getChildFile (sub) : base;
        const auto candidate = folder.getChildFile (scannerProgramName);
        if (candidate.existsAsFile())
            return candidate;
    }
    return {};
}

// --- scan folders ---------------------------------------------------------------

void VST3PluginScanner::addCustomScanPath (const juce::String& folder)
{
    customScanPaths.addIfNotAlreadyThere (folder);
}

void VST3PluginScanner::removeCustomScanPath (const juce::String& folder)
{
    customScanPaths.removeString (folder);
}

void VST3PluginScanner::setDefaultPathEnabled (const juce::String& folder, bool enabled)
{
    // Only disabled folders are stored, so a folder that was never mentioned counts as enabled,
    // including one added to the defaults later.
    if (enabled)
        disabledDefaultPaths.removeString (folder);
    else
        disabledDefaultPaths.addIfNotAlreadyThere (folder);
}

bool VST3PluginScanner::isDefaultPathEnabled (const juce::String& folder) const
{
    return ! disabledDefaultPaths.contains (folder);
}

juce::StringArray VST3PluginScanner::getFoldersToScan() const
{
    juce::StringArray folders;
    for (const auto& folder : getDefaultScanPaths())
        if (! disabledDefaultPaths.contains (folder))
            folders.add (folder);
    // A default folder also listed as custom is searched once, and is searched even when disabled
    // as a default.
    for (const auto& folder : customScanPaths)
        folders.addIfNotAlreadyThere (folder);
    return folders;
}

// --- the known list -------------------------------------------------------------

juce::Array<juce::PluginDescription> VST3PluginScanner::getKnownTypes() const
{
    std::lock_guard<std::mutex> lock (listLock);
    return knownList.getTypes();
}

juce::StringArray VST3PluginScanner::getBlacklistedFiles() const
{
    std::lock_guard<std::mutex> lock (listLock);
    return knownList.getBlacklistedFiles();
}

void VST3PluginScanner::markPluginScanFailed (const juce::String& file, const juce::String& error)
{
    // Measured before taking the lock, since it reads the disk. The recorded stamp lets later
    // scans skip the file until it changes.
    const auto stamp = stampOf (file);
    {
        std::lock_guard<std::mutex> lock (listLock);
        knownList.addToBlacklist (file);
        scannedFiles[file] = stamp;
    }
    appendDebugLog ("[VST3] Scan failed, blacklisted: " + file + " (" + error + ")");
}

// Fingerprints a plug-in without loading it. An identifier that is not an absolute path, or a file
// that is gone, gives a default FileStamp.
VST3PluginScanner::FileStamp VST3PluginScanner::stampOf (const juce::String& fileOrIdentifier)
{
    FileStamp stamp;
    if (! juce::File::isAbsolutePath (fileOrIdentifier))
        return stamp;
    const juce::File file (fileOrIdentifier);
    if (! file.exists())
        return stamp;
    auto measured = file;
    if (file.isDirectory())
    {
        // Replacing the module inside a bundle need not change the outer folder's time, so for
        // /v/Foo.vst3 the file measured is Contents/x86_64-linux/Foo.so within it. Without that
        // module the folder itself is measured.
        const auto contents = file.getChildFile ("Contents");
        const auto module = contents.getChildFile ("x86_64-linux").getChildFile (file.getFileNameWithoutExtension() + ".so");
        if (module.existsAsFile())
            measured = module;
        const auto info = contents.getChildFile ("Resources").getChildFile ("moduleinfo.json");
        // The bundle's own description: outside text, read as bytes and parsed guarded.
        juce::String text, error;
        juce::var parsed;
        // The limit is 1 << 20 bytes, or 1 MiB. A missing or malformed file only leaves the
        // version empty; size and time are still taken.
        if (zibro::safeio::readUntrustedTextFile (info, 1 << 20, text, error)
            && zibro::safeio::parseUntrustedJson (text, parsed).wasOk())
            stamp.version = parsed.getProperty ("Version", juce::var()).toString();
    }
    stamp.size = measured.isDirectory() ? 0 : measured.getSize();
    stamp.modified = measured.getLastModificationTime().toMilliseconds();
    return stamp;
}

VST3PluginScanner::FileStamp VST3PluginScanner::getRecordedStamp (const juce::String& fileOrIdentifier) const
{
    std::lock_guard<std::mutex> lock (listLock);
    const auto found = scannedFiles.find (fileOrIdentifier);
    return found != scannedFiles.end() ? found->second : FileStamp {};
}

juce::Array<juce::PluginDescription> VST3PluginScanner::deduplicatePlugins (
    const juce::Array<juce::PluginDescription>& plugins, bool instruments)
{
    juce::Array<juce::PluginDescription> kept;
    std::set<juce::String> seen;
    // The kind is tested first, so an effect never claims the key of an instrument with the same
    // name. Of several copies, the first in the input is kept.
    for (const auto& plugin : plugins)
        if (plugin.isInstrument == instruments && seen.insert (dedupKey (plugin)).second)
            kept.add (plugin);
    return kept;
}

// --- cache document ---------------------------------------------------------------

void VST3PluginScanner::saveToXml (juce::XmlElement& root) const
{
    {
        auto* list = root.createNewChildElement ("PluginList");
        // Released at the end of this block; listLock is taken again below, which would deadlock
        // if it were still held.
        std::lock_guard<std::mutex> lock (listLock);
        if (auto known = knownList.createXml())
            list->addChildElement (known.release());
    }
    auto writePaths = [&root] (const char* tag, const juce::StringArray& paths) {
        auto* element = root.createNewChildElement (tag);
        for (const auto& path : paths)
            element->createNewChildElement ("Path")->setAttribute ("value", path);
    };
    writePaths ("CustomScanPaths", customScanPaths);
    writePaths ("DisabledDefaultPaths", disabledDefaultPaths);

    auto* files = root.createNewChildElement ("ScannedFiles");
    std::lock_guard<std::mutex> lock (listLock);
    for (const auto& [path, stamp] : scannedFiles)
    {
        auto* element = files->createNewChildElement ("File");
        element->setAttribute ("path", path);
        // Stored as text because XmlElement has no 64-bit integer overload of setAttribute.
        element->setAttribute ("size", juce::String (stamp.size));
        element->setAttribute ("modified", juce::String (stamp.modified));
        if (stamp.version.isNotEmpty())
            element->setAttribute ("version", stamp.version);
    }
}

// Appends to descriptions without clearing it. Children other than PLUGIN are passed over, and a
// result with none at all is still valid.
bool VST3PluginScanner::readScanResult (const void* data, std::size_t size,
                                        juce::Array<juce::PluginDescription>& descriptions)
{
    juce::String error;
    const auto document = readScanDocument (data, size, error);
    if (document == nullptr || ! document->hasTagName ("ZibroPluginScanResult"))
        return false;
    for (auto* element : document->getChildIterator())
    {
        juce::PluginDescription description;
        if (readDescription (*element, description))
            descriptions.add (description);
    }
    return true;
}

void VST3PluginScanner::loadFromXml (const juce::XmlElement& root)
{
    // KnownPluginList::recreateFromXml with the descriptions read guarded.
    if (auto* list = root.getChildByName ("PluginList"))
        if (auto* known = list->getFirstChildElement(); known != nullptr && known->hasTagName ("KNOWNPLUGINS"))
        {
            // Old entries go only when the document holds a KNOWNPLUGINS list; otherwise list and
            // blacklist stay, whereas the paths and stamps below are replaced either way.
            std::lock_guard<std::mutex> lock (listLock);
            knownList.clear();
            knownList.clearBlacklistedFiles();
            for (auto* e : known->getChildIterator())
            {
                juce::PluginDescription description;
                if (e->hasTagName ("BLACKLISTED"))
                    knownList.addToBlacklist (e->getStringAttribute ("id"));
                else if (readDescription (*e, description))
                    knownList.addType (description);
            }
        }
    auto readPaths = [&root] (const char* tag, juce::StringArray& paths) {
        paths.clear();
        if (auto* element = root.getChildByName (tag))
            for (auto* path : element->getChildWithTagNameIterator ("Path"))
                paths.add (path->getStringAttribute ("value"));
    };
    readPaths ("CustomScanPaths", customScanPaths);
    readPaths ("DisabledDefaultPaths", disabledDefaultPaths);

    // Without these (an older cache) every file is examined once more.
    std::map<juce::String, FileStamp> files;
    if (auto* element = root.getChildByName ("ScannedFiles"))
        for (auto* file : element->getChildWithTagNameIterator ("File"))
        {
            const auto path = file->getStringAttribute ("path");
            if (path.isEmpty())
                continue;
            FileStamp stamp;
            auto readNumber = [file] (const char* name) {
                // Eighteen digits always fit in a signed 64-bit value, while nineteen may not.
                // Anything else, such as "", "-5" or "12a", becomes -1, a size no measured file
                // has.
                const auto text = file->getStringAttribute (name);
                return text.isNotEmpty() && text.containsOnly ("0123456789") && text.length() <= 18
                           ? text.getLargeIntValue()
                           : (juce::int64) -1;
            };
            stamp.size = readNumber ("size");
            stamp.modified = readNumber ("modified");
            stamp.version = file->getStringAttribute ("version");
            files[path] = stamp;
        }
    // The entries are parsed into a local map first, so the lock is held only for the move.
    std::lock_guard<std::mutex> lock (listLock);
    scannedFiles = std::move (files);
}

std::unique_ptr<juce::XmlElement> VST3PluginScanner::createCacheXml() const
{
    // readCacheDocument accepts no other root name, so the two must change together.
    auto root = std::make_unique<juce::XmlElement> ("VST3ScanCache");
    saveToXml (*root);
    return root;
}

bool VST3PluginScanner::writeCacheFile (const juce::File& target) const
{
    if (! target.getParentDirectory().createDirectory())
        return false;
    const auto text = createCacheXml()->toString();
    // Written beside the target and then moved over it, so a write that fails midway leaves the
    // previous cache in place.
    juce::TemporaryFile temporary (target);
    if (! temporary.getFile().replaceWithText (text, false, false, "\r\n"))
        return false;
    return temporary.overwriteTargetFileWithTemporary();
}

bool VST3PluginScanner::readCacheFile (const juce::File& source, juce::String* whyUnreadable)
{
    // A missing cache returns false without touching whyUnreadable, which lets a caller tell it
    // from a damaged one.
    if (! source.exists())
        return false;
    juce::MemoryBlock bytes;
    juce::String error;
    if (! zibro::safeio::readUntrustedFile (source, maxScanDocumentBytes, bytes, error)
        || ! readCacheDocument (bytes.getData(), bytes.getSize(), &error))
    {
        if (whyUnreadable != nullptr)
            *whyUnreadable = error;
        return false;
    }
    return true;
}

bool VST3PluginScanner::readCacheDocument (const void* data, std::size_t size, juce::String* whyUnreadable)
{
    juce::String error;
    const auto document = readScanDocument (data, size, error);
    // The root is checked before anything is loaded, so a rejected document leaves the scanner's
    // state as it was.
    if (document == nullptr || ! document->hasTagName ("VST3ScanCache"))
    {
        if (whyUnreadable != nullptr)
            *whyUnreadable = document == nullptr ? error : juce::String ("the root element is not VST3ScanCache");
        return false;
    }
    loadFromXml (*document);
    return true;
}

// --- instances --------------------------------------------------------------------

juce::File VST3PluginScanner::getPinnedLibraryFile (const juce::PluginDescription& description)
{
    // Finds the one shared object to keep loaded. /v/Foo.vst3 gives its
    // Contents/x86_64-linux/Foo.so and a bare /v/Foo.so gives itself; a bundle without that module
    // gives an empty File.
    if (! juce::File::isAbsolutePath (description.fileOrIdentifier))
        return {};
    const juce::File plugin (description.fileOrIdentifier);
    if (! plugin.exists())
        return {};
    const auto binaries = plugin.getChildFile ("Contents").getChildFile ("x86_64-linux");
    if (binaries.isDirectory())
    {
        // Only the bundle's own module: other libraries in the folder are the
        // plug-in's business to load, and opening them may run foreign code.
        const auto main = binaries.getChildFile (plugin.getFileNameWithoutExtension() + ".so");
        return main.existsAsFile() ? main : juce::File();
    }
    return plugin.hasFileExtension ("so") ? plugin : juce::File();
}

void VST3PluginScanner::pinPluginLibrary (const juce::PluginDescription& description)
{
    const auto library = getPinnedLibraryFile (description);
    // RTLD_NODELETE keeps the library mapped even after the plug-in is closed, so the handle need
    // not be kept. Opening runs the library's initialisers in this process. If dlopen fails, the
    // library is simply not pinned.
    if (library != juce::File())
        ::dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NODELETE);
}

std::unique_ptr<juce::AudioPluginInstance> VST3PluginScanner::createPluginInstance (
    const juce::PluginDescription& description, double sampleRate, int blockSize, juce::String& errorOut)
{
    // Runs the plug-in's code in this process. The constructor registers only VST3, so a
    // description naming another format yields null with the reason in errorOut.
    return formats.createPluginInstance (description, sampleRate, blockSize, errorOut);
}

void VST3PluginScanner::createPluginInstanceAsync (const juce::PluginDescription& description, double sampleRate,
                                                   int blockSize,
                                                   juce::AudioPluginFormat::PluginCreationCallback callback)
{
    formats.createPluginInstanceAsync (description, sampleRate, blockSize, std::move (callback));
}
