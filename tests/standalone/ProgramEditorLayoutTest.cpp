// The main window as the program builds it, at a small (900 x 560) and a
// large (1600 x 1000) size, with notes selected (the fullest toolbar) and
// each bottom-bar group open in turn: no visible control lies outside the
// component that holds it, and no two of the editor's controls (toolbar
// buttons, the bottom row and its groups) overlap.

#include "ProgramEditorRig.h"
#include "StandaloneFilterWindow.h"

#include "editor/PluginEditor.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "arranger/ClipLaneComponent.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
class ProgramEditorLayout : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

juce::String nameOf (const juce::Component& c)
{
    if (c.getName().isNotEmpty())
        return c.getName();
    if (auto* button = dynamic_cast<const juce::Button*> (&c))
    {
        auto tip = const_cast<juce::Button*> (button)->getTooltip().upToFirstOccurrenceOf ("\n", false, false);
        return "button '" + button->getButtonText() + "' " + tip;
    }
    return typeid (c).name();
}

// Every visible child inside its parent, down the tree (a viewport's content
// is larger than the viewport by design: not entered).
void expectInsideParents (const juce::Component& parent, const juce::String& path)
{
    for (const auto* child : parent.getChildren())
    {
        if (! child->isVisible() || child->getBounds().isEmpty())
            continue;
        const auto where = path + " > " + nameOf (*child);
        EXPECT_TRUE (parent.getLocalBounds().contains (child->getBounds()))
            << where << " at " << child->getBounds().toString() << " outside " << parent.getLocalBounds().toString();
        if (dynamic_cast<const juce::Viewport*> (child) == nullptr)
            expectInsideParents (*child, where);
    }
}

bool isControl (const juce::Component& c)
{
    return dynamic_cast<const juce::Button*> (&c) != nullptr || dynamic_cast<const juce::ComboBox*> (&c) != nullptr
           || dynamic_cast<const juce::TextEditor*> (&c) != nullptr || dynamic_cast<const juce::Slider*> (&c) != nullptr;
}

void expectNoControlsOverlap (const juce::Component& editor, const juce::String& context)
{
    std::vector<const juce::Component*> controls;
    for (const auto* child : editor.getChildren())
        if (child->isVisible() && ! child->getBounds().isEmpty() && isControl (*child))
            controls.push_back (child);
    for (std::size_t i = 0; i < controls.size(); ++i)
        for (std::size_t j = i + 1; j < controls.size(); ++j)
        {
            const auto overlap = controls[i]->getBounds().getIntersection (controls[j]->getBounds());
            EXPECT_TRUE (overlap.isEmpty()) << context << ": " << nameOf (*controls[i]) << " " << controls[i]->getBounds().toString()
                                            << " and " << nameOf (*controls[j]) << " " << controls[j]->getBounds().toString();
        }
}

TEST_F (ProgramEditorLayout, AtEitherSizeControlsStayInsideAndApart)
{
    if (! zibrotest::haveDisplay())
        GTEST_SKIP() << "no display";
    for (const auto size : { juce::Point<int> (900, 560), juce::Point<int> (1600, 1000) })
    {
        SCOPED_TRACE (size.toString());
        zibrotest::ProgramWindow w;
        w.resizeWindow (size.x, size.y);
        auto& e = w.editor();
        auto& notes = w.processor().getNotesAndLinks();
        const int track = w.processor().getTrackSettings().getSelectedTrackId();
        const std::set<int> chord { notes.addNoteWithParams (60, 1.0f, 1.0f, 100, track),
                                    notes.addNoteWithParams (64, 1.0f, 1.0f, 100, track),
                                    notes.addNoteWithParams (67, 1.0f, 1.0f, 100, track) };
        e.pianoRoll.setSelectedNotes (chord);
        for (const char* group : { "none", "snap", "tempo", "tuning", "metronome", "view" })
        {
            SCOPED_TRACE (group);
            e.setBottomBarGroupByName (group);
            for (int i = 0; i < 3; ++i)
                e.timerCallback();
            zibrotest::pumpPending();
            expectInsideParents (e, "editor");
            expectNoControlsOverlap (e, juce::String (group) + " at " + size.toString());
            // The bottom row's combos and fields show their texts whole.
            for (const auto* child : e.getChildren())
            {
                if (! child->isVisible())
                    continue;
                // A combo shows its text in a label of its own, beside the arrow.
                if (dynamic_cast<const juce::ComboBox*> (child) != nullptr)
                    for (auto* part : child->getChildren())
                        if (auto* label = dynamic_cast<juce::Label*> (part))
                        {
                            const auto font = label->getLookAndFeel().getLabelFont (*label);
                            const auto room = label->getWidth() - label->getBorderSize().getLeftAndRight();
                            EXPECT_LE (font.getStringWidthFloat (label->getText()), (float) room)
                                << group << ": '" << label->getText() << "' cut in " << nameOf (*child);
                        }
                if (auto* field = dynamic_cast<const juce::TextEditor*> (child))
                {
                    EXPECT_LE (field->getFont().getStringWidthFloat (field->getText()) + 6.0f, (float) field->getWidth())
                        << group << ": '" << field->getText() << "' cut in " << nameOf (*field);
                }
            }
            // The toolbar's rows over the top of the roll (four rows of 28 px
            // at most) never reach into the track column left of it.
            const auto view = e.pianoRollViewport.getBounds();
            for (const auto* child : e.getChildren())
                if (child->isVisible() && isControl (*child) && child->getY() >= view.getY()
                    && child->getY() < view.getY() + 4 * 28 && child->getX() < view.getX())
                {
                    ADD_FAILURE() << group << ": " << nameOf (*child) << " " << child->getBounds().toString()
                                  << " left of the roll " << view.toString();
                }
        }
    }
}

// The first note shows the clip lane above the roll: the lane covers the
// roll's top, and the rows stay where they were on screen.
TEST_F (ProgramEditorLayout, TheFirstNoteLeavesTheRollsRowsWhereTheyWere)
{
    if (! zibrotest::haveDisplay())
        GTEST_SKIP() << "no display";
    zibrotest::ProgramWindow w;
    auto& e = w.editor();
    for (int i = 0; i < 3; ++i)
        e.timerCallback();
    const auto rowOnScreen = [&] { return e.pianoRoll.getScreenY() + e.pianoRoll.midiNoteToY (60); };
    const int before = rowOnScreen();
    ASSERT_FALSE (e.clipLane.isVisible());
    w.processor().getNotesAndLinks().addNoteWithParams (60, 1.0f, 1.0f, 100, w.processor().getTrackSettings().getSelectedTrackId());
    for (int i = 0; i < 3; ++i)
        e.timerCallback();
    ASSERT_TRUE (e.clipLane.isVisible());
    EXPECT_EQ (rowOnScreen(), before);
}
} // namespace
