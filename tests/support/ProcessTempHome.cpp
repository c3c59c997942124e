// Every test process runs with HOME, the XDG folders and the runtime folder
// in a temporary folder of its own, set before main() and removed at exit, so a test without its
// own ScopedTempHome, a log line drained at exit or a child program started
// by a test (fluidsynth and the sound server libraries it loads) never writes
// into the real home folder. Linked into every test binary with the
// allocation hooks.
//
// A test binary started by another test process (a child killed on purpose
// never runs its exit code) makes its folder inside the parent's, so the
// parent's cleanup removes it too.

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
        std::filesystem::path base;
        // Only a parent folder that still exists: never one made anew for a dead parent.
        if (const char* parent = std::getenv (rootVariable);
            parent != nullptr && *parent != '\0' && std::filesystem::is_directory (parent, ec))
        {
            base = std::filesystem::path (parent) / "children";
            std::filesystem::create_directory (base, ec);
            if (! std::filesystem::is_directory (base, ec))
                base.clear();
        }
        if (base.empty())
        {
            base = std::filesystem::temp_directory_path (ec);
            if (ec)
                base = "/tmp";
        }
        std::string pattern = (base / "zibro-test-process-XXXXXX").string();
        if (::mkdtemp (pattern.data()) == nullptr)
            return;
        root = pattern;
        ::setenv (rootVariable, root.c_str(), 1);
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
        // The runtime folder too: without one, the sound-server and Qt
        // libraries of the programs a test runs make theirs in the shared
        // temporary folder and leave them there.
        const auto runtime = root / "runtime";
        if (std::filesystem::create_directory (runtime, ec))
        {
            std::filesystem::permissions (runtime, std::filesystem::perms::owner_all, ec);
            ::setenv ("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        }
        // GLib's settings in memory: its settings daemon writes "dconf/user"
        // into the runtime folder on its own time, after the folder has gone.
        ::setenv ("GSETTINGS_BACKEND", "memory", 1);
    }

    ~ProcessTempHome()
    {
        if (root.empty())
            return;
        std::error_code ec;
        std::filesystem::remove_all (root, ec);
    }

private:
    static constexpr const char* rootVariable = "ZIBRO_TEST_PROCESS_ROOT";
    std::filesystem::path root;
};

// Constructed before main (and before any function-local static such as the
// debug log's queue), so it is destroyed after them.
const ProcessTempHome processTempHome;
} // namespace
