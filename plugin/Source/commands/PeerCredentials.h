#pragma once

// Who is at the other end of an accepted loopback connection. A local
// socket names its peer's credentials (SO_PEERCRED); a TCP socket does not,
// so for one the uid is the one the kernel lists for the peer's own socket:
// asked of the kernel's socket diagnostics for that one socket, or, where
// those cannot be asked, read from /proc/net/tcp (or tcp6, for a v4-mapped
// client). Any thread.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace zibro::commands
{
// The peer's uid, or nothing when it cannot be told (not loopback, the
// peer's socket already gone or closing, the tables unreadable). Costs one
// kernel query where socket diagnostics are served; the tables, which grow
// with every socket on the machine, are read only where they are not.
std::optional<std::uint32_t> peerUidOfConnection (int fd);

// The owner uid of the socket whose local end is localAddress:localPort and
// whose remote end is remoteAddress:remotePort, in the text of a
// /proc/net/tcp or tcp6 table. Addresses as the kernel writes them: the
// IPv4 address in network byte order read as one 32-bit number; ports in
// host order.
std::optional<std::uint32_t> findSocketOwner (const juce::String& table, std::uint32_t localAddress,
                                              std::uint16_t localPort, std::uint32_t remoteAddress,
                                              std::uint16_t remotePort);
} // namespace zibro::commands
