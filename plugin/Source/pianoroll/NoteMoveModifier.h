#pragma once

// The body of a note, dragged: every selected note moves in time by the
// grid and in pitch by rows, equal-division steps, cents (Shift) or a just
// ratio against the notes it is linked to that stay. Each step turns the
// pointer into a move request from the press (NotesAndLinks::moveNotes) and
// sounds what it did. Cancel puts notes, links, loops and clip notes back.

#include "pianoroll/PianoRollComponent.h"

struct PianoRollComponent::NoteMoveModifier final : PianoRollComponent::DragModifier
{
    NoteMoveModifier (PianoRollComponent& roll, int noteId, const juce::Point<int>& pressPoint, bool copyMode,
                      const std::set<int>& selection, int masterHarmonic);
    void update (const juce::MouseEvent& event) override;
    void approve() override;
    void cancel() override;
    bool pansAtTheEdges() const override { return true; }
    bool stopsPreviewsOnRelease() const override { return true; }
    bool noteStayedAtPress (int id) const override;
    // One step to a point of the roll (the auto-pan's too).
    void stepTo (juce::Point<int> positionInRoll);

    const int noteId;
    const juce::Point<int> pressPoint;
    float startAtPress = 0.0f;
    int pitchAtPress = 60;
    int soundingPitch = 60; // the grabbed note's pitch as it last sounded
    const bool copyMode;
    // The request with the press filled in; each step sets how far.
    Sonvale::editing::NoteMove move;
    Sonvale::editing::NoteMovePress& positionsAtPress = move.press;
    std::set<int> selectionAtStart;

private:
    // The sound of a step: the grabbed note decides.
    void sound (const Sonvale::editing::NoteMoveStep& step);
    void resetOwnerState();
};
