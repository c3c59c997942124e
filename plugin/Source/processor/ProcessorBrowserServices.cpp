// What the instrument browser keeps in the processor: the FM audition flag,
// the last browsed sound font and the worker its bank loads run on.

#include "processor/SonvaleProcessor.h"
#include "processor/TrackInstruments.h"
#include "processor/TunedOutput.h"

#include "playback/output/InternalVoices.h"
#include "sampler/registry/SoundfontLoadWorker.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "synth/fm/Dx7PresetManager.h"
#include "synth/fm/Dx7VoiceManager.h"

// Gives the browser its FM preview and its background sound font loading. The audition flag is one
// atomic on the processor, while calls into the FM engine run inside withInternalVoices. Bank
// loads are queued on a worker created at first use, and their results return through the message
// thread.
void TrackInstruments::setDx7PreviewActive (bool active) noexcept
{
    SonvaleProcessor::of (owner).browserAuditionActive.exchange (active);
}

bool TrackInstruments::isDx7PreviewActive() const noexcept
{
    return SonvaleProcessor::of (owner).browserAuditionActive.load();
}

void TrackInstruments::silenceDx7Preview()
{
    // The flag drops first, so its readers already see the audition as over while the notes are
    // being released.
    setDx7PreviewActive (false);
    owner.getTunedOutput().withInternalVoices ([this] (zibro::output::InternalVoiceTable&) {
        if (dx7VoiceManager.isInitialised())
            dx7VoiceManager.allNotesOff();
    });
}

void TrackInstruments::withDx7Preview (const std::function<void (Dx7VoiceManager&)>& fn)
{
    owner.getTunedOutput().withInternalVoices ([this, &fn] (zibro::output::InternalVoiceTable&) { fn (dx7VoiceManager); });
}

bool TrackInstruments::loadDx7PreviewPreset (int globalIndex)
{
    const auto patch = dx7PresetManager.getPatch (globalIndex);
    if (! patch)
        return false;
    // Reached only with a patch found, so an index without one leaves the engine's current sound
    // alone.
    withDx7Preview ([&patch] (Dx7VoiceManager& engine) { engine.setPatch (patch->data.data()); });
    return true;
}

SoundfontLoadWorker& TrackInstruments::getBrowserLoadWorker()
{
    // No lock guards this creation, so first calls must not overlap.
    if (browserLoads == nullptr)
        browserLoads = std::make_unique<SoundfontLoadWorker> (
            [&registry = soundfontRegistry] (const juce::String& name) { return registry.ensureSoundfontLoaded (name); });
    return *browserLoads;
}

void TrackInstruments::loadSoundfontInBackground (const juce::String& name, std::function<void (bool)> done)
{
    // The captured flag is read when the message runs: once it is false, the result is dropped and
    // done is not called.
    getBrowserLoadWorker().enqueue (name, [alive = owner.getAliveFlag(), done = std::move (done)] (bool loaded) {
        juce::MessageManager::callAsync ([alive, done, loaded] {
            if (alive->load() && done != nullptr)
                done (loaded);
        });
    });
}
