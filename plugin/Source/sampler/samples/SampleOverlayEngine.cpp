#include "sampler/samples/SampleOverlayEngine.h"

#include "model/PitchBend.h"
#include "sampler/samples/RubberBandStretcher.h"
#include "sampler/samples/SampleInterp.h"
#include "sampler/samples/StretchPriming.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zibro::samples
{
namespace
{
constexpr double transportJumpBlocks = 1.5;
// A transport jump: the block starts further from the last one than 1.5
// block lengths, the longer of the two blocks, so a host's short block after
// a full one is not taken for a jump (which restarted stretched notes).
bool isTransportJump (double blockStart, double blockLength, double lastStart, double lastLength) noexcept
{
    return std::abs (blockStart - lastStart) > transportJumpBlocks * std::max (blockLength, lastLength);
}
constexpr double stretchBlockSeconds = 0.1;
constexpr double stretchIntervalSeconds = 0.04;
constexpr int stretchInputHeadroom = 8; // input frames per output frame the scratch holds
constexpr int maxPrimedSpeed = 4;
// Output lag that absorbs the stretcher's bursts: at half speed 4096 frames
// ran dry for a moment early in a note.
constexpr int voiceStretchReserve = 5120;

// Keeps `item` alive on the message thread until no one else holds it.
template <typename T>
void sweep (std::vector<std::shared_ptr<T>>& retired)
{
    retired.erase (std::remove_if (retired.begin(), retired.end(), [] (const auto& p) { return p == nullptr || p.use_count() <= 1; }),
                   retired.end());
}

// `step`: source frames per output frame; reads faster than the source are
// band-limited to the output rate.
inline float readChannel (const float* data, int len, double pos, double step) noexcept
{
    return ZibroSampleInterp::sampleAt (data, len, pos, step);
}
} // namespace

struct SampleOverlayEngine::BlockContext
{
    const Sonvale::Note& note;
    const SampleAssetPool::CachedSample& sample;
    const float* left;
    const float* right;
    int fileLen;
    double fileRate;
    double duration; // fileLen / fileRate

    float* outL;
    float* outR;
    int numSamples;
    double blockStart;
    double sampleRate;
    double bpm;

    double noteStart;
    double noteLength;
    double noteEnd;
    float gain;
    double rate;
    float baseOffset;
    bool hasBend;
    bool hasVibrato;
    bool hasFades;
    double startFrame;

    bool looping;
    double loopSec;
    int64_t loopFrames;
    bool crossfade;
    double crossfadeSec;

    bool* mixed;

    double loopTime (double elapsed) const noexcept { return looping ? std::fmod (elapsed, loopSec) : elapsed; }

    float positionInNote (double elapsed) const noexcept
    {
        return static_cast<float> (std::clamp (elapsed / noteLength, 0.0, 1.0));
    }

    float fadeAt (float u) const noexcept { return hasFades ? note.evaluateFadeGain (u) : 1.0f; }

    float semitonesAt (float u) const noexcept
    {
        float s = baseOffset;
        if (hasBend)
            s += Sonvale::interpolatePitchBend (note.pitchBendPoints, u, 0.0f);
        if (hasVibrato)
            s += note.details().vibrato.evaluate (u, static_cast<float> (noteLength));
        return s;
    }

    // Loop crossfade at this frame: the main weight, and the tail's source
    // position in seconds when a tail sounds (negative = none).
    void crossfadeAt (double elapsed, double lt, float& mainWeight, float& tailWeight, double& tailPosSec) const noexcept
    {
        mainWeight = 1.0f;
        tailWeight = 0.0f;
        tailPosSec = -1.0;
        if (! crossfade || elapsed < loopSec - 0.001 || lt >= crossfadeSec)
            return;
        mainWeight = static_cast<float> (lt / crossfadeSec);
        tailWeight = 1.0f - mainWeight;
        double pos = (lt + loopSec) * rate + note.details().sampleOffsetSec;
        if (pos >= duration && duration > 0.0)
            pos = std::fmod (pos, duration);
        tailPosSec = pos;
    }

    void addTail (int k, double tailPosSec, float tailWeight, float weight) const noexcept
    {
        if (tailWeight <= 0.001f || tailPosSec < 0.0)
            return;
        const double p = tailPosSec * fileRate;
        const auto idx = static_cast<int64_t> (p);
        if (idx < 0 || idx >= fileLen)
            return;
        const float w = weight * tailWeight;
        const double step = rate * fileRate / sampleRate;
        outL[k] += readChannel (left, fileLen, p, step) * w;
        outR[k] += readChannel (right, fileLen, p, step) * w;
    }
};

SampleOverlayEngine::SampleOverlayEngine (SampleAssetPool* p) : SampleOverlayEngine (p, Limits {})
{
}

SampleOverlayEngine::SampleOverlayEngine (SampleAssetPool* p, Limits l) : pool (p), limits (l)
{
    limits.maxVoices = std::max (limits.maxVoices, 1);
    limits.maxStretchVoices = std::max (limits.maxStretchVoices, 0);
    limits.maxPreviews = std::max (limits.maxPreviews, 1);
    ZibroSampleInterp::warmUp();
    voices.resize (static_cast<size_t> (limits.maxVoices));
    previews.reserve (static_cast<size_t> (limits.maxPreviews));
    freeStretchers.reserve (static_cast<size_t> (limits.maxStretchVoices));
}

SampleOverlayEngine::~SampleOverlayEngine() = default;

void SampleOverlayEngine::prepare (double sampleRate, int maxBlock)
{
    if (! (sampleRate > 0.0) || maxBlock <= 0)
        return;
    {
        SpinLockGuard g (voiceLock);
        for (auto& v : voices)
            v = VoiceState {};
    }
    preparedRate = sampleRate;
    preparedBlock = maxBlock;

    const auto block = static_cast<size_t> (maxBlock);
    stretchInL.assign (block * stretchInputHeadroom, 0.0f);
    stretchInR.assign (block * stretchInputHeadroom, 0.0f);
    stretchOutL.assign (block, 0.0f);
    stretchOutR.assign (block, 0.0f);
    const int blockLen = static_cast<int> (stretchBlockSeconds * sampleRate);
    const int interval = static_cast<int> (stretchIntervalSeconds * sampleRate);
    stretchers.clear();
    freeStretchers.clear();
    int latency = 0;
    for (int i = 0; i < limits.maxStretchVoices; ++i)
    {
        // The finer engine: the cheaper one misses the pitch by up to ~25
        // cents, too much for tuned notes.
        auto s = std::make_unique<RubberBandStretch> (sampleRate, RubberBandStretch::Quality::finer, voiceStretchReserve);
        if (! s->configure (2, blockLen, interval, maxBlock * stretchInputHeadroom))
            break;
        latency = std::max (latency, s->outputLatency());
        stretchers.push_back (std::move (s));
        freeStretchers.push_back (i);
    }
    // History long enough to fill the stretcher's latency at up to 4x speed,
    // and an analysis block before it.
    seekFrames = blockLen + interval;
    const auto seekCapacity = static_cast<size_t> (latency * maxPrimedSpeed + seekFrames);
    seekL.assign (seekCapacity, 0.0f);
    seekR.assign (seekCapacity, 0.0f);
}

void SampleOverlayEngine::setFrequencyProvider (FrequencyProvider provider)
{
    std::shared_ptr<const FrequencyProvider> next;
    if (provider)
        next = std::make_shared<const FrequencyProvider> (std::move (provider));
    {
        SpinLockGuard g (providerLock);
        std::swap (frequencyProvider, next);
    }
    if (next != nullptr)
        retiredProviders.push_back (std::move (next));
    releaseRetired();
}

void SampleOverlayEngine::ensureSamplesLoaded (const std::vector<Sonvale::Note>& notes)
{
    if (pool == nullptr)
        return;
    auto map = std::make_shared<SampleMap>();
    for (const auto& n : notes)
    {
        if (n.details().samplePath.isEmpty() || map->count (n.details().samplePath) != 0)
            continue;
        if (auto s = pool->acquire (n.details().samplePath))
            map->emplace (n.details().samplePath, std::move (s));
    }
    std::shared_ptr<const SampleMap> next = std::move (map);
    {
        SpinLockGuard g (samplesLock);
        std::swap (loadedSamples, next);
    }
    if (next != nullptr)
        retiredMaps.push_back (std::move (next));
    releaseRetired();
}

void SampleOverlayEngine::releaseRetired()
{
    sweep (retiredMaps);
    sweep (retiredProviders);
    SpinLockGuard g (previewLock);
    previews.erase (std::remove_if (previews.begin(), previews.end(), [] (const SamplePreview& p) { return ! p.active; }),
                    previews.end());
}

float SampleOverlayEngine::playbackRateFor (const Sonvale::Note& note, double durationSec, double bpm) noexcept
{
    float rate = note.details().samplePlaybackRate;
    const double rest = durationSec - note.details().sampleOffsetSec;
    if (note.details().sampleSyncBeats > 0.0f && bpm > 0.0 && rest > 0.0)
        rate = static_cast<float> (rest / (static_cast<double> (note.details().sampleSyncBeats) * 60.0 / bpm));
    return rate;
}

SampleOverlayEngine::VoiceState* SampleOverlayEngine::findVoice (int32_t noteId) noexcept
{
    for (auto& v : voices)
        if (v.inUse && v.noteId == noteId)
            return &v;
    return nullptr;
}

SampleOverlayEngine::VoiceState* SampleOverlayEngine::findOrCreateVoice (int32_t noteId) noexcept
{
    if (auto* v = findVoice (noteId))
        return v;
    for (auto& v : voices)
        if (! v.inUse)
        {
            v = VoiceState {};
            v.inUse = true;
            v.noteId = noteId;
            v.touched = mixCounter;
            return &v;
        }
    return nullptr; // every slot taken: the note stays silent
}

void SampleOverlayEngine::eraseVoice (VoiceState& v) noexcept
{
    if (v.stretcher >= 0 && freeStretchers.size() < freeStretchers.capacity())
        freeStretchers.push_back (v.stretcher);
    v = VoiceState {};
}

int SampleOverlayEngine::activeVoiceCount() const noexcept
{
    return static_cast<int> (std::count_if (voices.begin(), voices.end(), [] (const VoiceState& v) { return v.inUse; }));
}

bool SampleOverlayEngine::mixSampleOverlays (const std::vector<Sonvale::Note>& notes, float* outL, float* outR,
                                             int numSamples, double blockStartSec, double sampleRate, double bpm,
                                             const float* gains, int trackIndex, const juce::String* pathFilter,
                                             const NotePredicate& skipNote,
                                             const std::vector<std::size_t>* onlyNotes) noexcept
{
    if (notes.empty() || outL == nullptr || outR == nullptr || numSamples <= 0 || ! (sampleRate > 0.0))
        return false;

    std::shared_ptr<const SampleMap> samples;
    if (! samplesLock.tryLock())
        return false;
    samples = loadedSamples;
    samplesLock.unlock();
    if (samples == nullptr || samples->empty())
        return false;

    std::shared_ptr<const FrequencyProvider> provider;
    if (providerLock.tryLock())
    {
        provider = frequencyProvider;
        providerLock.unlock();
    }
    const bool hasProvider = provider != nullptr && static_cast<bool> (*provider);

    const double secondsPerBeat = bpm > 1.0 ? 60.0 / bpm : 60.0;
    const double blockLength = numSamples / sampleRate;
    bool mixed = false;
    const uint64_t call = ++mixCounter;

    auto passesStructure = [&] (const Sonvale::Note& n) {
        if (n.details().samplePath.isEmpty() || n.muted)
            return false;
        if (trackIndex >= 0 && n.trackId != trackIndex)
            return false;
        if (pathFilter != nullptr && n.details().samplePath != *pathFilter)
            return false;
        return true;
    };

    const std::size_t candidates = onlyNotes != nullptr ? onlyNotes->size() : notes.size();
    auto candidate = [&] (std::size_t c) -> const Sonvale::Note* {
        const std::size_t at = onlyNotes != nullptr ? (*onlyNotes)[c] : c;
        return at < notes.size() ? &notes[at] : nullptr;
    };

    for (std::size_t c = 0; c < candidates; ++c)
    {
        const auto* candidateNote = candidate (c);
        if (candidateNote == nullptr)
            continue;
        const auto& note = *candidateNote;
        if (! passesStructure (note) || note.details().sampleMode == 2)
            continue;
        if (skipNote && skipNote (note.id))
            continue;
        const auto found = samples->find (note.details().samplePath);
        if (found == samples->end() || found->second == nullptr || found->second->numFrames() <= 0)
            continue;
        const auto& sample = *found->second;

        const double noteStart = note.startBeat * secondsPerBeat;
        const double noteLength = note.lengthBeats * secondsPerBeat;
        const double noteEnd = noteStart + noteLength;
        if (! (blockStartSec < noteEnd && noteStart < blockStartSec + blockLength) || ! (noteLength > 0.0))
            continue;

        {
            SpinLockGuard g (voiceLock);
            if (auto* v = findVoice (note.id))
                v->touched = call;
        }

        const int slot = trackIndex < 0 ? std::clamp (note.trackId, 0, numTrackSlots - 1) : 0;
        const float trackGain = gains != nullptr ? gains[slot] : 1.0f;
        const float gain = static_cast<float> (note.velocity) / 127.0f * trackGain;
        const double fileRate = static_cast<double> (sample.sampleRate);
        const int fileLen = sample.numFrames();
        const double duration = fileRate > 0.0 ? fileLen / fileRate : 0.0;
        const double rate = playbackRateFor (note, sample.duration, bpm);

        float referenceShift = 0.0f;
        if (note.details().sampleReferencePitch >= 0 && note.details().sampleReferencePitch != note.midiNote)
            referenceShift = static_cast<float> (note.midiNote - note.details().sampleReferencePitch);
        float frequencyOffset = 0.0f;
        if (hasProvider)
        {
            const float f = (*provider) (note.id);
            if (f > 0.0f && std::isfinite (f))
                frequencyOffset = static_cast<float> (
                    12.0 * std::log2 (f / (440.0 * std::exp2 ((note.midiNote - 69) / 12.0))));
        }
        float baseOffset = frequencyOffset + referenceShift;
        if (! hasProvider)
            baseOffset += note.centsOffset / 100.0f;

        const bool hasBend = ! note.pitchBendPoints.empty();
        const bool hasVibrato = note.details().vibrato.length > 0.0f;
        const bool pitchMoves = hasBend || hasVibrato || std::abs (note.centsOffset) > 0.01f
                                || std::abs (frequencyOffset) > 0.01f || std::abs (referenceShift) > 0.01f;

        const double startFrame = std::trunc (note.details().sampleOffsetSec * fileRate);
        const bool looping = note.sampleLoop && note.details().sampleLoopLengthBeats > 0.0f && bpm > 0.0;
        const double loopSec = looping ? note.details().sampleLoopLengthBeats * 60.0 / bpm : 0.0;
        int64_t loopFrames = 1;
        if (looping)
            loopFrames = std::max<int64_t> (1, std::min<int64_t> (static_cast<int64_t> (fileLen - startFrame),
                                                                  static_cast<int64_t> (rate * loopSec * fileRate)));
        const bool crossfade = looping && note.details().sampleLoopCrossfadeBeats > 0.0f;
        const double crossfadeSec = crossfade ? std::min (note.details().sampleLoopCrossfadeBeats * 60.0 / bpm, loopSec) : 0.0;

        const auto& audio = sample.audio;
        const float* left = audio.getReadPointer (0);
        const float* right = audio.getNumChannels() > 1 ? audio.getReadPointer (1) : left;

        const BlockContext b { note,      sample,     left,      right,      fileLen,     fileRate,      duration,
                               outL,      outR,       numSamples, blockStartSec, sampleRate, bpm,
                               noteStart, noteLength, noteEnd,   gain,       rate,        baseOffset,    hasBend,
                               hasVibrato, note.fadeInBeats > 0.0f || note.fadeOutBeats > 0.0f, startFrame,
                               looping,   loopSec,    loopFrames, crossfade, crossfadeSec, &mixed };

        if (note.details().sampleMode == 1)
            renderStretch (b);
        else if (pitchMoves)
            renderPitchFollowing (b);
        else
            renderPlain (b);
    }

    // Retire the voices of candidates that did not sound in this call.
    const bool filtered = trackIndex >= 0 || pathFilter != nullptr;
    {
        SpinLockGuard g (voiceLock);
        for (auto& v : voices)
        {
            if (! v.inUse || v.touched == call)
                continue;
            bool retire = ! filtered;
            for (std::size_t c = 0; filtered && c < candidates && ! retire; ++c)
                if (const auto* n = candidate (c); n != nullptr && n->id == v.noteId && passesStructure (*n))
                    retire = true;
            if (retire)
                eraseVoice (v);
        }
    }
    return mixed;
}

void SampleOverlayEngine::renderPlain (const BlockContext& b) noexcept
{
    const double plainStep = b.rate * b.fileRate / b.sampleRate;
    for (int k = 0; k < b.numSamples; ++k)
    {
        const double t = k / b.sampleRate + b.blockStart;
        if (t < b.noteStart || t >= b.noteEnd)
            continue;
        const double elapsed = t - b.noteStart;
        const double lt = b.loopTime (elapsed);
        const double p = (b.rate * lt + b.note.details().sampleOffsetSec) * b.fileRate;
        const auto idx = static_cast<int64_t> (p);
        if (idx < 0 || idx >= b.fileLen)
            continue;
        const float weight = b.gain * b.fadeAt (b.positionInNote (elapsed));
        float mainWeight, tailWeight;
        double tailPos;
        b.crossfadeAt (elapsed, lt, mainWeight, tailWeight, tailPos);
        b.outL[k] += readChannel (b.left, b.fileLen, p, plainStep) * weight * mainWeight;
        b.outR[k] += readChannel (b.right, b.fileLen, p, plainStep) * weight * mainWeight;
        b.addTail (k, tailPos, tailWeight, weight);
        *b.mixed = true;
    }
}

void SampleOverlayEngine::renderPitchFollowing (const BlockContext& b) noexcept
{
    const double blockElapsed = std::max (b.blockStart - b.noteStart, 0.0);
    const double blockLength = b.numSamples / b.sampleRate;
    auto derived = [&] { return (b.rate * b.loopTime (blockElapsed) + b.note.details().sampleOffsetSec) * b.fileRate; };

    double p = 0.0;
    double lastStart = b.blockStart, lastLength = blockLength;
    int32_t iteration = -1;
    {
        SpinLockGuard g (voiceLock);
        const auto* v = findVoice (b.note.id);
        if (v != nullptr && v->active)
        {
            p = v->readPosition;
            lastStart = v->lastBlockStartSec;
            lastLength = v->lastBlockLengthSec;
            iteration = v->loopIteration;
        }
        else
            p = derived();
    }

    int32_t currentPass = iteration;
    if (b.looping)
    {
        currentPass = static_cast<int32_t> (blockElapsed / b.loopSec);
        if (currentPass != iteration)
            p = derived();
    }
    if (isTransportJump (b.blockStart, blockLength, lastStart, lastLength))
        p = derived();

    const double step = b.fileRate / b.sampleRate;
    for (int k = 0; k < b.numSamples; ++k)
    {
        const double t = k / b.sampleRate + b.blockStart;
        if (t < b.noteStart || t >= b.noteEnd)
            continue;
        const double elapsed = t - b.noteStart;
        const float u = b.positionInNote (elapsed);
        const float s = b.semitonesAt (u);
        const double increment = std::exp2 (s / 12.0) * b.rate * step;
        const auto idx = static_cast<int64_t> (p);
        if (idx >= 0 && idx < b.fileLen)
        {
            const double lt = b.loopTime (elapsed);
            const float weight = b.gain * b.fadeAt (u);
            float mainWeight, tailWeight;
            double tailPos;
            b.crossfadeAt (elapsed, lt, mainWeight, tailWeight, tailPos);
            b.outL[k] += readChannel (b.left, b.fileLen, p, increment) * weight * mainWeight;
            b.outR[k] += readChannel (b.right, b.fileLen, p, increment) * weight * mainWeight;
            b.addTail (k, tailPos, tailWeight, weight);
            *b.mixed = true;
        }
        p += increment;
    }

    SpinLockGuard g (voiceLock);
    if (auto* v = findOrCreateVoice (b.note.id))
    {
        v->readPosition = p;
        v->lastBlockStartSec = b.blockStart;
        v->lastBlockLengthSec = blockLength;
        if (b.looping)
            v->loopIteration = currentPass;
        v->active = true;
        v->touched = mixCounter;
    }
}

void SampleOverlayEngine::renderStretch (const BlockContext& b) noexcept
{
    const double blockElapsed = std::max (b.blockStart - b.noteStart, 0.0);
    const double blockLength = b.numSamples / b.sampleRate;
    const float u0 = b.positionInNote (blockElapsed);
    const float s = b.semitonesAt (u0);
    const int32_t currentPass = b.looping ? static_cast<int32_t> (blockElapsed / b.loopSec) : -1;
    const double loopEnd = b.startFrame + static_cast<double> (b.loopFrames);

    VoiceState* v = nullptr;
    {
        SpinLockGuard g (voiceLock);
        v = findOrCreateVoice (b.note.id);
        if (v != nullptr)
            v->touched = mixCounter;
    }
    if (v == nullptr)
        return;

    // The stretcher comes from the pool made in prepare(); none left = silent.
    if (v->stretcher < 0)
    {
        if (freeStretchers.empty())
            return;
        v->stretcher = freeStretchers.back();
        freeStretchers.pop_back();
        v->stretcherConfigured = false;
    }
    Stretcher& st = *stretchers[static_cast<size_t> (v->stretcher)];
    const double fileStep = b.fileRate / b.sampleRate;
    const int latency = st.outputLatencyFor (b.rate);
    const double latencyFrames = static_cast<double> (latency) * b.rate * fileStep;

    auto derivedPosition = [&] {
        double pos = (b.rate * b.loopTime (blockElapsed) + b.note.details().sampleOffsetSec) * b.fileRate + latencyFrames;
        if (b.looping)
            while (pos >= loopEnd)
                pos -= static_cast<double> (b.loopFrames);
        return pos;
    };

    const bool jumped = v->active && isTransportJump (b.blockStart, blockLength, v->lastBlockStartSec, v->lastBlockLengthSec);
    if (! v->stretcherConfigured || jumped)
    {
        st.setTransposeFactor (std::exp2 (s / 12.0));
        v->stretcherConfigured = true;
        v->lastTransposeSemitones = s;
        v->readPosition = derivedPosition();
        v->inputFraction = 0.0;
        v->loopIteration = currentPass;

        // History up to the read position, read at the stream's input rate,
        // long enough that the stretcher's latency and a whole analysis block
        // before the first output are filled with audio; before the file's
        // start, its opening reflected where that is clean (StretchPriming).
        const int n = static_cast<int> (std::min<double> (
            static_cast<double> (seekL.size()),
            std::ceil (latency * b.rate) + seekFrames));
        const int span = static_cast<int> (std::ceil (n * fileStep));
        const bool reflectL = reflectsCleanly (b.left, b.fileLen, span);
        const bool reflectR = reflectsCleanly (b.right, b.fileLen, span);
        auto historyAt = [&] (const float* data, bool reflect, double pos) {
            if (pos >= 0.0)
                return readChannel (data, b.fileLen, pos, fileStep);
            if (! reflect || -pos >= b.fileLen)
                return 0.0f;
            return reflectedBefore (data[0], readChannel (data, b.fileLen, -pos, fileStep));
        };
        for (int i = 0; i < n; ++i)
        {
            double pos = v->readPosition - static_cast<double> (n - i) * fileStep;
            if (b.looping)
            {
                const double span = static_cast<double> (b.loopFrames);
                const double limit = std::min (static_cast<double> (b.fileLen), loopEnd);
                while (pos < b.startFrame && pos + span <= limit)
                    pos += span;
                if (pos >= limit)
                    pos = b.startFrame + std::fmod (pos - b.startFrame, span);
            }
            seekL[static_cast<size_t> (i)] = historyAt (b.left, reflectL, pos);
            seekR[static_cast<size_t> (i)] = historyAt (b.right, reflectR, pos);
        }
        const float* hist[2] = { seekL.data(), seekR.data() };
        st.seek (hist, n, b.rate);
    }
    else if (b.looping && (currentPass != v->loopIteration || v->readPosition >= b.fileLen))
    {
        v->readPosition = derivedPosition();
        v->inputFraction = 0.0;
        v->loopIteration = currentPass;
    }
    else if (std::abs (s - v->lastTransposeSemitones) > 0.01f)
    {
        st.setTransposeFactor (std::exp2 (s / 12.0));
        v->lastTransposeSemitones = s;
    }

    int first = 0;
    if (b.noteStart > b.blockStart)
        first = static_cast<int> ((b.noteStart - b.blockStart) * b.sampleRate);
    int end = b.numSamples;
    if (b.noteEnd < b.blockStart + blockLength)
        end = static_cast<int> ((b.noteEnd - b.blockStart) * b.sampleRate);
    end = std::min (end, b.numSamples);
    if (end - first <= 0)
        return;

    // Split long blocks so each piece fits the prepared scratch.
    const int inCapacity = static_cast<int> (stretchInL.size());
    const int outCapacity = static_cast<int> (stretchOutL.size());
    const double inPerOut = std::max (b.rate, 1e-9) * fileStep;
    const int maxPiece = std::max (1, std::min (outCapacity, static_cast<int> ((inCapacity - 2) / (inPerOut + 1e-9))));

    for (int pieceStart = first; pieceStart < end;)
    {
        const int count = std::min (maxPiece, end - pieceStart);
        const double x = static_cast<double> (count) * b.rate * fileStep + v->inputFraction;
        int m = static_cast<int> (x);
        v->inputFraction = x - m;
        m = std::clamp (m, 1, inCapacity);
        for (int i = 0; i < m; ++i)
        {
            stretchInL[static_cast<size_t> (i)] = readChannel (b.left, b.fileLen, v->readPosition, fileStep);
            stretchInR[static_cast<size_t> (i)] = readChannel (b.right, b.fileLen, v->readPosition, fileStep);
            v->readPosition += fileStep;
        }
        const float* in[2] = { stretchInL.data(), stretchInR.data() };
        float* out[2] = { stretchOutL.data(), stretchOutR.data() };
        st.process (in, m, out, count);
        for (int i = 0; i < count; ++i)
        {
            const int k = pieceStart + i;
            const double elapsed = k / b.sampleRate + b.blockStart - b.noteStart;
            const float weight = b.fadeAt (b.positionInNote (elapsed)) * b.gain;
            b.outL[k] += stretchOutL[static_cast<size_t> (i)] * weight;
            b.outR[k] += stretchOutR[static_cast<size_t> (i)] * weight;
        }
        pieceStart += count;
    }

    v->active = true;
    v->lastBlockStartSec = b.blockStart;
    v->lastBlockLengthSec = blockLength;
    *b.mixed = true;
}

void SampleOverlayEngine::triggerPreview (const Sonvale::Note& note, float frequencyHz, double sampleRate, double bpm,
                                          int gainSlot)
{
    if (note.details().samplePath.isEmpty() || ! (sampleRate > 0.0))
        return;
    SamplePtr sample;
    {
        SpinLockGuard g (samplesLock);
        if (loadedSamples != nullptr)
            if (auto it = loadedSamples->find (note.details().samplePath); it != loadedSamples->end())
                sample = it->second;
    }
    if (sample == nullptr || sample->numFrames() <= 0)
        return;

    const double rate = playbackRateFor (note, sample->duration, bpm);
    double semitones = 0.0;
    if (note.details().sampleMode == 2)
    {
        if (note.details().originalDetectedPitch >= 0 && note.details().originalDetectedPitch != note.midiNote)
            semitones = note.midiNote - note.details().originalDetectedPitch;
    }
    else
    {
        if (note.details().sampleReferencePitch >= 0 && note.details().sampleReferencePitch != note.midiNote)
            semitones = note.midiNote - note.details().sampleReferencePitch;
        if (frequencyHz > 0.0f)
            semitones += 12.0 * std::log2 (frequencyHz / (440.0 * std::exp2 ((note.midiNote - 69) / 12.0)));
    }

    SamplePreview preview;
    preview.noteId = note.id;
    preview.trackId = note.trackId;
    preview.gainSlot = gainSlot;
    const double fileRate = sample->sampleRate;
    preview.position = fileRate * note.details().sampleOffsetSec;
    preview.increment = rate * std::exp2 (semitones / 12.0) * fileRate / sampleRate;
    preview.gain = static_cast<float> (note.velocity) / 127.0f;
    preview.active = true;
    preview.sample = std::move (sample);

    SpinLockGuard g (previewLock);
    for (auto& p : previews)
        if (p.noteId == note.id)
            p.active = false;
    previews.erase (std::remove_if (previews.begin(), previews.end(), [] (const SamplePreview& p) { return ! p.active; }),
                    previews.end());
    if (previews.size() >= previews.capacity())
        previews.erase (previews.begin()); // the oldest audition gives way
    previews.push_back (std::move (preview));
}

void SampleOverlayEngine::mixPreviewSamples (float* outL, float* outR, int numSamples, const float* trackGains,
                                             const float* trackPans) noexcept
{
    if (outL == nullptr || outR == nullptr || numSamples <= 0 || ! previewLock.tryLock())
        return;
    for (auto& p : previews)
    {
        if (! p.active || p.sample == nullptr)
            continue;
        const int slot = p.gainSlot < 0 ? std::clamp (p.trackId, 0, numTrackSlots - 1) : std::min (p.gainSlot, numTrackSlots - 1);
        const float g = (trackGains != nullptr ? trackGains[slot] : 1.0f) * p.gain;
        float gl = g * 0.70710677f;
        float gr = g * 0.70710677f;
        if (trackPans != nullptr)
        {
            const float angle = (1.0f + trackPans[slot]) * 0.25f * std::numbers::pi_v<float>;
            gl = g * std::cos (angle);
            gr = g * std::sin (angle);
        }
        const auto& audio = p.sample->audio;
        const int len = audio.getNumSamples();
        const float* l = audio.getReadPointer (0);
        const float* r = audio.getNumChannels() > 1 ? audio.getReadPointer (1) : l;
        for (int k = 0; k < numSamples; ++k)
        {
            const auto idx = static_cast<int64_t> (p.position);
            if (idx < 0 || idx >= len)
            {
                // Finished: the sample reference is dropped later on the message thread.
                p.active = false;
                break;
            }
            outL[k] += readChannel (l, len, p.position, p.increment) * gl;
            outR[k] += readChannel (r, len, p.position, p.increment) * gr;
            p.position += p.increment;
        }
    }
    previewLock.unlock();
}

bool SampleOverlayEngine::hasActivePreviews() noexcept
{
    if (! previewLock.tryLock())
        return false;
    const bool any = std::any_of (previews.begin(), previews.end(), [] (const SamplePreview& p) { return p.active; });
    previewLock.unlock();
    return any;
}

void SampleOverlayEngine::stopAllPreviews()
{
    {
        SpinLockGuard g (previewLock);
        for (auto& p : previews)
            p.active = false;
    }
    releaseRetired();
}
} // namespace zibro::samples
