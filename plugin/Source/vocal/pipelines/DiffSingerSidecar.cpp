/*
 * Answers what is installed by looking at the disk anew on each call, under one root folder chosen
 * at construction. Nothing found is kept, so a voice or model copied in later shows up on the next
 * query. Both file lookups return a path even when nothing is there, which leaves the existence
 * check to their callers.
 */
#include "vocal/pipelines/DiffSingerSidecar.h"

#include "log/DebugLog.h"
#include "userdata/ZibroPaths.h"

#include <algorithm>

DiffSingerSidecar::DiffSingerSidecar() : root (ZibroPaths::getDataDirectory().getChildFile ("DiffSinger"))
{
    // A failed creation is ignored here; the lookups then simply find nothing.
    for (auto* name : { "engine", "vocoder", "voices" })
        (void) root.getChildFile (name).createDirectory();
}

namespace
{
bool holdsVoiceMarker (const juce::File& folder)
{
    return folder.getChildFile ("desc.json").existsAsFile() || folder.getChildFile ("dsconfig.yaml").existsAsFile();
}
} // namespace

std::vector<DiffSinger::VoicebankInfo> DiffSingerSidecar::getInstalledVoices() const
{
    auto folders = root.getChildFile ("voices").findChildFiles (juce::File::findDirectories, false);
    // Directory listings come in no guaranteed order, so sorting keeps the voice list stable
    // between calls.
    folders.sort();
    std::vector<DiffSinger::VoicebankInfo> voices;
    for (const auto& f : folders)
    {
        // A voice's files may sit in a folder of their own inside the voice's folder.
        const auto inner = f.findChildFiles (juce::File::findDirectories, false);
        // With "voices/A/B/desc.json" the voice is listed as A with A's path, not B's.
        if (holdsVoiceMarker (f) || std::any_of (inner.begin(), inner.end(), holdsVoiceMarker))
            voices.push_back ({ f.getFileName(), f.getFullPathName(), {} });
    }
    return voices;
}

juce::File DiffSingerSidecar::findEngineBinary() const
{
    const auto engine = root.getChildFile ("engine");
    const auto direct = engine.getChildFile ("dsinfer-cli");
    if (direct.existsAsFile())
        return direct;
    const auto inBin = engine.getChildFile ("bin").getChildFile ("dsinfer-cli");
    // The fallback keeps a readable path for messages.
    return inBin.existsAsFile() ? inBin : direct;
}

juce::File DiffSingerSidecar::findVocoderModel() const
{
    const auto folder = getVocoderDirectory();
    auto models = folder.findChildFiles (juce::File::findFiles, false, "*.onnx");
    models.sort();
    return models.isEmpty() ? folder.getChildFile ("vocoder.onnx") : models[0];
}

bool DiffSingerSidecar::launchPersistent (const juce::String& voicePath)
{
    appendDebugLog ("[DiffSinger] No render server in this build; not started"
                    + (voicePath.isNotEmpty() ? " for " + voicePath : juce::String()));
    return false;
}

void DiffSingerSidecar::queryCapabilities (const juce::String&) {}
