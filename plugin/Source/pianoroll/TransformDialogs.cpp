/*
 * Runs a note transform live inside a floating dialog. begin() keeps the selection and a snapshot,
 * and from then on every control change calls runPreview(), which goes back to that snapshot
 * before the subclass's applyTransformToSelection() runs again. previewActive ties the paths
 * together: it is set in begin() and cleared by Apply, Cancel, the per-chord switch or the
 * destructor, and restoreBase() runs only while it is set. The closing hooks come last because the
 * opener may destroy the dialog inside them. The rest lays out the shared rows and maps a toolbar
 * index to a dialog through a table and a factory that number the dialogs alike.
 */
#include "pianoroll/TransformDialogs.h"
#include "pianoroll/PianoRollUndo.h"

#include "pianoroll/PianoRollNoteReads.h"
#include "pianoroll/EuclideanTransformDialog.h"
#include "pianoroll/GenerativeTransformDialog.h"
#include "pianoroll/HumanizeTransformDialog.h"
#include "pianoroll/RiffMachineTransformDialog.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/ArpeggioTransformDialog.h"
#include "pianoroll/StrumTransformDialog.h"
#include "pianoroll/VoicingSpreadTransformDialog.h"
#include "processor/EditorLink.h"
#include "processor/NoteEdit.h"
#include "processor/ProgramServices.h"
#include "theme/ColorPalette.h"
#include "tuningpresets/ui/TuningDialogFrame.h"
#include "ui/UiFont.h"

#include <cstdint>

TransformDialog::TransformDialog (ProcessorFacets& p, TuningDialogRoll& roll, juce::String t)
    : processor (p), pianoRoll (roll), title (std::move (t))
{
    // keyPressed() only gets Return and Escape while this component or a child of it has the
    // keyboard focus.
    setWantsKeyboardFocus (true);
    applyButton.setButtonText (TRANS ("Apply"));
    cancelButton.setButtonText (TRANS ("Cancel"));
    // The bytes are a UTF-8 ellipsis. JUCE takes a plain char literal as ASCII, so the text has to
    // go through CharPointer_UTF8 to come out right.
    perChordButton.setButtonText (TRANS (juce::CharPointer_UTF8 ("Per-chord\xe2\x80\xa6")));
    perChordButton.setTooltip (TRANS (juce::CharPointer_UTF8 (
        "Set each chord separately \xe2\x80\x94 opens a panel per chord, seeded with these settings")));
    // The outline is set under a ComboBox id because JUCE's V4 look and feel draws text button
    // outlines with that colour.
    const auto colour = [] (juce::TextButton& b, juce::Colour off, juce::Colour on, juce::Colour text, juce::Colour outline) {
        b.setColour (juce::TextButton::buttonColourId, off);
        b.setColour (juce::TextButton::buttonOnColourId, on);
        b.setColour (juce::TextButton::textColourOffId, text);
        b.setColour (juce::TextButton::textColourOnId, text);
        b.setColour (juce::ComboBox::outlineColourId, outline);
    };
    colour (applyButton, ColorPalette::applyButton, ColorPalette::applyButton.brighter (0.15f), juce::Colours::white,
            juce::Colours::transparentBlack);
    colour (cancelButton, ColorPalette::surfaceControl, ColorPalette::surfaceHover, ColorPalette::textSecondary,
            ColorPalette::glassBorder);
    colour (perChordButton, ColorPalette::surfaceControl, ColorPalette::surfaceHover, ColorPalette::sliderThumb,
            ColorPalette::glassBorder);
    applyButton.onClick = [this] { apply(); };
    cancelButton.onClick = [this] { cancel(); };
    perChordButton.onClick = [this] { switchToPerChord(); };
    addAndMakeVisible (applyButton);
    addAndMakeVisible (cancelButton);
    // Added hidden: whether the button shows depends on perChordKind(), and a virtual call from
    // this constructor would not reach the subclass. begin() asks later.
    addChildComponent (perChordButton);
}

// The subclass part is already destroyed here, so whatever finishPreview() calls must not depend
// on a subclass override. The processor and the roll must still exist, since both are written to.
TransformDialog::~TransformDialog()
{
    // Gone with its preview standing (the roll or the editor closed): the
    // notes and the selection go back as Cancel puts them, with no undo step.
    // The roll that owns it is going too, so it is not asked to refresh.
    finishPreview();
}

// For a host spanning x 0 to 1000 from y 0 and a dialog 320 wide, x is 1000 - 320 - 12 = 668 and y
// is 36.
juce::Rectangle<int> TransformDialog::getDesiredBounds (juce::Rectangle<int> host) const
{
    return { host.getRight() - getDialogWidth() - 12, host.getY() + 36, getDialogWidth(), getDialogHeight() };
}

// Closing clears the title only if it is still this dialog's own. When a Strum dialog has opened
// before an Arpeggio dialog is destroyed, the late close leaves "Strum" in place.
void TransformDialog::markOpen (bool open)
{
    auto& link = processor.getProgramServices().getEditorLink();
    if (open)
        link.openTransformDialog = title;
    else if (link.openTransformDialog == title)
        link.openTransformDialog.clear();
}

// Must be called after construction, as it relies on the subclass's overrides. The snapshot is
// taken before anything can edit the notes, and previewActive is set before runPreview(), which
// otherwise returns at once. The per-chord button's visibility is settled before resized(),
// because the button layout depends on it.
void TransformDialog::begin()
{
    savedSelection = pianoRoll.getDialogSelection();
    base = PianoRollUndo (processor).captureTransformState();
    previewActive = true;
    markOpen (true);
    buildControls();
    perChordButton.setVisible (perChordKind().isNotEmpty());
    applyButton.setEnabled (hasTransform());
    applyButton.setTooltip (hasTransform() ? juce::String() : TRANS ("not available yet"));
    resized();
    runPreview();
}

// The notes come back before the selection, since the selection is a set of note ids and a run may
// have changed both. base and savedSelection are only read, so this can be repeated for every
// preview.
void TransformDialog::restoreBase()
{
    PianoRollUndo (processor).returnToSnapshot (base);
    pianoRoll.setDialogSelection (savedSelection);
}

// Returns true once per begin(): a second call finds previewActive false and changes nothing. That
// lets the destructor call it after Cancel or Apply without undoing anything again.
bool TransformDialog::finishPreview()
{
    if (! previewActive)
        return false;
    restoreBase();
    previewActive = false;
    markOpen (false);
    RollNotes (processor).markNoteLinkDataChanged (true);
    return true;
}

void TransformDialog::runPreview()
{
    if (! previewActive)
        return;
    // Moving a slider from 4 to 5 and then to 6 therefore transforms the opening notes with 6, not
    // the result of 5.
    restoreBase();
    {
        // The inner block ends the edit object's life before the hook, the log and the repaint
        // look at the notes.
        auto edit = PianoRollUndo (processor).beginPreviewEdit();
        applyTransformToSelection (edit);
        edit.markChanged();
        edit.commit();
    }
    if (onAfterApply)
        onAfterApply();
    if (log)
        log ("[TRANSFORM] runPreview: applyTransform done, notes="
             + juce::String ((int) RollNotes (processor).getNotes().size()));
    pianoRoll.markDialogLayersStale();
    pianoRoll.repaintRoll();
}

// Return reaches this method through keyPressed() even while the button is disabled, so the check
// is made here as well. With no preview standing, nothing is edited and only onClose runs.
void TransformDialog::apply()
{
    if (! hasTransform())
        return;
    if (previewActive)
    {
        restoreBase();
        PianoRollUndo undo (processor);
        {
            // The step holds the notes of the opening: the preview was just undone.
            auto edit = undo.beginEdit (title);
            // Set around this one run so that the subclass can tell it from a preview through
            // isFinalRun(). It must be false again before any later preview.
            finalRun = true;
            applyTransformToSelection (edit);
            finalRun = false;
            edit.markChanged();
            edit.commit();
        }
        if (onAfterApply)
            onAfterApply();
        // Cleared before onClose: if the hook destroys the dialog, the destructor finds no preview
        // to undo and the applied notes stay.
        previewActive = false;
        markOpen (false);
        pianoRoll.refreshAfterDialogEdit();
        if (log)
            log ("[TRANSFORM] applyAndClose: undo stack=" + juce::String ((int) undo.undoStackSize())
                 + " notes=" + juce::String ((int) RollNotes (processor).getNotes().size()));
    }
    // Nothing may touch a member after this call, as the dialog may be gone when it returns.
    if (onClose)
        onClose();
}

// onClose runs even when no preview stood; only the roll's refresh depends on something having
// been restored.
void TransformDialog::cancel()
{
    if (finishPreview())
        pianoRoll.refreshAfterDialogEdit();
    if (onClose)
        onClose();
}

// Without a kind or a hook the preview simply stays. Otherwise the kind and values are held in
// locals, so the references passed on remain valid if the hook destroys the dialog. onClose is not
// called on this path.
void TransformDialog::switchToPerChord()
{
    const auto kind = perChordKind();
    if (kind.isEmpty() || ! onSwitchToPerChord)
        return;
    const auto values = perChordSeedValues();
    if (finishPreview())
        pianoRoll.refreshAfterDialogEdit();
    onSwitchToPerChord (kind, values);
}

// Returning false lets JUCE offer the key to the parent component. After apply() or cancel() the
// dialog may be destroyed, so only the constant is returned.
bool TransformDialog::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey)
        apply();
    else if (key == juce::KeyPress::escapeKey)
        cancel();
    else if (key != juce::KeyPress::tabKey)
        return false;
    return true;
}

void TransformDialog::setupSlider (SliderRow& row, const juce::String& label, double minimum, double maximum,
                                   double initial, double interval)
{
    tuningdialog::styleSliderRow (row.label, row.slider, label, minimum, maximum, initial, interval, {});
    row.slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 46, 26);
    // Attached after the range and initial value have been passed on; the first preview is left to
    // begin(), once all controls exist.
    row.slider.onValueChange = [this] { runPreview(); };
    addAndMakeVisible (row.label);
    addAndMakeVisible (row.slider);
}

void TransformDialog::setupToggle (juce::ToggleButton& toggle, const juce::String& text, bool initial)
{
    toggle.setButtonText (text);
    // Set without a notification, so that building the dialog does not count as a click and start
    // a preview.
    toggle.setToggleState (initial, juce::dontSendNotification);
    toggle.setColour (juce::ToggleButton::textColourId, ColorPalette::textSecondary);
    toggle.setColour (juce::ToggleButton::tickColourId, ColorPalette::sliderThumb);
    toggle.onClick = [this] { runPreview(); };
    addAndMakeVisible (toggle);
}

// selectedIndex is what a transform reads; the buttons only mirror it. The click handlers refer to
// the group itself, so it must stay at one address while its buttons live. An initialIndex outside
// the options would leave no button lit.
void TransformDialog::setupButtonGroup (ButtonGroup& group, const juce::String& label, const juce::StringArray& options,
                                        int initialIndex)
{
    group.label.setText (label, juce::dontSendNotification);
    group.label.setColour (juce::Label::textColourId, ColorPalette::textSecondary);
    group.label.setFont (ui::font (12.0f));
    addAndMakeVisible (group.label);
    group.selectedIndex = initialIndex;
    // JUCE links sibling buttons that share a radio id, and all groups here are children of the
    // same dialog, so each needs its own. The mask keeps the id within a non-negative int: address
    // 0x7ffc9abcdef0 gives 0x1abcdef0.
    const int radioGroup = (int) (reinterpret_cast<std::uintptr_t> (&group) & 0x7fffffff);
    for (int j = 0; j < options.size(); ++j)
    {
        auto* b = group.buttons.add (new juce::TextButton (options[j]));
        b->setRadioGroupId (radioGroup);
        b->setClickingTogglesState (true);
        b->setToggleState (j == initialIndex, juce::dontSendNotification);
        b->setColour (juce::TextButton::buttonColourId, ColorPalette::surfaceButton);
        b->setColour (juce::TextButton::buttonOnColourId, ColorPalette::surfaceSlider);
        b->setColour (juce::TextButton::textColourOffId, ColorPalette::textRadioOff);
        b->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        b->setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
        b->onClick = [this, &group, j] {
            // Stored before the preview, which would otherwise run with the previous choice.
            group.selectedIndex = j;
            runPreview();
        };
        addAndMakeVisible (b);
    }
}

namespace
{
// A control row from the top of the area: its bounds and the label's, with the gap after it taken.
juce::Rectangle<int> takeRow (juce::Rectangle<int>& area, juce::Label& label)
{
    // In a 320 px dialog the area is 296 wide, so the label takes 110 and the control gets the
    // remaining 186.
    auto row = area.removeFromTop (26);
    label.setBounds (row.removeFromLeft (110));
    area.removeFromTop (4);
    return row;
}
} // namespace

void TransformDialog::layoutSliderRow (SliderRow& row, juce::Rectangle<int>& area)
{
    row.slider.setBounds (takeRow (area, row.label));
}

void TransformDialog::layoutButtonGroup (ButtonGroup& group, juce::Rectangle<int>& area)
{
    auto row = takeRow (area, group.label);
    const int count = group.buttons.size();
    // Avoids dividing by zero. The row has already been taken, so an empty group still uses up its
    // height.
    if (count == 0)
        return;
    // The last button takes what the division leaves: 226 px for three buttons gives 75, 75 and
    // 76.
    const int each = row.getWidth() / count;
    for (int j = 0; j < count; ++j)
        group.buttons[j]->setBounds (j == count - 1 ? row : row.removeFromLeft (each));
}

void TransformDialog::layoutToggle (juce::ToggleButton& toggle, juce::Rectangle<int>& area)
{
    toggle.setBounds (area.removeFromTop (26));
    area.removeFromTop (4);
}

// The 32 and 40 are the title and button bands that paint() and resized() use as well, and must
// change together with them. A 320 by 260 dialog yields x 12, y 38, width 296 and height 178, or
// five rows of 30 px.
juce::Rectangle<int> TransformDialog::getControlArea() const
{
    auto area = getLocalBounds();
    area.removeFromTop (32);
    area.removeFromBottom (40);
    area.removeFromTop (6);
    area.removeFromBottom (4);
    return area.withTrimmedLeft (12).withWidth (juce::jmax (0, getWidth() - 24));
}

void TransformDialog::paint (juce::Graphics& g)
{
    tuningdialog::paintFrame (g, *this, {});
    g.setColour (juce::Colours::white);
    g.setFont (ui::font (14.0f, true));
    g.drawText (title, juce::Rectangle<int> (12, 0, juce::jmax (0, getWidth() - 24), juce::jmin (32, getHeight())),
                juce::Justification::centredLeft, true);
}

void TransformDialog::resized()
{
    auto bounds = getLocalBounds();
    bounds.removeFromTop (32);
    auto band = bounds.removeFromBottom (40);
    const int gap = juce::jmin (8, band.getHeight());
    // Centres the 26 px buttons in the band without its gap: at height 260 the band starts at 220,
    // so y is 220 + 16 - 13 = 223.
    const int buttonY = band.getY() + (band.getHeight() - gap) / 2 - 13;
    const int left = 12, width = juce::jmax (0, getWidth() - 24), right = left + width;
    if (perChordButton.isVisible())
    {
        // At width 320 Per-chord spans 12 to 104, Cancel 140 to 220 and Apply 228 to 308.
        perChordButton.setBounds (left, buttonY, 92, 26);
        applyButton.setBounds (right - 80, buttonY, 80, 26);
        cancelButton.setBounds (right - 168, buttonY, 80, 26);
    }
    else
    {
        // Centred as a pair with 8 px between them: at width 320 the centre is 160, Cancel ends at
        // 156 and Apply starts at 164.
        const int centre = left + width / 2;
        cancelButton.setBounds (centre - 84, buttonY, 80, 26);
        applyButton.setBounds (centre + 4, buttonY, 80, 26);
    }
    // May run before buildControls() if the opener sizes the dialog before begin(), so a layout
    // must cope with rows that are not set up yet.
    layoutControls (getControlArea());
}

namespace
{
// Sizes are in pixels. An empty perChordKind keeps the Per-chord button hidden, and translated
// decides whether the title is looked up in the current language.
struct TableEntry
{
    const char* title;
    bool translated;
    int width, height;
    const char* perChordKind;
};

// By toolbar index; the arpeggio and strum dialogs (0, 1) are classes of their own.
constexpr TableEntry table[] = {
    { "Arpeggio", false, 360, 270, "arpeggio" },
    { "Strum", false, 300, 260, "strum" },
    { "Humanize", false, 320, 260, "" },
    { "Generate", false, 340, 320, "" },
    { "Consolidate Notes", false, 320, 200, "" },
    { "Split Notes", false, 320, 220, "" },
    { "Voicing Spread", false, 320, 240, "voicing" },
    { "Ratchet", true, 320, 240, "" },
    { "Flam", false, 320, 220, "" },
    { "Ghost Notes", false, 320, 240, "" },
    { "Groove", true, 340, 280, "" },
    { "Riff Machine", false, 360, 360, "" },
    { "Articulation Humanizer", false, 340, 300, "" },
    { "Euclidean", false, 320, 260, "" },
};
} // namespace

// The index is not checked and must lie within the table, 0 to 13. The title chosen here also
// names the undo step and the entry in EditorLink.
TableTransformDialog::TableTransformDialog (ProcessorFacets& p, TuningDialogRoll& roll, int index)
    : TransformDialog (p, roll, table[index].translated ? juce::translate (table[index].title) : juce::String (table[index].title)),
      width (table[index].width), height (table[index].height), perChord (table[index].perChordKind)
{
}

// The cases must keep the table's numbering, as must the indices given to the classes in the
// header. The caller has to handle null and to call begin() itself, because a dialog does nothing
// to the notes until then.
std::unique_ptr<TransformDialog> makeTransformDialog (int index, ProcessorFacets& processor, TuningDialogRoll& pianoRoll)
{
    switch (index)
    {
        case 0: return std::make_unique<ArpeggioTransformDialog> (processor, pianoRoll);
        case 1: return std::make_unique<StrumTransformDialog> (processor, pianoRoll);
        case 2: return std::make_unique<HumanizeTransformDialog> (processor, pianoRoll);
        case 3: return std::make_unique<GenerativeTransformDialog> (processor, pianoRoll);
        case 4: return std::make_unique<ConsolidateTransformDialog> (processor, pianoRoll);
        case 5: return std::make_unique<SplitTransformDialog> (processor, pianoRoll);
        case 6: return std::make_unique<VoicingSpreadTransformDialog> (processor, pianoRoll);
        case 7: return std::make_unique<RatchetTransformDialog> (processor, pianoRoll);
        case 8: return std::make_unique<FlamTransformDialog> (processor, pianoRoll);
        case 9: return std::make_unique<GhostTransformDialog> (processor, pianoRoll);
        case 10: return std::make_unique<GrooveTransformDialog> (processor, pianoRoll);
        case 11: return std::make_unique<RiffMachineTransformDialog> (processor, pianoRoll);
        case 12: return std::make_unique<ArticulationHumanizerTransformDialog> (processor, pianoRoll);
        case 13: return std::make_unique<EuclideanTransformDialog> (processor, pianoRoll);
        default: return nullptr;
    }
}
