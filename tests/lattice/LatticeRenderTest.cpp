// The lattice view painted for a look: a progression with every overlay, a
// 19-step grid, and the green and red feedback of a link drag. Each case checks
// that its drawing shows the colours it is about and writes a PNG into the
// build folder (tests/lattice/renders).

#include "LatticeRig.h"

#include "lattice/LatticeFloatingPanel.h"

namespace
{
using latticetest::LatticeRig;

// The press position is always the current one, even for a drag, so the event carries no distance;
// the view has to remember the node from its mouseDown.
juce::MouseEvent mouse (juce::Component& c, juce::Point<float> at)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, at, now, 1, true);
}

void save (const juce::Image& image, const char* name)
{
    const juce::File dir (ZIBRO_LATTICE_RENDER_DIR);
    dir.createDirectory();
    const auto file = dir.getChildFile (name);
    // A FileOutputStream on an existing file appends to it, so the picture of an earlier run has
    // to be removed first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // ASSERT_TRUE returns from this helper only; the calling test is marked as failed but
    // continues with its colour checks.
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// Pixels of the image close to the colour (within 24 in each channel).
int pixelsNear (const juce::Image& image, juce::Colour colour)
{
    int n = 0;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = data.getPixelColour (x, y);
            // The limit is strict, so a difference of 23 counts and 24 does not. Alpha is not
            // compared.
            if (std::abs (c.getRed() - colour.getRed()) < 24 && std::abs (c.getGreen() - colour.getGreen()) < 24
                && std::abs (c.getBlue() - colour.getBlue()) < 24)
                ++n;
        }
    return n;
}

// The fit needs placed notes, so the first paint places them and sets zoom and pan, and the second
// draws the picture with these values.
void paintFitted (LatticeRig& rig)
{
    rig.view->fitRequested = true;
    rig.paint();
    rig.paint();
}
} // namespace

TEST (LatticeRender, ProgressionWithEveryOverlay)
{
    LatticeRig rig;
    // I - V - II - VI in just fifths and thirds; the last chord's C has drifted a syntonic comma.
    const int c4 = rig.add (60, 0), e4 = rig.add (64, 0), g4 = rig.add (67, 0);
    rig.link (e4, c4, 5, 4);
    rig.link (g4, c4, 3, 2);
    const int g3 = rig.add (55, 1), b3 = rig.add (59, 1), d4 = rig.add (62, 1);
    rig.link (g3, c4, 3, 4);
    rig.link (b3, g3, 5, 4);
    rig.link (d4, g3, 3, 2);
    const int d3 = rig.add (50, 2), fs3 = rig.add (54, 2), a3 = rig.add (57, 2);
    rig.link (d3, d4, 1, 2);
    rig.link (fs3, d3, 5, 4);
    rig.link (a3, d3, 3, 2);
    const int a3b = rig.add (57, 3), c4b = rig.add (60, 3), e4b = rig.add (64, 3), bb4 = rig.add (70, 3);
    // The same A struck again, tied 1:1 to the earlier one, so the tuning reached so far is
    // carried into the last chord.
    rig.link (a3b, a3, 1, 1);
    // Along the chain from c4 this C is 3/4 * 3/2 * 1/2 * 3/2 * 1/1 * 6/5 = 81/80, or 21.5 cents
    // above the first one. That is the drift the overlays and the footer show.
    rig.link (c4b, a3b, 6, 5);
    rig.link (e4b, a3b, 3, 2);
    // The one link with a 7 in its ratio; the others use no prime above 5.
    rig.link (bb4, c4b, 7, 4);
    rig.edit (c4, [] (Sonvale::Note& n) { n.isRoot = true; });
    rig.view->showSheets = rig.view->showCommaDrift = rig.view->showCommaPump = true;
    // Selecting the two Cs turns the footer into their interval.
    rig.selection = { c4, c4b };
    paintFitted (rig);
    save (rig.image, "lattice_progression_overlays.png");

    EXPECT_GT (pixelsNear (rig.image, juce::Colour (0xFFE05EA8)), 20) << "the pump's line and label";
    EXPECT_GT (pixelsNear (rig.image, juce::Colour (0xFF57C8E0)), 20) << "the pump's dots and arrows";
    EXPECT_GT (pixelsNear (rig.image, juce::Colour (0xFFFFC880)), 5) << "drift labels";
    EXPECT_TRUE (rig.view->painted.footer.startsWith ("Interval:  21.5"));
}

TEST (LatticeRender, NineteenStepGrid)
{
    LatticeRig rig;
    zibrotest::setRawParameter (rig.p, "edoStepsPerOctave", 19.0f);
    std::vector<int> ids;
    // Starts follow the pitch, from beat 0 for 69 to beat 11 for 80, so the added third at beat 12
    // comes after all of them.
    for (int k : { 69, 71, 72, 73, 74, 76, 78, 80 })
        ids.push_back (rig.add (k, (float) (k - 69)));
    const int third = rig.add (73, 12.0f);
    rig.link (third, ids.front(), 5, 4);
    rig.selection = { third };
    paintFitted (rig);
    save (rig.image, "lattice_19edo.png");
    EXPECT_EQ (rig.view->painted.axisLabels, juce::StringArray ("+P5 (11\\19)", "+M3 (6\\19)"));
    EXPECT_GT (pixelsNear (rig.image, juce::Colour (0xFFFFC857)), 10) << "the selection ring";
}

TEST (LatticeRender, GreenAndRedDragFeedback)
{
    LatticeRig rig;
    const int a = rig.add (60), b = rig.add (64, 1.0f), c = rig.add (67, 2.0f);
    rig.link (c, a, 3, 2);
    paintFitted (rig);
    auto& v = *rig.view;
    // Looks the node up again at each call, so the mouse hits the place given by the latest paint.
    const auto at = [&] (int id) { return rig.placedNode (id)->position; };

    v.mouseDown (mouse (v, at (a)));
    v.mouseDrag (mouse (v, at (b)));
    rig.paint();
    save (rig.image, "lattice_drag_green.png");
    EXPECT_EQ (v.painted.dragColour, juce::Colour (0xFF5FC46B));
    EXPECT_GT (pixelsNear (rig.image, juce::Colour (0xFF5FC46B)), 40);
    v.mouseUp (mouse (v, at (a))); // released on itself: nothing made

    v.mouseDown (mouse (v, at (c)));
    // c already hangs on a, so making a hang on c would close a loop, and the drag is refused.
    v.mouseDrag (mouse (v, at (a)));
    rig.paint();
    save (rig.image, "lattice_drag_red.png");
    EXPECT_EQ (v.painted.dragMessage, "would create a cycle");
    EXPECT_GT (pixelsNear (rig.image, juce::Colour (0xFFE0554E)), 40);
    v.mouseUp (mouse (v, at (a)));
    // Neither drag changed the stored links: the first was let go on its own node, the second was
    // refused. Only the link of c remains.
    EXPECT_EQ (rig.notes().getLinks().size(), 1u);
}

TEST (LatticeRender, FloatingPanelWithItsTitleBar)
{
    LatticeRig rig;
    const int c = rig.add (60), g = rig.add (67, 1.0f), e = rig.add (64, 2.0f);
    rig.link (g, c, 3, 2);
    rig.link (e, c, 5, 4);
    LatticeFloatingPanel panel (rig.p);
    panel.setSize (LatticeFloatingPanel::defaultWidth, LatticeFloatingPanel::defaultHeight);
    // The snapshot paints the panel without a window. It has to come before the look at the placed
    // nodes, as painting is what places them.
    const auto shot = panel.createComponentSnapshot (panel.getLocalBounds());
    save (shot, "lattice_panel.png");
    EXPECT_EQ (shot.getPixelAt (200, 5), juce::Colour (0xFF23232B)) << "title bar";
    EXPECT_EQ (panel.getView().placed.size(), 3u);
}
