// Installation, the terminate and signal handlers, and the once-per-process
// step. The report writer is in CrashReportWriter.cpp, the folder's listing
// in CrashReportFiles.cpp.
#include "preferences/CrashHandler.h"
#include "preferences/CrashReportWriter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <mutex>

std::atomic<bool> CrashHandler::sInstalled { false };
std::atomic<bool> CrashHandler::sIsStandalone { false };
char CrashHandler::sPluginFormat[32] = "Unknown";
std::terminate_handler CrashHandler::sPreviousTerminate = nullptr;
std::atomic<bool> CrashHandler::sTerminateReportWritten { false };

namespace
{
constexpr int fatalSignals[] = { SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL };
constexpr int fatalSignalCount = static_cast<int> (sizeof (fatalSignals) / sizeof (fatalSignals[0]));

// What was in force before install, for chaining and for putting back.
struct sigaction previousActions[fatalSignalCount];
bool previousKnown[fatalSignalCount] = {};

std::atomic<bool> terminateEntered { false };
std::atomic<bool> signalEntered { false };

char terminateReason[256];

int indexOfSignal (int sig) noexcept
{
    for (int i = 0; i < fatalSignalCount; ++i)
        if (fatalSignals[i] == sig)
            return i;
    return -1;
}

// Copies at most `limit` bytes, never ending inside a UTF-8 sequence.
void copyCut (char* dest, std::size_t limit, const char* text) noexcept
{
    auto n = std::strlen (text);
    if (n > limit)
    {
        n = limit;
        while (n > 0 && (static_cast<unsigned char> (text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy (dest, text, n);
    dest[n] = '\0';
}

// The reason of a terminate: rethrowing the exception being handled reuses
// its object (nothing is allocated, unlike std::rethrow_exception).
void describeCurrentException (char* out, std::size_t capacity) noexcept
{
    if (abi::__cxa_current_exception_type() == nullptr)
    {
        copyCut (out, capacity - 1, "std::terminate() called");
        return;
    }
    try
    {
        throw;
    }
    catch (const std::exception& e)
    {
        constexpr const char* prefix = "std::terminate() \xe2\x80\x94 uncaught exception: "; // UTF-8 bytes
        const auto prefixLength = std::strlen (prefix);
        std::memcpy (out, prefix, prefixLength);
        const char* what = e.what();
        copyCut (out + prefixLength, capacity - 1 - prefixLength, what != nullptr ? what : "");
    }
    catch (...)
    {
        copyCut (out, capacity - 1, "std::terminate() \xe2\x80\x94 uncaught non-std::exception"); // UTF-8 bytes
    }
    // The reason is one line of the report, whatever the message holds.
    for (char* c = out; *c != '\0'; ++c)
        if (*c == '\n' || *c == '\r')
            *c = ' ';
}

// Hands the signal to the action that was there before ours. A fault raised
// by an instruction happens again when the handler returns and reaches the
// restored action with the kernel's own details; a signal that was sent
// (kill, raise, abort) is sent again and arrives once the handler returns.
void chainSignal (int sig, const siginfo_t* info) noexcept
{
    const int i = indexOfSignal (sig);
    if (i >= 0 && previousKnown[i])
        ::sigaction (sig, &previousActions[i], nullptr);
    else
    {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset (&fallback.sa_mask);
        ::sigaction (sig, &fallback, nullptr);
    }
    if (info == nullptr || info->si_code <= 0)
        ::raise (sig);
}

// Library unload (and process exit): leave the process as we found it.
struct RestoreAtUnload
{
    ~RestoreAtUnload() { CrashHandler::restorePreviousHandlers(); }
} restoreAtUnload;
} // namespace

const char* CrashHandler::signalName (int sig) noexcept
{
    switch (sig)
    {
        case SIGSEGV: return "SIGSEGV (Segmentation fault)";
        case SIGABRT: return "SIGABRT (Abort)";
        case SIGFPE: return "SIGFPE (Floating-point exception)";
        case SIGBUS: return "SIGBUS (Bus error)";
        case SIGILL: return "SIGILL (Illegal instruction)";
        default: return "Unknown signal";
    }
}

void CrashHandler::setPluginFormat (const char* text) noexcept
{
    copyCut (sPluginFormat, sizeof (sPluginFormat) - 1, text != nullptr ? text : "");
}

void CrashHandler::install (bool isStandalone)
{
    sIsStandalone.store (isStandalone);
    if (! sInstalled.load())
    {
        ensureCrashDir();
        prepareReportWriter();
        sPreviousTerminate = std::set_terminate (&CrashHandler::terminateHandler);
        for (int i = 0; i < fatalSignalCount; ++i)
        {
            // No alternate stack, the handler stays, interrupted calls restart.
            struct sigaction action {};
            action.sa_sigaction = &CrashHandler::signalHandler;
            sigemptyset (&action.sa_mask);
            action.sa_flags = SA_SIGINFO | SA_RESTART;
            previousKnown[i] = ::sigaction (fatalSignals[i], &action, &previousActions[i]) == 0;
        }
        sInstalled.store (true);
    }
    setPluginFormat (isStandalone ? "Standalone" : juce::PluginHostType().getHostDescription());
}

void CrashHandler::restorePreviousHandlers() noexcept
{
    if (! sInstalled.exchange (false))
        return;
    for (int i = 0; i < fatalSignalCount; ++i)
    {
        struct sigaction current {};
        if (previousKnown[i] && ::sigaction (fatalSignals[i], nullptr, &current) == 0
            && (current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == &CrashHandler::signalHandler)
            ::sigaction (fatalSignals[i], &previousActions[i], nullptr);
    }
    if (std::get_terminate() == &CrashHandler::terminateHandler && sPreviousTerminate != nullptr)
        std::set_terminate (sPreviousTerminate);
}

void CrashHandler::terminateHandler()
{
    if (terminateEntered.exchange (true))
    {
        // A terminate from inside the first one.
        if (sPreviousTerminate != nullptr)
            sPreviousTerminate();
        std::abort();
    }
    describeCurrentException (terminateReason, sizeof (terminateReason));
    crash::detail::waitWhileAnotherThreadWrites();
    (void) writeCrashReport (terminateReason, "_terminate");
    // The SIGABRT that follows writes no second report.
    sTerminateReportWritten.store (true);
    if (sPreviousTerminate != nullptr)
        sPreviousTerminate(); // the default one aborts
    std::abort();
}

void CrashHandler::signalHandler (int sig, siginfo_t* info, void*)
{
    const int savedErrno = errno;
    const bool first = ! signalEntered.exchange (true);
    crash::detail::waitWhileAnotherThreadWrites();
    if (first && ! sTerminateReportWritten.load())
        (void) writeCrashReport (signalName (sig), "_signal");
    chainSignal (sig, info);
    errno = savedErrno;
}

namespace crash
{
namespace
{
std::once_flag installFlag;
std::atomic<int> installs { 0 };
} // namespace

bool installCrashHandlerOnce (bool isStandalone)
{
    bool installedNow = false;
    std::call_once (installFlag, [&installedNow, isStandalone] {
        CrashHandler::install (isStandalone);
        // The web view engine used elsewhere in the program reads these.
        ::setenv ("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
        ::setenv ("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
        installs.fetch_add (1);
        installedNow = true;
    });
    return installedNow;
}

int installCount() noexcept { return installs.load(); }
} // namespace crash
