/*
 * Plays a parsed SoundFont bank: loads it, keeps per-channel MIDI state, turns notes into voices
 * from a fixed pool and mixes them into a float buffer. A note selects regions of its channel's
 * preset, and each matching region claims one voice; channel changes are stored in the channel
 * and, where pitch is concerned, pushed to the voices already sounding there. Rendering hands the
 * playing voices in pool order to a lane renderer that works on several at once. The voices,
 * channels and render context are shared by these methods without locking, so calls on one player
 * must not overlap.
 */
#include "sampler/sf2/Sf2Player.h"

#include "sampler/sf2/Sf2Interpolation.h"
#include "sampler/sf2/Sf2Parser.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sf2
{
std::unique_ptr<Player> Player::loadFile (const std::string& path, std::string* error)
{
    auto fail = [error] (const char* why) -> std::unique_ptr<Player> {
        if (error != nullptr)
            *error = why;
        return nullptr;
    };
    const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail ("cannot open file");
    // The lower bound is the 12 bytes of a RIFF header. The upper bound is the largest 32-bit
    // chunk size plus the 8 bytes of tag and size that the field does not count.
    struct stat st {};
    // Only regular files within the RIFF limit: a folder opens too, with a meaningless size.
    if (::fstat (fd, &st) != 0 || ! S_ISREG (st.st_mode) || st.st_size < 12
        || (std::uint64_t) st.st_size > 0xFFFFFFFFull + 8)
    {
        ::close (fd);
        return fail ("not a SoundFont file");
    }
    const auto size = (std::size_t) st.st_size;
    // The bank is mapped, not copied. 16-bit sample data is read from the file
    // in pieces straight into the pool, so its pages are never mapped in;
    // other sample data (24-bit, SF3) is converted from the map and each
    // converted piece's pages are dropped at once. A load holds little more
    // than the finished pool.
    void* map = ::mmap (nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED)
    {
        // Without a map the whole file is read into memory instead; a short read counts as
        // failure. The vector only has to outlive the parse inside loadMemory.
        std::vector<std::uint8_t> bytes (size);
        const bool ok = ::pread (fd, bytes.data(), size, 0) == (ssize_t) size;
        ::close (fd);
        return ok ? loadMemory (bytes.data(), bytes.size(), error) : fail ("cannot read file");
    }
    ::madvise (map, size, MADV_SEQUENTIAL);
    const auto page = (std::uintptr_t) ::sysconf (_SC_PAGESIZE);
    // The start is rounded up and the end down, so only pages lying wholly inside the range are
    // dropped; an edge page may still hold bytes of a neighbouring stream. With 4096-byte pages,
    // begin 5000 and n 10000 give 8192 to 12288, one page. It captures just the page size by
    // value, so several decoding threads can call it at once.
    auto dropPages = [page] (const std::uint8_t* begin, std::size_t n) {
        const auto first = ((std::uintptr_t) begin + page - 1) / page * page;
        const auto last = ((std::uintptr_t) begin + n) / page * page;
        if (last > first)
            ::madvise ((void*) first, last - first, MADV_DONTNEED);
    };
    // pread takes its own offset, so no shared file position is moved. Short reads continue where
    // they stopped and an interrupted call is retried; an error, or end of file before n bytes,
    // gives false.
    auto readAt = [fd] (std::size_t offset, void* dst, std::size_t n) {
        for (std::size_t done = 0; done < n;)
        {
            const ssize_t got = ::pread (fd, static_cast<char*> (dst) + done, n - done, (off_t) (offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            done += (std::size_t) got;
        }
        return true;
    };
    // Both callbacks use the map or the descriptor, so these are released only once parse has
    // returned. The bank must therefore hold no pointer into the mapped bytes.
    auto data = parse (static_cast<const std::uint8_t*> (map), size, error, dropPages, readAt);
    ::munmap (map, size);
    ::close (fd);
    if (data == nullptr)
        return nullptr;
    return std::make_unique<Player> (std::move (data));
}

std::unique_ptr<Player> Player::loadMemory (const void* bytes, std::size_t size, std::string* error)
{
    auto data = parse (static_cast<const std::uint8_t*> (bytes), size, error);
    if (data == nullptr)
        return nullptr;
    return std::make_unique<Player> (std::move (data));
}

// The bank must not be null: both loaders check before constructing. The context keeps a raw
// pointer into the bank's pool, which stays valid because the player shares ownership of the bank.
Player::Player (std::shared_ptr<const SoundFontData> data) : bank (std::move (data))
{
    // Just one of the two pool pointers is set here: the 16-bit pool when it holds data, otherwise
    // the other one.
    if (! bank->pool16.empty())
        ctx.pool16 = bank->pool16.data();
    else
        ctx.pool = bank->pool.data();
    setOutput (OutputMode::stereoInterleaved, 44100, 0.0f);
    voices.resize (kDefaultVoices);
    // One block for every lane, each wide enough for kSideBySideFrames stereo frames, so rendering
    // never has to allocate.
    laneScratch.resize ((std::size_t) Voice::kLanes * 2 * kSideBySideFrames);
    for (auto& c : channels)
        c = ChannelState {};
    // Each channel starts on the first preset; with an empty bank the channels keep the defaults
    // of ChannelState.
    if (! bank->presets.empty())
        for (int c = 0; c < kChannelCount; ++c)
            channelSetPresetIndex (c, 0);
}

// A sample rate below 1 falls back to 44100. The gain is converted from decibels to a linear
// factor: 0 dB gives 1.0 and -20 dB gives 0.1. Voices already playing are not retuned here.
void Player::setOutput (OutputMode mode, int sampleRate, float globalGainDb) noexcept
{
    ctx.mode = mode;
    ctx.stereo = mode == OutputMode::stereoInterleaved;
    ctx.outputRate = sampleRate < 1 ? 44100.0 : (double) sampleRate;
    ctx.globalGain = (float) std::pow (10.0, (double) globalGainDb / 20.0);
}

// The pool only grows; a smaller count is ignored. Growing can move every voice in memory and
// allocates, so it must not run while another thread renders.
void Player::setMaxVoices (int count)
{
    if (count > (int) voices.size())
        voices.resize ((std::size_t) count);
}

const Preset* Player::preset (int index) const noexcept
{
    return index >= 0 && index < presetCount() ? &bank->presets[(std::size_t) index] : nullptr;
}

std::string Player::presetName (int index) const
{
    const Preset* p = preset (index);
    return p != nullptr ? p->name : std::string();
}

// Linear search: if two presets share bank and program, the first one wins. Returns -1 when there
// is no match.
int Player::presetIndex (int bankNumber, int program) const noexcept
{
    for (int i = 0; i < presetCount(); ++i)
        if (bank->presets[(std::size_t) i].bank == bankNumber && bank->presets[(std::size_t) i].program == program)
            return i;
    return -1;
}

ChannelState* Player::channelAt (int channel) noexcept
{
    return channel >= 0 && channel < kChannelCount ? &channels[(std::size_t) channel] : nullptr;
}

const ChannelState* Player::channelAt (int channel) const noexcept
{
    return channel >= 0 && channel < kChannelCount ? &channels[(std::size_t) channel] : nullptr;
}

// Copies the preset's bank and program into the channel, so a later bank select searches with the
// right program. Nothing changes when either index is out of range.
bool Player::channelSetPresetIndex (int channel, int index) noexcept
{
    ChannelState* c = channelAt (channel);
    const Preset* p = preset (index);
    if (c == nullptr || p == nullptr)
        return false;
    c->presetIndex = index;
    c->bank = p->bank;
    c->program = p->program;
    return true;
}

bool Player::channelSetBankPreset (int channel, int bankNumber, int program) noexcept
{
    const int index = presetIndex (bankNumber, program);
    return index >= 0 && channelSetPresetIndex (channel, index);
}

int Player::channelPresetIndex (int channel) const noexcept
{
    const ChannelState* c = channelAt (channel);
    return c != nullptr ? c->presetIndex : -1;
}

int Player::channelBank (int channel) const noexcept
{
    const ChannelState* c = channelAt (channel);
    return c != nullptr ? c->bank : -1;
}

bool Player::channelSetVolume (int channel, float linearGain) noexcept
{
    ChannelState* c = channelAt (channel);
    if (c == nullptr)
        return false;
    c->volume = std::max (0.0f, linearGain);
    return true;
}

// Indexes the channel unchecked; callers have already validated it through channelAt. Voices hold
// their own pitch state, so a new wheel or tuning value is not heard on sounding notes until this
// runs.
void Player::retuneChannel (int channel) noexcept
{
    const ChannelState& c = channels[(std::size_t) channel];
    for (auto& v : voices)
        if (v.playing && v.channel == channel)
            v.retune (c, ctx);
}

bool Player::channelSetPitchWheel (int channel, int value) noexcept
{
    ChannelState* c = channelAt (channel);
    if (c == nullptr)
        return false;
    c->pitchWheel = std::clamp (value, 0, 16383);
    retuneChannel (channel);
    return true;
}

bool Player::channelSetTuning (int channel, float semitones) noexcept
{
    ChannelState* c = channelAt (channel);
    if (c == nullptr || ! std::isfinite (semitones))
        return false;
    c->tuning = semitones;
    retuneChannel (channel);
    return true;
}

float Player::channelTuning (int channel) const noexcept
{
    const ChannelState* c = channelAt (channel);
    return c != nullptr ? c->tuning : 0.0f;
}

// A non-finite value is stored as -1, so NaN or infinity never reaches the envelope; finite
// values, negative ones included, are stored as given. Voices already playing are not told.
bool Player::channelSetAdsr (int channel, float attack, float decay, float sustain, float release) noexcept
{
    ChannelState* c = channelAt (channel);
    if (c == nullptr)
        return false;
    auto clean = [] (float v) { return std::isfinite (v) ? v : -1.0f; };
    c->adsr[0] = clean (attack);
    c->adsr[1] = clean (decay);
    c->adsr[2] = clean (sustain);
    c->adsr[3] = clean (release);
    c->hasAdsr = true;
    return true;
}

bool Player::channelMidiControl (int channel, int controller, int value) noexcept
{
    ChannelState* c = channelAt (channel);
    if (c == nullptr)
        return false;
    value = std::clamp (value, 0, 127);
    // Recomputes the selected parameter from both stored data bytes, so coarse and fine entry may
    // arrive in either order. Other parameter numbers, including the 127/127 null selection, are
    // ignored.
    auto applyRpn = [&] {
        if (c->rpnMsb != 0 || c->rpnLsb > 2)
            return;
        const int* d = c->rpnData[c->rpnLsb];
        switch (c->rpnLsb)
        {
            // Semitones plus cents: data 2 and 50 give a range of 2.5 semitones.
            case 0: c->bendRange = (float) d[0] + (float) d[1] / 100.0f; break;
            // A 14-bit value centred on 8192, scaled to cents: bytes 64 and 0 give 0, bytes 96 and
            // 0 give 12288 - 8192 = 4096, which is 50 cents.
            case 1: c->fineTune = (float) (((d[0] << 7) | d[1]) - 8192) / 8192.0f * 100.0f; break;
            // Semitones around 64: a data byte of 76 raises the channel by 12.
            case 2: c->coarseTune = (float) (d[0] - 64); break;
            default: break;
        }
        retuneChannel (channel);
    };
    switch (controller)
    {
        case 0:
        {
            // The bank number is kept even if no preset matches it with the current program; the
            // channel then goes on playing its previous preset.
            c->bank = value;
            const int index = presetIndex (value, c->program);
            if (index >= 0)
                c->presetIndex = index;
            break;
        }
        case 1: c->cc1 = value; break;
        case 6:
            // This test also keeps rpnLsb within the three rows of rpnData.
            if (c->rpnMsb == 0 && c->rpnLsb <= 2)
            {
                c->rpnData[c->rpnLsb][0] = value;
                applyRpn();
            }
            break;
        case 38:
            if (c->rpnMsb == 0 && c->rpnLsb <= 2)
            {
                c->rpnData[c->rpnLsb][1] = value;
                applyRpn();
            }
            break;
        case 7: c->cc7 = value; break;
        case 10: c->cc10 = value; break;
        case 11: c->cc11 = value; break;
        case 64:
        {
            const bool down = value >= 64;
            // Voices are told only when the pedal goes from down to up; repeated low values do
            // nothing.
            if (c->sustainPedal && ! down)
                for (auto& v : voices)
                    if (v.playing && v.channel == channel)
                        v.pedalUp();
            c->sustainPedal = down;
            break;
        }
        // Selecting a non-registered parameter deselects the registered one, so the data entry
        // that follows cannot change bend range or tuning by mistake.
        case 98: case 99: c->rpnMsb = c->rpnLsb = 127; break;
        case 100: c->rpnLsb = value; break;
        case 101: c->rpnMsb = value; break;
        case 120: channelSoundsOffAll (channel); break;
        // Resets modulation, expression, wheel, pedal and parameter selection, while volume, pan,
        // preset and tuning stay. Voices held by the pedal are let go before the flag is cleared,
        // and the retune comes last so that they hear the centred wheel.
        case 121:
            c->cc1 = 0;
            c->cc11 = 127;
            c->pitchWheel = 8192;
            c->rpnMsb = c->rpnLsb = 127;
            if (c->sustainPedal)
                for (auto& v : voices)
                    if (v.playing && v.channel == channel)
                        v.pedalUp();
            c->sustainPedal = false;
            retuneChannel (channel);
            break;
        // Unlike 120 this is an ordinary note off, so notes stay held while the pedal is down.
        case 123:
            for (auto& v : voices)
                if (v.playing && v.channel == channel)
                    v.noteOff (c->sustainPedal);
            break;
        default: break;
    }
    return true;
}

// Returns the first idle voice, or else takes one over: the quietest released voice if there is
// one, otherwise the one started earliest. A stolen voice is killed at once, without a fade. Null
// is returned only when the pool is empty.
Voice* Player::allocateVoice() noexcept
{
    Voice* quietestReleased = nullptr;
    float quietestLevel = 0.0f;
    Voice* oldest = nullptr;
    for (auto& v : voices)
    {
        if (! v.playing)
            return &v;
        if (v.released)
        {
            // Channel gain is included so that voices are compared by how loud they are in the
            // mix, not only by their own level.
            const float loud = v.loudness() * channels[(std::size_t) v.channel].gain();
            if (quietestReleased == nullptr || loud < quietestLevel)
            {
                quietestReleased = &v;
                quietestLevel = loud;
            }
        }
        if (oldest == nullptr || v.playIndex < oldest->playIndex)
            oldest = &v;
    }
    Voice* stolen = quietestReleased != nullptr ? quietestReleased : oldest;
    if (stolen != nullptr)
        stolen->kill();
    return stolen;
}

// Starts one voice per region that covers the key and velocity, so layered presets use several
// voices for one note. Zero or negative velocity acts as note off and returns true. False means
// bad arguments, no preset, or nothing started.
bool Player::channelNoteOn (int channel, int key, float velocity) noexcept
{
    ChannelState* c = channelAt (channel);
    if (c == nullptr || key < 0 || key > 127 || ! std::isfinite (velocity))
        return false;
    if (velocity <= 0.0f)
    {
        channelNoteOff (channel, key);
        return true;
    }
    const Preset* p = preset (c->presetIndex);
    if (p == nullptr)
        return false;
    velocity = std::min (velocity, 1.0f);
    // Regions are matched on the 1 to 127 scale: 0.5 becomes 64, and 0.001 rounds to 0 but is
    // raised to 1, so a very soft note still sounds. The voice itself gets the unrounded velocity.
    const int vel = std::clamp ((int) std::lround (velocity * 127.0f), 1, 127);
    // Marks where this note's voices begin in play order.
    const std::uint32_t first = playCounter;
    bool started = false;
    for (const Region& r : p->regions)
    {
        if (key < r.keyLo || key > r.keyHi || vel < r.velLo || vel > r.velHi)
            continue;
        // A region with an exclusive class cuts earlier voices of that class on the channel, as a
        // closed hi-hat stops an open one. Comparing with first spares the voices this same note
        // has just started, so layers of one class do not silence each other.
        if (r.exclusiveClass != 0)
            for (auto& v : voices)
                if (v.playing && v.channel == channel && v.playIndex < first && v.region->exclusiveClass == r.exclusiveClass)
                    v.fastRelease (kQuickRelease);
        Voice* v = allocateVoice();
        if (v == nullptr)
            break;
        v->start (r, channel, key, velocity, *c, ctx, playCounter++);
        started = true;
    }
    return started;
}

void Player::channelNoteOff (int channel, int key) noexcept
{
    const ChannelState* c = channelAt (channel);
    if (c == nullptr)
        return;
    // Every voice of the key is ended, including layers and repeated strikes. Voices already
    // released are skipped so their release does not begin again.
    for (auto& v : voices)
        if (v.playing && v.channel == channel && v.key == key && ! v.released)
            v.noteOff (c->sustainPedal);
}

void Player::channelSoundsOffAll (int channel) noexcept
{
    for (auto& v : voices)
        if (v.playing && v.channel == channel)
            v.fastRelease (kQuickRelease);
}

// Passes false for the pedal, so notes end even on channels where sustain is down.
void Player::noteOffAll() noexcept
{
    for (auto& v : voices)
        if (v.playing && ! v.released)
            v.noteOff (false);
}

void Player::soundsOffAll() noexcept
{
    for (auto& v : voices)
        if (v.playing)
            v.fastRelease (kQuickRelease);
}

// Kills the voices immediately, without the quick release that soundsOffAll gives them.
void Player::silenceAll() noexcept
{
    for (auto& v : voices)
        v.kill();
}

// Adds count voices, 1 to kLanes, into out, each at its own frame offset. With more than one
// voice, lengths must not exceed kSideBySideFrames, or a lane would run into the next one;
// renderVoices ensures this.
void Player::addVoices (Voice* const* group, const int* offsets, const int* lengths, int count, float* out) noexcept
{
    const int stride = ctx.stereo ? 2 : 1;
    if (count == 1)
    {
        group[0]->render (out + stride * offsets[0], lengths[0], channels[(std::size_t) group[0]->channel], ctx);
        return;
    }
    // The first voice adds straight into out; each other voice adds into its
    // own lane buffer, filled with -0: the additive identity, so a lane holds
    // exactly what the voice adds, and adding the lanes to out after the
    // first voice gives out the same sums, in the same voice order, as
    // rendering there directly.
    float* lanes[Voice::kLanes] {};
    const ChannelState* laneChannels[Voice::kLanes] {};
    for (int k = 0; k < count; ++k)
    {
        if (k == 0)
            lanes[k] = out + stride * offsets[k];
        else
        {
            // Lanes are spaced for stereo even in mono, where just the first half of each is used.
            lanes[k] = laneScratch.data() + (std::size_t) k * 2 * kSideBySideFrames;
            std::fill (lanes[k], lanes[k] + stride * lengths[k], -0.0f);
        }
        laneChannels[k] = &channels[(std::size_t) group[k]->channel];
    }
    Voice::renderSideBySide (group, lanes, lengths, laneChannels, count, ctx);
    for (int k = 1; k < count; ++k)
    {
        float* o = out + stride * offsets[k];
        const float* l = lanes[k];
        for (int i = 0; i < stride * lengths[k]; ++i)
            o[i] += l[i];
    }
}

// Groups the listed voices into lanes and adds them to out in list order. Offsets and lengths are
// in frames, and out must cover the furthest offset plus length. Stopped voices and empty lengths
// are skipped.
void Player::renderVoices (const int* voiceIndices, const int* offsets, const int* lengths, int count, float* out) noexcept
{
    if (out == nullptr || voiceIndices == nullptr || offsets == nullptr || lengths == nullptr)
        return;
    const bool together = renderSideBySide && kSideBySide;
    Voice* group[Voice::kLanes];
    int groupOffsets[Voice::kLanes], groupLengths[Voice::kLanes];
    int n = 0;
    auto flush = [&] {
        if (n > 0)
            addVoices (group, groupOffsets, groupLengths, n, out);
        n = 0;
    };
    for (int k = 0; k < count; ++k)
    {
        const int vi = voiceIndices[k];
        if (lengths[k] <= 0 || ! voicePlaying (vi))
            continue;
        Voice& v = voices[(std::size_t) vi];
        group[n] = &v;
        groupOffsets[n] = offsets[k];
        groupLengths[n] = lengths[k];
        // The voice was written into slot n, but n has not advanced, so the flush renders only the
        // voices before it and the slot is reused. Flushing first keeps the order of the sums.
        if (! together || lengths[k] > kSideBySideFrames)
        {
            // Rendered alone, after the voices before it.
            Voice* alone = &v;
            const int off = offsets[k], len = lengths[k];
            flush();
            addVoices (&alone, &off, &len, 1, out);
            continue;
        }
        if (++n == Voice::kLanes)
            flush();
    }
    flush();
}

// Without mix the buffer is cleared first; with it the voices are added to what is already there.
void Player::render (float* out, int frames, bool mix) noexcept
{
    if (out == nullptr || frames <= 0)
        return;
    if (! mix)
        std::memset (out, 0, sizeof (float) * (std::size_t) frames * (ctx.stereo ? 2u : 1u));
    // The playing voices in pool order, a lane's worth at a time.
    int indices[Voice::kLanes], offsets[Voice::kLanes] {}, lengths[Voice::kLanes];
    int n = 0;
    for (int vi = 0; vi < voiceCount(); ++vi)
    {
        if (! voices[(std::size_t) vi].playing)
            continue;
        indices[n] = vi;
        lengths[n] = frames;
        if (++n == Voice::kLanes)
        {
            renderVoices (indices, offsets, lengths, n, out);
            n = 0;
        }
    }
    // Renders the last, partly filled group; with n at 0 this does nothing.
    renderVoices (indices, offsets, lengths, n, out);
}

// Adds a single voice to out, which is not cleared here, so a caller wanting the voice alone must
// zero the buffer first.
void Player::renderVoice (int voiceIndex, float* out, int frames) noexcept
{
    if (out == nullptr || frames <= 0 || voiceIndex < 0 || voiceIndex >= voiceCount())
        return;
    Voice& v = voices[(std::size_t) voiceIndex];
    if (v.playing)
        v.render (out, frames, channels[(std::size_t) v.channel], ctx);
}

// A snapshot by value; an index out of range gives a default VoiceInfo. A stopped voice reports
// the done segment, whatever its last one was.
VoiceInfo Player::voiceInfo (int voiceIndex) const noexcept
{
    VoiceInfo info;
    if (voiceIndex < 0 || voiceIndex >= voiceCount())
        return info;
    const Voice& v = voices[(std::size_t) voiceIndex];
    info.playing = v.playing;
    info.channel = v.channel;
    info.key = v.key;
    info.playIndex = v.playIndex;
    info.segment = v.playing ? v.segment : EnvSegment::done;
    info.level = (float) v.level;
    info.attack = v.attack;
    info.decay = v.decay;
    info.sustain = v.sustain;
    info.release = v.release;
    info.released = v.released;
    if (v.region != nullptr)
    {
        // Loop points are reported as 0 when the region does not loop, even if it has loop bounds
        // stored.
        info.loopStart = v.region->loopMode != LoopMode::none ? v.region->loopStart : 0;
        info.loopEnd = v.region->loopMode != LoopMode::none ? v.region->loopEnd : 0;
    }
    return info;
}

int Player::activeVoiceCount() const noexcept
{
    int n = 0;
    for (const auto& v : voices)
        n += v.playing ? 1 : 0;
    return n;
}

bool Player::channelHasVoices (int channel) const noexcept
{
    for (const auto& v : voices)
        if (v.playing && v.channel == channel)
            return true;
    return false;
}
// Collects all channels in one pass over the pool, cheaper than asking channelHasVoices for each
// channel in turn.
Player::ChannelMask Player::channelsWithVoices() const noexcept
{
    ChannelMask mask;
    for (const auto& v : voices)
        if (v.playing)
            mask.set ((std::size_t) v.channel);
    return mask;
}
} // namespace sf2
