#pragma once

// The processor's side of the notes and links area: its hooks answered from
// the processor's state, its undo steps, vocal tracks and sample overlay.

#include "processor/NotesAndLinksHooks.h"

class SonvaleProcessor;

class ProcessorNotesHooks final : public NotesAndLinksHooks
{
public:
    explicit ProcessorNotesHooks (SonvaleProcessor& processor) noexcept : owner (processor) {}

    void noteLinkDataChanged() override;
    void renderStateFollows() override;
    void vocalTrackChanged (int trackId) override;
    void vocalSampleChanged (const juce::String& samplePath) override;
    void saveUndoState (const juce::String& description) override;
    bool undoHistoryRefersTo (const juce::String& path) const override;
    void nonParameterStateChanged() override;
    bool bridgeSyncEnabled() const override;
    int selectedTrackId() const override;
    Sonvale::harmony::RatioSearchSettings ratioSearchSettings() const override;
    bool is12TETEffective() const override;
    int edoStepsPerOctave() const override;
    void loadSamplesNamedBy (const std::vector<Sonvale::Note>& notes) override;
    void purgeSamplesUnnamedBy (const std::vector<Sonvale::Note>& notes) override;

private:
    SonvaleProcessor& owner;
};
