#pragma once

// Recording: audio input takes and host-parameter automation recording
// into the automation lanes.

#include "model/AutomationLane.h"
#include "model/MidiCCAutomation.h"
#include "processor/ProcessorLimits.h"
#include "recording/LastTouchedParam.h"
#include "recording/PendingPointQueue.h"
#include "recording/RecordingSink.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <vector>

class AirwindowsEffectChain;
namespace juce
{
class AudioPluginInstance;
template <typename Type>
class AudioBuffer;
}
namespace zibro::recording
{
class InputTakeBuffer;
class ParameterRecorder;
}

class ProcessorFacets;
namespace Sonvale::editing
{
struct ProjectNotes;
}
class Transport;

class Recording
{
    ProcessorFacets& owner;
    Sonvale::editing::ProjectNotes& model;

public:
    // The recording sink reads the transport's playing flag and playhead.
    Recording (ProcessorFacets& processor, Sonvale::editing::ProjectNotes& notes, const Transport& transport);
    ~Recording();
    Recording (const Recording&) = delete;
    Recording& operator= (const Recording&) = delete;

    // --- audio input recording (ProcessorInputRecording.cpp) ---
    // Message thread unless said. Errors come back through `error` (may be null).
    // Arms a take of up to 300 s; true when armed (already armed: true, nothing changes).
    bool startAudioInputRecording (juce::String* error);
    // Audio thread, from processBlock: copies the block's input while armed
    // and the timeline plays; a busy buffer skips the block.
    void captureAudioInputForRecording (const juce::AudioBuffer<float>& input) noexcept;
    double getAudioInputRecordingDurationSeconds() const noexcept;
    bool isAudioInputRecording() const noexcept { return inputRecording.load(); }
    void cancelAudioInputRecording();
    // Both finish operations disarm, then write the take; a take that could
    // not be written is kept (the next finish tries again, a cancel drops it).
    // The written file's full path, or empty.
    juce::String finishAudioInputRecordingToFile (double* durationSeconds, int* sampleRate, juce::String* error);
    // The take becomes the note's sample, with the pitch taken from the note.
    juce::String finishAudioInputRecordingToNote (int noteId, juce::String* error);
    std::atomic<bool> inputRecording { false };

    // --- host-parameter automation recording (ProcessorAutomationRecording.cpp) ---
    using VST3ParamRecorder = zibro::recording::ParameterRecorder;
    using TouchedParam = zibro::recording::TouchedParam;
    // Message thread. A recorder for the hosted effect at `slot` (0..15) of
    // the track's chain, replacing the one there (which leaves the instance
    // it listened to). Unknown track, null instance or bad slot: nothing.
    void attachEffectRecorder (int trackId, int slot, juce::AudioPluginInstance* instance);
    // Message thread: the recorder at that place leaves its instance and goes.
    // Call it while that instance is still alive.
    void detachEffectRecorder (int trackId, int slot, juce::AudioPluginInstance* instance);
    // Message thread, after a restore rebuilt the chains: a recorder for every
    // hosted effect in slots 0..15 of each track's chain.
    void attachRestoredEffectRecorders();
    // Message thread: recorded points into plug-in parameter lanes of the
    // automation store; the render copy follows. Runs on every render tick.
    void drainPendingAutoPoints();
    // Any thread: the plug-in parameter changed last ({0, 0, -1, -1, false} until one does).
    TouchedParam getLastTouchedParam() const noexcept { return lastTouchedParam.load(); }
    // Message thread: a control other than a hosted plug-in's recorder (a
    // device knob, a video inspector row) reports the parameter it moved with
    // the name the add-lane menu shows for it; false when the fields do not fit.
    bool setLastTouchedParam (const TouchedParam& param, const juce::String& displayName)
    {
        if (! zibro::recording::LastTouchedParam::fits (param))
            return false;
        lastTouchedParamName = displayName;
        return lastTouchedParam.store (param);
    }
    // Message thread: the same from a device knob's lane fields.
    bool recordLastTouchedParam (int laneType, int subParam, int trackId, int effectIndex, const juce::String& displayName)
    {
        return setLastTouchedParam ({ laneType, subParam, trackId, effectIndex, true }, displayName);
    }
    // Message thread: the name the last setLastTouchedParam gave.
    const juce::String& getLastTouchedParamName() const noexcept { return lastTouchedParamName; }
    // Off by default: nothing records until armed.
    void setAutomationRecordArmed (bool armed) noexcept { automationRecordArmed.store (armed); }
    bool isAutomationRecordArmed() const noexcept { return automationRecordArmed.load(); }
    const VST3ParamRecorder* getEffectParamRecorder (int trackId, int slot) const noexcept;
    const VST3ParamRecorder* getInstrumentParamRecorder (int trackId) const noexcept;
    // Message thread (the owner of the track records): a normalised 0..1
    // value onto a track's own setting, and back. The last argument is unused.
    void applyHostParam (const Automation::LaneId& id, float value, int);
    float readHostParam (const Automation::LaneId& id, int) const;
    // The controller lanes of the track with this id. An id no track has gets
    // a set of no lanes that belongs to no track (emptied on every such call),
    // so a stale id never writes another track's lanes; the shared empty set
    // while the processor holds none. Take the entry's lock to read or change
    // its lanes.
    MidiCC::TrackCCAutomation& getCCAutomation (int trackId);
    const MidiCC::TrackCCAutomation& getCCAutomation (int trackId) const;
    // Audio thread: the lanes by track position, null outside (read under the entry's lock, only tried).
    MidiCC::TrackCCAutomation* peekTrackCCAutomation (int trackIndex) noexcept;



    // Every effect recorder listening to an instance of this chain leaves it.
    void dropChainRecorders (const AirwindowsEffectChain& chain);
    // A removed track's recorders go; later tracks' move up.
    void eraseTrackRecorders (std::size_t position);
    // The hosted-instrument slot got a new instance (or none): its recorder follows.
    void replaceInstrumentRecorder (int position, juce::AudioPluginInstance* instance);
    void resizeTrackCCLanes (std::size_t count);

    // Message thread: the lanes themselves. After changing them call
    // requestRenderRebuild (markStateDirty does), so the block's copy follows.
    Automation::AutomationStore& getAutomationStore() noexcept { return automationStore; }
    const Automation::AutomationStore& getAutomationStore() const noexcept { return automationStore; }

    // The automation and CC lane panels' view state, main and auxiliary.
    struct LanePanelUIState
    {
        bool velocityVisible = true;
        bool velocityExpanded = true;
        std::map<int, bool> ccLaneExpanded;                  // controller number -> expanded
        std::vector<Automation::LaneId> visibleLanes;
        std::map<int, bool> laneExpanded;                    // expansion key -> expanded
    };
    LanePanelUIState& getLanePanelUIState (bool auxiliary) noexcept { return auxiliary ? auxLanePanelState : mainLanePanelState; }
private:
    friend class SonvaleProcessor;
    Automation::AutomationStore automationStore;
    LanePanelUIState mainLanePanelState, auxLanePanelState;
    // Declared after the hosted instances and chains, so the recorders go
    // (leaving their instances) before any instance does.
    // On the heap, so this header leaves out the audio buffers it holds.
    std::unique_ptr<zibro::recording::InputTakeBuffer> ownedInputTake;
    zibro::recording::InputTakeBuffer& inputTake;
    std::atomic<bool> automationRecordArmed { false };
    zibro::recording::LastTouchedParam lastTouchedParam;
    juce::String lastTouchedParamName;
    std::unique_ptr<zibro::recording::PendingPointQueue> pendingAutoPoints = std::make_unique<zibro::recording::PendingPointQueue>();
    // Plug-in parameter recorders write through it: what the recording area
    // arms and queues, and the transport's position (made in the constructor).
    zibro::recording::RecordingSink recordingSink;
    // By track position, moved with the track list.
    std::array<std::unique_ptr<VST3ParamRecorder>, ProcessorLimits::maxTracks> instrumentParamRecorders;
    std::array<std::array<std::unique_ptr<VST3ParamRecorder>, 16>, ProcessorLimits::maxTracks> effectParamRecorders;
    // What getCCAutomation hands out for an id no track has.
    MidiCC::TrackCCAutomation unknownTrackCCAutomation;
};
