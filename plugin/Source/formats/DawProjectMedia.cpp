// The DAWproject reader's device and audio clip steps: plug-in references,
// built-in effects, media extraction into the media folder and the reversed
// copies of media whose warp runs backwards.

#include "formats/DawProjectImportRun.h"

#include "safeio/AtomicFile.h"
#include "safeio/UntrustedAudio.h"
#include "safeio/UntrustedFile.h"
#include "safeio/UntrustedText.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace Sonvale::formats::dawproject
{
namespace
{
// In beats. What is left of an audio clip after trimming must be longer than this to be imported.
constexpr double eps = 0.0001;
// Bounds both searches for a free numbered name, for extracted media and for reversed copies, so a
// folder full of clashing names ends in an empty result rather than a very long search.
constexpr int maxNameAttempts = 1000;
const char* const emDash = "\xe2\x80\x94"; // UTF-8 bytes, read through fromUTF8

bool isHostedPluginTag (const juce::String& tag)
{
    // "ClapPlugin" is the format's own name for devices of the ZODA plug-in format.
    return tag == "Vst3Plugin" || tag == "Vst2Plugin" || tag == "ZodaPlugin" || tag == "ClapPlugin" || tag == "AuPlugin";
}

juce::String afterLastSlash (const juce::String& path)
{
    return path.contains ("/") ? path.fromLastOccurrenceOf ("/", false, false) : path;
}

// A name that would point at the folder itself, its parent, or hide in it.
bool isRefusedMediaName (const juce::String& name)
{
    // Names with a leading dot are also where reversedCopyFor keeps its key files, so media from
    // an archive cannot take one of those names.
    return name.startsWithChar ('.');
}

juce::String numberedName (const juce::String& fileName, int n)
{
    // The working directory only gives File an absolute path to split; nothing on disk is touched.
    // "kick.wav" with 2 becomes "kick (2).wav".
    const juce::File f (juce::File::getCurrentWorkingDirectory().getChildFile (fileName));
    return f.getFileNameWithoutExtension() + " (" + juce::String (n) + ")" + f.getFileExtension();
}

bool fileHoldsBytes (const juce::File& f, const juce::MemoryBlock& bytes)
{
    // Comparing sizes first spares reading a file that cannot match, and the same size then bounds
    // the read below.
    if (! f.existsAsFile() || f.getSize() != (juce::int64) bytes.getSize())
        return false;
    juce::MemoryBlock existing;
    juce::String error;
    return zibro::safeio::readUntrustedFile (f, (std::int64_t) bytes.getSize(), existing, error) && existing == bytes;
}

juce::String sourceKey (const juce::File& source)
{
    // Tells one source from another without reading its samples. The text is stored in the key
    // file and compared whole, so a change to its form makes every earlier reversed copy look
    // foreign and be rendered again.
    return juce::String (source.getSize()) + " " + juce::String (source.getLastModificationTime().toMilliseconds());
}
} // namespace

// Takes the devices in document order, so plug-ins and built-in effects keep their order within
// their own lists. A trackIndex of -1 means the master. track may be null; built-in devices are
// then reported instead of added.
void ImportRun::importDevices (const juce::XmlElement& channel, int trackIndex, Track* track, bool isGroup,
                               const juce::String& ownerName)
{
    const auto* devices = channel.getChildByName ("Devices");
    if (devices == nullptr)
        return;
    const auto place = isGroup ? "group " + quoted (ownerName)
                               : (trackIndex == -1 ? juce::String ("master") : quoted (ownerName));
    for (auto* d = devices->getFirstChildElement(); d != nullptr; d = d->getNextElement())
    {
        if (d->isTextElement())
            continue;
        const auto tag = d->getTagName();
        const auto role = d->getStringAttribute ("deviceRole");
        const auto name = d->getStringAttribute ("deviceName");
        // An Enabled child, when present, replaces what "loaded" said: loaded="false" with Enabled
        // value="true" ends up not bypassed. With neither given, the device is on.
        bool off = d->getStringAttribute ("loaded") == "false";
        if (auto* enabled = d->getChildByName ("Enabled"))
            off = enabled->getStringAttribute ("value") == "false";

        if (isHostedPluginTag (tag))
        {
            // Decided before the state is read, so a dropped note effect takes nothing from the
            // archive's byte budget.
            if (role == "noteFX")
            {
                ++tally.noteFxDropped;
                addDropped ("note-FX " + quoted (name) + " on " + quoted (ownerName) + " (no note-FX chain)");
                continue;
            }
            Result::PluginRef ref;
            ref.trackIndex = trackIndex;
            ref.isInstrument = role == "instrument";
            ref.format = tag;
            ref.deviceId = d->getStringAttribute ("deviceID");
            ref.deviceName = name;
            ref.deviceVendor = d->getStringAttribute ("deviceVendor");
            // A state that is absent or cannot be read leaves ref.state empty; the plug-in
            // reference is still kept.
            if (auto* state = d->getChildByName ("State"))
                if (const auto path = state->getStringAttribute ("path"); path.isNotEmpty())
                    ref.state = archive.read (path);
            ref.bypassed = off;
            if (isGroup)
                addDropped (tag + " " + quoted (name) + " on group " + quoted (ownerName)
                                  + " (no group-bus routing yet " + juce::String::fromUTF8 (emDash)
                                  + " re-add on a track or master)");
            else if (trackIndex == -1)
                result.masterPlugins.push_back (std::move (ref));
            else
                result.plugins.push_back (std::move (ref));
        }
        else if (tag == "BuiltinDevice")
        {
            // A built-in effect is carried by name alone, so it is rebuilt only from this
            // application's own documents. Its bypass state comes along, the mix is set fully wet,
            // and no parameters are read.
            if (fromOwnApplication && role == "audioFX" && track != nullptr && ! isGroup)
            {
                Track::SerializedEffect fx;
                fx.type = Track::SerializedEffect::typeBuiltIn;
                fx.name = name;
                fx.bypassed = off;
                fx.dryWet = 1.0f;
                track->effectChain.push_back (std::move (fx));
            }
            else
                addDropped ("native device " + quoted (name) + " (" + role + ") on " + place + " (no equivalent "
                                  + juce::String::fromUTF8 (emDash) + " replace manually)");
        }
        else
            addDropped ("device " + tag + " " + quoted (name) + " (" + role + ") on " + place
                              + " (unrecognised device type)");
    }
}

// Writes one archive entry into the media folder and returns the file, or an empty File on
// failure. refusal is set only when the name itself is turned down; with other failures it stays
// empty, and the caller reports the media as missing.
juce::File ImportRun::extractMedia (const juce::String& path, juce::String& refusal)
{
    // Clips that share a path share one file. Without this, each further clip would raise the name
    // count and look for a new numbered name. Only successes are remembered, so a path that failed
    // is tried again by the next clip.
    if (const auto it = extractedMedia.find (path); it != extractedMedia.end())
        return it->second;
    if (mediaFolder == juce::File())
        return {};
    // Only the last part of the archive path is used, so the entry's folders are not recreated. A
    // path such as "audio/" leaves nothing, and the name becomes "media".
    auto fileName = juce::File::createLegalFileName (afterLastSlash (path));
    if (fileName.isEmpty())
        fileName = "media";
    if (isRefusedMediaName (fileName))
    {
        refusal = "unusable file name";
        return {};
    }
    // Read before the folder is created, so an import whose media cannot be read leaves no empty
    // folder behind.
    const auto bytes = archive.read (path);
    if (bytes.getSize() == 0)
        return {};
    mediaFolder.createDirectory();

    const auto baseName = fileName;
    // Counts different paths that end in the same name. "a/kick.wav" takes "kick.wav", and
    // "b/kick.wav" then starts at "kick (2).wav".
    const int n = ++mediaNameCounts[baseName];
    if (n > 1)
        fileName = numberedName (baseName, n);
    // A file already there is kept: reused when it holds these bytes,
    // otherwise the media goes under the next free numbered name.
    auto target = mediaFolder.getChildFile (fileName);
    // The search goes on from the number already tried: with n = 1 and a foreign "kick.wav" in
    // place, the next candidate is "kick (2).wav". A folder of that name also counts as taken,
    // since it never holds the bytes.
    for (int k = n + 1; target.exists() && ! fileHoldsBytes (target, bytes); ++k)
    {
        if (k > maxNameAttempts)
            return {};
        target = mediaFolder.getChildFile (numberedName (baseName, k));
    }
    // A target that exists here already holds the same bytes, so it is neither written again nor
    // listed among the files this run created.
    if (! target.existsAsFile())
    {
        if (! zibro::safeio::writeFileAtomically (target, bytes))
            return {};
        createdFiles.insert (target.getFullPathName());
    }
    extractedMedia[path] = target;
    return target;
}

// The reversed copy beside source, rendered unless a copy made from this
// very source (same size and time) is there already. Copies of another
// source are never replaced: the next free numbered name is taken.
juce::File ImportRun::reversedCopyFor (const juce::File& source, bool& ok)
{
    ok = false;
    // Taken once, before any rendering, so the key written beside a new copy is the one the search
    // compared with.
    const auto key = sourceKey (source);
    const auto base = source.getFileNameWithoutExtension() + ".reversed";
    for (int k = 1; k <= maxNameAttempts; ++k)
    {
        const auto name = k == 1 ? base + ".wav" : base + " (" + juce::String (k) + ").wav";
        const auto copy = source.getSiblingFile (name);
        // For "kick.wav" the first copy is "kick.reversed.wav" and its key file
        // ".kick.reversed.wav.source". Each numbered copy has a key file of its own.
        const auto keyFile = source.getSiblingFile ("." + name + ".source");
        if (copy.exists())
        {
            // A copy whose key file is absent, unreadable or different counts as another source's,
            // and the search moves on to the next number.
            juce::String stored, error;
            if (copy.existsAsFile() && zibro::safeio::readUntrustedTextFile (keyFile, 255, stored, error)
                && stored.trim() == key)
            {
                ok = true;
                return copy;
            }
            continue;
        }
        // A temporary name: never taken for media, removed by a later run if this one dies.
        const auto part = zibro::safeio::createTemporaryBeside (copy);
        if (part == juce::File())
            return {};
        // Rendering goes to the temporary file, and the final name appears only through the move,
        // so a half-written copy is never found under it. The writer is destroyed when
        // renderReversedWav returns, which closes the file before it is moved.
        const bool rendered = renderReversedWav (source, part, limits.maxReversedSamples) && part.getSize() > 0
                              && part.moveFileTo (copy);
        // After a successful move nothing is left under the temporary name and this does nothing;
        // after a failure it clears away the partial render.
        part.deleteFile();
        if (! rendered)
            return {};
        createdFiles.insert (copy.getFullPathName());
        // Written after the copy exists, and its result is not checked: without the key file this
        // run still has its copy, but a later run would not recognise it and would render another.
        zibro::safeio::writeTextAtomically (keyFile, key);
        ok = true;
        return copy;
    }
    return {};
}

bool renderReversedWav (const juce::File& source, const juce::File& target, std::int64_t maxSamples)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto opened = zibro::safeio::openUntrustedAudio (source, formats);
    auto& reader = opened.reader;
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return false;
    const std::int64_t frames = opened.plan.frames;
    const int channels = (int) reader->numChannels;
    // Dividing the limit by the channel count avoids a product of frames and channels that could
    // overflow. The limit therefore counts samples over all channels: a stereo file may have half
    // as many frames as a mono one.
    if (frames <= 0 || frames > maxSamples / channels)
        return false;

    auto out = std::make_unique<juce::FileOutputStream> (target, 32768);
    if (! out->openedOk())
        return false;
    // Depths from 16 to 32 bits are kept; others, such as 8 bits, are written as 24.
    const int bits = reader->bitsPerSample >= 16 && reader->bitsPerSample <= 32 ? (int) reader->bitsPerSample : 24;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (out.get(), reader->sampleRate, (unsigned int) channels, bits, {}, 0));
    // When no writer is made, out still owns the stream and closes it. Releasing it before this
    // check would leak it.
    if (writer == nullptr)
        return false;
    out.release(); // the writer owns the stream now

    // A block at a time from the end: memory stays small however long the media.
    constexpr int blockFrames = 1 << 16;
    juce::AudioBuffer<float> block (channels, blockFrames);
    // Blocks are read from the end towards the start, and each is reversed in itself, which
    // together reverses the whole. With 150000 frames the reads start at 84464, 18928 and 0, the
    // last one only 18928 frames long.
    for (std::int64_t end = frames; end > 0;)
    {
        const int n = (int) std::min<std::int64_t> (blockFrames, end);
        const std::int64_t start = end - n;
        if (! reader->read (&block, 0, n, start, true, true))
            return false;
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* s = block.getWritePointer (ch);
            std::reverse (s, s + n);
        }
        if (! writer->writeFromAudioSampleBuffer (block, 0, n))
            return false;
        end = start;
    }
    return writer->flush();
}

// Extracts the clip's media, reads the direction of its warp, cuts the clip to the window and
// places it on the track. Positions and fades are in beats; the offset into the media is in
// seconds. playStart is the content time at which the clip begins to play.
void ImportRun::importAudioClip (const juce::XmlElement& warps, int trackIndex, double clipStart, double duration,
                                 double playStart, bool looped, double windowStart, double windowEnd,
                                 const juce::String& name, double fadeIn, double fadeOut)
{
    if (trackIndex < 0 || trackIndex >= (int) tracks.size())
        return;
    const auto* audio = warps.getChildByName ("Audio");
    if (audio == nullptr)
        return;
    const auto* fileElement = audio->getChildByName ("File");
    if (fileElement == nullptr)
        return;
    const auto path = fileElement->getStringAttribute ("path");

    juce::String refusal;
    const auto extracted = extractMedia (path, refusal);
    if (extracted == juce::File())
    {
        if (refusal.isNotEmpty())
            addDropped ("audio clip " + quoted (name) + ": media " + quoted (path) + " refused (" + refusal + ")");
        else
            addDropped ("audio clip " + quoted (name) + ": media " + quoted (path) + " missing from container");
        return;
    }
    if (looped)
        addNote ("audio clip " + quoted (name) + ": loop region not supported on audio (single pass imported)");

    struct WarpPoint
    {
        double time, contentTime;
    };
    std::vector<WarpPoint> points;
    // When the work budget runs out, the points read so far are used and the clip is still
    // imported.
    for (auto* w = warps.getChildByName ("Warp"); w != nullptr; w = w->getNextElementWithTagName ("Warp"))
    {
        if (! spend (1))
            break;
        points.push_back ({ readDouble (*w, "time"), readDouble (*w, "contentTime") });
    }
    auto playFile = extracted;
    bool reversed = false;
    // Only the first and last points decide the direction; those between are not looked at. The
    // small margin keeps rounding between equal content times from counting as backwards.
    if (points.size() >= 2 && points.front().contentTime - 0.000001 > points.back().contentTime)
    {
        reversed = true;
        bool ok = false;
        const auto copy = reversedCopyFor (extracted, ok);
        if (ok)
        {
            playFile = copy;
            ++tally.reversedAudioClips;
        }
        else
            addDropped ("audio clip " + quoted (name) + ": reversed warp (could not pre-render; imported forward)");
    }
    if (points.size() >= 3)
        addNote ("audio clip " + quoted (name) + ": warp markers approximated 1:1");

    // How many beats are cut from the front so that the clip starts neither before the window nor
    // before beat 0. A clip at beat -1 with its window from 0 gets a trim of 1 and starts at 0.
    const double trim = std::max ({ 0.0, windowStart - clipStart, -clipStart });
    const double start = clipStart + trim;
    const double visible = std::min (windowEnd, clipStart + duration) - start;
    // Written as a negation so that a NaN is turned away as well.
    if (! (visible > eps))
        return;

    const double durationSec = readDouble (*audio, "duration");
    const double t0 = points.empty() ? 0.0 : points.front().time;
    const double c0 = points.empty() ? 0.0 : points.front().contentTime;
    // Seconds from the first warp point to the first audible beat, at the single tempo bpm. With
    // no trim, a playStart of 2, t0 at 0 and 120 bpm, this is 1 second.
    const double a = (trim + playStart - t0) * 60.0 / bpm;
    double offset = 0.0;
    // In a reversed copy, source second x lies at durationSec - x. With a duration of 10, c0 of 8
    // and a of 1, the clip starts at source second 7, which is second 3 of the copy. Without a
    // stated duration the position cannot be mirrored, and a alone is used. Offsets never go below
    // 0.
    if (! reversed)
        offset = std::max (c0 + a, 0.0);
    else if (durationSec > 0.0)
        offset = std::max (durationSec - (c0 - a), 0.0);
    else
        offset = std::max (a, 0.0);

    Clip clip;
    clip.id = nextClipId++;
    clip.trackId = trackIndex;
    clip.kind = Clip::kindAudio;
    if (name.isNotEmpty())
        clip.name = name;
    else
    {
        // An unnamed clip takes its file name without the folder and the last extension:
        // "audio/kick.loop.wav" gives "kick.loop".
        const auto tail = afterLastSlash (path);
        clip.name = tail.contains (".") ? tail.upToLastOccurrenceOf (".", false, false) : tail;
    }
    clip.startBeat = (float) start;
    clip.lengthBeats = (float) visible;
    clip.loopCount = 1;
    clip.audioFilePath = playFile.getFullPathName();
    // Stays the extracted file even when the clip plays the reversed copy, so the clip still knows
    // its forward source.
    clip.audioSourceFilePath = extracted.getFullPathName();
    clip.audioOffsetSeconds = (float) std::min (offset, 1.0e9);
    clip.audioVolume = 1.0f;
    clip.audioStretchMode = 0;
    clip.audioSourceDurationSec = (float) std::clamp (durationSec, -1.0e9, 1.0e9);
    clip.videoParams.fadeInBeats = fadeIn > 0.0 ? (float) std::min (fadeIn, 1.0e9) : 0.0f;
    clip.videoParams.fadeOutBeats = fadeOut > 0.0 ? (float) std::min (fadeOut, 1.0e9) : 0.0f;
    tracks[(size_t) trackIndex].clips.push_back (std::move (clip));
    ++tally.audioClips;
}
} // namespace Sonvale::formats::dawproject
