// The chord panel's frame: its children, the row list it builds from the
// templates or the suggestions, its layout, its glass background and the
// texts of its rows.

#include "chordpanel/ChordPanelComponent.h"

#include "theme/ColorPalette.h"

#include <cmath>
#include <map>

namespace
{
constexpr int headerHeight = 26;
constexpr int rowHeight = 22;

// Looks at the first character alone: "2. Major" passes, while a category numbered from 0 or 1 is
// held back. An empty category does not count as scale material. buildItems applies this to
// templates and not to suggestions.
bool isScaleMaterial (const std::string& category)
{
    return ! category.empty() && (category[0] == '0' || category[0] == '1');
}

// The buttons flip their own state on a click, so commonClicked and stackedClicked read the new
// state from the button instead of inverting a flag.
void styleToggle (juce::TextButton& button)
{
    button.setClickingTogglesState (true);
    button.setColour (juce::TextButton::buttonColourId, ColorPalette::surfaceChannel.withAlpha (0.86f));
    button.setColour (juce::TextButton::buttonOnColourId, ColorPalette::accentBlue.withAlpha (0.3f));
    button.setColour (juce::TextButton::textColourOffId, ColorPalette::textPrimary);
    button.setColour (juce::TextButton::textColourOnId, ColorPalette::textBrightest);
}

juce::String ordinal (int step)
{
    switch (step)
    {
        case 1: return "1st inv";
        case 2: return "2nd inv";
        case 3: return "3rd inv";
        default: return juce::String (step) + "th inv";
    }
}

// Expects cents already folded into one octave, as hoverDetail does. The first bound above the
// value wins, so the table must stay in ascending order: 3/2 is about 702 cents, which passes 630
// and stops at 730 as "5th". Values near either end of the octave read as the root, and the narrow
// gap from 1130 to 1150 is left for "oct".
juce::String intervalName (double cents)
{
    if (cents < 80.0 || cents >= 1150.0)
        return "root";
    static constexpr std::pair<double, const char*> bounds[] = {
        { 250.0, "2nd" }, { 350.0, "m3" }, { 450.0, "M3" }, { 530.0, "4th" }, { 586.0, "7/5" }, { 600.0, "#11" },
        { 630.0, "b5" }, { 730.0, "5th" }, { 850.0, "m6" }, { 930.0, "M6" }, { 1030.0, "m7" }, { 1130.0, "M7" },
    };
    for (const auto& [below, name] : bounds)
        if (cents < below)
            return name;
    return "oct";
}
} // namespace

ChordPanelComponent::ChordPanelComponent()
{
    setOpaque (false);
    setInterceptsMouseClicks (true, true);
    content.setOpaque (false);
    content.setInterceptsMouseClicks (true, true);
    // The list's handlers and its paint do nothing while owner is null, so it is set before the
    // list can be shown.
    content.owner = this;

    viewport.setOpaque (false);
    // False leaves ownership here: content is a member, and the viewport must not delete it.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, ColorPalette::textMuted.withAlpha (0.53f));
    addAndMakeVisible (viewport);

    // The callback is looked up when the hover happens, so the editor may assign it after
    // construction.
    referenceBar.onHoverStart = [this] {
        if (onReferenceHoverStart)
            onReferenceHoverStart();
    };
    referenceBar.onHoverEnd = [this] {
        if (onReferenceHoverEnd)
            onReferenceHoverEnd();
    };
    // Added hidden; resized reserves space for it only while it is visible.
    addChildComponent (referenceBar);

    commonButton.setButtonText (juce::translate ("Common"));
    commonButton.setTooltip (juce::translate ("Show only common chords"));
    stackedButton.setButtonText (juce::translate ("Stacked"));
    stackedButton.setTooltip (juce::translate ("Stacked (chain) insert instead of from the root"));
    styleToggle (commonButton);
    styleToggle (stackedButton);
    // The buttons take their first state from the stored flags without a notification, so
    // construction reports no change.
    commonButton.setToggleState (commonOnly, juce::dontSendNotification);
    stackedButton.setToggleState (stacked, juce::dontSendNotification);
    commonButton.onClick = [this] { commonClicked(); };
    stackedButton.onClick = [this] { stackedClicked(); };
    addAndMakeVisible (commonButton);
    addAndMakeVisible (stackedButton);

    // The viewport has no size yet, so this layout uses the minimum row width; resized lays the
    // same rows out again.
    buildItems();
}

ChordPanelComponent::~ChordPanelComponent() = default;

const std::vector<juce::String>& ChordPanelComponent::getCommonChordNames()
{
    static const std::vector<juce::String> names {
        "Major",      "Dominant 7th", "Major 7th", "Major 6th", "Add9",       "Major 9th",    "Minor",
        "Minor 7th",  "Minor 6th",    "Minor Add9", "Minor 9th", "Sus2",      "Sus4",         "7sus4",
        "Diminished", "Dim 7th",      "Half-dim 7th", "Augmented", "7#9",     "7b9",          "Power (5th)",
    };
    return names;
}

bool ChordPanelComponent::isCommonChord (const juce::String& name)
{
    // The whole name must match, case included; a template spelled differently from the table
    // disappears while Common is on.
    const auto& names = getCommonChordNames();
    return std::find (names.begin(), names.end(), name) != names.end();
}

juce::String ChordPanelComponent::midiNoteNameShort (int midiNote)
{
    static const char* const pitchNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // The second modulo lifts a negative remainder back into 0 to 11, so the table index stays
    // valid: -1 leaves -1, then 11.
    const int pitchClass = ((midiNote % 12) + 12) % 12;
    return juce::String (pitchNames[pitchClass]) + juce::String (midiNote / 12 - 1);
}

juce::String ChordPanelComponent::categoryLabel (const juce::String& category)
{
    // Skips the dot and the one character after it, taken to be a space. A category without a dot,
    // or with nothing behind it, comes back whole.
    const int dot = category.indexOfChar ('.');
    if (dot >= 0 && dot + 1 < category.length())
        return category.substring (dot + 2);
    return category;
}

juce::String ChordPanelComponent::hoverDetail (const ChordTemplate& chord) const
{
    const int voices = (int) chord.voices.size();
    juce::String inversionPart;
    if (inversion != 0)
    {
        const int n = std::abs (inversion);
        // The root counts besides the voices, so a chord with 2 voices has 3 steps to the octave:
        // inversion 4 splits into 1 octave and step 1, "1st inv +1oct", while -3 leaves step 0 and
        // reads "-1 oct".
        const int k = voices + 1;
        const int octaves = n / k;
        const int step = n % k;
        const juce::String sign = inversion > 0 ? "+" : "-";
        if (step == 0)
            inversionPart = sign + juce::String (octaves) + " oct";
        else if (octaves != 0)
            inversionPart = ordinal (step) + " " + sign + juce::String (octaves) + "oct";
        else
            inversionPart = (inversion < 0 ? "-" : "") + ordinal (step);
    }
    // pivotVoice is shared by the whole panel and may lie past the voices of this chord; then, as
    // with -1 for the root, just the inversion is described.
    if (pivotVoice < 0 || pivotVoice >= voices)
        return inversionPart;

    const auto& voice = chord.voices[(size_t) pivotVoice];
    double ratio = (double) voice.numerator / (double) voice.denominator;
    ratio *= std::pow (2.0, (double) voice.octave);
    // Folds the interval into one octave before naming it: 5/4 raised an octave is about 1586
    // cents, which becomes 386, "M3". fmod keeps the sign, so a voice below the root needs an
    // octave added: 3/4 is about -498 and becomes 702.
    double cents = std::fmod (1200.0 * std::log2 (ratio), 1200.0);
    if (cents < 0.0)
        cents += 1200.0;
    const auto pivotPart = "as " + intervalName (cents);
    return inversionPart.isEmpty() ? pivotPart : inversionPart + ", " + pivotPart;
}

juce::String ChordPanelComponent::suggestionBadge (const Suggestion& s)
{
    const juce::String added = s.missingNotes > 0 ? "+" + juce::String (s.missingNotes) : juce::String();
    if (s.droppedNoteIds.empty())
        return added;
    juce::String dropped = "-";
    // One dropped note is named when its pitch is known. Otherwise a count is shown, taken from
    // the ids when no pitches came with them.
    if (s.droppedMidiNotes.size() == 1)
        dropped += midiNoteNameShort (s.droppedMidiNotes.front());
    else
        dropped += juce::String ((int) (s.droppedMidiNotes.empty() ? s.droppedNoteIds.size() : s.droppedMidiNotes.size()));
    return added.isEmpty() ? dropped : dropped + " " + added;
}

const ChordPanelComponent::Suggestion* ChordPanelComponent::suggestionOf (const ChordItem& item) const noexcept
{
    // The index is checked against the current list, so a row that outlived its suggestions yields
    // null. The result points into suggestions and is valid until that vector changes, which is
    // why callers copy it before running a callback.
    if (! showingSuggestions || item.suggestionIndex < 0 || item.suggestionIndex >= (int) suggestions.size())
        return nullptr;
    return &suggestions[(size_t) item.suggestionIndex];
}

int ChordPanelComponent::rowAt (juce::Point<int> point) const noexcept
{
    for (size_t i = 0; i < items.size(); ++i)
        if (! items[i].isHeader && items[i].bounds.contains (point))
            return (int) i;
    return -1;
}

int ChordPanelComponent::validHoveredIndex() const noexcept
{
    // buildItems leaves hoveredIndex alone, so after a rebuild it may lie past the end or on a
    // header.
    if (hoveredIndex < 0 || hoveredIndex >= (int) items.size() || items[(size_t) hoveredIndex].isHeader)
        return -1;
    return hoveredIndex;
}

void ChordPanelComponent::buildItems()
{
    items.clear();
    auto addHeader = [this] (const juce::String& label) {
        ChordItem header;
        header.label = label;
        header.isHeader = true;
        items.push_back (std::move (header));
    };

    // With the mode on but no suggestions to show, the template rows are listed instead.
    if (showingSuggestions && ! suggestions.empty())
    {
        std::vector<juce::String> categories; // in order of first appearance
        std::map<juce::String, std::vector<int>> byCategory;
        // Ordered by key, so the "Remove" groups appear with the fewest dropped notes first.
        std::map<size_t, std::vector<int>> byDropCount;
        for (size_t i = 0; i < suggestions.size(); ++i)
        {
            const auto& s = suggestions[i];
            if (commonOnly && ! isCommonChord (s.chordTemplate.name))
                continue;
            if (s.droppedNoteIds.empty())
            {
                const juce::String category (s.chordTemplate.category);
                auto& list = byCategory[category];
                // An empty list means the category is new. It is recorded once here because
                // walking byCategory itself would give alphabetical order.
                if (list.empty())
                    categories.push_back (category);
                list.push_back ((int) i);
            }
            else
            {
                const size_t key = s.droppedMidiNotes.empty() ? s.droppedNoteIds.size() : s.droppedMidiNotes.size();
                byDropCount[key].push_back ((int) i);
            }
        }
        // Rows keep indices into suggestions, so whoever replaces that vector must call buildItems
        // too, or the rows stand for the wrong entries.
        auto addRows = [this] (const std::vector<int>& indices) {
            for (const int index : indices)
            {
                const auto& s = suggestions[(size_t) index];
                ChordItem row;
                row.chord = s.chordTemplate;
                row.suggestionIndex = index;
                row.label = midiNoteNameShort (s.rootMidi) + juce::String (s.chordTemplate.name);
                items.push_back (std::move (row));
            }
        };
        for (const auto& category : categories)
        {
            const auto& indices = byCategory[category];
            addHeader (categoryLabel (category) + " (" + juce::String ((int) indices.size()) + ")");
            addRows (indices);
        }
        for (const auto& [key, indices] : byDropCount)
        {
            addHeader ("Remove " + juce::String ((int) key) + (key == 1 ? " note (" : " notes (")
                       + juce::String ((int) indices.size()) + ")");
            addRows (indices);
        }
    }
    else
    {
        // builtIn must live through the loop: source may refer to it, and previousCategory points
        // into its elements.
        const auto builtIn = templates.empty() ? Sonvale::chords::getChordTemplates() : std::vector<ChordTemplate>();
        const auto& source = templates.empty() ? builtIn : templates;
        const std::string filter = categoryFilter.toStdString();
        const std::string* previousCategory = nullptr;
        for (const auto& t : source)
        {
            if (isScaleMaterial (t.category) || (! filter.empty() && t.category != filter)
                || (commonOnly && ! isCommonChord (t.name)))
                continue;
            // The header waits for the first row that passes the filters, so a category filtered
            // away entirely leaves none. The comparison is with the last row kept, so templates of
            // one category must be adjacent to share a header.
            if (previousCategory == nullptr || *previousCategory != t.category)
                addHeader (categoryLabel (t.category));
            previousCategory = &t.category;
            ChordItem row;
            row.chord = t;
            row.label = t.name;
            items.push_back (std::move (row));
        }
    }
    layoutItems();
}

void ChordPanelComponent::layoutItems()
{
    // From a viewport width of 152 the content is exactly as wide as the viewport; below that it
    // stays at 152. One header and two rows end at 6 + 26 + 44 = 76, which makes the content 80
    // high.
    const int width = std::max (140, viewport.getWidth() - 12);
    int y = 6;
    for (auto& item : items)
    {
        const int h = item.isHeader ? headerHeight : rowHeight;
        item.bounds = { 2, y, width, h };
        y += h;
    }
    content.setSize (width + 12, y + 4);
}

void ChordPanelComponent::clearSuggestions()
{
    suggestions.clear();
    showingSuggestions = false;
    // Hiding the bar frees its 20-pixel strip, so resized must run to widen the viewport. It still
    // lays out the old rows; buildItems then replaces them at the new width.
    if (referenceBar.isVisible())
    {
        referenceBar.setVisible (false);
        resized();
    }
    buildItems();
    content.repaint();
}

void ChordPanelComponent::commonClicked()
{
    const bool on = commonButton.getToggleState();
    // The rebuild and the jump to the top need a real change of the flag; the callback below runs
    // either way.
    if (on != commonOnly)
    {
        commonOnly = on;
        buildItems();
        viewport.setViewPosition (0, 0);
        content.repaint();
    }
    if (onCommonOnlyChanged)
        onCommonOnlyChanged (on);
}

void ChordPanelComponent::stackedClicked()
{
    // No row is chosen or placed by this flag, so the list is not rebuilt; the flag goes out with
    // the chord callbacks.
    stacked = stackedButton.getToggleState();
    content.repaint();
    if (onStackedChanged)
        onStackedChanged (stacked);
}

void ChordPanelComponent::resized()
{
    auto area = getLocalBounds().reduced (5);
    // The min calls keep each strip within what is left, so a tiny panel ends in empty rectangles.
    // At 200 pixels high, 190 remain inside the margin and the list gets 190 - 22 - 5 = 163.
    auto top = area.removeFromTop (std::min (22, area.getHeight()));
    commonButton.setBounds (top.removeFromLeft (std::min (76, top.getWidth())));
    top.removeFromLeft (std::min (5, top.getWidth()));
    stackedButton.setBounds (top.removeFromLeft (std::min (76, top.getWidth())));
    area.removeFromTop (std::min (5, area.getHeight()));
    if (referenceBar.isVisible())
    {
        referenceBar.setBounds (area.removeFromLeft (std::min (16, area.getWidth())));
        area.removeFromLeft (std::min (4, area.getWidth()));
    }
    viewport.setBounds (area);
    // Reads the viewport's width, so it has to follow setBounds.
    layoutItems();
}

void ChordPanelComponent::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    // The half-pixel inset centres the one-pixel border stroke within a pixel row instead of
    // spreading it over two.
    const juce::Rectangle<float> r (b.getX() + 0.5f, b.getY() + 0.5f, std::max (0.0f, b.getWidth() - 1.0f),
                                    std::max (0.0f, b.getHeight() - 1.0f));
    constexpr float corner = 7.0f;
    g.setColour (ColorPalette::surfaceChannel.withAlpha (0.92f));
    g.fillRoundedRectangle (r, corner);

    const auto top = r.withHeight (std::min (24.0f, r.getHeight()));
    g.setGradientFill (juce::ColourGradient (ColorPalette::glassInnerGlow.withAlpha (0.22f), 0.0f, r.getY(),
                                             juce::Colours::transparentBlack, 0.0f, r.getY() + 24.0f, false));
    g.fillRoundedRectangle (top, corner);

    g.setColour (ColorPalette::glassTopShine.withAlpha (0.95f));
    // The shine runs between the rounded corners, so it is skipped when they leave no straight
    // edge.
    if (r.getWidth() > 2.0f * corner)
        g.fillRect (r.getX() + corner, r.getY(), r.getWidth() - 2.0f * corner, 1.0f);
    g.setColour (ColorPalette::glassLeftShine.withAlpha (0.8f));
    if (r.getHeight() > 2.0f * corner)
        g.fillRect (r.getX(), r.getY() + corner, 1.0f, r.getHeight() - 2.0f * corner);

    g.setColour (ColorPalette::glassBorder.withAlpha (0.9f));
    g.drawRoundedRectangle (r, corner, 1.0f);
}
