#pragma once

// The check of a downloaded installer against the SHA-256 digest that the
// maker publishes at an address of its own, fetched over HTTPS with the
// certificate checked (a digest from the same unchecked channel as the file
// would prove nothing).
//
// Threads: any (a download worker).

#include "preferences/ExternalProgram.h"

#include <juce_core/juce_core.h>

namespace zibro
{
// Lower-case hex SHA-256 of the file; empty when it cannot be read.
juce::String sha256OfFile (const juce::File& file);
// The first word of a digest reply when it is 64 hex digits (as sha256sum
// writes it), lower-cased; else empty.
juce::String parseDigestReply (const juce::String& reply);
// False without an https digest address, without a usable reply, or when the
// digests differ.
bool installerMatchesPublishedDigest (const juce::File& file, const juce::String& digestAddress, ProgramCancel* cancel);
} // namespace zibro
