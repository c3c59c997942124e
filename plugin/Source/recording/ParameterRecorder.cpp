/*
 * Feeds one plug-in's parameter changes into the shared sink, and keeps a per-thread count that
 * holds back recording while a playback scope is open. Attaching registers the recorder on the
 * instance's parameters; each callback then updates the last touched parameter and, if recording
 * applies, queues a point.
 */
#include "recording/ParameterRecorder.h"

#include "recording/AutomationPlaybackScope.h"

namespace zibro::recording
{
namespace
{
// A count, not a flag, so scopes can nest: after two opens and one close it is 1, still active.
// Being per thread, it leaves changes made on other threads recordable.
thread_local int playbackDepth = 0;
} // namespace

AutomationPlaybackScope::AutomationPlaybackScope() noexcept { ++playbackDepth; }
AutomationPlaybackScope::~AutomationPlaybackScope() { --playbackDepth; }
bool AutomationPlaybackScope::isActive() noexcept { return playbackDepth > 0; }

ParameterRecorder::ParameterRecorder (RecordingSink& s, int track, int slotIndex) noexcept
    : sink (s), trackId (track), slot (slotIndex)
{
}

ParameterRecorder::~ParameterRecorder() { detach(); }

void ParameterRecorder::attachTo (juce::AudioPluginInstance& target)
{
    // Without this, attaching twice would mix two instances' parameters in one list.
    detach();
    instance = &target;
    const auto& parameters = target.getParameters();
    registered.reserve ((std::size_t) parameters.size());
    for (auto* parameter : parameters)
    {
        if (parameter == nullptr)
            continue;
        parameter->addListener (this);
        registered.push_back (parameter);
    }
}

void ParameterRecorder::detach()
{
    // A parameter calls its listeners under its own lock, so once removed
    // here no callback of this recorder is still running.
    for (auto* parameter : registered)
        parameter->removeListener (this);
    registered.clear();
    instance = nullptr;
}

void ParameterRecorder::parameterValueChanged (int parameterIndex, float newValue)
{
    // Stored before the checks, so it also follows changes that are not recorded.
    sink.lastTouched.store ({ RecordingSink::pluginParameterLaneType, parameterIndex, trackId, slot, true });
    if (! sink.armed.load (std::memory_order_relaxed) || ! sink.transportPlaying.load (std::memory_order_relaxed)
        || AutomationPlaybackScope::isActive())
        return;
    const auto beat = (float) sink.playheadBeat.load (std::memory_order_relaxed);
    sink.pending.push ({ trackId, slot, parameterIndex, newValue, beat }); // a full queue drops the point
}
} // namespace zibro::recording
