/*
 * Runs curl as a child process, collects its whole reply as text and turns it into an UpdateInfo.
 * The request path ends in parseReply, which works on plain text alone, cuts two quoted values out
 * of it and compares the version with zibro::versionString. An unusable reply leaves
 * updateAvailable false and puts a message in errorMessage.
 */
#include "UpdateChecker.h"

#include "preferences/ServerAddresses.h"
#include "preferences/ZibroVersion.h"
#include "safeio/UntrustedText.h"

namespace
{
juce::String valueAfterKey (const juce::String& output, const juce::String& quotedKey)
{
    // Each search starts where the previous one ended: key, colon, opening quote, closing quote.
    // For "latest": "1.4.2" the result is 1.4.2; if a step finds nothing the result is empty.
    const int key = output.indexOf (quotedKey);
    if (key < 0)
        return {};
    const int colon = output.indexOf (key + quotedKey.length(), ":");
    if (colon < 0)
        return {};
    const int open = output.indexOf (colon, "\"");
    if (open < 0)
        return {};
    const int close = output.indexOf (open + 1, "\"");
    if (close < 0)
        return {};
    return output.substring (open + 1, close);
}
} // namespace

std::array<int, 3> UpdateChecker::parseVersion (const juce::String& text)
{
    // Missing parts stay 0, so "1.2" equals "1.2.0", and a fourth part is ignored.
    std::array<int, 3> parts { 0, 0, 0 };
    if (text.isEmpty())
        return parts;
    juce::StringArray pieces;
    pieces.addTokens (text, ".", "");
    for (int i = 0; i < 3 && i < pieces.size(); ++i)
        parts[(size_t) i] = zibro::safeio::untrustedIntValue (pieces[i], 0);
    return parts;
}

bool UpdateChecker::isNewerVersion (const juce::String& latest, const juce::String& running)
{
    // std::array compares numerically from the first part on, so 1.10.0 is newer than 1.9.3.
    return parseVersion (latest) > parseVersion (running);
}

bool UpdateChecker::isNewerVersion (const juce::String& latest)
{
    return isNewerVersion (latest, zibro::versionString);
}

UpdateChecker::UpdateInfo UpdateChecker::parseReply (const juce::String& output)
{
    UpdateInfo info;
    if (output.isEmpty())
    {
        info.errorMessage = "No response from server";
        return info;
    }
    if (! output.contains ("\"latest\""))
    {
        info.errorMessage = "Invalid response";
        return info;
    }
    const auto latest = valueAfterKey (output, "\"latest\"");
    info.downloadUrl = valueAfterKey (output, "\"downloadUrl\"");
    if (latest.isEmpty())
    {
        info.errorMessage = "Could not parse version";
        return info;
    }
    info.latestVersion = latest;
    info.updateAvailable = isNewerVersion (latest);
    return info;
}

UpdateChecker::UpdateInfo UpdateChecker::checkForUpdate (zibro::ProgramCancel* cancel)
{
    UpdateInfo failed;
    failed.errorMessage = "Could not check for updates";

    const auto endpoint = zibro::ServerAddresses::get().versionCheck;
    if (! zibro::isSafeWebAddress (endpoint))
        return failed;

    zibro::ExternalProgram curl (cancel);
    if (! curl.start ({ "curl", "-s", "-m", "5", endpoint }))
        return failed;
    const auto output = curl.readAll();
    if (! curl.waitForExit (8000))
        curl.kill();
    // Checked before parsing so that the cut-off output of a cancelled request is not reported as
    // a bad reply.
    if (cancel != nullptr && cancel->isCancelled())
        return failed;
    return parseReply (output.toString());
}
