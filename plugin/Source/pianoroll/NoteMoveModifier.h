#pragma once

// The body of a note, dragged: every selected note moves in time by the
// grid and in pitch by rows, equal-division steps, cents (Shift) or a just
// ratio against the notes it is linked to that stay. Each step recomputes
// from the press. Cancel puts notes, links, loops and clip notes back.

#include "pianoroll/PianoRollComponent.h"

struct PianoRollComponent::NoteMoveModifier final : PianoRollComponent::DragModifier
{
    NoteMoveModifier (PianoRollComponent& roll, int noteId, const juce::Point<int>& pressPoint, bool copyMode,
                      const std::set<int>& selection, int masterHarmonic);
    void update (const juce::MouseEvent& event) override;
    void approve() override;
    void cancel() override;
    int getType() const override { return 0; }
    bool noteStayedAtPress (int id) const override;

    const int noteId;
    const juce::Point<int> pressPoint;
    float startAtPress = 0.0f;
    int pitchAtPress = 60;
    const bool copyMode;
    std::unordered_map<int, NotePosition> positionsAtPress;
    std::unordered_map<int, int> slavePitchesAtPress;
    std::set<int> selectionAtStart;

private:
    void resetOwnerState();
};
