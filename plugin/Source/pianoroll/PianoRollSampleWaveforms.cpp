// The waveform overlays: the rendered voice of a singing track under its
// notes, the part of the sample each sample note plays (with its loop
// restarts, shading, seams and crossfades), and the whole sample of a note
// being slid. Each draws one 1 px column per visible pixel, as tall as the
// peak of the audio under that pixel; the peaks come from the levels kept in
// waveformPeaks, so a paint reads a few values per column, not the audio.
// Times map to beats at the preview tempo; a tempo of 0 or less draws nothing.

#include "pianoroll/PianoRollComponent.h"
#include "pianoroll/PianoRollWaveformPeaks.h"

#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollSamples.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"
#include "processor/VocalTracks.h"

#include <algorithm>
#include <cmath>

namespace
{
// The peak of [i0, i1) with the overlays' clamping: i0 into 0..count-1, i1 into i0+1..count.
float columnPeak (const pianoroll::PeakLevels& levels, const float* samples, int i0, int i1)
{
    // The levels must hold at least one sample. With a count of 0 the first clamp would have its
    // bounds reversed, which std::clamp leaves undefined; the callers rule out empty audio
    // beforehand.
    const int count = levels.size();
    i0 = std::clamp (i0, 0, count - 1);
    // A column that covers less than one sample still reads one: 7 to 7 becomes 7 to 8. A reversed
    // range is widened the same way.
    i1 = std::clamp (i1, i0 + 1, count);
    return levels.peak (samples, i0, i1);
}

// The 1 px line of pixel column x, from mid - halfHeight to mid + halfHeight.
void column (juce::Graphics& g, float x, float mid, float halfHeight)
{
    g.fillRect (juce::Rectangle<float> (x, mid - halfHeight, 1.0f, 2.0f * halfHeight));
}

void fillEach (juce::Graphics& g, std::vector<juce::Rectangle<float>>& shapes)
{
    for (const auto& r : shapes)
        g.fillRect (r);
    // Emptied so that the caller can reuse the list for the next colour.
    shapes.clear();
}

juce::Colour trackColour (ProcessorFacets& p, int trackId)
{
    const auto tracks = RollTracks (p);
    const int index = tracks.trackIndexForId (trackId);
    // A track that no longer exists falls back to white instead of indexing the list with a
    // negative number.
    if (index < 0)
        return juce::Colours::white;
    return juce::Colour (tracks.getTracks()[(size_t) index].color.argb);
}
} // namespace

// Finds the track's slot, takes the rendered phrases of its pipeline, and draws under each visible
// note the stretch of phrase audio that overlaps it in time. Only DiffSinger and Utau tracks have
// such phrases here.
void PianoRollComponent::drawWaveformOverlay (juce::Graphics& g, ProcessorFacets& P, int trackId)
{
    const auto tracks = RollTracks (P);
    const int index = tracks.trackIndexForId (trackId);
    if (index < 0)
        return;
    const auto type = tracks.getTracks()[(size_t) index].synthType;
    if (type != Sonvale::SynthType::DiffSinger && type != Sonvale::SynthType::Utau)
        return;
    const double bpm = RollTimeline (P).getPreviewBpm();
    // Written as a negation so that a NaN tempo is refused too.
    if (! (bpm > 0.0))
        return;
    const auto& vocal = P.getVocalTracks();
    // The pipelines keep their phrases by track slot, as they render them.
    const auto& phrases = type == Sonvale::SynthType::DiffSinger
                              ? getWaveformPeaks().forTrackPhrases (vocal.getDiffSingerPipeline(), index)
                              : getWaveformPeaks().forTrackPhrases (vocal.getUtauPipeline(), index);
    if (phrases.empty())
        return;

    const double secondsPerBeat = 60.0 / bpm;
    const auto clip = g.getClipBounds();
    const float clipLeft = (float) clip.getX(), clipRight = (float) clip.getRight();
    g.setColour (juce::Colour (tracks.getTracks()[(size_t) index].color.argb).withAlpha (0.18f));
    const auto timeline = RollNotes (P).getTimelineNotesShared();
    for (const auto& n : *timeline)
    {
        if (n.trackId != trackId)
            continue;
        const float nx0 = n.startBeat * pixelsPerBeat, nx1 = (n.startBeat + n.lengthBeats) * pixelsPerBeat;
        // Notes outside the clip or narrower than 2 px are skipped; the width check also keeps the
        // division for spp away from zero.
        if (nx1 < clipLeft || nx0 > clipRight || nx1 - nx0 < 2.0f)
            continue;
        // At 120 bpm a beat lasts 0.5 s, so a note at beat 4 with a length of 2 covers 2 s to 3 s.
        const double t0 = n.startBeat * secondsPerBeat, t1 = (n.startBeat + n.lengthBeats) * secondsPerBeat;
        for (const auto& phrase : phrases)
        {
            // Both comparisons are strict, so a phrase that merely touches the note's start or end
            // does not count as overlapping.
            if (! (t0 < phrase.startSeconds + phrase.lengthSeconds && t1 > phrase.startSeconds))
                continue;
            const int count = (int) phrase.audio.size();
            // The note's span in samples of this phrase, cut to the audio it holds. For a phrase
            // starting at 1.5 s at 44100 Hz, a note from 2 s to 3 s reads samples 22050 to 66150.
            const int s0 = std::clamp ((int) ((t0 - phrase.startSeconds) * phrase.sampleRate), 0, count);
            const int s1 = std::min (count, (int) ((t1 - phrase.startSeconds) * phrase.sampleRate));
            if (s1 - s0 <= 1)
                continue;
            const double spp = (double) (s1 - s0) / (double) (nx1 - nx0);
            // Rows run downwards from pitch 127, so pitch 60 is row 67; cy is the middle of that
            // row.
            const float cy = (float) (127 - n.midiNote) * noteHeight + noteHeight / 2.0f;
            // A peak of 0.2 gives a column exactly one row high, and louder audio reaches into the
            // neighbouring rows.
            const float scale = 2.5f * noteHeight;
            for (float px = std::max (nx0, clipLeft); px < std::min (nx1, clipRight); px += 1.0f)
            {
                // Measured from the note's start rather than the clip's, so a partly visible note
                // shows the audio that belongs at that place.
                const double d = px - nx0;
                const float peak = columnPeak (phrase.levels, phrase.audio.data(), s0 + (int) (d * spp),
                                               s0 + (int) ((d + 1.0) * spp));
                if (peak >= 0.001f)
                    column (g, px, cy, peak * scale);
            }
            // The first overlapping phrase with enough samples ends the search, so a note is not
            // drawn twice.
            break;
        }
    }
}

// Works in two stages: the loop over the notes draws the waveforms at once and collects the loop
// marks, which are then filled together by colour, on top of the waveforms.
void PianoRollComponent::drawSampleWaveformOverlays (juce::Graphics& g, ProcessorFacets& P,
                                                     const std::vector<Sonvale::Note>& notes)
{
    // Without a sample note, neither the tempo nor the sample pool is consulted.
    if (std::none_of (notes.begin(), notes.end(), [] (const Sonvale::Note& n) { return n.details().samplePath.isNotEmpty(); }))
        return;
    const double bpm = RollTimeline (P).getPreviewBpm();
    if (! (bpm > 0.0))
        return;
    const double secondsPerBeat = 60.0 / bpm;
    const double pixelsPerSecond = pixelsPerBeat / secondsPerBeat;
    const auto clip = g.getClipBounds();
    const float clipLeft = (float) clip.getX(), clipRight = (float) clip.getRight();
    PianoRollSamples samples (P);
    const juce::Colour loopColour (0xff00bfff);
    // The loop marks of all notes, filled after the waveforms: a few shapes
    // for the whole view rather than one per seam.
    std::vector<juce::Rectangle<float>> shading, dashes, zones;
    juce::Path triangles, ramps;

    for (const auto& n : notes)
    {
        if (n.details().samplePath.isEmpty() || ! isNoteVisibleInFilter (n.trackId))
            continue;
        // Notes off the clip are passed over before their sample is touched.
        const float nx0 = n.startBeat * pixelsPerBeat, nx1 = (n.startBeat + n.lengthBeats) * pixelsPerBeat;
        const float y0 = (float) (127 - n.midiNote) * noteHeight;
        if (nx1 - nx0 < 2.0f || nx1 < clipLeft || nx0 > clipRight || y0 + noteHeight < (float) clip.getY()
            || y0 > (float) clip.getBottom())
            continue;
        const auto sample = samples.acquire (n.details().samplePath);
        if (sample == nullptr || sample->numFrames() <= 0 || sample->audio.getNumChannels() < 1)
            continue;
        const int count = sample->numFrames();
        const double rate = sample->sampleRate;
        const double offset = n.details().sampleOffsetSec;
        const double remaining = sample->duration - offset;

        double r = n.details().samplePlaybackRate;
        // A sync length replaces the stored rate with the one that fits the rest of the sample
        // into that many beats. With 3 s left and 4 beats at 120 bpm, which is 2 s, the rate is
        // 1.5.
        if (n.details().sampleSyncBeats > 0.0f)
        {
            const double sync = n.details().sampleSyncBeats * secondsPerBeat;
            if (sync > 0.0 && remaining > 0.0)
                r = remaining / sync;
        }
        // A bounced note is also shifted from its reference pitch in equal temperament, on top of
        // the rate found above: 12 semitones up doubles it.
        if (n.bounced && n.details().sampleReferencePitch >= 0 && n.details().sampleReferencePitch != n.midiNote)
            r *= std::pow (2.0, (n.midiNote - n.details().sampleReferencePitch) / 12.0);

        const bool loops = n.sampleLoop;
        const double noteSeconds = n.lengthBeats * secondsPerBeat;
        // How long the rest of the sample lasts when played at r. The floor of 0.01 prevents a
        // division by zero.
        const double source = remaining / std::max (r, 0.01);
        // A note that does not loop ends its waveform where the sample runs out: 3 s left at rate
        // 2 lasts 1.5 s, three quarters of a 2 s note.
        const float xe = std::min (nx1, nx0 + (float) (pixelsPerSecond * (! loops && source < noteSeconds ? source
                                                                                                        : noteSeconds)));
        const double loopSeconds = n.details().sampleLoopLengthBeats * secondsPerBeat;
        // A looping note without a loop length is drawn to its full width but does not wrap and
        // gets no loop marks.
        const bool wraps = loops && n.details().sampleLoopLengthBeats > 0.0f;

        // An offset at or past the end of the sample leaves no waveform to draw; the loop marks
        // below are still made.
        if ((int) (rate * offset) < count)
        {
            const auto& levels = getWaveformPeaks().forSample (sample);
            const float* data = sample->audio.getReadPointer (0);
            g.setColour (juce::Colours::white.withAlpha (0.45f));
            const float mid = y0 + noteHeight / 2.0f, scale = 0.4f * noteHeight;
            for (float px = std::max (clipLeft, nx0); px < std::min (clipRight, xe); px += 1.0f)
            {
                // Times since the note's start for the two edges of this pixel column.
                double ta = (px - nx0) / pixelsPerSecond, tb = (px - nx0 + 1.0f) / pixelsPerSecond;
                if (wraps)
                {
                    // Each edge wraps by itself. In the column across a seam of a 2 s loop, ta may
                    // be 1.99 while tb falls to 0.01; columnPeak then reads the single sample at
                    // ta.
                    ta = std::fmod (ta, loopSeconds);
                    tb = std::fmod (tb, loopSeconds);
                }
                // Note time becomes sample time through the rate and offset, then a frame: 0.5 s
                // at rate 2 with an offset of 0.1 s is 1.1 s into the sample.
                const float peak = columnPeak (levels, data, (int) ((ta * r + offset) * rate),
                                               (int) ((tb * r + offset) * rate));
                if (peak >= 0.001f)
                    column (g, px, mid, peak * scale);
            }
        }

        if (! wraps)
            continue;
        const float lp = n.details().sampleLoopLengthBeats * pixelsPerBeat;
        // A repetition with no width would divide by zero below and keep the two loops from
        // advancing.
        if (! (lp > 0.0f))
            continue;
        const float rowTop = y0 + 1.0f, rowBottom = y0 + noteHeight - 1.0f;
        // Only the repetitions that meet the clip are visited.
        const int firstVisible = std::max (0, (int) std::floor ((clipLeft - nx0) / lp));
        const float right = std::min (nx1, clipRight);
        // The third, fifth ... repetitions (spans 2, 4 ... counted from 0) are shaded.
        for (int m = std::max (2, firstVisible + (firstVisible % 2)); m >= 2; m += 2)
        {
            const float spanStart = nx0 + (float) m * lp;
            if (spanStart >= nx1 || spanStart >= clipRight)
                break;
            // Cut to the clip and the note's end, so the last shaded repetition may be shorter
            // than lp.
            const float from = std::max (clipLeft, spanStart), to = std::min (right, spanStart + lp);
            if (to > from)
                shading.push_back ({ from, rowTop, to - from, rowBottom - rowTop });
        }

        // Every seam: a dashed line and two triangles, then its crossfade zone and ramp.
        const float s = std::min (0.25f * noteHeight, 5.0f);
        const float crossfadePx = n.details().sampleLoopCrossfadeBeats > 0.0f ? n.details().sampleLoopCrossfadeBeats * pixelsPerBeat : 0.0f;
        // Starts at 1 because repetition 0 begins at the note's own start, which is no seam. The
        // loop has no bound of its own and ends when bx passes the note or the clip, which relies
        // on lp being positive.
        for (int m = std::max (1, firstVisible);; ++m)
        {
            const float bx = nx0 + (float) m * lp;
            if (bx >= nx1 || bx >= clipRight)
                break;
            if (bx <= clipLeft)
                continue;
            // Dashes of 3 px every 6 px, the last one shortened at the bottom of the row.
            for (float y = rowTop; y < rowBottom; y += 6.0f)
                dashes.push_back ({ bx - 1.0f, y, 2.0f, std::min (3.0f, rowBottom - y) });
            triangles.addTriangle (bx - s, rowTop, bx + s, rowTop, bx, rowTop + s);
            triangles.addTriangle (bx - s, rowBottom, bx + s, rowBottom, bx, rowBottom - s);
            if (crossfadePx > 0.0f)
            {
                // The crossfade begins at the seam and is cut at the note's end; its ramp still
                // rises the full height of the row.
                const float xe2 = std::min (nx1, bx + crossfadePx);
                if (bx < xe2)
                {
                    zones.push_back ({ bx, rowTop, xe2 - bx, noteHeight - 2.0f });
                    ramps.startNewSubPath (bx, rowBottom);
                    ramps.lineTo (xe2, rowTop);
                }
            }
        }
    }
    g.setColour (loopColour.withAlpha (0.06f));
    fillEach (g, shading);
    g.setColour (loopColour.withAlpha (0.7f));
    fillEach (g, dashes);
    if (! triangles.isEmpty())
    {
        g.setColour (loopColour.withAlpha (0.8f));
        g.fillPath (triangles);
    }
    g.setColour (loopColour.withAlpha (0.12f));
    fillEach (g, zones);
    if (! ramps.isEmpty())
    {
        g.setColour (loopColour.withAlpha (0.35f));
        g.strokePath (ramps, juce::PathStrokeType (0.8f));
    }
}

// Shows the entire sample in the track's colour, placed so that the part under the note is the
// part starting at its current offset. It draws only while a slide is active on a stored note that
// has a sample.
void PianoRollComponent::drawSampleSlideGhost (juce::Graphics& g, ProcessorFacets& P)
{
    if (! sampleSlideActive || sampleSlideNoteId < 0)
        return;
    const auto n = RollNotes (P).copyStoredNote (sampleSlideNoteId);
    if (! n || n->details().samplePath.isEmpty())
        return;
    const auto sample = PianoRollSamples (P).acquire (n->details().samplePath);
    const double bpm = RollTimeline (P).getPreviewBpm();
    if (sample == nullptr || sample->numFrames() <= 0 || sample->audio.getNumChannels() < 1 || ! (bpm > 0.0))
        return;
    const double secondsPerBeat = 60.0 / bpm;
    const float nx = n->startBeat * pixelsPerBeat, noteEnd = (n->startBeat + n->lengthBeats) * pixelsPerBeat;
    // The width comes from the sample's duration alone; the playback rate and loop settings do not
    // enter into it.
    const float gw = (float) (sample->duration / secondsPerBeat) * pixelsPerBeat;
    // Shifted left by the offset, so that the offset position falls on the note's start. At 80 px
    // per beat, a note at x = 400 with an offset of one beat puts gx0 at 320.
    const float gx0 = nx - (float) (n->details().sampleOffsetSec / secondsPerBeat) * pixelsPerBeat, gx1 = gx0 + gw;
    const float y0 = (float) (127 - n->midiNote) * noteHeight;
    const float mid = y0 + noteHeight / 2.0f, scale = 0.4f * noteHeight;
    const int count = sample->numFrames();
    // For a ghost of 1 px or less, one column stands for the whole sample.
    const double spp = gw > 1.0f ? (double) count / gw : (double) count;
    const auto colour = trackColour (P, n->trackId);
    const auto& levels = getWaveformPeaks().forSample (sample);
    const float* data = sample->audio.getReadPointer (0);
    const auto clip = g.getClipBounds();
    std::vector<juce::Rectangle<float>> inside, outside;
    for (float px = std::max ((float) clip.getX(), gx0); px < std::min ((float) clip.getRight(), gx1); px += 1.0f)
    {
        // Measured from gx0, the start of the sample, even when that lies left of the clip.
        const float peak = columnPeak (levels, data, (int) (spp * (px - gx0)), (int) (spp * (px - gx0 + 1.0f)));
        if (peak >= 0.001f)
            (px >= nx && px < noteEnd ? inside : outside).push_back ({ px, mid - peak * scale, 1.0f, 2.0f * peak * scale });
    }
    g.setColour (colour.withAlpha (0.08f));
    // The columns outside the note are filled first and fainter, so the stretch under the note
    // stands out.
    fillEach (g, outside);
    g.setColour (colour.withAlpha (0.25f));
    fillEach (g, inside);
    g.setColour (colour.withAlpha (0.5f));
    // The two lines mark the note's edges, which stay put while the waveform moves with the
    // offset.
    g.drawLine (nx, y0, nx, y0 + noteHeight, 1.5f);
    g.drawLine (noteEnd, y0, noteEnd, y0 + noteHeight, 1.5f);
}
