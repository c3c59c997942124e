/*
 * Turns the plain numbers held by sliders, choices and toggles into calls of the chord transforms.
 * Three factories each pair a parameter list with an apply function that reads its values by
 * position, so the order of a list and the indices v[0] to v[3] must change together. Apply clamps
 * or rounds what it reads, then runs one transform through inEdit, which marks and commits the
 * edit. makeDescriptor picks a factory from a text key.
 */
#include "transforms/PerChordDescriptors.h"

#include "processor/NoteEdit.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "transforms/StrumAndArpeggio.h"
#include "transforms/VoicingSpread.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace PerChord
{
namespace
{
ParamSpec slider (const char* label, double min, double max, double def, double step, const char* suffix = "")
{
    return { ParamSpec::Slider, label, min, max, def, step, suffix, {} };
}
// A choice is stored as the index of its item, so the range ends at the item count less one and
// `def` is an index too: 3 in the Rate list is "1/8". The braces evaluate from left to right, so
// the count is read before the list is moved away.
ParamSpec choice (const char* label, double def, juce::StringArray items)
{
    return { ParamSpec::Choice, label, 0.0, (double) items.size() - 1.0, def, 1.0, {}, std::move (items) };
}
ParamSpec toggle (const char* label, double def) { return { ParamSpec::Toggle, label, 0.0, 1.0, def, 1.0, {}, {} }; }

// A value as the transform takes it: within the parameter's range (a value
// set by command is stored as given), a value that is no number the lowest.
double within (double v, double lo, double hi) { return std::isnan (v) ? lo : std::clamp (v, lo, hi); }
int whole (double v, double lo, double hi) { return (int) std::lround (within (v, lo, hi)); }

// A chord's step writes into whatever edit stands: the session's preview
// (no undo step of its own) or its commit's one step.
template <typename Step>
void inEdit (ProcessorFacets& processor, Step&& step)
{
    auto edit = processor.getNotesAndLinks().continueLastStep();
    step (edit);
    edit.markChanged();
    edit.commit();
}
} // namespace

Descriptor makeStrumDescriptor()
{
    Descriptor d { "Strum", 0, 2, 0.125f,
                   { choice ("Direction", 0, { "Up", "Down" }), slider ("Spread", 0.01, 2.0, 0.1, 0.01, " beats"),
                     choice ("Curve", 0, { "Linear", "Exp In", "Exp Out" }), toggle ("Shorten", 0) },
                   {} };
    d.apply = [] (ProcessorFacets& p, const std::vector<int>& ids, const std::vector<double>& v, std::set<int>&)
    {
        // A row too short for v[3] leaves the chord alone, and no edit is opened for it.
        if (v.size() < 4)
            return;
        inEdit (p, [&] (NoteEdit& edit) {
            NoteTransforms::strumChord (edit, ids, whole (v[0], 0, 1) == 0, within (v[1], 0.01, 2.0), whole (v[2], 0, 2),
                                        v[3] > 0.5);
        });
    };
    return d;
}

Descriptor makeArpeggioDescriptor()
{
    Descriptor d { "Arpeggio", 1, 2, 0.125f,
                   { choice ("Pattern", 0, { "Up", "Down", "Up-Dn", "Dn-Up", "Rnd" }),
                     choice ("Rate", 3, { "1/1", "1/2", "1/4", "1/8", "1/16", "1/32" }),
                     choice ("Timing", 0, { "Normal", "Dotted", "Triplet" }), slider ("Gate", 10, 100, 80, 1, "%") },
                   {} };
    d.apply = [] (ProcessorFacets& p, const std::vector<int>& ids, const std::vector<double>& v, std::set<int>& selection)
    {
        if (v.size() < 4)
            return;
        // Seeded by the chord's first note, so "Rnd" keeps each chord's order from run to run.
        std::mt19937 random ((std::mt19937::result_type) (ids.empty() ? 0 : ids.front()));
        // The default indices 3 and 0 give a step of 0.5 beat; a gate of 80 percent becomes the
        // fraction 0.8.
        const float step = NoteTransforms::arpeggioStepBeats (whole (v[1], 0, 5), whole (v[2], 0, 2));
        const auto gate = (float) (within (v[3], 10, 100) / 100.0);
        inEdit (p, [&] (NoteEdit& edit) {
            NoteTransforms::arpeggiateChord (edit, ids, selection, whole (v[0], 0, 4), step, gate, random);
        });
    };
    return d;
}

Descriptor makeVoicingDescriptor()
{
    Descriptor d { "Voicing Spread", 0, 2, 0.125f,
                   { slider ("Spread", 1, 24, 4, 1, " st"), slider ("Oct Range", 1, 8, 2, 1),
                     slider ("Oct Shift", -4, 4, 0, 1), toggle ("Allow Extra", 1) },
                   {} };
    d.apply = [] (ProcessorFacets& p, const std::vector<int>& ids, const std::vector<double>& v, std::set<int>& selection)
    {
        // The set drops repeated ids, so the test below counts distinct notes: one id given twice
        // is no chord.
        const std::set<int> chord (ids.begin(), ids.end());
        if (chord.size() < 2 || v.size() < 4)
            return;
        inEdit (p, [&] (NoteEdit& edit) {
            NoteTransforms::applyVoicingSpread (edit, chord, selection, whole (v[0], 1, 24), whole (v[1], 1, 8),
                                                whole (v[2], -4, 4), v[3] > 0.5);
        });
    };
    return d;
}

std::optional<Descriptor> makeDescriptor (const juce::String& kind)
{
    if (kind == "strum")
        return makeStrumDescriptor();
    if (kind == "arpeggio")
        return makeArpeggioDescriptor();
    if (kind == "voicing" || kind == "voicing_spread")
        return makeVoicingDescriptor();
    return std::nullopt;
}
} // namespace PerChord
