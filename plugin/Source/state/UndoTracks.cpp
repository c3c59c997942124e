/*
 * Stores tracks, clips and controller lanes for the undo history as shared read-only blocks, and
 * turns them back into live ones. A capture compares each live item bit for bit with its match in
 * an earlier copy, looked up by place and then by id or controller number, and keeps the earlier
 * block when nothing differs. A restore works the other way: it writes only what differs, and
 * moves live items that changed place where it can. Both rest on the field lists below, which
 * drive comparing and copying alike, so a field left out of them would be neither noticed nor
 * restored. The byte counts tell blocks apart by address, so they show what one copy holds beside
 * another.
 */
#include "state/UndoTracks.h"

#include <array>
#include <cstring>
#include <map>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace zibro::undo
{
namespace
{
using namespace Sonvale;

// Carries a type and no data, so that overload resolution picks the field list of a record without
// building one. The lists yield pointers to members, which the callers apply to the records they
// hold.
template <typename T>
struct Tag
{
};

// Every field of each record compared below, in declaration order. A field
// added to a record changes its size and stops the build at its assert:
// list the new field there.
constexpr auto fieldsOf (Tag<VideoBeatMarker>) { return std::make_tuple (&VideoBeatMarker::s, &VideoBeatMarker::b); }
static_assert (sizeof (VideoBeatMarker) == 16);

constexpr auto fieldsOf (Tag<VideoEffectSlot>)
{
    return std::make_tuple (&VideoEffectSlot::type, &VideoEffectSlot::enabled, &VideoEffectSlot::params);
}
static_assert (sizeof (VideoEffectSlot) == 44);

constexpr auto fieldsOf (Tag<VideoClipMask>)
{
    return std::make_tuple (&VideoClipMask::type, &VideoClipMask::cx, &VideoClipMask::cy, &VideoClipMask::w, &VideoClipMask::h,
                            &VideoClipMask::feather, &VideoClipMask::invert);
}
static_assert (sizeof (VideoClipMask) == 28);

constexpr auto fieldsOf (Tag<VideoTransitionIn>) { return std::make_tuple (&VideoTransitionIn::type, &VideoTransitionIn::beats); }
static_assert (sizeof (VideoTransitionIn) == 8);

constexpr auto fieldsOf (Tag<VideoSpeedKeyframe>)
{
    return std::make_tuple (&VideoSpeedKeyframe::t, &VideoSpeedKeyframe::s, &VideoSpeedKeyframe::i);
}
static_assert (sizeof (VideoSpeedKeyframe) == 12);

// The effects, mask, transition and speed keys are records or lists of records, so comparing this
// one descends into their own lists above. A new nested record type needs a fieldsOf overload
// before it can be named here.
constexpr auto fieldsOf (Tag<VideoClipParams>)
{
    using P = VideoClipParams;
    return std::make_tuple (&P::scale, &P::translateX, &P::translateY, &P::rotation, &P::cropLeft, &P::cropRight, &P::cropTop,
                            &P::cropBottom, &P::opacity, &P::visible, &P::zOrder, &P::blendMode, &P::isAdjustment, &P::effects,
                            &P::mask, &P::lutPath, &P::transitionIn, &P::stabilize, &P::stabStrength, &P::rotoMatteDir,
                            &P::rotoMatteFps, &P::rotoMatteFrames, &P::speedKeys, &P::speedRampEnabled, &P::speedMaintainPitch,
                            &P::retimeQuality, &P::fadeInBeats, &P::fadeInCurve, &P::fadeOutBeats, &P::fadeOutCurve);
}
static_assert (sizeof (VideoClipParams) == 528);

constexpr auto fieldsOf (Tag<GeneratorSpec>)
{
    using G = GeneratorSpec;
    return std::make_tuple (&G::type, &G::shaderSource, &G::shaderLang, &G::colourA, &G::colourB, &G::gradientAngle, &G::imagePath,
                            &G::params);
}
static_assert (sizeof (GeneratorSpec) == 96);

constexpr auto fieldsOf (Tag<ClipCCAutomationEvent>)
{
    return std::make_tuple (&ClipCCAutomationEvent::cc, &ClipCCAutomationEvent::beat, &ClipCCAutomationEvent::value);
}
static_assert (sizeof (ClipCCAutomationEvent) == 12);

constexpr auto fieldsOf (Tag<Clip::CrossIterationLinkPattern>)
{
    using L = Clip::CrossIterationLinkPattern;
    return std::make_tuple (&L::prevNoteId, &L::nextNoteId, &L::slaveH, &L::masterH, &L::octave);
}
static_assert (sizeof (Clip::CrossIterationLinkPattern) == 20);

// Four functions walk this list: the full compare, the two partial compares and the copy without
// notes. The partial ones leave fields out by type, not by name, so a new field of a type they
// skip would be skipped as well. The compare runs in this order and stops at the first difference.
constexpr auto fieldsOf (Tag<Clip>)
{
    return std::make_tuple (&Clip::id, &Clip::trackId, &Clip::kind, &Clip::name, &Clip::startBeat, &Clip::lengthBeats, &Clip::loopCount,
                            &Clip::loopStartBeat, &Clip::loopLengthBeats, &Clip::loopEventMode, &Clip::audioFilePath,
                            &Clip::audioOffsetSeconds, &Clip::audioVolume, &Clip::videoFilePath, &Clip::videoInPointSec,
                            &Clip::videoSourceDurationSec, &Clip::videoFps, &Clip::videoWidth, &Clip::videoHeight,
                            &Clip::videoIsImageSequence, &Clip::videoSeqStartNumber, &Clip::videoStretchMode, &Clip::videoDetectedBpm,
                            &Clip::videoManualBpm, &Clip::videoMarkers, &Clip::audioSourceFilePath, &Clip::audioStretchMode,
                            &Clip::audioDetectedBpm, &Clip::audioManualBpm, &Clip::audioSourceDurationSec, &Clip::audioMarkers,
                            &Clip::videoParams, &Clip::generator, &Clip::notes, &Clip::ccAutomation, &Clip::crossLinks);
}
static_assert (sizeof (Clip) == 888);

constexpr auto fieldsOf (Tag<AutomationClipLaneId>)
{
    using L = AutomationClipLaneId;
    return std::make_tuple (&L::laneType, &L::subParam, &L::trackId, &L::effectIndex, &L::vst3Name);
}
static_assert (sizeof (AutomationClipLaneId) == 24);

// laneId is a record of its own, compared through the list above, so two points with equal numbers
// on different lanes count as different.
constexpr auto fieldsOf (Tag<AutomationClipPoint>)
{
    using P = AutomationClipPoint;
    return std::make_tuple (&P::laneId, &P::beat, &P::value, &P::tension, &P::sCurve);
}
static_assert (sizeof (AutomationClipPoint) == 40);

constexpr auto fieldsOf (Tag<AutomationClip>)
{
    using A = AutomationClip;
    return std::make_tuple (&A::id, &A::trackId, &A::name, &A::startBeat, &A::lengthBeats, &A::loopCount, &A::loopStartBeat,
                            &A::loopLengthBeats, &A::ccAutomation, &A::points);
}
static_assert (sizeof (AutomationClip) == 88);

constexpr auto fieldsOf (Tag<Track::SpeakerWeight>)
{
    return std::make_tuple (&Track::SpeakerWeight::name, &Track::SpeakerWeight::weight);
}
static_assert (sizeof (Track::SpeakerWeight) == 16);

constexpr auto fieldsOf (Tag<Track::SerializedEffect>)
{
    using E = Track::SerializedEffect;
    return std::make_tuple (&E::type, &E::name, &E::pluginId, &E::manufacturer, &E::bypassed, &E::dryWet, &E::sidechainSourceTrackId,
                            &E::nParams, &E::params, &E::state);
}
static_assert (sizeof (Track::SerializedEffect) == 88);

// A track's fields but its clips.
constexpr auto trackFields()
{
    using T = Track;
    // Clips stay out because each is kept as a block of its own: editing one clip then leaves the
    // block of track fields shared. The automation clips and the effect chain are inside, so a
    // change to either makes a new copy of all these fields. There is no fieldsOf for Track, so
    // same() cannot be called on a whole track by mistake.
    return std::make_tuple (
        &T::id, &T::name, &T::soundfontName, &T::soundfontPreset, &T::soundfontBank, &T::midiChannel, &T::useExternalInstrument,
        &T::color, &T::adsrAttack, &T::adsrDecay, &T::adsrSustain, &T::adsrRelease, &T::volume, &T::muted, &T::soloed, &T::pan,
        &T::laneHeightScale, &T::reverbSize, &T::reverbMix, &T::synthType, &T::dx7PatchIndex, &T::dx7UnisonVoices,
        &T::dx7UnisonDetune, &T::dx7StereoSpread, &T::dx7VoiceMode, &T::dx7GlideMode, &T::dx7GlideTime, &T::dx7FilterEnabled,
        &T::dx7FilterType, &T::dx7FilterMode, &T::dx7FilterCutoff, &T::dx7FilterResonance, &T::dx7FilterDrive, &T::diffSingerVoice,
        &T::dsSpeaker, &T::dsLanguage, &T::utauVoicebankPath, &T::utauVoicebankName, &T::utauFlags, &T::utauResamplerPath,
        &T::vst3PluginId, &T::vst3PluginName, &T::vst3State, &T::vst3LegacyTuning, &T::vst3LegacyInstanceCount,
        &T::hostedVST3TuningMode, &T::vst3SidechainSourceTrackId, &T::tuningOutputMode, &T::speakers, &T::dsExprGender,
        &T::dsExprBreathiness, &T::dsExprTension, &T::dsExprEnergy, &T::dsExprExpressiveness, &T::dsExprVelocity,
        &T::dsExprToneShift, &T::automationClips, &T::effectChain);
}
// This size takes in the clip list too, although trackFields leaves it out.
static_assert (sizeof (Track) == 392);
// sameLane names a lane's two members by hand and compares its points as raw bytes. A point
// exactly two floats wide has no padding, whose stray bytes could make equal points look
// different.
static_assert (sizeof (MidiCC::AutomationPoint) == 2 * sizeof (float) && sizeof (MidiCC::Lane) == 32);

template <typename T>
struct IsVector : std::false_type
{
};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type
{
};
template <typename T>
struct IsArray : std::false_type
{
};
template <typename T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type
{
};
template <typename T>
struct IsMap : std::false_type
{
};
template <typename K, typename V, typename C, typename A>
struct IsMap<std::map<K, V, C, A>> : std::true_type
{
};

// Vectors and arrays of numbers other than bool (held packed, no padding between).
template <typename T, typename = void>
struct IsNumberList : std::false_type
{
};
// bool is kept out because std::vector<bool> packs bits and has no data() to compare; such a list
// goes through the element loop instead. value_type is read only once T is known to be a vector or
// an array, so other types fall back to the false case and do not stop the build.
template <typename T>
struct IsNumberList<T, std::enable_if_t<IsVector<T>::value || IsArray<T>::value>>
    : std::bool_constant<std::is_arithmetic_v<typename T::value_type> && ! std::is_same_v<typename T::value_type, bool>>
{
};

// Declared ahead since same() and sameFields() call each other for nested records.
template <typename T>
bool same (const T& a, const T& b) noexcept;

template <typename T, typename Fields>
bool sameFields (const T& a, const T& b, const Fields& fields) noexcept
{
    // The fold over && stops at the first field that differs, so later and perhaps longer lists
    // are not read once the answer is known.
    return std::apply ([&] (auto... field) { return (same (a.*field, b.*field) && ...); }, fields);
}

// The order of the branches matters: a list of numbers is also a vector or an array, so it has to
// be caught before the general list branch to get the single memcmp. Strings that share one buffer
// are equal without reading their text. ClipNotes are judged by revision and size alone; their
// notes are not read. Whatever no branch takes must have a fieldsOf overload, or the build stops.
template <typename T>
bool same (const T& a, const T& b) noexcept
{
    // With == a NaN would differ from itself, so a record holding one would be copied anew at each
    // capture. By bytes it matches itself, while 0 and -0 differ and a change between them is
    // kept.
    if constexpr (std::is_floating_point_v<T>)
        return std::memcmp (&a, &b, sizeof (T)) == 0;
    else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
        return a == b;
    else if constexpr (std::is_same_v<T, ArgbColour>)
        return a.getARGB() == b.getARGB();
    else if constexpr (std::is_same_v<T, juce::String>)
        return a.getCharPointer().getAddress() == b.getCharPointer().getAddress() || a == b;
    else if constexpr (std::is_base_of_v<juce::MemoryBlock, T>)
        return a.getSize() == b.getSize() && (a.getSize() == 0 || std::memcmp (a.getData(), b.getData(), a.getSize()) == 0);
    else if constexpr (std::is_same_v<T, ClipNotes>)
        return a.revision() == b.revision() && a.size() == b.size();
    else if constexpr (IsNumberList<T>::value)
        // Bit for bit, as each number is compared above, in one pass.
        return a.size() == b.size() && (a.size() == 0 || std::memcmp (a.data(), b.data(), a.size() * sizeof (a[0])) == 0);
    else if constexpr (IsVector<T>::value || IsArray<T>::value)
    {
        // Checked first because the loop indexes both lists with the positions of a.
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (! same (a[i], b[i]))
                return false;
        return true;
    }
    else if constexpr (IsMap<T>::value)
    {
        // Equal sizes keep j from running past the end of b. Maps iterate in key order, so walking
        // both in step pairs the entries: keys {1, 2} against {1, 3} part at the second pair.
        if (a.size() != b.size())
            return false;
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
            if (! (same (i->first, j->first) && same (i->second, j->second)))
                return false;
        return true;
    }
    else
        return sameFields (a, b, fieldsOf (Tag<T> {}));
}

// The track with its fields and no clips.
std::shared_ptr<const Track> fieldsCopy (const Track& track)
{
    // Assigning field by field, rather than copying the whole track, avoids copying every clip
    // only to drop it again.
    auto copy = std::make_shared<Track> (track.id);
    std::apply ([&] (auto... field) { (((*copy).*field = track.*field), ...); }, trackFields());
    return copy;
}

template <typename List>
std::unordered_map<int, std::size_t> positionsById (const List& list)
{
    std::unordered_map<int, std::size_t> at;
    at.reserve (list.size());
    // For ids 5, 7, 5 this gives 5 at 0 and 7 at 1. The restores pair it with a list of taken
    // positions, so a second item with id 5 finds position 0 used and is copied instead.
    for (std::size_t i = 0; i < list.size(); ++i)
        at.emplace (list[i].id, i); // the first of an id
    return at;
}
} // namespace

bool sameTrackFields (const Track& a, const Track& b) noexcept { return sameFields (a, b, trackFields()); }
Track trackBesideClips (const Track& track) { return *fieldsCopy (track); }
bool sameClip (const Clip& a, const Clip& b) noexcept { return same (a, b); }
bool sameClipBesideNotes (const Clip& a, const Clip& b) noexcept
{
    // a.*field has a const reference type here, so it is decayed before the test; without that the
    // notes field would never match ClipNotes and would be compared like the rest.
    const auto sameField = [&] (auto field) {
        if constexpr (std::is_same_v<std::decay_t<decltype (a.*field)>, ClipNotes>)
            return true;
        else
            return same (a.*field, b.*field);
    };
    return std::apply ([&] (auto... field) { return (sameField (field) && ...); }, fieldsOf (Tag<Clip> {}));
}
// Beyond the notes, this passes over the fields of type VideoClipParams and GeneratorSpec. The
// other video fields, such as the file path, in point, frame size and markers, still count as
// differences.
bool sameClipBesideNotesAndPicture (const Clip& a, const Clip& b) noexcept
{
    const auto sameField = [&] (auto field) {
        using Field = std::decay_t<decltype (a.*field)>;
        if constexpr (std::is_same_v<Field, ClipNotes> || std::is_same_v<Field, VideoClipParams> || std::is_same_v<Field, GeneratorSpec>)
            return true;
        else
            return same (a.*field, b.*field);
    };
    return std::apply ([&] (auto... field) { return (sameField (field) && ...); }, fieldsOf (Tag<Clip> {}));
}
Clip clipBesideNotes (const Clip& clip)
{
    // The notes field is never assigned, so it stays as a default Clip has it.
    Clip copy;
    const auto copyField = [&] (auto field) {
        if constexpr (! std::is_same_v<std::decay_t<decltype (copy.*field)>, ClipNotes>)
            copy.*field = clip.*field;
    };
    std::apply ([&] (auto... field) { (copyField (field), ...); }, fieldsOf (Tag<Clip> {}));
    return copy;
}
bool sameLane (const MidiCC::Lane& a, const MidiCC::Lane& b) noexcept
{
    // The test for empty keeps memcmp from being handed the data pointer of an empty vector, which
    // may be null.
    return a.cc == b.cc && a.points.size() == b.points.size()
           && (a.points.empty() || std::memcmp (a.points.data(), b.points.data(), a.points.size() * sizeof (a.points[0])) == 0);
}

UndoTracks::Piece UndoTracks::pieceOf (const Track& track, const Piece* similar)
{
    Piece piece;
    // fieldsCopy runs only when there is no earlier piece or some field differs. Sharing the
    // earlier block is sound because it is held as const: a later edit of the live track cannot
    // reach it.
    piece.fields = similar != nullptr && sameTrackFields (track, *similar->fields) ? similar->fields : fieldsCopy (track);
    piece.clips.reserve (track.clips.size());
    // Most useful when clips were inserted, erased or reordered; while each clip keeps its place
    // the map is never filled and costs no lookups.
    std::unordered_map<int, std::size_t> similarAt; // made when a clip is not at its place
    for (std::size_t k = 0; k < track.clips.size(); ++k)
    {
        const auto& clip = track.clips[k];
        const std::shared_ptr<const Clip>* match = nullptr;
        if (similar != nullptr)
        {
            const auto& before = similar->clips;
            // Same place is tried first. If clip 1 is erased from [1, 2, 3], the live list is [2,
            // 3]: at k = 0 the id is 2 against 1, so the map is built and finds clip 2 at position
            // 1, and clip 3 at position 2.
            if (k < before.size() && before[k]->id == clip.id)
                match = &before[k];
            else
            {
                if (similarAt.empty())
                    for (std::size_t j = 0; j < before.size(); ++j)
                        similarAt.emplace (before[j]->id, j);
                if (const auto it = similarAt.find (clip.id); it != similarAt.end())
                    match = &before[it->second];
            }
        }
        // The id only proposes a candidate; sameClip decides. A clip with a known id but one
        // changed field gets a new block, and the earlier copy keeps the old one.
        piece.clips.push_back (match != nullptr && sameClip (clip, **match) ? *match : std::make_shared<const Clip> (clip));
    }
    return piece;
}

void UndoTracks::capture (const std::vector<Track>& tracks, const UndoTracks* similar)
{
    // The new list is finished before it replaces pieces, so `similar` may be this very object:
    // match points into its pieces, which must stay put until the last track is done.
    std::vector<Piece> taken;
    taken.reserve (tracks.size());
    std::unordered_map<int, std::size_t> similarAt;
    for (std::size_t i = 0; i < tracks.size(); ++i)
    {
        const Piece* match = nullptr;
        if (similar != nullptr)
        {
            const auto& before = similar->pieces;
            // A track that moved, say from position 2 to 0, fails this test but is found by id
            // below, so reordering tracks still shares their blocks.
            if (i < before.size() && before[i].fields->id == tracks[i].id)
                match = &before[i];
            else
            {
                if (similarAt.empty())
                    for (std::size_t j = 0; j < before.size(); ++j)
                        similarAt.emplace (before[j].fields->id, j);
                if (const auto it = similarAt.find (tracks[i].id); it != similarAt.end())
                    match = &before[it->second];
            }
        }
        taken.push_back (pieceOf (tracks[i], match));
    }
    pieces = std::move (taken);
}

Track UndoTracks::trackOf (const Piece& piece)
{
    // The stored fields have no clips, so the list is filled from empty. Each clip is copied out
    // of its block, since the live track needs clips it can edit.
    Track track (*piece.fields);
    track.clips.reserve (piece.clips.size());
    for (const auto& clip : piece.clips)
        track.clips.push_back (*clip);
    return track;
}

std::vector<Track> UndoTracks::toVector() const
{
    std::vector<Track> out;
    out.reserve (pieces.size());
    for (const auto& piece : pieces)
        out.push_back (trackOf (piece));
    return out;
}

void UndoTracks::restoreTrack (Track& into, const Piece& piece)
{
    const auto& fields = *piece.fields;
    // One differing field has all of them assigned; when none differs the live fields are not
    // written at all. The clips are outside this list and are dealt with below.
    if (! sameTrackFields (into, fields))
        std::apply ([&] (auto... field) { ((into.*field = fields.*field), ...); }, trackFields());

    auto& clips = into.clips;
    // In place means the same count with the same ids in the same order. Only then can clips be
    // assigned one by one, leaving equal ones unwritten and at their addresses.
    bool inPlace = clips.size() == piece.clips.size();
    for (std::size_t k = 0; inPlace && k < clips.size(); ++k)
        inPlace = clips[k].id == piece.clips[k]->id;
    if (inPlace)
    {
        for (std::size_t k = 0; k < clips.size(); ++k)
            if (! sameClip (clips[k], *piece.clips[k]))
                clips[k] = *piece.clips[k];
        return;
    }
    // Clips came, went or moved: those still there are moved to their place.
    auto old = std::move (clips);
    // The map holds positions in old, not pointers, so it stays right while clips are moved out
    // one at a time.
    const auto at = positionsById (old);
    std::vector<bool> taken (old.size(), false);
    // A moved-from vector is valid but its contents are unspecified, so it is emptied explicitly
    // before being refilled.
    clips.clear();
    clips.reserve (piece.clips.size());
    for (const auto& clip : piece.clips)
    {
        const auto it = at.find (clip->id);
        // taken is tested before sameClip so that a clip already moved out is not read again. A
        // clip that differs is copied from its block, and the old one goes when old does.
        if (it != at.end() && ! taken[it->second] && sameClip (old[it->second], *clip))
        {
            taken[it->second] = true;
            clips.push_back (std::move (old[it->second]));
        }
        else
            clips.push_back (*clip);
    }
}

void UndoTracks::restoreInto (std::vector<Track>& into) const
{
    bool inPlace = into.size() == pieces.size();
    for (std::size_t i = 0; inPlace && i < into.size(); ++i)
        inPlace = into[i].id == pieces[i].fields->id;
    if (inPlace)
    {
        for (std::size_t i = 0; i < into.size(); ++i)
            restoreTrack (into[i], pieces[i]);
        return;
    }
    auto old = std::move (into);
    const auto at = positionsById (old);
    std::vector<bool> taken (old.size(), false);
    into.clear();
    into.reserve (pieces.size());
    for (const auto& piece : pieces)
    {
        const auto it = at.find (piece.fields->id);
        // Unlike a clip, a track is reused on its id alone. restoreTrack then mends whatever
        // differs, so an edited track that also moved keeps its equal clips without copying them.
        // Tracks no piece claims are destroyed with old.
        if (it != at.end() && ! taken[it->second])
        {
            taken[it->second] = true;
            into.push_back (std::move (old[it->second]));
            restoreTrack (into.back(), piece);
        }
        else
            into.push_back (trackOf (piece));
    }
}

std::size_t UndoTracks::piecesSharedWith (const UndoTracks& other) const noexcept
{
    std::size_t shared = 0;
    // Counted by place: a block held by both copies at different positions adds nothing, so after
    // a track is inserted at the front the count can fall although blocks are still shared.
    for (std::size_t i = 0; i < pieces.size() && i < other.pieces.size(); ++i)
    {
        shared += pieces[i].fields == other.pieces[i].fields ? 1 : 0;
        for (std::size_t k = 0; k < pieces[i].clips.size() && k < other.pieces[i].clips.size(); ++k)
            shared += pieces[i].clips[k] == other.pieces[i].clips[k] ? 1 : 0;
    }
    return shared;
}

std::size_t UndoTracks::pieceCount() const noexcept
{
    std::size_t count = 0;
    // One for the track's fields plus one per clip: tracks with 2, 0 and 5 clips give 3 + 7 = 10.
    for (const auto& piece : pieces)
        count += 1 + piece.clips.size();
    return count;
}

namespace
{
template <typename List>
std::size_t listBytes (const List& list) noexcept
{
    // Capacity rather than size, as spare room is heap memory held too.
    return list.capacity() * sizeof (typename List::value_type);
}

std::size_t trackFieldBytes (const Track& t) noexcept
{
    // sizeof (Track) covers the list headers, so only their heap blocks are added. Lists inside
    // the automation clips and effects are separate allocations, hence the loops. Text held by
    // strings is not counted.
    auto bytes = sizeof (Track) + t.vst3State.getSize() + listBytes (t.speakers) + listBytes (t.automationClips)
                 + listBytes (t.effectChain);
    for (const auto& clip : t.automationClips)
        bytes += listBytes (clip.ccAutomation) + listBytes (clip.points);
    for (const auto& effect : t.effectChain)
        bytes += listBytes (effect.params) + effect.state.getSize();
    return bytes;
}

std::size_t clipBytes (const Clip& clip, const Clip* before) noexcept
{
    auto bytes = sizeof (Clip) + listBytes (clip.videoMarkers) + listBytes (clip.audioMarkers) + listBytes (clip.ccAutomation)
                 + listBytes (clip.crossLinks);
    const auto chunks = clip.notes.chunkCount();
    // Guards the division below when a clip has no chunks.
    if (chunks > 0)
    {
        const auto shared = before != nullptr ? clip.notes.chunksSharedWith (before->notes) : 0;
        // Chunks are weighed as if equally full. With 100 notes in 4 chunks, 3 of them shared,
        // this adds 100 * 1 / 4 = 25 notes' worth. Multiplying first matters: in whole numbers (4
        // - 3) / 4 would be 0.
        bytes += clip.notes.size() * sizeof (ClipNote) * (chunks - shared) / chunks;
    }
    return bytes;
}
} // namespace

std::size_t UndoTracks::bytesBeside (const UndoTracks* other) const
{
    // Each copy has its own list of pieces, and a clip list for each, so these count even when
    // every block is shared. With no other copy the lists below stay empty and everything is
    // counted.
    std::size_t bytes = pieces.capacity() * sizeof (Piece);
    std::vector<const void*> theirFields, theirClips;
    std::unordered_map<int, const Clip*> theirClipsById;
    if (other != nullptr)
        for (const auto& piece : other->pieces)
        {
            theirFields.push_back (piece.fields.get());
            for (const auto& clip : piece.clips)
            {
                theirClips.push_back (clip.get());
                theirClipsById.emplace (clip->id, clip.get());
            }
        }
    // Both lists must be sorted before the binary searches in held. They cover all tracks
    // together, so a clip block found under another track still counts as shared.
    std::sort (theirFields.begin(), theirFields.end());
    std::sort (theirClips.begin(), theirClips.end());
    const auto held = [] (const std::vector<const void*>& in, const void* p) { return std::binary_search (in.begin(), in.end(), p); };
    for (const auto& piece : pieces)
    {
        // sizeof does not evaluate its operand, so piece.clips[0] is fine for an empty list.
        bytes += piece.clips.capacity() * sizeof (piece.clips[0]);
        if (! held (theirFields, piece.fields.get()))
            bytes += trackFieldBytes (*piece.fields);
        for (const auto& clip : piece.clips)
            if (! held (theirClips, clip.get()))
            {
                // The other copy's clip of the same id is likely an earlier state of this one, so
                // note chunks they have in common are left out of its weight.
                const auto it = theirClipsById.find (clip->id);
                bytes += clipBytes (*clip, it != theirClipsById.end() ? it->second : nullptr);
            }
    }
    return bytes;
}

std::size_t UndoCCLanes::bytesBeside (const UndoCCLanes* other) const
{
    std::vector<const void*> theirs;
    if (other != nullptr)
        for (const auto& lanes : other->tracks)
            for (const auto& lane : lanes)
                theirs.push_back (lane.get());
    std::sort (theirs.begin(), theirs.end());
    std::size_t bytes = tracks.capacity() * sizeof (tracks[0]);
    for (const auto& lanes : tracks)
    {
        bytes += lanes.capacity() * sizeof (Block);
        // A lane's block counts in full or not at all: changing one point makes a new block with
        // all its points.
        for (const auto& lane : lanes)
            if (! std::binary_search (theirs.begin(), theirs.end(), (const void*) lane.get()))
                bytes += sizeof (MidiCC::Lane) + listBytes (lane->points);
    }
    return bytes;
}

void UndoCCLanes::capture (const std::vector<std::unique_ptr<MidiCC::TrackCCAutomation>>& live, const UndoCCLanes* similar)
{
    std::vector<std::vector<Block>> taken;
    taken.reserve (live.size());
    for (std::size_t i = 0; i < live.size(); ++i)
    {
        const auto& automation = *live[i];
        // Held for one track at a time, while its lanes are compared and copied, and released at
        // the end of each pass of the loop.
        const juce::SpinLock::ScopedLockType held (automation.lock);
        // Tracks are matched by position, having no id here. After a track is removed, later ones
        // are compared with their former neighbours' lanes; that may cost sharing but not
        // correctness, as sameLane still checks the contents.
        const auto* before = similar != nullptr && i < similar->tracks.size() ? &similar->tracks[i] : nullptr;
        auto& lanes = taken.emplace_back();
        lanes.reserve (automation.lanes.size());
        for (std::size_t j = 0; j < automation.lanes.size(); ++j)
        {
            const auto& lane = automation.lanes[j];
            const Block* match = nullptr;
            if (before != nullptr)
            {
                if (j < before->size() && (*before)[j]->cc == lane.cc)
                    match = &(*before)[j];
                else
                    for (const auto& b : *before) // at most one lane per controller
                        if (b->cc == lane.cc)
                        {
                            match = &b;
                            break;
                        }
            }
            lanes.push_back (match != nullptr && sameLane (lane, **match) ? *match : std::make_shared<const MidiCC::Lane> (lane));
        }
    }
    tracks = std::move (taken);
}

void UndoCCLanes::restoreInto (std::size_t i, std::vector<MidiCC::Lane>& into) const
{
    // A position past the captured tracks has no lanes stored, so the live list is emptied rather
    // than left as it was. This function takes no lock of its own, unlike capture.
    if (i >= tracks.size())
    {
        into.clear();
        return;
    }
    const auto& lanes = tracks[i];
    // The same controllers in the same order allow assigning in place, which leaves equal lanes
    // and their point lists untouched.
    bool inPlace = into.size() == lanes.size();
    for (std::size_t j = 0; inPlace && j < into.size(); ++j)
        inPlace = into[j].cc == lanes[j]->cc;
    if (inPlace)
    {
        for (std::size_t j = 0; j < into.size(); ++j)
            if (! sameLane (into[j], *lanes[j]))
                into[j] = *lanes[j];
        return;
    }
    auto old = std::move (into);
    std::vector<bool> taken (old.size(), false);
    into.clear();
    into.reserve (lanes.size());
    for (const auto& lane : lanes)
    {
        std::size_t k = 0;
        // A linear search that passes over lanes already moved out. It ends at old.size() when the
        // controller is not there, which the next test checks before indexing old.
        while (k < old.size() && (taken[k] || old[k].cc != lane->cc))
            ++k;
        if (k < old.size() && sameLane (old[k], *lane))
        {
            taken[k] = true;
            into.push_back (std::move (old[k]));
        }
        else
            into.push_back (*lane);
    }
}

std::vector<MidiCC::Lane> UndoCCLanes::lanesOf (std::size_t i) const
{
    // Past the captured tracks the result is an empty list, in line with restoreInto.
    std::vector<MidiCC::Lane> out;
    if (i < tracks.size())
        for (const auto& lane : tracks[i])
            out.push_back (*lane);
    return out;
}

std::size_t UndoCCLanes::lanesSharedWith (const UndoCCLanes& other) const noexcept
{
    std::size_t shared = 0;
    // Compares block addresses at the same track and lane position, so equal lanes stored in
    // separate blocks are not counted.
    for (std::size_t i = 0; i < tracks.size() && i < other.tracks.size(); ++i)
        for (std::size_t j = 0; j < tracks[i].size() && j < other.tracks[i].size(); ++j)
            shared += tracks[i][j] == other.tracks[i][j] ? 1 : 0;
    return shared;
}
} // namespace zibro::undo
