// The inline field over a link's ratio label: typed "3/2", "5:4" or "7"
// becomes the link's ratio. Message thread.

#include "pianoroll/PianoRollComponent.h"
#include "pianoroll/PianoRollUndo.h"

#include "model/HarmonicRatio.h"
#include "pianoroll/PianoRollNoteEdits.h"
#include "processor/ProcessorFacets.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

#include <climits>
#include <cmath>

namespace
{
// The leading digits of one piece (0 for none); none past the int range,
// where the text's own conversion would wrap to a small number.
std::optional<int> leadingNumber (const juce::String& piece)
{
    // The limit is checked after each digit, so value is at most INT_MAX before the next
    // multiplication, and long long easily holds ten times that. "12a" gives 12, while
    // "3000000000" gives nothing.
    long long value = 0;
    for (const auto c : piece)
    {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        if (value > INT_MAX)
            return std::nullopt;
    }
    return (int) value;
}

// Off screen (a roll not yet shown) there is no focus to take.
void giveKeysBackTo (juce::Component& roll)
{
    if (roll.isShowing())
        roll.grabKeyboardFocus();
}
} // namespace

// The first number is the slave harmonic and the second the master, so "3/2" returns (3, 2) and a
// plain "7" returns (7, 1). A slash takes precedence over a colon as the separator. "1/2/3" is
// refused for its three pieces, and "3/" because the empty piece reads as 0.
std::optional<std::pair<int, int>> PianoRollComponent::parseRatioText (const juce::String& text)
{
    std::optional<int> num, den = 1;
    if (text.containsChar ('/') || text.containsChar (':'))
    {
        juce::StringArray pieces;
        pieces.addTokens (text, text.containsChar ('/') ? "/" : ":", {});
        if (pieces.size() != 2)
            return std::nullopt;
        num = leadingNumber (pieces[0]);
        den = leadingNumber (pieces[1]);
    }
    else
        num = leadingNumber (text);
    if (! num || ! den || *num < 1 || *den < 1)
        return std::nullopt;
    int slave = *num, master = *den;
    Sonvale::normalizeExplicitHarmonicRatio (slave, master);
    // The upper limit is tested after normalizing, on the numbers that are returned.
    if (slave > 32767 || master > 32767)
        return std::nullopt;
    return std::make_pair (slave, master);
}

// The text is written slave first, in the order parseRatioText reads it, and a master of 1 is left
// out: harmonics 2 and 3 show "3/2", 1 and 7 show "7". Confirming the field untouched therefore
// names the same ratio again.
void PianoRollComponent::showRatioInputDialog (int linkId, int masterHarmonic, int slaveHarmonic, juce::Point<int> at)
{
    const auto text = masterHarmonic == 1 ? juce::String (slaveHarmonic)
                                          : juce::String (slaveHarmonic) + "/" + juce::String (masterHarmonic);
    // A field still open for another link is dropped without applying its text. This has to come
    // before the new link id is stored, because cancelling resets the id to -1.
    if (! ratioEditClosing)
        cancelRatioEdit();
    ratioEditLinkId = linkId;

    ratioEditor = std::make_unique<juce::TextEditor>();
    auto& field = *ratioEditor;
    field.setMultiLine (false);
    field.setJustification (juce::Justification::centred);
    // The characters allowed are those parseRatioText works with, so no sign or decimal point can
    // be typed.
    field.setInputRestrictions (23, "0123456789/:");
    field.setSelectAllWhenFocused (true);
    field.setColour (juce::TextEditor::backgroundColourId, ColorPalette::surfaceInput.withAlpha (0.98f));
    field.setColour (juce::TextEditor::textColourId, ColorPalette::textPrimary);
    field.setColour (juce::TextEditor::outlineColourId, ColorPalette::accentBlue);
    field.setColour (juce::TextEditor::focusedOutlineColourId, ColorPalette::accentOrange);
    field.setColour (juce::CaretComponent::caretColourId, ColorPalette::accentOrange);
    const auto font = ui::font (15.0f * guiScale, true);
    field.setFont (font);
    field.setText (text, false);
    field.selectAll();
    addAndMakeVisible (field);

    const int width = std::max (76, (int) std::ceil (font.getStringWidthFloat (text)) + 36);
    const int height = (int) std::ceil (28.0f * guiScale);
    // Keeps the field 4 pixels inside the roll. With a wanted position of 390, a size of 76 and a
    // room of 400 it lands at 320; if the roll is too small for the field, it starts at 4.
    const auto place = [] (int wanted, int size, int room) {
        return wanted < 4 ? 4 : std::min (wanted, std::max (4, room - size - 4));
    };
    field.setBounds (place (at.x - width / 2, width, getWidth()), place (at.y - height / 2, height, getHeight()), width,
                     height);

    field.onReturnKey = [this] { commitRatioEdit(); };
    field.onEscapeKey = [this] { cancelRatioEdit(); };
    // Clicking elsewhere applies the text just as Return does; only Escape discards it.
    field.onFocusLost = [this] { commitRatioEdit(); };
    if (isShowing())
        field.grabKeyboardFocus();
    repaint();
}

void PianoRollComponent::cancelRatioEdit()
{
    if (ratioEditClosing)
        return;
    ratioEditClosing = true;
    ratioEditLinkId = -1;
    if (ratioEditor != nullptr)
    {
        // Taking the focused field away makes it report its focus loss; the guard ignores that.
        removeChildComponent (ratioEditor.get());
        ratioEditor.reset();
    }
    ratioEditClosing = false;
    giveKeysBackTo (*this);
    repaint();
}

// The text and link id are copied out before the field is destroyed. Empty or unreadable text
// closes the field and leaves the link as it was.
void PianoRollComponent::commitRatioEdit()
{
    if (ratioEditClosing || ratioEditLinkId < 0 || ratioEditor == nullptr)
        return;
    ratioEditClosing = true;
    const auto text = ratioEditor->getText().trim();
    const int linkId = ratioEditLinkId;
    ratioEditLinkId = -1;
    removeChildComponent (ratioEditor.get());
    ratioEditor.reset();
    // The guard only covers the removal of the field, whose focus loss would call this method
    // again.
    ratioEditClosing = false;
    if (text.isNotEmpty())
        parseAndApplyRatio (linkId, text);
    giveKeysBackTo (*this);
    repaint();
}

// False means either that the text is no ratio or that setLinkRatio did not apply it. Parsing
// comes first, so unreadable text never begins an undo edit.
bool PianoRollComponent::parseAndApplyRatio (int linkId, const juce::String& text)
{
    const auto ratio = parseRatioText (text);
    if (! ratio)
        return false;
    auto& p = *getEditProcessor();
    // The edit object is held until the method returns, so the ratio change falls within its
    // lifetime.
    auto edit = PianoRollUndo (p).beginEdit ({});
    const bool applied = pianoroll::setLinkRatio (p, linkId, ratio->first, ratio->second, true);
    if (applied)
    {
        // The changed link becomes the selection in place of any notes, and the cached
        // relationships are dropped because they were built with the old ratio.
        selectedLinkId = linkId;
        selectedNoteIds.clear();
        selectedTimelineAddresses.clear();
        invalidateRelationshipCache();
    }
    repaint();
    return applied;
}
