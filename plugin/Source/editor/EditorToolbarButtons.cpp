// The toolbar's buttons: what each shows (icon, hover text, colours) and what
// a click does. View, project and panel buttons first, then the note
// transforms, harmony, video and trim actions, then the edit-tool row and the
// category colour bar of every icon button.

#include "editor/PluginEditor.h"
#include "editor/EditorEditSteps.h"
#include "editor/EditorProjectState.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/ClipLaneComponent.h"
#include "chordpanel/ChordPanelComponent.h"
#include "graph/PatchEditorWindow.h"
#include "jichordpanel/JIChordPanelComponent.h"
#include "lanes/MidiCCLanePanel.h"
#include "pianoroll/PianoRollComponent.h"
#include "presets/ProjectBrowserComponent.h"
#include "processor/EditorLink.h"
#include "processor/NotePreviews.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "processor/SessionGraphs.h"
#include "processor/TunedOutput.h"
#include "score/PianoKeyboardComponent.h"
#include "settings/SettingsOverlayComponent.h"
#include "settings/ShortcutManager.h"
#include "sidebar/TrackSidebarComponent.h"
#include "theme/ColorPalette.h"
#include "video/VideoViews.h"

namespace
{
using P = juce::Path;

P polyline (std::initializer_list<juce::Point<float>> pts, bool closed)
{
    P p;
    bool first = true;
    for (auto pt : pts)
    {
        if (first)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
        first = false;
    }
    if (closed)
        p.closeSubPath();
    return p;
}

void addLine (P& p, float x1, float y1, float x2, float y2)
{
    p.startNewSubPath (x1, y1);
    p.lineTo (x2, y2);
}

// The inline icons, each in the 16 x 16 box the toolbar icons share.
namespace icons
{
P arrow (bool up)
{
    return up ? polyline ({ { 8, 2 }, { 14, 8 }, { 10.5f, 8 }, { 10.5f, 14 }, { 5.5f, 14 }, { 5.5f, 8 }, { 2, 8 } }, true)
              : polyline ({ { 8, 14 }, { 14, 8 }, { 10.5f, 8 }, { 10.5f, 2 }, { 5.5f, 2 }, { 5.5f, 8 }, { 2, 8 } }, true);
}
P chainLinks()
{
    P p;
    p.addRoundedRectangle (1.0f, 5.5f, 8.5f, 5.0f, 2.5f);
    p.addRoundedRectangle (6.5f, 5.5f, 8.5f, 5.0f, 2.5f);
    return p;
}
P zigZag() { return polyline ({ { 1, 8 }, { 3, 4 }, { 5, 12 }, { 8, 3 }, { 11, 13 }, { 13, 5 }, { 15, 8 } }, false); }
P ghost()
{
    P p;
    p.startNewSubPath (3, 14);
    p.lineTo (3, 7);
    p.addCentredArc (8, 7, 5, 5, 0, -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi);
    p.lineTo (13, 14);
    p.lineTo (11.3f, 12.5f);
    p.lineTo (9.6f, 14);
    p.lineTo (8, 12.5f);
    p.lineTo (6.4f, 14);
    p.lineTo (4.7f, 12.5f);
    p.closeSubPath();
    p.addEllipse (5.3f, 6, 2, 2);
    p.addEllipse (8.7f, 6, 2, 2);
    return p;
}
P labelTag()
{
    P p;
    p.addRoundedRectangle (1.5f, 3.5f, 13, 9, 2);
    addLine (p, 4, 6.5f, 12, 6.5f);
    addLine (p, 4, 9.5f, 9.5f, 9.5f);
    return p;
}
P threeBars()
{
    P p;
    p.addRectangle (2, 9, 3, 5);
    p.addRectangle (6.5f, 4, 3, 10);
    p.addRectangle (11, 7, 3, 7);
    return p;
}
P trayDown()
{
    P p;
    addLine (p, 8, 1.5f, 8, 9.5f);
    p.addPath (polyline ({ { 5, 6.5f }, { 8, 9.5f }, { 11, 6.5f } }, false));
    p.addPath (polyline ({ { 2, 10 }, { 2, 14 }, { 14, 14 }, { 14, 10 } }, false));
    return p;
}
P bakeBox()
{
    P p;
    p.addRectangle (5, 1.5f, 6, 4);
    addLine (p, 2, 8, 14, 8);
    addLine (p, 2, 10.5f, 14, 10.5f);
    p.addPath (polyline ({ { 2, 14 }, { 5, 12.5f }, { 8, 14 }, { 11, 12.5f }, { 14, 14 } }, false));
    return p;
}
P folderTab()
{
    return polyline ({ { 1.5f, 3 }, { 6, 3 }, { 7.5f, 5 }, { 14.5f, 5 }, { 14.5f, 13.5f }, { 1.5f, 13.5f } }, true);
}
P waveLine() { return polyline ({ { 1, 8 }, { 2.5f, 6 }, { 4, 11 }, { 6, 3 }, { 7.5f, 12 }, { 9, 5 }, { 11, 10 }, { 12.5f, 7 }, { 15, 8 } }, false); }
P screenPlay()
{
    P p;
    p.addRoundedRectangle (1.5f, 3, 13, 10, 2);
    p.addPath (polyline ({ { 6.5f, 5.5f }, { 10.5f, 8 }, { 6.5f, 10.5f } }, true));
    return p;
}
P shoppingBag()
{
    P p;
    p.addRectangle (2.5f, 5.5f, 11, 9);
    p.startNewSubPath (5.5f, 7.5f);
    p.cubicTo (5.5f, 1.5f, 10.5f, 1.5f, 10.5f, 7.5f);
    return p;
}
P stepKeys()
{
    P p;
    p.addRectangle (1.5f, 1.5f, 3.5f, 6);
    p.addRectangle (6.25f, 1.5f, 3.5f, 6);
    p.addRectangle (11, 1.5f, 3.5f, 6);
    addLine (p, 8, 9, 8, 14.5f);
    p.addPath (polyline ({ { 5.5f, 12 }, { 8, 14.5f }, { 10.5f, 12 } }, false));
    return p;
}
P keyboardNote()
{
    P p;
    p.addRoundedRectangle (1, 7, 14, 7, 1.5f);
    for (float x : { 4.5f, 8.0f, 11.5f })
        addLine (p, x, 7, x, 11);
    p.addEllipse (8.5f, 3.5f, 2.5f, 2);
    addLine (p, 11, 4.5f, 11, 0.5f);
    return p;
}
P concentric()
{
    P p;
    p.addEllipse (1.5f, 1.5f, 13, 13);
    p.addEllipse (5, 5, 6, 6);
    return p;
}
P staffNote()
{
    P p;
    for (float y : { 3.0f, 5.5f, 8.0f, 10.5f, 13.0f })
        p.addRectangle (0.5f, y - 0.35f, 15, 0.7f);
    p.addEllipse (6, 9.4f, 3.6f, 2.6f);
    p.addRectangle (8.9f, 2, 0.9f, 8.8f);
    return p;
}
P latticeTriangle()
{
    P p;
    juce::PathStrokeType (1.2f).createStrokedPath (p, polyline ({ { 8, 3 }, { 13.5f, 12.5f }, { 2.5f, 12.5f } }, true));
    for (auto c : { juce::Point<float> (8, 3), { 13.5f, 12.5f }, { 2.5f, 12.5f } })
        p.addEllipse (c.x - 2, c.y - 2, 4, 4);
    return p;
}
P stackedBars()
{
    P p;
    p.addRoundedRectangle (1.5f, 2.5f, 9, 3, 1);
    p.addRoundedRectangle (4, 6.5f, 9, 3, 1);
    p.addRoundedRectangle (6.5f, 10.5f, 8, 3, 1);
    return p;
}
P circleTriangle()
{
    P p;
    juce::PathStrokeType (1.2f).createStrokedPath (p, polyline ({ { 8, 3.5f }, { 12.5f, 11.5f }, { 3.5f, 11.5f } }, true));
    for (auto c : { juce::Point<float> (8, 3.5f), { 12.5f, 11.5f }, { 3.5f, 11.5f } })
        p.addEllipse (c.x - 2.5f, c.y - 2.5f, 5, 5);
    return p;
}
P squaresArc()
{
    P p;
    p.addRectangle (1.5f, 9, 4, 4);
    p.addRectangle (10.5f, 9, 4, 4);
    p.startNewSubPath (3.5f, 9);
    p.cubicTo (4.5f, 3, 11.5f, 3, 12.5f, 9);
    return p;
}
P figureTwo (float x)
{
    P p;
    p.startNewSubPath (x, 6);
    p.cubicTo (x, 3, x + 5, 3, x + 5, 6);
    p.cubicTo (x + 5, 8, x, 10, x, 13);
    p.lineTo (x + 5, 13);
    return p;
}
P crossTwo()
{
    P p = figureTwo (9.5f);
    addLine (p, 1.5f, 5.5f, 6.5f, 10.5f);
    addLine (p, 6.5f, 5.5f, 1.5f, 10.5f);
    return p;
}
P divideTwo()
{
    P p = figureTwo (9.5f);
    addLine (p, 1, 8, 7, 8);
    p.addEllipse (3.4f, 4.5f, 1.2f, 1.2f);
    p.addEllipse (3.4f, 10.3f, 1.2f, 1.2f);
    return p;
}
P arrowLeft()
{
    P p;
    addLine (p, 14, 8, 2.5f, 8);
    p.addPath (polyline ({ { 6.5f, 4 }, { 2.5f, 8 }, { 6.5f, 12 } }, false));
    return p;
}
P staircase()
{
    return polyline ({ { 1.5f, 14 }, { 5, 14 }, { 5, 10.5f }, { 8.5f, 10.5f }, { 8.5f, 7 }, { 12, 7 }, { 12, 3.5f }, { 15, 3.5f } }, false);
}
P strumCurve()
{
    P p;
    p.startNewSubPath (11, 2);
    p.cubicTo (2, 2, 14, 14, 5, 14);
    for (float y : { 5.0f, 8.0f, 11.0f })
        addLine (p, 3, y + 1, 13, y - 1);
    return p;
}
P jagged() { return polyline ({ { 1, 9 }, { 3, 5 }, { 5, 11 }, { 7, 4 }, { 9, 12 }, { 11, 6 }, { 13, 10 }, { 15, 7 } }, false); }
P star4 (float cx, float cy, float r)
{
    const float q = r * 0.28f;
    return polyline ({ { cx, cy - r }, { cx + q, cy - q }, { cx + r, cy }, { cx + q, cy + q }, { cx, cy + r },
                       { cx - q, cy + q }, { cx - r, cy }, { cx - q, cy - q } },
                     true);
}
P arrowsTogether()
{
    P p;
    addLine (p, 1, 8, 6.5f, 8);
    p.addPath (polyline ({ { 4, 5.5f }, { 6.5f, 8 }, { 4, 10.5f } }, false));
    addLine (p, 15, 8, 9.5f, 8);
    p.addPath (polyline ({ { 12, 5.5f }, { 9.5f, 8 }, { 12, 10.5f } }, false));
    return p;
}
P glideJoin()
{
    P p;
    addLine (p, 1, 12, 5, 12);
    p.startNewSubPath (5, 12);
    p.cubicTo (8, 12, 8, 4, 11, 4);
    addLine (p, 11, 4, 15, 4);
    return p;
}
P barArrowsOut()
{
    P p;
    addLine (p, 8, 2, 8, 14);
    addLine (p, 6, 8, 1.5f, 8);
    p.addPath (polyline ({ { 3.5f, 6 }, { 1.5f, 8 }, { 3.5f, 10 } }, false));
    addLine (p, 10, 8, 14.5f, 8);
    p.addPath (polyline ({ { 12.5f, 6 }, { 14.5f, 8 }, { 12.5f, 10 } }, false));
    return p;
}
P offsetBars()
{
    P p;
    for (auto [x, y, w] : { std::tuple { 1.5f, 3.0f, 8.0f }, { 4.5f, 8.0f, 8.0f }, { 6.5f, 13.0f, 8.0f } })
    {
        addLine (p, x, y, x + w, y);
        addLine (p, x, y - 1.5f, x, y + 1.5f);
        addLine (p, x + w, y - 1.5f, x + w, y + 1.5f);
    }
    return p;
}
P threeDots()
{
    P p;
    for (float x : { 2.5f, 7.0f, 11.5f })
        p.addEllipse (x, 6.5f, 2.5f, 2.5f);
    return p;
}
P sparkles()
{
    P p = star4 (6, 9, 5.5f);
    p.addPath (star4 (12.5f, 3.5f, 3));
    return p;
}
P tuningFork()
{
    P p;
    p.startNewSubPath (5, 1.5f);
    p.lineTo (5, 6);
    p.cubicTo (5, 9, 11, 9, 11, 6);
    p.lineTo (11, 1.5f);
    addLine (p, 8, 8.3f, 8, 14.5f);
    return p;
}
P diamondCircles()
{
    P p;
    const juce::Point<float> c[] = { { 8, 2.5f }, { 13.5f, 8 }, { 8, 13.5f }, { 2.5f, 8 } };
    for (int i = 0; i < 4; ++i)
    {
        p.addEllipse (c[i].x - 1.8f, c[i].y - 1.8f, 3.6f, 3.6f);
        addLine (p, c[i].x, c[i].y, c[(i + 1) % 4].x, c[(i + 1) % 4].y);
    }
    return p;
}
P rootPath()
{
    P p;
    p.addEllipse (1.5f, 2, 4, 4);
    p.addEllipse (1.5f, 10, 4, 4);
    p.addEllipse (10.5f, 6, 4, 4);
    addLine (p, 5.5f, 4, 10.5f, 8);
    addLine (p, 5.5f, 12, 10.5f, 8);
    return p;
}
P threeOvals()
{
    P p;
    for (float x : { 0.5f, 4.5f, 8.5f })
        p.addEllipse (x, 5, 7, 6);
    return p;
}
P retuneArcs()
{
    P p;
    p.addCentredArc (8, 8, 6, 6, 0, 0.3f, 2.8f, true);
    p.addPath (polyline ({ { 11.0f, 14.5f }, { 10.6f, 13.1f }, { 12.1f, 12.4f } }, false));
    p.addCentredArc (8, 8, 6, 6, 0, 3.45f, 5.95f, true);
    p.addPath (polyline ({ { 5.0f, 1.5f }, { 5.4f, 2.9f }, { 3.9f, 3.6f } }, false));
    return p;
}
P transitionRects()
{
    P p;
    p.addRectangle (1.5f, 3, 8, 7);
    p.addRectangle (6.5f, 6, 8, 7);
    addLine (p, 6.5f, 10, 9.5f, 6);
    return p;
}
P speedRamp()
{
    P p;
    p.addPath (polyline ({ { 2, 1.5f }, { 2, 14 }, { 14.5f, 14 } }, false));
    p.startNewSubPath (2, 12.5f);
    p.cubicTo (8, 12.5f, 10, 9, 14, 2.5f);
    return p;
}
P rippleTrim()
{
    P p;
    p.addRectangle (1.5f, 4, 6, 8);
    p.addPath (polyline ({ { 9, 5 }, { 11.5f, 8 }, { 9, 11 } }, false));
    p.addPath (polyline ({ { 12, 5 }, { 14.5f, 8 }, { 12, 11 } }, false));
    return p;
}
P rollEdit()
{
    P p;
    p.addRectangle (3, 4, 10, 8);
    addLine (p, 8, 2.5f, 8, 13.5f);
    addLine (p, 3, 8, 0.5f, 8);
    p.addPath (polyline ({ { 2, 6.5f }, { 0.5f, 8 }, { 2, 9.5f } }, false));
    addLine (p, 13, 8, 15.5f, 8);
    p.addPath (polyline ({ { 14, 6.5f }, { 15.5f, 8 }, { 14, 9.5f } }, false));
    return p;
}
P slipIcon()
{
    P p;
    p.addRectangle (1.5f, 4, 13, 8);
    addLine (p, 4.5f, 8, 11.5f, 8);
    p.addPath (polyline ({ { 6, 6.5f }, { 4.5f, 8 }, { 6, 9.5f } }, false));
    p.addPath (polyline ({ { 10, 6.5f }, { 11.5f, 8 }, { 10, 9.5f } }, false));
    return p;
}
P slideIcon()
{
    P p;
    addLine (p, 1.5f, 3, 1.5f, 13);
    addLine (p, 14.5f, 3, 14.5f, 13);
    p.addRectangle (5, 5, 6, 6);
    p.addPath (polyline ({ { 4, 6.5f }, { 2.8f, 8 }, { 4, 9.5f } }, false));
    p.addPath (polyline ({ { 12, 6.5f }, { 13.2f, 8 }, { 12, 9.5f } }, false));
    return p;
}
} // namespace icons

// The edit-tool row's icons, at the vertices the tool row is drawn with.
namespace toolIcons
{
P pointer() { return polyline ({ { 3, 1 }, { 3, 13 }, { 6, 10 }, { 10, 14 }, { 12, 12 }, { 8, 8 }, { 12, 8 } }, true); }
P pen()
{
    P p = polyline ({ { 12, 1 }, { 14, 3 }, { 5, 12 }, { 2, 13 }, { 3, 10 } }, true);
    addLine (p, 2, 14, 4, 14);
    return p;
}
P eraser()
{
    P p;
    p.addRoundedRectangle (2, 5, 12, 7, 1.5f);
    addLine (p, 2, 9, 14, 9);
    return p;
}
P knife() { return polyline ({ { 13, 1 }, { 4, 10 }, { 2, 14 }, { 6, 12 }, { 13, 1 } }, false); }
P pitchBend()
{
    P p;
    p.startNewSubPath (2, 12);
    p.cubicTo (5, 12, 6, 4, 8, 4);
    p.cubicTo (10, 4, 11, 12, 14, 12);
    p.addEllipse (7, 3, 2, 2);
    return p;
}
P drawBend()
{
    P p;
    p.startNewSubPath (1, 13);
    p.cubicTo (3, 13, 4, 8, 6, 8);
    p.cubicTo (8, 8, 8, 12, 10, 11.5f);
    p.addPath (polyline ({ { 13, 1 }, { 15, 3 }, { 11.5f, 9.5f }, { 10, 11 }, { 10.5f, 8.5f } }, true));
    return p;
}
P drawPitch()
{
    P p;
    p.startNewSubPath (1, 10);
    p.cubicTo (4, 4, 8, 14, 11, 8);
    p.lineTo (13, 6);
    p.addPath (polyline ({ { 13, 6 }, { 15, 4 }, { 14, 3 }, { 12, 5 } }, true));
    return p;
}
P erasePitch()
{
    P p;
    p.startNewSubPath (1, 10);
    p.cubicTo (4, 5, 7, 13, 10, 8);
    p.addRoundedRectangle (9, 2, 6, 10, 1.5f);
    addLine (p, 10.5f, 5, 13.5f, 9);
    addLine (p, 13.5f, 5, 10.5f, 9);
    return p;
}
P freezePitch()
{
    P p;
    addLine (p, 8, 2, 8, 14);
    addLine (p, 2.8f, 5, 13.2f, 11);
    addLine (p, 2.8f, 11, 13.2f, 5);
    p.addPath (polyline ({ { 6.5f, 3.5f }, { 8, 4.5f }, { 9.5f, 3.5f } }, false));
    p.addPath (polyline ({ { 6.5f, 12.5f }, { 8, 11.5f }, { 9.5f, 12.5f } }, false));
    return p;
}
P fillLyrics()
{
    P p = polyline ({ { 1, 14 }, { 5, 2 }, { 9, 14 } }, false);
    addLine (p, 2.5f, 10, 7.5f, 10);
    p.addEllipse (10, 9, 4, 4.5f);
    addLine (p, 14, 9, 14, 13.5f);
    return p;
}
P vpeFormant()
{
    P p;
    p.addRoundedRectangle (2, 5, 12, 2, 0.5f);
    p.addRoundedRectangle (2, 9, 12, 2, 0.5f);
    p.addPath (polyline ({ { 8, 1 }, { 6, 3.5f }, { 10, 3.5f } }, true));
    p.addPath (polyline ({ { 8, 15 }, { 6, 12.5f }, { 10, 12.5f } }, true));
    return p;
}
P vpeAmplitude()
{
    P p;
    p.addRoundedRectangle (2, 6, 2, 4, 0.5f);
    p.addRoundedRectangle (5, 3, 2, 10, 0.5f);
    p.addRoundedRectangle (8, 5, 2, 6, 0.5f);
    p.addRoundedRectangle (11, 2, 2, 12, 0.5f);
    return p;
}
P vpeSplit()
{
    P p;
    addLine (p, 8, 1, 8, 15);
    p.addRoundedRectangle (1, 4, 6, 8, 1);
    p.addRoundedRectangle (9, 4, 6, 8, 1);
    return p;
}
P vpeHeal()
{
    P p;
    addLine (p, 2, 8, 7, 8);
    addLine (p, 14, 8, 9, 8);
    p.addPath (polyline ({ { 5, 5.5f }, { 7, 8 }, { 5, 10.5f } }, false));
    p.addPath (polyline ({ { 11, 5.5f }, { 9, 8 }, { 11, 10.5f } }, false));
    return p;
}
P vpeTransition() { return polyline ({ { 8, 2 }, { 13, 8 }, { 8, 14 }, { 3, 8 } }, true); }
P referenceWaveform()
{
    P p = polyline ({ { 1, 8 }, { 3, 3 }, { 5, 13 }, { 7, 3 }, { 9, 13 }, { 11, 3 }, { 13, 8 } }, false);
    addLine (p, 0, 8, 1, 8);
    addLine (p, 13, 8, 15, 8);
    return p;
}
} // namespace toolIcons

void styleIconButtonColours (IconButton& b)
{
    b.setColour (juce::TextButton::buttonColourId, ColorPalette::surfaceButton);
    b.setColour (juce::TextButton::textColourOffId, ColorPalette::textSecondary);
    b.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    b.setColour (juce::TextButton::buttonOnColourId, ColorPalette::surfaceActive);
}
} // namespace

void SonvaleEditor::setupHintedIconButton (IconButton& button, const juce::Path& icon, const juce::String& hover,
                                           bool filled)
{
    button.setIcon (icon, filled ? 0.0f : 1.6f);
    button.repaint();
    button.setTooltip (hover);
    styleIconButtonColours (button);
}

juce::KeyPress SonvaleEditor::shortcutKeyPress (const juce::String& actionId) const
{
    if (const auto* binding = processor.getProgramServices().getShortcutManager().findBinding (actionId))
        return binding->effective().toKeyPress();
    return {};
}

void SonvaleEditor::sendShortcutKeyToRoll (const juce::String& actionId)
{
    lastKeySentToRoll = shortcutKeyPress (actionId);
    pianoRoll.keyPressed (lastKeySentToRoll);
}

void SonvaleEditor::updateChordCursor (bool on)
{
    processor.getTunedOutput().setChordCursorEnabled (on);
}

void SonvaleEditor::bringFloatingDialogsToFront()
{
    pianoRoll.bringActiveDialogToFront();
}

// ---------------------------------------------------------------------------
// View, project and panel buttons
// ---------------------------------------------------------------------------

void SonvaleEditor::installViewAndPanelButtons()
{
    const auto& shortcuts = processor.getProgramServices().getShortcutManager();

    struct ViewButton
    {
        IconButton& button;
        juce::Path icon;
        const char* label;
        const char* actionId;
        bool hidden;
    };
    const ViewButton viewButtons[] = {
        { harmonicUpButton, icons::arrow (true), "Master Harmonic +1", "harmonic_up", true },
        { harmonicDownButton, icons::arrow (false), "Master Harmonic -1", "harmonic_down", true },
        { arrangerViewButton, ToolbarIcons::arranger(), "Arranger View", "view.toggle_arranger_piano_roll", false },
        { undockPianoRollButton, ToolbarIcons::undock(), "Open Piano Roll undocked from the normal view button", "", false },
        { undockArrangerButton, ToolbarIcons::undock(), "Open Arranger undocked from the normal view button", "", false },
        { undockVideoEditorButton, ToolbarIcons::undock(), "Open Video Editor undocked from the normal Video Editor button", "", false },
        { multiTrackEditButton, ToolbarIcons::multiTrack(), "Multi-Track Edit", "multi_track", false },
        { showLinksButton, icons::chainLinks(), "Show Links", "toggle_links", false },
        { showWaveformButton, icons::zigZag(), "Show Waveform", "toggle_waveform", false },
        { ghostNotesButton, icons::ghost(), "Ghost Notes", "toggle_ghosts", false },
        { clipLaneButton, ToolbarIcons::arranger(), "Clip Lane", "toggle_clip_lane", false },
        { noteLabelsButton, icons::labelTag(), "Show Note Labels", "", false },
        { noteColorsButton, icons::threeBars(), "Note Colors: Interval (by harmonic ratio)", "", false },
        { loadRenderedPitchButton, icons::trayDown(), "Load Rendered Pitch", "load_rendered_pitch", true },
        { bakePitchButton, icons::bakeBox(), "Bake Pitch to Points", "bake_pitch", true },
    };
    for (const auto& v : viewButtons)
    {
        setupIconButton (v.button, v.icon, v.label, v.actionId, shortcuts);
        if (v.hidden)
            addChildComponent (v.button);
        else
            addAndMakeVisible (v.button);
    }
    addChildComponent (contextSeparatorLeft);
    addChildComponent (contextSeparatorRight);

    harmonicUpButton.onClick = [this] { sendShortcutKeyToRoll ("harmonic_up"); };
    harmonicDownButton.onClick = [this] { sendShortcutKeyToRoll ("harmonic_down"); };
    loadRenderedPitchButton.onClick = [this] { sendShortcutKeyToRoll ("load_rendered_pitch"); };
    bakePitchButton.onClick = [this] { sendShortcutKeyToRoll ("bake_pitch"); };
    arrangerViewButton.onClick = [this] { handleViewSwitch(); };
    // The view record is looked up at each click: a loaded project replaces it.
    const auto viewSettings = [this]() -> auto& { return EditorProjectState (processor).getViewSettings(); };
    undockPianoRollButton.onClick = [this, viewSettings] {
        openPianoRollUndocked = ! openPianoRollUndocked;
        viewSettings().viewPianoRollPreferUndocked = openPianoRollUndocked;
        undockPianoRollButton.setToggleState (openPianoRollUndocked, juce::dontSendNotification);
    };
    undockArrangerButton.onClick = [this, viewSettings] {
        openArrangerUndocked = ! openArrangerUndocked;
        viewSettings().viewArrangerPreferUndocked = openArrangerUndocked;
        undockArrangerButton.setToggleState (openArrangerUndocked, juce::dontSendNotification);
    };
    undockVideoEditorButton.onClick = [this, viewSettings] {
        auto& view = viewSettings();
        view.videoEditorPreferDocked = ! view.videoEditorPreferDocked;
        undockVideoEditorButton.setToggleState (! view.videoEditorPreferDocked, juce::dontSendNotification);
    };
    multiTrackEditButton.onClick = [this] { toggleMultiTrackEdit (false); };
    using ViewRecord = std::remove_reference_t<decltype (viewSettings())>;
    const auto flagToggle = [this, viewSettings] (bool& rollFlag, bool ViewRecord::*viewFlag) {
        rollFlag = ! rollFlag;
        viewSettings().*viewFlag = rollFlag;
        pianoRoll.repaint();
    };
    showLinksButton.onClick = [flagToggle, this] { flagToggle (pianoRoll.showLinks, &ViewRecord::viewShowLinks); };
    showWaveformButton.onClick = [flagToggle, this] {
        flagToggle (pianoRoll.showWaveformOverlay, &ViewRecord::viewShowWaveformOverlay);
    };
    ghostNotesButton.onClick = [flagToggle, this] {
        flagToggle (pianoRoll.showGhostNotes, &ViewRecord::viewShowGhostNotes);
    };
    clipLaneButton.onClick = [this, viewSettings] {
        clipLaneShown = ! clipLaneShown;
        viewSettings().viewClipLaneVisible = clipLaneShown;
        clipLaneButton.setToggleState (clipLaneShown, juce::dontSendNotification);
        resized();
    };
    noteLabelsButton.onClick = [this, viewSettings] {
        pianoRoll.showNoteLabels = ! pianoRoll.showNoteLabels;
        auxPianoRoll.showNoteLabels = viewSettings().viewShowNoteLabels = pianoRoll.showNoteLabels;
        noteLabelsButton.setToggleState (pianoRoll.showNoteLabels, juce::dontSendNotification);
        pianoRoll.repaint();
        auxPianoRoll.repaint();
    };
    noteColorsButton.onClick = [this] { cycleNoteColorMode(); };

    // The top row's text buttons.
    multiTrackButton.setButtonText (TRANS ("Single Track"));
    multiTrackButton.setTooltip (TRANS ("Toggle multi-track editing (M)"));
    viewModeButton.setButtonText (TRANS ("Arranger"));
    viewModeButton.setTooltip (TRANS ("Toggle Piano Roll / Arranger view (Tab)"));
    videoEditorButton.setButtonText (TRANS ("Video Editor"));
    videoEditorButton.setTooltip (TRANS ("Open the Video Editor window"));
    sessionGraphButton.setButtonText (TRANS ("Session Graph"));
    sessionGraphButton.setTooltip (
        TRANS ("Open the Session Graph \xe2\x80\x94 route modulation between sources, audio and video"));
    for (auto* b : { &multiTrackButton, &viewModeButton, &videoEditorButton, &sessionGraphButton })
    {
        b->setColour (juce::TextButton::buttonColourId, ColorPalette::glassPanelFill.brighter (0.08f));
        b->setColour (juce::TextButton::buttonOnColourId, ColorPalette::glassActiveGlow);
        b->setColour (juce::TextButton::textColourOffId, ColorPalette::textBrightTint);
        addChildComponent (b);
    }
    multiTrackButton.onClick = [this] { toggleMultiTrackEdit (true); };
    viewModeButton.onClick = [this] { handleViewSwitch(); };
    videoEditorButton.onClick = [this] { toggleVideoEditor(); };
    sessionGraphButton.onClick = [this] {
        if (sessionGraphWindow != nullptr && sessionGraphWindow->isVisible())
        {
            sessionGraphWindow->setVisible (false);
            sessionGraphButton.setToggleState (false, juce::dontSendNotification);
        }
        else
            showSessionGraphWindow();
    };

    // Project and application buttons; Load / Import and Save / Export use these two icons on purpose.
    struct ProjectButton
    {
        IconButton& button;
        const char* tooltip;
        juce::Path icon;
        float stroke;
    };
    const ProjectButton projectButtons[] = {
        { newProjectButton, "New Project", ToolbarIcons::newProject(), 1.45f },
        { loadImportButton, "Load / Import", ToolbarIcons::memoryCardSave(), 1.45f },
        { projectManagerButton, "Project manager", icons::folderTab(), 0.0f },
        { sampleLibraryButton, "Sample library", icons::waveLine(), 1.6f },
        { videoLibraryButton, "Video library", icons::screenPlay(), 1.6f },
        { saveExportButton, "Save / Export", ToolbarIcons::memoryCardLoad(), 1.45f },
        { settingsButton, "Settings", ToolbarIcons::gear(), 1.6f },
        { storeButton, "Store", icons::shoppingBag(), 1.6f },
    };
    for (const auto& b : projectButtons)
    {
        b.button.setIcon (b.icon, b.stroke);
        b.button.setTooltip (TRANS (b.tooltip));
        b.button.setColour (juce::TextButton::buttonColourId, ColorPalette::bgBase);
        b.button.setColour (juce::TextButton::buttonOnColourId, ColorPalette::borderSubtle);
        b.button.setColour (juce::TextButton::textColourOffId, ColorPalette::textQuaternary);
        b.button.setColour (juce::TextButton::textColourOnId, ColorPalette::textSecondary);
        b.button.setColour (juce::ComboBox::outlineColourId, ColorPalette::borderSubtle);
        addAndMakeVisible (b.button);
    }
    newProjectButton.onClick = [this] {
        if (standaloneActionHandler)
            standaloneActionHandler (4);
    };
    loadImportButton.onClick = [this] { showLoadImportMenu(); };
    projectManagerButton.onClick = [this] {
        if (projectBrowser != nullptr)
            projectBrowser.reset();
        else
            showProjectBrowser (nullptr);
    };
    sampleLibraryButton.onClick = [this] { toggleBrowserPanel (false); };
    videoLibraryButton.onClick = [this] { toggleBrowserPanel (true); };
    saveExportButton.onClick = [this] { showSaveExportMenu(); };
    settingsButton.onClick = [this] {
        if (settingsOverlay != nullptr)
            settingsOverlay.reset();
        else
            showSettingsPopup (nullptr);
    };
    storeButton.onClick = [this] { showStoreOverlay (nullptr, {}); };

    instrumentButton.setColour (juce::TextButton::buttonColourId, ColorPalette::surfaceButton);
    instrumentButton.setColour (juce::TextButton::textColourOffId, ColorPalette::textSecondary);
    instrumentButton.onClick = [this] { showInstrumentBrowser (-1, getMouseXYRelative()); };

    // Panel toggles.
    const auto hint = [&shortcuts] (const char* title, const char* description, const char* actionId) {
        return formatToolbarHint (title, description, actionId, shortcuts);
    };
    setupHintedIconButton (stepInputButton, icons::stepKeys(),
                           hint ("Step Input", "Insert MIDI notes at cursor", "toggle_step_input"), false);
    setupHintedIconButton (musicalTypingButton, icons::keyboardNote(),
                           hint ("Musical Typing", "Use computer keyboard as MIDI controller", "Caps Lock"), false);
    setupHintedIconButton (circleOfFifthsButton, icons::concentric(),
                           hint ("Circle of Fifths", "Toggle circle overlay", "circle_toggle"), false);
    setupHintedIconButton (scoreViewButton, icons::staffNote(),
                           hint ("Score View", "Toggle HEJI just-intonation notation", "score_toggle"), true);
    setupHintedIconButton (latticeButton, icons::latticeTriangle(),
                           hint ("Lattice", "Toggle prime-factor (Tonnetz) harmonic lattice", "lattice_toggle"), true);
    setupHintedIconButton (chordPanelButton, icons::stackedBars(),
                           hint ("Chord Panel", "Hover to preview, click to create chords", "toggle_chord_panel"), true);
    setupHintedIconButton (jiChordButton, icons::circleTriangle(),
                           hint ("JI Chord Helper", "Generate pairwise-clean harmonic chords", "toggle_ji_chord_panel"),
                           true);
    for (auto* b : { &stepInputButton, &circleOfFifthsButton, &scoreViewButton, &latticeButton, &chordPanelButton,
                     &jiChordButton })
        addAndMakeVisible (b);
    musicalTypingButton.setVisible (false);
    addChildComponent (musicalTyping);
    addChildComponent (stepInputPanel);

    stepInputButton.onClick = [this] { setStepInputActive (! processor.getProgramServices().getEditorLink().stepInputActive.load()); };
    stepInputPanel.onClose = [this] { setStepInputActive (false); };
    musicalTypingButton.onClick = [this] {
        musicalTypingEnabled = ! musicalTypingEnabled;
        if (musicalTyping.enabled != musicalTypingEnabled)
        {
            musicalTyping.enabled = musicalTypingEnabled;
            if (! musicalTypingEnabled)
            {
                processor.getNotePreviews().stopAllPreviews();
                musicalTyping.heldKeys.clear();
            }
            musicalTyping.setVisible (musicalTypingEnabled);
            musicalTyping.repaint();
        }
        if (musicalTypingEnabled)
        {
            resized();
            musicalTyping.toFront (false);
            bringFloatingDialogsToFront();
        }
        musicalTypingButton.setToggleState (musicalTypingEnabled, juce::dontSendNotification);
    };
    circleOfFifthsButton.onClick = [this] {
        circleOfFifthsShown = ! circleOfFifthsShown;
        circleOfFifths.setVisible (circleOfFifthsShown);
        updateChordCursor (circleOfFifthsShown || chordWindowShown || jiChordWindowShown
                           || processor.getProgramServices().getEditorLink().stepInputActive.load());
        if (circleOfFifthsShown)
        {
            circleOfFifths.repaint();
            updateCircleProgression();
            circleOfFifths.toFront (false);
            bringFloatingDialogsToFront();
        }
        circleOfFifthsButton.setToggleState (circleOfFifthsShown, juce::dontSendNotification);
    };
    scoreViewButton.onClick = [this] { setScoreNotationVisible (! scoreNotationShown); };
    latticeButton.onClick = [this] { setLatticeVisible (! latticeShown); };
    chordPanelButton.onClick = [this] {
        const bool shown = ! chordWindowShown;
        setChordWindowShown (shown);
        chordWindowShown = shown;
        updateChordCursor (chordWindowShown || jiChordWindowShown || circleOfFifthsShown);
        if (shown)
        {
            const auto& link = processor.getProgramServices().getEditorLink();
            chordPanel.commonChordsOnly = link.chordCommonOnly;
            chordPanel.stackedInsert = link.chordStackedInsert;
            chordPanel.repaint();
            bringFloatingDialogsToFront();
        }
        chordPanelButton.setToggleState (chordWindowShown, juce::dontSendNotification);
        updateContextToolbar();
        resized();
    };
    jiChordButton.onClick = [this] {
        const bool shown = ! jiChordWindowShown;
        setJIChordWindowShown (shown);
        jiChordWindowShown = shown;
        updateChordCursor (jiChordWindowShown || chordWindowShown || circleOfFifthsShown);
        if (shown)
        {
            lastChordSuggestionSelection.clear();
            updateChordSuggestions();
            bringFloatingDialogsToFront();
        }
        else
        {
            jiChordPanel.songNoteIds.clear();
            if (jiChordPanel.secondaryPopup != nullptr && jiChordPanel.secondaryPopup->isVisible())
            {
                jiChordPanel.secondaryPopup->setVisible (false);
                jiChordPanel.resized();
            }
            jiChordPanel.rebuildSolutions();
        }
        jiChordButton.setToggleState (jiChordWindowShown, juce::dontSendNotification);
        updateContextToolbar();
        resized();
    };
}

void SonvaleEditor::handleViewSwitch()
{
    if (arrangerViewShown)
    {
        if (openPianoRollUndocked)
            showUndockedPianoRoll();
        else
            setArrangerViewVisible (false);
    }
    else if (openArrangerUndocked)
        showUndockedArranger();
    else
        setArrangerViewVisible (true);
}

void SonvaleEditor::toggleMultiTrackEdit (bool textForm)
{
    auto& view = EditorProjectState (processor).getViewSettings();
    view.multiTrackEditMode = ! view.multiTrackEditMode;
    const bool on = view.multiTrackEditMode;
    if (processor.isStandalone())
        EditorProjectState (processor).markProjectModified();
    else
        EditorEditSteps (processor).markStateDirty();
    processor.getAudioProcessor().updateHostDisplay (
        juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    pianoRoll.multiTrackEdit = on;
    if (textForm)
    {
        if (auxPianoRollShown)
            auxPianoRoll.multiTrackEdit = on;
        trackSidebar.multiTrackButton.setVisible (false);
        multiTrackButton.setButtonText (on ? TRANS ("Multi Track") : TRANS ("Single Track"));
    }
    else
        trackSidebar.repaint();
    resized();
    pianoRoll.repaint();
}

juce::String SonvaleEditor::noteColorModeText (int mode)
{
    static const char* const texts[] = {
        "Note Colors: Role (master/slave)",
        "Note Colors: Interval (by harmonic ratio)",
        "Note Colors: Role - Accessible (colorblind-friendly)",
        "Note Colors: Interval - Accessible (colorblind-friendly)",
        "Note Colors: Prime Limit (by highest prime)",
        "Note Colors: Prime Limit - Accessible (colorblind-friendly)",
    };
    return texts[juce::jlimit (0, 5, mode)];
}

void SonvaleEditor::cycleNoteColorMode()
{
    const int mode = (pianoRoll.noteColorMode + 1) % 6;
    pianoRoll.noteColorMode = auxPianoRoll.noteColorMode = mode;
    EditorProjectState (processor).getViewSettings().viewNoteColorMode = mode;
    noteColorsButton.setTooltip (noteColorModeText (mode));
    noteColorsButton.setToggleState (mode != 0, juce::dontSendNotification);
    pianoRoll.repaint();
    auxPianoRoll.repaint();
}

void SonvaleEditor::toggleVideoEditor()
{
    if (videoEditorWindow == nullptr && dockedVideoEditor == nullptr)
    {
        if (EditorProjectState (processor).getViewSettings().videoEditorPreferDocked)
            showVideoEditorDocked (-1);
        else
            showVideoEditorWindow (-1);
    }
    else if (! videoEditorClosePending)
    {
        videoEditorClosePending = true;
        requestCloseVideoEditorWindow();
    }
}

void SonvaleEditor::setStepInputActive (bool on)
{
    auto& link = processor.getProgramServices().getEditorLink();
    const bool was = link.stepInputActive.exchange (on);
    heldStepKeyCount = 0;
    if (! on)
    {
        juce::ignoreUnused (was);
        updateChordCursor (circleOfFifthsShown || chordWindowShown || jiChordWindowShown);
        stepInputPanel.setVisible (false);
    }
    else
    {
        updateChordCursor (true);
        const auto vp = pianoRollViewport.getBounds();
        stepInputPanel.setBounds (vp.getRight() - 392, vp.getY() + 36, 380, 140);
        stepInputPanel.setVisible (true);
        stepInputPanel.toFront (false);
        bringFloatingDialogsToFront();
    }
    stepInputButton.setToggleState (on, juce::dontSendNotification);
}

// Parts of the editor still to come: each request is recorded.
void SonvaleEditor::showLoadImportMenu() { windowRequests.push_back ("loadImportMenu"); }
void SonvaleEditor::showSaveExportMenu() { windowRequests.push_back ("saveExportMenu"); }
void SonvaleEditor::toggleBrowserPanel (bool videos)
{
    windowRequests.push_back (videos ? "browserPanel videos" : "browserPanel samples");
}
void SonvaleEditor::showSettingsPopup (juce::Component*) { windowRequests.push_back ("settingsPopup"); }
void SonvaleEditor::showStoreOverlay (juce::Component*, const juce::String& category)
{
    windowRequests.push_back ("storeOverlay " + category);
}
Sonvale::grid::PatchEditor* SonvaleEditor::getSessionGraphPatchEditor() const
{
    return sessionGraphWindow != nullptr ? dynamic_cast<Sonvale::grid::PatchEditor*> (sessionGraphWindow->getContentComponent())
                                         : nullptr;
}

// The patch editor opens the referenced graph itself once it exists; until
// then a layer named after the reference stands for it.
void SonvaleEditor::descendIntoDeviceRef (int nodeId)
{
    windowRequests.push_back ("descendIntoDeviceRef " + juce::String (nodeId));
    auto* patchEditor = getSessionGraphPatchEditor();
    const auto* node = Sonvale::grid::detail::findNode (processor.getSessionGraphs().getSessionGraph().doc, nodeId);
    if (patchEditor == nullptr || node == nullptr || node->kind != "structure.deviceref")
        return;
    patchEditor->pushLayer (node->payload != nullptr ? node->payload->getStringAttribute ("ref", "instrument") : juce::String ("instrument"));
}
void SonvaleEditor::requestCloseVideoEditorWindow() { windowRequests.push_back ("closeVideoEditor"); }
void SonvaleEditor::showAiMenu() { windowRequests.push_back ("aiMenu"); }
void SonvaleEditor::updateCircleProgression() { ++circleProgressionUpdates; }
void SonvaleEditor::updateChordSuggestions() { ++chordSuggestionUpdates; }
void SonvaleEditor::updateHintText() { ++hintTextUpdates; }
void SonvaleEditor::pollAiJob() { ++aiJobPolls; }

void SonvaleEditor::syncTransformDialogHighlights()
{
    // Setting a colour or a toggle to what it is already repaints nothing, so this runs every tick.
    IconButton* const dialogButtons[] = { &arpeggioButton,    &strumButton,      &humanizeButton,     &generativeButton,
                                          &consolidateButton, &splitNotesButton, &voicingSpreadButton };
    const int open = pianoRoll.transformDialog != nullptr ? pianoRoll.transformDialogType : -1;
    for (int i = 0; i < 7; ++i)
    {
        auto& button = *dialogButtons[i];
        const bool on = i == open;
        button.setColour (juce::TextButton::buttonOnColourId,
                          on ? ColorPalette::accentBlue.withAlpha (0.55f) : ColorPalette::surfaceActive);
        button.setColour (juce::TextButton::textColourOnId, on ? ColorPalette::accentBlue : juce::Colours::white);
        button.setToggleState (on, juce::dontSendNotification);
    }
    perfectHarmonyButton.setToggleState (pianoRoll.perfectHarmonyDialog != nullptr, juce::dontSendNotification);
    rootPathTuneButton.setToggleState (pianoRoll.rootPathTuneDialog != nullptr, juce::dontSendNotification);
    fillLyricsButton.setToggleState (pianoRoll.isFillLyricsDialogOpen(), juce::dontSendNotification);
}
// ---------------------------------------------------------------------------
// Note transforms, harmony, video and trim buttons
// ---------------------------------------------------------------------------

void SonvaleEditor::installTransformButtons()
{
    const auto& shortcuts = processor.getProgramServices().getShortcutManager();
    struct HintedButton
    {
        IconButton& button;
        juce::Path icon;
        const char* title;
        const char* description;
        const char* actionId;
        bool filled;
    };
    const HintedButton buttons[] = {
        { quantizeButton, ToolbarIcons::quantize(), "Quantize", "Snap notes to grid", "quantize", false },
        { swingButton, ToolbarIcons::swing(), "Swing", "Bake global groove onto selected notes", "swing", false },
        { legatoButton, icons::squaresArc(), "Legato", "Extend notes to fill gaps", "legato", false },
        { doubleLengthButton, icons::crossTwo(), "Double Length", "Double selected note lengths", "double_length", false },
        { halveLengthButton, icons::divideTwo(), "Halve Length", "Halve selected note lengths", "halve_length", false },
        { reverseButton, icons::arrowLeft(), "Reverse", "Reverse note order", "reverse", false },
        { arpeggioButton, icons::staircase(), "Arpeggio", "Spread chord into arpeggiated pattern", "arpeggio", false },
        { strumButton, icons::strumCurve(), "Strum", "Stagger chord note starts like a strum", "strum", false },
        { humanizeButton, icons::jagged(), "Humanize", "Add random timing and velocity variation", "humanize", false },
        { generativeButton, icons::star4 (8, 8, 7), "Generative", "Generate new notes from selection", "generative", true },
        { consolidateButton, icons::arrowsTogether(), "Consolidate", "Merge overlapping notes into one", "consolidate", false },
        { joinNotesButton, icons::glideJoin(), "Join", "Join notes into one with pitch bend glides", "join_notes", false },
        { splitNotesButton, icons::barArrowsOut(), "Split", "Split notes into smaller divisions", "split_notes", false },
        { voicingSpreadButton, icons::offsetBars(), "Voicing Spread", "Redistribute notes across octaves with target interval",
          "voicing_spread", false },
        { moreTransformsButton, icons::threeDots(), "More Transforms",
          "Ratchet, Flam, Ghost, Groove, Riff Machine, Articulation Humanizer, Euclidean", "", false },
        { aiToolsButton, icons::sparkles(), "AI Tools",
          "Continue, accompany, harmonize, or finish your piece with the AI model", "", false },
        { linkButton, icons::chainLinks(), "Link", "Link selected note to hovered note", "auto_link", false },
        { autoTuneButton, icons::tuningFork(), "Auto-Tune", "Auto-link and tune selected notes", "auto_tune", false },
        { perfectHarmonyButton, icons::diamondCircles(), "Perfect Harmony",
          "Build selected notes into a low-Tenney harmonic link graph", "perfect_harmony", false },
        { rootPathTuneButton, icons::rootPath(), "Root Path Tune", "Open live root-path tuning dialog", "", false },
        { chainMastersButton, icons::threeOvals(), "Chain Masters", "Chain master notes together", "chain_masters", false },
        { chainRetuneButton, icons::retuneArcs(), "Retune", "Retune chain from master ratios", "chain_retune", false },
        { detectBeatsButton, ToolbarIcons::metronome(), "Detect Beats", "Detect beats in selected video clips", "", false },
        { stretchToBpmButton, ToolbarIcons::vpeTime(), "Stretch to BPM",
          "Toggle stretching selected video clips to the project BPM", "", false },
        { beatMarkersButton, ToolbarIcons::swing(), "Beat Markers",
          "Edit beat markers / tap tempo for the selected video clip", "", false },
        { videoTransitionButton, icons::transitionRects(), "Transition",
          "Edit the leading-edge transition of the selected video clip", "", false },
        { speedRampButton, icons::speedRamp(), "Speed Ramp", "Edit the speed ramp curve of the selected video clip", "", false },
        { moreVideoActionsButton, icons::threeDots(), "More Video Actions",
          "Snap markers to grid, copy / paste video attributes", "", false },
        { rippleTrimButton, icons::rippleTrim(), "Ripple Trim",
          "Edge trims shift all later clips on the track, preserving gaps", "", false },
        { rollEditButton, icons::rollEdit(), "Roll Edit",
          "Drag an edge abutting a neighbour to move the edit point; total span stays constant", "", false },
        { slipButton, icons::slipIcon(), "Slip", "Drag a clip body to offset its source material without moving the clip", "",
          false },
        { slideButton, icons::slideIcon(), "Slide", "Drag a clip body to move it while abutting neighbours' edges follow", "",
          false },
    };
    for (const auto& b : buttons)
    {
        setupHintedIconButton (b.button, b.icon, formatToolbarHint (b.title, b.description, b.actionId, shortcuts),
                               b.filled);
        addAndMakeVisible (b.button);
        if (&b.button == &aiToolsButton)
            for (int i : { 0, 5, 6 })
                addAndMakeVisible (toolbarSeparators[(size_t) i]);
    }

    const std::pair<IconButton*, int> immediate[] = { { &quantizeButton, 0 },     { &swingButton, 7 },
                                                      { &legatoButton, 4 },       { &doubleLengthButton, 1 },
                                                      { &halveLengthButton, 2 }, { &reverseButton, 3 } };
    for (auto [button, id] : immediate)
        button->onClick = [this, id = id] { applyToolbarTransformById (id); };

    const std::pair<IconButton*, int> dialogs[] = { { &arpeggioButton, 0 },    { &strumButton, 1 },
                                                    { &humanizeButton, 2 },    { &generativeButton, 3 },
                                                    { &consolidateButton, 4 }, { &splitNotesButton, 5 },
                                                    { &voicingSpreadButton, 6 } };
    for (auto [button, index] : dialogs)
        button->onClick = [this, button = button, index = index] {
            const bool perChordCapable = index == 0 || index == 1 || index == 6;
            openToolbarTransformDialogById (index, perChordCapable && button->lastClickModifiers.isShiftDown());
            syncTransformDialogHighlights();
        };
    joinNotesButton.onClick = [this] { pianoRoll.joinSelectedNotes(); };
    moreTransformsButton.onClick = [this] { showMoreTransformsMenu(); };
    aiToolsButton.onClick = [this] { showAiMenu(); };

    linkButton.onClick = [this] { pianoRoll.autoLinkSelectedNotes(); };
    chainRetuneButton.onClick = [this] { pianoRoll.autoLinkSelectedNotes(); };
    chainMastersButton.onClick = [this] { pianoRoll.chainMastersSelectedNotes(); };
    autoTuneButton.onClick = [this] { runAutoTune(); };
    perfectHarmonyButton.onClick = [this] {
        pianoRoll.openPerfectHarmonyDialog();
        syncTransformDialogHighlights();
    };
    rootPathTuneButton.onClick = [this] {
        pianoRoll.openRootPathTuneDialog();
        syncTransformDialogHighlights();
    };

    detectBeatsButton.onClick = [this] {
        arrangerView.videoDetectBeatsOnSelection();
        updateToolbarVisibility();
    };
    stretchToBpmButton.onClick = [this] {
        // Off when any selected clip stretches, else on.
        arrangerView.videoSetStretchModeOnSelection (arrangerView.selectedVideoClipStretched() ? 0 : 1);
        updateToolbarVisibility();
    };
    beatMarkersButton.onClick = [this] { arrangerView.showVideoBeatMarkerDialog(); };
    videoTransitionButton.onClick = [this] { arrangerView.showVideoTransitionDialog(); };
    speedRampButton.onClick = [this] { arrangerView.showSpeedRampDialog(); };
    moreVideoActionsButton.onClick = [this] { showMoreVideoActionsMenu(); };

    const std::pair<IconButton*, int> trims[] = {
        { &rippleTrimButton, 1 }, { &rollEditButton, 2 }, { &slipButton, 3 }, { &slideButton, 4 }
    };
    for (auto [button, mode] : trims)
        button->onClick = [this, mode = mode] { setArrangerTrimMode (mode); };
}

juce::PopupMenu SonvaleEditor::buildMoreTransformsMenu() const
{
    juce::PopupMenu menu;
    const bool enabled = ! pianoRoll.selectedNoteIds.empty();
    const char* const names[] = { "Ratchet...", "Flam...", "Ghost Notes...", "Groove...", "Riff Machine...",
                                  "Articulation Humanizer...", "Euclidean..." };
    for (int i = 0; i < 7; ++i)
        menu.addItem (7 + i, TRANS (names[i]), enabled);
    return menu;
}

void SonvaleEditor::showMoreTransformsMenu()
{
    buildMoreTransformsMenu().showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (&moreTransformsButton),
        [safe = juce::Component::SafePointer<SonvaleEditor> (this)] (int result) {
            if (safe != nullptr && result >= 7 && result <= 13)
                safe->openToolbarTransformDialogById (result, false);
        });
}

juce::PopupMenu SonvaleEditor::buildMoreVideoActionsMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (1, "Snap Markers to Grid");
    menu.addItem (2, "Copy Video Attributes");
    menu.addItem (3, "Paste Video Attributes...", arrangerView.hasCopiedVideoAttributes());
    return menu;
}

void SonvaleEditor::applyMoreVideoAction (int result)
{
    const auto clips = arrangerView.getSelectedVideoClips();
    if (result == 1)
        for (const auto& clip : clips)
            arrangerView.snapVideoMarkersToGrid (clip.trackId, clip.clipId);
    else if (result == 2)
        arrangerView.copyVideoAttributesFromSelection();
    else if (result == 3 && ! clips.empty())
        arrangerView.showPasteAttributesDialog (clips.front().trackId, clips.front().clipId);
}

void SonvaleEditor::showMoreVideoActionsMenu()
{
    buildMoreVideoActionsMenu().showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (&moreVideoActionsButton),
        [safe = juce::Component::SafePointer<SonvaleEditor> (this)] (int result) {
            if (safe != nullptr)
                safe->applyMoreVideoAction (result);
        });
}

void SonvaleEditor::runAutoTune()
{
    if (pianoRoll.selectedNoteIds.size() < 2 && pianoRoll.selectedTimelineAddresses.size() < 2)
        return;
    if (! pianoRoll.prepareAddressSelectedClipRepeatsForSelectedNoteMutation ("Auto Tune"))
        return;
    pianoRoll.autoTuneNotes (pianoRoll.selectedNoteIds, EditorProjectState (processor).getAutoTuneMode());
    pianoRoll.commitEditableClipProjectionIfNeeded();
}

// ---------------------------------------------------------------------------
// Edit tools, the reference audio controls and the group colours
// ---------------------------------------------------------------------------

void SonvaleEditor::installToolButtons()
{
    const auto& shortcuts = processor.getProgramServices().getShortcutManager();
    struct ToolButton
    {
        IconButton& button;
        juce::Path icon;
        const char* label;
        const char* description;
        const char* actionId;
        int tool;
    };
    const ToolButton tools[] = {
        { pointerToolButton, toolIcons::pointer(), "Pointer", "Select, move, resize notes", "tool_pointer", 1 },
        { timeSelectToolButton, ToolbarIcons::timeSelection(), "Time Select", "Select time ranges", "tool_timesel", 2 },
        { penToolButton, toolIcons::pen(), "Pen", "Draw/create notes", "tool_pen", 3 },
        { eraserToolButton, toolIcons::eraser(), "Eraser", "Delete notes on click", "tool_eraser", 4 },
        { knifeToolButton, toolIcons::knife(), "Knife", "Split notes", "tool_knife", 5 },
        { pitchBendToolButton, toolIcons::pitchBend(), "Pitch Bend", "Add/edit per-note bend points", "tool_pitchbend", 6 },
        { drawBendToolButton, toolIcons::drawBend(), "Draw Bend",
          "Freehand-draw pitch bends over notes; drag on empty space to draw a new note's bend (Ctrl = no interval snap)",
          "tool_drawbend", 17 },
    };
    for (const auto& t : tools)
    {
        setupHintedIconButton (t.button, t.icon, formatToolbarHint (t.label, t.description, t.actionId, shortcuts), false);
        t.button.onClick = [this, tool = t.tool] { selectTool (tool); };
        addAndMakeVisible (t.button);
    }
    addChildComponent (noteLoopModeButton);
    addChildComponent (vibratoToolButton);
    vibratoToolButton.onClick = [this] { selectTool (PianoRollComponent::Vibrato); };

    const ToolButton pitchTools[] = {
        { drawPitchToolButton, toolIcons::drawPitch(), "Draw Pitch", "Draw F0 pitch curve on notes", "tool_drawpitch", 7 },
        { erasePitchToolButton, toolIcons::erasePitch(), "Erase Pitch", "Erase user pitch edits", "tool_erasepitch", 8 },
        { freezePitchToolButton, toolIcons::freezePitch(), "Freeze Pitch", "Lock pitch curve sections from re-inference",
          "tool_freezepitch", 9 },
    };
    for (const auto& t : pitchTools)
    {
        setupHintedIconButton (t.button, t.icon, formatToolbarHint (t.label, t.description, t.actionId, shortcuts), false);
        t.button.onClick = [this, tool = t.tool] { selectPitchTool (tool); };
        addAndMakeVisible (t.button);
    }
    setupHintedIconButton (fillLyricsButton, toolIcons::fillLyrics(),
                           formatToolbarHint ("Fill Lyrics", "Assign lyrics to selected notes", "fill_lyrics", shortcuts),
                           false);
    fillLyricsButton.onClick = [this] {
        pianoRoll.openFillLyricsDialog();
        syncTransformDialogHighlights();
    };
    addAndMakeVisible (fillLyricsButton);

    const std::tuple<IconButton*, juce::Path, const char*, int> vocalTools[] = {
        { &vpeFormantButton, toolIcons::vpeFormant(),
          "Formant Shift \xe2\x80\x94 drag vertically on note to shift formant envelope", 11 },
        { &vpeAmplitudeButton, toolIcons::vpeAmplitude(),
          "Amplitude \xe2\x80\x94 drag to paint gain envelope, double-click to mute blob", 12 },
        { &vpeTimeButton, ToolbarIcons::vpeTime(), "Time Stretch \xe2\x80\x94 drag blob edge to stretch/compress", 13 },
        { &vpeSplitButton, toolIcons::vpeSplit(), "Split \xe2\x80\x94 click on note to split at cursor position", 14 },
        { &vpeHealButton, toolIcons::vpeHeal(), "Heal \xe2\x80\x94 click to merge with adjacent note", 15 },
        { &vpeTransitionButton, toolIcons::vpeTransition(),
          "Transition \xe2\x80\x94 drag blob boundary diamond to adjust pitch transition", 16 },
    };
    for (const auto& [button, icon, hover, tool] : vocalTools)
    {
        setupHintedIconButton (*button, icon, TRANS (juce::CharPointer_UTF8 (hover)), false);
        button->onClick = [this, tool = tool] { selectPitchTool (tool); };
        addAndMakeVisible (button);
    }

    auto& link = processor.getProgramServices().getEditorLink();
    setupHintedIconButton (referenceWaveformButton, toolIcons::referenceWaveform(),
                           formatToolbarHint ("Reference Waveform", "Toggle reference audio waveform display",
                                              "ref_waveform", shortcuts),
                           false);
    referenceWaveformButton.setToggleState (true, juce::dontSendNotification);
    referenceWaveformButton.onClick = [this, &link] {
        const bool on = ! link.referenceWaveformShown.load();
        link.referenceWaveformShown.store (on);
        pianoRoll.showReferenceWaveform = on;
        referenceWaveformButton.setToggleState (on, juce::dontSendNotification);
        pianoRoll.repaint();
        if (auxPianoRollShown)
            auxPianoRoll.repaint();
    };
    addAndMakeVisible (referenceWaveformButton);

    referenceVolumeSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    referenceVolumeSlider.setRange (0.0, 1.0, 0.01);
    referenceVolumeSlider.setSkewFactor (1.7032);
    referenceVolumeSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    referenceVolumeSlider.setDoubleClickReturnValue (true, 0.5);
    referenceVolumeSlider.formatter = KnobFormatters::decibels();
    referenceVolumeSlider.setColour (juce::Slider::trackColourId, ColorPalette::surfaceActive);
    referenceVolumeSlider.setColour (juce::Slider::backgroundColourId, ColorPalette::surfaceButton);
    referenceVolumeSlider.setColour (juce::Slider::thumbColourId, ColorPalette::textPrimary);
    referenceVolumeSlider.setTooltip (TRANS ("Reference audio volume"));
    referenceVolumeSlider.onValueChange = [this, &link] {
        link.referenceVolume.store ((float) juce::jlimit (0.0, 1.0, referenceVolumeSlider.getValue()));
    };
    // Asynchronous on purpose: every new editor writes 0.5, also when the slider already shows it.
    referenceVolumeSlider.setValue (0.5, juce::sendNotificationAsync);
    addAndMakeVisible (referenceVolumeSlider);

    applyGroupColours();
}

void SonvaleEditor::applyGroupColours()
{
    for (const auto& [colour, buttons] : toolbarGroupColours())
        for (auto member : buttons)
            (this->*member).setGroupColour (juce::Colour (colour));
}

const std::vector<std::pair<juce::uint32, std::vector<IconButton SonvaleEditor::*>>>& SonvaleEditor::toolbarGroupColours()
{
    using E = SonvaleEditor;
    static const std::vector<std::pair<juce::uint32, std::vector<IconButton E::*>>> table = {
        { 0xff3fb6b0u, { &E::musicalTypingButton, &E::stepInputButton, &E::circleOfFifthsButton, &E::scoreViewButton,
                         &E::chordPanelButton, &E::jiChordButton } },
        { 0xffd39a3eu, { &E::pointerToolButton, &E::timeSelectToolButton, &E::penToolButton, &E::eraserToolButton,
                         &E::knifeToolButton, &E::pitchBendToolButton, &E::drawBendToolButton, &E::vpeFormantButton,
                         &E::vpeAmplitudeButton, &E::vpeTimeButton, &E::vpeSplitButton, &E::vpeHealButton,
                         &E::vpeTransitionButton } },
        { 0xff5fbf6au, { &E::arpeggioButton, &E::strumButton, &E::humanizeButton, &E::generativeButton,
                         &E::joinNotesButton, &E::consolidateButton, &E::splitNotesButton, &E::voicingSpreadButton,
                         &E::moreTransformsButton } },
        { 0xff9b7fe0u, { &E::aiToolsButton } },
        { 0xffc76aa6u, { &E::detectBeatsButton, &E::stretchToBpmButton, &E::beatMarkersButton, &E::videoTransitionButton,
                         &E::speedRampButton, &E::moreVideoActionsButton, &E::rippleTrimButton, &E::rollEditButton,
                         &E::slipButton, &E::slideButton } },
        { 0xff5b8dd9u, { &E::swingButton, &E::quantizeButton, &E::legatoButton, &E::doubleLengthButton,
                         &E::halveLengthButton, &E::reverseButton } },
        { 0xff8a8f99u, { &E::referenceWaveformButton } },
        { 0xffa9c249u, { &E::drawPitchToolButton, &E::erasePitchToolButton, &E::freezePitchToolButton,
                         &E::fillLyricsButton } },
        { 0xff9b78d4u, { &E::linkButton, &E::autoTuneButton, &E::perfectHarmonyButton, &E::rootPathTuneButton,
                         &E::chainMastersButton, &E::chainRetuneButton } },
    };
    return table;
}

void SonvaleEditor::selectTool (int t)
{
    using R = PianoRollComponent;
    if (pianoRoll.currentTool == R::Vibrato)
    {
        if (t == R::Vibrato)
        {
            pianoRoll.setMouseCursor (pianoRoll.vibratoCursor);
            pianoRoll.repaint();
            syncToolButtons();
            return;
        }
        if (pianoRoll.vibratoNoteId >= 0)
            pianoRoll.commitVibrato();
    }
    pianoRoll.currentTool = (R::Tool) t;
    switch (t)
    {
        case R::Pointer: pianoRoll.setMouseCursor (juce::MouseCursor::NormalCursor); break;
        case R::TimeSelect: pianoRoll.setMouseCursor (juce::MouseCursor::IBeamCursor); break;
        case R::Pen: pianoRoll.setMouseCursor (pianoRoll.penCursor); break;
        case R::Eraser:
        case R::ErasePitch: pianoRoll.setMouseCursor (pianoRoll.eraserCursor); break;
        case R::Knife: pianoRoll.setMouseCursor (pianoRoll.knifeCursor); break;
        case R::PitchBend: pianoRoll.setMouseCursor (pianoRoll.pitchBendCursor); break;
        case R::DrawPitch:
        case R::DrawBend: pianoRoll.setMouseCursor (juce::MouseCursor::CrosshairCursor); break;
        case R::FreezePitch: pianoRoll.setMouseCursor (juce::MouseCursor::PointingHandCursor); break;
        case R::Vibrato: pianoRoll.setMouseCursor (pianoRoll.vibratoCursor); break;
        default: break;
    }
    pianoRoll.repaint();

    // The clip lane and the arranger know the four shared tools; the piano roll's others leave the arranger's.
    if (t >= R::TimeSelect && t <= R::Knife)
    {
        const int shared = t - 1;
        if (clipLane.tool != shared)
        {
            clipLane.tool = shared;
            clipLane.setMouseCursor (shared == 1   ? juce::MouseCursor (juce::MouseCursor::IBeamCursor)
                                     : shared == 2 ? clipLane.pencilCursor
                                     : shared == 3 ? clipLane.eraserCursor
                                                   : clipLane.knifeCursor);
        }
        if (arrangerView.tool != shared)
        {
            arrangerView.tool = shared;
            arrangerView.setMouseCursor (shared == 1   ? juce::MouseCursor (juce::MouseCursor::IBeamCursor)
                                         : shared == 2 ? arrangerView.pencilCursor
                                         : shared == 3 ? arrangerView.eraserCursor
                                                       : arrangerView.knifeCursor);
        }
        arrangerView.repaint();
    }
    else
    {
        if (clipLane.tool != 0)
        {
            clipLane.tool = 0;
            clipLane.setMouseCursor (juce::MouseCursor::NormalCursor);
        }
        if (t == R::Pointer && arrangerView.tool != 0)
        {
            arrangerView.tool = 0;
            arrangerView.setMouseCursor (juce::MouseCursor::NormalCursor);
            arrangerView.repaint();
        }
    }
    syncToolButtons();
}

void SonvaleEditor::selectPitchTool (int t)
{
    using R = PianoRollComponent;
    if (pianoRoll.currentTool == R::Vibrato && pianoRoll.vibratoNoteId >= 0)
        pianoRoll.commitVibrato();
    pianoRoll.currentTool = (R::Tool) t;
    if (t == R::DrawPitch)
        pianoRoll.setMouseCursor (juce::MouseCursor::CrosshairCursor);
    else if (t == R::ErasePitch)
        pianoRoll.setMouseCursor (pianoRoll.eraserCursor);
    else if (t == R::FreezePitch)
        pianoRoll.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    pianoRoll.repaint();
    syncToolButtons();
}

void SonvaleEditor::syncToolButtons()
{
    using R = PianoRollComponent;
    const std::pair<IconButton*, int> buttons[] = {
        { &pointerToolButton, R::Pointer },        { &timeSelectToolButton, R::TimeSelect },
        { &penToolButton, R::Pen },                { &eraserToolButton, R::Eraser },
        { &knifeToolButton, R::Knife },            { &pitchBendToolButton, R::PitchBend },
        { &drawBendToolButton, R::DrawBend },      { &vibratoToolButton, R::Vibrato },
        { &drawPitchToolButton, R::DrawPitch },    { &erasePitchToolButton, R::ErasePitch },
        { &freezePitchToolButton, R::FreezePitch }, { &vpeFormantButton, R::VpeFormant },
        { &vpeAmplitudeButton, R::VpeAmplitude },  { &vpeTimeButton, R::VpeTime },
        { &vpeSplitButton, R::VpeSplit },          { &vpeHealButton, R::VpeHeal },
        { &vpeTransitionButton, R::VpeTransition },
    };
    if (arrangerViewShown)
    {
        // The arranger's edit mode picks among the first five; the rest are off.
        const int mode = arrangerView.tool;
        int index = 0;
        for (const auto& entry : buttons)
            entry.first->setToggleState (index++ == mode && mode >= 0 && mode <= 4, juce::dontSendNotification);
    }
    else
    {
        for (auto [button, tool] : buttons)
            button->setToggleState (pianoRoll.currentTool == tool, juce::dontSendNotification);
    }

    // The lane panels edit with the tool of the view above them: the arranger's
    // edit mode, else the roll's Time Select, Pen, Eraser or Knife, else Pointer.
    const auto laneTool = [] (int rollTool) {
        return rollTool >= R::TimeSelect && rollTool <= R::Knife ? (MidiCCLanePanel::Tool) (rollTool - 1)
                                                                  : MidiCCLanePanel::Pointer;
    };
    const auto arrangerTool = [this] {
        const int m = arrangerView.tool;
        return m >= 1 && m <= 4 ? (MidiCCLanePanel::Tool) m : MidiCCLanePanel::Pointer;
    };
    const std::pair<MidiCCLanePanel*, MidiCCLanePanel::Tool> panels[] = {
        { &ccLanePanel, arrangerViewShown ? arrangerTool() : laneTool (pianoRoll.currentTool) },
        { &auxCcLanePanel, arrangerViewShown ? arrangerTool() : laneTool (auxPianoRoll.currentTool) },
    };
    for (auto [panel, tool] : panels)
        if (panel->currentTool != tool)
        {
            panel->setTool (tool);
            panel->repaint();
        }
}
