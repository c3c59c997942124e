#pragma once

// The processor's side of the undo history: captures and restores the
// session model for the history's calls. Private to the undo files of the
// processor (ProcessorUndoCapture.cpp, ProcessorUndoRestore.cpp,
// ProcessorUndoParameters.cpp, ProcessorUndoSeam.cpp). Message thread.

#include "editing/ScopedNoteLock.h"
#include "processor/UndoSteps.h"
#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

class ProcessorFacets;
namespace Sonvale::editing
{
struct ProjectNotes;
}
namespace juce
{
class RangedAudioParameter;
}

class ProcessorUndoModel final : public UndoModel
{
public:
    explicit ProcessorUndoModel (ProcessorFacets& owner);

    void lockState() override;
    void unlockState() override { held.reset(); }

    StateSnapshot captureState() override { return capture (nullptr); }
    StateSnapshot captureStateLike (const StateSnapshot& similar) override { return capture (&similar); }

    StateSnapshot capture (const StateSnapshot* similar);
    void restoreState (const StateSnapshot& s) override;
    void serializeSession (zibro::state::DocumentPieces& out) override;
    void deserializeSession (const zibro::state::DocumentPieces& document) override;

    bool pauseAudio() override;
    void resumeAudio() override;

    void restored (bool fromSerializedBlock) override;

private:
    // Bit for bit, so an entry shares only what restores exactly.
    static bool sameBits (float a, float b) noexcept;
    static bool sameBits (double a, double b) noexcept;
    static bool sameAutomation (const Automation::AutomationStore& a, const Automation::AutomationStore& b) noexcept;
    static bool sameTempo (const TempoMap::Points& a, const TempoMap::Points& b) noexcept;
    static bool sameSignatures (const TimeSignatureMap::Markers& a, const TimeSignatureMap::Markers& b) noexcept;

    void restoreTimeline (const StateSnapshot& s);
    // What the processor keeps itself (the host parameters and the custom
    // interval lists), read and written by the one file
    // of these that sees the processor (ProcessorUndoParameters.cpp).
    void captureProcessorFields (StateSnapshot& s);
    void restoreProcessorFields (const StateSnapshot& s);
    // The named values a capture reads, by their place in Held::namedValues.
    float namedValue (std::size_t which);
    std::set<int> trackIds() const;

    struct Parameters
    {
        bool autoSub, customSub;
        float masterVolume;
        std::vector<float> tracks;
        float previewBpm;
    };
    void restoreTrackParameters (const Parameters& values);
    // Each published track parameter, by track position and name; found once
    // (the parameter tree is fixed at construction), not by its id each step.
    const std::vector<juce::RangedAudioParameter*>& trackParameterRefs();

    ProcessorFacets& p;
    Sonvale::editing::ProjectNotes& model;
    std::optional<Sonvale::editing::ScopedNoteLock> held;
    std::optional<Parameters> pendingParameters;
    // Set by a capture: nothing writes links between it and the restore of the same step.
    bool linksAreReference = false;
    // Holds of the note lock, and the one the last capture ran in: a restore
    // in that same hold finds the notes equal to the copy it just took.
    std::uint64_t lockHolds = 0, notesCapturedInHold = 0;
    bool graphChanged = false; // restoreState wrote the session graph: recompile it
    bool signatureChanged = false; // the base signature changed: the metronome follows
    bool afterDocument = false;    // a document was just read: restoreState keeps its hosted states
};

// The entries a save dropped are freed on the message loop once the step
// is done, not inside the edit that took the entry.
struct UndoSteps::Held final : juce::AsyncUpdater
{
    ~Held() override { cancelPendingUpdate(); }
    void handleAsyncUpdate() override { undoHistory.releaseDropped(); }

    UndoHistory undoHistory;
    UndoNoteRuns undoNoteReference;
    std::vector<juce::RangedAudioParameter*> trackParameters; // empty until first asked
    // The values of the named parameters a capture reads (auto and custom
    // sub-intervals, preview tempo), found once like the track parameters.
    const std::atomic<float>* namedValues[3] {};
    bool namedValuesFound = false;
};
