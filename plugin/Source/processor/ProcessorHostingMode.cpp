// Where hosted plug-ins run: in process, or in the worker program
// ZibroPluginHost, and which worker file is started.

#include "processor/ProcessorFacets.h"
#include "processor/PluginHosting.h"
#include "processor/PluginHostingWindows.h"
#include "processor/HostedSlotLoads.h"
#include "processor/NoteEffect.h"
#include "hosting/HostedPluginReaper.h"
#include "hosting/LegacyTuningManager.h"
#include "hosting/VST3PluginScanner.h"

#include "log/DebugLog.h"
#include "processor/HostedLoads.h"
#include "preferences/UserPreferences.h"
#include "processor/UserSettings.h"

#include <atomic>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Leading decimal digits (after an optional sign), 0 when there are none.
bool environmentSwitchOn()
{
    // Read once, on the first call, and kept for the life of the process, so a later change of the
    // variable has no effect. "1" turns the switch on; "yes" has no leading digits, reads as 0 and
    // leaves it off.
    static const bool on = []
    {
        const char* env = std::getenv ("ZIBRO_SANDBOX_PLUGINS");
        return juce::String (env != nullptr ? env : "0").getIntValue() != 0;
    }();
    return on;
}

// A worker named from outside the installation (the variable, a build tree)
// runs with the user's rights for every plug-in: it must belong to the user or
// root and be writable by no one else.
bool isTrustedWorkerFile (const juce::File& file)
{
    // stat follows links, so the owner and mode are those of the file a link leads to. A path that
    // cannot be read, or that is no regular file, is refused.
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return false;
    const bool owner = info.st_uid == ::geteuid() || info.st_uid == 0;
    // Either write bit is enough to refuse: a file of the user's with mode 0755 passes, while 0775
    // fails for its group write bit.
    return owner && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void logRefusedWorker (const juce::String& origin, const juce::File& file)
{
    appendDebugLog ("[Sandbox] worker from " + origin + " ignored: " + file.getFullPathName()
                    + " is not owned by the user or root, or others may write it");
}

// Shared by all instances of PluginHosting in the process. It is atomic, so counting and reading
// need no lock.
std::atomic<int> loadsInFlight { 0 };
} // namespace

bool PluginHosting::sandboxHostingEnabled() const
{
    // The variable can only turn sandboxing on. When it is off or unset, the user's preference
    // decides.
    return environmentSwitchOn() || owner.getUserSettings().getUserPreferences().getPluginHostingMode() == UserPreferences::pluginHostingSandboxed;
}

// Tries the variable, then the folder of the executable, then the build tree. When all fail it
// still returns the path beside the executable, which does not exist then, so callers must test
// existsAsFile as shouldSandboxChainEffect does.
juce::File PluginHosting::getPluginHostBinary()
{
    static constexpr const char* workerName = "ZibroPluginHost";
    // A relative path is ignored, since its meaning would depend on the current directory. A
    // missing or refused file does not end the search either; it goes on with the places below.
    if (const char* env = std::getenv ("ZIBRO_PLUGIN_HOST_BIN"); env != nullptr && juce::File::isAbsolutePath (env))
        if (const juce::File f (juce::String::fromUTF8 (env)); f.existsAsFile())
        {
            if (isTrustedWorkerFile (f))
                return f;
            logRefusedWorker ("ZIBRO_PLUGIN_HOST_BIN", f);
        }
    const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    const auto beside = folder.getChildFile (workerName);
    if (beside.existsAsFile())
        return beside;
    // A build tree: the executable's folder and its five nearest ancestors.
    auto dir = folder;
    // The second condition ends the walk at the root, which is its own parent, and the root itself
    // is not searched. From /a/b/c the loop looks in /a/b/c, /a/b and /a.
    for (int i = 0; i < 6 && dir.getParentDirectory() != dir; ++i, dir = dir.getParentDirectory())
    {
        const auto built = dir.getChildFile ("ZibroPluginHost_artefacts").getChildFile ("Release").getChildFile (workerName);
        if (! built.existsAsFile())
            continue;
        if (isTrustedWorkerFile (built))
            return built;
        logRefusedWorker ("the build tree", built);
    }
    return beside;
}

// The file lookup stands last, so the disk is touched only when the mode and the sidechain both
// allow a worker. A missing worker file also gives false.
bool PluginHosting::shouldSandboxChainEffect (int sidechainSourceTrackId) const
{
    // An effect fed by a sidechain always runs in process.
    return sandboxHostingEnabled() && sidechainSourceTrackId < 0 && getPluginHostBinary().existsAsFile();
}

std::uint64_t PluginHosting::workerMemoryLimitBytes() const
{
    // The cast applies before the shift, so the shift is done in 64 bits. 512 MB gives 536870912
    // bytes, and 2048 MB or more would not fit a 32-bit int.
    return (std::uint64_t) owner.getUserSettings().getUserPreferences().getPluginWorkerMemoryMB() << 20;
}

double PluginHosting::workerRequestTimeoutSeconds() const
{
    // Dividing by a double keeps the fraction: 2500 ms gives 2.5 s.
    return owner.getUserSettings().getUserPreferences().getPluginWorkerRequestTimeoutMs() / 1000.0;
}

std::size_t PluginHosting::workerMaxStateBytes() const
{
    return (std::size_t) owner.getUserSettings().getUserPreferences().getPluginWorkerMaxStateMB() << 20;
}

double PluginHosting::workerStartTimeoutSeconds() const
{
    return (double) owner.getUserSettings().getUserPreferences().getPluginWorkerStartTimeoutSeconds();
}

int PluginHosting::getHostedLoadsInFlight() noexcept { return loadsInFlight.load(); }

// The change is added as given, with no floor at zero, so each increase needs an equal decrease
// for the count to return to 0.
void zibro::hosting::countLoad (int delta) noexcept { loadsInFlight.fetch_add (delta); }

// Keeps plain references to the processor and the notes, so both must outlive this object. The
// reaper is held by a shared pointer, which lets other holders keep it beyond this object's life.
PluginHosting::PluginHosting (ProcessorFacets& processor, Sonvale::editing::ProjectNotes& notes)
    : owner (processor),
      model (notes),
      editorWindows (std::make_unique<EditorWindows>()),
      slotLoads (std::make_unique<SlotLoads>()),
      pluginReaper (std::make_shared<HostedPluginReaper>()),
      vst3Scanner (std::make_unique<VST3PluginScanner>())
{
}

// Defined here and not in the header because the unique pointers can only delete their objects
// where those types are complete.
PluginHosting::~PluginHosting() = default;

void PluginHosting::waitForPluginReaper() { pluginReaper->waitUntilIdle(); }

AreaPtr<PluginHosting> ProcessorFacets::makePluginHosting (ProcessorFacets& facets, Sonvale::editing::ProjectNotes& notes)
{
    return AreaPtr<PluginHosting> (new PluginHosting (facets, notes));
}

// Deletes where PluginHosting is a complete type, so its destructor runs. Null is accepted and
// does nothing.
void dropArea (PluginHosting* area) noexcept { delete area; }
