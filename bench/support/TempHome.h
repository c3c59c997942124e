#pragma once

// HOME and the XDG folders in a fresh folder for a benchmark's run, so the
// program's user folders stay untouched; removed when the run ends.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <utility>

namespace zibrobench
{
struct TempHome
{
    juce::TemporaryFile dir;
    TempHome()
    {
        const auto root = dir.getFile();
        root.createDirectory();
        for (auto [name, sub] : { std::pair { "HOME", "" }, { "XDG_CONFIG_HOME", ".config" },
                                  { "XDG_DATA_HOME", ".local/share" }, { "XDG_CACHE_HOME", ".cache" },
                                  { "XDG_STATE_HOME", ".local/state" } })
            setenv (name, root.getChildFile (sub).getFullPathName().toRawUTF8(), 1);
    }
    ~TempHome() { dir.getFile().deleteRecursively(); }
};

// One home for the whole run, removed when the process exits: a run writes
// autosaves of its large projects there, hundreds of megabytes each.
inline const TempHome& runTempHome()
{
    static const TempHome home;
    return home;
}
} // namespace zibrobench
