#include "preferences/CrashHandler.h"

#include <atomic>
#include <mutex>

namespace crash
{
namespace
{
std::once_flag installFlag;
std::atomic<int> installs { 0 };
} // namespace

bool installCrashHandlerOnce()
{
    bool installedNow = false;
    std::call_once (installFlag, [&installedNow] {
        installs.fetch_add (1);
        installedNow = true;
    });
    return installedNow;
}

int installCount() noexcept { return installs.load(); }
} // namespace crash
