// The pen's creation drag through the mouse handlers on a real processor:
// lengths from clicks and drags, anchors along the path (one per pitch
// class), the press on another track's note, Shift's anchor, 12-TET only,
// cancel, the track filter and the auxiliary roll's own track; and the
// pending preview drawn while it runs.

#include "RollGestureRig.h"

#include "editing/NoteStore.h"
#include "pianoroll/NoteCreateModifier.h"
#include "pianoroll/NoteMoveModifier.h"
#include "pianoroll/NoteResizeModifier.h"
#include "pianoroll/PropertyLineModifier.h"
#include "pianoroll/VelocityModifier.h"
#include "support/HostParameters.h"

#include <cmath>
#include <map>

namespace
{
using rolltest::eventAt;
using rolltest::HeldKeys;
using rolltest::RollRig;
using rolltest::undoCount;

constexpr int left = juce::ModifierKeys::leftButtonModifier;
constexpr int shift = juce::ModifierKeys::shiftModifier;

struct Pen
{
    PianoRollComponent& roll;
    explicit Pen (PianoRollComponent& r) : roll (r) { roll.setCurrentTool (PianoRollComponent::Pen); }
    void down (juce::Point<int> at, int flags = left)
    {
        const HeldKeys keys (flags);
        roll.mouseDown (eventAt (roll, at, flags));
    }
    void drag (juce::Point<int> at, int flags = left)
    {
        const HeldKeys keys (flags);
        roll.mouseDrag (eventAt (roll, at, flags));
    }
    void up (juce::Point<int> at, int flags = 0)
    {
        const HeldKeys keys (flags);
        roll.mouseUp (eventAt (roll, at, flags));
    }
};

juce::Point<int> cell (const PianoRollComponent& roll, float beat, int midi)
{
    return { roll.beatToX (beat) + 1, roll.midiNoteToY (midi) + (int) roll.noteHeight / 2 };
}

juce::Point<int> centre (RollRig& r, const Sonvale::Note& n) { return rolltest::centreOf (*r.roll, n); }

// The stored notes that were not there before.
std::vector<Sonvale::Note> madeSince (RollRig& r, const std::set<int>& before)
{
    std::vector<Sonvale::Note> made;
    for (const auto& n : r.notes().getNotes())
        if (before.count (n.id) == 0)
            made.push_back (n);
    return made;
}

std::set<int> idsOf (RollRig& r)
{
    std::set<int> ids;
    for (const auto& n : r.notes().getNotes())
        ids.insert (n.id);
    return ids;
}

std::map<int, std::pair<int, int>> linksOf (RollRig& r, int slave)
{
    std::map<int, std::pair<int, int>> masters;
    for (const auto& l : r.notes().getLinks())
        if (l.slaveNoteId == slave)
            masters[l.masterNoteId] = { l.slaveHarmonic, l.masterHarmonic };
    return masters;
}
} // namespace

TEST (PianoRollNoteCreate, ClickGivesTheGridStepAndDragsSnapNeverBelowTheMinimum)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.setSnapDivision (4);
    Pen pen (roll);
    const float pressBeat = 2.0f;
    const float step = roll.getSnapGridSizeAtBeat (pressBeat);
    const float minimum = std::max (step, PianoRollComponent::MIN_NOTE_LENGTH);
    const float lastLength = r.notes().getNoteStore().lastNoteLength;

    struct Case
    {
        int dx; // pixels right of the press (0: a click)
        bool click;
    };
    for (const auto c : { Case { 0, true }, Case { 100, false }, Case { 37, false }, Case { 3, false },
                          Case { -80, false } })
    {
        r.notes().clearAllNotes();
        const auto at = cell (roll, pressBeat, 62);
        pen.down (at);
        EXPECT_TRUE (r.notes().getNotes().empty()) << "nothing is made at the press";
        if (! c.click)
            pen.drag (at + juce::Point<int> (c.dx, 40)); // a vertical part does not change the pitch
        pen.up (at + juce::Point<int> (c.dx, 40));
        const auto made = r.notes().getNotes();
        ASSERT_EQ (made.size(), 1u) << c.dx;
        const float want = c.click ? step
                                   : std::max (roll.snapBeatToGrid (roll.xToBeat (at.x + c.dx) - pressBeat), minimum);
        EXPECT_FLOAT_EQ (made[0].lengthBeats, want) << c.dx << " px";
        EXPECT_FLOAT_EQ (made[0].startBeat, pressBeat);
        EXPECT_EQ (made[0].midiNote, 62);
        EXPECT_EQ (roll.selectedNoteIds, std::set<int> { made[0].id });
        if (c.click)
            EXPECT_FLOAT_EQ (r.notes().getNoteStore().lastNoteLength, lastLength) << "a click leaves it";
        else
            EXPECT_FLOAT_EQ (r.notes().getNoteStore().lastNoteLength, want);
        if (c.dx < 0)
            EXPECT_FLOAT_EQ (made[0].lengthBeats, minimum) << "leftward: the minimum";
    }
}

TEST (PianoRollNoteCreate, ThePathLinksOneNotePerPitchClassAndThePreviewShowsThem)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.setSnapDivision (4);
    Pen pen (roll);
    const auto c4 = zibrotest::addStoredNote (*r.p, 60, 4.0f, 1.0f);
    const auto e4 = zibrotest::addStoredNote (*r.p, 64, 6.0f, 1.0f);
    const auto c5 = zibrotest::addStoredNote (*r.p, 72, 8.0f, 1.0f);
    const auto before = idsOf (r);
    const auto at = cell (roll, 1.0f, 67);

    std::map<int, float> dots;
    juce::Rectangle<float> box;
    roll.onPendingPreviewAnchor = [&] (int id, juce::Point<float>, float radius) { dots[id] = radius; };
    roll.onPendingPreviewBox = [&] (juce::Rectangle<float> b) { box = b; };

    pen.down (at);
    r.paint();
    EXPECT_TRUE (dots.empty());
    EXPECT_FLOAT_EQ (box.getWidth(), std::max (4.0f, roll.creationLength * roll.pixelsPerBeat));
    pen.drag (centre (r, c4));
    pen.drag (centre (r, e4));
    pen.drag (centre (r, c5));
    EXPECT_EQ (roll.creationLinkAnchorIds, (std::set<int> { c4.id, e4.id }));
    EXPECT_EQ (roll.creationAnchorNoteId, c4.id) << "the first crossed";
    dots.clear();
    r.paint();
    EXPECT_EQ (dots, (std::map<int, float> { { c4.id, 3.5f }, { e4.id, 3.5f } }));
    EXPECT_EQ (std::count (r.layers.begin(), r.layers.end(), PianoRollComponent::PaintLayer::pendingLinkPreview), 1);

    pen.up (centre (r, c5));
    const auto made = madeSince (r, before);
    ASSERT_EQ (made.size(), 1u);
    EXPECT_EQ (made[0].midiNote, 67);
    const auto masters = linksOf (r, made[0].id);
    EXPECT_EQ (masters.size(), 2u);
    EXPECT_EQ (masters.count (c4.id), 1u);
    EXPECT_EQ (masters.count (e4.id), 1u);
    EXPECT_EQ (masters.count (c5.id), 0u) << "C5 shares C4's pitch class";
    EXPECT_EQ (masters.at (c4.id), (std::pair { 3, 2 })) << "G over C: a fifth";

    dots.clear();
    box = {};
    r.paint();
    EXPECT_TRUE (dots.empty()) << "no preview once the note exists";
    EXPECT_TRUE (box.isEmpty());
}

TEST (PianoRollNoteCreate, PressOnAnotherTracksNoteMakesAFreeUnisonLinkedNoteEvenInsideAClip)
{
    RollRig r (2);
    auto& roll = *r.roll;
    roll.setSnapDivision (4);
    Pen pen (roll);
    const int edited = r.p->getTrackSettings().getTracks()[0].id;
    const int other = r.p->getTrackSettings().getTracks()[1].id;
    r.p->getTrackSettings().setSelectedTrackId (edited);
    rolltest::addLoopingClip (*r.p, 0, 1, 0.0f, 4.0f, 2, { 40 });
    const auto ghost = zibrotest::addStoredNote (*r.p, 55, 2.0f, 1.0f, other);
    const auto before = idsOf (r);

    std::map<int, float> dots;
    roll.onPendingPreviewAnchor = [&] (int id, juce::Point<float>, float radius) { dots[id] = radius; };
    const auto at = centre (r, ghost);
    pen.down (at);
    EXPECT_EQ (roll.creationUnisonAnchorIds, std::set<int> { ghost.id });
    r.paint();
    EXPECT_EQ (dots, (std::map<int, float> { { ghost.id, 4.5f } })) << "a unison anchor's dot";
    pen.up (at);

    const auto made = madeSince (r, before);
    ASSERT_EQ (made.size(), 1u) << "a stored (free) note, not a clip note";
    EXPECT_EQ (made[0].trackId, edited);
    EXPECT_EQ (made[0].fromClipId, -1);
    EXPECT_EQ (linksOf (r, made[0].id), (std::map<int, std::pair<int, int>> { { ghost.id, { 1, 1 } } }));

    // Without an anchor the same place makes a clip note.
    const auto clipNotesBefore = rolltest::clipOf (*r.p, 0, 1)->notes.size();
    pen.down (cell (roll, 1.0f, 70));
    pen.up (cell (roll, 1.0f, 70));
    EXPECT_EQ (rolltest::clipOf (*r.p, 0, 1)->notes.size(), clipNotesBefore + 1);
    EXPECT_EQ (madeSince (r, before).size(), 1u);
}

TEST (PianoRollNoteCreate, ShiftLinksToTheLowestSelectedIdAndKeepsTheSelection)
{
    RollRig r;
    auto& roll = *r.roll;
    Pen pen (roll);
    const auto a = zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f);
    const auto b = zibrotest::addStoredNote (*r.p, 64, 0.0f, 1.0f);
    const auto c = zibrotest::addStoredNote (*r.p, 67, 0.0f, 1.0f);
    const auto before = idsOf (r);
    roll.selectedNoteIds = { c.id, b.id, a.id };
    const auto at = cell (roll, 4.0f, 72);
    pen.down (at, left | shift);
    pen.up (at, shift);
    const auto made = madeSince (r, before);
    ASSERT_EQ (made.size(), 1u);
    EXPECT_EQ (linksOf (r, made[0].id).size(), 1u);
    EXPECT_EQ (linksOf (r, made[0].id).count (std::min ({ a.id, b.id, c.id })), 1u);
    EXPECT_EQ (roll.selectedNoteIds, (std::set<int> { a.id, b.id, c.id, made[0].id }));
}

TEST (PianoRollNoteCreate, TwelveTetOnlyGathersNoAnchorsButThePressAnchorStillMakesAFreeNote)
{
    RollRig r (2);
    auto& roll = *r.roll;
    Pen pen (roll);
    const int edited = r.p->getTrackSettings().getTracks()[0].id;
    const int other = r.p->getTrackSettings().getTracks()[1].id;
    r.p->getTrackSettings().setSelectedTrackId (edited);
    rolltest::addLoopingClip (*r.p, 0, 1, 0.0f, 4.0f, 2, { 40 });
    const auto ghost = zibrotest::addStoredNote (*r.p, 55, 2.0f, 1.0f, other);
    const auto crossed = zibrotest::addStoredNote (*r.p, 64, 5.0f, 1.0f, edited);
    zibrotest::setRawParameter (*r.p, "twelvetETOnly", 1.0f);
    const auto before = idsOf (r);

    pen.down (centre (r, ghost));
    pen.drag (centre (r, crossed));
    EXPECT_EQ (roll.creationLinkAnchorIds, std::set<int> { ghost.id }) << "the path adds none";
    pen.up (centre (r, crossed));
    const auto made = madeSince (r, before);
    ASSERT_EQ (made.size(), 1u) << "free, though it starts inside the clip";
    EXPECT_TRUE (r.notes().getLinks().empty());
}

TEST (PianoRollNoteCreate, CancelLeavesTheNotesAndTheHistory)
{
    RollRig r;
    auto& roll = *r.roll;
    Pen pen (roll);
    const auto crossed = zibrotest::addStoredNote (*r.p, 64, 5.0f, 1.0f);
    const auto undo = undoCount (*r.p);
    const auto before = idsOf (r);
    pen.down (cell (roll, 1.0f, 64));
    EXPECT_EQ (undoCount (*r.p), undo + 1);
    pen.drag (centre (r, crossed));
    EXPECT_TRUE (roll.cancelActiveDragModifier());
    EXPECT_EQ (idsOf (r), before);
    EXPECT_EQ (undoCount (*r.p), undo);
    EXPECT_TRUE (r.notes().getLinks().empty());
    EXPECT_FALSE (roll.noteCreateDragActive);
    EXPECT_TRUE (roll.creationLinkAnchorIds.empty());
    EXPECT_FALSE (r.notes().isVocalRenderSuppressed());
}

TEST (PianoRollNoteCreate, TheTrackFilterAndTheAuxiliaryRollDecideTheTrack)
{
    {
        RollRig r (6);
        auto& roll = *r.roll;
        Pen pen (roll);
        const auto& tracks = r.p->getTrackSettings().getTracks();
        r.p->getTrackSettings().setSelectedTrackId (tracks[1].id);
        roll.setTrackFilter ({ tracks[3].id, tracks[5].id });
        pen.down (cell (roll, 1.0f, 60));
        pen.up (cell (roll, 1.0f, 60));
        ASSERT_EQ (r.notes().getNotes().size(), 1u);
        EXPECT_EQ (r.notes().getNotes()[0].trackId, tracks[3].id);
    }
    // The auxiliary roll: its own selected track among two auxiliary tracks, not the processor's.
    RollRig r (3);
    auto& roll = *r.roll;
    Pen pen (roll);
    auto& settings = r.p->getTrackSettings();
    const int first = settings.getTracks()[0].id, auxA = settings.getTracks()[1].id, auxB = settings.getTracks()[2].id;
    settings.moveTrackToAux (auxA);
    settings.moveTrackToAux (auxB);
    settings.setSelectedTrackId (first);
    roll.showAuxTracks = true;
    roll.useLocalTrackSelection = true;
    roll.setLocalSelectedTrack (auxB);
    const auto anchor = zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f, auxB);
    const auto before = idsOf (r);
    roll.selectedNoteIds = { anchor.id };
    pen.down (cell (roll, 4.0f, 67), left | shift);
    pen.up (cell (roll, 4.0f, 67), shift);
    const auto made = madeSince (r, before);
    ASSERT_EQ (made.size(), 1u);
    EXPECT_EQ (made[0].trackId, auxB) << "a linked note lands on the roll's own track";
    EXPECT_EQ (linksOf (r, made[0].id).count (anchor.id), 1u);
}

TEST (PianoRollNoteCreate, PreviewSkipsHiddenTracksAndAShotOfAPenDragOverThreeAnchors)
{
    RollRig r (2);
    auto& roll = *r.roll;
    roll.setSnapDivision (4);
    roll.showGhostNotes = false;
    Pen pen (roll);
    const int edited = r.p->getTrackSettings().getTracks()[0].id;
    const int other = r.p->getTrackSettings().getTracks()[1].id;
    r.p->getTrackSettings().setSelectedTrackId (edited);
    const auto c4 = zibrotest::addStoredNote (*r.p, 60, 3.0f, 1.0f, edited);
    const auto e4 = zibrotest::addStoredNote (*r.p, 64, 4.5f, 1.0f, edited);
    const auto a4 = zibrotest::addStoredNote (*r.p, 69, 6.0f, 1.0f, edited);
    const auto hidden = zibrotest::addStoredNote (*r.p, 62, 2.0f, 1.0f, other);

    std::map<int, float> dots;
    roll.onPendingPreviewAnchor = [&] (int id, juce::Point<float>, float radius) { dots[id] = radius; };
    const auto at = cell (roll, 1.0f, 67);
    pen.down (at);
    pen.drag (centre (r, c4));
    pen.drag (centre (r, e4));
    pen.drag (centre (r, a4));
    pen.drag (centre (r, a4) + juce::Point<int> (60, 0));
    EXPECT_EQ (roll.creationLinkAnchorIds, (std::set<int> { c4.id, e4.id, a4.id }));
    roll.creationLinkAnchorIds.insert (hidden.id); // as a Shift anchor on a track neither edited nor shown
    const juce::Rectangle<int> area (0, roll.midiNoteToY (74), 540, 400);
    r.paint (area);
    EXPECT_EQ (dots, (std::map<int, float> { { c4.id, 3.5f }, { e4.id, 3.5f }, { a4.id, 3.5f } }))
        << "the hidden track's anchor is not drawn";
    zibrotest::savePng (r.lastImage, rolltest::shotsFolder().getChildFile ("pen-three-anchors.png"));
    roll.creationLinkAnchorIds.erase (hidden.id);
    pen.up (centre (r, a4) + juce::Point<int> (60, 0));
    r.paint (area);
    zibrotest::savePng (r.lastImage, rolltest::shotsFolder().getChildFile ("pen-three-anchors-made.png"));

    // Zoomed far out the pending box of a click is one pixel long: drawn 4 px wide.
    juce::Rectangle<float> box;
    roll.onPendingPreviewBox = [&] (juce::Rectangle<float> b) { box = b; };
    roll.pixelsPerBeat = 4.0f;
    const auto far = cell (roll, 100.0f, 50);
    pen.down (far);
    ASSERT_LE (roll.creationLength * roll.pixelsPerBeat, 4.0f);
    r.paint ({ far.x - 20, far.y - 40, 80, 80 });
    EXPECT_FLOAT_EQ (box.getWidth(), 4.0f);
    pen.up (far);
}

TEST (PianoRollNoteCreate, PenPressOnANoteEditsItAndAltOnEmptySpaceDrawsAVelocityLine)
{
    RollRig r;
    auto& roll = *r.roll;
    Pen pen (roll);
    const auto note = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f); // 54 px: 8 px edge zones
    const auto other = zibrotest::addStoredNote (*r.p, 64, 6.0f, 1.0f);
    const int x0 = roll.beatToX (2.0f) + 2, y = roll.midiNoteToY (60) + 13;
    const auto kind = [&]() -> juce::String {
        auto* m = roll.activeDragModifier.get();
        if (m == nullptr)
            return "none";
        if (dynamic_cast<PianoRollComponent::NoteMoveModifier*> (m) != nullptr)
            return "move";
        if (auto* resize = dynamic_cast<PianoRollComponent::NoteResizeModifier*> (m))
            return resize->fromStart ? "resize start" : "resize end";
        if (dynamic_cast<PianoRollComponent::VelocityModifier*> (m) != nullptr)
            return "velocity";
        if (dynamic_cast<PianoRollComponent::PropertyLineModifier*> (m) != nullptr)
            return "velocity line";
        if (dynamic_cast<PianoRollComponent::NoteCreateModifier*> (m) != nullptr)
            return "create";
        return "other";
    };
    struct Case
    {
        juce::Point<int> at;
        int keys;
        const char* want;
    };
    const Case cases[] = {
        { { x0 + 8, y }, 0, "resize start" },   { { x0 + 9, y }, 0, "move" },
        { { x0 + 41, y }, 0, "move" },          { { x0 + 42, y }, 0, "resize end" },
        { { x0 + 20, y }, juce::ModifierKeys::altModifier, "velocity" },
        { { 1200, y }, juce::ModifierKeys::altModifier, "velocity line" },
        { { 1200, y }, 0, "create" },
    };
    for (const auto& c : cases)
    {
        roll.selectedNoteIds = { other.id };
        const auto undo = undoCount (*r.p);
        pen.down (c.at, left | c.keys);
        EXPECT_EQ (kind(), juce::String (c.want)) << c.at.toString();
        if (juce::String (c.want) != "velocity line" && juce::String (c.want) != "create")
        {
            EXPECT_EQ (roll.selectedNoteIds, std::set<int> { note.id }) << c.want;
            EXPECT_EQ (undoCount (*r.p), undo + 1) << c.want;
        }
        roll.cancelActiveDragModifier();
        EXPECT_EQ (undoCount (*r.p), undo) << c.want << ": the cancel drops the press's step";
    }
}
