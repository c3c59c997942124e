/*
 * Gives the chain tests plain calls for three jobs: making and reading fixture plug-ins, moving
 * one track's chains to and from a Track element, and moving the whole session to and from a
 * document. The track calls go straight to the chain writers and readers under the note lock,
 * while the document calls go through the project session and the packed format. Plug-in states
 * are judged by loading them into a throwaway instance and reading its first parameter, not by
 * comparing bytes.
 */
#include "state/processor/ChainStateRig.h"

#include "processor/NotesAndLinks.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorStateSession.h"
#include "processor/ProjectSession.h"
#include "effects/EffectChain.h"
#include "processor/TrackEffectChains.h"

#include "hosting/HostedPluginState.h"
#include "hosting/ProxyPluginInstance.h"
#include "model/Track.h"
#include "processor/TrackSettings.h"
#include "state/StatePacking.h"
#include "state/StateSaveContext.h"
#include "state/TrackChildren.h"

#include "processor/NoteEffect.h"

namespace zibrotest
{
// The instance is made synchronously and is null when the format manager fails; the error text is
// dropped, so callers see only the null. The plug-in must have at least one parameter.
std::unique_ptr<juce::AudioPluginInstance> hostedEffectAt (ProcessorFacets& p, const juce::PluginDescription& d, float value)
{
    juce::String error;
    auto instance = p.getPluginHosting().getPluginFormatManager().createPluginInstance (d, 44100.0, 512, error);
    if (instance != nullptr)
    {
        configureHostedEffectAudioBuses (*instance);
        instance->getParameters()[0]->setValueNotifyingHost (value);
    }
    return instance;
}

// Parameter values run from 0 to 1, so -1 cannot be mistaken for a real reading.
float firstParameter (const juce::AudioPluginInstance* instance)
{
    return instance != nullptr && ! instance->getParameters().isEmpty() ? instance->getParameters()[0]->getValue() : -1.0f;
}

// The first parameter a state gives the fixture, through an instance of its own.
float parameterOfState (ProcessorFacets& p, const juce::PluginDescription& d, const juce::String& stateText)
{
    juce::MemoryBlock state;
    if (! state.fromBase64Encoding (stateText) || state.getSize() == 0)
        return -1.0f;
    // The probe starts at 1, so a state that has no effect reads as 1 and not as the 0.25 or so a
    // test expects.
    auto probe = hostedEffectAt (p, d, 1.0f);
    if (probe == nullptr)
        return -1.0f;
    applyHostedPluginState (*probe, state);
    return firstParameter (probe.get());
}

// A Track element holding what the chain writers make of the track at a position.
std::unique_ptr<juce::XmlElement> trackChainsOf (ProcessorFacets& p, std::size_t position)
{
    ProcessorStateSession session (p);
    // The lock is held until the function returns, over both the track lookup and the writing of
    // its chains.
    const auto lock = p.getNotesAndLinks().lockNotes();
    zibro::state::WriteContext w { session, StateSaveContext::Project, false };
    zibro::state::ChildSink sink;
    zibro::state::writeTrackEffectChains (sink, position, session.tracks()[position], w);
    auto track = std::make_unique<juce::XmlElement> ("Track");
    sink.moveInto (*track);
    return track;
}

void restoreTrackChains (ProcessorFacets& p, const juce::XmlElement& track, std::size_t position)
{
    ProcessorStateSession session (p);
    const auto lock = p.getNotesAndLinks().lockNotes();
    zibro::state::ReadContext r { session, StateSaveContext::Project };
    // This is a copy, so what the readers set on the record itself ends with this call.
    auto record = session.tracks()[position];
    zibro::state::readTrackInsertChain (track, position, record, r);
    zibro::state::readTrackNoteEffects (track, position, record, r);
}

std::unique_ptr<juce::XmlElement> savedDocument (ProcessorFacets& p)
{
    juce::MemoryBlock block;
    p.getProjectSession().serializeState (block, StateSaveContext::Project, false);
    juce::String error;
    return zibro::state::unpackXml (block.getData(), block.getSize(), error);
}

// Nothing is reported back: a test learns whether the document was taken only from what the
// processor holds afterwards.
void restoreDocument (ProcessorFacets& p, const juce::XmlElement& doc)
{
    juce::MemoryBlock block;
    zibro::state::packXml (doc, block);
    p.getProjectSession().deserializeState (block.getData(), (int) block.getSize(), StateSaveContext::Project);
}

juce::String oneLine (const juce::XmlElement* e)
{
    return e == nullptr ? juce::String() : e->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}
int trackIdAt (ProcessorFacets& p, std::size_t position) { return p.getTrackSettings().getTracks()[position].id; }

bool runsInWorker (const juce::AudioPluginInstance* instance)
{
    // The cast of a null pointer gives null, so no instance counts as not in a worker.
    return dynamic_cast<const ProxyPluginInstance*> (instance) != nullptr;
}
} // namespace zibrotest
