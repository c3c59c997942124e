// The batch transforms that add, split or join notes. Each copies what it
// needs from the targets before it adds or deletes a note (both move notes
// in the store), looks new notes up by id to set their further fields, and
// runs inside the undo snapshot the frame took.

#include "commands/BatchTransformParts.h"
#include "commands/CommandParams.h"

#include "model/PitchBend.h"
#include "commands/CommandNoteReads.h"
#include "commands/NoteCommandParts.h"
#include "processor/NoteEdit.h"
#include "processor/ProcessorFacets.h"
#include "commands/CommandTracksAndTimeline.h"
#include "transforms/RiffMachine.h"
#include "vocal/MultiLangPhonemizer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace zibro::commands::batch
{
namespace
{
// Implements the transforms that create or remove notes: joining, splitting into strokes or words,
// repeating, and placing grace, ghost or riff notes. Most follow one path: parameters are read and
// clamped, the targets are copied by value, new notes are added with the copy's pitch and track,
// and editNew fills in fields such as the cents offset. Originals that are replaced get deleted by
// id, and the reply lists the new ids. The Targets passed in must already hold an open edit, since
// editNew writes through it.
std::vector<Sonvale::Note> copyTargets (const CommandNotes& notes, const Targets& t)
{
    std::vector<Sonvale::Note> copies;
    copies.reserve (t.list.size());
    const auto reads = notes.read();
    // Copies keep the list's order, a repeated id gives a repeated copy, and an id that is no
    // longer stored is skipped, so the result can be shorter than the list.
    for (const int id : t.list)
        if (const auto* note = reads.find (id))
            copies.push_back (*note);
    return copies;
}

// The write access lasts for this one edit and is given back on return, so the caller's next add
// or delete does not run under it. Nothing happens when the id is not found.
template <typename Edit>
void editNew (const Targets& t, int id, Edit&& edit)
{
    auto writes = t.edit->write();
    if (auto* note = writes.note (id))
        edit (*note);
}

// {newNoteIds, notesCreated}; an empty list is null where `nullWhenEmpty`.
juce::String createdReply (const std::vector<int>& created, bool nullWhenEmpty, const char* countKey = "notesCreated")
{
    auto* reply = new juce::DynamicObject();
    // The var takes hold of the new object at once, so it is freed when the reply has been turned
    // into text.
    const juce::var object (reply);
    reply->setProperty ("newNoteIds", created.empty() && nullWhenEmpty ? juce::var() : idArray (created));
    reply->setProperty (countKey, (int) created.size());
    return objectReply (object);
}

// The clamp comes before the cast because converting a double outside int's range is undefined.
// 300 gives 127; NaN would pass through a clamp, so it is caught first and gives 1.
int velocityOf (double value) noexcept { return std::isnan (value) ? 1 : (int) std::clamp (value, 1.0, 127.0); }

// Linear in `semi` between the points around t; ends held; shapes ignored.
float bendAt (const std::vector<Sonvale::PitchBendPoint>& points, float t)
{
    if (points.empty())
        return 0.0f;
    if (t <= points.front().pos)
        return points.front().semi;
    if (t >= points.back().pos)
        return points.back().semi;
    // The points must be in ascending pos. With semi 0 at pos 0 and semi 2 at pos 0.5, t = 0.25
    // has f = 0.5 and gives 1.
    for (std::size_t i = 1; i < points.size(); ++i)
        if (points[i].pos >= t)
        {
            const auto& a = points[i - 1];
            const auto& b = points[i];
            const float span = b.pos - a.pos;
            const float f = span > 0.0f ? (t - a.pos) / span : 0.0f;
            return a.semi + (b.semi - a.semi) * f;
        }
    return points.back().semi;
}

// Cuts out the part of a note's bend between the fractions fs and fe and rescales it to fill a
// note of its own. Both ends are sampled with bendAt, so neighbouring strokes meet at the same
// value. With fs = 0.25 and fe = 0.5, a point at 0.375 moves to 0.5.
std::vector<Sonvale::PitchBendPoint> strokeCurve (const std::vector<Sonvale::PitchBendPoint>& points, float fs, float fe)
{
    std::vector<Sonvale::PitchBendPoint> curve;
    Sonvale::PitchBendPoint first;
    first.semi = bendAt (points, fs);
    curve.push_back (first);
    // Points exactly on fs or fe are left out because the sampled end points already stand for
    // them.
    for (const auto& p : points)
        if (p.pos > fs && p.pos < fe)
        {
            auto copy = p;
            copy.pos = (p.pos - fs) / std::max (fe - fs, 0.0001f);
            curve.push_back (copy);
        }
    Sonvale::PitchBendPoint last;
    last.pos = 1.0f;
    last.semi = bendAt (points, fe);
    curve.push_back (last);
    return curve;
}

// Strokes per note: counted in 64 bits and capped, so a tiny stroke over a
// long note neither divides by zero nor adds notes without bound.
constexpr long long maxStrokesPerNote = 4096;

// The negated comparison also catches NaN and infinity, which must not reach the cast: NaN gives 0
// and infinity gives the cap. A fraction is dropped, so callers round beforehand in the direction
// they need.
long long strokeCount (double wanted) noexcept
{
    if (! (wanted < (double) maxStrokesPerNote))
        return std::isnan (wanted) ? 0 : maxStrokesPerNote;
    return (long long) wanted;
}

// An id that matches no track falls back to the first track's language, and to an empty string
// when there are no tracks.
juce::String trackLanguageOf (ProcessorFacets& p, int trackId)
{
    const auto& tracks = CommandTracks (p).getTracks();
    for (const auto& track : tracks)
        if (track.id == trackId)
            return track.dsLanguage;
    return tracks.empty() ? juce::String() : tracks.front().dsLanguage;
}

// Runs of spaces act as one break because empty tokens are removed. Other white space does not
// split, so two words with a tab between them count as one.
juce::StringArray wordsOf (const juce::String& text)
{
    juce::StringArray words;
    words.addTokens (text, " ", {});
    words.removeEmptyStrings (false);
    return words;
}
} // namespace

// The earliest note survives under its own id and takes the joined length and curve, and the
// others are deleted. Both refusals come before the first deletion, so a refused join leaves the
// notes as they were.
juce::String join (ProcessorFacets& p, const juce::var&, const Targets& t)
{
    if (t.list.size() < 2)
        return "\"error: need at least 2 notes to join\"";
    const CommandNotes notes (p);
    auto copies = copyTargets (notes, t);
    std::sort (copies.begin(), copies.end(),
               [] (const Sonvale::Note& a, const Sonvale::Note& b) { return a.startBeat < b.startBeat; });
    for (const auto& copy : copies)
        if (copy.trackId != copies.front().trackId)
            return "\"error: all notes must be on the same track\"";
    float joinedLength = 0.0f;
    // joinedLength is filled in by this call. The curve is built from the copies in start order,
    // before any of the originals is deleted.
    const auto curve = Sonvale::buildJoinBendCurve (copies, joinedLength);
    const int kept = copies.front().id;
    // An id listed twice must not delete the note it is joined into.
    for (std::size_t i = 1; i < copies.size(); ++i)
        if (copies[i].id != kept)
            zibro::commands::deleteNoteById (p, copies[i].id);
    editNew (t, kept,
             [&] (Sonvale::Note& n)
             {
                 n.lengthBeats = joinedLength;
                 n.pitchBendPoints = curve;
             });
    notes.markNoteLinkDataChanged (true);
    auto* reply = new juce::DynamicObject();
    const juce::var object (reply);
    reply->setProperty ("joinedNoteId", kept);
    reply->setProperty ("lengthBeats", (double) joinedLength);
    reply->setProperty ("bendPointCount", (int) curve.size());
    return objectReply (object);
}

// Louder notes use up the budget sooner and get shorter strokes. With budget 4 and refVelocity 80,
// velocity 100 has ratio 1.25 and a segment of 3.2 beats, so a note of 8 beats needs ceil (2.5) =
// 3 strokes of about 2.67 beats.
juce::String bowSplit (ProcessorFacets& p, const juce::var& params, const Targets& t)
{
    // Budgets and strokes of 0 or below would divide by zero.
    const float budget = atLeast (getFloat (params, "budget", 4.0f), 0.01f);
    const float refVelocity = std::max (getFloat (params, "refVelocity", 80.0f), 1.0f);
    const float minSegment = atLeast (getFloat (params, "minSegment", 0.2f), 0.01f);
    const float gap = getFloat (params, "gap", 0.0f);
    const CommandNotes notes (p);
    const auto copies = copyTargets (notes, t);
    std::vector<int> created;
    int split = 0;
    for (const auto& copy : copies)
    {
        const float len = copy.lengthBeats;
        // The floor of 0.1 holds a very quiet note's segment to ten times the budget.
        const float ratio = std::max ((float) copy.velocity / refVelocity, 0.1f);
        const float segment = budget / ratio;
        // A note that fits in one segment stays whole. The 0.001 margin keeps a rounding error
        // from splitting a note of just that length, and the negated test skips NaN as well.
        if (! (segment + 0.001f < len))
            continue;
        long long n = strokeCount (std::ceil ((double) len / segment));
        double s = (double) len / (double) std::max (n, 1LL);
        // Strokes under minSegment are traded for fewer, longer ones, and truncating keeps them at
        // minSegment or above. One beat with minSegment 0.3 gives 3 strokes of 0.333 instead of 4
        // of 0.25. A note shorter than minSegment ends with n = 1 and is left whole.
        if (s < minSegment)
        {
            n = std::max (1LL, strokeCount (std::trunc ((double) len / minSegment)));
            s = (double) len / (double) n;
        }
        if (n <= 1)
            continue;
        // From here on the original is gone, and everything the strokes need comes from the copy.
        zibro::commands::deleteNoteById (p, copy.id);
        ++split;
        // The gap shortens each stroke but not the spacing, which stays s. A gap as long as the
        // stroke or longer still leaves half of minSegment.
        const float stroke = std::max ((float) s - gap, 0.5f * minSegment);
        const auto bends = copy.pitchBendPoints.toVector();
        for (long long k = 0; k < n; ++k)
        {
            // Each start is worked out from the original start and k, not added up stroke by
            // stroke, so rounding errors do not build up.
            const int id = zibro::commands::addNoteWithParams (p, copy.midiNote, copy.startBeat + (float) ((double) k * s), stroke,
                                                    copy.velocity, copy.trackId);
            created.push_back (id);
            editNew (t, id,
                     [&] (Sonvale::Note& made)
                     {
                         made.centsOffset = copy.centsOffset;
                         made.muted = copy.muted;
                         // Only the first stroke can take over the root mark, so splitting a root
                         // note does not multiply roots.
                         made.isRoot = k == 0 && copy.isRoot;
                         if (! bends.empty())
                             made.pitchBendPoints = strokeCurve (bends, (float) k / (float) n, (float) (k + 1) / (float) n);
                     });
        }
    }
    notes.markNoteLinkDataChanged (true);
    auto* reply = new juce::DynamicObject();
    const juce::var object (reply);
    reply->setProperty ("newNoteIds", idArray (created));
    reply->setProperty ("notesSplit", split);
    reply->setProperty ("segmentsCreated", (int) created.size());
    return objectReply (object);
}

// Gives each word of a lyric its own note. Lengths follow the phoneme count in the syllable and
// phoneme modes and are equal in any other mode. The new notes lie end to end across the old
// note's span, and the original is deleted once they exist.
juce::String splitSentence (ProcessorFacets& p, const juce::var& params, const Targets& t)
{
    const auto mode = getString (params, "mode", "syllable");
    const bool byPhonemes = mode == "syllable" || mode == "phoneme";
    const CommandNotes notes (p);
    std::vector<Sonvale::Note> candidates;
    for (auto& copy : copyTargets (notes, t))
        // The weights divide by the length, so a note without length is left alone.
        if (wordsOf (copy.details().lyrics).size() > 1 && copy.lengthBeats > 0.0f)
            candidates.push_back (std::move (copy));

    std::vector<int> created;
    for (const auto& snapshot : candidates)
    {
        const auto words = wordsOf (snapshot.details().lyrics);
        const auto trackLanguage = trackLanguageOf (p, snapshot.trackId);
        std::vector<double> weights ((std::size_t) words.size(), 1.0);
        if (byPhonemes)
            for (int i = 0; i < words.size(); ++i)
            {
                const auto phonemes = MultiLangPhonemizer::phonemizeLyrics (words[i], snapshot.details().language, trackLanguage);
                // A word that yields no phonemes still weighs 1, so it gets some time.
                weights[(std::size_t) i] = std::max (1, wordsOf (phonemes).size());
            }
        double total = 0.0;
        for (const double w : weights)
            total += w;
        const double len = snapshot.lengthBeats;
        // A word that would last under 0.05 beats is raised to that share, and total2 then scales
        // the sum back to the note's length. Weights 1 and 39 over one beat become 2 and 39,
        // total2 is 41, and the words last about 0.049 and 0.951 beats, so the floor is
        // approximate.
        for (auto& w : weights)
            if (w / total * len < 0.05)
                w = total * 0.05 / len;
        double total2 = 0.0;
        for (const double w : weights)
            total2 += w;
        float cursor = snapshot.startBeat;
        for (int i = 0; i < words.size(); ++i)
        {
            const auto length = (float) (weights[(std::size_t) i] / total2 * len);
            const int id = zibro::commands::addNoteWithParams (p, snapshot.midiNote, cursor, length, snapshot.velocity, snapshot.trackId);
            created.push_back (id);
            // The phonemes are stored in every mode, not just those that weigh by them. They are
            // worked out before editNew, outside its write access.
            const auto phonemes = MultiLangPhonemizer::phonemizeLyrics (words[i], snapshot.details().language, trackLanguage);
            editNew (t, id,
                     [&] (Sonvale::Note& made)
                     {
                         made.editDetails().lyrics = words[i];
                         made.editDetails().language = snapshot.details().language;
                         made.centsOffset = snapshot.centsOffset;
                         made.editDetails().phonemes = phonemes;
                     });
            cursor += length;
        }
        zibro::commands::deleteNoteById (p, snapshot.id);
    }
    notes.markNoteLinkDataChanged (true);
    return createdReply (created, false);
}

// Replaces a note with count equal parts whose velocity falls by a constant factor. Velocity 100
// with a decay of 0.2 and a count of 4 gives 100, 80, 64 and 51. A decay of 1 keeps the first hit
// and drops the others to 1.
juce::String ratchet (ProcessorFacets& p, const juce::var& params, const Targets& t)
{
    const int count = std::clamp (getInt (params, "count", 4), 1, 64);
    const float decay = std::clamp (getFloat (params, "velocityDecay", 0.0f), 0.0f, 1.0f);
    const CommandNotes notes (p);
    const auto copies = copyTargets (notes, t);
    std::vector<int> created, replaced;
    for (const auto& copy : copies)
    {
        const float sub = copy.lengthBeats / (float) count;
        // A count of 1, or parts shorter than 0.01 beats, leaves the note alone. It then never
        // reaches replaced, so it is not deleted below.
        if (count <= 1 || ! (sub >= 0.01f))
            continue;
        for (int k = 0; k < count; ++k)
        {
            const int velocity = velocityOf (std::round ((double) copy.velocity * std::pow (1.0 - (double) decay, k)));
            const int id = zibro::commands::addNoteWithParams (p, copy.midiNote, copy.startBeat + (float) k * sub, sub, velocity, copy.trackId);
            created.push_back (id);
            editNew (t, id, [&] (Sonvale::Note& made) { made.centsOffset = copy.centsOffset; });
        }
        replaced.push_back (copy.id);
    }
    for (const int id : replaced)
        zibro::commands::deleteNoteById (p, id);
    finishTargets (p, t);
    return createdReply (created, true);
}

// The targets stay, and grace notes go in front of them, earliest first, each as long as the
// offset so that it ends where the next begins. A note at beat 1 with two rolls of 0.0625 gets
// graces at 0.875 and 0.9375.
juce::String flam (ProcessorFacets& p, const juce::var& params, const Targets& t)
{
    const float offset = atLeast (getFloat (params, "flamOffsetBeats", 0.0625f), 0.001f);
    const int rolls = std::clamp (getInt (params, "rollCount", 1), 1, 16);
    const float scale = std::clamp (getFloat (params, "graceVelocityScale", 0.6f), 0.01f, 1.0f);
    const CommandNotes notes (p);
    const auto copies = copyTargets (notes, t);
    std::vector<int> created;
    for (const auto& copy : copies)
        for (int r = rolls; r >= 1; --r)
        {
            const float graceStart = copy.startBeat - (float) r * offset;
            // A grace that would start before beat 0 is dropped, not moved, so a note near the
            // start can get fewer rolls than asked for.
            if (graceStart < 0.0f)
                continue;
            const int velocity = velocityOf (std::round ((double) ((float) copy.velocity * scale)));
            const int id = zibro::commands::addNoteWithParams (p, copy.midiNote, graceStart, offset, velocity, copy.trackId);
            created.push_back (id);
            editNew (t, id, [&] (Sonvale::Note& made) { made.centsOffset = copy.centsOffset; });
        }
    finishTargets (p, t);
    return createdReply (created, true);
}

// Adds short, quieter copies one grid step before a note, at its end, or both, snapped to the
// grid. With grid 0.25, a note at 1.1 that lasts 0.5 beats gets ghosts at 0.75 and 1.5. A mode
// other than the three tested adds nothing.
juce::String ghost (ProcessorFacets& p, const juce::var& params, const Targets& t)
{
    const float grid = atLeast (getFloat (params, "grid", 0.25f), 0.01f);
    const float scale = std::clamp (getFloat (params, "velocityScale", 0.35f), 0.01f, 1.0f);
    const auto mode = getString (params, "mode", "both");
    const bool anticipation = mode == "both" || mode == "anticipation";
    const bool followUp = mode == "both" || mode == "followup";
    const CommandNotes notes (p);
    const auto copies = copyTargets (notes, t);
    // Taken before the first ghost is added, so it holds no ghosts; placedKeys keeps track of
    // those.
    const auto reference = notes.getNotes();
    const float ghostLength = std::max (grid * 0.5f, 0.05f);
    std::set<std::tuple<int, int, std::int64_t>> placedKeys;
    std::vector<int> created;

    const auto place = [&] (const Sonvale::Note& copy, float position)
    {
        if (position < 0.0f)
            return;
        // The key holds the number of the grid step, not the float position, so two targets whose
        // ghosts land on one step with the same pitch and track produce a single ghost.
        const auto key = std::make_tuple (copy.midiNote, copy.trackId, roundToInt64 ((double) (position / grid)));
        if (placedKeys.count (key) > 0)
            return;
        // A stored note of the same pitch and track that starts less than half a step away blocks
        // the ghost. The target itself is in this list too.
        for (const auto& other : reference)
            if (other.midiNote == copy.midiNote && other.trackId == copy.trackId
                && std::abs (other.startBeat - position) < grid * 0.5f)
                return;
        const int velocity = velocityOf (std::round ((double) ((float) copy.velocity * scale)));
        const int id = zibro::commands::addNoteWithParams (p, copy.midiNote, position, ghostLength, velocity, copy.trackId);
        editNew (t, id, [&] (Sonvale::Note& made) { made.centsOffset = copy.centsOffset; });
        created.push_back (id);
        placedKeys.insert (key);
    };
    for (const auto& copy : copies)
    {
        if (anticipation)
            place (copy, std::round ((copy.startBeat - grid) / grid) * grid);
        if (followUp)
            place (copy, std::round ((copy.startBeat + copy.lengthBeats) / grid) * grid);
    }
    finishTargets (p, t);
    return createdReply (created, true);
}

// The length is raised to at least one grid step, so a grid of 8 with a length of 4 runs with 8.
// RiffMachine::generate adds the notes itself and hands back their ids.
juce::String riffMachine (ProcessorFacets& p, const juce::var& params, const Targets& t)
{
    RiffMachine::Params riff;
    riff.density = std::clamp (getFloat (params, "density", 0.6f), 0.0f, 1.0f);
    riff.grid = atLeast (getFloat (params, "grid", 0.25f), 0.01f);
    riff.length = std::max (atLeast (getFloat (params, "length", 4.0f), 0.25f), riff.grid);
    riff.seed = (std::uint32_t) getInt (params, "seed", 12345);
    const auto created = RiffMachine::generate (p, t.list, riff);
    finishTargets (p, t);
    return createdReply (created, true);
}
} // namespace zibro::commands::batch
