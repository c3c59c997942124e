// Note labels and vocal text: which text a note body carries and how faint,
// interval names, numerals, ratios and pitch names, label contrast, the
// shrinking of a too-wide label on a selected note only, the phoneme segments
// and their boundary hit test, and the 80 px-per-beat gate of the segments.

#include "PianoRollRig.h"

#include "model/Track.h"
#include "preferences/UserPreferences.h"
#include "processor/TrackSettings.h"
#include "processor/UserSettings.h"
#include "theme/ColorPalette.h"
#include "vocal/VocalSegments.h"

namespace
{
using rolltest::RollRig;
using PR = PianoRollComponent;
using Text = PR::NoteBodyText;

// Builds a loose note that is handed straight to the static label functions and stored in no
// processor. Id 1 matches the slave id that link() writes, so the two can be used as a pair.
Sonvale::Note note (float length, juce::String lyrics = {}, juce::String sample = {})
{
    Sonvale::Note n;
    n.id = 1;
    n.midiNote = 60;
    n.lengthBeats = length;
    n.editDetails().lyrics = lyrics;
    n.editDetails().samplePath = sample;
    return n;
}

// The fields are link id, slave note, master note, slave harmonic, master harmonic and octave, so
// link (3, 2) makes note 1 sound 3/2 of note 2.
Sonvale::HarmonicLink link (int a, int b) { return { 1, 1, 2, a, b, 0 }; }

TEST (PianoRollLabels, ANoteBodyCarriesOneTextInOrderOfPrecedence)
{
    // Also handed to the lyric and file name rows below: they must win over the "P5" that this
    // link would otherwise give.
    const auto fifth = link (3, 2);
    struct Case
    {
        const char* what;
        Sonvale::Note n;
        bool vocal, utau;
        const Sonvale::HarmonicLink* slave;
        Text::Kind kind;
        const char* text;
        float alpha;
    };
    // The lengths sit on the limits: 0.3 beat loses its lyric where 0.31 keeps it, and 0.5 beat
    // has no interval label where 1.0 has one. Real lyrics and interval labels come at alpha 0.95;
    // the syllable that fills in for a missing lyric and a sample's file name come at 0.4.
    const Case cases[] = {
        { "DiffSinger, no lyric: a faint la", note (1.0f), true, false, nullptr, Text::sung, "la", 0.4f },
        { "UTAU, no lyric: a faint a", note (1.0f), true, true, nullptr, Text::sung, "a", 0.4f },
        { "a sung lyric", note (1.0f, "sol"), true, false, nullptr, Text::sung, "sol", 0.95f },
        { "0.3 beat on a singing track: no lyric, and no label", note (0.3f, "sol"), true, false, nullptr, Text::none, "", 0.0f },
        { "a lyric elsewhere", note (0.31f, "hey"), false, false, &fifth, Text::lyric, "hey", 0.95f },
        { "a sample's file name", note (1.0f, {}, "/x/kick drum.v2.wav"), false, false, &fifth, Text::sample,
          "kick drum.v2", 0.4f },
        { "a linked slave's interval", note (1.0f), false, false, &fifth, Text::label, "P5", 0.95f },
        { "0.5 beat: no label", note (0.5f), false, false, &fifth, Text::none, "", 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto t = PR::chooseNoteBodyText (c.n, c.vocal, c.utau, true, c.slave, 1, 0.0f);
        EXPECT_EQ (t.kind, c.kind) << c.what;
        EXPECT_EQ (t.text, juce::String (juce::CharPointer_UTF8 (c.text))) << c.what;
        EXPECT_FLOAT_EQ (t.alpha, c.alpha) << c.what;
    }
    // Same note and link as the "P5" row, with only the label switch turned off, so the switch
    // alone removes the text.
    EXPECT_EQ (PR::chooseNoteBodyText (note (1.0f), false, false, false, &fifth, 1, 0.0f).kind, Text::none)
        << "labels off";
}

TEST (PianoRollLabels, LabelsNameIntervalsNumeralsRatiosAndPitches)
{
    const auto n = note (1.0f);
    struct Case
    {
        int a, b, mode;
        const char* text;
    };
    // 6/4 is reduced to 3/2 before it is named. 11/8 has no interval name and no numeral, so both
    // modes print the ratio itself.
    const Case cases[] = {
        { 3, 2, 1, "P5" }, { 3, 2, 2, "V" },  { 6, 4, 1, "P5" },          { 11, 8, 1, "11/8" },
        { 11, 8, 2, "11/8" }, { 7, 4, 2, "h7" }, { 16, 15, 2, "\xe2\x99\xadII" }, { 2, 1, 1, "8ve" },
        { 5, 4, 3, "Maj3" }, // any mode but 0 and 2 names the interval
        { 3, 2, 0, "C4" },   // mode 0: the pitch
    };
    for (const auto& c : cases)
    {
        const auto l = link (c.a, c.b);
        // The flat sign takes several bytes, so the expected text has to be read as UTF-8;
        // juce::String's plain char constructor is meant for ASCII.
        EXPECT_EQ (PR::noteLabelText (n, &l, c.mode, 0.0f), juce::String (juce::CharPointer_UTF8 (c.text)))
            << c.a << "/" << c.b << " mode " << c.mode;
    }
    // Pitch names come from the sounding frequency when there is one.
    EXPECT_EQ (PR::noteLabelText (n, nullptr, 1, 440.0f), "A4");
    // With no usable frequency, zero here and infinity next, the name falls back to the note's own
    // row, MIDI 60.
    EXPECT_EQ (PR::noteLabelText (n, nullptr, 1, 0.0f), "C4");
    EXPECT_EQ (PR::noteLabelText (n, nullptr, 1, std::numeric_limits<float>::infinity()), "C4");
    // 5 Hz works out at about MIDI -8.5, yet the name is that of MIDI 0: the pitch is held at the
    // bottom of the range.
    EXPECT_EQ (PR::noteLabelText (n, nullptr, 1, 5.0f), "C-1");
}

TEST (PianoRollLabels, LabelTextContrastsWithTheFill)
{
    const auto dark = juce::Colour (0xff202040), light = juce::Colour (0xffe0e0a0);
    // The shadow takes the shade of the text, not its opposite, and its alpha is a share of the
    // text's: 0.95 x 0.18 = 0.171 on a dark fill, 0.95 x 0.35 = 0.3325 on a light one.
    EXPECT_EQ (PR::labelTextColour (dark, 0.95f), juce::Colours::white.withAlpha (0.95f));
    EXPECT_EQ (PR::labelShadowColour (dark, 0.95f), juce::Colours::white.withAlpha (0.95f * 0.18f));
    EXPECT_EQ (PR::labelTextColour (light, 0.95f), ColorPalette::labelDarkText.withAlpha (0.95f));
    EXPECT_EQ (PR::labelShadowColour (light, 0.95f), juce::Colours::black.withAlpha (0.95f * 0.35f));
}

TEST (PianoRollLabels, PhonemeSegmentsLieAlongTheNoteAndTheirBoundariesAreHit)
{
    auto n = note (2.0f);
    // The double space must not yield an empty segment: three phonemes come out, and without
    // durations each gets a third of the note.
    n.editDetails().phonemes = "k a  SP";
    auto segments = PhonemeBoundary::computeSegments (n, "ja");
    ASSERT_EQ (segments.size(), 3u);
    EXPECT_EQ (segments[0].text, "k");
    EXPECT_FLOAT_EQ (segments[1].start, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ (segments[2].end, 1.0f);
    EXPECT_EQ (segments[0].kind, 0);
    EXPECT_EQ (segments[1].kind, 1);
    EXPECT_EQ (segments[2].kind, 2);
    EXPECT_FALSE (segments[1].flag);

    // The durations are shares of the note and add up to 1. Each start is the sum of those before
    // it: 0.1, then 0.1 + 0.6 = 0.7.
    n.editDetails().phonemeDurations = { 0.1f, 0.6f, 0.3f };
    segments = PhonemeBoundary::computeSegments (n, "ja");
    EXPECT_FLOAT_EQ (segments[1].start, 0.1f);
    EXPECT_FLOAT_EQ (segments[2].start, 0.7f);
    EXPECT_TRUE (segments[2].flag);

    // Boundary 1 at 10 + 2 + 0.1 x 96 = 21.6 px.
    EXPECT_EQ (PhonemeBoundary::hitTestBoundary (26.0f, 10.0f, 100.0f, segments), 1);
    // 27 is 5.4 px from the boundary and misses, while 26 is 4.4 px away and hits, so the reach
    // ends between the two.
    EXPECT_EQ (PhonemeBoundary::hitTestBoundary (27.0f, 10.0f, 100.0f, segments), -1);
    EXPECT_EQ (PhonemeBoundary::hitTestBoundary (21.6f, 10.0f, 39.0f, segments), -1);
    // A single segment has no inner boundary to grab.
    EXPECT_EQ (PhonemeBoundary::hitTestBoundary (21.6f, 10.0f, 100.0f, { segments[0] }), -1);
}

// A DiffSinger track with one sung note of 1.5 beats at MIDI 110.
struct SungRig : RollRig
{
    Sonvale::Note sung;
    SungRig()
    {
        p->getTrackSettings().getTracksForEdit()[0].synthType = Sonvale::SynthType::DiffSinger;
        p->getUserSettings().getUserPreferences().setGlassmorphismEnabled (false);
        roll->setLocalSelectedTrack (0);
        // The note is not added to the processor: draw() passes it to drawNotes, so a test can
        // change a copy and draw both with the same roll.
        sung.id = 1;
        sung.midiNote = 110;
        sung.startBeat = 0.0f;
        sung.lengthBeats = 1.5f;
        sung.velocity = 100;
        sung.editDetails().lyrics = "la";
        sung.editDetails().phonemes = "l a";
    }
    juce::Image draw (const Sonvale::Note& n)
    {
        // Each draw starts on a cleared image of the same size, so two results differ only by what
        // drawNotes painted.
        juce::Image image (juce::Image::ARGB, 400, 600, true);
        juce::Graphics g (image);
        roll->drawNotes (g, { n }, {}, 0);
        return image;
    }
};

bool sameImages (const juce::Image& a, const juce::Image& b)
{
    // Only a's size is walked, so both images must have the same size for the answer to mean
    // anything.
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

TEST (PianoRollLabels, PhonemeSegmentsAreDrawnFrom80PixelsPerBeat)
{
    for (float ppb : { 79.0f, 80.0f })
    {
        SungRig r;
        r.roll->pixelsPerBeat = ppb;
        auto moved = r.sung;
        // Without durations the two phonemes split at 0.5, here at 0.8. That difference reaches
        // the pixels only if segments are drawn, so equal images mean there are none.
        moved.editDetails().phonemeDurations = { 0.8f, 0.2f }; // moves the boundary
        EXPECT_EQ (sameImages (r.draw (r.sung), r.draw (moved)), ppb < 80.0f) << ppb;
    }
}

TEST (PianoRollLabels, ATooWideLabelShrinksOnASelectedNoteOnly)
{
    for (bool selected : { false, true })
    {
        RollRig r;
        r.p->getUserSettings().getUserPreferences().setGlassmorphismEnabled (false);
        r.roll->setLocalSelectedTrack (0);
        r.roll->noteLabelMode = 1;
        r.roll->pixelsPerBeat = 40.0f;
        Sonvale::Note slave;
        slave.id = 2;
        slave.midiNote = 110;
        slave.lengthBeats = 0.75f; // 30 px: 18 px for the label
        Sonvale::Note master = slave;
        master.id = 1;
        // The master starts 4 x 40 = 160 px to the right of the slave, beyond an image 100 px
        // wide, so only the slave's label can change the pixels.
        master.startBeat = 4.0f;
        const std::vector<Sonvale::HarmonicLink> links { { 1, 2, 1, 13, 11, 0 } }; // "13/11": too wide
        if (selected)
            r.roll->selectedNoteIds.insert (2);
        // Both draws share one selection state, so the selection's own look cancels out and a
        // difference can come only from the label.
        auto draw = [&] (bool labels) {
            r.roll->showNoteLabels = labels;
            juce::Image image (juce::Image::ARGB, 100, 600, true);
            juce::Graphics g (image);
            r.roll->drawNotes (g, { slave, master }, links, 0);
            return image;
        };
        EXPECT_EQ (sameImages (draw (false), draw (true)), ! selected) << (selected ? "selected" : "unselected");
    }
}
} // namespace
