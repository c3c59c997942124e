// Note edits through the real command server while a transform dialog is
// open: refused with a reply that names the dialog (its next preview would
// wipe them), reading commands still answer, and after Apply or Cancel the
// edits run again.

#include "ServedSession.h"

#include "tuningpresets/FakeRoll.h"

#include "pianoroll/StrumTransformDialog.h"
#include "processor/NotesAndLinks.h"
#include "processor/TrackSettings.h"

namespace
{
class TransformDialogRefusal : public commandstest::ServedSession
{
protected:
    std::unique_ptr<StrumTransformDialog> open()
    {
        auto dialog = std::make_unique<StrumTransformDialog> (*processor, roll);
        dialog->setSize (300, 260);
        dialog->begin();
        return dialog;
    }
    std::size_t count() { return processor->getNotesAndLinks().getNotes().size(); }
    FakeRoll roll;
};

TEST_F (TransformDialogRefusal, NoteEditsWaitUntilTheDialogIsAppliedOrCancelled)
{
    const int track = processor->getTrackSettings().getTracks().front().id;
    auto& notes = processor->getNotesAndLinks();
    const int low = notes.addNoteWithParams (60, 0.0f, 1.0f, 100, track);
    const int high = notes.addNoteWithParams (67, 0.0f, 1.0f, 100, track);
    roll.selection = { low, high };

    for (const bool applied : { false, true })
    {
        SCOPED_TRACE (applied);
        auto dialog = open();
        const auto created = call ("create_notes", "{\"notes\":[{\"midiNote\":72}]}");
        EXPECT_TRUE (created["error"].toString().contains ("\"Strum\" transform dialog is open")) << juce::JSON::toString (created);
        const auto deleted = call ("delete_note", "{\"noteId\":" + juce::String (low) + "}");
        EXPECT_TRUE (deleted["error"].toString().contains ("\"Strum\" transform dialog is open")) << juce::JSON::toString (deleted);
        EXPECT_TRUE (call ("get_notes").isArray() || call ("get_notes").isObject()) << "reading still answers";
        EXPECT_EQ (count(), 2u);
        if (applied)
            dialog->apply();
        else
            dialog->cancel();
        EXPECT_EQ (count(), 2u);
        EXPECT_EQ ((int) call ("create_notes", "{\"notes\":[{\"midiNote\":72}]}")["count"], 1);
        EXPECT_EQ (count(), 3u);
        // Leave the chord as it was for the next round.
        const auto extra = processor->getNotesAndLinks().getNotes().back().id;
        EXPECT_EQ (text ("delete_note", "{\"noteId\":" + juce::String (extra) + "}"), commandstest::okReply);
    }
}
} // namespace
