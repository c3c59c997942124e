// The waveform overlays on a real processor, drawn alone onto a clear image
// and read back by pixel column. The samples are WAV files written here: a
// ramp whose peak grows with time (so a column's height tells which part of
// the sample it shows) and a silent one (so the loop marks stand alone). At
// 120 bpm and 54 px a beat a second is 108 px. Also: the peak levels answer
// exactly as a scan, and are built once, not per paint.

#include "PianoRollRig.h"
#include "RollFacetCalls.h"
#include "RollSampleFiles.h"

#include "pianoroll/PeakLevels.h"

#include "model/Track.h"

#include <filesystem>
#include <functional>
#include <random>

namespace
{
using rolltest::RollRig;

// At 108 px a second one pixel column covers about 74 frames, so each column has plenty of samples
// to take its peak from.
constexpr int sampleRate = 8000;

// Peak 0.1 + 0.4 t at t seconds (a square wave under a rising envelope), or silence.
juce::File writeWav (const std::filesystem::path& folder, const juce::String& name, double seconds, bool silent)
{
    const juce::File file (juce::String ((folder / name.toStdString()).string()));
    const int frames = (int) (sampleRate * seconds);
    std::vector<float> samples ((size_t) frames);
    // The sign flips on every frame, so any two neighbours reach the envelope both up and down.
    // Two seconds peak just below 0.9; past 2.25 s the ramp would exceed full scale.
    for (int i = 0; i < frames; ++i)
        samples[(size_t) i] = silent ? 0.0f : (0.1f + 0.4f * (float) i / (float) sampleRate) * (i % 2 == 0 ? 1.0f : -1.0f);
    file.deleteFile();
    const bool written = rolltest::writeWav (file, { samples, samples }, sampleRate, 24);
    EXPECT_TRUE (written);
    // The failed EXPECT does not stop the test, so the caller gets an empty File instead of a path
    // to a broken one.
    if (! written)
        return {};
    return file;
}

// Adds the two sample files and pixel readers to the rig. The files are written by member
// initialisers, which works because the base class, and with it the temporary home, is built
// first.
struct WaveRig : RollRig
{
    juce::File ramp = writeWav (home.root(), "ramp.wav", 2.0, false);
    juce::File silent = writeWav (home.root(), "silent.wav", 2.0, true);
    // Set by draw and used by the pixel readers to turn roll coordinates into image ones, so an
    // image has to be read before another pitch is drawn.
    juce::Rectangle<int> area;

    WaveRig() { rolltest::transportOf (*p).setPreviewBpm (120.0); }

    // Stores a plain note, then turns it into a sample note while holding the notes' lock. The
    // change callback runs last and under that same lock, so it can override anything set before
    // it.
    int addSampleNote (const juce::File& file, int midi, float start, float length,
                       const std::function<void (Sonvale::Note&)>& change = {})
    {
        const int id = zibrotest::addStoredNote (*p, midi, start, length).id;
        const auto held = notes().lockNotes();
        auto& n = *notes().findNoteForEdit (id);
        n.editDetails().samplePath = file.getFullPathName();
        if (change)
            change (n);
        return id;
    }
    juce::Image draw (int midi, const std::function<void (juce::Graphics&)>& layer)
    {
        // Seven rows of 27 px with the note's own row in the middle: it starts 81 px down the
        // image, with three rows above and three below.
        area = { 0, roll->midiNoteToY (midi + 3), 800, 7 * 27 };
        juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
        juce::Graphics g (image);
        g.setOrigin (-area.getPosition());
        g.reduceClipRegion (area);
        // Only the given layer paints onto the clear image, so any alpha found later comes from
        // that layer and not from the grid or the notes.
        layer (g);
        return image;
    }
    juce::Image drawSamples (int midi)
    {
        const auto timeline = notes().getTimelineNotes();
        return draw (midi, [&] (juce::Graphics& g) { roll->drawSampleWaveformOverlays (g, *p, timeline); });
    }
    juce::Colour pixel (const juce::Image& image, int x, int y) const
    {
        return image.getPixelAt (x - area.getX(), y - area.getY());
    }
    // The height of white drawn in column x (premultiplied white at 0.45 counts one pixel).
    float whiteHeight (const juce::Image& image, int x) const
    {
        float sum = 0.0f;
        for (int y = 0; y < image.getHeight(); ++y)
        {
            const auto c = image.getPixelAt (x - area.getX(), y);
            // getPixelAt returns a colour with its alpha divided out; multiplying the two gives
            // the premultiplied value. A half covered edge pixel thus counts as half, and heights
            // can be compared in fractions of a pixel.
            sum += c.getFloatAlpha() * c.getFloatRed();
        }
        return sum / 0.45f;
    }
    int alphaAt (const juce::Image& image, int x, int y) const { return pixel (image, x, y).getAlpha(); }
    // The largest alpha down column x.
    int columnAlpha (const juce::Image& image, int x) const
    {
        // Scans all seven rows, so a result of 0 means that nothing was drawn in that column, in
        // the neighbouring rows either.
        int most = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            most = std::max (most, (int) image.getPixelAt (x - area.getX(), y).getAlpha());
        return most;
    }
};

// The height the overlay gives a peak of the ramp at t seconds of the sample (0.4 of a 27 px row each way).
float rampHeight (double t) { return 2.0f * (float) (0.1 + 0.4 * t) * 0.4f * 27.0f; }

// Each case changes one way of mapping sample time to pixels. The ramp turns a column's height
// into a time, so a wrong rate, offset or loop start shows as a wrong height, and the last drawn
// column shows where the sample runs out.
TEST (PianoRollSampleWaveforms, TheWaveformFollowsRateSyncBounceAndLoop)
{
    struct Case
    {
        const char* what;
        std::function<void (Sonvale::Note&)> change;
        int midi;
        // Half rate would stretch the 2 s sample to 432 px, but the note ends at 324, hence 323.
        // An offset of 0.5 s leaves 1.5 s, or 162 px, hence 161.
        int lastDrawn;               // the last column with a waveform, -1: to the note's end
        // Column 53 ends at 54 px, which is 0.5 s at the plain rate. With the loop, columns 94 and
        // 310 are 54 + 40 and 270 + 40, so both show the same 41 / 108 = 0.379 s as column 40.
        std::vector<std::pair<int, double>> columns; // column -> sample seconds it shows (at its right edge)
    } cases[] = {
        { "plain: the 2 s sample ends at 216 px of a 3 s note", {}, 60, 215, { { 53, 0.5 }, { 199, 1.852 } } },
        { "half rate: twice as long", [] (Sonvale::Note& n) { n.editDetails().samplePlaybackRate = 0.5f; }, 60, 323, { { 107, 0.5 } } },
        { "sync of 2 beats: the whole sample in 108 px", [] (Sonvale::Note& n) { n.editDetails().sampleSyncBeats = 2.0f; }, 60, 107,
          { { 53, 1.0 }, { 106, 1.981 } } },
        { "bounced an octave up: twice the rate", [] (Sonvale::Note& n) { n.bounced = true; n.editDetails().sampleReferencePitch = 48; },
          60, 107, { { 53, 1.0 } } },
        { "unbounced keeps the rate", [] (Sonvale::Note& n) { n.editDetails().sampleReferencePitch = 48; }, 60, 215, { { 53, 0.5 } } },
        { "offset: starts half a second in", [] (Sonvale::Note& n) { n.editDetails().sampleOffsetSec = 0.5; }, 60, 161, { { 0, 0.509 } } },
        { "a loop of a beat restarts every 54 px", [] (Sonvale::Note& n) { n.sampleLoop = true; n.editDetails().sampleLoopLengthBeats = 1.0f; },
          60, -1, { { 40, 0.379 }, { 94, 0.379 }, { 310, 0.379 } } },
    };
    for (const auto& c : cases)
    {
        // A new rig for each case, so there is one note to draw and no setting carries over.
        WaveRig r;
        r.addSampleNote (r.ramp, c.midi, 0.0f, 6.0f, c.change);
        const auto image = r.drawSamples (c.midi);
        // Six beats of 54 px end the note at 324, so 323 is its last column.
        const int last = c.lastDrawn < 0 ? 6 * 54 - 1 : c.lastDrawn;
        EXPECT_GT (r.whiteHeight (image, last), 1.0f) << c.what;
        // The column directly after the last is left unjudged, which allows for a partly covered
        // edge.
        EXPECT_LT (r.whiteHeight (image, last + 2), 0.01f) << c.what;
        // At the plain rate the ramp grows by about 0.08 px a column, so the tolerance of 0.35 px
        // allows a shift of roughly four columns.
        for (const auto& [x, seconds] : c.columns)
            EXPECT_NEAR (r.whiteHeight (image, x), rampHeight (seconds), 0.35f) << c.what << " at " << x;
    }
}

TEST (PianoRollSampleWaveforms, LoopRepeatsAreShadedEveryOtherSpanAndEverySeamMarked)
{
    for (const bool crossfade : { false, true })
    {
        WaveRig r;
        // Silence has no waveform, so the alpha read below belongs to the shading, the seams and
        // the crossfade zones alone.
        r.addSampleNote (r.silent, 60, 0.0f, 6.0f, [crossfade] (Sonvale::Note& n)
                         {
                             n.sampleLoop = true;
                             n.editDetails().sampleLoopLengthBeats = 1.0f;
                             n.editDetails().sampleLoopCrossfadeBeats = crossfade ? 0.5f : 0.0f;
                         });
        const auto image = r.drawSamples (60);
        const int y0 = r.roll->midiNoteToY (60);
        // Shading on the third and fifth spans (108..162, 216..270); a crossfade zone after every seam.
        const auto shaded = [] (int x) { return (x >= 108 && x < 162) || (x >= 216 && x < 270); };
        // Half a beat of crossfade is 27 px after each seam. The first span has none, because no
        // seam comes before it.
        const auto inRamp = [crossfade] (int x) { return crossfade && x >= 54 && x % 54 < 27; };
        const auto under = [&] (int x)
        {
            // The crossfade lies over the shading, so the alphas combine as c + s (1 - c): 0.12
            // over 0.06 gives 0.1728, or 44 of 255. Shading alone gives 15, crossfade alone 31.
            const float s = shaded (x) ? 0.06f : 0.0f, c = inRamp (x) ? 0.12f : 0.0f;
            return juce::roundToInt ((c + s * (1.0f - c)) * 255.0f);
        };
        for (const int x : { 30, 81, 130, 189, 243, 297 })
        {
            // With the crossfade on this leaves out x 130, 22 px after its seam; the other columns
            // lie at 27 px or more, or in the first span.
            if (! inRamp (x))
            {
                EXPECT_NEAR (r.alphaAt (image, x, y0 + 11), under (x), 1) << x;
            }
        }
        // Each seam: dashes of 3 px every 6 px from the row's top, two triangles, the crossfade zone after it.
        for (const int bx : { 54, 108, 162, 216, 270 })
        {
            // Dashes cover rows 0 to 2, 6 to 8, 12 to 14 and so on, so 8 and 14 lie on a dash and
            // 11 in a gap.
            EXPECT_NEAR (r.alphaAt (image, bx, y0 + 8), juce::roundToInt (0.7f * 255.0f), 20) << bx;
            // The column before the seam is covered too: the mark straddles the seam.
            EXPECT_NEAR (r.alphaAt (image, bx - 1, y0 + 14), juce::roundToInt (0.7f * 255.0f), 20) << bx;
            // Shading and crossfade together reach 44 here, so 60 tells a gap from a dash
            // whichever of them lies beneath.
            EXPECT_LT (r.alphaAt (image, bx, y0 + 11), 60) << "a gap at " << bx;
            EXPECT_GT (r.alphaAt (image, bx, y0 + 2), 150) << "the top triangle at " << bx;
            EXPECT_GT (r.alphaAt (image, bx, y0 + 25), 150) << "the bottom triangle at " << bx;
            // Eight pixels on, the triangle has ended and the plain background is back.
            EXPECT_NEAR (r.alphaAt (image, bx + 8, y0 + 2), under (bx + 8), 1) << bx;
        }
        // 324 is a multiple of 54 too, but nothing repeats after the note's end.
        EXPECT_EQ (r.columnAlpha (image, 6 * 54), 0) << "no seam at the note's end";
        EXPECT_EQ (r.whiteHeight (image, 30), 0.0f) << "silence draws no waveform";
    }
}

TEST (PianoRollSampleWaveforms, NothingAtTempoZeroForMissingSamplesOrFilteredTracks)
{
    WaveRig r;
    r.addSampleNote (r.ramp, 60, 0.0f, 2.0f);
    // Shows first that this column is drawn at all, so the zeros that follow mean something.
    EXPECT_GT (r.whiteHeight (r.drawSamples (60), 20), 1.0f);

    r.roll->setTrackFilter ({ 5 });
    EXPECT_EQ (r.columnAlpha (r.drawSamples (60), 20), 0) << "its track is filtered out";
    r.roll->clearTrackFilter();

    rolltest::storeRawParameter (*r.p, "previewBpm", 0.0f);
    EXPECT_EQ (r.columnAlpha (r.drawSamples (60), 20), 0);
    // The ghost is a separate drawing path and needs both the flag and the note's id; with them
    // set, the zero tempo is what keeps it blank.
    r.roll->sampleSlideActive = true;
    r.roll->sampleSlideNoteId = r.notes().getNotes().front().id;
    EXPECT_EQ (r.columnAlpha (r.draw (60, [&] (juce::Graphics& g) { r.roll->drawSampleSlideGhost (g, *r.p); }), 20), 0);
    rolltest::storeRawParameter (*r.p, "previewBpm", 120.0f);

    WaveRig missing;
    // The path is stored on the note, but no file was ever written there.
    missing.addSampleNote (juce::File (juce::String ((missing.home.root() / "gone.wav").string())), 60, 0.0f, 2.0f);
    EXPECT_EQ (missing.columnAlpha (missing.drawSamples (60), 20), 0);
}

TEST (PianoRollSampleWaveforms, TheSlideGhostShowsTheWholeSampleFaintOutsideTheNote)
{
    WaveRig r;
    // Beat 4 puts the note at 216 px, and the offset of half a second moves the sample's own start
    // 54 px to the left of it.
    const int id = r.addSampleNote (r.ramp, 60, 4.0f, 2.0f, [] (Sonvale::Note& n) { n.editDetails().sampleOffsetSec = 0.5; });
    r.roll->sampleSlideActive = true;
    r.roll->sampleSlideNoteId = id;
    const auto image = r.draw (60, [&] (juce::Graphics& g) { r.roll->drawSampleSlideGhost (g, *r.p); });
    // The sample's 2 s from 216 - 54 = 162 px to 378 px; the note covers 216..324.
    EXPECT_EQ (r.columnAlpha (image, 150), 0);
    EXPECT_NEAR (r.columnAlpha (image, 180), juce::roundToInt (0.08f * 255.0f), 1);
    // Inside the note the ghost has alpha 64 of 255, outside it 20; both come from one flat fill,
    // whatever the sample's peaks.
    EXPECT_NEAR (r.columnAlpha (image, 270), juce::roundToInt (0.25f * 255.0f), 1);
    EXPECT_NEAR (r.columnAlpha (image, 350), juce::roundToInt (0.08f * 255.0f), 1);
    EXPECT_EQ (r.columnAlpha (image, 390), 0);
    EXPECT_GT (r.columnAlpha (image, 216), juce::roundToInt (0.3f * 255.0f)) << "the start mark";
    EXPECT_GT (r.columnAlpha (image, 324), juce::roundToInt (0.3f * 255.0f)) << "the end mark";
    const auto track = juce::Colour (r.p->getTrackSettings().getTracks()[0].color.argb);
    const auto inside = r.pixel (image, 270, r.roll->midiNoteToY (60) + 13);
    // At an alpha of about 64 one premultiplied step is worth some 4 steps of the full colour, so
    // rounding alone needs a tolerance of this size.
    EXPECT_NEAR (inside.getRed(), track.getRed(), 6);
    EXPECT_NEAR (inside.getBlue(), track.getBlue(), 6);

    // The note's id stays set, so the flag by itself must switch the ghost off.
    r.roll->sampleSlideActive = false;
    EXPECT_EQ (r.columnAlpha (r.draw (60, [&] (juce::Graphics& g) { r.roll->drawSampleSlideGhost (g, *r.p); }), 270), 0);
}

TEST (PianoRollSampleWaveforms, ASingingTrackShowsItsRenderedPhraseUnderItsNotes)
{
    WaveRig r;
    // Kept as a reference, because the synth type is changed once more at the end of the test.
    auto& track = r.p->getTrackSettings().getTracksForEdit()[0];
    track.synthType = Sonvale::SynthType::DiffSinger;
    zibrotest::addStoredNote (*r.p, 60, 0.0f, 2.0f);  // 0..1 s
    zibrotest::addStoredNote (*r.p, 64, 4.0f, 1.0f);  // 2..2.5 s, past the phrase
    std::vector<float> sung ((size_t) (2 * sampleRate));
    for (size_t i = 0; i < sung.size(); ++i)
        sung[i] = i % 2 == 0 ? 0.2f : -0.2f;
    // The phrase covers 0 to 2 s on track 0, so it ends at 216 px, exactly where the second note
    // starts.
    rolltest::storeRenderedPhrase (*r.p, 0, sung, sampleRate, 0.0, 2.0);

    const auto overlay = [&] (int midi)
    { return r.draw (midi, [&] (juce::Graphics& g) { r.roll->drawWaveformOverlay (g, *r.p, 0); }); };
    auto image = overlay (60);
    // 0.2 x 2.5 rows each way around the row's centre: 27 px in all.
    const int cy = r.roll->midiNoteToY (60) + 13;
    // 0.2 x 2.5 is half a row, 13.5 px each way, so 12 px from the centre is still filled and 16
    // px is not.
    EXPECT_NEAR (r.alphaAt (image, 50, cy + 12), juce::roundToInt (0.18f * 255.0f), 1);
    EXPECT_EQ (r.alphaAt (image, 50, cy + 16), 0);
    // The phrase has sound up to 216 px, but the note ends at 108: the overlay is cut to the
    // notes.
    EXPECT_EQ (r.columnAlpha (image, 120), 0) << "past the note";
    EXPECT_EQ (r.columnAlpha (overlay (64), 230), 0) << "the second note lies past the phrase";
    // Taken after the phrase has been drawn, so the comparison is about further builds and not
    // about the first one.
    const int builds = rolltest::waveformLevelBuilds (*r.roll);
    overlay (60);
    EXPECT_EQ (rolltest::waveformLevelBuilds (*r.roll), builds) << "an unchanged phrase is not read again";

    // No tempo, or another synth type: nothing.
    rolltest::storeRawParameter (*r.p, "previewBpm", 0.0f);
    EXPECT_EQ (r.columnAlpha (overlay (60), 50), 0);
    rolltest::storeRawParameter (*r.p, "previewBpm", 120.0f);
    // Drawing returns with the tempo, which proves that the tempo caused the blank and leaves the
    // synth type as the one change in the next check.
    EXPECT_GT (r.columnAlpha (overlay (60), 50), 0);
    track.synthType = Sonvale::SynthType::SoundFont;
    EXPECT_EQ (r.columnAlpha (overlay (60), 50), 0);
}

TEST (PianoRollSampleWaveforms, PeakLevelsAnswerAsAScanAndAreBuiltOncePerSample)
{
    // A fixed seed makes a failure repeat on the next run.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    // An odd length, so blocks of any even size leave an incomplete one at the end.
    std::vector<float> samples (5003);
    for (auto& s : samples)
        s = value (random);
    pianoroll::PeakLevels levels;
    levels.build (samples.data(), (int) samples.size());
    // The upper bound is the size itself, since i1 is an exclusive end and must be able to reach
    // past the last sample.
    std::uniform_int_distribution<int> index (0, (int) samples.size());
    for (int k = 0; k < 2000; ++k)
    {
        int i0 = index (random), i1 = index (random);
        // Equal ends make an empty range, which is not part of this comparison.
        if (i0 == i1)
            continue;
        if (i0 > i1)
            std::swap (i0, i1);
        float scan = 0.0f;
        for (int i = i0; i < i1; ++i)
            scan = std::max (scan, std::abs (samples[(size_t) i]));
        // Exact equality is right for floats here: a peak is the absolute value of one of the
        // samples, with no arithmetic that could round.
        ASSERT_EQ (levels.peak (samples.data(), i0, i1), scan) << i0 << ".." << i1;
    }

    WaveRig r;
    r.addSampleNote (r.ramp, 60, 0.0f, 2.0f);
    r.addSampleNote (r.ramp, 62, 2.0f, 2.0f);
    // The drawn rows run from pitch 63 down to 57, so the note at 62 is painted as well and both
    // notes ask for the same sample.
    r.drawSamples (60);
    r.drawSamples (60);
    EXPECT_EQ (rolltest::waveformLevelBuilds (*r.roll), 1) << "two notes, two paints, one sample";
}
} // namespace
