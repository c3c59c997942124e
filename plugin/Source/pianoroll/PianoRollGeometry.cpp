/*
 * Turns pitch and time into pixels for the roll and back, and keeps its size, zoom and partial
 * repaints in step with that mapping. Rows count down from note 127 at the top, each noteHeight
 * tall, and a rise of 100 cents is one row. Drawing passes place notes through PaintGeometryCache,
 * which holds one snapshot of the solved geometry and falls back to the stored cents of the notes
 * it was given. Changing noteHeight shifts everything, so zooming resizes the component before it
 * scrolls.
 */
#include "pianoroll/PianoRollComponent.h"

#include "harmony/ResolvedNoteGeometry.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"

#include <cmath>

// --- equal divisions ---

bool PianoRollComponent::edoGridActive() const
{
    return RollNotes (*getEditProcessor()).getEdoStepsPerOctave() != 12;
}

int PianoRollComponent::gridStepsPerOctave() const
{
    const int steps = RollNotes (*getEditProcessor()).getEdoStepsPerOctave();
    // Zero or negative falls back to 12, so the conversions below can divide by the result.
    return steps > 0 ? steps : 12;
}

// Step 0 lies at note 69. With 24 steps per octave, step 24 is 12 semitones higher, note 81, so y
// is 46 rows.
float PianoRollComponent::edoStepToYf (int step) const
{
    const float steps = (float) gridStepsPerOctave();
    return (127.0f - ((float) step * 12.0f / steps + 69.0f)) * noteHeight;
}

// Inverse of edoStepToYf, rounded to the nearest step: with 20 px rows and 24 steps, y = 920 gives
// 24 again.
int PianoRollComponent::yToEdoStep (int y) const
{
    if (noteHeight <= 0.0f)
        return 0;
    const double steps = gridStepsPerOctave();
    return (int) std::lround (steps * (127.0 - (double) y / noteHeight - 69.0) / 12.0);
}

// --- visual height of notes ---

float PianoRollComponent::getVisualNoteY (int noteId, int midiNote) const
{
    const auto base = (float) midiNoteToY (midiNote);
    // The solved drawing offset only: a note's own stored cents are not read here.
    if (const auto geometry = RollNotes (*getEditProcessor()).getResolvedNoteGeometrySnapshot())
        if (const auto entry = geometry->find (noteId))
            return base - (entry->visualCentsOffset / 100.0f) * noteHeight;
    return base;
}

PianoRollComponent::PaintGeometryCache::PaintGeometryCache (const PianoRollComponent& o) : owner (&o)
{
    initialize();
}

// Only a pointer to the notes is kept, so the vector must outlive the cache and stay unchanged
// while it is in use.
PianoRollComponent::PaintGeometryCache::PaintGeometryCache (const PianoRollComponent& o,
                                                            const std::vector<Sonvale::Note>& drawn,
                                                            const std::vector<Sonvale::HarmonicLink>&)
    : owner (&o), notes (&drawn)
{
    initialize();
}

void PianoRollComponent::PaintGeometryCache::initialize()
{
    // Taken once, so all notes of a pass are placed from the same solution even if a new one
    // appears meanwhile.
    geometry = RollNotes (*owner->getEditProcessor()).getResolvedNoteGeometrySnapshot();
}

// Built at the first note missing from the snapshot, so a fully solved roll never pays for it. If
// an id occurs twice, the later note wins.
void PianoRollComponent::PaintGeometryCache::ensureNoteIndex()
{
    if (noteIndexBuilt)
        return;
    noteIndexBuilt = true;
    if (notes == nullptr)
        return;
    noteIndex.reserve (notes->size());
    for (const auto& note : *notes)
        noteIndex[note.id] = &note;
}

float PianoRollComponent::PaintGeometryCache::getVisualY (int noteId, int midiNote)
{
    // Remembered by id alone: a later call with another midiNote gets the first answer, so a cache
    // should serve a single pass.
    if (const auto it = visualYMemo.find (noteId); it != visualYMemo.end())
        return it->second;
    const auto base = (float) owner->midiNoteToY (midiNote);
    float y = base;
    if (const auto entry = geometry != nullptr ? geometry->find (noteId) : std::nullopt)
        y = base - (entry->visualCentsOffset / 100.0f) * owner->noteHeight;
    else
    {
        // A note the solver has not seen yet (a scratch or preview note) is drawn at its stored cents.
        ensureNoteIndex();
        if (const auto it = noteIndex.find (noteId); it != noteIndex.end() && it->second->centsOffset != 0.0f)
            y = base - (it->second->centsOffset / 100.0f) * owner->noteHeight;
    }
    visualYMemo.emplace (noteId, y);
    return y;
}

// Without a solved entry the pitch comes from note and cents: note 81 gives 880 Hz, and 1200 cents
// would double that. An unknown id gives 440.
float PianoRollComponent::PaintGeometryCache::getActualFrequency (int noteId)
{
    if (const auto entry = geometry != nullptr ? geometry->find (noteId) : std::nullopt)
        return entry->actualFrequency;
    ensureNoteIndex();
    if (const auto it = noteIndex.find (noteId); it != noteIndex.end())
    {
        const auto& note = *it->second;
        float hz = 440.0f * std::pow (2.0f, ((float) note.midiNote - 69.0f) / 12.0f);
        if (note.centsOffset != 0.0f)
            hz *= std::pow (2.0f, note.centsOffset / 1200.0f);
        return hz;
    }
    return 440.0f;
}

// --- size, zoom and repaints ---

void PianoRollComponent::updateSize()
{
    setSize ((int) ((float) timelineBeats * pixelsPerBeat), (int) ((float) NUM_NOTES * noteHeight));
}

void PianoRollComponent::applyAnchoredVerticalZoom (float newNoteHeight, int anchorY, int extraY)
{
    auto* viewport = findEnclosingViewport();
    float anchorRow = 0.0f;
    if (viewport != nullptr)
    {
        const int contentY = viewport->getViewPositionY() + extraY + anchorY;
        // The row under the anchor must be worked out before noteHeight changes. With the view at
        // 400, anchor 100 and 10 px rows it is row 50; at 20 px the view moves to 1000 - 100 =
        // 900.
        anchorRow = noteHeight > 0.0f ? (float) contentY / noteHeight : 0.0f;
    }
    markRelationshipCacheDirty();
    noteHeight = newNoteHeight;
    updateSize();
    if (viewport != nullptr)
    {
        int newViewY = (int) (anchorRow * newNoteHeight - (float) anchorY);
        // Limits the scroll to the new height, hence updateSize first. Content shorter than the
        // view ends up at 0.
        newViewY = juce::jmin (newViewY, juce::jmax (0, getHeight() - juce::jmax (1, viewport->getViewHeight())));
        newViewY = juce::jmax (0, newViewY);
        viewport->setViewPosition (viewport->getViewPositionX(), newViewY);
    }
    repaint();
    if (auto* parent = getParentComponent())
        parent->repaint();
}

void PianoRollComponent::repaintBeatRange (double beatA, double beatB, int marginPx)
{
    if (beatA < 0.0 && beatB < 0.0)
        return;
    // A negative beat means there is none, so the range shrinks to the other one and only the
    // margin around it is repainted.
    if (beatA < 0.0)
        beatA = beatB;
    if (beatB < 0.0)
        beatB = beatA;
    ++beatRangeRepaintCount;
    const double lo = juce::jmin (beatA, beatB), hi = juce::jmax (beatA, beatB);
    const int x0 = juce::jmax (0, beatToX ((float) lo) - marginPx);
    const int x1 = juce::jmin (getWidth(), beatToX ((float) hi) + marginPx);
    repaint (x0, 0, juce::jmax (1, x1 - x0), getHeight());
}
