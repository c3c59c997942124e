// The note-loop regions and the clip-loop target, painted alone onto a clear
// image and read back by pixel: the boxes of a loop's body, repetitions and
// octave repeats with the crossfade ramps, the dimming off the edited track,
// the track filter; which pass of a looping MIDI clip the gesture of the
// moment writes into (pen hover, dragged instance, resize, creation,
// projection) and how it is drawn.

#include "RollGestureRig.h"

#include "theme/ColorPalette.h"

#include <functional>

namespace
{
using rolltest::RollRig;

constexpr int loopArgb = 0xff00bfff;

// One layer drawn over `area` of the roll onto a clear image.
juce::Image drawLayer (juce::Rectangle<int> area, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
    juce::Graphics g (image);
    g.setOrigin (-area.getPosition());
    g.reduceClipRegion (area);
    draw (g);
    return image;
}

// The pixel at roll coordinates of an image drawn over `area`.
juce::Colour at (const juce::Image& image, juce::Rectangle<int> area, int x, int y)
{
    return image.getPixelAt (x - area.getX(), y - area.getY());
}

int alphaAt (const juce::Image& image, juce::Rectangle<int> area, int x, int y)
{
    return at (image, area, x, y).getAlpha();
}

bool isClear (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

// A loop over beats 2..4 and pitches 64..60 around one note of its own.
struct RegionRig : RollRig
{
    explicit RegionRig (int tracks = 1, int trackId = 0) : RollRig (tracks)
    {
        member = zibrotest::addStoredNote (*p, 62, 2.0f, 1.0f, trackId).id;
        loopId = notes().createNoteLoop (2.0f, 4.0f, 64.0f, 60.0f, trackId);
    }
    void set (const std::function<void (Sonvale::NoteLoop&)>& change)
    {
        const auto held = notes().lockNotes();
        change (*notes().findLoopById (loopId));
    }
    juce::Rectangle<int> area { 0, 0, 600, 0 };
    juce::Image paintLoops (std::optional<std::vector<Sonvale::Note>> snapshot = std::nullopt)
    {
        area = { 0, roll->midiNoteToY (90), 600, 60 * 27 };
        const auto notes = snapshot ? *snapshot : p->getNotesAndLinks().getTimelineNotes();
        return drawLayer (area, [&] (juce::Graphics& g) { roll->drawNoteLoopRegions (g, *p, notes); });
    }
    // The centre of box (repetition i, octave v).
    juce::Point<int> centre (int i, int v) const
    {
        return { roll->beatToX (3.0f + 2.0f * (float) i), roll->midiNoteToY (62 + 12 * v) + 13 };
    }
    int member = -1, loopId = -1;
};

int expected (float alpha) { return juce::roundToInt (alpha * 255.0f); }
// The alpha of `top` drawn over `below`.
float over (float top, float below) { return top + below * (1.0f - top); }

// Whether a pixel has the hue of `colour` (its stored form is premultiplied, so not exactly).
bool sameHue (juce::Colour pixel, juce::Colour colour)
{
    const auto p = pixel.withAlpha (1.0f), c = colour.withAlpha (1.0f);
    return std::abs (p.getRed() - c.getRed()) <= 12 && std::abs (p.getGreen() - c.getGreen()) <= 12
           && std::abs (p.getBlue() - c.getBlue()) <= 12;
}

TEST (PianoRollLoopRegions, OneRepetitionOctaveUpAndDownGiveSixBoxesWithRampsOnTheBodyRow)
{
    RegionRig r;
    r.notes().setLoopRepetitions (r.loopId, 1);
    r.notes().setLoopVerticalReps (r.loopId, 1, 1);
    r.notes().setLoopCrossfade (r.loopId, 0.5f);
    const auto image = r.paintLoops();
    auto centreAlpha = [&] (int i, int v)
    {
        const auto c = r.centre (i, v);
        return alphaAt (image, r.area, c.x, c.y);
    };
    EXPECT_NEAR (centreAlpha (0, 0), expected (0.08f), 1) << "the body";
    for (const auto& [i, v] : { std::pair { 1, 0 }, { 0, 1 }, { 1, 1 }, { 0, -1 }, { 1, -1 } })
        EXPECT_NEAR (centreAlpha (i, v), expected (0.05f), 1) << "box " << i << "," << v;
    EXPECT_EQ (centreAlpha (2, 0), 0) << "no third column";
    EXPECT_EQ (centreAlpha (0, 2), 0) << "no second octave";
    EXPECT_TRUE (sameHue (at (image, r.area, r.centre (0, 0).x, r.centre (0, 0).y), juce::Colour ((juce::uint32) loopArgb)));

    // The ramp: half a beat into the repetition on the body's row, not above or below.
    const int rampX = r.roll->beatToX (4.0f) + 6, rampY = r.roll->midiNoteToY (64) + 3;
    EXPECT_GT (alphaAt (image, r.area, rampX, rampY), expected (0.05f) + 20);
    EXPECT_NEAR (alphaAt (image, r.area, rampX, rampY + 12 * 27), expected (0.05f), 1);
    EXPECT_NEAR (alphaAt (image, r.area, r.roll->beatToX (4.0f) + 40, rampY), expected (0.05f), 1) << "past the ramp";

    // A repetition's outline is dashed: along its top edge some pixels carry the dash, some only the fill.
    int dashed = 0, gaps = 0;
    const int topRow = r.roll->midiNoteToY (64);
    for (int x = r.roll->beatToX (4.0f) + 40; x < r.roll->beatToX (6.0f) - 3; ++x)
        (alphaAt (image, r.area, x, topRow) > expected (0.05f) + 20 ? dashed : gaps)++;
    EXPECT_GT (dashed, 10);
    EXPECT_GT (gaps, 10);
    // The body's outline is solid.
    for (int x = r.roll->beatToX (2.0f) + 2; x < r.roll->beatToX (4.0f) - 2; ++x)
        ASSERT_NEAR (alphaAt (image, r.area, x, topRow), expected (over (0.5f, 0.08f)), 2) << x;
}

TEST (PianoRollLoopRegions, NothingForAnEmptySpanAndTheBodyAloneWithoutRepetitions)
{
    RegionRig r;
    r.notes().setLoopCrossfade (r.loopId, 0.5f);
    auto image = r.paintLoops();
    EXPECT_NEAR (alphaAt (image, r.area, r.centre (0, 0).x, r.centre (0, 0).y), expected (0.08f), 1);
    EXPECT_EQ (alphaAt (image, r.area, r.roll->beatToX (4.0f) + 6, r.roll->midiNoteToY (64) + 3), 0)
        << "a crossfade needs a repetition";
    r.set ([] (Sonvale::NoteLoop& l) { l.endBeat = l.startBeat; });
    EXPECT_TRUE (isClear (r.paintLoops()));
    r.set ([] (Sonvale::NoteLoop& l) { l.endBeat = l.startBeat - 1.0f; });
    EXPECT_TRUE (isClear (r.paintLoops()));
}

TEST (PianoRollLoopRegions, FractionalPitchesCoverTheWholeRowsBetween)
{
    RegionRig r;
    r.set ([] (Sonvale::NoteLoop& l) { l.yTop = 63.4f; l.yBottom = 60.6f; });
    const auto image = r.paintLoops();
    const int x = r.roll->beatToX (3.0f);
    EXPECT_GT (alphaAt (image, r.area, x, r.roll->midiNoteToY (64) + 13), 0) << "ceil of the top";
    EXPECT_GT (alphaAt (image, r.area, x, r.roll->midiNoteToY (60) + 13), 0) << "floor of the bottom";
    EXPECT_EQ (alphaAt (image, r.area, x, r.roll->midiNoteToY (65) + 13), 0);
    EXPECT_EQ (alphaAt (image, r.area, x, r.roll->midiNoteToY (59) + 13), 0);
}

TEST (PianoRollLoopRegions, ALoopOffTheEditedTrackIsDrawnAtAQuarter)
{
    RegionRig r (2, 1);
    r.notes().setLoopRepetitions (r.loopId, 1);
    r.roll->setLocalSelectedTrack (0);
    auto image = r.paintLoops();
    EXPECT_NEAR (alphaAt (image, r.area, r.centre (0, 0).x, r.centre (0, 0).y), expected (0.02f), 1);
    EXPECT_NEAR (alphaAt (image, r.area, r.centre (1, 0).x, r.centre (1, 0).y), expected (0.0125f), 1);
    const int topRow = r.roll->midiNoteToY (64);
    EXPECT_NEAR (alphaAt (image, r.area, r.roll->beatToX (3.0f), topRow), expected (over (0.125f, 0.02f)), 1)
        << "body outline";

    r.roll->selectedLoopId = r.loopId;
    image = r.paintLoops();
    EXPECT_NEAR (alphaAt (image, r.area, r.centre (0, 0).x, r.centre (0, 0).y), expected (0.25f * 0.15f), 1);
    EXPECT_NEAR (alphaAt (image, r.area, r.roll->beatToX (3.0f), topRow + 1), expected (over (0.2f, 0.0375f)), 1)
        << "the selected outline is two pixels";

    r.roll->multiTrackMode = true;
    image = r.paintLoops();
    EXPECT_NEAR (alphaAt (image, r.area, r.centre (0, 0).x, r.centre (0, 0).y), expected (0.15f), 1);
    r.roll->multiTrackMode = false;
    r.roll->setLocalSelectedTrack (1);
    image = r.paintLoops();
    EXPECT_NEAR (alphaAt (image, r.area, r.centre (1, 0).x, r.centre (1, 0).y), expected (0.05f), 1);
}

TEST (PianoRollLoopRegions, TheTrackFilterHidesLoopsWithoutAShownMember)
{
    RegionRig r (2, 1);
    const auto c = r.centre (0, 0);
    struct Case
    {
        const char* what;
        bool filterOn;
        std::set<int> shown;
        bool emptySnapshot;
        bool drawn;
    } cases[] = {
        { "filter off", false, {}, false, true },
        { "filter off, members gone", false, {}, true, true },
        { "member's track shown", true, { 1 }, false, true },
        { "member's track filtered out", true, { 0 }, false, false },
        { "member no longer on the timeline", true, { 1 }, true, false },
    };
    for (const auto& k : cases)
    {
        if (k.filterOn)
            r.roll->setTrackFilter (k.shown);
        else
            r.roll->clearTrackFilter();
        const auto image = k.emptySnapshot ? r.paintLoops (std::vector<Sonvale::Note>()) : r.paintLoops();
        EXPECT_EQ (alphaAt (image, r.area, c.x, c.y) > 0, k.drawn) << k.what;
    }
}

// --- the clip-loop target ---

// A looping clip on track 0: four passes of 4 beats from beat 8, its loop window the first 4 beats.
struct TargetRig : RollRig
{
    std::vector<int> clipNotes;
    TargetRig()
    {
        rolltest::addLoopingClip (*p, 0, 1, 8.0f, 4.0f, 4, { 60, 62 }, &clipNotes);
        roll->currentTool = PianoRollComponent::Pen;
        roll->mouseInside = true;
    }
    void hoverAtBeat (float beat) { roll->lastMousePosition = { roll->beatToX (beat), 300 }; }
};

TEST (PianoRollLoopRegions, ThePenOverARepeatedPassMarksItAndTheWindowItPlays)
{
    TargetRig r;
    r.hoverAtBeat (17.0f); // in the third pass
    auto t = r.roll->getClipLoopTargetHighlight();
    ASSERT_TRUE (t.has_value());
    EXPECT_EQ (t->trackId, 0);
    EXPECT_EQ (t->clipId, 1);
    EXPECT_EQ (t->repeatIndex, 2);
    EXPECT_FLOAT_EQ (t->passStartBeat, 16.0f);
    EXPECT_FLOAT_EQ (t->passEndBeat, 20.0f);
    EXPECT_FLOAT_EQ (t->sourceStartBeat, 8.0f);
    EXPECT_FLOAT_EQ (t->sourceEndBeat, 12.0f);
    EXPECT_FALSE (t->outlineOnly);

    const juce::Rectangle<int> area (0, 100, 1200, 400);
    auto image = drawLayer (area, [&] (juce::Graphics& g) { r.roll->drawClipLoopTargetHighlight (g); });
    const int passX = r.roll->beatToX (18.0f), sourceX = r.roll->beatToX (10.0f);
    EXPECT_NEAR (alphaAt (image, area, passX, 300), expected (0.10f), 1);
    EXPECT_NEAR (alphaAt (image, area, sourceX, 300), expected (0.055f), 1);
    const auto bar = at (image, area, r.roll->beatToX (16.0f) + 20, 100 + 6);
    EXPECT_TRUE (sameHue (bar, ColorPalette::accentCyan));
    EXPECT_NEAR (bar.getAlpha(), expected (over (0.9f, 0.10f)), 1);
    const auto goldBar = at (image, area, sourceX, 100 + 13);
    EXPECT_TRUE (sameHue (goldBar, ColorPalette::accentGold));
    EXPECT_NEAR (goldBar.getAlpha(), expected (over (0.9f, 0.055f)), 1);
    EXPECT_EQ (alphaAt (image, area, r.roll->beatToX (14.0f), 300), 0) << "the pass between stays clear";
    // The source window's dashes on its left column: dash, then gap.
    const int left = r.roll->beatToX (8.0f);
    EXPECT_GT (alphaAt (image, area, left, 100 + 1 + 3), expected (0.3f));
    EXPECT_LT (alphaAt (image, area, left, 100 + 1 + 9), expected (0.3f));

    // Over the first pass: only the cyan column, no gold bar.
    r.hoverAtBeat (9.0f);
    t = r.roll->getClipLoopTargetHighlight();
    ASSERT_TRUE (t.has_value());
    EXPECT_EQ (t->repeatIndex, 0);
    image = drawLayer (area, [&] (juce::Graphics& g) { r.roll->drawClipLoopTargetHighlight (g); });
    EXPECT_NEAR (alphaAt (image, area, sourceX, 300), expected (0.07f), 1);
    EXPECT_FALSE (sameHue (at (image, area, sourceX, 100 + 13), ColorPalette::accentGold));

    // Past the clip, or with the pen away or busy: nothing.
    r.hoverAtBeat (30.0f);
    EXPECT_FALSE (r.roll->getClipLoopTargetHighlight().has_value());
    r.hoverAtBeat (17.0f);
    r.roll->mouseInside = false;
    EXPECT_FALSE (r.roll->getClipLoopTargetHighlight().has_value());
    r.roll->mouseInside = true;
    r.roll->currentTool = PianoRollComponent::Pointer;
    EXPECT_FALSE (r.roll->getClipLoopTargetHighlight().has_value());
}

TEST (PianoRollLoopRegions, TheTargetOfEachGestureAndItsFallbacks)
{
    TargetRig r;
    auto& roll = *r.roll;
    const auto pass = [&] { return roll.getClipLoopTargetHighlight().value_or (PianoRollComponent::ClipLoopTargetHighlight { -1, -1, -1 }).repeatIndex; };
    r.hoverAtBeat (13.0f); // the pen's pass is 1, so each rule below shows when it wins

    // A creation drag: the pass under its anchor.
    roll.noteCreateDragActive = true;
    roll.dragAnchorOriginalStart = 21.0f;
    EXPECT_EQ (pass(), 3);
    roll.dragAnchorOriginalStart = 40.0f;
    EXPECT_EQ (pass(), -1) << "outside every pass: none, the later rules are not tried";
    roll.noteCreateDragActive = false;

    // A dragged instance whose pass is gone: the pass of its start.
    auto stray = zibrotest::addStoredNote (*r.p, 60, 17.5f, 0.5f);
    {
        const auto held = r.notes().lockNotes();
        auto* n = r.notes().findNoteForEdit (stray.id);
        n->fromClipId = 1;
        n->fromClipRepeatIndex = 9;
    }
    r.notes().markNoteLinkDataChanged (false);
    roll.noteMoveAnchorNoteId = stray.id;
    EXPECT_EQ (pass(), 2);
    // Its clip gone: the resize note, then the pen.
    {
        const auto held = r.notes().lockNotes();
        r.notes().findNoteForEdit (stray.id)->fromClipId = 77;
    }
    r.notes().markNoteLinkDataChanged (false);
    // The resize of a note standing in for the instance of pass 3 (as a linked scratch note does).
    const auto standIn = zibrotest::addStoredNote (*r.p, 60, 20.0f, 0.5f);
    {
        const auto held = r.notes().lockNotes();
        auto* n = r.notes().findNoteForEdit (standIn.id);
        n->fromClipId = 1;
        n->fromClipRepeatIndex = 3;
    }
    r.notes().markNoteLinkDataChanged (false);
    roll.resizeNoteId = standIn.id;
    EXPECT_EQ (pass(), 3);
    roll.resizeNoteId = -1;
    EXPECT_EQ (pass(), 1);
    // A plain note being moved: the pen.
    roll.noteMoveAnchorNoteId = zibrotest::addStoredNote (*r.p, 50, 0.0f).id;
    EXPECT_EQ (pass(), 1);
    roll.noteMoveAnchorNoteId = -1;

    // A standing projection: its clip's first pass in outline, and nothing else even when its clip is gone.
    roll.editableProjectionTrackId = 0;
    roll.editableProjectionClipId = 1;
    auto t = roll.getClipLoopTargetHighlight();
    ASSERT_TRUE (t.has_value());
    EXPECT_EQ (t->repeatIndex, 0);
    EXPECT_TRUE (t->outlineOnly);
    const juce::Rectangle<int> area (0, 100, 1200, 400);
    const auto image = drawLayer (area, [&] (juce::Graphics& g) { roll.drawClipLoopTargetHighlight (g); });
    EXPECT_EQ (alphaAt (image, area, roll.beatToX (10.0f), 300), 0) << "no fill";
    EXPECT_GT (alphaAt (image, area, roll.beatToX (8.0f), 300), expected (0.3f)) << "the outline";
    roll.editableProjectionClipId = 55;
    EXPECT_EQ (pass(), -1);
}

TEST (PianoRollLoopRegions, AudioClipsAndEmptyClipsAreNeverTargets)
{
    TargetRig r;
    {
        auto& clips = r.p->getTrackSettings().getTracksForEdit()[0].clips;
        clips[0].kind = Sonvale::Clip::kindAudio;
        Sonvale::Clip empty;
        empty.id = 2;
        empty.kind = Sonvale::Clip::kindMidi;
        empty.startBeat = 30.0f;
        empty.lengthBeats = 0.0f;
        clips.push_back (empty);
    }
    for (const float beat : { 9.0f, 17.0f, 30.0f })
    {
        r.hoverAtBeat (beat);
        EXPECT_FALSE (r.roll->getClipLoopTargetHighlight().has_value()) << beat;
    }
    EXPECT_FALSE (r.roll->findClipLoopTargetByClipId (0, 1, 0, 9.0f).has_value());
    EXPECT_FALSE (r.roll->findClipLoopTargetAtBeat (9.0f, 42).has_value()) << "no such track";
}

TEST (PianoRollLoopRegions, DashedRectanglesDashEveryEdge)
{
    RollRig r;
    const juce::Rectangle<int> area (0, 0, 60, 40);
    const auto image = drawLayer (area, [&] (juce::Graphics& g)
    {
        g.setColour (juce::Colours::white);
        r.roll->drawDashedRectangle (g, 5.0f, 5.0f, 30.0f, 20.0f, 7.0f, 5.0f);
    });
    // Dashes of 7 from 5, 17, 29 (the last cut at the width) along both rows and columns.
    for (const int y : { 5, 25 })
    {
        EXPECT_GT (alphaAt (image, area, 8, y), 200);
        EXPECT_EQ (alphaAt (image, area, 14, y), 0);
        EXPECT_GT (alphaAt (image, area, 20, y), 200);
    }
    for (const int x : { 5, 35 })
    {
        EXPECT_GT (alphaAt (image, area, x, 8), 200);
        EXPECT_EQ (alphaAt (image, area, x, 14), 0);
        EXPECT_GT (alphaAt (image, area, x, 20), 200);
    }
    EXPECT_EQ (alphaAt (image, area, 20, 15), 0) << "only the outline";
}
} // namespace
