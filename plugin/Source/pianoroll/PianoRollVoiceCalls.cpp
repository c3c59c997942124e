// The piano roll's one file that calls the vocal, tuned-output and instrument areas.

#include "pianoroll/PianoRollVoiceCalls.h"

#include "processor/ProcessorFacets.h"
#include "processor/TrackInstruments.h"
#include "processor/TunedOutput.h"
#include "processor/VocalTracks.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "synth/fm/Dx7PresetManager.h"

// The handle holds nothing but a reference to the processor, so these const methods can still
// start work in the vocal area, and a handle must not outlive its processor. Arguments go through
// unchecked and unchanged.
void RollVocal::notifyVocalTrackChanged (int trackId) const { processor.getVocalTracks().notifyVocalTrackChanged (trackId); }
void RollVocal::triggerVocalResynth (const Sonvale::Note& note) const { processor.getVocalTracks().triggerVocalResynth (note); }
void RollVocal::resynthAllVocalForSample (const juce::String& samplePath) const
{
    processor.getVocalTracks().resynthAllVocalForSample (samplePath);
}
void RollVocal::triggerVocalSnippetPreview (double beat, int noteId, int targetMidi) const
{
    processor.getVocalTracks().triggerVocalSnippetPreview (beat, noteId, targetMidi);
}

// The on/off state lives in the tuned output, not in the handle, so two handles made from one
// processor read and set the same flag.
bool RollChordCursor::isChordCursorEnabled() const { return processor.getTunedOutput().isChordCursorEnabled(); }
void RollChordCursor::setChordCursorEnabled (bool on) const { processor.getTunedOutput().setChordCursorEnabled (on); }

juce::String RollInstruments::getSoundfontPresetName (const juce::String& soundfont, int preset) const
{
    return processor.getTrackInstruments().getSoundfontRegistry().getSoundfontPresetName (soundfont, preset, false);
}
juce::String RollInstruments::getFmPatchName (int patchIndex) const
{
    // Wrapping the result in juce::String here keeps the preset manager's own return type out of
    // the callers. The index is passed on without a range check.
    return juce::String (processor.getTrackInstruments().getDx7PresetManager().getPatchName (patchIndex));
}
