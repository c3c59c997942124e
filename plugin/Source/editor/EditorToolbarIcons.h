#pragma once

// The toolbar's inline icons, each in the 16 x 16 box the toolbar icons share,
// built where they are drawn from (EditorToolbarIcons.cpp).

#include <juce_graphics/juce_graphics.h>

namespace editortoolbar::icons
{
juce::Path arrow (bool up);
juce::Path chainLinks();
juce::Path zigZag();
juce::Path ghost();
juce::Path labelTag();
juce::Path threeBars();
juce::Path trayDown();
juce::Path bakeBox();
juce::Path folderTab();
juce::Path waveLine();
juce::Path screenPlay();
juce::Path shoppingBag();
juce::Path stepKeys();
juce::Path keyboardNote();
juce::Path concentric();
juce::Path staffNote();
juce::Path latticeTriangle();
juce::Path stackedBars();
juce::Path circleTriangle();
juce::Path squaresArc();
juce::Path figureTwo (float x);
juce::Path crossTwo();
juce::Path divideTwo();
juce::Path arrowLeft();
juce::Path staircase();
juce::Path strumCurve();
juce::Path jagged();
juce::Path star4 (float cx, float cy, float r);
juce::Path arrowsTogether();
juce::Path glideJoin();
juce::Path barArrowsOut();
juce::Path offsetBars();
juce::Path threeDots();
juce::Path sparkles();
juce::Path tuningFork();
juce::Path diamondCircles();
juce::Path rootPath();
juce::Path threeOvals();
juce::Path retuneArcs();
juce::Path transitionRects();
juce::Path speedRamp();
juce::Path rippleTrim();
juce::Path rollEdit();
juce::Path slipIcon();
juce::Path slideIcon();
} // namespace editortoolbar::icons

// The edit-tool row's icons, at the vertices the tool row is drawn with.
namespace editortoolbar::toolIcons
{
juce::Path pointer();
juce::Path pen();
juce::Path eraser();
juce::Path knife();
juce::Path pitchBend();
juce::Path drawBend();
juce::Path drawPitch();
juce::Path erasePitch();
juce::Path freezePitch();
juce::Path fillLyrics();
juce::Path vpeFormant();
juce::Path vpeAmplitude();
juce::Path vpeSplit();
juce::Path vpeHeal();
juce::Path vpeTransition();
juce::Path referenceWaveform();
} // namespace editortoolbar::toolIcons
