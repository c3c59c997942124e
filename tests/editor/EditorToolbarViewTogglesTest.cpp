// The toolbar's view toggles write the roll and the saved view together.

#include "EditorWiringRig.h"

#include "pianoroll/PianoRollComponent.h"
#include "processor/ProjectSession.h"
#include "state/TrackListSettings.h"
#include "ui/IconButton.h"

namespace
{
using namespace editortest;

// Clicks each view button and checks that the roll's flag and the one in the project session's
// view settings change together. A table ties each button to its two flags through member
// pointers, so one loop covers them. Two cases need more and follow on their own: note labels must
// match in the aux roll, and the clip lane's shown state is held by the editor, not the roll.
TEST (EditorToolbarButtons, ViewTogglesWriteTheRollAndTheSavedViewTogether)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    using V = zibro::state::TrackListSettings;
    struct Case
    {
        IconButton SonvaleEditor::*button;
        bool PianoRollComponent::*rollFlag;
        bool V::*viewFlag;
    };
    const Case cases[] = {
        { &SonvaleEditor::showLinksButton, &PianoRollComponent::showLinks, &V::viewShowLinks },
        { &SonvaleEditor::showWaveformButton, &PianoRollComponent::showWaveformOverlay, &V::viewShowWaveformOverlay },
        { &SonvaleEditor::ghostNotesButton, &PianoRollComponent::showGhostNotes, &V::viewShowGhostNotes },
        { &SonvaleEditor::noteLabelsButton, &PianoRollComponent::showNoteLabels, &V::viewShowNoteLabels },
    };
    for (const auto& c : cases)
    {
        auto& button = e.*c.button;
        SCOPED_TRACE (button.getTooltip());
        // Two clicks cover both directions and put the flag back where it began, so the starting
        // value need not be known.
        for (int click = 0; click < 2; ++click)
        {
            const bool before = e.pianoRoll.*c.rollFlag;
            button.onClick();
            EXPECT_EQ (e.pianoRoll.*c.rollFlag, ! before);
            EXPECT_EQ (r.p().getProjectSession().getViewSettings().*c.viewFlag, ! before);
        }
    }
    // Note labels reach the aux roll too.
    e.noteLabelsButton.onClick();
    EXPECT_EQ (rollFields (e.auxPianoRoll).showNoteLabels, rollFields (e.pianoRoll).showNoteLabels);
    EXPECT_EQ (e.noteLabelsButton.getToggleState(), rollFields (e.pianoRoll).showNoteLabels);

    // Read first, so the check holds whichever way the lane starts.
    const bool lane = e.clipLaneShown;
    e.clipLaneButton.onClick();
    EXPECT_EQ (e.clipLaneShown, ! lane);
    EXPECT_EQ (r.p().getProjectSession().getViewSettings().viewClipLaneVisible, ! lane);
    EXPECT_EQ (e.clipLaneButton.getToggleState(), ! lane);
}
} // namespace
