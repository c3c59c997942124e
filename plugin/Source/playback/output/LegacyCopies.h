#pragma once

// The copies of a hosted instrument with legacy tuning, as the note routes
// drive them (track index). Every call is a no-op by default: a track without
// copies plays its single instance.
//
// Threads: audio thread; no allocation, no blocking lock.

namespace zibro::output
{
class LegacyCopies
{
public:
    virtual ~LegacyCopies() = default;

    // False when the track plays its single instance; otherwise `instance` is
    // the copy that took the note (-1: dropped) and the copy's detune and
    // note-on are in its stream.
    virtual bool legacyNoteStart (int /*trackIndex*/, int /*cents*/, int /*key*/, int /*velocity*/, int /*sampleOffset*/,
                                  bool /*withBendRange*/, int& instance) noexcept
    {
        instance = -1;
        return false;
    }
    // The note-off (the wheel centred once the copy is free); gives the copy's note back.
    virtual void legacyNoteEnd (int /*trackIndex*/, int /*instance*/, int /*key*/, int /*sampleOffset*/) noexcept {}
    // A sounding note glides: the copy's whole detune moves with it.
    virtual void legacyRetune (int /*trackIndex*/, int /*instance*/, int /*cents*/, int /*sampleOffset*/) noexcept {}
    // All Notes Off on channel 1 of each copy.
    virtual void legacyAllNotesOff (int /*trackIndex*/) noexcept {}
};
} // namespace zibro::output
