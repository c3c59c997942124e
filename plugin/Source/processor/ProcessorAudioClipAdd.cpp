// An audio clip made from a file (a media drop, a recorded take): appended
// under the note lock, so the audio thread's clip mix never sees a
// half-written list.

#include "processor/ClipEditing.h"
#include "processor/ClipEditingHooks.h"
#include "editing/ClipIds.h"
#include "editing/ProjectNotes.h"
#include "editing/ScopedNoteLock.h"
#include "model/Clip.h"
#include "model/Track.h"
#include "safeio/UntrustedAudio.h"
#include "safeio/UntrustedFile.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
// The file's length in seconds (the frames it holds, whatever its header
// claims), 0 when the guarded reader does not open it as audio.
double readDurationSeconds (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto opened = zibro::safeio::openUntrustedAudio (file, formats);
    if (opened.failure != zibro::safeio::UntrustedAudio::Failure::none || opened.plan.frames <= 0)
        return 0.0;
    return (double) opened.plan.frames / opened.reader->sampleRate;
}
} // namespace

int ClipEditing::addAudioClipFromFile (const juce::String& path, int trackId, float startBeat,
                                       double sourceDurationSec, double sampleRate)
{
    juce::ignoreUnused (sampleRate); // the clip plays the file at its own rate
    auto* track = Sonvale::editing::trackWithId (model.tracks, trackId);
    if (track == nullptr || ! juce::File::isAbsolutePath (path))
        return -1;
    const juce::File file (path);
    // A device or a FIFO is no audio file, whatever duration the caller knows.
    juce::String notAFile;
    if (zibro::safeio::openUntrustedFile (file, notAFile) == nullptr)
        return -1;
    double seconds = sourceDurationSec > 0.0 && std::isfinite (sourceDurationSec) ? sourceDurationSec
                                                                                  : readDurationSeconds (file);
    if (! (seconds > 0.0) || ! std::isfinite (seconds))
        return -1;
    seconds = std::min (seconds, 1.0e9);

    // One beat is 60 / previewBpm seconds, half a second when the tempo is unknown.
    const float bpm = hooks.previewBpm();
    const double secondsPerBeat = bpm > 0.0f && std::isfinite (bpm) ? 60.0 / (double) bpm : 0.5;

    Sonvale::Clip clip;
    clip.id = Sonvale::editing::nextFreeClipId (model.tracks);
    clip.trackId = trackId;
    clip.kind = Sonvale::Clip::kindAudio;
    clip.name = file.getFileNameWithoutExtension();
    clip.startBeat = startBeat > 0.0f && std::isfinite (startBeat) ? startBeat : 0.0f;
    clip.lengthBeats = std::max ((float) (seconds / secondsPerBeat), 0.1f);
    clip.audioFilePath = file.getFullPathName();
    clip.audioSourceDurationSec = (float) seconds;
    const int id = clip.id;
    {
        Sonvale::editing::ScopedNoteLock held (model.noteStore.lock());
        track->clips.push_back (std::move (clip));
    }
    clipPlacementChanged (false);
    return id;
}
