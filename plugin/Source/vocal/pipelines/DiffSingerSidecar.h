#pragma once

// Stand-in for the DiffSinger client, as far as vocal tracks use it: the
// installed voices (the folders under "DiffSinger/voices" in the data folder
// that hold "desc.json" or "dsconfig.yaml", directly or one folder deeper),
// the persistent render server's start and capability query, the vocoder
// folder and cancelling renders. No render server ships with this build, so
// the server never starts and renders come only from a phrase renderer given
// to the render pipeline. The DiffSinger client replaces it behind these
// operations; tests derive from it.
//
// Threads: message thread; the lock is the client's own (held while the
// server is shut down).

#include "vocal/VocalVoices.h"

#include <juce_core/juce_core.h>

#include <map>
#include <mutex>
#include <vector>

class DiffSingerSidecar
{
public:
    DiffSingerSidecar();
    virtual ~DiffSingerSidecar() = default;

    // Voice folders in a stable (name) order; a folder holds one voice.
    virtual std::vector<DiffSinger::VoicebankInfo> getInstalledVoices() const;
    // Starts the persistent render server for the voice folder (empty: no voice); false when it did not start.
    virtual bool launchPersistent (const juce::String& voicePath);
    // Asks the running server for the voice's capabilities ("get_capabilities").
    virtual void queryCapabilities (const juce::String& voicePath);
    virtual bool isPersistentServerRunning() const { return serverRunning; }
    virtual juce::File getVocoderDirectory() const { return root.getChildFile ("vocoder"); }
    // The inference program: "dsinfer-cli" in the engine folder, else in its
    // "bin" folder; when neither is a file, the first path (which then does not exist).
    juce::File findEngineBinary() const;
    // The vocoder folder's model (its first ".onnx" file by name); a file
    // that does not exist when there is none.
    juce::File findVocoderModel() const;
    virtual void cancelAllRenders() {}
    // Caller holds getLock().
    virtual void shutdownInternal() { serverRunning = false; }

    // What the running server reported for its voice; readers copy it under getLock().
    struct ModelCapabilities
    {
        std::map<juce::String, juce::String> speakerDisplayNames; // speaker id -> display name
    };
    // Copied under getLock(); empty until a server reports (never, in this stand-in).
    virtual ModelCapabilities getModelCapabilities()
    {
        const std::lock_guard<std::mutex> held (lock);
        return capabilities;
    }

    std::mutex& getLock() noexcept { return lock; }
    juce::File getRootDirectory() const { return root; }

protected:
    bool serverRunning = false;
    ModelCapabilities capabilities; // guarded by getLock()

private:
    juce::File root;
    std::mutex lock;
};
