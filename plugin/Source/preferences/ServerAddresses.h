#pragma once

// The addresses of the maker's servers: the version check, the installer and
// its digest, the crash-report upload, the download page the update banner
// opens when the version server names none, and the product's web page. The
// program (or a test) sets them once; an empty address turns its feature
// off: no request is made, no page opens.
//
// Threads: any; reads and writes are guarded.

#include <juce_core/juce_core.h>

namespace zibro
{
struct ServerAddresses
{
    juce::String versionCheck;      // GET, answered with {"latest": ..., "downloadUrl": ...}
    juce::String installerDownload; // the Linux installer, https only
    juce::String installerDigest;   // its SHA-256 digest in hex, https only, a channel of its own
    juce::String crashReport;       // POST of one JSON crash report
    juce::String downloadPage;      // the page the banner opens by default
    juce::String website;           // the product's page the About tab opens

    static ServerAddresses get();
    static void set (const ServerAddresses& addresses);
};

// True for an absolute http or https address (https only when httpsOnly)
// with a host and no quote, blank or control character in it.
bool isSafeWebAddress (const juce::String& address, bool httpsOnly = false);
} // namespace zibro
