// A child program for the sidecar tests and benchmark. Its first argument
// picks a behaviour:
//   serve          answer requests (see respond below); exit 0 at end of input
//   silent         read and discard input, never write; exit 0 at end of input
//   exit N         exit at once with status N
//   signal N       end at once by signal N (default handlers restored first)
//   stubborn       ignore SIGTERM and end of input; exits by itself after 60 s
//   no-read        never read input; sleep until a signal ends it (60 s at most)
// Plain C++ and POSIX only, so it starts fast and knows nothing of the host.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include <unistd.h>

namespace
{
void writeAll (std::string_view bytes)
{
    while (! bytes.empty())
    {
        const ssize_t n = ::write (1, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            _exit (3);
        bytes.remove_prefix (static_cast<std::size_t> (n));
    }
}

void sleepMs (int ms)
{
    timespec t { ms / 1000, static_cast<long> (ms % 1000) * 1000000L };
    while (nanosleep (&t, &t) != 0 && errno == EINTR)
    {
    }
}

// The request lines come from one known writer, so finding the members by
// their keys is enough here.
std::string member (const std::string& line, const char* key)
{
    const std::string quoted = std::string ("\"") + key + "\":";
    auto pos = line.find (quoted);
    if (pos == std::string::npos)
        return {};
    pos += quoted.size();
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    if (std::string_view (key) == "params")
    {
        // The last member of the object: everything up to the closing brace.
        const auto end = line.find_last_of ('}');
        return end == std::string::npos || end <= pos ? std::string() : line.substr (pos, end - pos);
    }
    if (pos < line.size() && line[pos] == '"')
    {
        const auto end = line.find ('"', pos + 1);
        return line.substr (pos + 1, end - pos - 1);
    }
    const auto end = line.find_first_of (",}", pos);
    return line.substr (pos, end - pos);
}

std::string quote (const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string reply (const std::string& id, const std::string& resultJson)
{
    return "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"result\":" + resultJson + "}\n";
}

// Methods: echo (result = params), id (result = the request id), ping, getenv
// (result = the variable named by params), sleep (params ms, then echo), exit
// and crash (params = status / signal), error_object, error_string, both,
// id_string, id_float, null_id, unknown_id, garbage, partial, spaces, bigline,
// deep, notify500, nolf_exit, stop_reading.
void respond (const std::string& line)
{
    const auto id = member (line, "id");
    const auto method = member (line, "method");
    auto params = member (line, "params");
    if (params.empty())
        params = "null";

    if (method == "echo")
        writeAll (reply (id, params));
    else if (method == "id")
        writeAll (reply (id, id));
    else if (method == "ping")
        writeAll (reply (id, "\"pong\""));
    else if (method == "getenv")
    {
        const auto name = params.size() >= 2 ? params.substr (1, params.size() - 2) : params;
        const char* value = std::getenv (name.c_str());
        writeAll (reply (id, value != nullptr ? quote (value) : "null"));
    }
    else if (method == "sleep")
    {
        sleepMs (std::atoi (params.c_str()));
        writeAll (reply (id, params));
    }
    else if (method == "exit")
        _exit (std::atoi (params.c_str()));
    else if (method == "crash")
    {
        const int sig = std::atoi (params.c_str());
        std::signal (sig, SIG_DFL);
        raise (sig);
        _exit (99);
    }
    else if (method == "error_object")
        writeAll ("{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"error\":{\"code\":-32000,\"message\":\"it broke\"}}\n");
    else if (method == "error_string")
        writeAll ("{\"id\":" + id + ",\"error\":\"it broke\"}\n");
    else if (method == "both")
        writeAll ("{\"id\":" + id + ",\"result\":1,\"error\":{\"message\":\"error wins\"}}\n");
    else if (method == "id_string")
        writeAll ("{\"id\":\"" + id + "\",\"result\":\"string id\"}\n");
    else if (method == "id_float")
        writeAll ("{\"id\":" + id + ".0,\"result\":\"float id\"}\n");
    else if (method == "null_id")
        writeAll ("{\"id\":null,\"result\":\"nobody\"}\n" + reply (id, "\"after null\""));
    else if (method == "unknown_id")
        writeAll (reply (std::to_string (std::atoll (id.c_str()) + 1000000), "0") + reply (id, "\"after unknown\""));
    else if (method == "garbage")
        writeAll ("this is not json\n{\"id\": \n\xff\xfe\n[1,2\n" + reply (id, "\"after garbage\""));
    else if (method == "partial")
    {
        // A reply in three writes, one of them splitting a three-byte character.
        const std::string whole = reply (id, "\"h\xc3\xa9llo \xe2\x9c\x93\"");
        const auto cut = whole.find ("\xe2") + 1;
        writeAll (whole.substr (0, 10));
        sleepMs (30);
        writeAll (whole.substr (10, cut - 10));
        sleepMs (30);
        writeAll (whole.substr (cut));
    }
    else if (method == "spaces")
        writeAll ("   \t \n\n" + reply (id, "\"after spaces\""));
    else if (method == "bigline")
    {
        std::string big (10 * 1024 * 1024, 'x');
        big += '\n';
        writeAll (big);
        writeAll (reply (id, "\"after bigline\""));
    }
    else if (method == "deep")
    {
        const std::size_t depth = 100000;
        writeAll ("{\"id\":" + id + ",\"result\":" + std::string (depth, '[') + std::string (depth, ']') + "}\n");
        writeAll (reply (id, "\"after deep\""));
    }
    else if (method == "notify500")
        writeAll ("{\"method\":\"progress\",\"params\":\"" + std::string (500, 'n') + "\"}\n" + reply (id, "1"));
    else if (method == "nolf_exit")
    {
        writeAll ("{\"id\":" + id + ",\"result\":\"never seen\"}");
        _exit (0);
    }
    else if (method == "stop_reading")
    {
        writeAll (reply (id, "\"stopped reading\""));
        sleepMs (60000);
        _exit (0);
    }
    else
        writeAll ("{\"id\":" + id + ",\"error\":{\"message\":\"unknown method " + method + "\"}}\n");
}

int serve()
{
    std::string pending;
    char buffer[65536];
    for (;;)
    {
        const ssize_t n = ::read (0, buffer, sizeof (buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        pending.append (buffer, static_cast<std::size_t> (n));
        std::size_t start = 0;
        for (auto lf = pending.find ('\n'); lf != std::string::npos; lf = pending.find ('\n', start))
        {
            respond (pending.substr (start, lf - start));
            start = lf + 1;
        }
        pending.erase (0, start);
    }
}

int silent()
{
    char buffer[4096];
    for (;;)
    {
        const ssize_t n = ::read (0, buffer, sizeof (buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
    }
}
} // namespace

int main (int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "serve";
    const int number = argc > 2 ? std::atoi (argv[2]) : 0;

    if (mode == "serve")
        return serve();
    if (mode == "silent")
        return silent();
    if (mode == "exit")
        _exit (number);
    if (mode == "signal")
    {
        const int sig = number > 0 ? number : SIGSEGV;
        std::signal (sig, SIG_DFL); // a sanitizer's handler would turn the signal into an exit
        raise (sig);
        _exit (98);
    }
    if (mode == "stubborn")
    {
        std::signal (SIGTERM, SIG_IGN);
        sleepMs (60000);
        return 0;
    }
    if (mode == "no-read")
    {
        sleepMs (60000);
        return 0;
    }
    std::fprintf (stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
