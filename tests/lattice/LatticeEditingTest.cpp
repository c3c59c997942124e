// Editing on the lattice through the view's own handlers: grabbing (the click
// callback and the preview), linking by drag with its refusals and feedback,
// the wheel and the keys.

#include "LatticeRig.h"

#include "playback/preview/PreviewQueues.h"
#include "processor/NotePreviews.h"
#include "support/PreviewQueueCopies.h"

namespace
{
using latticetest::LatticeRig;

// Makes a single-click event on the component. The press position equals the current one even for
// a drag, so a handler can't read the distance from the event: it has to remember where its own
// mouseDown was. The event is also flagged as dragged.
juce::MouseEvent mouse (juce::Component& c, juce::Point<float> at,
                        juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, at, now, 1, true);
}

// Grabs `from`, drags to `to`, paints (the feedback), then releases there.
struct Drag
{
    juce::String message;
    juce::Colour colour;
};
Drag dragAndDrop (LatticeRig& rig, juce::Point<float> from, juce::Point<float> to)
{
    auto& v = *rig.view;
    v.mouseDown (mouse (v, from));
    v.mouseDrag (mouse (v, to));
    // The feedback is read from what the last paint drew, so the paint must come after the drag
    // and before the release. Message and colour are copied before mouseUp ends the drag.
    rig.paint();
    Drag d { v.painted.dragMessage, v.painted.dragColour };
    v.mouseUp (mouse (v, to));
    return d;
}

// Red goes with a refused link and green with one that the drop will make.
const juce::Colour red { 0xFFE0554E }, green { 0xFF5FC46B };

// C4 at the origin and G4 (unlinked) one fifth to the right.
struct TwoNotes : LatticeRig
{
    int a = add (60);
    int b = add (67, 1.0f);
    // A node has a position only once it has been painted. at() uses the placed node without a
    // check, so both notes are added first and then painted.
    TwoNotes() { paint(); }
    juce::Point<float> at (int id) { return placedNode (id)->position; }
};
} // namespace

TEST (LatticeLinking, ReleaseOnTheGrabbedNodeMakesNothing)
{
    TwoNotes rig;
    const auto depth = rig.undoDepth();
    // Three pixels across and two down is still inside the grabbed node, so the drop finds its own
    // source. The message stays the neutral prompt, neither green nor red.
    const auto d = dragAndDrop (rig, rig.at (rig.a), rig.at (rig.a) + juce::Point<float> (3, 2));
    EXPECT_EQ (d.message, "drop on a node to link");
    EXPECT_EQ (d.colour, juce::Colours::white.withAlpha (0.7f));
    EXPECT_TRUE (rig.notes().getLinks().empty());
    EXPECT_EQ (rig.undoDepth(), depth);
    EXPECT_EQ (rig.view->dragSourceId, -1);
}

TEST (LatticeLinking, ADropLinksTheTargetToTheGrabbedNoteAndTheWayBackIsACycle)
{
    TwoNotes rig;
    const auto depth = rig.undoDepth();
    const auto first = dragAndDrop (rig, rig.at (rig.a), rig.at (rig.b));
    EXPECT_EQ (first.message, "link: this note follows the grabbed one");
    EXPECT_EQ (first.colour, green);
    // The direction counts: the note dropped on becomes the slave and the grabbed one its master.
    const auto links = rig.notes().getLinks();
    ASSERT_EQ (links.size(), 1u);
    EXPECT_EQ (links[0].slaveNoteId, rig.b);
    EXPECT_EQ (links[0].masterNoteId, rig.a);
    EXPECT_EQ (rig.undoDepth(), depth + 1);

    // Painted again so that the second drag starts from where the nodes lie now that the link
    // exists.
    rig.paint();
    const auto back = dragAndDrop (rig, rig.at (rig.b), rig.at (rig.a));
    EXPECT_EQ (back.message, "would create a cycle");
    EXPECT_EQ (back.colour, red);
    EXPECT_EQ (rig.notes().getLinks().size(), 1u);
    // Still one step above the start: the refused link adds no undo step of its own.
    EXPECT_EQ (rig.undoDepth(), depth + 1);
}

TEST (LatticeLinking, WithJustIntonationOffTheDropIsRefusedInRed)
{
    TwoNotes rig;
    zibrotest::setRawParameter (rig.p, "twelvetETOnly", 1.0f);
    const auto depth = rig.undoDepth();
    const auto d = dragAndDrop (rig, rig.at (rig.a), rig.at (rig.b));
    // The dash takes three bytes in UTF-8, so the text goes through fromUTF8; a plain juce::String
    // literal is meant for ASCII.
    EXPECT_EQ (d.message, juce::String::fromUTF8 ("JI tuning is off \xe2\x80\x94 enable it to link"));
    EXPECT_EQ (d.colour, red);
    EXPECT_TRUE (rig.notes().getLinks().empty());
    EXPECT_EQ (rig.undoDepth(), depth);
}

TEST (LatticeGrab, OverlappingNodesGiveTheEarlierNoteWhichIsSelectedAndPreviewed)
{
    LatticeRig rig;
    // This note is both added first and placed earlier in time, so the test does not tell which of
    // the two decides the pick.
    const int first = rig.add (60);
    rig.add (72, 1.0f); // the same place: octave-equivalent
    rig.paint();
    std::vector<std::pair<int, bool>> clicks;
    rig.view->onNoteClicked = [&] (int id, bool additive) { clicks.emplace_back (id, additive); };
    auto& v = *rig.view;
    // Grabbed slightly off the centre: the node is hit within its radius and not only at its exact
    // place.
    v.mouseDown (mouse (v, rig.origin() + juce::Point<float> (4, -4)));
    EXPECT_EQ (v.dragSourceId, first);
    v.mouseUp (mouse (v, rig.origin() + juce::Point<float> (4, -4)));
    // The second press holds shift, which reaches the callback as additive and gives the second
    // pair expected below.
    v.mouseDown (mouse (v, rig.origin(),
                        juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier)));
    v.mouseUp (mouse (v, rig.origin()));
    EXPECT_EQ (clicks, (std::vector<std::pair<int, bool>> { { first, false }, { first, true } }));

    const auto pending = zibrotest::pendingPreviews (rig.p.getNotePreviews().getQueues());
    ASSERT_FALSE (pending.empty());
    EXPECT_EQ (pending.front().velocity, 80);
    EXPECT_EQ (pending.front().noteId, first);
}

TEST (LatticeGrab, ABackgroundDragPans)
{
    LatticeRig rig;
    auto& v = *rig.view;
    // No notes were added, so the press meets only background. Pan moves by the drag itself: 70 -
    // 50 = 20 across and 40 - 50 = -10 down.
    v.mouseDown (mouse (v, { 50, 50 }));
    v.mouseDrag (mouse (v, { 70, 40 }));
    EXPECT_EQ (v.pan, juce::Point<float> (20, -10));
    v.mouseUp (mouse (v, { 70, 40 }));
    EXPECT_FALSE (v.panning);
}

TEST (LatticeZoom, WheelStepsScaleAboutTheOriginWithinTheLimits)
{
    struct Case
    {
        float from, deltaY, to;
    };
    // One step from 1.0 gives 1.06. From 3.9 the same factor would give about 4.13, so the upper
    // limit of 4.0 applies; from 0.31 a step down would fall below 0.3, the lower limit.
    for (const auto c : { Case { 1.0f, 0.1f, 1.06f }, Case { 3.9f, 0.1f, 4.0f }, Case { 0.31f, -0.1f, 0.3f } })
    {
        LatticeRig rig;
        const int g = rig.add (67);
        rig.view->zoom = c.from;
        rig.view->pan = { 10, -5 };
        juce::MouseWheelDetails wheel {};
        wheel.deltaY = c.deltaY;
        // The pointer is at the view's corner, away from the origin. Zooming about the pointer
        // would shift the pan, which has to stay at (10, -5).
        rig.view->mouseWheelMove (mouse (*rig.view, { 0, 0 }), wheel);
        EXPECT_NEAR (rig.view->zoom, c.to, 1e-5f) << c.from;
        rig.paint();
        EXPECT_EQ (rig.view->pan, juce::Point<float> (10, -5));
        // A fifth lies 90 px to the right at zoom 1, so 95.4 px at 1.06. The position is read
        // after the paint, which places the node with the new zoom.
        EXPECT_NEAR (rig.placedNode (g)->position.x, rig.origin().x + 90.0f * c.to, 1e-3f) << "origin stays put";
    }
}

TEST (LatticeKeys, LayoutOverlaysFitAndRoot)
{
    LatticeRig rig;
    auto& v = *rig.view;
    struct Toggle
    {
        int key;
        // A pointer to the member lets one loop press each key and read the flag that belongs to
        // it.
        bool LatticeView::*flag;
    };
    for (const auto t : { Toggle { 'g', &LatticeView::weightedLayout }, Toggle { 'D', &LatticeView::showCommaDrift },
                          Toggle { 'p', &LatticeView::showCommaPump }, Toggle { 'S', &LatticeView::showSheets } })
    {
        EXPECT_FALSE (v.*t.flag);
        EXPECT_TRUE (v.keyPressed (juce::KeyPress (t.key, {}, (juce::juce_wchar) t.key)));
        EXPECT_TRUE (v.*t.flag);
        EXPECT_TRUE (v.keyPressed (juce::KeyPress (t.key, {}, (juce::juce_wchar) t.key)));
        EXPECT_FALSE (v.*t.flag);
    }
    for (const auto& key : { juce::KeyPress ('f', {}, 'f'), juce::KeyPress (juce::KeyPress::homeKey) })
    {
        // Cleared by hand before each key, so that the second one can't pass on the request left
        // by the first.
        v.fitRequested = false;
        EXPECT_TRUE (v.keyPressed (key));
        EXPECT_TRUE (v.fitRequested);
    }
    v.fitRequested = false;
    // False tells JUCE that the key was not used, so it can go on to other components.
    EXPECT_FALSE (v.keyPressed (juce::KeyPress ('x', {}, 'x')));

    // C without a root note: pan and zoom reset.
    v.pan = { 5, 5 };
    v.zoom = 2.0f;
    rig.paint();
    EXPECT_TRUE (v.keyPressed (juce::KeyPress ('c', {}, 'c')));
    EXPECT_EQ (v.pan, juce::Point<float> ());
    EXPECT_EQ (v.zoom, 1.0f);

    // With one: it moves to the centre, the zoom stays.
    const int e = rig.add (64);
    rig.edit (e, [] (Sonvale::Note& n) { n.isRoot = true; });
    v.zoom = 1.5f;
    // The key centres on the root's position from the last paint, so the note must be painted
    // after it becomes the root. The assertion below makes sure that this position exists.
    rig.paint();
    ASSERT_TRUE (v.hasRootPosition);
    EXPECT_TRUE (v.keyPressed (juce::KeyPress ('C', {}, 'C')));
    // The key changes only the pan; the node's stored position follows with this paint.
    rig.paint();
    EXPECT_EQ (v.zoom, 1.5f);
    EXPECT_NEAR (rig.placedNode (e)->position.x, LatticeRig::originX, 1e-3f);
    EXPECT_NEAR (rig.placedNode (e)->position.y, LatticeRig::originY, 1e-3f);
}

// Dragged to the view's right edge, the message is drawn left of the pointer
// and whole inside the view, not cut at the edge.
TEST (LatticeLinking, TheDragMessageStaysWholeInsideTheView)
{
    TwoNotes rig;
    auto& v = *rig.view;
    const auto view = v.getLocalBounds().toFloat();
    // Three targets try different edges: the right one at mid height, the bottom one at mid width,
    // and the top near the left corner.
    for (const juce::Point<float> to : { juce::Point<float> (view.getRight() - 4.0f, view.getCentreY()),
                                         juce::Point<float> (view.getCentreX(), view.getBottom() - 2.0f),
                                         juce::Point<float> (view.getX() + 30.0f, view.getY() + 3.0f) })
    {
        v.mouseDown (mouse (v, rig.at (rig.a)));
        v.mouseDrag (mouse (v, to));
        rig.paint();
        const auto box = v.painted.dragMessageBounds;
        EXPECT_TRUE (view.contains (box)) << box.toString() << " in " << view.toString();
        // An empty box would also count as contained, so a minimum width is asked for as well.
        EXPECT_GT (box.getWidth(), 60.0f) << "the whole text's width";
        // Released on the grabbed note, which makes no link, so each target starts from the same
        // unlinked pair.
        v.mouseUp (mouse (v, rig.at (rig.a)));
    }
}
