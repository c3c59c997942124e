/*
 * Passes the roll tests' calls on to the processor's transport, tuned output, vocal tracks and
 * media playback. The two call structs hold only a reference to the processor and fetch the area
 * again on each call, so they can be made as temporaries but must not outlive it. The functions
 * that take samples build a one-channel buffer here and move it into its destination.
 */
#include "RollFacetCalls.h"

#include "analysis/ReferenceAudioTrack.h"
#include "processor/MediaPlayback.h"
#include "processor/ProcessorFacets.h"
#include "processor/TunedOutput.h"
#include "processor/Transport.h"
#include "processor/VocalTracks.h"
#include "vocal/pipelines/RenderPipelines.h"
#include "support/HostStateText.h"
#include "vocal/VocalCurveStores.h"
#include "vocal/VocalSegments.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace rolltest
{
void TransportCalls::startPreviewTransport (bool notifyBridge) { p.getTransport().startPreviewTransport (notifyBridge); }
void TransportCalls::stopPreviewTransport (bool notifyBridge) { p.getTransport().stopPreviewTransport (notifyBridge); }
void TransportCalls::setPreviewBpm (double bpm) { p.getTransport().setPreviewBpm (bpm); }
// The tempo is set as a double but read back as a float, so 120.1 does not compare equal to the
// double that went in.
float TransportCalls::getPreviewBpm() const { return p.getTransport().getPreviewBpm(); }
void TransportCalls::setPreviewStartBeat (double beat) { p.getTransport().setPreviewStartBeat (beat); }
double TransportCalls::getPreviewStartBeat() const { return p.getTransport().getPreviewStartBeat(); }
void TransportCalls::setPreviewPlaying (bool playing) { p.getTransport().setPreviewPlaying (playing); }
bool TransportCalls::isPreviewPlaying() const { return p.getTransport().isPreviewPlaying(); }
void TransportCalls::setPreviewPlayheadBeat (double beat) { p.getTransport().setPreviewPlayheadBeat (beat); }
void TransportCalls::setLoopSection (bool enabled, double startBeat, double endBeat)
{
    p.getTransport().setLoopSection (enabled, startBeat, endBeat);
}
bool TransportCalls::isLoopEnabled() const { return p.getTransport().isLoopEnabled(); }
std::uint64_t TransportCalls::getTimeSelectionStretchCount() const
{
    return p.getTransport().getTimeSelectionStretchCount();
}
// The raw pointer is only handed on; nothing here takes ownership of the bridge.
void TransportCalls::setTransportBridge (Sonvale::preview::TransportBridge* bridge)
{
    p.getTransport().setTransportBridge (bridge);
}
// This is a reference to the transport's own map, so edits through it take effect there directly.
TimeSignatureMap& TransportCalls::getTimeSignatureMapForEdit() { return p.getTransport().getTimeSignatureMapForEdit(); }

void ChordCursorCalls::setChordCursorEnabled (bool on) { p.getTunedOutput().setChordCursorEnabled (on); }
bool ChordCursorCalls::isChordCursorEnabled() const { return p.getTunedOutput().isChordCursorEnabled(); }
void ChordCursorCalls::setChordCursorPosition (double beat) { p.getTunedOutput().setChordCursorPosition (beat); }
bool ChordCursorCalls::hasChordCursor() const { return p.getTunedOutput().hasChordCursor(); }
double ChordCursorCalls::getChordCursorPosition() const { return p.getTunedOutput().getChordCursorPosition(); }

void storeRenderedPhrase (ProcessorFacets& p, int trackIndex, const std::vector<float>& samples, int sampleRate,
                          double startSeconds, double durationSeconds)
{
    VocalRenderedPhrase phrase;
    // An empty vector gives a buffer of length 0 and the loop does not run; otherwise the loop
    // writes every sample of the single channel.
    phrase.audio.setSize (1, (int) samples.size());
    for (int i = 0; i < (int) samples.size(); ++i)
        phrase.audio.setSample (0, i, samples[(size_t) i]);
    phrase.sampleRate = sampleRate;
    phrase.startSeconds = startSeconds;
    // Stored as given and not worked out from the samples: 24000 samples at 48000 Hz with the
    // default still store 0, not 0.5.
    phrase.durationSeconds = durationSeconds;
    p.getVocalTracks().getDiffSingerPipelineForEdit().storeRenderedPhrase (trackIndex, std::move (phrase));
}

std::vector<juce::String>& pitchCurveCalls (ProcessorFacets& p)
{
    // The store's own list is returned, not a copy, so a caller that clears it clears the record.
    return p.getVocalTracks().getPitchCurveStore().calls;
}

void setVocalBlobs (ProcessorFacets& p, int noteId, std::vector<VocalSegmenter::NoteBlob> blobs)
{
    // The header only declares NoteBlob, so a caller that fills the vector has to include its full
    // definition.
    p.getVocalTracks().getVocalBlobCache().setBlobs (noteId, std::move (blobs));
}

void loadReferenceAudio (ProcessorFacets& p, const std::vector<float>& samples, double sampleRate,
                         const juce::String& path)
{
    juce::AudioBuffer<float> audio (1, (int) samples.size());
    for (int i = 0; i < (int) samples.size(); ++i)
        audio.setSample (0, i, samples[(size_t) i]);
    p.getMediaPlayback().getReferenceTrack().load (std::move (audio), sampleRate, path);
}

void setReferenceVisible (ProcessorFacets& p, bool visible)
{
    p.getMediaPlayback().getReferenceTrack().setVisible (visible);
}

void storeRawParameter (ProcessorFacets& p, const juce::String& id, float value)
{
    // The id has to name an existing parameter, since the returned pointer is used at once. The
    // value is in the parameter's own units, not scaled to 0 to 1.
    p.getParameters().getRawParameterValue (id)->store (value);
}

juce::String hostStateText (ProcessorFacets& p) { return zibrotest::hostStateText (p); }
juce::String firstDifference (const juce::String& a, const juce::String& b) { return zibrotest::firstDifference (a, b); }
} // namespace rolltest
