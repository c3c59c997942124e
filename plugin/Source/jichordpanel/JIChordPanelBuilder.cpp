// The tone-by-tone chord builder: its chord, the prime stepping with the
// exponent kept within 15-bit terms, its rows of buttons and its gestures.

#include "jichordpanel/JIChordPanelComponent.h"

#include "theme/ColorPalette.h"

#include <algorithm>

namespace
{
constexpr int termMax = 32767;
// Caps the exponent button before its term check. For 3 the term check stops far earlier, since
// 3^10 is 59049.
constexpr int maxExponent = 24;

int rowTop (int j) { return 26 * j + 4; }

// Rows repeat every 26 pixels and both edges of a row count: row 0 takes y 4 to 26, row 1 takes 30
// to 52, and 27 to 29 belong to neither.
bool inRow (int y, int j) { return y >= rowTop (j) && y <= rowTop (j) + 22; }

bool withinTerms (const JIChord::Ratio& r) { return r.numerator >= 1 && r.numerator <= termMax && r.denominator <= termMax; }

void paintSmallButton (juce::Graphics& g, juce::Rectangle<int> r, const juce::String& text)
{
    g.setColour (ColorPalette::surfaceChannel.withAlpha (0.82f));
    g.fillRoundedRectangle (r.toFloat(), 4.0f);
    g.setColour (ColorPalette::glassBorder.withAlpha (0.9f));
    g.drawRoundedRectangle (r.toFloat().reduced (0.5f), 4.0f, 1.0f);
    g.setColour (ColorPalette::textSecondary);
    g.setFont (12.0f);
    g.drawText (text, juce::Rectangle<int> (r.getX() - 1, r.getCentreY() - 11, r.getWidth() + 2, 22), juce::Justification::centred, false);
}
} // namespace

JIChord::Ratio JIChordPanelComponent::ChordBuilder::toneRatio (int prime, int direction, int exponent) noexcept
{
    // A power past 64 bits is out of range, as the reduction treats a fold
    // it cannot hold.
    int64_t power = 1;
    // Overflow is tested at each multiplication: 3^39 still fits in 64 bits, 3^40 does not. An
    // exponent of 0 skips the loop and leaves 1.
    for (int e = 0; e < exponent; ++e)
        if (__builtin_mul_overflow (power, (int64_t) prime, &power))
            return {};
    if (power <= 0)
        return {};
    return direction < 0 ? JIChord::reduceRatio (1, (long) power) : JIChord::reduceRatio ((long) power, 1);
}

std::vector<JIChord::Ratio> JIChordPanelComponent::ChordBuilder::chordRatios() const
{
    std::vector<JIChord::Ratio> out { { 1, 1 } };
    if (tones != nullptr)
        for (const auto& t : *tones)
        {
            const auto r = toneRatio (t.prime, t.direction, t.exponent);
            // A tone equal to one already present, 1/1 included, is left out, so the chord can
            // have fewer notes than there are rows plus the 1/1.
            if (std::none_of (out.begin(), out.end(), [&] (const JIChord::Ratio& o) { return o == r; }))
                out.push_back (r);
        }
    std::sort (out.begin(), out.end());
    return out;
}

void JIChordPanelComponent::ChordBuilder::stepPrime (BuilderTone& tone, int step) const
{
    std::vector<int> candidates;
    if (selectedPrimes != nullptr)
        candidates.assign (selectedPrimes->begin(), selectedPrimes->end());
    if (candidates.empty())
        candidates = { 3, 5, 7 };
    const int count = (int) candidates.size();
    const auto at = std::find (candidates.begin(), candidates.end(), tone.prime);
    // A prime that is not in the palette counts as position 0, so a step of +1 lands on the second
    // entry.
    const int index = at == candidates.end() ? 0 : (int) (at - candidates.begin());
    // Adding count before the outer remainder keeps the index from going negative: with three
    // primes, -1 from position 0 gives (3 + 0 - 1) % 3 = 2, the last.
    tone.prime = candidates[(size_t) (((count + index + step) % count + count) % count)];

    // The exponent was chosen for the old prime and may be too large for the new one: stepping
    // from 3^9 to 5^9 lowers it to 6, as 5^7 = 78125 is past termMax and 5^6 = 15625 is not. It
    // stops at 1 even if the prime itself is too large.
    while (tone.exponent > 1)
    {
        const auto r = toneRatio (tone.prime, tone.direction, tone.exponent);
        // An invalid power (1/1, also past 64 bits) stops the lowering where it stands.
        if (r.numerator == 1 && r.denominator == 1)
            break;
        if (r.numerator <= termMax && r.denominator <= termMax)
            break;
        --tone.exponent;
    }
}

juce::String JIChordPanelComponent::ChordBuilder::summaryText() const
{
    juce::String summary;
    for (const auto& r : chordRatios())
        summary << r.numerator << "/" << r.denominator << "  ";
    return summary.trim();
}

juce::String JIChordPanelComponent::ChordBuilder::inversionPivotText() const
{
    const int inv = inversion != nullptr ? *inversion : 0;
    const int piv = pivot != nullptr ? *pivot : 0;
    juce::String box;
    if (inv != 0)
        box << "inv " << inv;
    // pivot counts from 0 but is shown from 1: a value of 1 reads "piv 2", and 0 is not shown.
    if (piv > 0)
        box << (inv != 0 ? "  " : "") << "piv " << (piv + 1);
    return box;
}

juce::Rectangle<int> JIChordPanelComponent::ChordBuilder::insertZone() const
{
    const int a = 26 * (tones != nullptr ? (int) tones->size() : 0);
    // Moves down 26 pixels per tone; with two tones it covers y 114 to 144. mouseDown and
    // mouseMove count the right and bottom edges as inside, which Rectangle::contains would not.
    return juce::Rectangle<int>::leftTopRightBottom (4, a + 62, std::min (getWidth() - 4, 184) - 1, a + 92);
}

void JIChordPanelComponent::ChordBuilder::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int n = tones != nullptr ? (int) tones->size() : 0;
    // The x positions of the buttons are repeated in mouseDown, whose ranges reach one pixel past
    // either side, so both must move together. The delete button hangs on the right edge, the
    // others on the left.
    for (int j = 0; j < n; ++j)
    {
        const auto& t = (*tones)[(size_t) j];
        const int y = 26 * j + 5;
        paintSmallButton (g, { 5, y, 16, 20 }, "-");
        g.setColour (PrimePalette::colourForPrime (t.prime).withAlpha (0.8f));
        g.fillRoundedRectangle (juce::Rectangle<int> (23, y, 42, 20).toFloat(), 4.0f);
        g.setColour (juce::Colours::black.withAlpha (0.85f));
        g.setFont (juce::Font (12.5f, juce::Font::bold));
        g.drawText (juce::String (t.prime), juce::Rectangle<int> (23, y, 42, 20), juce::Justification::centred, false);
        paintSmallButton (g, { 67, y, 16, 20 }, "+");
        paintSmallButton (g, { 91, y, 30, 20 }, juce::String (juce::CharPointer_UTF8 (t.direction < 0 ? "\xe2\x86\x93" : "\xe2\x86\x91")));
        paintSmallButton (g, { 129, y, 16, 20 }, "-");
        g.setColour (ColorPalette::textSecondary);
        g.setFont (12.0f);
        g.drawText (juce::String (juce::CharPointer_UTF8 ("\xc3\x97")) + juce::String (t.exponent), juce::Rectangle<int> (146, y, 32, 20),
                    juce::Justification::centred, false);
        paintSmallButton (g, { 179, y, 16, 20 }, "+");
        paintSmallButton (g, { w - 23, y, 18, 20 }, juce::String (juce::CharPointer_UTF8 ("\xc3\x97")));
    }

    const int a = 26 * n;
    paintSmallButton (g, { 5, a + 5, 94, 20 }, "+ tone");

    const auto summary = summaryText();
    auto line = juce::Rectangle<int> (4, a + 32, std::max (0, w - 8), 22);
    const auto box = inversionPivotText();
    if (box.isNotEmpty())
    {
        const int bw = std::max (0, std::min (w - 8, 110));
        const auto boxArea = juce::Rectangle<int> (w - 4 - bw, a + 32, bw, 22);
        g.setColour (ColorPalette::accentBlue.withAlpha (0.85f));
        g.setFont (juce::Font (11.0f, juce::Font::bold));
        g.drawFittedText (box, boxArea, juce::Justification::centredRight, 1, 0.8f);
        // The summary gives up the width of the box; the clamp keeps the line from getting a
        // negative width in a narrow panel.
        line.setRight (std::max (line.getX(), boxArea.getX()));
    }
    g.setColour (ColorPalette::textBrightest.withAlpha (0.8f));
    g.setFont (12.0f);
    g.drawFittedText (summary, line, juce::Justification::centredLeft, 1, 0.8f);

    const auto button = juce::Rectangle<int> (5, a + 63, std::min (w - 8, 180) - 2, 30).toFloat();
    g.setColour (ColorPalette::accentBlue.withAlpha (insertHovered ? 0.95f : 0.85f));
    g.fillRoundedRectangle (button, 4.0f);
    g.setColour (ColorPalette::accentBlue.brighter (0.2f).withAlpha (0.9f));
    g.drawRoundedRectangle (button.reduced (0.5f), 4.0f, 1.0f);
    g.setColour (ColorPalette::textBrightest);
    g.setFont (12.0f);
    g.drawText ("Insert at cursor", button, juce::Justification::centred, false);
}

void JIChordPanelComponent::ChordBuilder::mouseDown (const juce::MouseEvent& e)
{
    if (tones == nullptr)
        return;
    const int x = e.x, y = e.y, w = getWidth();
    const int n = (int) tones->size();
    bool reacted = false;
    // Stops at the first row that reacts, which matters after an erase, as n and t are then out of
    // date. A click on the prime chip or between buttons resets reacted and changes nothing.
    for (int j = 0; j < n && ! reacted; ++j)
    {
        if (! inRow (y, j))
            continue;
        auto& t = (*tones)[(size_t) j];
        reacted = true;
        if (x >= 4 && x <= 21)
            stepPrime (t, -1);
        else if (x >= 66 && x <= 83)
            stepPrime (t, 1);
        else if (x >= 90 && x <= 121)
            t.direction = -t.direction;
        else if (x >= 128 && x <= 145)
            t.exponent = std::max (t.exponent - 1, 1);
        else if (x >= 178 && x <= 195)
        {
            const int next = std::min (t.exponent + 1, maxExponent);
            // The check sees the folded ratio: 3 upwards may reach exponent 9 (19683/16384),
            // downwards only 8, since 1/3^9 folds to 32768/19683. A refused step still counts as a
            // reaction, so the callbacks run.
            if (withinTerms (toneRatio (t.prime, t.direction, next)))
                t.exponent = next;
        }
        else if (x >= w - 24 && x <= w - 5)
            tones->erase (tones->begin() + j);
        else
            reacted = false;
    }
    if (! reacted)
    {
        const int a = 26 * n;
        if (x >= 4 && x <= 99 && y >= a + 4 && y <= a + 26)
        {
            // A new tone takes the smallest palette prime, or 3 with an empty palette, one step
            // upwards.
            const int prime = (selectedPrimes != nullptr && ! selectedPrimes->empty()) ? *selectedPrimes->begin() : 3;
            tones->push_back ({ prime, 1, 1 });
            reacted = true;
        }
        else
        {
            // Inclusive edges, as the zone is given.
            const auto z = insertZone();
            if (x >= z.getX() && x <= z.getRight() && y >= z.getY() && y <= z.getBottom() && onInsert)
                onInsert();
            return;
        }
    }
    if (! reacted)
        return;
    repaint();
    if (onChanged)
        onChanged();
    if (onPreview)
        onPreview();
}

void JIChordPanelComponent::ChordBuilder::mouseMove (const juce::MouseEvent& e)
{
    const auto z = insertZone();
    const bool over = e.x >= z.getX() && e.x <= z.getRight() && e.y >= z.getY() && e.y <= z.getBottom();
    // Only crossing the zone's edge matters; without this check each move inside it would start
    // the preview again.
    if (over == insertHovered)
        return;
    insertHovered = over;
    repaint();
    // Calling an empty std::function throws, so the one about to be used is tested first.
    if (over ? (bool) onPreview : (bool) onPreviewEnd)
        over ? onPreview() : onPreviewEnd();
}

void JIChordPanelComponent::ChordBuilder::mouseExit (const juce::MouseEvent&)
{
    insertHovered = false;
    repaint();
    // Called whether or not the insert zone was hovered, because a click that edits the tones
    // starts a preview too.
    if (onPreviewEnd)
        onPreviewEnd();
}

void JIChordPanelComponent::ChordBuilder::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Ctrl and shift are passed on separately, ctrl first, so with both held the handler gets true
    // twice.
    if ((e.mods.isShiftDown() || e.mods.isCtrlDown()) && onWheel)
        onWheel (e.mods.isCtrlDown(), e.mods.isShiftDown(), wheel.deltaY);
}
