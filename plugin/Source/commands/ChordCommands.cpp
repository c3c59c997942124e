// The chord template and chord suggestion commands: list the built-in
// templates, rank those that fit the selected notes, voice a template at a
// root and inversion, insert it as linked notes, and drive the editor's
// suggestion hover and click. All arithmetic is single precision, as the
// chord panel computes it.

#include "commands/CommandFamilies.h"
#include "commands/CommandEditSteps.h"
#include "commands/CommandParams.h"
#include "commands/CommandTable.h"
#include "commands/NoteCommandParts.h"

#include "chords/ChordSuggestion.h"
#include "chords/ChordTemplates.h"
#include "commands/CommandNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "commands/CommandTracksAndTimeline.h"
#include "harmony/LinkStore.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <set>

namespace zibro::commands
{
namespace
{
namespace cs = Sonvale::chords::ChordSuggestion;
using Sonvale::chords::ChordTemplate;
using Sonvale::chords::ChordVoice;

// Replies are JSON text, so each fixed error carries its own quotes and is a complete JSON string
// when returned as it stands.
const juce::String noSession ("\"error: no session\"");
const juce::String paramsRequired ("\"error: chordName and rootMidi required\"");
const juce::String templateNotFound ("\"error: chord template not found\"");
const juce::String editorNotConnected ("\"error: editor not connected\"");

// Writes the list over several lines, with numbers to at most 15 decimal places; an empty list
// still gives a valid JSON array.
juce::String arrayText (const juce::Array<juce::var>& items) { return juce::JSON::toString (juce::var (items), false, 15); }

// Equal temperament around key 69 at 440 Hz: key 81 gives 880, key 60 about 261.63. The result
// passes the range of a float from about key 1500 and becomes infinite, so callers that take any
// root must expect infinity.
float midiFrequency (float midi) { return 440.0f * std::pow (2.0f, (midi - 69.0f) / 12.0f); }

// The exact pitch is clamped before it becomes an integer, so an infinite
// frequency (a huge root) gives 127 rather than an undefined conversion.
int clampedKey (float exactPitch)
{
    // std::clamp lets NaN through, because every comparison with it is false, and rounding NaN to
    // an integer has no defined result. NaN arises when the logarithm in exactPitch gets a
    // negative frequency.
    if (std::isnan (exactPitch))
        return 0;
    // Infinities are handled by the clamp: a zero frequency has pitch minus infinity and lands on
    // key 0.
    return (int) std::lround (std::clamp (exactPitch, 0.0f, 127.0f));
}

// The inverse of midiFrequency, left unrounded so that the caller can tell the nearest key from
// the distance to it. For example, 392.44 Hz gives about 67.02.
float exactPitch (float frequency) { return 12.0f * std::log2 (frequency / 440.0f) + 69.0f; }

// The voice's frequency relative to the root, with its own octave included: 5/4 with octave 1
// gives 2.5. Code that adds the octave separately must use the bare fraction instead, or the
// octave counts twice.
float voiceRatio (const ChordVoice& v)
{
    // Both casts come before the division; in integers 3/2 would be 1.
    float ratio = (float) v.numerator / (float) v.denominator;
    // At most one of the two loops runs: this one for a positive octave, the next for a negative
    // one, neither for 0.
    for (int i = 0; i < v.octave; ++i)
        ratio *= 2.0f;
    for (int i = 0; i > v.octave; --i)
        ratio *= 0.5f;
    return ratio;
}

// Moves a frequency by whole octaves, down when the count is negative: 440 with -2 gives 110.
// Raising a very high frequency can overflow to infinity, which the preview tests for and
// clampedKey absorbs.
float octaveShifted (float frequency, int octaves)
{
    for (int i = 0; i < octaves; ++i)
        frequency *= 2.0f;
    for (int i = 0; i > octaves; --i)
        frequency *= 0.5f;
    return frequency;
}

// The fraction as the template stores it, neither reduced nor shifted by the voice's octave;
// replies give the octave in a field of its own.
juce::String ratioText (const ChordVoice& v) { return juce::String (v.numerator) + "/" + juce::String (v.denominator); }

// The selected note ids, ascending; an open editor's own selection, while it has one, is the selection.
std::set<int> selectedIds (ProcessorFacets& processor)
{
    // Taken by reference, because a non-empty editor selection replaces the stored set here. The
    // caller gets a copy, so clearing the stored set later does not disturb a loop over the
    // result.
    auto& link = processor.getProgramServices().getEditorLink();
    // With no editor callback, or with nothing selected in the editor, the stored set is left as
    // it was and is used.
    if (link.getSelectedNoteIds)
        if (const auto editorIds = link.getSelectedNoteIds(); ! editorIds.isEmpty())
            link.selectedNoteIds = std::set<int> (editorIds.begin(), editorIds.end());
    return link.selectedNoteIds;
}

// The parameters shared by preview, apply and the editor forwards. A root of -1 stands for "not
// given"; inversion 0 is root position.
struct ChordRequest
{
    juce::String chordName;
    int rootMidi = -1;
    int inversion = 0;
};

std::optional<ChordRequest> readRequest (const juce::var& params)
{
    ChordRequest request { getString (params, "chordName", {}), getInt (params, "rootMidi", -1), getInt (params, "inversion", 0) };
    // Key 0 is a valid root, so only negative values count as missing. Neither an upper limit for
    // the root nor a range for the inversion is set here, so the arithmetic further on has to cope
    // with huge roots and negative inversions.
    if (request.chordName.isEmpty() || request.rootMidi < 0)
        return std::nullopt;
    return request;
}

// The last chord row of that exact name; the series and interval rows are not chords.
std::optional<ChordTemplate> findChordTemplate (const juce::String& name)
{
    // The loop does not stop at a match, so a later row of the same name replaces an earlier one.
    // The comparison respects case, unlike the filter of the template listing.
    std::optional<ChordTemplate> found;
    for (auto& t : Sonvale::chords::getChordTemplates())
        if (! cs::isScaleCategory (t.category) && juce::String (t.name) == name)
            found = std::move (t);
    return found;
}

// Per voice (root first, then the intervals in table order), the octaves the inversion moves it.
std::vector<int> inversionAdjustments (const ChordTemplate& chord, int inversion)
{
    // The root is not stored among the template's voices, hence the extra one. Slot 0 of the
    // result is the root and slot j + 1 is chord.voices[j]; callers index by this rule.
    const int voices = (int) chord.voices.size() + 1;
    std::vector<int> adjustments ((std::size_t) voices, 0);
    if (inversion == 0)
        return adjustments;
    // Each pair holds a ratio and the slot it came from, so that after sorting by pitch the result
    // can be written back in table order.
    std::vector<std::pair<float, int>> byRatio { { 1.0f, 0 } };
    for (int j = 0; j < (int) chord.voices.size(); ++j)
        byRatio.emplace_back (voiceRatio (chord.voices[(std::size_t) j]), j + 1);
    // The sort is stable so that voices of equal ratio keep table order, with the root first among
    // equals.
    std::stable_sort (byRatio.begin(), byRatio.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    // Floor division, since integer division would round negative inversions towards zero. With
    // three voices, inversion 4 gives q = 1 and r = 1; inversion -1 gives q = -1 and r = 2.
    const long long q = (long long) std::floor ((double) inversion / (double) voices);
    const long long r = (long long) inversion - (long long) voices * q;
    // Every voice moves q octaves and the r lowest move one more, so the adjustments add up to the
    // inversion. For ratios 1, 5/4 and 3/2, inversion 1 raises just the root; inversion -1 lowers
    // just the 3/2 voice.
    for (int p = 0; p < voices; ++p)
        adjustments[(std::size_t) byRatio[(std::size_t) p].second] = (int) (p < r ? q + 1 : q);
    return adjustments;
}

juce::String getChordTemplatesCommand (ProcessorFacets&, const juce::var& params)
{
    const auto category = getString (params, "category", {});
    const bool includeScales = getBool (params, "includeScales", false);
    juce::Array<juce::var> items;
    for (const auto& t : Sonvale::chords::getChordTemplates())
    {
        if (! includeScales && cs::isScaleCategory (t.category))
            continue;
        // The filter is a piece of text sought in the category or in the name, ignoring case. An
        // empty filter lets every row through.
        if (category.isNotEmpty() && ! juce::String (t.category).containsIgnoreCase (category)
            && ! juce::String (t.name).containsIgnoreCase (category))
            continue;
        juce::DynamicObject::Ptr item (new juce::DynamicObject());
        item->setProperty ("name", juce::String (t.name));
        item->setProperty ("category", juce::String (t.category));
        item->setProperty ("numVoices", (int) t.voices.size() + 1);
        items.add (juce::var (item.get()));
    }
    return arrayText (items);
}

// Ranks templates against the selected notes and gives each suggestion's voices as keys close
// above its root. No selection is an empty list, not an error.
juce::String getChordSuggestionsCommand (ProcessorFacets& processor, const juce::var&)
{
    const auto ids = selectedIds (processor);
    if (ids.empty())
        return "[]";
    std::vector<int> midiNotes;
    {
        // The block ends the read handle's life before the ranking starts; only key numbers leave
        // it, so no note pointer outlives the handle.
        const auto reads = CommandNotes (processor).read();
        // An id whose note is no longer found is skipped, which is why the list is tested for
        // emptiness again below. Keys follow id order, not pitch, and two notes on one key give
        // two entries.
        for (const int id : ids)
            if (const auto* note = reads.find (id))
                midiNotes.push_back (note->midiNote);
    }
    if (midiNotes.empty())
        return "[]";
    // Kept in step with midiNotes, entry for entry. The pitch is that of the bare key; a note's
    // cents offset plays no part.
    std::vector<float> frequencies;
    for (const int m : midiNotes)
        frequencies.push_back (midiFrequency ((float) m));

    juce::Array<juce::var> items;
    for (const auto& s : cs::suggestChords (frequencies, midiNotes, 50.0f))
    {
        juce::Array<juce::var> voiceMidis;
        voiceMidis.add (s.rootMidi);
        for (const auto& v : s.chordTemplate.voices)
        {
            // The voice is folded into the octave above the root, from 1 up to but not including
            // 2, so its template octave has no effect here: 3/1 becomes 3/2, and 2/1 becomes 1,
            // the root's own key.
            float ratio = voiceRatio (v);
            while (ratio >= 2.0f)
                ratio *= 0.5f;
            while (ratio < 1.0f)
                ratio *= 2.0f;
            // A ratio of 3/2 is about 702 cents; over root 60 that makes pitch 67.02, reported as
            // key 67.
            const float cents = 1200.0f * std::log2 (ratio);
            const float frequency = midiFrequency ((float) s.rootMidi + cents / 100.0f);
            voiceMidis.add ((int) std::lround (exactPitch (frequency)));
        }
        juce::DynamicObject::Ptr item (new juce::DynamicObject());
        item->setProperty ("chordName", juce::String (s.chordTemplate.name));
        item->setProperty ("category", juce::String (s.chordTemplate.category));
        item->setProperty ("rootMidi", s.rootMidi);
        item->setProperty ("missingNotes", s.missingNotes);
        item->setProperty ("totalVoices", s.totalVoices);
        item->setProperty ("totalError", s.totalError);
        item->setProperty ("score", cs::score (s));
        item->setProperty ("voiceMidis", voiceMidis);
        items.add (juce::var (item.get()));
    }
    return arrayText (items);
}

// Works out what applying the chord would sound like without adding or changing a note. Its key
// and octave arithmetic matches that of applyChordSuggestion and has to be changed together with
// it.
juce::String previewChordSuggestion (ProcessorFacets& processor, const juce::var& params)
{
    const auto request = readRequest (params);
    if (! request)
        return paramsRequired;
    const auto chord = findChordTemplate (request->chordName);
    if (! chord)
        return templateNotFound;
    const float root = midiFrequency ((float) request->rootMidi);
    const auto adjustments = inversionAdjustments (*chord, request->inversion);

    // Compared with each chord tone's key below: a tone is a ghost when no selected note has that
    // key, whichever octave the chord tone came from.
    std::set<int> selectedKeys;
    {
        const auto ids = selectedIds (processor);
        const auto reads = CommandNotes (processor).read();
        for (const int id : ids)
            if (const auto* note = reads.find (id))
                selectedKeys.insert (note->midiNote);
    }

    // A tone beyond float range (a huge root) is left out: the reply stays JSON.
    juce::Array<juce::var> items;
    if (const float frequency = octaveShifted (root, adjustments[0]); std::isfinite (frequency))
    {
        const int key = clampedKey (exactPitch (frequency));
        juce::DynamicObject::Ptr item (new juce::DynamicObject());
        item->setProperty ("midiNote", key);
        item->setProperty ("frequency", frequency);
        item->setProperty ("role", "root");
        item->setProperty ("isGhost", selectedKeys.count (key) == 0);
        item->setProperty ("invAdj", adjustments[0]);
        items.add (juce::var (item.get()));
    }
    for (std::size_t j = 0; j < chord->voices.size(); ++j)
    {
        const auto& v = chord->voices[j];
        // The octaves from the inversion and the voice's own octave are summed once here, so the
        // next line takes the bare fraction rather than voiceRatio.
        const int effective = adjustments[j + 1] + v.octave;
        const float frequency = octaveShifted ((float) v.numerator / (float) v.denominator * root, effective);
        if (! std::isfinite (frequency))
            continue;
        const int key = clampedKey (exactPitch (frequency));
        juce::DynamicObject::Ptr item (new juce::DynamicObject());
        item->setProperty ("midiNote", key);
        item->setProperty ("frequency", frequency);
        // The number is the voice's place in the template, so it stays the same when an earlier
        // voice has been skipped.
        item->setProperty ("role", "voice_" + juce::String ((int) j));
        item->setProperty ("ratio", ratioText (v));
        item->setProperty ("effectiveOctave", effective);
        item->setProperty ("isGhost", selectedKeys.count (key) == 0);
        item->setProperty ("invAdj", adjustments[j + 1]);
        items.add (juce::var (item.get()));
    }
    return arrayText (items);
}

// Adds the root first, then each voice as a note linked to it. Both refusals come before the edit
// begins, so they leave no undo step.
juce::String applyChordSuggestion (ProcessorFacets& processor, const juce::var& params)
{
    const auto request = readRequest (params);
    if (! request)
        return paramsRequired;
    const auto chord = findChordTemplate (request->chordName);
    if (! chord)
        return templateNotFound;

    CommandNotes notes (processor);
    // One edit, so undo brings the replaced notes back together with the chord.
    auto edit = CommandEditSteps (processor).beginEdit ("Apply chord");

    float startBeat = 0.0f, lengthBeats = 1.0f;
    int trackId = 0, velocity = 100;
    // A given startBeat decides the mode: the chord goes where the parameters say and the
    // selection stays. Without it the chord replaces the selected notes, and length, velocity and
    // track parameters are not read. With neither, the defaults above apply: beat 0, one beat
    // long, track 0, velocity 100.
    if (hasParam (params, "startBeat"))
    {
        startBeat = getFloat (params, "startBeat", 0.0f);
        lengthBeats = getFloat (params, "lengthBeats", 1.0f);
        trackId = getInt (params, "trackId", CommandTracks (processor).getSelectedTrackId());
        velocity = getInt (params, "velocity", 100);
    }
    else if (const auto ids = selectedIds (processor); ! ids.empty())
    {
        {
            // Placement comes from the selected note with the lowest id, not the earliest in time.
            // It is copied out before the deletion below removes that note, and the read handle is
            // gone by then.
            const auto reads = notes.read();
            if (const auto* first = reads.find (*ids.begin()))
            {
                startBeat = first->startBeat;
                lengthBeats = first->lengthBeats;
                trackId = first->trackId;
                velocity = first->velocity;
            }
        }
        for (const int id : ids)
            deleteNoteById (processor, id);
        // The stored selection would otherwise still hold the ids of the deleted notes.
        processor.getProgramServices().getEditorLink().selectedNoteIds.clear();
    }

    const float root = midiFrequency ((float) request->rootMidi);
    const auto adjustments = inversionAdjustments (*chord, request->inversion);
    juce::Array<juce::var> items;

    // The unrounded pitch is kept because the cents offset needs its distance from the key. Root
    // 120 raised an octave has pitch 132, so the key is clamped to 127 and the offset becomes 500
    // cents.
    const float rootPitch = exactPitch (octaveShifted (root, adjustments[0]));
    const int rootKey = clampedKey (rootPitch);
    const int rootId = addNoteWithParams (processor, rootKey, startBeat, lengthBeats, velocity, trackId);
    {
        auto writes = edit.write();
        if (auto* note = writes.note (rootId))
            // A root too high for any frequency keeps its key in tune rather than an infinite offset.
            note->centsOffset = std::isfinite (rootPitch) ? (rootPitch - (float) rootKey) * 100.0f : 0.0f;
    }
    {
        juce::DynamicObject::Ptr item (new juce::DynamicObject());
        item->setProperty ("noteId", rootId);
        item->setProperty ("midiNote", rootKey);
        item->setProperty ("role", "root");
        items.add (juce::var (item.get()));
    }

    for (std::size_t j = 0; j < chord->voices.size(); ++j)
    {
        const auto& v = chord->voices[j];
        const int effective = adjustments[j + 1] + v.octave;
        const float frequency = octaveShifted ((float) v.numerator / (float) v.denominator * root, effective);
        // Every voice becomes a note here, even one too high for a float, which lands on key 127.
        // The note gets only the rounded key; the exact fraction goes into its link below.
        const int key = clampedKey (exactPitch (frequency));
        const int voiceId = addNoteWithParams (processor, key, startBeat, lengthBeats, velocity, trackId);
        createLink (processor, voiceId, rootId);
        {
            auto writes = edit.write();
            auto& store = writes.links();
            // The new link is found by its pair of note ids. The walk gives read-only entries, so
            // the one to change is fetched again by its id.
            for (const auto& link : store.links())
                if (link.slaveNoteId == voiceId && link.masterNoteId == rootId)
                {
                    if (auto* stored = store.findLinkById (link.id))
                    {
                        stored->slaveHarmonic = v.numerator;
                        stored->masterHarmonic = v.denominator;
                        // The octave is counted from the root as placed, so the root's own shift
                        // is taken off. In inversion 1 of 1, 5/4, 3/2 the root moves up by 1 and
                        // the 5/4 voice by 0, so its link says -1: 5/8 of the raised root.
                        stored->octaveTranspose = effective - adjustments[0];
                    }
                    break;
                }
        }
        juce::DynamicObject::Ptr item (new juce::DynamicObject());
        item->setProperty ("noteId", voiceId);
        item->setProperty ("midiNote", key);
        item->setProperty ("role", "voice_" + juce::String ((int) j));
        item->setProperty ("ratio", ratioText (v));
        item->setProperty ("effectiveOctave", effective);
        items.add (juce::var (item.get()));
    }
    edit.markChanged();
    edit.commit();
    return arrayText (items);
}

// Hands the request to the open editor and returns its answer unaltered. Parameters are checked
// first, so an incomplete request gets that error whether or not an editor is connected.
juce::String forwardToEditor (ProcessorFacets& processor, const juce::var& params, bool click)
{
    const auto request = readRequest (params);
    if (! request)
        return paramsRequired;
    auto& link = processor.getProgramServices().getEditorLink();
    const auto& handler = click ? link.suggestionClickHandler : link.suggestionHoverHandler;
    if (! handler)
        return editorNotConnected;
    return handler (request->chordName, request->rootMidi, request->inversion);
}

using ChordHandler = juce::String (*) (ProcessorFacets&, const juce::var&);

// Puts the null check in one place: a handler wrapped here receives a reference and needs no check
// of its own. The function pointer is captured by value.
CommandHandler withSession (ChordHandler handler)
{
    return [handler] (CommandContext& context, const juce::var& params)
    {
        if (context.processor == nullptr)
            return noSession;
        return handler (*context.processor, params);
    };
}
} // namespace

void registerChordCommands (CommandTable& table)
{
    table.add ("get_chord_templates", withSession (&getChordTemplatesCommand));
    table.add ("get_chord_suggestions", withSession (&getChordSuggestionsCommand));
    table.add ("preview_chord_suggestion", withSession (&previewChordSuggestion));
    table.add ("apply_chord_suggestion", withSession (&applyChordSuggestion));
    // The lambda fixes the last argument of forwardToEditor. It must capture nothing, since only
    // then does it convert to the plain function pointer withSession takes.
    table.add ("trigger_suggestion_hover",
               withSession ([] (ProcessorFacets& p, const juce::var& params) { return forwardToEditor (p, params, false); }));
    table.add ("trigger_suggestion_click",
               withSession ([] (ProcessorFacets& p, const juce::var& params) { return forwardToEditor (p, params, true); }));
}
} // namespace zibro::commands
