#include "vocal/pipelines/DiffSingerSidecar.h"

#include "log/DebugLog.h"
#include "userdata/ZibroPaths.h"

DiffSingerSidecar::DiffSingerSidecar() : root (ZibroPaths::getDataDirectory().getChildFile ("DiffSinger"))
{
    for (auto* name : { "engine", "vocoder", "voices" })
        (void) root.getChildFile (name).createDirectory();
}

std::vector<DiffSinger::VoicebankInfo> DiffSingerSidecar::getInstalledVoices() const
{
    auto folders = root.getChildFile ("voices").findChildFiles (juce::File::findDirectories, false);
    folders.sort();
    std::vector<DiffSinger::VoicebankInfo> voices;
    for (const auto& f : folders)
        voices.push_back ({ f.getFileName(), f.getFullPathName(), {} });
    return voices;
}

bool DiffSingerSidecar::launchPersistent (const juce::String& voicePath)
{
    appendDebugLog ("[DiffSinger] No render server in this build; not started"
                    + (voicePath.isNotEmpty() ? " for " + voicePath : juce::String()));
    return false;
}

void DiffSingerSidecar::queryCapabilities (const juce::String&) {}
