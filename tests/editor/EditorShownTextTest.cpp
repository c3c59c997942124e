// The texts the editor shows decode: no button, tooltip, label, combo item
// or menu row of the toolbar, the views and their menus carries the marks of
// UTF-8 read as Latin-1 ("â€”" for a dash, "Â·" for a middle dot) or the
// replacement character.

#include "EditorClipRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/BeatRulerComponent.h"
#include "lanes/MidiCCLanePanel.h"
#include "model/Clip.h"

#include <functional>

namespace
{
using namespace editortest;

// A dash is E2 80 94 in UTF-8; read as Latin-1 its first byte becomes U+00E2, while the decoded
// dash is the single character U+2014, which passes. So it is enough to look for the lead bytes
// E2, C2 and C3 as characters of their own. A text that rightly holds one of these three letters
// is reported too.
bool misdecoded (const juce::String& text)
{
    for (const juce::juce_wchar bad : { (juce::juce_wchar) 0xe2, (juce::juce_wchar) 0xc2, (juce::juce_wchar) 0xc3,
                                        (juce::juce_wchar) 0xfffd })
        if (text.containsChar (bad))
            return true;
    return false;
}

struct ShownTexts
{
    // Every walk appends here, so a text met twice is listed twice and the entries keep the order
    // of the walk.
    std::vector<std::pair<juce::String, juce::String>> texts; // where, what

    void add (const juce::String& where, const juce::String& text)
    {
        // Empty texts are dropped, so the size of the list counts real texts only.
        if (text.isNotEmpty())
            texts.emplace_back (where, text);
    }
    // The casts are tried one after another with no else, because one component can match several:
    // a button gives its tooltip and its caption. The walk goes down through the children and does
    // not ask whether they are visible.
    void component (juce::Component& c)
    {
        // An unnamed component is reported under its runtime type name, so a failure still points
        // somewhere.
        const auto where = c.getName().isNotEmpty() ? c.getName() : juce::String (typeid (c).name());
        if (auto* tip = dynamic_cast<juce::SettableTooltipClient*> (&c))
            add (where + " tooltip", tip->getTooltip());
        if (auto* button = dynamic_cast<juce::Button*> (&c))
            add (where, button->getButtonText());
        if (auto* label = dynamic_cast<juce::Label*> (&c))
            add (where, label->getText());
        // Text and placeholder go in as one entry; a bad character in either is found.
        if (auto* field = dynamic_cast<juce::TextEditor*> (&c))
            add (where, field->getText() + field->getTextToShowWhenEmpty());
        // Combo rows are not child components while the list is closed, so they are read from the
        // box itself, by index and not by item id.
        if (auto* combo = dynamic_cast<juce::ComboBox*> (&c))
            for (int i = 0; i < combo->getNumItems(); ++i)
                add (where + " item", combo->getItemText (i));
        for (auto* child : c.getChildren())
            component (*child);
    }
    void menu (const juce::String& where, const juce::PopupMenu& m)
    {
        // The iterator stands before the first row until next() is called, so next() is the loop
        // condition and there is no increment.
        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
        {
            const auto& item = it.getItem();
            add (where, item.text);
            // Rows without a submenu hold null here. The path grows with each level, as in "clip
            // menu > Colour".
            if (item.subMenu != nullptr)
                menu (where + " > " + item.text, *item.subMenu);
        }
    }
};

TEST (EditorShownText, ToolbarViewsAndMenusShowNoMisdecodedText)
{
    EDITOR_NEEDS_DISPLAY();
    ClipRig r;
    auto& e = r.e();
    const int track = r.trackIds (1)[0];
    const int clip = r.addClip (track, 0.0f, 4.0f);
    addNote (r.p(), 60, 8.0f, 1.0f, 100, track);

    ShownTexts shown;
    shown.component (e);
    // The second walk picks up the texts that differ once the arranger is hidden.
    e.setArrangerViewVisible (false);
    shown.component (e);
    shown.menu ("more transforms", e.buildMoreTransformsMenu());
    shown.menu ("more video actions", e.buildMoreVideoActionsMenu());
    shown.menu ("clip menu", e.arrangerView.buildClipContextMenu (track, clip));
    shown.menu ("empty-area menu", e.arrangerView.buildEmptyAreaContextMenu (track, 20.0f));
    std::optional<TimeSignatureMarker> marker;
    shown.menu ("ruler menu", e.beatRuler.buildContextMenu (40, marker));
    shown.menu ("velocity menu", e.ccLanePanel.buildVelocityContextMenu());
    shown.menu ("velocity mode menu", e.ccLanePanel.buildVelocityModeMenu());
    shown.menu ("add-lane menu", e.ccLanePanel.buildAddLaneMenu());

    // Without a minimum, a walk that found nothing would pass the loop below without checking a
    // single text.
    ASSERT_GT (shown.texts.size(), 200u) << "the walk found the toolbar";
    bool edoCustomSeen = false;
    for (const auto& [where, text] : shown.texts)
    {
        EXPECT_FALSE (misdecoded (text)) << where << ": " << text;
        // The counterpart of the check above: the row must be there with its three bytes decoded
        // to the one character U+2026, so dropping the ellipsis does not pass either.
        edoCustomSeen = edoCustomSeen || text == juce::String::fromUTF8 ("Custom\xe2\x80\xa6");
    }
    EXPECT_TRUE (edoCustomSeen) << "the EDO list's last row, with its ellipsis";
}
} // namespace
