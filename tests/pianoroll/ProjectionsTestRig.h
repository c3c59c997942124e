#pragma once

// What the projection tests share.

#include "RollGestureRig.h"
#include "model/TimelineProjection.h"

namespace projectionstest
{
using Address = Sonvale::TimelineNoteAddress;

struct ProjectionRig : rolltest::RollRig
{
    std::vector<int> ids; // clip notes of clip 1 on track 0: keys 60 and 62 at beats 0 and 1 of each pass
    int selectionNotices = 0;

    explicit ProjectionRig (int passes = 3)
    {
        rolltest::addLoopingClip (*p, 0, 1, 0.0f, 4.0f, passes, { 60, 62 }, &ids);
        roll->setLocalSelectedTrack (0);
        roll->onSelectionChanged = [this] { ++selectionNotices; };
    }

    Sonvale::Note at (int clipNote, int pass) { return *rolltest::instance (*p, 1, clipNote, pass); }

    // The press of the pointer tool on a timeline note: hit, then the projection.
    int press (const Sonvale::Note& n)
    {
        const auto c = rolltest::centreOf (*roll, n);
        const int hit = roll->findNoteAtPosition (c.x, c.y, false, true);
        EXPECT_EQ (hit, n.id);
        return roll->prepareEditableClipProjectionForHit (hit, c);
    }

    void selectByAddress (const Sonvale::Note& n)
    {
        roll->addTimelineSelectionAddress (*PianoRollComponent::makeTimelineNoteAddress (n));
    }

    void setVelocity (int id, int velocity)
    {
        const auto held = notes().lockNotes();
        auto* n = notes().findNoteForEdit (id);
        ASSERT_NE (n, nullptr) << "note " << id << " stands no more";
        n->velocity = velocity;
    }

    // The velocity of the timeline note at this start and key.
    int velocityAt (float start, int key)
    {
        for (const auto& n : notes().getTimelineNotes())
            if (std::abs (n.startBeat - start) < 0.001f && n.midiNote == key)
                return n.velocity;
        return -1;
    }

    size_t scratchCount()
    {
        size_t count = 0;
        for (const auto& n : notes().getNotes())
            count += n.clipProjectionScratch ? 1 : 0;
        return count;
    }
};
} // namespace projectionstest
