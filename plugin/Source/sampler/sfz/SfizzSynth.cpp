/*
 * Keeps named SFZ players in a map and mixes their output. Loading has two steps: prepareSfzFile
 * builds a complete instrument outside the map, and installSfzFile swaps it in and hands the old
 * one back. Note, controller and volume calls look the name up and forward to its player, doing
 * nothing for an unknown name. Rendering passes each player through one shared pair of scratch
 * buffers and adds the result to the caller's interleaved buffer.
 */
#include "sampler/sfz/SfizzSynth.h"

#include "sampler/sfz/SfzGains.h"
#include "sampler/sfz/SfzParser.h"
#include "sampler/sfz/SfzEnvelopeDefaults.h"

#include <algorithm>
#include <cmath>
#include <iostream>

SfizzSynth::SfizzSynth() : scratchLeft (4096, 0.0f), scratchRight (4096, 0.0f) {}

SfizzSynth::~SfizzSynth() { unloadAll(); }

// The pointer refers to the map's own node. It survives inserts and removals of other names, but
// not the removal or replacement of this one.
SfizzSynth::SfizzInstance* SfizzSynth::find (const std::string& name) noexcept
{
    auto it = instruments.find (name);
    return it == instruments.end() ? nullptr : &it->second;
}

const SfizzSynth::SfizzInstance* SfizzSynth::find (const std::string& name) const noexcept
{
    auto it = instruments.find (name);
    return it == instruments.end() ? nullptr : &it->second;
}

sfz::Player* SfizzSynth::getPlayer (const std::string& name) noexcept
{
    auto* i = find (name);
    return i == nullptr ? nullptr : i->synth.get();
}

bool SfizzSynth::prepareSfzFile (const std::string& name, const std::string& path, Prepared& out) const
{
    // Cleared first, so each failure return below leaves an empty node, which installSfzFile
    // ignores.
    out.node = {};
    // The values used here are recorded so that the install can tell whether they changed in the
    // meantime.
    out.sampleRate = sampleRate.load (std::memory_order_acquire);
    out.samplesPerBlock = samplesPerBlock.load (std::memory_order_acquire);

    auto player = std::make_unique<sfz::Player>();
    player->setSampleRate (out.sampleRate);
    player->setSamplesPerBlock (out.samplesPerBlock);

    std::string fileText;
    if (! sfz::readWholeFile (path, fileText))
    {
        std::cout << "[Zibro/SFZ] Failed to open: " << path << std::endl;
        return false;
    }

    // Scanned from the same text the player loads, so the displayed envelope and the regions come
    // from one read of the file.
    const auto defaults = sfz::scanEnvelopeDefaults (fileText);
    const float gainDb = SfzGains::lookup (name);

    if (! player->loadSfzString (path, fileText))
    {
        std::cout << "[Zibro/SFZ] Failed to load: " << path << std::endl;
        return false;
    }

    std::cout << "[Zibro/SFZ] Loaded '" << name << "' from " << path << " (" << player->getNumRegions() << " regions)"
              << " defaults: A=" << defaults.attack << " D=" << defaults.decay << " S=" << defaults.sustain
              << " R=" << defaults.release << std::endl;

    // Applied before the player is published, so the instrument's first block already has its
    // correction.
    if (gainDb != 0.0f)
        player->setVolume (gainDb);

    SfizzInstance instance;
    instance.synth = std::move (player);
    instance.path = path;
    instance.attack = defaults.attack;
    instance.decay = defaults.decay;
    instance.sustain = defaults.sustain;
    instance.release = defaults.release;
    // Built as a node of its own map so the install moves it without allocating.
    std::map<std::string, SfizzInstance> holder;
    holder.emplace (name, std::move (instance));
    // Extracting the node takes the name and instrument out of the temporary map together, without
    // copying either.
    out.node = holder.extract (holder.begin());
    return true;
}

void SfizzSynth::installSfzFile (Prepared& prepared) noexcept
{
    if (prepared.node.empty())
        return;
    auto& player = *prepared.node.mapped().synth;
    // The rate or block size changed while the file was read.
    if (prepared.sampleRate != sampleRate.load (std::memory_order_acquire))
        player.setSampleRate (sampleRate.load (std::memory_order_acquire));
    if (prepared.samplesPerBlock != samplesPerBlock.load (std::memory_order_acquire))
        player.setSamplesPerBlock (samplesPerBlock.load (std::memory_order_acquire));

    // The old entry must leave the map first, because inserting a node whose key is already
    // present would not replace it.
    auto replaced = instruments.extract (prepared.node.key());
    if (! replaced.empty())
        replaced.mapped().synth->allSoundOff();
    instruments.insert (std::move (prepared.node));
    // Hands the old instrument to the caller, so its player is destroyed when `prepared` goes away
    // and not during the swap.
    prepared.node = std::move (replaced);
}

bool SfizzSynth::loadSfzFile (const std::string& name, const std::string& path)
{
    // This local ends up holding any replaced instrument, which is therefore destroyed on return,
    // within this call.
    Prepared prepared;
    if (! prepareSfzFile (name, path, prepared))
    {
        // A failed load leaves nothing under the name.
        instruments.erase (name);
        return false;
    }
    installSfzFile (prepared);
    return true;
}

void SfizzSynth::unloadSfzFile (const std::string& name)
{
    if (auto* i = find (name))
    {
        i->synth->allSoundOff();
        instruments.erase (name);
    }
}

void SfizzSynth::unloadAll()
{
    for (auto& [name, i] : instruments)
        i.synth->allSoundOff();
    instruments.clear();
}

bool SfizzSynth::isLoaded (const std::string& name) const { return find (name) != nullptr; }

std::vector<std::string> SfizzSynth::getLoadedNames() const
{
    std::vector<std::string> names;
    names.reserve (instruments.size());
    for (const auto& [name, i] : instruments)
        names.push_back (name);
    return names;
}

// The four outputs are left untouched when the name is unknown.
bool SfizzSynth::getDefaults (const std::string& name, float& attack, float& decay, float& sustain, float& release) const
{
    const auto* i = find (name);
    if (i == nullptr)
        return false;
    attack = i->attack;
    decay = i->decay;
    sustain = i->sustain;
    release = i->release;
    return true;
}

int SfizzSynth::getNumActiveVoices (const std::string& name) const
{
    const auto* i = find (name);
    return i == nullptr ? 0 : i->synth->getNumActiveVoices();
}

void SfizzSynth::setSampleRate (float rate)
{
    // Stored before the installed players change, so a preparation that starts later reads the new
    // rate. One already running keeps the old rate, and installSfzFile corrects it.
    sampleRate.store (rate, std::memory_order_release);
    for (auto& [name, i] : instruments)
        i.synth->setSampleRate (rate);
}

void SfizzSynth::setSamplesPerBlock (int maxFrames)
{
    samplesPerBlock.store (maxFrames, std::memory_order_release);
    for (auto& [name, i] : instruments)
        i.synth->setSamplesPerBlock (maxFrames);
}

// The fractional note is passed on as it is: 60.4 reaches the player as 60.4. NaN fails the finite
// test, and -0.5 and 128 fail the range test.
void SfizzSynth::noteOn (const std::string& name, int delay, float note, float velocity, const sfz::NoteShape& shape) noexcept
{
    // The player keys voices by the integer note: reject what has none in 0..127.
    if (! std::isfinite (note) || note < 0.0f || note >= 128.0f)
        return;
    // Tracks carry no MIDI channel to an SFZ instrument: the note plays the
    // regions of every channel, so a drum kit limited to channel 10 sounds.
    if (auto* i = find (name))
        i->synth->hdNoteOn (delay, note, velocity, sfz::Player::anyChannel, shape);
}

void SfizzSynth::noteOff (const std::string& name, int delay, float note, float velocity) noexcept
{
    if (! std::isfinite (note) || note < 0.0f || note >= 128.0f)
        return;
    // The release goes by whole note number, so 60.4 releases 60. The cap matters just below the
    // top: 127.6 passes the range test but would round to 128.
    if (auto* i = find (name))
        i->synth->hdNoteOff (delay, std::min (127, (int) std::lround (note)), velocity);
}

void SfizzSynth::sendCC (const std::string& name, int delay, int controller, float value) noexcept
{
    if (auto* i = find (name))
        i->synth->hdcc (delay, controller, value);
}

void SfizzSynth::sendPitchWheel (const std::string& name, int delay, float value) noexcept
{
    if (auto* i = find (name))
        i->synth->hdPitchWheel (delay, value);
}

void SfizzSynth::setVoiceTuneOffset (const std::string& name, int note, float semitones) noexcept
{
    if (auto* i = find (name))
        i->synth->hdSetVoiceTuneOffset (note, semitones);
}

void SfizzSynth::setVolume (const std::string& name, float dB) noexcept
{
    if (auto* i = find (name))
        i->synth->setVolume (dB);
}

void SfizzSynth::allSoundOff (const std::string& name) noexcept
{
    if (auto* i = find (name))
        i->synth->allSoundOff();
}

void SfizzSynth::allSoundOff() noexcept
{
    for (auto& [name, i] : instruments)
        i.synth->allSoundOff();
}

// Needs both scratch buffers to hold at least `frames` samples; the two renderBlock overloads see
// to that before calling.
void SfizzSynth::renderInstance (SfizzInstance& instance, float* interleaved, int frames) noexcept
{
    // The scratch is shared by all instruments, so it is cleared to keep the previous one's audio
    // out of this one.
    std::fill_n (scratchLeft.begin(), frames, 0.0f);
    std::fill_n (scratchRight.begin(), frames, 0.0f);
    float* channels[2] = { scratchLeft.data(), scratchRight.data() };
    instance.synth->renderBlock (channels, frames);
    for (int f = 0; f < frames; ++f)
    {
        // Adds and does not overwrite, so instruments sum with each other and with what the caller
        // left in the buffer. Frame 3 goes to elements 6 and 7.
        interleaved[2 * f] += scratchLeft[(size_t) f];
        interleaved[2 * f + 1] += scratchRight[(size_t) f];
    }
}

void SfizzSynth::renderBlock (float* interleaved, int frames)
{
    if (instruments.empty() || frames < 1 || interleaved == nullptr)
        return;
    // Testing the left buffer is enough, since the two start equal and are always resized
    // together. They never shrink.
    if (scratchLeft.size() < (size_t) frames)
    {
        scratchLeft.resize ((size_t) frames, 0.0f);
        scratchRight.resize ((size_t) frames, 0.0f);
    }
    for (auto& [name, i] : instruments)
        renderInstance (i, interleaved, frames);
}

// False means nothing was added: the arguments were unusable or the name is not loaded. A loaded
// but silent instrument still returns true.
bool SfizzSynth::renderBlock (const std::string& name, float* interleaved, int frames)
{
    if (frames < 1 || interleaved == nullptr)
        return false;
    auto* i = find (name);
    if (i == nullptr)
        return false;
    if (scratchLeft.size() < (size_t) frames)
    {
        scratchLeft.resize ((size_t) frames, 0.0f);
        scratchRight.resize ((size_t) frames, 0.0f);
    }
    renderInstance (*i, interleaved, frames);
    return true;
}
