#include "vocal/UtauVoicebankScanner.h"

#include "safeio/UntrustedFolder.h"

namespace UTAU
{
VoicebankInfo VoicebankScanner::probeVoicebank (const juce::File& folder)
{
    using zibro::safeio::WalkStep;
    bool found = false;
    zibro::safeio::walkFolderTree (folder, true, [&found] (const juce::File& entry, bool isFolder, int) {
        found = ! isFolder && entry.getFileName() == "oto.ini";
        return found ? WalkStep::stop : WalkStep::next;
    });
    VoicebankInfo info;
    if (found)
    {
        info.name = folder.getFileName();
        info.path = folder.getFullPathName();
    }
    return info;
}
} // namespace UTAU
