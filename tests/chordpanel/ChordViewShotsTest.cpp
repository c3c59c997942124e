// Screenshots of the chord views for a look, written as PNGs into the build
// folder: the panel's templates and its suggestions, each with a hovered row,
// and the circle in both layouts with a progression and the hub's lines.
// Each also checks that more than the background was painted.

#include "ChordViewRig.h"

#include "chordpanel/ChordPanelComponent.h"
#include "chordpanel/CircleOfFifthsComponent.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using namespace chordpaneltest;

// Paints the view over a flat background, saves it, and returns the image so that layouts can be
// compared. A view that drew nothing would leave one colour, far below the 40 demanded.
juce::Image writeShot (juce::Component& view, const char* name)
{
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff15171c));
        // Draws the children too; true makes it ignore the component's own alpha.
        view.paintEntireComponent (g, true);
    }
    zibrotest::savePng (image, juce::File (ZIBRO_CHORDPANEL_SHOT_DIR).getChildFile (juce::String (name) + ".png"));

    std::set<juce::uint32> colours;
    // Every second pixel each way is enough, and a quarter of the work.
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            colours.insert (image.getPixelAt (x, y).getARGB());
    EXPECT_GT (colours.size(), 40u) << name;
    return image;
}

// The index counts headers as well, so 0 is a header and 1 the first row.
void hoverRow (ChordPanelComponent& panel, int index)
{
    const auto at = panel.items[(size_t) index].bounds.getCentre();
    panel.content.mouseMove (mouseAt (panel.content, at.x, at.y));
}


void fillCircle (CircleOfFifthsComponent& circle)
{
    circle.setSize (420, 420);
    circle.progression = { progressionEntry (0, "", false, 0, 0.0f), progressionEntry (3, "min", true, 0, 1.0f), progressionEntry (2, "min", true, 11, 2.0f),
                           progressionEntry (1, "", false, 1, 3.0f), progressionEntry (5, "dim", true, 8, 4.0f) };
    // Inside the third chord, which runs from beat 2 to 3.
    circle.playheadBeat = 2.5f;
    circle.infoTitle = "G Major";
    circle.infoDetail = "1 fifth up";
    circle.infoExtra = "392.00 Hz";
}
} // namespace

TEST (ChordViewShots, PanelInTemplateAndSuggestionMode)
{
    ChordPanelComponent panel;
    panel.setSize (300, 420);
    // Set before the hover, so the hovered row is painted with an inversion and a pivot.
    panel.inversion = 1;
    panel.pivotVoice = 1;
    hoverRow (panel, 2);
    writeShot (panel, "panel-templates");

    ChordPanelComponent::Suggestion exact;
    exact.chordTemplate = { "Major", "2. Major", { { 5, 4, 0 }, { 3, 2, 0 } } };
    exact.rootMidi = 60;
    exact.missingNotes = 1;
    auto minor = exact;
    minor.chordTemplate = { "Minor 7th", "3. Minor", { { 6, 5, 0 }, { 3, 2, 0 }, { 9, 5, 0 } } };
    minor.rootMidi = 57;
    minor.missingNotes = 0;
    auto dropOne = exact;
    dropOne.chordTemplate.name = "Sus2";
    dropOne.chordTemplate.category = "4. Suspended";
    // One dropped note with its pitch and two without cover both near-match groups; each copy
    // keeps whatever it does not override.
    dropOne.droppedNoteIds = { 3 };
    dropOne.droppedMidiNotes = { 64 };
    auto dropTwo = minor;
    dropTwo.droppedNoteIds = { 1, 2 };
    dropTwo.missingNotes = 1;
    panel.suggestions = { exact, minor, dropOne, dropTwo };
    panel.showingSuggestions = true;
    panel.referenceBar.setVisible (true);
    panel.resized();
    panel.buildItems();
    // Back to the neutral state, or the first picture's inversion and pivot would carry over.
    panel.inversion = 0;
    panel.pivotVoice = -1;
    hoverRow (panel, 1);
    writeShot (panel, "panel-suggestions");
}

TEST (ChordViewShots, CircleInBothLayoutsWithAProgression)
{
    CircleOfFifthsComponent circle;
    fillCircle (circle);
    // Read once and used for both layouts: mid and outer bound the ring hovered first, r1 and r2
    // the one hovered after the switch.
    const auto g = circle.geometry();
    circle.mouseMove (mouseAt (circle, CircleOfFifthsComponent::pointAt (g.centre, 0.5f * (g.mid + g.outer), 150.0f)));
    const auto twoRings = writeShot (circle, "circle-two-rings");

    circle.layoutMode = 1;
    circle.romanNumerals = true;
    circle.mouseMove (mouseAt (circle, CircleOfFifthsComponent::pointAt (g.centre, 0.5f * (g.r1 + g.r2), 195.0f)));
    const auto threeRings = writeShot (circle, "circle-three-rings");
    // The sampled point lies 110 above the middle of the 420 square, on its vertical centre line.
    EXPECT_NE (twoRings.getPixelAt (210, 100), threeRings.getPixelAt (210, 100)) << "the layouts differ";
}
