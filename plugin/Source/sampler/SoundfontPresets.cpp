/*
 * Answers questions about loaded banks and sounding voices. The bank queries hold namesLock while
 * they resolve a name and ask the bank's player; in counts, names and lists an SFZ instrument
 * appears as a single preset carrying its own name. An unknown name gives 0, an empty value or
 * false. Two functions lock differently: getEnvelopeDebug reads the live view under
 * liveViewReaders, and presetForChoice only tries the spin lock.
 */
#include "sampler/SoundfontSynth.h"

#include <algorithm>
#include <cmath>

// Message thread or the library's loader. The bank queries take the names
// lock only (see SoundfontSynth.cpp): a bank's presets never change once loaded.

int SoundfontSynth::getPresetCount (const std::string& name) const
{
    const std::lock_guard<std::mutex> names (namesLock);
    const auto type = engineTypes.find (resolve (name));
    if (type == engineTypes.end())
        return 0;
    if (type->second == SynthEngineType::Sfz)
        return 1;
    // The bank is reached through a plain pointer, so namesLock has to stay held until the player
    // has answered.
    const Sf2Bank* b = findBank (name);
    return b != nullptr ? b->player->presetCount() : 0;
}

std::string SoundfontSynth::getPresetName (const std::string& name, int index) const
{
    const std::lock_guard<std::mutex> names (namesLock);
    const std::string& resolved = resolve (name);
    const auto type = engineTypes.find (resolved);
    if (type == engineTypes.end())
        return {};
    // resolved is a reference; the returned string is copied from it before the lock is released.
    if (type->second == SynthEngineType::Sfz)
        return resolved;
    const Sf2Bank* b = findBank (name);
    return b != nullptr ? b->player->presetName (index) : std::string();
}

std::string SoundfontSynth::getPresetName (int index) const
{
    // Takes no lock here, because the overload it calls locks namesLock and a std::mutex must not
    // be locked twice by one thread.
    return getPresetName (std::string(), index);
}

std::string SoundfontSynth::getPresetBankName (const std::string& name, int bank, int program) const
{
    const std::lock_guard<std::mutex> names (namesLock);
    const std::string& resolved = resolve (name);
    const auto type = engineTypes.find (resolved);
    if (type == engineTypes.end())
        return {};
    if (type->second == SynthEngineType::Sfz)
        return resolved;
    const Sf2Bank* b = findBank (name);
    if (b == nullptr)
        return {};
    // A negative index means the bank has no preset with these numbers, and the name comes back
    // empty.
    const int index = b->player->presetIndex (bank, program);
    return index >= 0 ? b->player->presetName (index) : std::string();
}

// bank and program are written only once the preset is found, so they keep their values when this
// returns false.
bool SoundfontSynth::getPresetBankProgram (const std::string& name, int index, int& bank, int& program) const
{
    const std::lock_guard<std::mutex> names (namesLock);
    const Sf2Bank* b = findBank (name);
    if (b == nullptr)
        return false;
    const sf2::Preset* p = b->player->preset (index);
    if (p == nullptr)
        return false;
    bank = p->bank;
    program = p->program;
    return true;
}

std::vector<SoundfontSynth::PresetInfo> SoundfontSynth::getAllPresets (const std::string& name) const
{
    const std::lock_guard<std::mutex> names (namesLock);
    std::vector<PresetInfo> list;
    const std::string& resolved = resolve (name);
    const auto type = engineTypes.find (resolved);
    if (type == engineTypes.end())
        return list;
    if (type->second == SynthEngineType::Sfz)
    {
        // Matches getPresetCount and getPresetName for SFZ: one preset, index 0, named after the
        // instrument.
        list.push_back ({ 0, 0, 0, resolved });
        return list;
    }
    const Sf2Bank* b = findBank (name);
    if (b == nullptr)
        return list;
    list.reserve ((std::size_t) b->player->presetCount());
    for (int i = 0; i < b->player->presetCount(); ++i)
    {
        const sf2::Preset* p = b->player->preset (i);
        list.push_back ({ i, p->bank, p->program, p->name });
    }
    return list;
}

// Locks nothing, so the caller must keep the bank alive during the call; getSf2Defaults does so by
// holding namesLock. The outputs are written only when the result is true.
bool SoundfontSynth::getSf2DefaultsFromLoadedPreset (const sf2::Player* bank, int presetIndex, int midiNote,
                                                     float& attack, float& decay, float& sustain,
                                                     float& release) noexcept
{
    if (bank == nullptr || bank->presetCount() < 1)
        return false;
    // An index out of range takes the nearest preset: with three presets, 7 becomes 2 and -1
    // becomes 0. The count check above matters here, since std::clamp needs an upper bound not
    // below the lower one.
    const sf2::Preset* p = bank->preset (std::clamp (presetIndex, 0, bank->presetCount() - 1));
    if (p == nullptr || p->regions.empty())
        return false;
    const int note = std::clamp (midiNote, 0, 127);
    // The first region stands in when no key range covers the note. Where ranges overlap, the
    // earliest match wins; velocity plays no part.
    const sf2::Region* region = &p->regions.front();
    for (const auto& r : p->regions)
        if (note >= r.keyLo && note <= r.keyHi)
        {
            region = &r;
            break;
        }
    const sf2::Envelope& e = region->volEnv;
    attack = std::max (0.0f, e.attack);
    // Reported in percent, so a level of 0.5 becomes 50.
    sustain = std::clamp (e.sustain, 0.0f, 1.0f) * 100.0f;
    release = std::max (0.0f, e.release);
    // The decay conversion gets the envelope's own sustain level, not the percentage written
    // above. A decay that varies with the key is reported as 0.
    decay = e.keynumToDecay == 0.0f ? std::max (0.0f, decompensateSf2Decay (e.decay, e.sustain)) : 0.0f;
    return true;
}

bool SoundfontSynth::getSf2Defaults (const std::string& name, int presetIndex, float& attack, float& decay,
                                     float& sustain, float& release) const
{
    const std::lock_guard<std::mutex> names (namesLock);
    const auto type = engineTypes.find (resolve (name));
    if (type != engineTypes.end() && type->second == SynthEngineType::Sfz)
        return false;
    const Sf2Bank* b = findBank (name);
    // The envelope is taken from the region that covers note 60, middle C. A name without a bank
    // passes a null pointer, which gives false.
    return getSf2DefaultsFromLoadedPreset (b != nullptr ? b->player.get() : nullptr, presetIndex, 60, attack, decay,
                                           sustain, release);
}

std::vector<SoundfontSynth::EnvelopeDebugInfo> SoundfontSynth::getEnvelopeDebug() const
{
    std::vector<EnvelopeDebugInfo> list;
    // Room for every slot is reserved before the lock is taken, so the list never has to grow
    // while liveViewReaders is held.
    list.reserve (kNumVoiceSlots);
    const std::lock_guard<std::mutex> reading (liveViewReaders);
    const LiveView& view = currentLiveView();
    for (int s = 0; s < kNumVoiceSlots; ++s)
    {
        const VoiceState& v = view.slots[(std::size_t) s];
        if (! v.inUse())
            continue;
        EnvelopeDebugInfo d;
        // The id is the slot number, not the place in the list: with only slots 0 and 3 in use,
        // the two items carry 0 and 3.
        d.voiceId = s;
        d.trackId = v.trackId;
        d.midiNote = v.midiNote;
        d.channel = v.channel;
        d.active = v.active;
        d.releasing = v.releasing;
        d.engine = v.engine == SynthEngineType::Sfz ? "SFIZZ" : "TSF";
        d.reqAttack = v.reqAttack;
        d.reqDecay = v.reqDecay;
        d.reqSustain = v.reqSustain;
        d.reqRelease = v.reqRelease;
        d.fadeInSamplesRemaining = v.fadeInSamplesRemaining;
        d.fadeInTotalSamples = v.fadeInTotalSamples;
        // Without an applied envelope the app fields, segment and level keep their defaults;
        // haveApplied tells the two cases apart.
        if (const AppliedEnvelope& a = view.applied[(std::size_t) s]; a.have)
        {
            d.haveApplied = true;
            d.appAttack = a.attack;
            d.appDecay = a.decay;
            d.appSustain = a.sustain;
            d.appRelease = a.release;
            d.segment = segmentName (a.segment);
            d.level = a.level;
        }
        list.push_back (std::move (d));
    }
    return list;
}

int SoundfontSynth::presetForChoice (const std::string& name, int bankNumber, int preset) const noexcept
{
    // A negative bank number means preset is already an index; otherwise it is a program number
    // within that bank and must be translated.
    if (bankNumber < 0)
        return preset;
    // Only tries the lock, so the call never waits. When the lock is taken, the bank is unknown or
    // it has no such preset, the caller gets back the number it passed. If bank 0 program 5 sits
    // at index 3, the result is 3 when the lookup succeeds.
    const juce::SpinLock::ScopedTryLockType sl (lock);
    if (! sl.isLocked())
        return preset;
    const Sf2Bank* bank = findBank (name);
    if (bank == nullptr)
        return preset;
    const int index = bank->player->presetIndex (bankNumber, preset);
    return index >= 0 ? index : preset;
}
