// Feeds arbitrary bytes to the cartridge reader through a real file, and
// checks what it returns: the same voices as the in-memory parser, the
// operator mask set, names NUL-terminated and printable.

#include "synth/fm/Dx7Sysex.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
const std::string& scratchPath()
{
    static const std::string path = [] {
        const char* dir = std::getenv ("TMPDIR");
        return std::string (dir != nullptr ? dir : "/tmp") + "/zibro-syx-fuzz-" + std::to_string (::getpid()) + ".syx";
    }();
    return path;
}

void check (bool condition)
{
    if (! condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string& path = scratchPath();
    if (std::FILE* f = std::fopen (path.c_str(), "wb"))
    {
        if (size > 0)
            std::fwrite (data, 1, size, f);
        std::fclose (f);
    }
    else
        return 0;

    const auto cartridge = Dx7Sysex::loadSyxFile (path);
    check (cartridge.name == path.substr (path.find_last_of ('/') + 1));
    const auto direct = Dx7Sysex::parseSyx (data, size);
    check (direct.size() == cartridge.patches.size());
    for (const auto& patch : cartridge.patches)
    {
        check (patch.name[10] == '\0');
        for (std::size_t i = 0; i < std::strlen (patch.name); ++i)
            check (patch.name[i] >= 32 && patch.name[i] <= 126);
        check (patch.data[155] == 0x3F);
    }
    std::remove (path.c_str());
    return 0;
}
