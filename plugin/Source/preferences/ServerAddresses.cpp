/*
 * Keeps one process-wide set of addresses behind a mutex and checks the form of a single address.
 * get and set copy the whole struct under the lock, so a reader never sees a half-replaced set;
 * set does not check what it stores.
 */
#include "ServerAddresses.h"

#include <mutex>

namespace zibro
{
namespace
{
std::mutex& addressLock()
{
    static std::mutex lock;
    return lock;
}

ServerAddresses& stored()
{
    static ServerAddresses addresses;
    return addresses;
}
} // namespace

ServerAddresses ServerAddresses::get()
{
    const std::lock_guard<std::mutex> guard (addressLock());
    return stored();
}

void ServerAddresses::set (const ServerAddresses& addresses)
{
    const std::lock_guard<std::mutex> guard (addressLock());
    stored() = addresses;
}

bool isSafeWebAddress (const juce::String& address, bool httpsOnly)
{
    const bool https = address.startsWith ("https://");
    const bool http = address.startsWith ("http://");
    if (! https && (httpsOnly || ! http))
        return false;
    for (auto c : address)
        if (c <= 0x20 || c == 0x7f || c == '"' || c == '\'' || c == '`' || c == '\\')
            return false;
    const auto rest = address.fromFirstOccurrenceOf ("://", false, false);
    const auto host = rest.upToFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("?", false, false);
    return host.isNotEmpty() && ! host.startsWith (":") && ! host.startsWith ("@");
}
} // namespace zibro
