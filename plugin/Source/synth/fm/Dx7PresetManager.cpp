/*
 * Keeps the selectable voices in two growing lists and maps one global index onto them. The public
 * calls take the mutex and then use the Locked helpers, which expect it to be held already. The
 * mutex is not recursive, so code that holds mutex() must call the Locked functions, or it
 * deadlocks.
 */
#include "synth/fm/Dx7PresetManager.h"

#include "synth/fm/core/VoiceLayout.h"

#include <cstring>

namespace v = fmcore::voice;

Dx7Sysex::Dx7Patch Dx7PresetManager::makeInitVoice()
{
    Dx7Sysex::Dx7Patch patch;
    auto& d = patch.data;
    for (int op = 1; op <= 6; ++op)
    {
        std::uint8_t* o = d.data() + v::operatorBase (op);
        // The loops here and below rely on the layout placing the four rates, and likewise the
        // four levels, in consecutive bytes.
        for (int i = 0; i < 4; ++i)
            o[v::egRate1 + i] = 99;
        o[v::egLevel1 + 0] = 99;
        o[v::egLevel1 + 1] = 99;
        o[v::egLevel1 + 2] = 99;
        o[v::egLevel1 + 3] = 0;
        o[v::breakPoint] = 39;
        o[v::velocitySens] = 2;
        // Only operator 1 is audible; the others keep the same envelope but have output level 0.
        o[v::outputLevel] = op == 1 ? 99 : 0;
        o[v::oscMode] = 0;
        o[v::freqCoarse] = 1;
        o[v::freqFine] = 0;
        o[v::detune] = 7;
    }
    for (int i = 0; i < 4; ++i)
    {
        d[static_cast<std::size_t> (v::pitchEgRate1 + i)] = 99;
        d[static_cast<std::size_t> (v::pitchEgLevel1 + i)] = 50;
    }
    d[v::algorithm] = 0;
    d[v::feedback] = 0;
    d[v::oscKeySync] = 1;
    d[v::lfoSpeed] = 35;
    d[v::pitchModSens] = 3;
    d[v::transpose] = 24;
    // Copies exactly ten characters without a terminator. buildDisplayName reads these bytes, so
    // it has to run after this.
    std::memcpy (d.data() + v::name, "INIT VOICE", 10);
    d[v::operatorMask] = v::allOperators;
    Dx7Sysex::buildDisplayName (patch);
    return patch;
}

void Dx7PresetManager::createInit()
{
    const std::lock_guard<std::mutex> guard (lock);
    // Built-in voices come first in the global order, so adding one after cartridges are loaded
    // moves every cartridge voice up by one.
    builtIns.push_back (makeInitVoice());
}

std::vector<Dx7PresetManager::PresetEntry> Dx7PresetManager::getAllPresets() const
{
    const std::lock_guard<std::mutex> guard (lock);
    std::vector<PresetEntry> entries;
    entries.reserve (static_cast<std::size_t> (totalPresetsLocked()));
    for (std::size_t i = 0; i < builtIns.size(); ++i)
        entries.push_back ({ "Built-in", static_cast<int> (i), builtIns[i].name });
    // The index restarts at 0 for each cartridge; the global index is the entry's position in the
    // returned list.
    for (const auto& cartridge : cartridges)
        for (std::size_t i = 0; i < cartridge.patches.size(); ++i)
            entries.push_back ({ cartridge.name, static_cast<int> (i), cartridge.patches[i].name });
    return entries;
}

std::vector<std::string> Dx7PresetManager::getBankNames() const
{
    const std::lock_guard<std::mutex> guard (lock);
    std::vector<std::string> names { "Built-in" };
    for (const auto& cartridge : cartridges)
        names.push_back (cartridge.name);
    return names;
}

int Dx7PresetManager::addCartridge (Dx7Sysex::Dx7Cartridge cartridge)
{
    const std::lock_guard<std::mutex> guard (lock);
    return addCartridgeLocked (std::move (cartridge));
}

int Dx7PresetManager::addCartridgeLocked (Dx7Sysex::Dx7Cartridge cartridge)
{
    if (cartridge.patches.empty())
        return -1;
    // Taken before the append, when the total equals the index the first new voice will get: with
    // one built-in voice, a 32-voice cartridge gets 1 and the next one 33.
    const int first = totalPresetsLocked();
    cartridges.push_back (std::move (cartridge));
    return first;
}

std::optional<Dx7Sysex::Dx7Patch> Dx7PresetManager::getPatch (int globalIndex) const
{
    const std::lock_guard<std::mutex> guard (lock);
    if (const auto* p = getPatchLocked (globalIndex))
        return *p;
    return std::nullopt;
}

std::string Dx7PresetManager::getPatchName (int globalIndex) const
{
    const std::lock_guard<std::mutex> guard (lock);
    if (const auto* p = getPatchLocked (globalIndex))
        return std::string (p->name, strnlen (p->name, sizeof (p->name)));
    return {};
}

int Dx7PresetManager::totalPresets() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return totalPresetsLocked();
}

// The pointer is good only while the lock is held, since appending can reallocate the vectors.
// With one built-in voice and two 32-voice cartridges, index 40 becomes 39, then 7: the eighth
// voice of the second cartridge.
const Dx7Sysex::Dx7Patch* Dx7PresetManager::getPatchLocked (int globalIndex) const noexcept
{
    if (globalIndex < 0)
        return nullptr;
    auto i = static_cast<std::size_t> (globalIndex);
    if (i < builtIns.size())
        return &builtIns[i];
    i -= builtIns.size();
    for (const auto& cartridge : cartridges)
    {
        if (i < cartridge.patches.size())
            return &cartridge.patches[i];
        i -= cartridge.patches.size();
    }
    return nullptr;
}

int Dx7PresetManager::totalPresetsLocked() const noexcept
{
    std::size_t n = builtIns.size();
    for (const auto& cartridge : cartridges)
        n += cartridge.patches.size();
    return static_cast<int> (n);
}
