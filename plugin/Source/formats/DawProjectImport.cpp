// The DAWproject reader: archive and document, the structure's tracks, the
// arrangement's lanes, clips, notes and pitch expression, and the report.
// Devices and audio clips are in DawProjectMedia.cpp.

#include "formats/DawProjectImportRun.h"

#include "safeio/UntrustedFile.h"
#include "safeio/UntrustedText.h"

#include <algorithm>
#include <cmath>

namespace Sonvale::formats::dawproject
{
namespace
{
// Reads a zipped project document and rebuilds its tracks, notes, MIDI clips and tempo in the
// model's units, with a text report of what was changed or left out. importFromDawProjectStream
// runs the steps in a fixed order: tempo first, since times in seconds need it, then the
// structure, which maps track ids to indices, then the id index for references, and last the lanes
// that use all three. ImportRun carries the shared state: id counters, tallies, report lines, and
// the work and note limits. Going down through walkLanes, importClip and importMidiClip, each
// level passes on a time frame and a window in absolute beats that nested content may not start
// outside. Results gather in new containers and reach the caller at the end, so a failed import
// leaves its arguments unchanged.
constexpr double eps = 0.0001;
// Folder rows count too. The report text in walkStructureTrack spells out 256, so the two must
// change together.
constexpr int maxTracks = 256;
// Bounds the clips made from one loop that has to be split. The report text in importMidiClip
// repeats the number.
constexpr int maxSplitPasses = 256;
// Bounds chains of clips that refer to further timelines. Cycles are caught separately through the
// reference stack.
constexpr int maxFollowedReferences = 8;
// Applies to the note lines and the dropped lines separately; further lines are counted in
// linesLeftOut.
constexpr int maxLinesPerList = 1000;

// Visits the direct children in document order and passes over text nodes.
template <typename Fn>
void forEachChildElement (const juce::XmlElement& e, Fn&& fn)
{
    for (auto* c = e.getFirstChildElement(); c != nullptr; c = c->getNextElement())
        if (! c->isTextElement())
            fn (*c);
}

// Beats narrowed to the model's floats: finite however large the text.
float beats (double v)
{
    // Non-finite values are replaced first, because std::clamp would hand a NaN straight through.
    return (float) std::clamp (std::isfinite (v) ? v : 0.0, -1.0e12, 1.0e12);
}

int roundHalfAway (double v)
{
    // Halves go away from zero. The clamp comes before the cast, since casting a value outside int
    // is undefined.
    return (int) std::clamp (std::round (v), -1.0e6, 1.0e6);
}

// A note without a velocity is played at full. Otherwise 0..1 is scaled and rounded: 0.5 gives 64.
// The first clamp keeps the cast within int, the second gives the MIDI range.
int readVelocity (const juce::XmlElement& note)
{
    if (note.getStringAttribute ("vel").isEmpty())
        return 127;
    const double scaled = std::clamp (readDouble (note, "vel") * 127.0 + 0.5, -1.0, 1000.0);
    return std::clamp ((int) scaled, 0, 127);
}

// "#abc" is doubled to "aabbcc" and then made opaque as "ffaabbcc". Text of eight digits keeps its
// own alpha.
juce::uint32 parseColour (juce::String text)
{
    while (text.startsWithChar ('#'))
        text = text.substring (1);
    if (text.length() == 3)
    {
        juce::String doubled;
        for (int i = 0; i < 3; ++i)
            doubled << text[i] << text[i];
        text = doubled;
    }
    if (text.length() == 6)
        text = "ff" + text;
    // Longer text is cut to its lowest 32 bits.
    return (juce::uint32) (text.getHexValue64() & 0xffffffffu);
}

// One point of a pitch curve. The value is in semitones; the time is in the note's own unit until
// BeatsOf::bends has turned it into beats.
struct PitchPair
{
    double time = 0.0, value = 0.0;
};

// Accepts "pitchBend", which the exporter writes, and "transpose". Points without a Target are not
// a pitch curve.
bool isPitchCurve (const juce::XmlElement& points)
{
    const auto* target = points.getChildByName ("Target");
    const auto expression = target != nullptr ? target->getStringAttribute ("expression") : juce::String();
    return expression == "transpose" || expression == "pitchBend";
}

// The expression curves of a note beside its first pitch curve.
int unreadCurves (const juce::XmlElement& note)
{
    int curves = 0;
    bool pitchSeen = false;
    for (auto* p = note.getChildByName ("Points"); p != nullptr; p = p->getNextElementWithTagName ("Points"))
    {
        // Leaves out exactly the one curve that parseNotePitchBend uses. A note with a pressure
        // curve and two pitch curves therefore counts 2.
        if (! pitchSeen && isPitchCurve (*p))
            pitchSeen = true;
        else
            ++curves;
    }
    return curves;
}

// Takes the first pitch curve and ignores any later one. The points keep their document order.
std::vector<PitchPair> parseNotePitchBend (const juce::XmlElement& note)
{
    std::vector<PitchPair> pairs;
    const juce::XmlElement* used = nullptr;
    for (auto* p = note.getChildByName ("Points"); p != nullptr && used == nullptr; p = p->getNextElementWithTagName ("Points"))
        if (isPitchCurve (*p))
            used = p;
    if (used == nullptr)
        return pairs;
    // Cents are scaled to semitones, so 50 becomes 0.5; values in any other unit are taken as
    // semitones.
    const double factor = used->getStringAttribute ("unit") == "cents" ? 0.01 : 1.0;
    for (auto* rp = used->getChildByName ("RealPoint"); rp != nullptr; rp = rp->getNextElementWithTagName ("RealPoint"))
        pairs.push_back ({ readDouble (*rp, "time"), readDouble (*rp, "value") * factor });
    return pairs;
}

template <typename AnyNote>
void applyPitchExpression (AnyNote& n, const std::vector<PitchPair>& pairs, double length)
{
    // Expects midiNote to be set already, since a static offset is added to it.
    if (pairs.empty())
        return;
    // One point at the start is a constant detune, the form the exporter writes. An offset of 0.7
    // raises the key by 1 and sets -30 cents.
    if (pairs.size() == 1 && pairs.front().time < eps)
    {
        const double s = pairs.front().value;
        const int whole = roundHalfAway (s);
        n.midiNote = std::clamp (n.midiNote + whole, 0, 127);
        n.centsOffset = (float) std::clamp ((s - (double) whole) * 100.0, -50.0, 50.0);
        return;
    }
    // A real curve, or a single later point, becomes bend points placed as fractions of the note:
    // beat 1 of a 4-beat note is 0.25. A note without length puts them at 0.
    for (const auto& p : pairs)
    {
        PitchBendPoint bp;
        const double pos = length > 0.0 ? p.time / length : 0.0;
        bp.pos = (float) std::clamp (std::isfinite (pos) ? pos : 0.0, -1.0e6, 1.0e6);
        bp.semi = (float) std::clamp (p.value, -1.0e6, 1.0e6);
        n.pitchBendPoints.push_back (bp);
    }
}

// Time and duration are as written, in the unit of the surrounding frame; BeatsOf converts them.
struct ReadNote
{
    double time = 0.0, duration = 0.0;
    int key = 60;
};

// False tells the caller to skip the note: no positive duration, or a key outside 0..127. A note
// without a key attribute is taken as key 60.
bool readNoteTiming (const juce::XmlElement& note, ReadNote& out)
{
    out.time = readDouble (note, "time");
    out.duration = readDouble (note, "duration");
    // A key outside int reads as -1, which the check below refuses.
    out.key = note.hasAttribute ("key") ? zibro::safeio::untrustedIntAttribute (note, "key", -1) : 60;
    return out.duration > 0.0 && out.key >= 0 && out.key <= 127;
}

// Beats of the times one timeline element gives, measured from the absolute
// beat `zero`. Times of a frame in beats keep their written numbers.
struct BeatsOf
{
    TimeFrame frame;
    // Held by reference, so a BeatsOf must not outlive the tempo it was built with.
    const DocumentTempo& tempo;
    double zero = 0.0;

    double operator() (double time) const noexcept
    {
        // In seconds the beat depends on the tempo map, so the absolute beat is worked out first
        // and the zero taken off.
        if (frame.seconds)
            return frame.beatAt (time, tempo) - zero;
        // When origin and zero agree, the time is returned untouched. Adding and subtracting a
        // large origin could change its last digits.
        return frame.origin == zero ? time : frame.origin + time - zero;
    }
    // The same number of seconds covers different beats at different places: one second is 2 beats
    // at 120 bpm and 1 beat at 60. Both ends are converted and subtracted.
    double length (double time, double duration) const noexcept
    {
        return frame.seconds ? (*this) (time + duration) - (*this) (time) : duration;
    }
    // Expression points are timed from their note's start.
    std::vector<PitchPair> bends (std::vector<PitchPair> pairs, double noteTime) const
    {
        // A point's offset is converted like a duration that begins at the note, so it follows the
        // tempo there.
        if (frame.seconds)
            for (auto& p : pairs)
                p.time = length (noteTime, p.time);
        return pairs;
    }
};

// The exporter's formatter gives the report the same fixed form whatever the locale: 0.5 with 3
// decimals is "0.500".
juce::String fixed (double v, int decimals)
{
    return DawProjectExporter::fmtFloat (v, decimals);
}
} // namespace

double readDouble (const juce::XmlElement& e, const char* name, double fallback)
{
    // Missing and empty attributes look alike here. Callers that must tell absence from a number
    // test the text themselves, as importClip does for duration and playStop.
    const auto text = e.getStringAttribute (name);
    if (text.isEmpty())
        return fallback;
    // A number beyond double is refused by the reader; it keeps the fallback.
    return zibro::safeio::parseUntrustedDouble (text).value_or (fallback);
}

juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

//==============================================================================
BoundedArchive::BoundedArchive (juce::ZipFile& z, const Limits& l) : zip (z), limits (l)
{
    // emplace keeps the first index when a name occurs twice, so a later duplicate is not reached
    // by name.
    for (int i = 0; i < zip.getNumEntries(); ++i)
        if (auto* entry = zip.getEntry (i))
            firstIndexOfName.emplace (entry->filename, i);
}

// Matches the exact name, case included, and gives -1 when there is none.
int BoundedArchive::indexOfFirst (const juce::String& name) const
{
    const auto it = firstIndexOfName.find (name);
    return it == firstIndexOfName.end() ? -1 : it->second;
}

int BoundedArchive::indexOfFirstIgnoringCase (const juce::String& name) const
{
    for (int i = 0; i < zip.getNumEntries(); ++i)
        if (auto* entry = zip.getEntry (i); entry != nullptr && entry->filename.equalsIgnoreCase (name))
            return i;
    return -1;
}

// An empty block stands for every kind of failure, and also for an entry that really is empty.
juce::MemoryBlock BoundedArchive::readIndex (int index, std::int64_t maxBytes)
{
    auto* entry = zip.getEntry (index);
    if (entry == nullptr || entry->uncompressedSize > maxBytes || exhausted)
        return {};
    // The directory's size is the most that is read: an entry that inflates
    // to more is corrupt (or a bomb) and gives nothing.
    const std::int64_t declared = entry->uncompressedSize;
    // This limit covers the sum of all reads. Once it is passed, `exhausted` stays set and all
    // later reads give nothing, even small ones.
    if (bytesRead + declared > limits.maxImportBytes)
    {
        exhausted = true;
        return {};
    }
    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));
    if (in == nullptr)
        return {};
    juce::MemoryBlock block;
    constexpr std::int64_t chunk = 1 << 16;
    std::int64_t total = 0;
    for (;;)
    {
        // Asks for at most one byte more than declared, to notice an entry that runs on. With 100
        // declared, the first read wants 101: getting 100 leads to a last read of nothing, getting
        // 101 leaves `want` at 0 and refuses the entry.
        const auto want = std::min (chunk, declared + 1 - total);
        if (want <= 0)
            return {}; // more bytes than the directory claims
        // The buffer grows with the data that has arrived, at least doubling up to declared + 1. A
        // large declared size alone does not reserve the memory.
        if ((std::int64_t) block.getSize() < total + want)
            block.setSize ((size_t) std::min (declared + 1, std::max (total + want, (std::int64_t) block.getSize() * 2)));
        const int got = in->read (static_cast<char*> (block.getData()) + total, (int) want);
        if (got <= 0)
            break;
        total += got;
    }
    // An entry that ends early is refused as well, so a caller does not get a partial file.
    if (total != declared)
        return {};
    bytesRead += total;
    // Cuts off the spare room left by the growth.
    block.setSize ((size_t) total);
    return block;
}

// Looks an entry up by its exact name and remembers failures, so an entry that many clips name is
// not inflated again each time.
juce::MemoryBlock BoundedArchive::read (const juce::String& name)
{
    if (tooLarge.count (name) > 0)
        return {};
    const int index = indexOfFirst (name);
    if (index < 0)
        return {};
    auto block = readIndex (index, limits.maxEntryBytes);
    // When the import's total is used up, the name is not to blame and is not recorded; readIndex
    // refuses further reads by itself.
    if (block.getSize() == 0 && ! exhausted)
        tooLarge.insert (name); // unreadable or oversized: the same the next time
    return block;
}

//==============================================================================
bool ImportRun::spend (std::int64_t units)
{
    // Takes units from the work budget and returns false once it is overdrawn. Callers must then
    // stop their loop. Spending the last unit still succeeds; the next call fails.
    if (workExhausted)
        return false;
    workLeft -= units;
    if (workLeft >= 0)
        return true;
    workExhausted = true;
    // Added directly, past the cap in addDropped, so this line appears even when the list is full.
    // The flag set above keeps it to one.
    droppedLines.add ("remaining arrangement content (the import's work limit was reached; clip references fan out too far)");
    return false;
}

void ImportRun::addNote (const juce::String& line)
{
    // Past the cap a line is counted instead of kept; the report ends with that count.
    if (noteLines.size() < maxLinesPerList)
        noteLines.add (line);
    else
        ++linesLeftOut;
}

void ImportRun::addDropped (const juce::String& line)
{
    if (droppedLines.size() < maxLinesPerList)
        droppedLines.add (line);
    else
        ++linesLeftOut;
}

// Each true answer uses up one place, so ask once per note, right before making it. Free notes and
// clip notes draw on the same limit.
bool ImportRun::mayCreateNote()
{
    if (notesCreated < (std::int64_t) limits.maxNotes)
    {
        ++notesCreated;
        return true;
    }
    // The limit is reported the first time it is hit, not for each refused note.
    if (! notesExhausted)
    {
        notesExhausted = true;
        addDropped ("notes beyond the " + juce::String (limits.maxNotes) + "-note limit");
    }
    return false;
}

// Adds the track, then its children, so a folder's row comes before the tracks in it. `ctx` brings
// down the gain and mute of the folders above, because the rows are flat and a folder's settings
// must be worked into its tracks.
void ImportRun::walkStructureTrack (const juce::XmlElement& element, GroupCtx ctx, int depth)
{
    const auto id = element.getStringAttribute ("id");
    const auto name = element.getStringAttribute ("name");
    // A track that holds tracks is a folder whatever content it names.
    const bool isGroup = element.getStringAttribute ("contentType").contains ("tracks")
                         || element.getChildByName ("Track") != nullptr;

    const auto* channel = element.getChildByName ("Channel");
    juce::String role;
    // These values stand when the channel or one of its children is missing: unity gain and the
    // normalized centre.
    float volume = 1.0f, pan = 0.5f;
    bool ownMute = false, solo = false;
    if (channel != nullptr)
    {
        role = channel->getStringAttribute ("role");
        if (auto* v = channel->getChildByName ("Volume"))
        {
            double value = readDouble (*v, "value");
            const auto unit = v->getStringAttribute ("unit");
            // Decibels become a linear gain, so -6 dB gives about 0.501. The limits on the
            // exponent and on the result keep the value within what a float can hold.
            if (unit == "decibel" || unit == "dB")
                value = std::pow (10.0, std::clamp (value, -1000.0, 1000.0) / 20.0);
            volume = (float) std::clamp (value, -1.0e30, 1.0e30);
        }
        if (auto* p = channel->getChildByName ("Pan"))
            pan = (float) std::clamp (readDouble (*p, "value"), -1.0e6, 1.0e6);
        if (auto* m = channel->getChildByName ("Mute"))
        {
            const auto text = m->getStringAttribute ("value");
            ownMute = text == "true" || zibro::safeio::untrustedIntValue (text, 1) != 0;
        }
        solo = channel->getStringAttribute ("solo") == "true";
    }

    // A master at the top level is no row of its own. Its id maps to -1, so content on its lanes
    // is refused by the index checks, and its devices are imported without a track.
    if (depth == 0 && ! isGroup && role == "master")
    {
        if (id.isNotEmpty())
            trackIndexById[id] = -1;
        if (channel != nullptr)
            importDevices (*channel, -1, nullptr, false, name.isNotEmpty() ? name : juce::String ("Master"));
        return;
    }

    // The refused track's id is not mapped, so walkLanes finds no index and its clips fall away. A
    // folder's children are still visited so that each is named in the report.
    if ((int) tracks.size() >= maxTracks)
    {
        addDropped ("track " + quoted (name) + " beyond the 256-track limit (with its clips)");
        if (isGroup)
            forEachChildElement (element, [&] (const juce::XmlElement& c) {
                if (c.hasTagName ("Track"))
                    walkStructureTrack (c, ctx, depth + 1);
            });
        return;
    }

    const int index = (int) tracks.size();
    tracks.emplace_back (index);
    {
        // The reference is kept to this block, since adding child tracks can move the vector's
        // storage. Later code goes through the index.
        auto& track = tracks.back();
        if (name.isNotEmpty())
            track.name = name;
        if (const auto colour = element.getStringAttribute ("color"); colour.isNotEmpty())
            track.color = Sonvale::ArgbColour (parseColour (colour));
        float v = volume;
        if (! isGroup)
        {
            // Folder gain goes into the tracks that sound: 0.8 inside a folder at 0.5 gives 0.4.
            // The folder's own row keeps its own volume.
            v = volume * ctx.gain;
            // The margin keeps a rounding excess such as 1.0005 out of the count; the clamp below
            // still brings it to 1.
            if (v > 1.001f)
                ++tally.gainClampedTracks;
        }
        track.volume = std::clamp (v, 0.0f, 1.0f);
        // The normalized 0..1 becomes -1..1, with 0.5 in the centre.
        track.pan = std::clamp (pan * 2.0f - 1.0f, -1.0f, 1.0f);
        // A muted folder mutes the tracks in it, while a folder's row shows just its own mute.
        track.muted = ownMute || (! isGroup && ctx.muted);
        track.soloed = solo;
        // The model has no switched-off track here, so it is muted instead, whatever its channel
        // says.
        if (element.getStringAttribute ("loaded") == "false")
        {
            track.muted = true;
            ++tally.deactivatedTracks;
            addNote ("deactivated track " + quoted (track.name) + " imported muted");
        }
    }
    // If an id is repeated, the last track with it gets the content.
    if (id.isNotEmpty())
        trackIndexById[id] = index;
    if (channel != nullptr)
    {
        const auto ownerName = tracks[(size_t) index].name;
        importDevices (*channel, index, &tracks[(size_t) index], isGroup, ownerName);
    }

    if (isGroup)
    {
        ++tally.groupsFlattened;
        // Gains multiply down the levels, using the volume before it is clamped: a folder at 2.0
        // over a track at 0.4 gives 0.8.
        const GroupCtx inner { volume * ctx.gain, ownMute || ctx.muted };
        forEachChildElement (element, [&] (const juce::XmlElement& c) {
            if (c.hasTagName ("Track"))
                walkStructureTrack (c, inner, depth + 1);
        });
    }
}

// Maps ids to elements for clips that refer to a timeline elsewhere in the document. The pointers
// lead into the parsed tree, which must stay alive during the import.
void ImportRun::indexElementIds (const juce::XmlElement& root)
{
    // An explicit stack takes the place of recursion. With document order kept and emplace used,
    // the first element with an id wins.
    std::vector<const juce::XmlElement*> stack { &root };
    while (! stack.empty())
    {
        const auto* e = stack.back();
        stack.pop_back();
        if (const auto id = e->getStringAttribute ("id"); id.isNotEmpty())
            elementById.emplace (id, e);
        // Children pushed in reverse so they come off in document order.
        std::vector<const juce::XmlElement*> children;
        forEachChildElement (*e, [&] (const juce::XmlElement& c) { children.push_back (&c); });
        stack.insert (stack.end(), children.rbegin(), children.rend());
    }
}

// Goes through one timeline container and calls itself for nested lanes. The window is in absolute
// beats and includes its start but not its end.
void ImportRun::walkLanes (const juce::XmlElement& element, int trackIndex, TimeFrame frame, double windowStart,
                           double windowEnd)
{
    for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        if (child->isTextElement())
            continue;
        // Each child costs one unit, which bounds the work when references lead to the same
        // content again and again.
        if (! spend (1))
            return;
        const auto& c = *child;
        const auto own = frameOf (c, frame);
        if (c.hasTagName ("Lanes"))
        {
            int index = trackIndex;
            // Lanes without a track attribute belong to the track around them. An unknown id gives
            // -1, so the content is refused instead of landing on the outer track.
            if (const auto track = c.getStringAttribute ("track"); track.isNotEmpty())
            {
                const auto it = trackIndexById.find (track);
                index = it == trackIndexById.end() ? -1 : it->second;
            }
            walkLanes (c, index, own, windowStart, windowEnd);
        }
        else if (c.hasTagName ("Clips"))
        {
            // These clips are timed in the frame of their Clips element. A Clip found directly
            // among the children uses the frame of the container.
            for (auto* clip = c.getChildByName ("Clip"); clip != nullptr; clip = clip->getNextElementWithTagName ("Clip"))
                importClip (*clip, trackIndex, own, windowStart, windowEnd);
        }
        else if (c.hasTagName ("Clip"))
            importClip (c, trackIndex, frame, windowStart, windowEnd);
        else if (c.hasTagName ("Notes"))
        {
            // Notes that have no known track are passed over.
            if (trackIndex < 0 || trackIndex >= (int) tracks.size())
                continue;
            for (auto* n = c.getChildByName ("Note"); n != nullptr; n = n->getNextElementWithTagName ("Note"))
            {
                if (! spend (1))
                    return;
                ReadNote read;
                if (! readNoteTiming (*n, read))
                    continue;
                // With zero at 0 the results are absolute beats, the measure the window uses.
                const BeatsOf at { own, tempo, 0.0 };
                double start = at (read.time);
                double duration = at.length (read.time, read.duration);
                // For a window of 4..8, a note at 4 is in and one at 8 is out. The tolerance
                // absorbs rounding at both ends, so touching windows do not both take a note.
                if (start < windowStart - eps || start >= windowEnd - eps)
                    continue;
                auto bends = at.bends (parseNotePitchBend (*n), read.time);
                tally.noteCurvesDropped += unreadCurves (*n);
                // A note that begins before the arrangement loses that part: start -1 with 3 beats
                // becomes start 0 with 2 beats. One that ends by beat 0 is dropped.
                if (start < 0.0)
                {
                    duration = start + duration;
                    if (duration <= 0.0)
                        continue;
                    start = 0.0;
                }
                // Ends the walk of this container, since no later note could be made either.
                if (! mayCreateNote())
                    return;
                Note note;
                note.id = nextNoteId++;
                note.midiNote = read.key;
                note.startBeat = beats (start);
                note.lengthBeats = beats (std::min (duration, 1.0e9));
                note.velocity = readVelocity (*n);
                note.trackId = trackIndex;
                applyPitchExpression (note, bends, duration);
                notes.push_back (std::move (note));
                ++tally.freeformNotes;
            }
        }
        else if (c.hasTagName ("Points"))
            ++tally.automationLanes;
    }
}

// Derives the frame of a nested element and records when it is timed in seconds, so that the
// report mentions the conversion.
TimeFrame ImportRun::frameOf (const juce::XmlElement& element, TimeFrame outer)
{
    const auto frame = outer.in (element, tempo);
    if (frame.seconds)
        sawSeconds();
    return frame;
}

// The flag limits the report to one such line, however many elements use seconds.
void ImportRun::sawSeconds()
{
    if (! secondsSeen)
        addNote ("times in seconds converted to beats through the document's tempo");
    secondsSeen = true;
}

// Works out the clip's place, play range, loop and fades in beats, then passes its content on by
// kind: audio, notes, nested timelines, or a timeline named by reference.
void ImportRun::importClip (const juce::XmlElement& clip, int trackIndex, TimeFrame frame, double windowStart,
                            double windowEnd)
{
    if (! spend (1))
        return;
    // Only an explicit "false" disables a clip; a missing attribute leaves it enabled.
    if (clip.getStringAttribute ("enable") == "false")
    {
        ++tally.disabledClips;
        return;
    }
    // The clip's place is timed in its timeline's unit; its play range,
    // loop and content in its content unit, measured so that playStart
    // sounds at the clip's start.
    const double time = readDouble (clip, "time");
    const double clipStart = frame.beatAt (time, tempo);
    // The content takes the clip's own unit unless contentTimeUnit names one of the two known
    // units.
    TimeFrame content { frame.seconds, 0.0 };
    if (const auto unit = clip.getStringAttribute ("contentTimeUnit"); unit == "seconds" || unit == "beats")
        content.seconds = unit == "seconds";
    const double rawPlayStart = readDouble (clip, "playStart");
    // The origin is where content time 0 would fall. A clip at beat 8 with playStart 2 has origin
    // 6, so content time 2 sounds at beat 8. For content in seconds the origin is in seconds too.
    content.origin = (content.seconds ? tempo.secondsAtBeat (clipStart) : clipStart) - rawPlayStart;
    if (content.seconds)
        sawSeconds();
    // The absolute beat of content time 0. Measuring from it gives play range, loop and notes one
    // common scale in beats.
    const double contentZero = content.seconds ? content.beatAt (0.0, tempo) : content.origin;
    const BeatsOf contentBeats { content, tempo, contentZero };

    const double playStart = contentBeats (rawPlayStart);
    const double playStop = contentBeats (readDouble (clip, "playStop"));
    const bool hasPlayStop = clip.getStringAttribute ("playStop").isNotEmpty();
    // A stop at or before the start gives no usable range and is ignored below.
    const bool stopAboveStart = hasPlayStop && playStop > playStart;

    double duration = 0.0;
    if (clip.getStringAttribute ("duration").isNotEmpty())
    {
        const double written = readDouble (clip, "duration");
        // In seconds the length depends on the clip's place, so the end is converted and the start
        // subtracted.
        duration = frame.seconds ? frame.beatAt (time + written, tempo) - clipStart : written;
        // A negative duration gives way to the play range, which also serves when no duration is
        // written. With neither, the clip is skipped.
        if (duration < 0.0 && stopAboveStart)
            duration = playStop - playStart;
    }
    else if (stopAboveStart)
        duration = playStop - playStart;
    else
        return;
    if (duration <= eps)
        return;

    const bool hasLoopRegion = clip.getStringAttribute ("loopStart").isNotEmpty()
                               && clip.getStringAttribute ("loopEnd").isNotEmpty();
    const double loopStart = contentBeats (readDouble (clip, "loopStart"));
    const double loopEnd = contentBeats (readDouble (clip, "loopEnd"));
    // A loop no longer than the tolerance counts as none. importMidiClip relies on this when it
    // divides by the loop length.
    const bool looped = hasLoopRegion && loopEnd > loopStart + eps;
    // An unlooped clip cannot sound past its playStop: a duration of 6 over a play range of 4
    // becomes 4. A looped one keeps its length and repeats.
    if (! looped && stopAboveStart)
        duration = std::min (duration, playStop - playStart);

    const auto name = clip.getStringAttribute ("name");
    if (looped && content.seconds && ! tempo.isConstant())
        addNote ("clip " + quoted (name) + ": loop timed in seconds under a changing tempo; its repeats take the first pass's beats");
    double fadeIn = readDouble (clip, "fadeInTime");
    double fadeOut = readDouble (clip, "fadeOutTime");
    // The fade-in is converted forward from the clip's start and the fade-out backward from its
    // end, each at the tempo there. This needs the final duration, so it comes after the cuts
    // above.
    if (clip.getStringAttribute ("fadeTimeUnit") == "seconds")
    {
        const double end = clipStart + duration;
        fadeIn = tempo.beatAtSeconds (tempo.secondsAtBeat (clipStart) + fadeIn) - clipStart;
        fadeOut = end - tempo.beatAtSeconds (tempo.secondsAtBeat (end) - fadeOut);
    }

    // The Warps element may sit in the clip or directly inside its Lanes. It is looked for first,
    // so such a clip is not walked as a container.
    const juce::XmlElement* warps = clip.getChildByName ("Warps");
    if (warps == nullptr)
        if (auto* lanes = clip.getChildByName ("Lanes"))
            warps = lanes->getChildByName ("Warps");
    if (warps != nullptr)
    {
        importAudioClip (*warps, trackIndex, clipStart, duration, playStart, looped, windowStart, windowEnd, name,
                         fadeIn, fadeOut);
        return;
    }
    // Notes may state a unit of their own, hence the new frame; the content zero stays that of the
    // clip.
    if (auto* notesElement = clip.getChildByName ("Notes"))
    {
        importMidiClip (*notesElement, trackIndex, clipStart, duration, playStart, loopStart, loopEnd, looped,
                        windowStart, windowEnd, name, frameOf (*notesElement, content), contentZero);
        return;
    }

    // Nested content sees the overlap of this clip and the window around it: a clip at 4 lasting 8
    // beats inside 0..10 passes on 4..10.
    const double spanStart = std::max (clipStart, windowStart);
    const double spanEnd = std::min (clipStart + duration, windowEnd);
    // A clip with any child element is a container. Its reference attribute is read just when it
    // has none.
    bool hasChildElement = false;
    forEachChildElement (clip, [&] (const juce::XmlElement&) { hasChildElement = true; });
    if (hasChildElement)
    {
        if (looped)
            addNote ("container clip " + quoted (name) + " has a loop region (unsupported; single pass imported)");
        if (spanEnd > spanStart + eps)
            walkLanes (clip, trackIndex, content, spanStart, spanEnd);
        return;
    }

    const auto reference = clip.getStringAttribute ("reference");
    if (reference.isEmpty())
        return;
    const auto it = elementById.find (reference);
    const auto* target = it == elementById.end() ? nullptr : it->second;
    // A target that is being imported right now would lead back to itself without end.
    const bool onStack = target != nullptr
                         && std::find (referenceStack.begin(), referenceStack.end(), target) != referenceStack.end();
    if (target == nullptr || (int) referenceStack.size() >= maxFollowedReferences || onStack)
    {
        if (droppedLines.size() < maxLinesPerList) // fan-outs refuse millions: no text built past the cap
            addDropped ("alias clip " + quoted (name) + ": referenced timeline " + quoted (reference)
                        + (onStack ? " refers back into itself" : " not resolvable"));
        else
            ++linesLeftOut;
        return;
    }

    // The pop at the end must match this push on every path; an early return in between would
    // leave the target marked as in use.
    referenceStack.push_back (target);
    const auto targetFrame = frameOf (*target, content);
    // Note and audio targets apply the window themselves, so they get the full clip and not the
    // overlap.
    if (target->hasTagName ("Notes"))
        importMidiClip (*target, trackIndex, clipStart, duration, playStart, loopStart, loopEnd, looped, windowStart,
                        windowEnd, name, targetFrame, contentZero);
    else if (target->hasTagName ("Warps"))
        importAudioClip (*target, trackIndex, clipStart, duration, playStart, looped, windowStart, windowEnd, name,
                         fadeIn, fadeOut);
    else if (spanEnd > spanStart + eps)
    {
        if (target->hasTagName ("Clips"))
        {
            for (auto* c = target->getChildByName ("Clip"); c != nullptr; c = c->getNextElementWithTagName ("Clip"))
                importClip (*c, trackIndex, targetFrame, spanStart, spanEnd);
        }
        else
            walkLanes (*target, trackIndex, targetFrame, spanStart, spanEnd);
    }
    referenceStack.pop_back();
}

namespace
{
// One model clip to be made. Start and length are on the timeline, the loop start is counted from
// the piece's start, and contentStart..contentEnd is the slice of the source whose notes are
// copied. With one repeat the loop fields are not used.
struct Piece
{
    double start = 0.0, length = 0.0, loopStart = 0.0, loopLength = 0.0;
    int repeats = 1;
    double contentStart = 0.0, contentEnd = 0.0;
};
} // namespace

// Reads each Notes element once and keeps the list under the element's address, so aliases and
// split loops share it.
const std::vector<ParsedNote>& ImportRun::notesOf (const juce::XmlElement& notesElement)
{
    if (const auto it = parsedNotes.find (&notesElement); it != parsedNotes.end())
        return it->second;
    auto& list = parsedNotes[&notesElement];
    for (auto* n = notesElement.getChildByName ("Note"); n != nullptr; n = n->getNextElementWithTagName ("Note"))
    {
        // A list cut short here stays stored, but the budget is then used up, so no clip is filled
        // from it.
        if (! spend (1))
            break;
        ReadNote read;
        if (readNoteTiming (*n, read))
        {
            list.push_back ({ n, read.time, read.duration, read.key });
            // Counted while the element is read, so several clips that use it do not count its
            // curves again.
            tally.noteCurvesDropped += unreadCurves (*n);
        }
    }
    return list;
}

// Cuts the clip to its window, turns its loop into one or more pieces, then makes a model clip
// from each. Times in the source are compared in beats from the content zero.
void ImportRun::importMidiClip (const juce::XmlElement& notesElement, int trackIndex, double clipStart, double duration,
                                double playStart, double loopStart, double loopEnd, bool looped, double windowStart,
                                double windowEnd, const juce::String& name, TimeFrame content, double contentZero)
{
    const BeatsOf at { content, tempo, contentZero };
    if (trackIndex < 0 || trackIndex >= (int) tracks.size() || duration <= eps)
        return;
    // The front is cut by the larger of two overhangs, before the window and before beat 0. A clip
    // at -1 in the outermost window loses 1 beat.
    const double trim = std::max ({ 0.0, windowStart - clipStart, -clipStart });
    const double start = clipStart + trim;
    const double visible = std::min (windowEnd, clipStart + duration) - start;
    // Written as a negation so that a NaN is refused too.
    if (! (visible > eps))
        return;
    if (trim > eps)
        addNote ("clip " + quoted (name) + " trimmed " + fixed (trim, 3)
                       + " beats at its start (timeline origin / parent window)");

    // The content position at the visible start: whatever is cut from the front is skipped in the
    // content as well.
    double c = playStart + trim;
    std::vector<Piece> pieces;
    if (! looped)
        pieces.push_back ({ start, visible, 0.0, 0.0, 1, c, c + visible });
    else
    {
        const double loopLength = loopEnd - loopStart;
        // A start beyond the loop's end is wrapped into it: with a loop of 0..4, position 9
        // becomes 0 + fmod (5, 4) = 1.
        if (c > loopEnd + eps)
            c = loopStart + std::fmod (c - loopEnd, loopLength);
        // The visible part ends before the loop comes round, so a plain clip is enough.
        if (loopEnd - c + eps >= visible)
            pieces.push_back ({ start, visible, 0.0, 0.0, 1, c, c + visible });
        else if (loopStart >= c - eps)
        {
            // With position 0, a loop of 0..4 and 16 visible beats, (16 - 4) / 4 gives 3 repeats
            // after the first pass, 4 in all. The tolerance keeps rounding from adding a fifth.
            const double n = std::ceil ((visible - (loopEnd - c) - eps) / loopLength) + 1.0;
            // Clamped as a double, since the quotient may not fit an int. The loop end is reached
            // in this branch, so there are at least 2 passes.
            int repeats = (int) std::clamp (n, 2.0, (double) limits.maxLoopRepeats);
            if (n > (double) limits.maxLoopRepeats)
                addNote ("clip " + quoted (name) + " at beat " + fixed (start, 2) + ": loop count clamped to "
                               + juce::String (limits.maxLoopRepeats));
            // The loop start is counted from the clip's start and so includes any lead-in:
            // position 0 with a loop of 2..4 gives 2. Content past the loop end is not heard and
            // not copied.
            pieces.push_back ({ start, visible, loopStart - c, loopLength, repeats, c, loopEnd });
        }
        else
        {
            // The first pass starts inside the loop and is shorter than the rest, which one loop
            // window does not express here. Each pass becomes its own clip: loop 0..4 from
            // position 1 over 9 beats gives lengths 3, 4 and 2.
            bool truncated = false;
            double u = 0.0;
            // Stops before a remainder within the tolerance would become a clip of its own.
            const double q = visible - eps;
            while (u < q)
            {
                if ((int) pieces.size() >= maxSplitPasses)
                {
                    truncated = true;
                    break;
                }
                double p = std::min (visible - u, loopEnd - c);
                // Happens when the position lies on the loop's end; the pass then starts over at
                // the loop's start.
                if (! (p > eps))
                {
                    c = loopStart;
                    p = std::min (visible - u, loopEnd - c);
                    if (! (p > eps))
                        break; // not reachable with a real loop; guards rounding at huge positions
                }
                pieces.push_back ({ start + u, p, 0.0, 0.0, 1, c, c + p });
                // At a very large `u`, adding a short pass may not change it; the comparison below
                // then ends the loop.
                const double before = u;
                u += p;
                c = loopStart;
                if (! (u > before))
                    break;
            }
            addNote ("clip " + quoted (name) + " at beat " + fixed (start, 2)
                           + ": loop region starts before play-start; imported as " + juce::String ((int) pieces.size())
                           + " split clips" + (truncated ? " (truncated at 256 passes)" : ""));
        }
    }

    for (const auto& piece : pieces)
    {
        Clip clip;
        // The id is taken in advance and handed back below if the clip is not kept, so the
        // numbering has no gaps.
        clip.id = nextClipId++;
        clip.trackId = trackIndex;
        clip.kind = Clip::kindMidi;
        clip.name = name;
        clip.startBeat = beats (piece.start);
        clip.lengthBeats = beats (piece.length);
        clip.loopCount = piece.repeats;
        // The loop fields keep their defaults on a clip that plays once.
        if (piece.repeats > 1)
        {
            clip.loopStartBeat = beats (piece.loopStart);
            clip.loopLengthBeats = beats (piece.loopLength);
        }
        const auto& source = notesOf (notesElement);
        // Every piece scans the whole source, so the cost grows with its size: 640 notes cost 11
        // units.
        if (! spend (1 + (std::int64_t) source.size() / 64))
        {
            --nextClipId;
            return;
        }
        for (const auto& read : source)
        {
            const double time = at (read.time);
            // Notes are chosen by their start. One that began before the slice is left out, not
            // cut, and one at its end belongs to the next piece.
            if (time < piece.contentStart - eps || time >= piece.contentEnd - eps)
                continue;
            // Breaks instead of returning, so the notes gathered so far still make a clip.
            if (! mayCreateNote())
                break;
            ClipNote note;
            note.id = nextNoteId++;
            note.midiNote = read.key;
            note.startBeat = beats (time - piece.contentStart);
            // A note may not ring past the slice: one at 3 lasting 2 beats in a slice that ends at
            // 4 is cut to 1. The bend points below are placed relative to this shortened length.
            const double length = std::min (piece.contentEnd - time, at.length (read.time, read.duration));
            note.lengthBeats = beats (std::min (length, 1.0e9));
            note.velocity = readVelocity (*read.element);
            applyPitchExpression (note, at.bends (parseNotePitchBend (*read.element), read.time), length);
            clip.notes.edit().push_back (std::move (note));
        }
        // A piece without notes is counted and leaves no clip behind.
        if (clip.notes.empty())
        {
            ++tally.emptyClips;
            --nextClipId;
            continue;
        }
        tally.notesInClips += (int) clip.notes.size();
        ++tally.midiClips;
        if (clip.loopCount > 1)
            ++tally.loopedMidiClips;
        tracks[(size_t) trackIndex].clips.push_back (std::move (clip));
    }
}

// Sets up the tempo that all later conversions from seconds use. It needs bpm to be set and must
// run before the lanes are walked.
void ImportRun::readTempo (const juce::XmlElement& root)
{
    // A constant tempo stands in until automation with points is found, so a document without any
    // still converts.
    tempo = DocumentTempo (bpm);
    const auto* arrangement = root.getChildByName ("Arrangement");
    if (arrangement == nullptr)
    {
        result.tempo = tempo.projectPoints();
        return;
    }
    if (const auto* automation = arrangement->getChildByName ("TempoAutomation"))
    {
        std::vector<DocumentTempo::Point> points;
        for (auto* p = automation->getChildByName ("RealPoint"); p != nullptr; p = p->getNextElementWithTagName ("RealPoint"))
        {
            if (! spend (1))
                break;
            // A point without a value takes the transport's tempo. Just "hold" is marked; any
            // other interpolation counts as not held.
            points.push_back ({ readDouble (*p, "time"), readDouble (*p, "value", bpm),
                                p->getStringAttribute ("interpolation") == "hold" });
        }
        const bool inSeconds = automation->getStringAttribute ("timeUnit") == "seconds";
        if (! points.empty())
        {
            tempo = DocumentTempo (bpm, std::move (points), inSeconds);
            if (inSeconds)
                sawSeconds();
        }
    }
    // Taken after any automation has been applied, so the project gets the map that the notes were
    // converted with.
    result.tempo = tempo.projectPoints();

    // Target names what is automated and is not a point, so it is not counted.
    auto countChildren = [] (const juce::XmlElement* e) {
        int n = 0;
        if (e != nullptr)
            forEachChildElement (*e, [&] (const juce::XmlElement& c) { n += c.hasTagName ("Target") ? 0 : 1; });
        return n;
    };
    if (const int n = countChildren (arrangement->getChildByName ("TimeSignatureAutomation")); n > 0)
        addDropped ("time-signature changes: " + juce::String (n) + " points of signature automation (the first signature is kept)");
    if (const int n = countChildren (arrangement->getChildByName ("Markers")); n > 0)
        addDropped ("markers: " + juce::String (n) + " arrangement markers");
}

// The metadata is optional: a missing file passes in silence, an unreadable one gives a report
// line, and neither stops the import.
void ImportRun::readMetadata()
{
    const int index = archive.indexOfFirstIgnoringCase ("metadata.xml");
    if (index < 0)
        return;
    const auto bytes = archive.readIndex (index, limits.maxDocumentBytes);
    juce::String error;
    zibro::safeio::XmlLimits xmlLimits;
    xmlLimits.maxBytes = (std::size_t) limits.maxDocumentBytes;
    xmlLimits.maxDepth = limits.maxXmlDepth;
    const auto root = bytes.getSize() == 0 ? nullptr
                                           : zibro::safeio::parseUntrustedXml (bytes.getData(), bytes.getSize(), xmlLimits, error);
    if (root == nullptr)
    {
        addDropped ("project metadata (metadata.xml could not be read)");
        return;
    }
    // The project keeps no title, artist or comment: every field is named.
    forEachChildElement (*root, [&] (const juce::XmlElement& field) {
        // Line breaks and tabs become spaces, so each field stays on one line of the report.
        auto text = field.getAllSubText().replaceCharacters ("\r\n\t", "   ").trim();
        if (text.isEmpty())
            return;
        // Limits how much of a long text the report repeats.
        if (text.length() > 200)
            text = text.substring (0, 200) + "...";
        addDropped ("project metadata " + field.getTagName() + " " + quoted (text));
    });
}

// Puts the tallies and collected lines into text without changing them. It must come last, after
// the scenes are counted, or its numbers would fall short.
juce::String ImportRun::buildReport (const juce::String& archiveName) const
{
    juce::String s;
    s << "DAWproject import: " << archiveName << "\n";
    // Folder rows are included in this number; the next part says how many there were.
    s << "tracks: " << (int) tracks.size() << " imported";
    if (tally.groupsFlattened > 0)
        s << " (" << tally.groupsFlattened
          << " groups flattened to placeholder rows; group gain/mute baked into children "
          << juce::String::fromUTF8 ("\xe2\x80\x94") << " no bus routing yet)";
    s << "\n";
    if (tally.deactivatedTracks > 0)
        s << "  " << tally.deactivatedTracks << " deactivated tracks imported muted\n";
    if (tally.gainClampedTracks > 0)
        s << "  " << tally.gainClampedTracks << " tracks had >0 dB gain clamped to unity (Zibro volume tops out at 1.0)\n";
    s << "clips: " << tally.midiClips << " MIDI (" << tally.loopedMidiClips << " looped), " << tally.audioClips
      << " audio (" << tally.reversedAudioClips << " reversed pre-rendered); " << tally.disabledClips
      << " disabled skipped, " << tally.emptyClips << " empty skipped\n";
    s << "notes: " << tally.notesInClips << " in clips";
    if (tally.freeformNotes > 0)
        s << " + " << tally.freeformNotes << " freeform";
    s << "\n";
    if (tally.scenes != 0)
        s << "clip launcher: " << tally.scenes << " scenes not imported\n";
    if (tally.automationLanes > 0)
        s << "automation: " << tally.automationLanes << " lanes not imported (tempo/volume/param automation)\n";
    if (tally.noteCurvesDropped > 0)
        s << "note expressions: " << tally.noteCurvesDropped << " curves other than pitch not imported\n";
    if (tally.noteFxDropped > 0)
        s << "note-FX devices dropped: " << tally.noteFxDropped << "\n";
    for (const auto& line : noteLines)
        s << "note: " << line << "\n";
    for (const auto& line : droppedLines)
        s << "dropped: " << line << "\n";
    // One count for both lists, because addNote and addDropped share it.
    if (linesLeftOut > 0)
        s << "dropped: " << linesLeftOut << " further report lines left out\n";
    return s;
}
} // namespace Sonvale::formats::dawproject

//==============================================================================
using namespace Sonvale::formats::dawproject;

// Returns false, with the caller's data unchanged, when the archive or its document cannot be
// used. Problems further in do not fail the import; they end up in the report.
bool DawProjectExporter::importFromDawProjectStream (juce::InputStream& archive, const juce::String& archiveName,
                                                     const juce::File& mediaFolder, std::vector<Sonvale::Note>& notes,
                                                     std::vector<Sonvale::HarmonicLink>& links,
                                                     std::vector<Sonvale::Track>& tracks, int32_t& nextNoteId,
                                                     int32_t& nextLinkId, double& bpm, ImportResult& result,
                                                     const ImportLimits& limits)
{
    // The `false` leaves the stream with the caller, who must keep it open until this returns,
    // since entries are read from it on demand.
    juce::ZipFile zip (&archive, false);
    if (zip.getNumEntries() <= 0 || zip.getNumEntries() > limits.maxEntries)
        return false;
    BoundedArchive entries (zip, limits);
    const int documentIndex = entries.indexOfFirstIgnoringCase ("project.xml");
    if (documentIndex < 0)
        return false;
    const auto documentBytes = entries.readIndex (documentIndex, limits.maxDocumentBytes);
    if (documentBytes.getSize() == 0)
        return false;
    juce::String error;
    zibro::safeio::XmlLimits xmlLimits;
    xmlLimits.maxBytes = (std::size_t) limits.maxDocumentBytes;
    xmlLimits.maxDepth = limits.maxXmlDepth;
    const auto root = zibro::safeio::parseUntrustedXml (documentBytes.getData(), documentBytes.getSize(), xmlLimits, error);
    if (root == nullptr || root->getTagName() != "Project")
        return false;

    // The outputs are built aside and handed over whole.
    std::vector<Sonvale::Note> newNotes;
    // Filled through `run` and moved to the caller after the last step.
    std::vector<Sonvale::Track> newTracks;
    // Counts on from the caller's next id in a copy, written back on success.
    int32_t noteId = nextNoteId;
    ImportResult newResult;
    ImportRun run (entries, limits, newNotes, newTracks, noteId, newResult);
    // Must be set before the first step, since reading the tempo already spends from it.
    run.workLeft = limits.workBudget;
    run.mediaFolder = mediaFolder;

    if (auto* app = root->getChildByName ("Application"))
    {
        const auto appName = app->getStringAttribute ("name");
        run.fromOwnApplication = appName.containsIgnoreCase ("Zibro") || appName.containsIgnoreCase ("Wendrix");
    }
    if (auto* transport = root->getChildByName ("Transport"))
    {
        if (auto* tempo = transport->getChildByName ("Tempo"))
            run.bpm = readDouble (*tempo, "value");
        // At most one signature is read, placed at beat 0. A missing numerator or denominator
        // becomes 4.
        if (auto* ts = transport->getChildByName ("TimeSignature"))
            newResult.timeSignatures.push_back (
                { 0.0, zibro::safeio::untrustedIntAttribute (*ts, "numerator", 4),
                  zibro::safeio::untrustedIntAttribute (*ts, "denominator", 4) });
    }
    // The negated test catches zero, negative values and NaN alike, none of which could convert
    // seconds to beats.
    if (! (run.bpm > 0.0))
        run.bpm = 120.0;
    // Comes after bpm is settled and before the lanes, whose times depend on it.
    run.readTempo (*root);
    run.readMetadata();

    // A master may also stand here as a bare Channel instead of a Track; its devices are imported
    // in the same way.
    if (auto* structure = root->getChildByName ("Structure"))
        for (auto* c = structure->getFirstChildElement(); c != nullptr; c = c->getNextElement())
        {
            if (c->hasTagName ("Track"))
                run.walkStructureTrack (*c, {}, 0);
            else if (c->hasTagName ("Channel") && c->getStringAttribute ("role") == "master")
                run.importDevices (*c, -1, nullptr, false, "Master");
        }
    // The project is left with at least one track, even when the structure names none.
    if (newTracks.empty())
        newTracks.emplace_back (0);

    // The index has to be complete before the walk, as a clip may refer to an element further down
    // the document.
    run.indexElementIds (*root);
    // Starts without a track and with a window wide enough to act as no limit; Lanes elements then
    // name their tracks.
    if (auto* arrangement = root->getChildByName ("Arrangement"))
        run.walkLanes (*arrangement, -1, {}, -1.0e9, 1.0e9);
    if (auto* scenes = root->getChildByName ("Scenes"))
        for (auto* s = scenes->getChildByName ("Scene"); s != nullptr; s = s->getNextElementWithTagName ("Scene"))
            ++run.tally.scenes;

    newResult.summary = run.buildReport (archiveName);

    // Nothing below can return false, so the caller gets all of the new project.
    notes = std::move (newNotes);
    // The import creates no harmonic links, so the old ones go and their ids start again at 1.
    links.clear();
    tracks = std::move (newTracks);
    nextNoteId = noteId;
    nextLinkId = 1;
    bpm = run.bpm;
    // Summary, signatures and plug-ins are added to what `result` already holds, while the tempo
    // map is replaced.
    result.summary += newResult.summary;
    for (auto& m : newResult.timeSignatures)
        result.timeSignatures.push_back (m);
    result.tempo = std::move (newResult.tempo);
    for (auto& p : newResult.plugins)
        result.plugins.push_back (std::move (p));
    for (auto& p : newResult.masterPlugins)
        result.masterPlugins.push_back (std::move (p));
    return true;
}

// Opens the file and passes it on as a stream. A file that cannot be opened gives false, and its
// error text is not handed on.
bool DawProjectExporter::importFromDawProjectFile (const juce::File& file, std::vector<Sonvale::Note>& notes,
                                                   std::vector<Sonvale::HarmonicLink>& links,
                                                   std::vector<Sonvale::Track>& tracks, int32_t& nextNoteId,
                                                   int32_t& nextLinkId, double& bpm, ImportResult& result,
                                                   const ImportLimits& limits)
{
    juce::String error;
    const auto in = zibro::safeio::openUntrustedFile (file, error);
    if (in == nullptr)
        return false;
    // The media folder lies beside the project file: "Song.dawproject" gives "Song Media". This
    // line just forms the path.
    const auto mediaFolder = file.getSiblingFile (file.getFileNameWithoutExtension() + " Media");
    return importFromDawProjectStream (*in, file.getFileName(), mediaFolder, notes, links, tracks, nextNoteId,
                                       nextLinkId, bpm, result, limits);
}
