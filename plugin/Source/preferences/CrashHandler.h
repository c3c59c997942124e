#pragma once

// Process-wide crash handler installation. Installed once per process however
// many processors are created.
//
// Placeholder: records the installation only; the crash-report writer
// replaces the body of installCrashHandlerOnce.
// Threads: message thread.

namespace crash
{
// Installs the handler on the first call of the process; true when this call installed it.
bool installCrashHandlerOnce();
// How many times the handler was actually installed in this process (0 or 1).
int installCount() noexcept;
} // namespace crash
