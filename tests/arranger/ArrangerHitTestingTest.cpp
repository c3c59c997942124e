// What lies under the pointer in the arranger, the cursor and hint every
// hover picks by tool, trim mode and zone, and the tooltip through the
// interface translation table.

#include "ArrangerRig.h"

#include "support/NoteBuilders.h"

#include <gtest/gtest.h>

namespace
{
using arrangertest::ArrangerRig;
using Zone = HitZone;

// Lane 0 (rows 0..47, band 3..45): clip 1 at beats 2..6, clip 2 ten pixels wide
// at beat 10, a free-note group at beats 40..42. Lane 1 (rows 48..95): clip 3
// at 20..32 looping three times over 4 beats, audio clips 5 (43..47) and 4
// (40..44) overlapping at 43..44.
struct HitRig : ArrangerRig
{
    HitRig() : ArrangerRig (2)
    {
        addClip (0, 1, 2.0f, 4.0f).name = "Lead";
        // At 54 px a beat this is exactly 10 px, x 540 to 549, too narrow for its two edge zones
        // to lie side by side.
        addClip (0, 2, 10.0f, 10.0f / 54.0f);
        auto& looping = addClip (1, 3, 20.0f, 12.0f);
        // Three passes of 4 beats fill the 12, which puts the inner boundaries at beats 24 and 28.
        looping.loopCount = 3;
        looping.loopLengthBeats = 4.0f;
        // The incoming clip first in track order: hover over the overlap hits it.
        addClip (1, 5, 43.0f, 4.0f, Sonvale::Clip::kindAudio).audioFilePath = "/tmp/b.wav";
        addClip (1, 4, 40.0f, 4.0f, Sonvale::Clip::kindAudio).audioFilePath = "/tmp/a.wav";
        // The two notes meet at beat 41 and so form one group from 40 to 42.
        zibrotest::addStoredNote (*p, 60, 40.0f, 1.0f, tracks()[0].id);
        zibrotest::addStoredNote (*p, 64, 41.0f, 1.0f, tracks()[0].id);
        // The height is exactly two 48 px lanes, and the width reaches past beat 60, which the
        // tests use as empty space.
        view->setSize (4000, 96);
    }
    int x (float beat) const { return (int) std::round (beat * 54.0f); }
};

TEST (ArrangerHitTest, ZonesOfClipsLoopsAndGroups)
{
    HitRig r;
    struct Case
    {
        const char* name;
        int x, y;
        int clipId;
        bool freeMidi;
        Zone zone;
        int boundary;
    };
    const int clip2 = r.x (10.0f);
    // Edge and boundary zones reach at least 6 px. In the 10 px clip the pixel at offset 6 is
    // close to both ends and goes to the left edge; from offset 7 on it is the right one. Where
    // the last loop ends, at beat 32, the clip's right edge answers, not a loop boundary. Clips
    // leave the outer 3 px of a lane free, but a free-note group is still hit there.
    const Case cases[] = {
        { "6 px inside the left edge", r.x (2) + 6, 20, 1, false, Zone::leftEdge, 1 },
        { "8 px inside is the body", r.x (2) + 8, 20, 1, false, Zone::body, 1 },
        { "6 px inside the right edge", r.x (6) - 6, 20, 1, false, Zone::rightEdge, 1 },
        { "a 10 px clip: its 7th px is still left", clip2 + 6, 20, 2, false, Zone::leftEdge, 1 },
        { "a 10 px clip: the 8th px is right", clip2 + 7, 20, 2, false, Zone::rightEdge, 1 },
        { "a 10 px clip: the last px is right", clip2 + 9, 20, 2, false, Zone::rightEdge, 1 },
        { "loop boundary 1 at beat 24", r.x (24) + 6, 70, 3, false, Zone::loopBoundary, 1 },
        { "loop boundary 2 at beat 28", r.x (28) - 6, 70, 3, false, Zone::loopBoundary, 2 },
        { "between boundaries is the body", r.x (26), 70, 3, false, Zone::body, 1 },
        { "the end at beat 32 is the right edge", r.x (32) - 1, 70, 3, false, Zone::rightEdge, 1 },
        { "top 3 px of a lane over a clip: no clip", r.x (4), 2, -1, false, Zone::none, 1 },
        { "the band's first row is the clip", r.x (4), 3, 1, false, Zone::body, 1 },
        { "bottom 3 px of a lane over a clip: no clip", r.x (4), 46, -1, false, Zone::none, 1 },
        { "top 3 px over a group: the group", r.x (41), 1, -1, true, Zone::body, 1 },
        { "empty lane space", r.x (60), 20, -1, false, Zone::none, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto hit = r.view->classifyHit (c.x, c.y);
        EXPECT_EQ (hit.clipId, c.clipId);
        EXPECT_EQ (hit.isFreeMidi, c.freeMidi);
        EXPECT_EQ (hit.zone, c.zone);
        // The index stays at 1 unless a loop boundary is hit, so 1 alone does not mean that a
        // boundary was found; check the zone as well.
        EXPECT_EQ (hit.loopBoundaryIndex, c.boundary);
        // A track id comes only with a clip or a group. Over an empty part of a lane it is -1,
        // although the pointer is on a track.
        EXPECT_EQ (hit.trackId >= 0, c.clipId >= 0 || c.freeMidi);
    }
}

TEST (ArrangerHitTest, AHitCarriesTheClipsRectangleAndLoopCount)
{
    HitRig r;
    // The point is in the second loop pass, but the hit describes the whole clip: all 12 beats,
    // not the 4 of one pass. Lane 1 starts at y 48, so the rectangle begins at 48 + 3 = 51 and is
    // 48 - 6 = 42 high.
    const auto hit = r.view->classifyHit (r.x (26), 70);
    EXPECT_EQ (hit.trackId, r.tracks()[1].id);
    EXPECT_EQ (hit.loopCount, 3);
    EXPECT_FLOAT_EQ (hit.startBeat, 20.0f);
    EXPECT_FLOAT_EQ (hit.lengthBeats, 12.0f);
    EXPECT_FLOAT_EQ (hit.x, 20.0f * 54.0f);
    EXPECT_FLOAT_EQ (hit.y, 51.0f);
    EXPECT_FLOAT_EQ (hit.width, 12.0f * 54.0f);
    EXPECT_FLOAT_EQ (hit.height, 42.0f);
    const auto group = r.view->classifyHit (r.x (41), 10);
    // A group's range runs from the start of its first note to the end of its last, here 40 to 42,
    // not the single note under the pointer.
    EXPECT_FLOAT_EQ (group.startBeat, 40.0f);
    EXPECT_FLOAT_EQ (group.lengthBeats, 2.0f);
}

TEST (ArrangerHitTest, NoTracksANegativePointOrAPointBelowTheLanesHitNothing)
{
    HitRig r;
    // The lanes fill rows 0 to 95, so y 96 is the first row below them. x 200 is about beat 3.7,
    // inside clip 1 sideways, so only the y value can cause the miss.
    for (const auto& [x, y] : { std::pair { -1, 20 }, std::pair { 200, -1 }, std::pair { 200, 96 } })
    {
        const auto hit = r.view->classifyHit (x, y);
        EXPECT_EQ (hit.trackId, -1);
        EXPECT_EQ (hit.zone, Zone::none);
    }
}

// --- hover ---

struct HoverCase
{
    const char* name;
    int tool, trimMode;
    int x, y;
    const char* hint;
    // Cursors are named here instead of stored, because three of them are members of the view; the
    // test looks them up when it compares.
    enum Cursor
    {
        arrow,
        ibeam,
        hand,
        leftRight,
        upDown,
        pencil,
        eraserCursor,
        knifeCursor
    } cursor;
};

TEST (ArrangerHover, HintAndCursorByToolTrimModeAndZone)
{
    using A = ArrangerViewComponent;
    HitRig r;
    const int edge = r.x (2) + 3, body = r.x (4), none = r.x (60);
    const char* move = "Drag clip body to move it; overlap media clips to crossfade";
    // The rows settle which rule wins. The lane divider beats everything: row 44 is still inside
    // clip 1, yet the pen gets the resize cursor there. Edges come before the tool, so the knife
    // over an edge still resizes. A loop boundary keeps its own hint in ripple mode, and slip mode
    // does not change the hint of the time selection tool. Hint and cursor are separate: the
    // eraser on empty space has a cursor but an empty hint.
    const HoverCase cases[] = {
        { "divider 4 px above, any tool", A::pen, A::normal, body, 44, "Drag the lane divider to resize the track's height", HoverCase::upDown },
        { "divider below the last lane", A::pointer, A::normal, none, 99, "Drag the lane divider to resize the track's height", HoverCase::upDown },
        { "edge", A::pointer, A::normal, edge, 20, "Drag clip edge to resize source; Ctrl+right edge enables looping", HoverCase::leftRight },
        { "edge with the knife", A::knife, A::normal, edge, 20, "Drag clip edge to resize source; Ctrl+right edge enables looping", HoverCase::leftRight },
        { "edge, ripple", A::pointer, A::ripple, edge, 20, "Ripple: drag edge to trim and shift all later clips on the track", HoverCase::leftRight },
        { "edge, roll", A::pointer, A::roll, edge, 20, "Roll: drag an edge abutting a neighbour to move the edit point", HoverCase::leftRight },
        { "loop boundary", A::pointer, A::ripple, r.x (24), 70, "Drag dashed boundary to set loop length", HoverCase::leftRight },
        { "body", A::pointer, A::normal, body, 20, move, HoverCase::hand },
        { "body in a crossfade", A::pointer, A::normal, r.x (43.5f), 70, "Overlap crossfade: move or trim either clip to change its length", HoverCase::hand },
        { "body, slip", A::pointer, A::slip, body, 20, "Slip: drag clip body to offset its source material in place", HoverCase::hand },
        { "body, slide", A::pointer, A::slide, body, 20, "Slide: drag clip body to move it while abutting neighbours follow", HoverCase::hand },
        { "body, knife", A::knife, A::normal, body, 20, "Click clip to split it at the cursor", HoverCase::knifeCursor },
        { "body, eraser", A::eraser, A::normal, body, 20, "Click or drag clips to delete them", HoverCase::eraserCursor },
        { "body, pen", A::pen, A::normal, body, 20, move, HoverCase::pencil },
        { "body, time selection", A::timeSelect, A::slip, body, 20, move, HoverCase::ibeam },
        { "group body, pointer", A::pointer, A::normal, r.x (41), 20, move, HoverCase::hand },
        { "empty, pen", A::pen, A::normal, none, 20, "Click or drag empty arranger space to create a clip", HoverCase::pencil },
        { "empty, time selection", A::timeSelect, A::normal, none, 20, "Drag to make a time selection for clip loop regions", HoverCase::ibeam },
        { "empty, knife", A::knife, A::normal, none, 20, "Click free MIDI to cut it into clips", HoverCase::knifeCursor },
        { "empty, pointer", A::pointer, A::normal, none, 20, "", HoverCase::arrow },
        { "empty, eraser", A::eraser, A::normal, none, 20, "", HoverCase::eraserCursor },
    };
    const auto expected = [&] (HoverCase::Cursor c) -> juce::MouseCursor {
        switch (c)
        {
            case HoverCase::ibeam: return juce::MouseCursor::IBeamCursor;
            case HoverCase::hand: return juce::MouseCursor::DraggingHandCursor;
            case HoverCase::leftRight: return juce::MouseCursor::LeftRightResizeCursor;
            case HoverCase::upDown: return juce::MouseCursor::UpDownResizeCursor;
            case HoverCase::pencil: return r.view->pencilCursor;
            case HoverCase::eraserCursor: return r.view->eraserCursor;
            case HoverCase::knifeCursor: return r.view->knifeCursor;
            default: return juce::MouseCursor::NormalCursor;
        }
    };
    juce::StringArray hints;
    r.view->onHoverHint = [&] (const juce::String& h) { hints.add (h); };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        hints.clear();
        r.view->tool = c.tool;
        r.view->trimMode = c.trimMode;
        // No row expects the crosshair, so a hover that fails to set the cursor cannot pass on
        // what the row before left behind.
        r.view->setMouseCursor (juce::MouseCursor::CrosshairCursor);
        r.view->updateHover (c.x, c.y);
        // Each hover reports exactly once, and an empty hint is reported too, which clears the
        // text shown before.
        ASSERT_EQ (hints.size(), 1);
        EXPECT_EQ (hints[0], juce::String (c.hint));
        EXPECT_TRUE (r.view->getMouseCursor() == expected (c.cursor));
    }
}

TEST (ArrangerHover, OffTheLeftOrDuringAMiddlePanOnlyTheHintClears)
{
    HitRig r;
    juce::StringArray hints;
    r.view->onHoverHint = [&] (const juce::String& h) { hints.add (h); };
    r.view->setMouseCursor (juce::MouseCursor::CrosshairCursor);
    r.view->updateHover (-1, 20);
    // Without the pan this point is the body of clip 1 and would give the move hint and a hand
    // cursor.
    r.view->middlePanActive = true;
    r.view->updateHover (r.x (4), 20);
    // Two empty strings, one from each hover, while the crosshair set before them stays.
    EXPECT_EQ (hints, juce::StringArray ("", ""));
    EXPECT_TRUE (r.view->getMouseCursor() == juce::MouseCursor (juce::MouseCursor::CrosshairCursor));
    // Without a hint callback nothing is called and nothing fails.
    r.view->onHoverHint = nullptr;
    // The pan has to be off again, or the hover would not get as far as a real hint with no
    // callback to take it.
    r.view->middlePanActive = false;
    r.view->updateHover (r.x (4), 20);
}

TEST (ArrangerHover, TheToolCursorsAreDistinct)
{
    // If two of these cursors were equal, the hover test could not tell a wrong tool cursor from
    // the right one.
    HitRig r;
    EXPECT_FALSE (r.view->pencilCursor == r.view->eraserCursor);
    EXPECT_FALSE (r.view->eraserCursor == r.view->knifeCursor);
    EXPECT_TRUE (r.view->cursorForTool (ArrangerViewComponent::pen) == r.view->pencilCursor);
}

// --- tooltip ---

TEST (ArrangerTooltip, RangeInTrimmedBeatsWithLoopsAndGroups)
{
    HitRig r;
    // Clip 1 now runs from 4 to 4 + 4.5 = 8.5, so that one end of the range prints as a whole
    // number and the other with a fraction.
    auto& lead = r.tracks()[0].clips[0];
    lead.startBeat = 4.0f;
    lead.lengthBeats = 4.5f;
    // The expected texts hold bytes above 127, the bullet, the dash and the times sign, which
    // juce::String reads correctly only when told that they are UTF-8.
    const auto u = [] (const char* s) { return juce::String::fromUTF8 (s); };
    EXPECT_EQ (r.view->tooltipAt (r.x (6), 20), u ("Lead  \xe2\x80\xa2  4 \xe2\x80\x93 8.5 beats"));
    // The loop count adds a part at the end but leaves the range alone: the clip's length already
    // covers all passes.
    lead.loopCount = 2;
    EXPECT_EQ (r.view->tooltipAt (r.x (6), 20), u ("Lead  \xe2\x80\xa2  4 \xe2\x80\x93 8.5 beats  \xe2\x80\xa2  loops 2\xc3\x97"));
    EXPECT_EQ (r.view->tooltipAt (r.x (41), 20), u ("Free MIDI  \xe2\x80\xa2  40 \xe2\x80\x93 42 beats"));
    EXPECT_EQ (r.view->tooltipAt (r.x (26), 70), u ("Clip  \xe2\x80\xa2  20 \xe2\x80\x93 32 beats  \xe2\x80\xa2  loops 3\xc3\x97"));
    EXPECT_EQ (r.view->tooltipAt (r.x (60), 20), "");
    // Beats are rounded to two decimals and trailing zeros are dropped: 8.0 gives "8", 0.126 gives
    // "0.13" and 10.5 keeps its one decimal.
    EXPECT_EQ (ArrangerViewComponent::formatBeat (8.0f), "8");
    EXPECT_EQ (ArrangerViewComponent::formatBeat (0.126f), "0.13");
    EXPECT_EQ (ArrangerViewComponent::formatBeat (10.5f), "10.5");
}

TEST (ArrangerTooltip, WordsPassThroughTheTranslationTable)
{
    HitRig r;
    // With no name the tooltip falls back to the word "Clip", which goes through the table; a name
    // such as "Lead" would hide that.
    r.tracks()[0].clips[0].name = "";
    r.tracks()[0].clips[0].loopCount = 2;
    // JUCE takes ownership of the table and deletes it when it is replaced. %N% is part of the
    // key, and the number is filled in after the lookup, so a translation may move it: "loops
    // %N%×" becomes "2 Wiederholungen", with the number in front.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (
        juce::String::fromUTF8 ("language: Test\n\"beats\" = \"Schl\xc3\xa4ge\"\n\"Clip\" = \"Abschnitt\"\n"
                                "\"Free MIDI\" = \"Freie Noten\"\n\"loops %N%\xc3\x97\" = \"%N% Wiederholungen\"\n"),
        false));
    const auto clip = r.view->tooltipAt (r.x (4), 20);
    const auto group = r.view->tooltipAt (r.x (41), 20);
    // The table is global to the process, so both texts are fetched first and the table is removed
    // before the comparisons; left in place, it would change the words that other tests in the
    // same run expect.
    juce::LocalisedStrings::setCurrentMappings (nullptr);
    EXPECT_EQ (clip, juce::String::fromUTF8 ("Abschnitt  \xe2\x80\xa2  2 \xe2\x80\x93 6 Schl\xc3\xa4ge  \xe2\x80\xa2  2 Wiederholungen"));
    EXPECT_EQ (group, juce::String::fromUTF8 ("Freie Noten  \xe2\x80\xa2  40 \xe2\x80\x93 42 Schl\xc3\xa4ge"));
}
} // namespace
