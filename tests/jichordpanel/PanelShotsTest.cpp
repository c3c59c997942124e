// Screenshots of the panel for a look: Browse, Build/Standard, the open
// limit dropdown, the list with hover and badges, the map with its shapes
// and song view, and the chord builder, written as PNGs into the build
// folder. Each also checks that the panel painted more than its background.

#include "PanelRig.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// The folder comes from a macro set by the build. It is created on demand, and one that already
// exists is no error.
juce::File shotDir()
{
    juce::File dir (ZIBRO_JICHORDPANEL_SHOT_DIR);
    dir.createDirectory();
    return dir;
}

// Paints the panel with its children into an image in memory, so no window is needed. An assertion
// that fails in here ends only this helper and not the test that called it.
void writeShot (JIChordPanelComponent& panel, const char* name)
{
    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    {
        // The inner block ends the Graphics object before the image is saved or sampled, so that
        // all drawing has reached the pixels.
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff15171c));
        panel.paintEntireComponent (g, true);
    }
    auto file = shotDir().getChildFile (juce::String (name) + ".png");
    // FileOutputStream opens an existing file at its end, so a PNG left from an earlier run would
    // otherwise be added to and not replaced.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat().writeImageToStream (image, out);

    // Samples every second pixel in both directions. A panel that painted nothing would leave the
    // one fill colour, far from the more than 40 asked for.
    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            colours.insert (image.getPixelAt (x, y).getARGB());
    EXPECT_GT (colours.size(), 40u) << name;
}
} // namespace

TEST (JIChordPanelShots, BrowseBuildAndDropdown)
{
    JIChordPanelComponent panel;
    panel.setSize (460, 320);
    panel.setVisible (true);
    writeShot (panel, "browse");

    jichordpaneltest::click (panel.limitSelector, 10, 10);
    // Stops here if the click opened nothing, since the next line uses the pointer.
    ASSERT_NE (panel.limitDropdown, nullptr);
    panel.limitDropdown->hoverItem = 3;
    writeShot (panel, "dropdown");
    // Closed before the mode switch so that the dropdown doesn't cover the next picture.
    panel.closeLimitMenu();

    panel.setBuildMode (true);
    panel.primeEntry.setText ("17", juce::dontSendNotification);
    panel.submitPrimeEntry();
    writeShot (panel, "build-standard");
}

TEST (JIChordPanelShots, ListWithHoverAndBadges)
{
    JIChordPanelComponent panel;
    panel.setSize (460, 360);
    panel.setVisible (true);
    panel.content.setHovered (1);
    writeShot (panel, "list-hovered");

    // Build-mode completions with their move badges and dropped notes.
    panel.setBuildMode (true);
    // From here the rows are written by hand, so nothing below may rebuild the lists, which would
    // replace them. That is why the mode is switched first and only layoutContent follows.
    panel.items.clear();
    panel.suggestions.clear();
    JIChordPanelComponent::Item header;
    header.isHeader = true;
    header.label = "Completions (3)";
    panel.items.push_back (header);
    const std::vector<std::vector<JIChord::Ratio>> chords { { { 1, 1 }, { 5, 4 }, { 3, 2 } }, { { 1, 1 }, { 7, 6 }, { 3, 2 } },
                                                            { { 1, 1 }, { 5, 4 }, { 3, 2 }, { 7, 4 } } };
    for (size_t k = 0; k < chords.size(); ++k)
    {
        JIChord::Suggestion s;
        s.solution = JIChord::makeSolution (chords[k]);
        // Marks the last ratio as the one to add: index 2 for the triads and 3 for the four-note
        // chord.
        s.addedRatioIndices = { (int) s.solution.ratios.size() - 1 };
        s.rootFrequency = 261.63;
        // Two, three and no dropped notes, so the picture shows rows with different badges and one
        // without any.
        s.droppedMidiNotes = k == 0 ? std::vector<int> { 60, 64 } : k == 1 ? std::vector<int> { 60, 62, 65 } : std::vector<int> {};
        s.droppedNoteIds = s.droppedMidiNotes;
        panel.suggestions.push_back (s);
        JIChordPanelComponent::Item row;
        row.solution = s.solution;
        // Index k matches the suggestion pushed just above, so both vectors must be filled in the
        // same order.
        row.suggestionIndex = (int) k;
        panel.items.push_back (row);
    }
    // Row 0 is the header, so 1 is the first completion.
    panel.hoveredIndex = 1;
    panel.inversion = 1;
    panel.layoutContent();
    writeShot (panel, "list-completions");
}

TEST (JIChordPanelShots, MapShapesAndSongView)
{
    JIChordPanelComponent panel;
    panel.setSize (460, 420);
    panel.setVisible (true);
    panel.setMapView (true);
    panel.content.setHovered (1);
    writeShot (panel, "map");
    panel.content.setHoveredNote (true, { 5, 4 });
    writeShot (panel, "map-hovered-tone");

    const char* names[] { "map-hexany", "map-diamond-5", "map-diamond-7" };
    for (int s = 0; s < 3; ++s)
    {
        panel.applyShape (s);
        // Zoom and pan are set after the shape is applied, and the layout then has to run again to
        // use them before the hover and the picture.
        panel.mapZoom = 0.8f;
        panel.mapPan = { 0.0f, s == 0 ? -70.0f : 0.0f }; // the hexany hangs below its first tone
        panel.layoutContent();
        panel.content.setHovered (0);
        writeShot (panel, names[s]);
    }

    panel.mapZoom = 1.0f;
    panel.mapPan = {};
    panel.projectNoteRatios.clear();
    const int terms[][3] { { 60, 1, 1 }, { 64, 5, 4 }, { 67, 3, 2 }, { 70, 7, 4 }, { 62, 9, 8 }, { 66, 45, 32 } };
    // Ids run from 1 to 6, and all six notes are linked, which the song view needs to list them.
    // The notes are in place before the view is switched on, so it is built from them.
    for (int k = 0; k < 6; ++k)
        panel.projectNoteRatios.push_back ({ k + 1, terms[k][0], terms[k][1], terms[k][2], k == 0, true });
    panel.setSongView (1);
    writeShot (panel, "map-song");
}

TEST (JIChordPanelShots, BuilderWithItsBox)
{
    JIChordPanelComponent panel;
    panel.setSize (460, 320);
    panel.setVisible (true);
    panel.setBuildMode (true);
    panel.setDimensionalMode (true);
    // Written straight into the fields after both mode switches, so the picture shows exactly this
    // state: three tones, a first inversion, a pivot and the hovered insert box.
    panel.builderTones = { { 3, 1, 1 }, { 5, 1, 1 }, { 7, -1, 2 } };
    panel.inversion = 1;
    panel.pivot = 2;
    panel.chordBuilder.insertHovered = true;
    writeShot (panel, "builder");
}
