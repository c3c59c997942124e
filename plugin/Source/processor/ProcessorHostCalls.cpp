// The host's calls on the processor that areas answer: its editor, its
// saved state, the track it sits on and the bus layouts it takes.

#include "processor/SonvaleProcessor.h"
#include "processor/MainEditorMaker.h"
#include "processor/ProgramServices.h"
#include "processor/ProjectSession.h"
#include "processor/TrackSettings.h"

#include "editing/TrackChangeHandshake.h"
#include "log/DebugLog.h"

namespace
{
std::atomic<MainEditorMaker> mainEditorMaker { nullptr };
}

void setMainEditorMaker (MainEditorMaker maker) noexcept { mainEditorMaker.store (maker); }
MainEditorMaker getMainEditorMaker() noexcept { return mainEditorMaker.load(); }

juce::AudioProcessorEditor* SonvaleProcessor::createEditor()
{
    if (auto* maker = getMainEditorMaker())
        return maker (*this);
    return new juce::GenericAudioProcessorEditor (*this);
}

void SonvaleProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    getProjectSession().saveHostState (destData);
}

void SonvaleProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    {
        // A whole-session swap parks the audio thread like every other one. The
        // restore itself changes only what the note lock guards, so a block that
        // did not park in time does not stop the host's restore.
        Sonvale::editing::ScopedTrackChange change (getTrackSettings().trackHandshake);
        if (! change.acquired())
            appendDebugLog ("[STATE] host state restored without pausing audio: the audio thread did not pause");
        getProjectSession().loadHostState (data, sizeInBytes);
    }
    getProjectSession().finishHostStateRestore();
}

void SonvaleProcessor::updateTrackProperties (const TrackProperties& properties)
{
    getProgramServices().setHostTrackProperties (properties.name, properties.colour);
}

bool SonvaleProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto out = layout.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    const auto in = layout.getMainInputChannelSet();
    return in.isDisabled() || in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo();
}
