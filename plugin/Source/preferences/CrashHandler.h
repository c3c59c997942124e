#pragma once

// Turns a fatal error of the process into a crash log the user can send at
// the next start: a call of std::terminate (above all an uncaught exception)
// and the fatal signals SIGSEGV, SIGABRT, SIGFPE, SIGBUS and SIGILL. Each
// writes one report, <state>/crashes/crash_<stamp><kind>.log, and then the
// process ends as it would have without the handler: the terminate handler
// and signal actions that were in force before are kept and chained to, so a
// host's own crash handler still runs after ours.
//
// A fault can hit inside the allocator or while a lock is held, so the
// report path allocates nothing and uses neither JUCE nor streams: install
// prepares paths, version, format and executable in fixed buffers (and loads
// what backtrace needs); the handlers use open/write/rename,
// backtrace_symbols_fd and a bounded read of the debug log's tail.
//
// The same class answers the crash-report prompt at the next start: the logs
// not yet submitted, marking one submitted, trimming the folder.
//
// Threads: install and the file listing on the message thread; archiving
// there or on an upload worker; the handlers on whichever thread fails.
// Lifecycle: installed once per process (crash::installCrashHandlerOnce);
// the previous handlers are put back when this library is unloaded.

#include <juce_core/juce_core.h>

#include <atomic>
#include <csignal>
#include <exception>

class CrashHandler
{
public:
    CrashHandler() = delete;

    // Prepares the report writer, installs the terminate handler and the
    // signal actions. A second call only updates the mode and the format.
    static void install (bool isStandalone);

    static void terminateHandler();
    static void signalHandler (int sig, siginfo_t* info, void* context);

    // Writes one report. Allocation-free and signal-safe once the writer is
    // prepared (install does it); false when nothing was written.
    static bool writeCrashReport (const char* reason, const char* kind) noexcept;

    static const char* signalName (int sig) noexcept;

    // Copies at most 31 bytes (whole UTF-8 characters) into the format text.
    static void setPluginFormat (const char* text) noexcept;
    static const char* getPluginFormat() noexcept { return sPluginFormat; }

    // Fills the writer's fixed buffers from the current home folder and the
    // program's file, and loads what backtrace needs. install calls it.
    static void prepareReportWriter();

    // Puts back the terminate handler and signal actions that install
    // replaced, where ours are still the ones in force.
    static void restorePreviousHandlers() noexcept;

    static juce::File getCrashDirectory();
    static void ensureCrashDir();
    // Not yet submitted logs (crash_*.log), newest first.
    static juce::Array<juce::File> getUnsubmittedCrashReports();
    static bool hasUnsubmittedCrashReports();
    // Moves crash_X.log to crash_X.submitted; a failed move is ignored.
    static void archiveCrashReport (const juce::File& log);
    // Keeps the `keep` most recently modified crash_* files, deletes the rest.
    static void pruneOldReports (int keep);

    static std::atomic<bool> sInstalled;
    static std::atomic<bool> sIsStandalone;
    static char sPluginFormat[32];
    static std::terminate_handler sPreviousTerminate;
    static std::atomic<bool> sTerminateReportWritten;
};

namespace crash
{
// The once-per-process step of the processor's construction: installs the
// crash handler and sets WEBKIT_DISABLE_DMABUF_RENDERER and
// WEBKIT_DISABLE_COMPOSITING_MODE to "1" where they are not set. Later calls
// do nothing; true when this call did it. Message thread.
bool installCrashHandlerOnce (bool isStandalone);
// How many times the step actually ran in this process (0 or 1).
int installCount() noexcept;
} // namespace crash
