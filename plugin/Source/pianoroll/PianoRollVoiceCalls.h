#pragma once

// The piano roll's calls on the singing tracks, the tuned output and the
// track instruments, answered in PianoRollVoiceCalls.cpp alone, so the roll's
// gesture files need not compile those areas' headers. A handle is made on
// the spot from the processor the roll edits.

#include <juce_core/juce_core.h>

class ProcessorFacets;
namespace Sonvale
{
struct Note;
}

// Rendering and previews of singing tracks.
class RollVocal
{
public:
    explicit RollVocal (ProcessorFacets& p) noexcept : processor (p) {}

    void notifyVocalTrackChanged (int trackId) const;
    void triggerVocalResynth (const Sonvale::Note& note) const;
    void resynthAllVocalForSample (const juce::String& samplePath) const;
    void triggerVocalSnippetPreview (double beat, int noteId, int targetMidi) const;

private:
    ProcessorFacets& processor;
};

// The chord cursor of the tuned output.
class RollChordCursor
{
public:
    explicit RollChordCursor (ProcessorFacets& p) noexcept : processor (p) {}

    bool isChordCursorEnabled() const;
    void setChordCursorEnabled (bool on) const;

private:
    ProcessorFacets& processor;
};

// The names of the presets a track's instrument plays.
class RollInstruments
{
public:
    explicit RollInstruments (ProcessorFacets& p) noexcept : processor (p) {}

    juce::String getSoundfontPresetName (const juce::String& soundfont, int preset) const;
    juce::String getFmPatchName (int patchIndex) const;

private:
    ProcessorFacets& processor;
};
