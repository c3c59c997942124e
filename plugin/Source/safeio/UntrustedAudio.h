#pragma once

// Sizing checks for an audio file from outside, made on the reader JUCE
// created for it and before anything is allocated from its header. JUCE's
// readers trust the header: a channel count no real file has stalls the WAV
// reader (it makes no progress on frames wider than its buffer), and a data
// size raised past the end of the file makes the caller allocate for audio
// that is not there and read it back as silence. Any thread.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>

namespace zibro::safeio
{
// More channels than any instrument sample or recording uses.
constexpr unsigned int maxAudioFileChannels = 64;

struct AudioReadPlan
{
    bool ok = false;
    std::int64_t frames = 0;        // what to read: the header's count, capped by the file
    std::int64_t headerFrames = 0;  // what the header claims
    bool truncated = false;         // the file holds fewer frames than its header says
    juce::String error;             // why not ok
};

// Walks the chunk headers of a RIFF/RF64 (WAV) or FORM (AIFF) file before
// JUCE's reader is made for it: that reader allocates some chunks ("smpl",
// "cue ", "LIST", ...) at the size their header claims, so one claiming 4 GB
// in a small file is refused here. Only the audio chunk ("data", "SSND") may
// run past the end (a cut-off file; planUntrustedAudioRead caps it), and in
// an RF64 file only the sizes its "ds64" chunk gives stand in for the 32-bit
// ones. A WAV's format chunk is checked too, since JUCE's reader builds a
// speaker layout from it as it is made: at least 16 bytes (40 when
// extensible), 1 to maxAudioFileChannels channels, samples of at most 64
// bits. Other files pass unchecked. False with the reason in error (for a
// path: also when it names no regular file).
bool audioChunksFitFile (juce::InputStream& in, juce::String& error);
bool audioChunksFitFile (const juce::File& file, juce::String& error);

// fileBytes is the size of the file the reader reads. For uncompressed
// formats (WAV, AIFF) the frames are capped at what those bytes can hold;
// compressed formats keep the header's count (callers bound it by their
// memory budget).
AudioReadPlan planUntrustedAudioRead (const juce::AudioFormatReader& reader, std::int64_t fileBytes);

// The one way the program opens an audio file from outside: a regular file
// only (UntrustedFile.h), the chunk walk above, then JUCE's reader over a view of the file in which the WAV chunks
// the program never reads ("bext", "iXML", "axml", "LIST", "cue ", ...) are
// renamed "JUNK", so JUCE skips them instead of parsing them (its XML parser
// over-reads or stalls on a malformed "iXML"), and so are the AIFF chunks
// other than "COMM", "SSND", "MARK" and "INST" (a "COMT" comment count past
// its chunk stalls it for seconds); a "MARK" chunk whose marker count does
// not fit it is refused. Then the plan. The sample format, the audio and the
// "smpl" (WAV) or "MARK" and "INST" (AIFF) loops read as before.
struct UntrustedAudio
{
    enum class Failure
    {
        none,
        damaged,    // the chunks do not fit the file
        unreadable, // no registered format reads it
        refused     // the header is unusable: a WAV format chunk no reader can take, or the reader's sizes (see error)
    };

    std::unique_ptr<juce::AudioFormatReader> reader; // set only when failure is none
    AudioReadPlan plan;
    Failure failure = Failure::unreadable;
    juce::String error; // why not read, for every failure
};

// Tries the formats that claim the file's extension, as JUCE's manager does.
UntrustedAudio openUntrustedAudio (const juce::File& file, const juce::AudioFormatManager& formats);
// The stream must be seekable and know its length; every registered format
// is tried.
UntrustedAudio openUntrustedAudio (std::unique_ptr<juce::InputStream> in, const juce::AudioFormatManager& formats);
} // namespace zibro::safeio
