#include "commands/PeerCredentials.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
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

struct DiagnosticsAnswer
{
    enum class Kind
    {
        owner,      // uid is the owner of the peer's own socket
        noOwner,    // the kernel knows no open socket there: the peer is gone
        unavailable // the query could not be asked or answered
    };
    Kind kind = Kind::unavailable;
    std::uint32_t uid = 0;
};

// The kernel's socket-diagnostics query for the one socket whose local end
// is `local` and remote end `remote`: the same owner the tables list, without
// reading a table that grows with every socket on the machine. A socket in
// its closing wait (the peer has closed it) has no owner: the kernel lists
// it with uid 0 and no inode, which must not pass for root's.
DiagnosticsAnswer ownerByDiagnostics (const sockaddr_in& local, const sockaddr_in& remote)
{
    DiagnosticsAnswer answer;
    const int nl = ::socket (AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0)
        return answer;
    const timeval wait { 1, 0 };
    ::setsockopt (nl, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof (wait));

    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message {};
    message.header.nlmsg_len = sizeof (message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = local.sin_port;
    message.request.id.idiag_dport = remote.sin_port;
    message.request.id.idiag_src[0] = local.sin_addr.s_addr;
    message.request.id.idiag_dst[0] = remote.sin_addr.s_addr;
    message.request.id.idiag_cookie[0] = message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    alignas (nlmsghdr) char reply[8192];
    if (::sendto (nl, &message, sizeof (message), 0, reinterpret_cast<sockaddr*> (&kernel), sizeof (kernel))
        == (ssize_t) sizeof (message))
    {
        const auto got = ::recv (nl, reply, sizeof (reply), 0);
        const auto* header = reinterpret_cast<const nlmsghdr*> (reply);
        if (got >= (ssize_t) sizeof (nlmsghdr) && NLMSG_OK (header, (unsigned) got))
        {
            if (header->nlmsg_type == NLMSG_ERROR && header->nlmsg_len >= NLMSG_LENGTH (sizeof (nlmsgerr)))
            {
                // No such socket is an answer; any other error means the query is not served here.
                if (static_cast<const nlmsgerr*> (NLMSG_DATA (header))->error == -ENOENT)
                    answer.kind = DiagnosticsAnswer::Kind::noOwner;
            }
            else if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY
                     && header->nlmsg_len >= NLMSG_LENGTH (sizeof (inet_diag_msg)))
            {
                const auto* found = static_cast<const inet_diag_msg*> (NLMSG_DATA (header));
                if (found->id.idiag_sport == local.sin_port && found->id.idiag_dport == remote.sin_port
                    && found->id.idiag_src[0] == local.sin_addr.s_addr && found->id.idiag_dst[0] == remote.sin_addr.s_addr)
                {
                    answer.kind = found->idiag_inode != 0 ? DiagnosticsAnswer::Kind::owner
                                                          : DiagnosticsAnswer::Kind::noOwner;
                    answer.uid = found->idiag_uid;
                }
            }
        }
    }
    ::close (nl);
    return answer;
}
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
                // A socket without an inode is in its closing wait: its uid column is 0 for anyone's.
                if (! fields[7].containsOnly ("0123456789") || fields[7].length() > 10
                    || (fields.size() > 9 && fields[9] == "0"))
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

    // The peer's socket has the peer's address as its local end. The tables
    // are read only where the kernel does not answer the query: read for
    // every connection of a flood they made each check cost milliseconds.
    const auto answer = ownerByDiagnostics (theirs, ours);
    if (answer.kind == DiagnosticsAnswer::Kind::owner)
        return answer.uid;
    if (answer.kind == DiagnosticsAnswer::Kind::noOwner)
        return std::nullopt;
    for (const char* path : { "/proc/net/tcp", "/proc/net/tcp6" })
        if (auto uid = findSocketOwner (readWhole (path), theirs.sin_addr.s_addr, ntohs (theirs.sin_port),
                                        ours.sin_addr.s_addr, ntohs (ours.sin_port)))
            return uid;
    return std::nullopt;
}
} // namespace zibro::commands
