#pragma once

#include <ctime>

// Shared between the crash handlers and the report writer (both in
// CrashHandler's files): who is writing a report right now.

namespace crash::detail
{
// Waits (bounded, a few seconds) while another thread writes a report, so a
// second fault on another thread does not end the process half way through
// the first report. Returns at once when this thread is the writer (a fault
// inside the writer itself). Signal-safe.
void waitWhileAnotherThreadWrites() noexcept;

// The local civil time of `t` from the zone offsets found when the writer
// was prepared; takes no lock, so it may run in a signal handler.
std::tm localCivilTime (std::time_t t) noexcept;
} // namespace crash::detail
