/*
 * Chooses the text of a note and draws it over the note's rectangle. drawNoteLabel looks up the
 * note's track, asks chooseNoteBodyText for one kind of text with its opacity, and then runs the
 * single drawing branch of that kind. noteLabelText supplies the label when neither lyric nor
 * sample applies, and the two colour helpers derive text and shadow from the fill so that both
 * stay readable on it. The choice depends only on its arguments; the drawing also reads the
 * component's zoom, note height, label settings and hovered phoneme boundary.
 */
#include "pianoroll/PianoRollComponent.h"

#include "harmony/ResolvedNoteGeometry.h"
#include "model/Track.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"
#include "processor/VocalTracks.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"
#include "vocal/VocalSegments.h"

#include <cmath>
#include <numeric>

// The one text of a note body: a sung lyric with its phonemes and segments, a
// lyric, a sample's file name with its vocal blob marks, or the note label
// (interval, numeral, ratio or pitch name).

namespace
{
// One entry for a harmonic ratio. The pair must be in lowest terms, because noteLabelText reduces
// a link's ratio before it compares; an entry such as 6:4 would never match.
struct NamedRatio
{
    // a is compared with the slave's harmonic and b with the master's, so order matters: 3:2
    // matches "P5", while 2:3 has no entry and is shown as "2/3".
    int a, b;
    const char* name;
    const char* numeral;
};

// UTF-8 bytes, read through CharPointer_UTF8.
const NamedRatio namedRatios[] = {
    { 1, 1, "unison", "I" },      { 16, 15, "min2", "\xe2\x99\xadII" }, { 9, 8, "Maj2", "II" },
    { 6, 5, "min3", "\xe2\x99\xadIII" }, { 5, 4, "Maj3", "III" },      { 4, 3, "P4", "IV" },
    { 7, 5, "tritone", "\xe2\x99\xadV" }, { 3, 2, "P5", "V" },          { 8, 5, "min6", "\xe2\x99\xadVI" },
    { 5, 3, "Maj6", "VI" },       { 9, 5, "min7", "\xe2\x99\xadVII" },  { 15, 8, "Maj7", "VII" },
    { 7, 4, "h7", "h7" },         { 2, 1, "8ve", "VIII" },
};

bool isVocalSynth (Sonvale::SynthType type)
{
    return type == Sonvale::SynthType::DiffSinger || type == Sonvale::SynthType::Utau;
}
} // namespace

// Gives a linked note its ratio to the master, unless labelMode is 0, and otherwise a pitch name.
// The sounding frequency takes precedence over the stored midiNote, which serves only when the
// frequency is zero, negative or not finite.
juce::String PianoRollComponent::noteLabelText (const Sonvale::Note& note, const Sonvale::HarmonicLink* slaveLink,
                                                int labelMode, float actualFrequency)
{
    // Written as a negated comparison so that a NaN length is turned away too. A length of exactly
    // 0.5 beats also yields no label.
    if (! (note.lengthBeats > 0.5f))
        return {};
    if (slaveLink != nullptr && labelMode != 0)
    {
        int a = slaveLink->slaveHarmonic, b = slaveLink->masterHarmonic;
        // Harmonics 6 and 4 have the divisor 2 and become 3 and 2, hence "P5", or "V" in mode 2.
        // The divisor is 0 only when both harmonics are 0, and the test then avoids a division by
        // zero.
        if (const int d = std::gcd (std::abs (a), std::abs (b)); d > 0)
        {
            a /= d;
            b /= d;
        }
        for (const auto& r : namedRatios)
            if (r.a == a && r.b == b)
                return juce::String (juce::CharPointer_UTF8 (labelMode == 2 ? r.numeral : r.name));
        return juce::String (a) + "/" + juce::String (b);
    }
    int m = note.midiNote;
    // Rounds to the nearest semitone with A at 440 Hz as 69: 445 Hz gives about 69.2, so 69 and
    // "A4". The clamp keeps extreme frequencies within the MIDI range.
    if (actualFrequency > 0.0f && std::isfinite (actualFrequency))
        m = juce::jlimit (0, 127, (int) std::round (12.0 * std::log2 ((double) actualFrequency / 440.0) + 69.0));
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // The remainder of a negative m is negative in C++, so 12 is added and the remainder taken
    // again to keep the index within 0 to 11.
    return juce::String (names[((m % 12) + 12) % 12]) + juce::String (m / 12 - 1);
}

// The order of the tests is the priority: sung text, lyric, sample name, label. A vocal note of
// 0.3 beats or less fails both lyric tests and is also too short for a label, so only a sample
// path can still give it text.
PianoRollComponent::NoteBodyText
PianoRollComponent::chooseNoteBodyText (const Sonvale::Note& note, bool vocalTrack, bool utauTrack, bool showLabels,
                                        const Sonvale::HarmonicLink* slaveLink, int labelMode, float actualFrequency)
{
    NoteBodyText t;
    if (vocalTrack && note.lengthBeats > 0.3f)
    {
        const bool lyric = note.details().lyrics.isNotEmpty();
        // A sung note without a lyric shows a placeholder syllable, faint at 0.4 so that it can be
        // told from an entered one.
        return { NoteBodyText::sung, lyric ? note.details().lyrics : juce::String (utauTrack ? "a" : "la"), lyric ? 0.95f : 0.4f };
    }
    if (note.details().lyrics.isNotEmpty() && note.lengthBeats > 0.3f)
        return { NoteBodyText::lyric, note.details().lyrics, 0.95f };
    if (note.details().samplePath.isNotEmpty())
    {
        // Strips folders and the last extension only: "drums/kick.01.wav" becomes "kick.01". A
        // name such as ".wav" leaves nothing, and the full path is shown instead.
        const auto name = note.details().samplePath.fromLastOccurrenceOf ("/", false, false)
                              .upToLastOccurrenceOf (".", false, false);
        return { NoteBodyText::sample, name.isNotEmpty() ? name : note.details().samplePath, 0.4f };
    }
    if (showLabels)
        if (auto text = noteLabelText (note, slaveLink, labelMode, actualFrequency); text.isNotEmpty())
            return { NoteBodyText::label, text, 0.95f };
    return t;
}

// Weighs the channels by how bright they look, so pure green (0.587) still gets white text while
// yellow (0.886) gets dark text.
juce::Colour PianoRollComponent::labelTextColour (juce::Colour fill, float alpha)
{
    const float luma = 0.299f * fill.getFloatRed() + 0.587f * fill.getFloatGreen() + 0.114f * fill.getFloatBlue();
    return (luma > 0.62f ? ColorPalette::labelDarkText : juce::Colours::white).withAlpha (alpha);
}

// Tests the strongest channel rather than the weighted sum used for the text, so pure blue counts
// as bright and gets a black shadow under white text. The shadow scales with the text's alpha and
// fades along with it.
juce::Colour PianoRollComponent::labelShadowColour (juce::Colour fill, float alpha)
{
    return fill.getBrightness() < 0.5f ? juce::Colours::white.withAlpha (alpha * 0.18f)
                                       : juce::Colours::black.withAlpha (alpha * 0.35f);
}

// c.note must be set. The fill, geometry and labelFont may be null, and each has a fallback here.
void PianoRollComponent::drawNoteLabel (juce::Graphics& g, const NoteLabelContext& c)
{
    const auto& note = *c.note;
    const int x = c.x, y = c.y, w = c.w, h = c.h;
    auto& editProcessor = *getEditProcessor();

    // The fill is a gradient, but the contrast choice needs one colour, so it is sampled near the
    // middle.
    const auto fillColour = c.fill != nullptr ? c.fill->getColourAtPosition (0.45) : juce::Colours::grey;
    auto shadowedText = [&] (const juce::String& text, int tx, int ty, int tw, int th, juce::Justification j,
                             bool ellipsis, float alpha) {
        // The shadow goes first, one pixel right and down, so that the text covers it.
        g.setColour (labelShadowColour (fillColour, alpha));
        g.drawText (text, tx + 1, ty + 1, tw, th, j, ellipsis);
        g.setColour (labelTextColour (fillColour, alpha));
        g.drawText (text, tx, ty, tw, th, j, ellipsis);
    };

    const auto& tracks = RollTracks (editProcessor).getTracks();
    const Sonvale::Track* track = nullptr;
    // A note whose track id is unknown is treated as belonging to the first track. With no tracks
    // at all the pointer stays null and the note counts as not vocal.
    if (const int index = RollTracks (editProcessor).trackIndexForId (note.trackId); index >= 0)
        track = &tracks[(size_t) index];
    else if (! tracks.empty())
        track = &tracks.front();
    const float textSize = (float) juce::jlimit (10, 16, h - 6);
    const bool vocal = track != nullptr && isVocalSynth (track->synthType);
    const bool utau = track != nullptr && track->synthType == Sonvale::SynthType::Utau;
    const auto body = chooseNoteBodyText (note, vocal, utau, showNoteLabels, c.slaveLink, noteLabelMode,
                                          c.geometry != nullptr ? c.geometry->getActualFrequency (note.id) : 0.0f);

    // 1. A sung note.
    if (body.kind == NoteBodyText::sung)
    {
        g.setFont (ui::font (textSize));
        shadowedText (body.text, x + 4, y + 2, w - 8, h - 4, juce::Justification::centred, true, body.alpha);
        if (note.details().phonemes.isNotEmpty() && noteHeight > 8.0f)
        {
            // The phonemes are written below the note's rectangle, so their size follows the row
            // height: a height of 10 gives 6, and 10 is the limit.
            const float size = juce::jmin (0.6f * noteHeight, 10.0f);
            g.setFont (ui::font (size));
            g.setColour (juce::Colour (0xff8899aa));
            g.drawText (note.details().phonemes.toLowerCase(), x + 2, y + h + 1, w - 4, (int) (size + 2.0f),
                        juce::Justification::centredLeft, true);
        }
        if (pixelsPerBeat >= 80.0f && note.details().phonemes.isNotEmpty())
        {
            // track is not null here, since a sung body requires a vocal track.
            const auto language = note.details().language.isNotEmpty() ? note.details().language : track->dsLanguage;
            const auto segments = PhonemeBoundary::computeSegments (note, language);
            // -1 matches no boundary, because the loop below starts at 1.
            const int highlighted = note.id == hoveredPhonemeNoteId ? hoveredPhonemeBoundaryIndex : -1;
            if (segments.size() >= 2 && w >= 40)
            {
                const float iw = (float) (w - 4);
                for (size_t i = 1; i < segments.size(); ++i)
                {
                    // Boundary i is the left edge of segment i, and start is a fraction of the
                    // inner width: with w 104 and start 0.3 the line lies 32 pixels right of x.
                    const float bx = (float) x + 2.0f + iw * segments[i].start;
                    const bool hot = (int) i == highlighted;
                    auto colour = juce::Colour (segments[i].flag || segments[i - 1].flag ? 0xff88bbdd : 0xff889999);
                    if (hot)
                        colour = colour.brighter (0.4f);
                    g.setColour (colour.withAlpha (0.75f));
                    const float width = hot ? 2.5f : 1.5f;
                    if (segments[i].kind == 2 || segments[i - 1].kind == 2)
                    {
                        // Dashes of 3 pixels every 5, the last one cut at the bottom margin, mark
                        // a boundary that touches a segment of kind 2.
                        for (float dy = (float) y + 2.0f; dy < (float) (y + h) - 2.0f; dy += 5.0f)
                            g.drawLine (bx, dy, bx, juce::jmin (dy + 3.0f, (float) (y + h) - 2.0f), width);
                    }
                    else
                        g.drawLine (bx, (float) y + 2.0f, bx, (float) (y + h) - 2.0f, width);
                }
                const float fs = juce::jlimit (7.0f, 10.0f, 0.45f * (float) h);
                g.setFont (ui::font (fs));
                for (const auto& s : segments)
                {
                    const float sx = (float) x + 2.0f + iw * s.start, sw = iw * (s.end - s.start);
                    if (sw < 12.0f)
                        continue;
                    g.setColour (s.kind == 1   ? juce::Colour (0xffddeeff).withAlpha (0.9f)
                                 : s.kind == 2 ? juce::Colour (0xff778888).withAlpha (0.6f)
                                 : s.kind == 0 ? juce::Colour (0xffaabbcc).withAlpha (0.85f)
                                               : juce::Colours::transparentBlack);
                    g.drawText (s.text, (int) (sx + 1.0f), (int) ((float) (y + h) - fs - 2.0f), (int) (sw - 2.0f),
                                (int) (fs + 2.0f), juce::Justification::centred, true);
                }
            }
        }
        return;
    }

    // 2. A lyric.
    if (body.kind == NoteBodyText::lyric)
    {
        g.setFont (ui::font (textSize));
        shadowedText (body.text, x + 4, y + 2, w - 8, h - 4, juce::Justification::centred, true, body.alpha);
        return;
    }

    // 3. A sample note.
    if (body.kind == NoteBodyText::sample)
    {
        g.setFont (ui::font ((float) juce::jlimit (9, 14, h - 6), true));
        shadowedText (body.text, x + 6, y + 2, w - 12, h - 4, juce::Justification::centredLeft, true, body.alpha);

        const auto blobs = editProcessor.getVocalTracks().getVocalBlobCache().getBlobsForNote (note.id);
        if (blobs.empty())
            return;
        float bpm = RollTimeline (editProcessor).getPreviewBpm();
        // Also catches NaN. The fallback tempo keeps the division below valid.
        if (! (bpm > 0.0f))
            bpm = 120.0f;
        // Blob times are in seconds, so the note's length is converted too: 2 beats at 120 bpm
        // last 1 second, and a blob from 0.25 to 0.5 then covers a quarter of the width.
        const double duration = note.lengthBeats * 60.0 / bpm;
        if (duration <= 0.0 || w < 8)
            return;
        const float a = c.selected ? 1.0f : 0.4f;
        for (const auto& blob : blobs)
        {
            if (blob.kind != 1 && blob.kind != 2)
                continue;
            // A blob lying wholly past the note's end has both ends clamped to 1, gets zero width
            // and is skipped below.
            const auto t0 = (float) juce::jlimit (0.0, 1.0, blob.startSec / duration);
            const auto t1 = (float) juce::jlimit (0.0, 1.0, blob.endSec / duration);
            const float bw = (t1 - t0) * (float) w;
            if (bw < 2.0f)
                continue;
            const float bx = (float) x + t0 * (float) w;
            if (blob.kind == 1)
            {
                // Each line runs from the blob's top at c down-left to its bottom, clamped
                // into the blob, so the hatch stays inside it.
                g.setColour (juce::Colour (0xff888888).withAlpha (0.3f * a));
                // With bx 100 and h 20, the line from 130 ends at 110, while the one from 105
                // would end at 85 and is held at 100.
                const float fh = (float) h, right = bx + bw;
                for (float cx = bx; cx < right + fh; cx += 5.0f)
                    if (cx <= right)
                        g.drawLine (cx, (float) y, juce::jlimit (bx, right, cx - fh), (float) (y + h), 1.0f);
            }
            else
            {
                g.setColour (juce::Colour (0xff99aabb).withAlpha (0.25f * a));
                // At h 20 the chevrons are sized from s 8 and amp 4: the first starts 4 pixels in
                // and the next follow every 9.6. A blob of 6 pixels or less gets none.
                const float s = juce::jmin (8.0f, (float) h / 2.0f), mid = (float) y + (float) h / 2.0f;
                const float amp = 0.2f * (float) h;
                for (float cx = bx + s / 2.0f; cx < bx + bw - s / 4.0f; cx += 1.2f * s)
                {
                    juce::Path chevron;
                    chevron.startNewSubPath (cx, mid - amp);
                    chevron.lineTo (cx + s / 2.0f, mid);
                    chevron.lineTo (cx, mid + amp);
                    g.strokePath (chevron, juce::PathStrokeType (1.5f));
                }
            }
        }
        return;
    }

    // 4. The note label.
    const auto& text = body.text;
    // Past this test avail is positive, and the text is one that noteLabelText found non-empty.
    if (body.kind != NoteBodyText::label || w - 12 <= 0)
        return;
    auto font = c.labelFont != nullptr ? *c.labelFont : ui::font (18.0f, true);
    const float avail = (float) (w - 12);
    const float tw = font.getStringWidthFloat (text);
    if (tw > avail)
    {
        // A label too wide for its note is left out, unless the note is selected; then the font
        // shrinks in proportion. Text 60 wide at height 18 in 40 pixels gets height 12. Below the
        // floor of 8 the ellipsis shortens the text instead.
        if (! c.selected)
            return;
        font = ui::font (juce::jmax (8.0f, juce::jmin (font.getHeight(), avail / tw * font.getHeight())), true);
    }
    g.setFont (font);
    shadowedText (text, x + 6, y + 3, w - 12, h - 6, juce::Justification::centredLeft, true, 0.95f);
}
