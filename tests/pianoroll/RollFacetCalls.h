#pragma once

// The transport, chord-cursor, sung-phrase and host-state calls the roll
// tests make, defined in RollFacetCalls.cpp so that a test file does not
// parse the transport's, the tuned output's, the vocal tracks' and the state
// packing's headers and the audio modules behind them. Each call goes straight to the area of the same
// name.

#include "model/TimeSignatureMap.h"

#include <cstdint>
#include <vector>

class ProcessorFacets;
namespace Sonvale::preview
{
class TransportBridge;
}

namespace VocalSegmenter
{
struct NoteBlob;
}

namespace rolltest
{
struct TransportCalls
{
    ProcessorFacets& p;

    void startPreviewTransport (bool notifyBridge);
    void stopPreviewTransport (bool notifyBridge);
    void setPreviewBpm (double bpm);
    float getPreviewBpm() const;
    void setPreviewStartBeat (double beat);
    double getPreviewStartBeat() const;
    void setPreviewPlaying (bool playing);
    bool isPreviewPlaying() const;
    void setPreviewPlayheadBeat (double beat);
    void setLoopSection (bool enabled, double startBeat, double endBeat);
    bool isLoopEnabled() const;
    std::uint64_t getTimeSelectionStretchCount() const;
    void setTransportBridge (Sonvale::preview::TransportBridge* bridge);
    TimeSignatureMap& getTimeSignatureMapForEdit();
};

inline TransportCalls transportOf (ProcessorFacets& p) { return { p }; }

struct ChordCursorCalls
{
    ProcessorFacets& p;

    void setChordCursorEnabled (bool on);
    bool isChordCursorEnabled() const;
    void setChordCursorPosition (double beat);
    bool hasChordCursor() const;
    double getChordCursorPosition() const;
};

inline ChordCursorCalls tunedOutputOf (ProcessorFacets& p) { return { p }; }

// A DiffSinger phrase stored as rendered for the track at `trackIndex`: one
// channel of samples.
void storeRenderedPhrase (ProcessorFacets& p, int trackIndex, const std::vector<float>& samples, int sampleRate,
                          double startSeconds, double durationSeconds = 0.0);

// The calls the sung tracks' pitch curve store has recorded, oldest first.
std::vector<juce::String>& pitchCurveCalls (ProcessorFacets& p);

// Vocal blobs of the sample note `noteId` as the segmenter would cache them.
void setVocalBlobs (ProcessorFacets& p, int noteId, std::vector<VocalSegmenter::NoteBlob> blobs);

// Loads one channel of samples as the reference audio, and shows or hides it.
void loadReferenceAudio (ProcessorFacets& p, const std::vector<float>& samples, double sampleRate,
                         const juce::String& path);
void setReferenceVisible (ProcessorFacets& p, bool visible);

// Stores the raw value of a host parameter as a stored project may hold it
// (unclamped, without telling the host).
void storeRawParameter (ProcessorFacets& p, const juce::String& id, float value);

// zibrotest::hostStateText of the processor, and zibrotest::firstDifference.
juce::String hostStateText (ProcessorFacets& p);
juce::String firstDifference (const juce::String& a, const juce::String& b);
} // namespace rolltest
