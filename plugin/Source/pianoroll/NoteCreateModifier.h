#pragma once

// The pen's creation drag: the press records where the note starts and what
// it will be linked to, the steps set its length and gather anchors along
// the path, the release makes the note, already linked. Cancel makes none
// and drops the press's undo step.

#include "pianoroll/PianoRollComponent.h"

struct PianoRollComponent::NoteCreateModifier final : PianoRollComponent::DragModifier
{
    NoteCreateModifier (PianoRollComponent& roll, int anchorNoteId, juce::Point<int> pressPoint, float pressBeat,
                        int pressMidiNote, float gridStep);
    void update (const juce::MouseEvent& event) override;
    void approve() override;
    void cancel() override;
    bool stopsPreviewsOnRelease() const override { return true; }

    void commitDeferredNote();
    void clearLegacyFlags();
    float getCommitLength() const { return moved ? owner.creationLength : gridStep; }

    int createdNoteId = -1;
    int anchorNoteId = -1;
    juce::Point<int> pressPoint;
    float pressBeat = 0.0f;
    int pressMidiNote = 60;
    float gridStep = 0.25f;
    bool moved = false;
    bool createdIntoClip = false;

private:
    // One link of the new note to an anchor; false when none was made.
    bool commitCreationLink (int newNoteId, int anchorId);
};
