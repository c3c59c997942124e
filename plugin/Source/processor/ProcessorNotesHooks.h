#pragma once

// The processor's side of the notes and links area and of the clip editing
// area: their hooks answered from the processor's state, its undo steps,
// vocal tracks, sample overlay, track controller lanes and tempo.

#include "processor/ClipEditingHooks.h"
#include "processor/NotesAndLinksHooks.h"
#include "harmony/LinkRatios.h"
#include "model/Track.h"

#include <cstdint>
#include <optional>

class ProcessorFacets;

class ProcessorNotesHooks final : public NotesAndLinksHooks, public ClipEditingHooks
{
public:
    explicit ProcessorNotesHooks (ProcessorFacets& processor) noexcept : owner (processor) {}

    void noteLinkDataChanged() override;
    void renderStateFollows() override;
    void vocalTrackChanged (int trackId) override;
    void vocalSampleChanged (const juce::String& samplePath) override;
    void saveUndoState (const juce::String& description) override;
    std::uint64_t takeUndoEntry (const juce::String& description) override;
    std::uint64_t takeSessionUndoEntry (const juce::String& description) override;
    bool revertUndoEntry (std::uint64_t serial) override;
    bool undoHistoryRefersTo (const juce::String& path) const override;
    void nonParameterStateChanged() override;
    bool bridgeSyncEnabled() const override;
    int selectedTrackId() const override;
    Sonvale::harmony::RatioSearchSettings ratioSearchSettings() const override;
    bool is12TETEffective() const override;
    int edoStepsPerOctave() const override;
    void loadSamplesNamedBy (const std::vector<Sonvale::Note>& notes) override;
    void purgeSamplesUnnamedBy (const std::vector<Sonvale::Note>& notes) override;

    // Clip editing's hooks; its undo steps are the one saveUndoState above.
    MidiCC::TrackCCAutomation& trackCCAutomation (int trackId) override;
    float previewBpm() const override;

    // Message thread: the frequency the render snapshot solved for the note,
    // when that snapshot is of the model's `generation` (built first when it
    // is older). None when it is of another generation or has no frequency
    // under that id.
    std::optional<float> publishedFrequency (int noteId, std::uint64_t generation) override;
    std::shared_ptr<const Sonvale::harmony::ResolvedGeometryMap> publishedGeometry (std::uint64_t generation) override;
    bool publishedTreeSums (Sonvale::harmony::KeptTreeSolve& into, std::uint64_t generation) override;
    bool solvesAsPublished (std::uint64_t earlier, std::uint64_t generation) override;

private:
    ProcessorFacets& owner;
};

