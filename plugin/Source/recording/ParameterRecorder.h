#pragma once

// Listens to every parameter of one hosted plug-in instance. Each change
// becomes the last touched parameter and, while recording is armed and the
// timeline plays, a point on the pending queue stamped with the playhead.
//
// Threads: the callback runs on whatever thread changed the parameter; it
// takes no lock of ours, allocates nothing (one atomic store, at most one
// queue write). Attach and detach run on the message thread.
//
// Lifecycle: a recorder listens to the instance it was attached to until it
// is detached or destroyed, and always unregisters from that same instance,
// so no parameter is left pointing at a destroyed recorder. Its owner must
// detach it (or destroy it) while that instance is still alive.

#include "recording/RecordingSink.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

namespace zibro::recording
{
class ParameterRecorder : public juce::AudioProcessorParameter::Listener
{
public:
    ParameterRecorder (RecordingSink& sink, int trackId, int slot) noexcept;
    ~ParameterRecorder() override;

    ParameterRecorder (const ParameterRecorder&) = delete;
    ParameterRecorder& operator= (const ParameterRecorder&) = delete;

    // Message thread. Registers on every non-null parameter of `instance`
    // (after leaving any instance it listened to before).
    void attachTo (juce::AudioPluginInstance& instance);
    // Message thread. Unregisters from the instance it listens to, if any.
    void detach();

    juce::AudioPluginInstance* getInstance() const noexcept { return instance; }
    int getTrackId() const noexcept { return trackId; }
    int getSlot() const noexcept { return slot; }

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

private:
    RecordingSink& sink;
    const int trackId;
    const int slot;
    juce::AudioPluginInstance* instance = nullptr;
    std::vector<juce::AudioProcessorParameter*> registered;
};
} // namespace zibro::recording
