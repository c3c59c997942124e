/*
 * Builds a processor with a piano roll on it, paints parts of the roll into images and checks that
 * the notes can be seen in them. The constructor hooks the roll's clock, debug and paint callbacks
 * to members of the rig, and the destructor takes roll and processor down in the reverse order of
 * their making. A paint refreshes both the recorded layers and the last image, and shoot reads
 * those two, so they describe the same paint.
 */
#include "PianoRollRig.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace rolltest
{
std::unique_ptr<ProcessorFacets> makeProcessor()
{
    return createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
}

// The temporary home is declared before p, so it is in place when the processor is made. The
// tracks are set up before the roll is built on the processor, and the size is updated last, once
// clock and callbacks are connected.
RollRig::RollRig (int tracks) : p (makeProcessor())
{
    p->getTrackSettings().initializeTracks (tracks);
    roll = std::make_unique<PianoRollComponent> (*p);
    roll->clock = &clock;
    roll->debugLog = [this] (const juce::String& line) { log.push_back (line); };
    roll->onPaintLayer = [this] (PianoRollComponent::PaintLayer l) { layers.push_back (l); };
    roll->updateSize();
}

// The roll was built on a reference to the processor, so it goes first. The pending messages are
// then pumped while the temporary home still exists, since members are destroyed after this body.
RollRig::~RollRig()
{
    roll.reset();
    p.reset();
    zibrotest::pumpPending();
}

NotesAndLinks& RollRig::notes() { return p->getNotesAndLinks(); }

void RollRig::paint (juce::Rectangle<int> area)
{
    // Makes count speak of a single paint; the debug log is kept and goes on growing.
    layers.clear();
    juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
    juce::Graphics g (image);
    // Moves the area's corner to pixel (0, 0): for an area at (100, 200), roll point (130, 210)
    // lands on (30, 10). The clip comes after it and is therefore given in roll coordinates.
    g.setOrigin (-area.getPosition());
    g.reduceClipRegion (area);
    roll->paint (g);
    lastImage = image;
}

int RollRig::count (PianoRollComponent::PaintLayer l) const
{
    return (int) std::count (layers.begin(), layers.end(), l);
}

// The environment variable, if set, must hold an absolute path, as juce::File expects.
juce::File shotsFolder()
{
    const auto env = juce::SystemStats::getEnvironmentVariable ("ZIBRO_PIANOROLL_SHOTS", {});
    auto dir = env.isNotEmpty() ? juce::File (env)
                                : juce::File::getCurrentWorkingDirectory().getChildFile ("pianoroll-shots");
    dir.createDirectory();
    return dir;
}

void shoot (RollRig& r, const juce::String& name, juce::Rectangle<int> area)
{
    r.paint (area);
    // Saved before the checks, so a failing test leaves its picture behind.
    zibrotest::savePng (r.lastImage, shotsFolder().getChildFile (name + ".png"));
    EXPECT_EQ (r.count (PianoRollComponent::PaintLayer::notes), 1) << name;

    // The picture shows the notes: inside each note's body, 5 px after its
    // start, it differs from the grid 5 px before it (where no other note
    // lies); a ghost of another track's note only faintly.
    std::vector<const Sonvale::Note*> notes;
    for (int id = 0; id < 4096; ++id)
        if (const auto* n = r.notes().findNoteById (id))
            notes.push_back (n);
    // Drawn at its sounding pitch (a linked note's row follows its ratio).
    const auto rowY = [&] (const Sonvale::Note& n) {
        return (int) (r.roll->getVisualNoteY (n.id, n.midiNote) + r.roll->noteHeight / 2);
    };
    // Tells whether a point lies within a note's length and less than one row's height from its
    // centre line, so a note in a partly overlapping row counts too.
    const auto onANote = [&] (juce::Point<int> at) {
        return std::any_of (notes.begin(), notes.end(), [&] (const Sonvale::Note* n) {
            return std::abs (rowY (*n) - at.y) < (int) r.roll->noteHeight && r.roll->beatToX (n->startBeat) <= at.x
                   && at.x <= r.roll->beatToX (n->startBeat + n->lengthBeats);
        });
    };
    const auto pixel = [&] (juce::Point<int> at) { return r.lastImage.getPixelAt (at.x - area.getX(), at.y - area.getY()); };
    int compared = 0;
    for (const auto* n : notes)
    {
        const int x = r.roll->beatToX (n->startBeat), y = rowY (*n);
        const juce::Point<int> inside (x + 5, y), before (x - 5, y);
        // Skips a note if either point falls outside the picture, if another note covers the
        // comparison point, or if the note is shorter than 5 px.
        if (! area.contains (inside) || ! area.contains (before) || onANote (before)
            || r.roll->beatToX (n->startBeat + n->lengthBeats) < inside.x)
            continue;
        ++compared;
        const auto a = pixel (inside), b = pixel (before);
        const int difference = std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
                               + std::abs (a.getBlue() - b.getBlue());
        // The three channel differences are summed: 2 in each makes 6 and still fails, 7 passes.
        EXPECT_GT (difference, 6) << name << ": the note at pitch " << n->midiNote << ", beat " << n->startBeat
                                   << " does not show (" << a.toDisplayString (true) << " over " << b.toDisplayString (true) << ")";
    }
    if (! notes.empty())
    {
        // Without this, a picture in which every note was skipped would pass unnoticed.
        EXPECT_GT (compared, 0) << name << ": no note to look at in the picture";
    }
}
} // namespace rolltest
