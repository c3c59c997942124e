// Screenshots of the tools and dialogs over the roll, for a person to look at:
// a clip repeat standing as a scratch note beside an address-selected pass,
// bend points and strokes with the vibrato preview and sung vibrato handles,
// note loops with repeats and crossfades, the clip-loop target over a third
// pass and looped, synced and slid sample waveforms (the chord menu's parts,
// a transform dialog and the per-chord overlay are in
// PianoRollMenuShotsTest.cpp). They land in $ZIBRO_PIANOROLL_SHOTS (default:
// pianoroll-shots in the working folder).

#include "PianoRollRig.h"
#include "RollClipCalls.h"
#include "RollGestureRig.h"
#include "RollSampleFiles.h"

#include "model/Track.h"
#include "processor/TrackSettings.h"

#include "support/HostParameters.h"

#include <filesystem>

namespace
{
using rolltest::RollRig;
using rolltest::shoot;

Sonvale::Note& edit (RollRig& r, int id) { return *r.notes().findNoteForEdit (id); }
} // namespace

// A clip looping three passes: the instance pressed in pass 1 stands as a
// scratch note lifted a whole tone (its source hidden), and one instance of
// pass 2 is selected by its address beside it.
TEST (PianoRollShots, AClipRepeatStandingAsAScratchNoteBesideAnAddressSelectedPass)
{
    RollRig r;
    r.roll->setLocalSelectedTrack (0);
    auto& track = r.p->getTrackSettings().getTracksForEdit()[0];
    std::vector<int> ids;
    rolltest::addMidiClip (r.notes(), track, 1, 0.0f, 12.0f, 3, 4.0f, { 60, 64, 67 }, &ids);
    r.roll->pixelsPerBeat = 70.0f;
    r.roll->noteHeight = 22.0f;
    r.roll->updateSize();
    r.roll->showLinks = false;

    const auto instanceOf = [&r] (int clipNote, int pass) {
        for (const auto& n : r.notes().getTimelineNotes())
            if ((n.sourceNoteId >= 0 ? n.sourceNoteId : n.id) == clipNote && n.fromClipRepeatIndex == pass)
                return n;
        return Sonvale::Note {};
    };
    const auto pressed = instanceOf (ids[1], 1);
    const int x = r.roll->beatToX (pressed.startBeat) + 10, y = r.roll->midiNoteToY (pressed.midiNote) + 10;
    ASSERT_EQ (r.roll->findNoteAtPosition (x, y, false, true), pressed.id);
    const int scratch = r.roll->prepareEditableClipProjectionForHit (pressed.id, { x, y });
    ASSERT_GE (scratch, 0);
    {
        auto held = r.notes().lockNotes();
        edit (r, scratch).midiNote += 2;
    }
    r.notes().markNoteLinkDataChanged (true);
    r.roll->addTimelineSelectionAddress (*PianoRollComponent::makeTimelineNoteAddress (instanceOf (ids[2], 2)));
    shoot (r, "clip-repeat-scratch-and-address-selection", { 0, r.roll->midiNoteToY (72), 900, 22 * 16 });
    r.roll->commitEditableClipProjectionIfNeeded();
}

TEST (PianoRollShots, BendPointsStrokesVibratoPreviewAndSungVibratoHandles)
{
    RollRig r (2);
    r.p->getTrackSettings().getTracksForEdit()[1].synthType = Sonvale::SynthType::DiffSinger;
    zibrotest::setRawParameter (*r.p, "previewBpm", 120.0f);
    r.roll->multiTrackMode = true;
    r.roll->pixelsPerBeat = 100.0f;
    r.roll->noteHeight = 24.0f;
    r.roll->updateSize();
    const int bent = zibrotest::addStoredNote (*r.p, 66, 0.25f, 3.0f, 0).id;
    const int fitted = zibrotest::addStoredNote (*r.p, 60, 0.25f, 3.0f, 0).id;
    const int vib = zibrotest::addStoredNote (*r.p, 66, 4.0f, 3.0f, 0).id;
    const int sung = zibrotest::addStoredNote (*r.p, 60, 4.0f, 3.0f, 1).id;
    {
        auto held = r.notes().lockNotes();
        auto point = [] (float pos, float semi, float tension, float s) {
            Sonvale::PitchBendPoint p;
            p.pos = pos;
            p.semi = semi;
            p.tension = tension;
            p.sCurve = s;
            return p;
        };
        edit (r, bent).pitchBendPoints = std::vector { point (0.1f, 0.0f, 0.0f, 0.0f), point (0.45f, 2.0f, 0.6f, 0.0f),
                                                      point (0.8f, -1.0f, -0.5f, 1.2f) };
        edit (r, sung).editDetails().vibrato.length = 60.0f;
        edit (r, sung).editDetails().vibrato.depth = 40.0f;
    }
    // A fitted stroke: a rise and a wiggle drawn with the draw-bend tool.
    r.roll->setCurrentTool (PianoRollComponent::DrawBend);
    const int y0 = r.roll->midiNoteToY (60) + 12;
    const auto at = [&] (int x, int y) { return rolltest::dragAt (*r.roll, (float) x, (float) y); };
    r.roll->mouseDown (at (27, y0));
    for (int x = 28; x < 325; x += 2)
        r.roll->mouseDrag (at (x, y0 - (int) (x < 150 ? (x - 27) / 3 : 41 + 20 * std::sin ((x - 150) / 20.0))));
    r.roll->mouseUp (at (324, y0 - 40));
    ASSERT_GE (r.notes().findNoteById (fitted)->pitchBendPoints.size(), 3u);

    r.roll->selectOnlyTimelineNote (sung);
    r.roll->setCurrentTool (PianoRollComponent::PitchBend);
    r.roll->bendDragNoteId = bent;
    r.roll->selectedBendPointIndex = 1;
    r.roll->vibratoNoteId = vib; // the preview shows only under the vibrato tool: shot twice
    const juce::Rectangle<int> area (0, r.roll->midiNoteToY (72), 760, 18 * 24);
    shoot (r, "bend-points-and-fitted-stroke", area);
    r.roll->setCurrentTool (PianoRollComponent::Vibrato);
    r.roll->vibratoNoteId = vib;
    PianoRollComponent::VibratoSegmentData a, b;
    a.depthCents = 50.0f;
    a.rateHz = 5.5f;
    b.depthCents = 25.0f;
    b.rateHz = 8.0f;
    b.triangle = true;
    b.fadeIn = 0.5f;
    r.roll->vibratoSegments = { a, b };
    r.roll->vibratoSplitPositions = { 0.5f };
    r.roll->vibratoHoveredSegmentIndex = 1;
    r.roll->vibratoHoveredSplitIndex = 0;
    shoot (r, "vibrato-preview-and-sung-vibrato-handles", area);
}

namespace
{
// A 1.5 s plucked tone on disk (decaying 220 Hz with a second partial) for the sample shots.
juce::File writePluckWav (const juce::File& file)
{
    const int rate = 22050, frames = rate * 3 / 2;
    std::vector<float> tone ((size_t) frames);
    for (int i = 0; i < frames; ++i)
    {
        const double t = (double) i / rate;
        tone[(size_t) i] = (float) (std::exp (-2.5 * t) * (0.7 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                                                         + 0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 7.0 * t)));
    }
    file.deleteFile();
    rolltest::writeWav (file, { tone, tone }, rate, 16);
    return file;
}
} // namespace

TEST (PianoRollShots, NoteLoopsClipLoopTargetAndLoopedSamples)
{
    {
        // One loop repeated twice with crossfades and an octave above, one selected, one off the edited track.
        RollRig r (2);
        r.roll->pixelsPerBeat = 60.0f;
        r.roll->noteHeight = 14.0f;
        r.roll->updateSize();
        for (const auto& [midi, start] : { std::pair { 62, 1.0f }, { 65, 1.5f }, { 69, 2.0f }, { 60, 2.5f } })
            zibrotest::addStoredNote (*r.p, midi, start, 0.5f);
        const int loop = r.notes().createNoteLoop (1.0f, 3.0f, 70.0f, 59.0f, 0);
        r.notes().setLoopRepetitions (loop, 2);
        r.notes().setLoopVerticalReps (loop, 1, 0);
        r.notes().setLoopCrossfade (loop, 0.4f);
        zibrotest::addStoredNote (*r.p, 50, 9.0f, 1.0f, 1);
        const int other = r.notes().createNoteLoop (9.0f, 11.0f, 52.0f, 48.0f, 1);
        r.notes().setLoopRepetitions (other, 1);
        r.roll->selectedLoopId = loop;
        r.roll->setLocalSelectedTrack (0);
        shoot (r, "note-loops-repeats-and-crossfades", { 0, r.roll->midiNoteToY (86), 1000, 42 * 14 });
    }
    {
        // The pen over the third pass of a looping clip: the pass in cyan, the window it plays in gold.
        RollRig r;
        r.roll->pixelsPerBeat = 40.0f;
        r.roll->noteHeight = 14.0f;
        r.roll->updateSize();
        rolltest::addLoopingClip (*r.p, 0, 1, 2.0f, 4.0f, 5, { 60, 64, 67, 72 });
        r.roll->currentTool = PianoRollComponent::Pen;
        r.roll->mouseInside = true;
        r.roll->lastMousePosition = { r.roll->beatToX (11.0f), r.roll->midiNoteToY (64) };
        ASSERT_EQ (r.roll->getClipLoopTargetHighlight().value_or (PianoRollComponent::ClipLoopTargetHighlight {}).repeatIndex, 2);
        shoot (r, "clip-loop-target-pass-3", { 0, r.roll->midiNoteToY (80), 1000, 26 * 14 });
    }
    {
        // Sample notes: plain, looped with crossfades (shaded odd repeats, seams), synced, and a slide ghost.
        RollRig r;
        r.roll->pixelsPerBeat = 80.0f;
        r.roll->noteHeight = 30.0f;
        r.roll->updateSize();
        const auto wav = writePluckWav (juce::File (juce::String ((r.home.root() / "pluck.wav").string())));
        const auto add = [&] (int midi, float start, float length, const std::function<void (Sonvale::Note&)>& change)
        {
            const int id = zibrotest::addStoredNote (*r.p, midi, start, length).id;
            auto held = r.notes().lockNotes();
            auto& n = edit (r, id);
            n.editDetails().samplePath = wav.getFullPathName();
            change (n);
            return id;
        };
        add (64, 0.5f, 5.0f, [] (Sonvale::Note&) {});
        add (62, 0.5f, 9.0f, [] (Sonvale::Note& n)
             {
                 n.sampleLoop = true;
                 n.editDetails().sampleLoopLengthBeats = 1.5f;
                 n.editDetails().sampleLoopCrossfadeBeats = 0.3f;
             });
        add (60, 0.5f, 4.0f, [] (Sonvale::Note& n) { n.editDetails().sampleSyncBeats = 1.0f; });
        const int slid = add (58, 3.0f, 2.0f, [] (Sonvale::Note& n) { n.editDetails().sampleOffsetSec = 0.4; });
        r.roll->sampleSlideActive = true;
        r.roll->sampleSlideNoteId = slid;
        shoot (r, "sample-waveforms-looped-synced-and-slid", { 0, r.roll->midiNoteToY (66), 900, 10 * 30 });
    }
}
