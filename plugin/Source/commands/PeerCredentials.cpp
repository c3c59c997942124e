#include "commands/PeerCredentials.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace zibro::commands
{
namespace
{
juce::String endpointText (std::uint32_t address, std::uint16_t port, bool mapped)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%s%08X:%04X", mapped ? "0000000000000000FFFF0000" : "", (unsigned) address,
                   (unsigned) port);
    return text;
}

juce::String readWhole (const char* path)
{
    std::ifstream in (path);
    if (! in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return juce::String (text.str());
}

bool isLoopback (std::uint32_t networkOrderAddress) { return (ntohl (networkOrderAddress) >> 24) == 127; }
} // namespace

std::optional<std::uint32_t> findSocketOwner (const juce::String& table, std::uint32_t localAddress,
                                              std::uint16_t localPort, std::uint32_t remoteAddress,
                                              std::uint16_t remotePort)
{
    const juce::String forms[2][2] = {
        { endpointText (localAddress, localPort, false), endpointText (remoteAddress, remotePort, false) },
        { endpointText (localAddress, localPort, true), endpointText (remoteAddress, remotePort, true) },
    };
    juce::StringArray lines;
    lines.addLines (table);
    for (const auto& line : lines)
    {
        juce::StringArray fields;
        fields.addTokens (line, " \t", "");
        fields.removeEmptyStrings();
        // sl local rem st tx:rx tr:when retransmits uid ...
        if (fields.size() < 8 || ! fields[0].endsWithChar (':'))
            continue;
        for (const auto& form : forms)
            if (fields[1].equalsIgnoreCase (form[0]) && fields[2].equalsIgnoreCase (form[1]))
            {
                if (! fields[7].containsOnly ("0123456789"))
                    return std::nullopt;
                return (std::uint32_t) fields[7].getLargeIntValue();
            }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> peerUidOfConnection (int fd)
{
    ucred cred {};
    socklen_t credLength = sizeof (cred);
    // A TCP socket answers with pid 0 and the overflow uid: not credentials.
    if (::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &cred, &credLength) == 0 && credLength == sizeof (cred) && cred.pid > 0)
        return (std::uint32_t) cred.uid;

    sockaddr_in ours {}, theirs {};
    socklen_t oursLength = sizeof (ours), theirsLength = sizeof (theirs);
    if (::getsockname (fd, reinterpret_cast<sockaddr*> (&ours), &oursLength) != 0
        || ::getpeername (fd, reinterpret_cast<sockaddr*> (&theirs), &theirsLength) != 0 || ours.sin_family != AF_INET
        || theirs.sin_family != AF_INET || ! isLoopback (theirs.sin_addr.s_addr))
        return std::nullopt;

    // The peer's socket has the peer's address as its local end.
    for (const char* path : { "/proc/net/tcp", "/proc/net/tcp6" })
        if (auto uid = findSocketOwner (readWhole (path), theirs.sin_addr.s_addr, ntohs (theirs.sin_port),
                                        ours.sin_addr.s_addr, ntohs (ours.sin_port)))
            return uid;
    return std::nullopt;
}
} // namespace zibro::commands
