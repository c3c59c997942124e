// Every test process runs with HOME and the XDG folders in a temporary folder
// of its own, set before main() and removed at exit, so a test without its
// own ScopedTempHome, a log line drained at exit or a child program started
// by a test (fluidsynth and the sound server libraries it loads) never writes
// into the real home folder. Linked into every test binary with the
// allocation hooks.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace
{
class ProcessTempHome
{
public:
    ProcessTempHome()
    {
        std::error_code ec;
        auto base = std::filesystem::temp_directory_path (ec);
        if (ec)
            base = "/tmp";
        std::string pattern = (base / "zibro-test-process-XXXXXX").string();
        if (::mkdtemp (pattern.data()) == nullptr)
            return;
        root = pattern;
        const auto home = root / "home";
        const std::pair<const char*, std::filesystem::path> folders[] = {
            { "HOME", home },
            { "XDG_CONFIG_HOME", home / ".config" },
            { "XDG_DATA_HOME", home / ".local" / "share" },
            { "XDG_CACHE_HOME", home / ".cache" },
            { "XDG_STATE_HOME", home / ".local" / "state" },
        };
        for (const auto& [name, folder] : folders)
        {
            std::filesystem::create_directories (folder, ec);
            ::setenv (name, folder.c_str(), 1);
        }
    }

    ~ProcessTempHome()
    {
        if (root.empty())
            return;
        std::error_code ec;
        std::filesystem::remove_all (root, ec);
    }

private:
    std::filesystem::path root;
};

// Constructed before main (and before any function-local static such as the
// debug log's queue), so it is destroyed after them.
const ProcessTempHome processTempHome;
} // namespace
