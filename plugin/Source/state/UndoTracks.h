#pragma once

// The tracks and controller lanes of an undo entry, held in pieces shared
// between entries: per track its fields (without its clips) and each of its
// clips, per track each controller lane. A piece equal to the one at the same
// place in the entry captured before (or, where tracks, clips or lanes came,
// went or moved, to the one of the same id or controller) is that entry's
// block, so an edit of one clip or one lane costs that clip or lane, and
// fifty entries of a clip-heavy project cost little more than one. Blocks
// are never written once made. Message thread.
//
// Equality is exact: every field, floats bit for bit (0 and -0 differ, a NaN
// equals itself). Clip notes compare by revision, which every write of them
// renews (equal revisions mean equal notes).

#include "model/MidiCCAutomation.h"
#include "model/Track.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace zibro::undo
{
// Whether two tracks are the same in every field but their clips.
bool sameTrackFields (const Sonvale::Track& a, const Sonvale::Track& b) noexcept;
bool sameClip (const Sonvale::Clip& a, const Sonvale::Clip& b) noexcept;
// A copy of the track with every field but its clips (left empty).
Sonvale::Track trackBesideClips (const Sonvale::Track& track);
// Whether two clips are the same in every field but their notes.
bool sameClipBesideNotes (const Sonvale::Clip& a, const Sonvale::Clip& b) noexcept;
// The same, leaving out also the picture settings (videoParams, generator).
bool sameClipBesideNotesAndPicture (const Sonvale::Clip& a, const Sonvale::Clip& b) noexcept;
// A copy of the clip with every field but its notes (left empty).
Sonvale::Clip clipBesideNotes (const Sonvale::Clip& clip);
bool sameLane (const MidiCC::Lane& a, const MidiCC::Lane& b) noexcept;

class UndoTracks
{
public:
    UndoTracks() = default;
    UndoTracks (const std::vector<Sonvale::Track>& tracks) { capture (tracks, nullptr); }
    UndoTracks& operator= (const std::vector<Sonvale::Track>& tracks)
    {
        capture (tracks, nullptr);
        return *this;
    }
    operator std::vector<Sonvale::Track>() const { return toVector(); }

    // Takes a copy of the tracks, sharing every piece equal to its match in
    // `similar` (null: shares nothing).
    void capture (const std::vector<Sonvale::Track>& tracks, const UndoTracks* similar);
    // Makes `into` equal to these tracks, writing only the fields and clips
    // that differ; tracks and clips kept by id are moved, not copied, where
    // the lists changed.
    void restoreInto (std::vector<Sonvale::Track>& into) const;
    std::vector<Sonvale::Track> toVector() const;

    std::size_t size() const noexcept { return pieces.size(); }
    bool empty() const noexcept { return pieces.empty(); }
    // Track i's fields; its clips list is empty.
    const Sonvale::Track& fields (std::size_t i) const noexcept { return *pieces[i].fields; }
    std::size_t clipCount (std::size_t i) const noexcept { return pieces[i].clips.size(); }
    const Sonvale::Clip& clip (std::size_t i, std::size_t k) const noexcept { return *pieces[i].clips[k]; }

    // Pieces (track fields and clips) held in the same block as in `other`.
    std::size_t piecesSharedWith (const UndoTracks& other) const noexcept;
    std::size_t pieceCount() const noexcept;
    // Heap bytes these tracks hold that `other` does not (null: every byte
    // they hold): the track fields and clips `other` lacks (a clip's notes by
    // the chunks it does not share with the clip of its id there) and the lists of pieces.
    std::size_t bytesBeside (const UndoTracks* other) const;

private:
    struct Piece
    {
        std::shared_ptr<const Sonvale::Track> fields; // clips left empty
        std::vector<std::shared_ptr<const Sonvale::Clip>> clips;
    };
    static Piece pieceOf (const Sonvale::Track& track, const Piece* similar);
    static void restoreTrack (Sonvale::Track& into, const Piece& piece);
    static Sonvale::Track trackOf (const Piece& piece);

    std::vector<Piece> pieces;
};

// The controller lanes of every track, by track position.
class UndoCCLanes
{
public:
    // Takes a copy of the lanes (each track's lock held while it is read),
    // sharing every lane equal to its match in `similar` (null: shares nothing).
    void capture (const std::vector<std::unique_ptr<MidiCC::TrackCCAutomation>>& tracks, const UndoCCLanes* similar);
    // Makes `into` equal to the lanes of track i (none past the last),
    // writing only the lanes that differ. The caller holds the track's lock.
    void restoreInto (std::size_t i, std::vector<MidiCC::Lane>& into) const;

    std::size_t size() const noexcept { return tracks.size(); }
    std::size_t laneCount (std::size_t i) const noexcept { return tracks[i].size(); }
    const MidiCC::Lane& lane (std::size_t i, std::size_t j) const noexcept { return *tracks[i][j]; }
    std::vector<MidiCC::Lane> lanesOf (std::size_t i) const;

    std::size_t lanesSharedWith (const UndoCCLanes& other) const noexcept;
    // Heap bytes these lanes hold that `other` does not (null: every byte they hold).
    std::size_t bytesBeside (const UndoCCLanes* other) const;

private:
    using Block = std::shared_ptr<const MidiCC::Lane>;
    std::vector<std::vector<Block>> tracks;
};
} // namespace zibro::undo
