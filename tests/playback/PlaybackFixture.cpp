/*
 * Builds the processor the playback tests run on, fills it with tracks, notes and links, and
 * renders it. Tests lay out the project first, then call play(), which refreshes the render
 * snapshot and starts a voice, then run(), which collects samples straight from the generator.
 * Edits that a voice's starting pitch depends on must come before play().
 */
#include "PlaybackFixture.h"

#include "processor/BlockRenderContext.h"
#include "processor/NotesAndLinks.h"
#include "processor/RenderCopies.h"
#include "processor/TrackInstruments.h"
#include "processor/TunedOutput.h"
#include "synth/fm/Dx7PresetManager.h"

#include "harmony/LinkStore.h"
#include "support/HostParameters.h"

namespace playbacktest
{
void Rig::setParameter (const char* id, float raw)
{
    zibrotest::setRawParameter (*processor, id, raw);
}

Rig::Rig (int numTracks)
{
    processor = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    processor->getTrackSettings().initializeTracks (numTracks);
    processor->prepareToPlay (rate, blockSize);
    generator().prepare (rate, blockSize);
    for (auto& t : processor->getTrackSettings().getTracksForEdit())
        t.useExternalInstrument = false;
}

MidiGenerator& Rig::generator() { return processor->getRenderContext().getMidiGenerator(); }

Dx7VoiceManager& Rig::makeFm (int index, int unison)
{
    track (index).synthType = Sonvale::SynthType::FM;
    auto* fm = processor->getTrackInstruments().getTrackFmVoiceManager (index);
    fm->init (rate);
    fm->setPatch (Dx7PresetManager::makeInitVoice().data.data());
    fm->unisonVoices = unison;
    return *fm;
}

VAVoiceManager& Rig::makeVa (int index)
{
    track (index).synthType = Sonvale::SynthType::VirtualAnalog;
    auto* va = processor->getTrackInstruments().getTrackVaVoiceManager (index);
    va->init (rate);
    return *va;
}

// The note goes into the store under a new id and the caller gets a separate copy. Changing that
// copy does not reach the store; edit the stored note through findNoteForEdit (n.id).
Sonvale::Note Rig::note (int midi, float start, float length, int trackIndex, int velocity)
{
    Sonvale::Note n;
    n.id = processor->getNotesAndLinks().getNoteStore().allocateNoteId();
    n.midiNote = midi;
    n.startBeat = start;
    n.lengthBeats = length;
    n.velocity = velocity;
    n.trackId = track (trackIndex).id;
    processor->getNotesAndLinks().appendStoredNote (n);
    return n;
}

void Rig::link (int slave, int master, int slaveHarmonic, int masterHarmonic)
{
    // The lock is held from taking the id until the change is marked. Harmonics 3 and 2 put a
    // slave at 3/2 of its master: 440 Hz gives 660 Hz.
    const auto held = processor->getNotesAndLinks().lockNotes();
    auto l = Sonvale::harmony::blankLink();
    l.id = processor->getNotesAndLinks().getLinkStore().allocateLinkId();
    l.slaveNoteId = slave;
    l.masterNoteId = master;
    l.slaveHarmonic = slaveHarmonic;
    l.masterHarmonic = masterHarmonic;
    processor->getNotesAndLinks().getLinkStore().appendLink (l);
    processor->getNotesAndLinks().markNoteLinkDataChanged (true);
}

void Rig::play (const Sonvale::Note& n, int trackIndex)
{
    processor->getRenderCopies().refreshRenderSnapshot();
    // The frequency is read after the refresh, so that it reflects links made before this call.
    // The voice is tagged with the track at trackIndex, not with n.trackId, so pass the index
    // given to note().
    processor->getTunedOutput().startInternalSynthVoice (n.id, processor->getRenderCopies().getActualNoteFrequencySafe (n.id),
                                         track (trackIndex).id, 0);
}

void Rig::run (int blocks, std::vector<float>* left, std::vector<float>* right, int channels)
{
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        midi.clear();
        generator().generate (processor->getRenderContext(), buffer, midi);
        if (left != nullptr)
            left->insert (left->end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        // A one-channel buffer has no channel 1 to read, so right stays as it was.
        if (right != nullptr && channels > 1)
            right->insert (right->end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + blockSize);
    }
}
} // namespace playbacktest
