// Offline audio and stem export: the processor's own block processing run on
// the calling thread with the preview transport started at the export start,
// written in 512-sample blocks to WAV, FLAC and Ogg Vorbis writers, or to a
// temporary WAV that the external `lame` program encodes to MP3. Each output
// is written to an exclusively created sibling temporary and renamed over the
// target only when everything succeeded, so a cancel or failure keeps what
// was there before. Stems sound one track at a time through exportSoloTrackId,
// which the render reads instead of the tracks' mute and solo flags.

#include "processor/ProcessorFacets.h"
#include "processor/BlockRenderContext.h"
#include "editing/ProjectNotes.h"
#include "processor/FileExchange.h"
#include "processor/NotePreviews.h"
#include "processor/TrackListReads.h"
#include "processor/NoteStoreAccess.h"
#include "processor/Transport.h"
#include "processor/VocalTracks.h"

#include "processor/ExclusiveFiles.h"
#include "safeio/AtomicFile.h"

#include "log/DebugLog.h"
#include "playback/RenderProject.h"
#include "model/Track.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <cstdio>
#include <random>
#include <set>
#include <thread>
#include <unistd.h>

namespace
{
// Both the block size handed to prepareToPlay and the most frames asked of one processBlock call;
// the last block before the tail may be shorter.
constexpr int exportBlock = 512;
// About -80 dBFS. A tail block whose peak stays below this counts as quiet.
constexpr float quietPeak = 0.0001f;

using Format = FileExchange::ExportFormat;

// A value outside 0 to 4, such as one cast from a stored integer, becomes WAV. The switches below
// go through this first, so they need no case for unknown values.
Format normalised (Format f)
{
    const int v = (int) f;
    return v >= 0 && v <= 4 ? f : Format::WAV;
}

juce::String extensionOf (Format f)
{
    switch (normalised (f))
    {
        case Format::FLAC: return ".flac";
        case Format::OGG: return ".ogg";
        case Format::OPUS: return ".opus";
        case Format::MP3: return ".mp3";
        case Format::WAV: break;
    }
    return ".wav";
}

juce::String logNameOf (Format f)
{
    switch (normalised (f))
    {
        case Format::FLAC: return "FLAC";
        case Format::OGG: return "Vorbis";
        case Format::OPUS: return "Opus";
        case Format::MP3: return "MP3";
        case Format::WAV: break;
    }
    return "WAV";
}

// OPUS and MP3 also land on the WAV default. openOutput picks WAV for MP3 itself, and
// exportToMultipleFormats skips OPUS before an output is opened.
std::unique_ptr<juce::AudioFormat> makeFormat (Format f)
{
    switch (normalised (f))
    {
        case Format::FLAC: return std::make_unique<juce::FlacAudioFormat>();
        case Format::OGG: return std::make_unique<juce::OggVorbisAudioFormat>();
        default: break;
    }
    return std::make_unique<juce::WavAudioFormat>();
}

// The requested depth counts for WAV and FLAC only. JUCE's Vorbis format lists 32 as its single
// depth, and for MP3 the 24 bits are those of the temporary WAV that lame reads.
int bitsFor (Format f, int bitDepth)
{
    switch (normalised (f))
    {
        case Format::OGG: return 32;
        case Format::MP3: return 24;
        default: break;
    }
    return bitDepth;
}

// A negative quality means "use the default", here 5 for FLAC and 6 for Vorbis. MP3 gets 0 because
// its writer only makes the temporary WAV; encodeMp3 passes the real quality to lame.
int qualityIndexFor (Format f, int quality)
{
    switch (normalised (f))
    {
        case Format::FLAC: return quality < 0 ? 5 : quality;
        case Format::OGG: return quality < 0 ? 6 : quality;
        default: break;
    }
    return 0;
}

using zibro::processorfiles::replaceWith;

// A sibling temporary of the target, hidden from listings of saved names and
// removed by a later run if this one dies before moving it into place.
juce::File createSiblingTemporary (const juce::File& target) { return zibro::safeio::createTemporaryBeside (target); }

// One file being produced, from opening to rename. It owns its temporaries: whatever path is still
// set at destruction is deleted, so code that moves a temporary into place must then reset the
// path. The vectors hold it through unique_ptr because it can be neither copied nor moved.
struct Output
{
    juce::File target;      // the file the user asked for (for MP3 the .mp3)
    juce::File temporary;   // what the writer fills (for MP3 the WAV handed to lame)
    juce::File encodedTemp; // MP3 only: lame's output before the rename
    Format format = Format::WAV;
    int quality = -1;
    std::unique_ptr<juce::AudioFormat> audioFormat;
    std::unique_ptr<juce::AudioFormatWriter> writer; // destroyed before audioFormat

    ~Output()
    {
        // Closes the stream first, so that nothing is still writing to the temporary when it is
        // deleted.
        writer.reset();
        temporary.deleteFile();
        encodedTemp.deleteFile();
    }
};

// Creates the temporary and a stereo writer on it. On failure the caller just drops the Output,
// whose destructor removes what was already created; the target itself is not touched here.
bool openOutput (Output& o, int sampleRate, int bitDepth, const juce::String& tag)
{
    const bool mp3 = o.format == Format::MP3;
    const auto tempFolder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    if (mp3)
        tempFolder.createDirectory(); // may be a per-user folder not made yet
    // The MP3 route's WAV is only read by lame and never renamed, so it can live in the system
    // temporary folder. The other formats need the sibling, because that very file is later
    // renamed over the target.
    o.temporary = mp3 ? zibro::safeio::createTemporaryBeside (tempFolder.getChildFile ("Zibro-MP3.wav"), ".wav")
                      : createSiblingTemporary (o.target);
    if (o.temporary == juce::File())
    {
        appendDebugLog (tag + " Failed to open: " + o.target.getFullPathName());
        return false;
    }
    auto stream = std::make_unique<juce::FileOutputStream> (o.temporary, 16384);
    if (! stream->openedOk())
    {
        appendDebugLog (tag + " Failed to open: " + o.target.getFullPathName());
        return false;
    }
    o.audioFormat = mp3 ? std::make_unique<juce::WavAudioFormat>() : makeFormat (o.format);
    // createWriterFor takes over the stream only when it succeeds. Until then this pointer keeps
    // ownership, so the failure return below closes and frees it.
    std::unique_ptr<juce::OutputStream> out (stream.release());
    o.writer.reset (o.audioFormat->createWriterFor (out.get(), (double) sampleRate, 2,
                                                    bitsFor (o.format, bitDepth),
                                                    {}, qualityIndexFor (o.format, o.quality)));
    if (o.writer == nullptr)
    {
        appendDebugLog (tag + " Failed to create writer for " + logNameOf (o.format));
        return false;
    }
    // Without this release the stream would be destroyed twice, once here and once by the writer.
    out.release(); // the writer owns the stream now
    return true;
}

bool isFile (const juce::File& f) { return f.existsAsFile(); }

void addLameCandidate (juce::Array<juce::File>& candidates, const juce::File& folder)
{
    if (folder.isDirectory())
        candidates.add (folder.getChildFile ("lame"));
}

// Looks beside the executable, then beside the application, then through PATH in its own order,
// and returns the first existing file. An empty File means none was found, which callers test by
// comparing with juce::File().
juce::File findExternalLameEncoder()
{
    juce::Array<juce::File> candidates;
    addLameCandidate (candidates, juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory());
    addLameCandidate (candidates, juce::File::getSpecialLocation (juce::File::currentApplicationFile).getParentDirectory());
    for (auto entry : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", ""))
    {
        entry = entry.trim();
        // juce::File expects an absolute path, so empty and relative PATH entries are passed over.
        if (entry.isNotEmpty() && juce::File::isAbsolutePath (entry))
            addLameCandidate (candidates, juce::File (entry));
    }
    for (const auto& c : candidates)
        if (isFile (c))
            return c;
    return {};
}

// Encodes the finished temporary WAV into a sibling temporary of the MP3
// target, then renames it over the target. The arguments go to the program
// as a list, so paths with spaces stay whole.
bool encodeMp3 (Output& o, juce::String& message)
{
    const auto lame = findExternalLameEncoder();
    if (lame == juce::File())
    {
        message = "lame encoder not found";
        return false;
    }
    // The encoder writes beside the target, not over it, so an existing MP3 survives a failed
    // encode.
    o.encodedTemp = createSiblingTemporary (o.target);
    if (o.encodedTemp == juce::File())
    {
        message = "cannot create a file beside " + o.target.getFullPathName();
        return false;
    }
    // Quality picks the lame mode: negative gives -V 2, 0 to 9 gives variable bit rate at that
    // level, and anything larger is a bit rate in kbps. So 4 becomes "-V 4" and 192 becomes "-b
    // 192".
    juce::StringArray args { lame.getFullPathName(), "--silent" };
    if (o.quality < 0)
        args.addArray ({ "-V", "2" });
    else if (o.quality <= 9)
        args.addArray ({ "-V", juce::String (o.quality) });
    else
        args.addArray ({ "-b", juce::String (o.quality) });
    args.add (o.temporary.getFullPathName());
    args.add (o.encodedTemp.getFullPathName());

    juce::ChildProcess process;
    if (! process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        message = "failed to start " + lame.getFullPathName();
        return false;
    }
    // The output is read to its end before waiting. If the wait came first, an encoder that filled
    // the pipe would block on it and never exit.
    const auto output = process.readAllProcessOutput().trim();
    process.waitForProcessToFinish (-1);
    const auto code = (int) process.getExitCode();
    // The tests run in order, so the target is replaced only after a zero exit code and a
    // non-empty result. The size matters because the temporary exists before lame starts, and its
    // mere presence proves nothing.
    if (code == 0 && o.encodedTemp.getSize() > 0 && replaceWith (o.encodedTemp, o.target))
    {
        // The file now lives under the target's name; clearing the path leaves the destructor
        // nothing to delete.
        o.encodedTemp = juce::File();
        message = "encoded with " + lame.getFullPathName();
        return true;
    }
    message = "lame failed with exit code " + juce::String (code);
    if (output.isNotEmpty())
        message << ": " << output;
    return false;
}

// Adds noise with a triangular distribution, the sum of two uniform values, scaled by one 16-bit
// step. With r1 = 0.75 and r2 = 0.5 the sum is 0.5 + 0, so the sample moves by half a step. Each
// channel draws its own values, which keeps the noise uncorrelated between left and right.
void applyDither (juce::AudioBuffer<float>& buffer, int n, juce::Random& random) noexcept
{
    constexpr float step = 1.0f / 32768.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* d = buffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
        {
            const float r1 = random.nextFloat();
            const float r2 = random.nextFloat();
            d[i] += (r1 * 2.0f - 1.0f + r2 * 2.0f - 1.0f) * step;
        }
    }
}

// Gives null for an index outside the list; stemName then falls back to a numbered name.
const Sonvale::Track* trackAt (const std::vector<Sonvale::Track>& tracks, int index)
{
    return index >= 0 && index < (int) tracks.size() ? &tracks[(size_t) index] : nullptr;
}

// Builds a file name from the track's name and its id plus one: id 0 named "Lead/Vox" gives "01 -
// Lead-Vox", and an unnamed one gives "01 - Track 1". The id prefix keeps two tracks with the same
// name from writing to one file.
juce::String stemName (const Sonvale::Track* track, int trackId)
{
    juce::String name = track != nullptr ? track->name : juce::String();
    if (name.isEmpty())
        name = "Track " + juce::String (trackId + 1);
    // These characters are path separators or are refused by some file systems.
    for (auto c : juce::String ("/\\:*?\"<>|"))
        name = name.replaceCharacter (c, '-');
    return juce::String (trackId + 1).paddedLeft ('0', 2) + " - " + name;
}

// Restores the transport, rate and real-time mode on every path out of a render.
class RenderState
{
public:
    // Saves the current state, then switches the processor to offline rendering. The old rate and
    // block size must be read before prepareToPlay replaces them, and the start beat is set before
    // the preview starts, so that the first rendered block begins there.
    RenderState (ProcessorFacets& proc, double rate, double startBeat) : p (proc)
    {
        wasPlaying = p.getTransport().isPreviewPlaying();
        playhead = p.getTransport().getPreviewPlayheadBeat();
        startBeatBefore = p.getTransport().previewStartBeat.load();
        p.getTransport().setPreviewPlaying (false);
        p.getTransport().beginExport (std::this_thread::get_id());
        // Comes after the preview is stopped and the export announced, leaving time for a block
        // already under way on another thread to finish before the processor is prepared again.
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        rateBefore = p.getRenderContext().getPreparedSampleRate();
        blockBefore = p.getBlockSize();
        p.setNonRealtime (true);
        p.getFileExchange().setHostedPluginsNonRealtime (true);
        p.prepareToPlay (rate, exportBlock);
        p.getTransport().previewStartBeat.store (startBeat);
        p.getTransport().movePreviewPlayhead (startBeat);
        p.getTransport().setPreviewPlaying (true);
    }

    // Undoes the constructor with the preview stopped. Playing is switched back on only after the
    // old rate, start beat and playhead are in place, so playback does not resume with export
    // settings.
    ~RenderState()
    {
        p.getTransport().setPreviewPlaying (false);
        p.getNotePreviews().stopAllPreviews();
        p.setNonRealtime (false);
        p.getFileExchange().setHostedPluginsNonRealtime (false);
        // A rate of zero means there was no earlier preparation to return to. A block size below 1
        // is replaced by the export's 512.
        if (rateBefore > 0.0)
            p.prepareToPlay (rateBefore, blockBefore < 1 ? exportBlock : blockBefore);
        p.getTransport().previewStartBeat.store (startBeatBefore);
        p.getTransport().movePreviewPlayhead (playhead);
        p.getTransport().setPreviewPlaying (wasPlaying);
        p.getTransport().endExport();
        // Progress reaches 1 here on a cancel too, and before MP3 encoding and the renames begin.
        // Success is told by the export's return value, not by this number.
        p.getFileExchange().exportProgress.store (1.0f);
    }

private:
    ProcessorFacets& p;
    bool wasPlaying = false;
    double playhead = 0.0, startBeatBefore = 0.0, rateBefore = 0.0;
    int blockBefore = 0;
};

// Two ways to cancel: the shared flag, or the JUCE thread running the export being asked to exit.
// getCurrentThread gives null on a thread JUCE did not start as a Thread, and then the flag alone
// counts.
bool cancelSeen (const ProcessorFacets& p)
{
    const auto* thread = juce::Thread::getCurrentThread();
    return p.getFileExchange().exportCancelRequested.load() || (thread != nullptr && thread->threadShouldExit());
}

} // namespace

// The range starts at beat 0 and ends a little after the last unmuted note or audio clip. Only a
// note's own mute is looked at here, not its track's. With no content the end stays 0 and just the
// margin below remains.
std::pair<double, double> FileExchange::getExportBeatRange() const
{
    double end = 0.0;
    {
        const auto timeline = owner.getNoteStoreAccess().getTimelineNotesShared();
        for (const auto& n : *timeline)
            if (! n.muted)
                end = std::max (end, (double) (n.startBeat + n.lengthBeats));
        // Held while the tracks and their clips are walked, and released with this block before
        // the tempo map is read.
        const auto held = owner.getNoteStoreAccess().lockNotes();
        for (const auto& t : model.tracks)
            for (const auto& c : t.clips)
                if (Playback::hasAudioPayload (c))
                    end = std::max (end, (double) (c.startBeat + c.lengthBeats));
    }
    const double tempo = owner.getTransport().getTempoMap().getPoints().empty() ? 0.0 : owner.getTransport().getTempoMap().getTempoAtBeat (end);
    // Adds two seconds, converted to beats at the tempo found at the end: at 90 BPM that is 2 * 90
    // / 60 = 3 beats, so content ending at beat 16 gives 19. Without tempo points four beats are
    // added instead.
    return { 0.0, tempo > 0.0 ? end + 2.0 * tempo / 60.0 : end + 4.0 };
}

// Ids of tracks with at least one unmuted note or an audio clip. The set removes duplicates and
// sorts, so stems are rendered in ascending id order.
std::vector<int> FileExchange::getExportStemTrackIds() const
{
    std::set<int> ids;
    const auto timeline = owner.getNoteStoreAccess().getTimelineNotesShared();
    for (const auto& n : *timeline)
        if (! n.muted)
            ids.insert (n.trackId);
    const auto held = owner.getNoteStoreAccess().lockNotes();
    for (const auto& t : model.tracks)
        for (const auto& c : t.clips)
            if (Playback::hasAudioPayload (c))
                ids.insert (t.id);
    return { ids.begin(), ids.end() };
}

namespace
{
// One render written to every output in order. False on a cancel (no output
// replaced) or when an output could not be finished.
struct RenderRequest
{
    // The export functions fill this struct by position, so the order of the members must match
    // their initialiser lists.
    int bitDepth = 16;
    int sampleRate = 44100;
    double startBeat = 0.0, endBeat = 0.0;
    bool dither = false;
    juce::String tag;
};
} // namespace

// Renders once and feeds the same blocks to each open writer, then closes the writers and moves
// the files into place. Callers must have checked that the sample rate is at least 1 and the start
// lies before the end, and that each output has a writer. Temporaries left by an early return are
// deleted when the caller's vector goes.
static bool renderOutputs (ProcessorFacets& p, std::vector<std::unique_ptr<Output>>& outputs, const RenderRequest& r)
{
    const auto& tempo = p.getTransport().getTempoMap();
    const double totalSeconds = tempo.beatToSeconds (r.endBeat) - tempo.beatToSeconds (r.startBeat);
    // Goes through the tempo map, so tempo changes within the range are counted. Eight beats at a
    // steady 120 BPM are 4 s, or 176400 samples at 44100 Hz: 344 full blocks and a last one of
    // 272.
    const auto totalSamples = (juce::int64) ((double) r.sampleRate * totalSeconds);
    appendDebugLog (r.tag + " endBeat=" + juce::String (r.endBeat, 2) + " totalSeconds=" + juce::String (totalSeconds, 2)
                    + " totalSamples=" + juce::String (totalSamples));

    juce::AudioBuffer<float> buffer (2, exportBlock);
    juce::MidiBuffer midi;
    juce::Random random;
    juce::int64 rendered = 0, tailRendered = 0;
    bool cancelled = false;
    auto writeAll = [&] (int n)
    {
        bool ok = true;
        // The write stands left of the && so that one failed writer does not stop the others from
        // getting the block.
        for (auto& o : outputs)
            ok = o->writer->writeFromAudioSampleBuffer (buffer, 0, n) && ok;
        return ok;
    };
    bool writesOk = true;
    // Singing and resynthesis still rendering would be missing from the file.
    p.getVocalTracks().waitForPendingVocalRenders (60.0);
    {
        // Lives only as long as this block, so the transport and the previous rate are back before
        // files are renamed or lame is run.
        const RenderState state (p, (double) r.sampleRate, r.startBeat);
        while (rendered < totalSamples)
        {
            if (cancelSeen (p))
            {
                cancelled = true;
                break;
            }
            const int n = (int) std::min<juce::int64> (exportBlock, totalSamples - rendered);
            // The last argument keeps the existing allocation when the final block is shorter. The
            // contents are not preserved, hence the clear before each render.
            buffer.setSize (2, n, false, false, true);
            buffer.clear();
            midi.clear();
            p.processBlock (buffer, midi);
            if (r.dither)
                applyDither (buffer, n, random);
            writesOk = writeAll (n) && writesOk;
            rendered += n;
            p.getFileExchange().exportProgress.store ((float) ((double) rendered / (double) totalSamples));
        }

        if (! cancelled)
        {
            // With the transport stopped, the further processBlock calls only let releases and
            // effects ring out. This runs inside RenderState's scope because it still needs the
            // export rate and offline mode.
            p.getTransport().setPreviewPlaying (false);
            p.getNotePreviews().stopAllPreviews();
            // The tail is limited to between 0 and 15 seconds; a setting of 0 skips it. Whole
            // blocks are rendered, so it can overrun the limit by up to 511 samples.
            const auto maxTail = (juce::int64) (juce::jlimit (0.0, 15.0, p.getFileExchange().exportMaxTailSeconds) * r.sampleRate);
            // Counts blocks in about 0.2 s: 44100 * 0.2 / 512 = 17.2, cut to 17. The loop below
            // stops at the 18th quiet block in a row, and those quiet blocks are part of the file.
            const int quietLimit = (int) ((double) r.sampleRate * 0.2 / exportBlock);
            int quietBlocks = 0;
            while (maxTail >= 1 && tailRendered < maxTail && ! cancelSeen (p))
            {
                buffer.setSize (2, exportBlock, false, false, true);
                buffer.clear();
                midi.clear();
                p.processBlock (buffer, midi);
                // Measured before dither is added, so the noise cannot affect the test for
                // silence.
                const float peak = buffer.hasBeenCleared() ? 0.0f : buffer.getMagnitude (0, exportBlock);
                if (r.dither)
                    applyDither (buffer, exportBlock, random);
                writesOk = writeAll (exportBlock) && writesOk;
                tailRendered += exportBlock;
                if (peak < quietPeak)
                {
                    // One louder block resets the count, so a pause between echoes shorter than
                    // the limit does not cut the tail.
                    if (quietBlocks >= quietLimit)
                        break;
                    ++quietBlocks;
                }
                else
                    quietBlocks = 0;
            }
            appendDebugLog (r.tag + " decay tail rendered: " + juce::String (tailRendered) + " samples ("
                            + juce::String ((double) tailRendered / r.sampleRate, 2) + "s)");
        }
    }

    // Closing flushes the stream; the temporary is complete after this.
    for (auto& o : outputs)
        o->writer.reset();
    if (cancelled)
    {
        appendDebugLog (r.tag + " Export cancelled by user");
        return false;
    }
    // The write result is shared by all outputs: a failed write to one of them means none of the
    // targets is replaced.
    if (! writesOk)
    {
        appendDebugLog (r.tag + " Failed writing the rendered audio");
        return false;
    }

    // From here each output is finished on its own. A failure makes the result false, but files
    // already moved into place stay and the remaining ones are still tried.
    bool ok = true;
    for (auto& o : outputs)
    {
        if (o->format == Format::MP3)
        {
            juce::String message;
            if (encodeMp3 (*o, message))
                appendDebugLog (r.tag + " MP3 export complete: " + o->target.getFullPathName() + " (" + message + ")");
            else
            {
                appendDebugLog (r.tag + " MP3 export failed: " + message);
                ok = false;
            }
        }
        else if (replaceWith (o->temporary, o->target))
            o->temporary = juce::File();
        else
        {
            appendDebugLog (r.tag + " Failed to replace: " + o->target.getFullPathName());
            ok = false;
        }
    }
    // The logged count covers the requested range only; the tail is logged separately above.
    if (ok)
        appendDebugLog (r.tag + " Export complete (" + juce::String (rendered) + " samples, "
                        + juce::String ((int) outputs.size()) + " files)");
    return ok;
}

// Exports one file. A negative start or end beat stands for that side of getExportBeatRange. MP3
// and OPUS are passed to exportToMultipleFormats, which sends back only the other formats, so the
// two functions cannot call each other endlessly.
bool FileExchange::exportToAudioFile (const juce::File& file, int bitDepth, int sampleRate, double startBeat,
                                          double endBeat, ExportFormat format, int quality, bool dither)
{
    format = normalised (format);
    if (format == ExportFormat::OPUS || format == ExportFormat::MP3)
        return exportToMultipleFormats (file, { ExportTarget { format, quality } }, bitDepth, sampleRate, startBeat,
                                        endBeat, dither);

    appendDebugLog ("[Export Audio] Starting export to: " + file.getFullPathName() + " format=" + logNameOf (format)
                    + " bitDepth=" + juce::String (bitDepth) + " sampleRate=" + juce::String (sampleRate)
                    + " dither=" + (dither ? "on" : "off"));
    exportProgress.store (0.0f);
    exportCancelRequested.store (false);
    const auto range = getExportBeatRange();
    RenderRequest r { bitDepth, sampleRate, startBeat < 0.0 ? range.first : startBeat,
                      endBeat < 0.0 ? range.second : endBeat, false, "[Export Audio]" };
    if (sampleRate < 1 || r.startBeat >= r.endBeat)
    {
        appendDebugLog ("[Export Audio] No notes to export");
        return false;
    }
    // Dither applies to depths of 16 bits or less, and not to Vorbis, which is written from 32-bit
    // samples.
    r.dither = bitDepth < 17 && dither && format != ExportFormat::OGG;

    std::vector<std::unique_ptr<Output>> outputs;
    auto o = std::make_unique<Output>();
    o->target = file;
    o->format = format;
    o->quality = quality;
    if (! openOutput (*o, sampleRate, bitDepth, "[Export Audio]"))
        return false;
    outputs.push_back (std::move (o));
    return renderOutputs (owner, outputs, r);
}

// Renders once into several formats, with the file names made from the given file's name. A target
// that cannot be opened is skipped, and the call fails early only when none is left.
bool FileExchange::exportToMultipleFormats (const juce::File& file, const std::vector<ExportTarget>& targets,
                                                int bitDepth, int sampleRate, double startBeat, double endBeat,
                                                bool dither)
{
    if (targets.empty())
        return false;
    if (targets.size() == 1)
    {
        const auto f = normalised (targets.front().format);
        if (f != ExportFormat::OPUS && f != ExportFormat::MP3)
            return exportToAudioFile (file.withFileExtension (extensionOf (f).substring (1)), bitDepth, sampleRate,
                                      startBeat, endBeat, f, targets.front().quality, dither);
    }

    const juce::String tag ("[Multi-Export]");
    appendDebugLog (tag + " Starting multi-format export (" + juce::String ((int) targets.size()) + " formats)");
    exportProgress.store (0.0f);
    exportCancelRequested.store (false);
    const auto range = getExportBeatRange();
    RenderRequest r { bitDepth, sampleRate, startBeat < 0.0 ? range.first : startBeat,
                      endBeat < 0.0 ? range.second : endBeat, false, tag };
    if (sampleRate < 1 || r.startBeat >= r.endBeat)
    {
        appendDebugLog (tag + " No notes to export");
        return false;
    }

    std::vector<std::unique_ptr<Output>> outputs;
    // Only the last extension is dropped, then each format adds its own: "Song.v2.wav" gives
    // "Song.v2.flac" and "Song.v2.mp3".
    const auto base = file.getParentDirectory().getChildFile (file.getFileNameWithoutExtension());
    for (const auto& t : targets)
    {
        const auto f = normalised (t.format);
        const juce::File target (base.getFullPathName() + extensionOf (f));
        if (f == ExportFormat::OPUS)
        {
            appendDebugLog (tag + " Opus export not available (no Opus writer in this build)");
            continue;
        }
        // Checked before rendering, so that a missing encoder does not show up only after the
        // whole project has been processed. encodeMp3 looks it up again when it runs.
        if (f == ExportFormat::MP3 && findExternalLameEncoder() == juce::File())
        {
            appendDebugLog (tag + " MP3 export needs lame on PATH or next to Zibro");
            continue;
        }
        auto o = std::make_unique<Output>();
        o->target = target;
        o->format = f;
        o->quality = t.quality;
        if (! openOutput (*o, sampleRate, bitDepth, tag))
            continue;
        appendDebugLog (tag + " Writing: " + target.getFullPathName()
                        + (f == ExportFormat::MP3 ? " through " + o->temporary.getFullPathName() : juce::String()));
        outputs.push_back (std::move (o));
    }
    if (outputs.empty())
    {
        appendDebugLog (tag + " No writers created successfully");
        return false;
    }
    // The outputs share one buffer, so dither is decided once for all of them. One WAV or FLAC
    // target at 16 bits or less turns it on, and an MP3 or Vorbis target beside it then receives
    // the dithered samples too.
    for (const auto& t : targets)
    {
        const auto f = normalised (t.format);
        if (f == ExportFormat::WAV || f == ExportFormat::FLAC)
        {
            r.dither = bitDepth < 17 && dither;
            break;
        }
    }
    return renderOutputs (owner, outputs, r);
}

namespace
{
// Clears the stem mask on every path out of a stem export.
struct StemMask
{
    // Must outlive the loop that sets the solo track. The export functions declare it before their
    // loops, so a return from inside one also clears the mask.
    Transport& transport;
    ~StemMask() { transport.setExportSoloTrackId (-1); }
};
} // namespace

// Runs one full export per track with content, with only that track sounding. A failed stem makes
// the result false but does not stop the ones after it.
bool FileExchange::exportStemsToFolder (const juce::File& folder, int bitDepth, int sampleRate, double startBeat,
                                            double endBeat, ExportFormat format, int quality, bool dither)
{
    appendDebugLog ("[Stem Export] Starting stem export to: " + folder.getFullPathName());
    if (! folder.isDirectory() && ! folder.createDirectory())
    {
        appendDebugLog ("[Stem Export] Cannot create folder: " + folder.getFullPathName());
        return false;
    }
    // The range is fixed once, from the whole project, so the stems share a start beat and line up
    // when placed side by side. Their tails can differ in length, since each ends on its own
    // silence.
    const auto range = getExportBeatRange();
    const double start = startBeat < 0.0 ? range.first : startBeat;
    const double end = endBeat < 0.0 ? range.second : endBeat;
    if (start >= end)
    {
        appendDebugLog ("[Stem Export] No notes to export");
        return false;
    }
    const auto ids = getExportStemTrackIds();
    if (ids.empty())
    {
        appendDebugLog ("[Stem Export] No active tracks to export");
        return false;
    }
    appendDebugLog ("[Stem Export] Exporting " + juce::String ((int) ids.size()) + " tracks");
    exportCancelRequested.store (false);
    const StemMask mask { owner.getTransport() };
    bool ok = true;
    for (size_t k = 0; k < ids.size(); ++k)
    {
        if (exportCancelRequested.load())
            return false;
        const int id = ids[k];
        // Track ids are not positions in the list, so the id is turned into an index before the
        // name is read.
        const auto file = folder.getChildFile (stemName (trackAt (model.tracks, TrackListReads::trackIndexForId (owner, id)), id) + extensionOf (format));
        appendDebugLog ("[Stem Export] Rendering track " + juce::String (id) + " -> " + file.getFileName());
        owner.getTransport().setExportSoloTrackId (id);
        if (! exportToAudioFile (file, bitDepth, sampleRate, start, end, format, quality, dither))
        {
            appendDebugLog ("[Stem Export] Failed to export track " + juce::String (id));
            ok = false;
        }
        // Replaces the 1 left by the finished render with the share of stems done: after the first
        // of four it reads 0.25.
        exportProgress.store ((float) (k + 1) / (float) ids.size());
    }
    if (ok)
        appendDebugLog ("[Stem Export] Complete: " + juce::String ((int) ids.size()) + " stems exported");
    // Catches a cancel during the last stem, after which the check at the top of the loop does not
    // run again.
    return ok && ! exportCancelRequested.load();
}

// Like exportStemsToFolder, but each track is rendered once and that render is written in all the
// requested formats.
bool FileExchange::exportStemsMultiFormat (const juce::File& folder, const std::vector<ExportTarget>& targets,
                                               int bitDepth, int sampleRate, double startBeat, double endBeat,
                                               bool dither)
{
    appendDebugLog ("[Stem Multi-Export] Starting to: " + folder.getFullPathName());
    if (! folder.isDirectory() && ! folder.createDirectory())
        return false;
    const auto range = getExportBeatRange();
    const double start = startBeat < 0.0 ? range.first : startBeat;
    const double end = endBeat < 0.0 ? range.second : endBeat;
    const auto ids = getExportStemTrackIds();
    if (start >= end || ids.empty())
        return false;
    exportCancelRequested.store (false);
    const StemMask mask { owner.getTransport() };
    bool ok = true;
    for (const int id : ids)
    {
        if (exportCancelRequested.load())
            return false;
        owner.getTransport().setExportSoloTrackId (id);
        // The ".wav" is a placeholder that exportToMultipleFormats strips. Without it a track
        // named "Vox 2.0" would lose its ".0" as if that were an extension.
        const auto file = folder.getChildFile (stemName (trackAt (model.tracks, TrackListReads::trackIndexForId (owner, id)), id) + ".wav");
        // The call stands left of the && so that the remaining tracks are still exported after one
        // fails.
        ok = exportToMultipleFormats (file, targets, bitDepth, sampleRate, start, end, dither) && ok;
    }
    return ok && ! exportCancelRequested.load();
}
