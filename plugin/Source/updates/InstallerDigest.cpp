/*
 * Downloads a published SHA-256 digest with curl and compares it with the digest computed from a
 * file. Failures on either side turn into an empty string or false, so only two complete, equal
 * digests give true.
 */
#include "InstallerDigest.h"

#include "preferences/ServerAddresses.h"
#include "safeio/UntrustedFile.h"

#include <openssl/evp.h>

#include <memory>

namespace zibro
{
juce::String sha256OfFile (const juce::File& file)
{
    juce::String error;
    const auto in = zibro::safeio::openUntrustedFile (file, error);
    if (in == nullptr)
        return {};
    std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> context (EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (context == nullptr || EVP_DigestInit_ex (context.get(), EVP_sha256(), nullptr) != 1)
        return {};
    char buffer[65536];
    for (;;)
    {
        const int n = in->read (buffer, (int) sizeof (buffer));
        // A read error must not end the loop like the end of the file does, or the digest would
        // cover only the part read.
        if (n < 0)
            return {};
        if (n == 0)
            break;
        if (EVP_DigestUpdate (context.get(), buffer, (size_t) n) != 1)
            return {};
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex (context.get(), digest, &length) != 1)
        return {};
    // Group size 0 leaves out spaces, so 32 bytes become 64 digits, the form parseDigestReply
    // returns.
    return juce::String::toHexString (digest, (int) length, 0).toLowerCase();
}

juce::String parseDigestReply (const juce::String& reply)
{
    // Cuts at the first space, tab or newline, so a digest followed by a file name yields just the
    // digest.
    const auto word = reply.trimStart().upToFirstOccurrenceOf (" ", false, false)
                          .upToFirstOccurrenceOf ("\t", false, false)
                          .upToFirstOccurrenceOf ("\n", false, false)
                          .trim().toLowerCase();
    if (word.length() != 64 || ! word.containsOnly ("0123456789abcdef"))
        return {};
    return word;
}

bool installerMatchesPublishedDigest (const juce::File& file, const juce::String& digestAddress, ProgramCancel* cancel)
{
    if (! isSafeWebAddress (digestAddress, true))
        return false;
    ExternalProgram curl (cancel);
    // -f turns HTTP errors into a failing exit code, and the two proto options hold the request
    // and its redirects to https.
    if (! curl.start ({ "curl", "-q", "-s", "-f", "-m", "30", "-L", "--max-redirs", "5", "--proto", "=https",
                        "--proto-redir", "=https", "-H", "User-Agent: Zibro/1.0", digestAddress }))
        return false;
    const auto reply = curl.readAll();
    if (! curl.waitForExit (8000) || curl.getExitCode() != 0)
        return false;
    const auto published = parseDigestReply (reply.toString());
    const auto actual = sha256OfFile (file);
    // Without the first test, an unusable reply and an unreadable file would compare equal as two
    // empty strings.
    return published.isNotEmpty() && actual == published;
}
} // namespace zibro
