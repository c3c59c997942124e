/*
 * Turns mouse positions into notes and plays them, one at a time, on the processor's preview
 * engine. Press and drag both go through moveTo, which swaps the sounding note for the next;
 * release clears currentNote, the state that playing and painting share. Hit testing and painting
 * take their rectangles from getKeyRect, so the key drawn is the key struck. The processor is
 * reached through liveProcessor, because the keyboard may outlive it.
 */
#include "instrumentbrowser/PreviewKeyboard.h"

#include "processor/ProcessorFacets.h"
#include "processor/TrackInstruments.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "theme/ColorPalette.h"

namespace InstrumentBrowser
{
PreviewKeyboard::PreviewKeyboard (ProcessorFacets& owner) : processor (owner), alive (owner.getAliveFlag()) {}

PreviewKeyboard::~PreviewKeyboard()
{
    if (auto* p = liveProcessor())
        p->getTrackInstruments().withDx7Preview ([] (Dx7VoiceManager& engine) { engine.panic(); });
}

ProcessorFacets* PreviewKeyboard::liveProcessor() const noexcept
{
    // The reference may dangle once the processor is gone, so its address is handed out only while
    // the shared flag still reads true.
    return alive != nullptr && alive->load() ? &processor : nullptr;
}

bool PreviewKeyboard::isBlackKey (int note) noexcept
{
    // The remainder of a negative note is negative, so 12 is added before the second one: -2 stays
    // -2, becomes 10, and counts as black.
    switch (((note % 12) + 12) % 12)
    {
        case 1: case 3: case 6: case 8: case 10: return true;
        default: return false;
    }
}

juce::Rectangle<float> PreviewKeyboard::getKeyRect (int note) const
{
    const double w = getWidth() / (double) whiteKeyCount, h = getHeight();
    int whiteIndex = 0;
    // Counts the white keys below the note. For a black key that count is also the border it
    // straddles: at 150 pixels wide w is 10, so note 49 has whiteIndex 1 and spans x 7 to 13.
    for (int n = lowestNote; n < note; ++n)
        whiteIndex += isBlackKey (n) ? 0 : 1;
    if (! isBlackKey (note))
        return juce::Rectangle<double> (whiteIndex * w, 0.0, w, h).toFloat();
    const double bw = w * blackWidthShare;
    return juce::Rectangle<double> (whiteIndex * w - bw * 0.5, 0.0, bw, h * blackHeightShare).toFloat();
}

int PreviewKeyboard::getNoteFromPosition (juce::Point<int> p) const
{
    if (p.x < 0 || p.y < 0 || p.x >= getWidth() || p.y >= getHeight())
        return -1;
    // Left and top edges count, right and bottom do not, so a point on the border of two white
    // keys belongs to the right one alone.
    const auto contains = [p] (juce::Rectangle<float> r) {
        const float x = (float) p.x, y = (float) p.y;
        return r.getX() <= x && x < r.getRight() && r.getY() <= y && y < r.getBottom();
    };
    if (p.y < getHeight() * blackHeightShare)
        for (int n = lowestNote; n <= highestNote; ++n)
            if (isBlackKey (n) && contains (getKeyRect (n)))
                return n;
    for (int n = lowestNote; n <= highestNote; ++n)
        if (! isBlackKey (n) && contains (getKeyRect (n)))
            return n;
    return -1;
}

void PreviewKeyboard::moveTo (int note, bool raiseFlag)
{
    // A drag that stays on one key must not strike it again.
    if (note < 0 || note == currentNote)
        return;
    auto* p = liveProcessor();
    if (p == nullptr)
        return;
    auto& instruments = p->getTrackInstruments();
    if (raiseFlag)
        instruments.setDx7PreviewActive (true);
    const int previous = currentNote;
    instruments.withDx7Preview ([previous, note] (Dx7VoiceManager& engine) {
        if (previous >= 0)
            engine.noteOff (previous);
        engine.noteOn (note, velocity);
    });
    currentNote = note;
    repaint();
}

void PreviewKeyboard::mouseDown (const juce::MouseEvent& e) { moveTo (getNoteFromPosition (e.getPosition()), true); }

void PreviewKeyboard::mouseDrag (const juce::MouseEvent& e) { moveTo (getNoteFromPosition (e.getPosition()), false); }

void PreviewKeyboard::mouseUp (const juce::MouseEvent&)
{
    if (currentNote < 0)
        return;
    const int held = currentNote;
    // Cleared before the processor is looked up, so the key stops being drawn as held even when
    // the processor has gone.
    currentNote = -1;
    if (auto* p = liveProcessor())
        p->getTrackInstruments().withDx7Preview ([held] (Dx7VoiceManager& engine) { engine.noteOff (held); });
    repaint();
}

void PreviewKeyboard::paint (juce::Graphics& g)
{
    ColorPalette::paintGlassPanel (g, getLocalBounds().toFloat(), 4.0f);
    for (int n = lowestNote; n <= highestNote; ++n)
        if (! isBlackKey (n))
        {
            const auto r = getKeyRect (n);
            g.setColour (n == currentNote ? ColorPalette::accentBlue.withAlpha (0.6f) : juce::Colours::white);
            g.fillRect (r);
            g.setColour (ColorPalette::borderSubtle);
            g.drawRect (r, 1.0f);
        }
    // A second pass, because the black keys overlap the white ones and have to be painted over
    // them.
    for (int n = lowestNote; n <= highestNote; ++n)
        if (isBlackKey (n))
        {
            g.setColour (n == currentNote ? ColorPalette::accentBlue.withAlpha (1.0f) : juce::Colour (0xff1a1a1a));
            g.fillRect (getKeyRect (n));
        }
}
} // namespace InstrumentBrowser
