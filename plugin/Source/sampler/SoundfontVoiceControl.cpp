#include "sampler/SoundfontSynth.h"

#include "log/DebugLog.h"
#include "sampler/Sf2Gains.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

float SoundfontSynth::resolveDefaultAttack (float requested, float instrumentDefault) noexcept
{
    if (requested >= 0.0f)
        return requested;
    if (instrumentDefault > 0.0f)
        return std::max (instrumentDefault, 0.005f);
    return 0.005f;
}

// A decay meant as the time to reach the sustain level becomes the time of the
// exponential fall to silence (level = exp(-9.226 t / D)).
float SoundfontSynth::compensateSf2Decay (float decay, float sustain) noexcept
{
    if (decay > 0.0f && sustain > 0.001f && sustain < 0.999f)
        return decay * 9.226f / -std::log (sustain);
    return decay;
}

float SoundfontSynth::decompensateSf2Decay (float decay, float sustainLevel) noexcept
{
    if (decay > 0.0f && sustainLevel > 0.001f && sustainLevel < 0.999f)
        return decay * -std::log (sustainLevel) / 9.226f;
    return decay;
}

// Under the lock, on the note-on paths: first channel no slot in use holds
// (preferring one with nothing left sounding), else the lowest channel held
// only by a releasing slot, which is cut short and taken over.
//
// A held note whose voices have all ended (a one-shot drum hit, a decayed
// piano string) sounds no more: its slot is freed and its channel reused
// before anything audible is cut, so only notes that still sound count
// against the channels of a bank (as many as its voices, so the slots
// never exhaust them).
int SoundfontSynth::findFreeChannel (const std::string& bankName, Sf2Bank& bank) noexcept
{
    const ChannelMask owned = ownedChannels (bankName);
    const ChannelMask sounding = bank.player->channelsWithVoices();
    const ChannelMask taken = owned | sounding;
    for (int c = 0; c < kChannelsPerBank; ++c)
        if (! taken.test ((std::size_t) c))
            return c;
    const ChannelMask silentOwned = owned & ~sounding;
    if (silentOwned.any())
    {
        int c = 0;
        while (! silentOwned.test ((std::size_t) c))
            ++c;
        for (auto& v : voices)
            if (v.inUse() && v.engine == SynthEngineType::Sf2 && v.channel == c && v.bankName == bankName)
                v.active = v.releasing = false;
        return c;
    }
    for (int c = 0; c < kChannelsPerBank; ++c)
        if (! owned.test ((std::size_t) c))
        {
            bank.player->channelSoundsOffAll (c);
            return c;
        }
    for (int c = 0; c < kChannelsPerBank; ++c)
        for (auto& v : voices)
            if (v.releasing && ! v.active && v.engine == SynthEngineType::Sf2 && v.channel == c && v.bankName == bankName)
            {
                bank.player->channelSoundsOffAll (c);
                v.releasing = false;
                return c;
            }
    return -1;
}

void SoundfontSynth::releaseSlotLocked (VoiceState& slot) noexcept
{
    if (slot.engine == SynthEngineType::Sfz)
    {
        if (sfizz != nullptr)
            sfizz->noteOff (slot.bankName, 0, (float) slot.sfzKey, 0.0f);
    }
    else if (Sf2Bank* b = findBank (slot.bankName))
    {
        b->player->channelNoteOff (slot.channel, slot.midiNote);
    }
    slot.active = false;
    slot.releasing = true;
}

namespace
{
// Drum channel: a preset of the drum bank (128) as it is, any other the
// drum-bank preset with its position as the program number; else the preset
// itself.
void selectSf2Preset (sf2::Player& player, int ch, int preset, int midiChannel) noexcept
{
    if (midiChannel == 9 && player.preset (preset)->bank == 128)
    {
        player.channelSetPresetIndex (ch, preset);
    }
    else if (midiChannel == 9)
    {
        for (int i = 0; i < player.presetCount(); ++i)
            if (player.preset (i)->program == preset && player.preset (i)->bank == 128)
            {
                player.channelSetPresetIndex (ch, i);
                break;
            }
    }
    else
    {
        player.channelSetPresetIndex (ch, preset);
    }
}
} // namespace

void SoundfontSynth::claimSlotLocked (VoiceState& slot, const std::string& name, SynthEngineType engine, int preset,
                                      int channel, float pitch, int startOffset, const NoteStart& n) noexcept
{
    slot.active = true;
    slot.releasing = false;
    slot.bankName = name;
    slot.engine = engine;
    slot.presetIndex = preset;
    slot.midiNote = n.midiNote;
    slot.channel = channel;
    slot.cents = n.cents;
    slot.pitch = pitch;
    slot.velocity = n.velocity;
    slot.startOffsetSamples = startOffset;
    slot.reqAttack = n.full ? n.attack : -1.0f;
    slot.reqDecay = n.full ? n.decay : -1.0f;
    slot.reqSustain = n.full ? n.sustain : -1.0f;
    slot.reqRelease = n.full ? n.release : -1.0f;
}

// An SFZ note: the stages of the track's envelope that are set, and its gain,
// go with the note; every stage left unset keeps the instrument's own.
bool SoundfontSynth::startSfzNoteLocked (VoiceState& slot, const std::string& name, const NoteStart& n, char* line,
                                         std::size_t lineSize) noexcept
{
    if (sfizz == nullptr)
        return false;
    const float pitch = (float) n.midiNote + n.cents / 100.0f;
    claimSlotLocked (slot, name, SynthEngineType::Sfz, 0, 0, pitch, 0, n);
    slot.sfzKey = std::clamp ((int) std::lround (pitch), 0, 127);
    if (! n.full)
    {
        sfizz->noteOn (name, n.startOffset, pitch, n.velocity, {});
        return true;
    }
    slot.gain = n.gain >= 0.0f ? n.gain : 1.0f;
    SfzEngine::NoteShape shape;
    shape.attack = n.attack;
    shape.decay = n.decay;
    shape.sustain = n.sustain >= 0.0f ? std::min (n.sustain, 1.0f) : -1.0f;
    shape.release = n.release;
    shape.gain = n.gain;
    sfizz->noteOn (name, n.startOffset, pitch, n.velocity, shape);
    if (g_noteOnDebugLogging.load())
    {
        float dA = 0.0f, dD = 0.0f, dS = 100.0f, dR = 0.0f;
        sfizz->getDefaults (name, dA, dD, dS, dR);
        char set[5][32];
        const float values[5] = { shape.attack, shape.decay, shape.sustain, shape.release, shape.gain };
        for (int i = 0; i < 5; ++i)
        {
            if (values[i] >= 0.0f)
                std::snprintf (set[i], sizeof (set[i]), "%.4f", (double) values[i]);
            else
                std::snprintf (set[i], sizeof (set[i]), "--");
        }
        std::snprintf (line, lineSize,
                       "[ADSR][SFZ] noteOn v=%d note=%d '%s' req(A/D/S/R)=%.4f/%.4f/%.4f/%.4f"
                       " inst.def(A/D/S/R)=%.4f/%.4f/%.1f%%/%.4f -> set(A/D/S/R/gain)=%s/%s/%s/%s/%s",
                       n.voice, n.midiNote, name.c_str(), (double) n.attack, (double) n.decay, (double) n.sustain,
                       (double) n.release, (double) dA, (double) dD, (double) dS, (double) dR, set[0], set[1], set[2],
                       set[3], set[4]);
    }
    return true;
}

// The track's envelope and gain on an SF2 channel. While the track keeps the
// instrument's own envelope nothing is overridden: every layer of the preset
// starts with its own envelope. Any value set on the track overrides all layers.
void SoundfontSynth::applySf2TrackSound (sf2::Player& player, int ch, const std::string& name, int preset,
                                         const NoteStart& n, float& effA, float& compDecay) noexcept
{
    const bool ownEnvelope = n.attack < 0.0f && n.decay < 0.0f && n.sustain < 0.0f && n.release < 0.0f;
    if (! ownEnvelope)
    {
        float dA = 0.0f, dD = 0.0f, dS = 100.0f, dR = 0.0f;
        getSf2DefaultsFromLoadedPreset (&player, preset, n.midiNote, dA, dD, dS, dR);
        effA = resolveDefaultAttack (n.attack, dA);
        compDecay = compensateSf2Decay (n.decay, n.sustain);
    }
    player.channelSetAdsr (ch, effA, compDecay, n.sustain, n.release);
    float base = n.gain >= 0.0f ? n.gain : 1.0f;
    const float db = Sf2Gains::getGainForSf2 (name, preset);
    if (db != 0.0f)
        base *= std::pow (10.0f, db / 20.0f);
    if (n.gain >= 0.0f || db != 0.0f)
        player.channelSetVolume (ch, base);
}

void SoundfontSynth::describeSf2NoteOn (const sf2::Player& player, int ch, const std::string& name, const NoteStart& n,
                                        float effA, float compDecay, int fadeInSamples, char* line,
                                        std::size_t lineSize) const noexcept
{
    const int live = findLiveVoice (player, ch);
    char applied[160];
    if (live < 0)
        std::snprintf (applied, sizeof (applied), "(no live voice)");
    else
    {
        const sf2::VoiceInfo info = player.voiceInfo (live);
        std::snprintf (applied, sizeof (applied), "applied(A/D/S/R)=%.4f/%.4f/%.4f/%.4f seg=%s lvl=%.4f",
                       (double) info.attack, (double) info.decay, (double) info.sustain, (double) info.release,
                       segmentName ((int) info.segment), (double) info.level);
    }
    std::snprintf (line, lineSize,
                   "[ADSR][SF2] noteOn v=%d note=%d ch=%d '%s' req(A/D/S/R)=%.4f/%.4f/%.4f/%.4f"
                   " effA=%.4f compDecay=%.4f fadeIn=%dsmp %s",
                   n.voice, n.midiNote, ch, name.c_str(), (double) n.attack, (double) n.decay, (double) n.sustain,
                   (double) n.release, (double) effA, (double) compDecay, fadeInSamples, applied);
}

// An SF2 note on a free channel of its bank, faded in over a few milliseconds.
bool SoundfontSynth::startSf2NoteLocked (VoiceState& slot, const std::string& name, const NoteStart& n, char* line,
                                         std::size_t lineSize) noexcept
{
    Sf2Bank* bank = findBank (name);
    if (bank == nullptr || bank->player->presetCount() < 1)
        return false;
    sf2::Player& player = *bank->player;
    const int preset = std::clamp (n.preset, 0, player.presetCount() - 1);
    const int ch = findFreeChannel (name, *bank);
    if (ch < 0)
        return false;

    claimSlotLocked (slot, name, SynthEngineType::Sf2, preset, ch, 0.0f, n.startOffset, n);
    slot.fadeInTotalSamples = slot.fadeInSamplesRemaining = std::max (16, (int) (sampleRate * 0.003f));
    selectSf2Preset (player, ch, preset, n.midiChannel);
    float effA = -1.0f, compDecay = n.decay;
    if (n.full)
        applySf2TrackSound (player, ch, name, preset, n, effA, compDecay);
    takeMidiControllers (player, ch, n.midiChannel);
    bank->channelMidi[(std::size_t) ch] = (std::uint8_t) (n.midiChannel >= 0 && n.midiChannel < kMidiChannels ? n.midiChannel + 1 : 0);
    player.channelSetPitchWheel (ch, 8192);
    const float tuning = std::clamp (n.cents / 100.0f, -96.0f, 96.0f);
    if (tuning != player.channelTuning (ch))
        player.channelSetTuning (ch, tuning);
    slot.firstVoiceOrder = player.nextPlayIndex();
    player.channelNoteOn (ch, n.midiNote, n.velocity);
    bank->channelTrack[(std::size_t) ch] = slot.trackId;
    bank->channelsUsed = std::max (bank->channelsUsed, ch + 1);

    if (n.full && g_noteOnDebugLogging.load())
        describeSf2NoteOn (player, ch, name, n, effA, compDecay, slot.fadeInTotalSamples, line, lineSize);
    return true;
}

bool SoundfontSynth::startNote (int voice, const std::string& bankName, int preset, int midiNote, float velocity,
                                float cents, float attack, float decay, float sustain, float release, float gain,
                                int midiChannel, int startOffset, bool full) noexcept
{
    if (voice < 0 || voice >= kNumVoiceSlots)
        return false;
    char line[512];
    line[0] = 0;
    {
        const juce::SpinLock::ScopedTryLockType sl (lock);
        if (! sl.isLocked())
            return false; // a bank is loading: the note does not start, nothing waits
        applyPendingReleasesLocked();
        const std::string& name = resolve (bankName);
        if (name.size() > kMaxVoiceBankName)
            return false; // longer than any file name: the slot has no room for it
        const NoteStart n { voice,   preset,  midiNote, velocity, cents,       attack,
                            decay,   sustain, release,  gain,     midiChannel, std::max (0, startOffset),
                            full };
        VoiceState& slot = voices[(std::size_t) voice];
        // A held note is released first; a note only releasing fades on by itself.
        if (slot.active)
            releaseSlotLocked (slot);

        const auto type = engineTypes.find (name);
        if (type == engineTypes.end())
            return false;
        const bool started = type->second == SynthEngineType::Sfz ? startSfzNoteLocked (slot, name, n, line, sizeof (line))
                                                                  : startSf2NoteLocked (slot, name, n, line, sizeof (line));
        if (! started)
            return false;
    }
    // Note-ons come from the audio thread too, so the line goes through the
    // real-time queue rather than the blocking logger.
    if (line[0] != 0)
        appendDebugLogRT (line);
    return true;
}

bool SoundfontSynth::noteOn (int voice, const std::string& bankName, int preset, int midiNote, float velocity,
                             float cents, float attack, float decay, float sustain, float release, float gain,
                             int midiChannel, int startOffset) noexcept
{
    return startNote (voice, bankName, preset, midiNote, velocity, cents, attack, decay, sustain, release, gain,
                      midiChannel, startOffset, true);
}

bool SoundfontSynth::noteOn (int voice, const std::string& bankName, int preset, int midiNote, float velocity,
                             float cents, int midiChannel, int startOffset) noexcept
{
    return startNote (voice, bankName, preset, midiNote, velocity, cents, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f,
                      midiChannel, startOffset, false);
}

bool SoundfontSynth::noteOn (int voice, int midiNote, float velocity, float cents) noexcept
{
    const int preset = currentPreset.load (std::memory_order_acquire);
    static const std::string currentBank;
    return startNote (voice, currentBank, preset, midiNote, velocity, cents, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1, 0,
                      false);
}

void SoundfontSynth::noteOff (int voice) noexcept
{
    if (voice < 0 || voice >= kNumVoiceSlots)
        return;
    char line[240];
    line[0] = 0;
    {
        const juce::SpinLock::ScopedTryLockType sl (lock);
        if (! sl.isLocked())
        {
            deferRelease (voice, 1);
            return;
        }
        applyPendingReleasesLocked();
        VoiceState& slot = voices[(std::size_t) voice];
        if (! slot.active)
            return;
        if (slot.engine == SynthEngineType::Sf2 && g_noteOnDebugLogging.load())
        {
            const Sf2Bank* bank = findBank (slot.bankName);
            const int live = bank != nullptr ? findLiveVoice (*bank->player, slot.channel) : -1;
            const int n = std::snprintf (line, sizeof (line), "[noteOff] v=%d sf='%.63s' ch=%d note=%d wasLooping=", voice,
                                         slot.bankName.c_str(), slot.channel, slot.midiNote);
            if (live >= 0)
            {
                const sf2::VoiceInfo info = bank->player->voiceInfo (live);
                std::snprintf (line + n, sizeof (line) - (std::size_t) n, "%s seg=%s",
                               info.loopStart < info.loopEnd ? "YES" : "no", segmentName ((int) info.segment));
            }
            else
                std::snprintf (line + n, sizeof (line) - (std::size_t) n, "no (no tsf voice)");
        }
        releaseSlotLocked (slot);
    }
    if (line[0] != 0)
        appendDebugLogRT (line);
}

void SoundfontSynth::noteOffQuick (int voice) noexcept
{
    if (voice < 0 || voice >= kNumVoiceSlots)
        return;
    const juce::SpinLock::ScopedTryLockType sl (lock);
    if (! sl.isLocked())
    {
        deferRelease (voice, 2);
        return;
    }
    applyPendingReleasesLocked();
    quickOffLocked (voices[(std::size_t) voice]);
}

void SoundfontSynth::quickOffLocked (VoiceState& slot) noexcept
{
    if (! slot.inUse())
        return;
    if (slot.engine == SynthEngineType::Sfz)
    {
        if (sfizz != nullptr)
            sfizz->noteOff (slot.bankName, 0, (float) slot.sfzKey, 0.0f);
    }
    else if (Sf2Bank* b = findBank (slot.bankName))
    {
        b->player->channelSoundsOffAll (slot.channel);
    }
    slot.active = slot.releasing = false;
}

void SoundfontSynth::allNotesOff() noexcept
{
    const juce::SpinLock::ScopedTryLockType sl (lock);
    if (! sl.isLocked())
    {
        if (pendingAllRelease.load (std::memory_order_relaxed) < 1)
            pendingAllRelease.store (1, std::memory_order_relaxed);
        releasesPending.store (true, std::memory_order_release);
        return;
    }
    applyPendingReleasesLocked();
    allNotesOffLocked();
}

void SoundfontSynth::allNotesOffLocked() noexcept
{
    for (auto& slot : voices)
    {
        if (! slot.active)
            continue;
        if (slot.engine == SynthEngineType::Sfz && sfizz != nullptr)
            sfizz->noteOff (slot.bankName, 0, (float) slot.sfzKey, 0.0f);
        slot.active = false;
        slot.releasing = true;
    }
    for (auto& b : sf2Banks)
        b.second.player->noteOffAll();
}

void SoundfontSynth::allNotesOffQuick() noexcept
{
    const juce::SpinLock::ScopedTryLockType sl (lock);
    if (! sl.isLocked())
    {
        pendingAllRelease.store (2, std::memory_order_relaxed);
        releasesPending.store (true, std::memory_order_release);
        return;
    }
    applyPendingReleasesLocked();
    allNotesOffQuickLocked();
}

void SoundfontSynth::silenceAll() noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);
    applyPendingReleasesLocked();
    allNotesOffQuickLocked();
    // The quick stop's fades end now too.
    for (auto& b : sf2Banks)
        b.second.player->silenceAll();
}

void SoundfontSynth::allNotesOffQuickLocked() noexcept
{
    for (auto& slot : voices)
        slot.active = slot.releasing = false;
    for (auto& b : sf2Banks)
        b.second.player->soundsOffAll();
    if (sfizz != nullptr)
        sfizz->allSoundOff();
}

// Controllers that hold a value until changed, as a note takes them over
// from its MIDI channel; not bank select, the parameter-number sequence, the
// per-note volume, pan and expression, nor the channel-mode messages.
bool SoundfontSynth::isHeldController (int controller) noexcept
{
    switch (controller)
    {
        case 0: case 6: case 7: case 10: case 11: case 32: case 38: case 98: case 99: case 100: case 101:
            return false;
        default:
            return controller >= 0 && controller < 120;
    }
}

// Lock held, at a note start: the channel drops what an earlier note left on
// it and takes the controllers of the note's MIDI channel.
void SoundfontSynth::takeMidiControllers (sf2::Player& player, int ch, int midiChannel) const noexcept
{
    player.channelMidiControl (ch, 121, 0);
    player.channelMidiControl (ch, 7, 100);
    player.channelMidiControl (ch, 10, 64);
    if (midiChannel < 0 || midiChannel >= kMidiChannels)
        return;
    const auto& held = midiControllers[(std::size_t) midiChannel];
    for (int c = 0; c < 128; ++c)
        if (held[(std::size_t) c] >= 0)
            player.channelMidiControl (ch, c, held[(std::size_t) c]);
}

void SoundfontSynth::sendMidiCC (int channel, int controller, int value) noexcept
{
    const juce::SpinLock::ScopedTryLockType sl (lock);
    if (! sl.isLocked())
        return; // a bank is loading: this change is skipped rather than waited for
    value = std::clamp (value, 0, 127);
    if (channel >= 0 && channel < kMidiChannels && isHeldController (controller))
        midiControllers[(std::size_t) channel][(std::size_t) controller] = (std::int8_t) value;
    else if (channel >= 0 && channel < kMidiChannels && controller == 121)
        for (int c : { 1, 64, 65, 66, 67 })
            midiControllers[(std::size_t) channel][(std::size_t) c] = -1;
    // Volume, pan and expression are per note: they travel with sendVoiceCC.
    if (controller != 7 && controller != 10 && controller != 11 && channel >= 0 && channel < kMidiChannels)
        for (auto& b : sf2Banks)
            for (int c = 0; c < b.second.channelsUsed; ++c)
                if (b.second.channelMidi[(std::size_t) c] == channel + 1)
                    b.second.player->channelMidiControl (c, controller, value);
    if (sfizz == nullptr)
        return;
    for (const auto& slot : voices)
        if (slot.active && slot.engine == SynthEngineType::Sfz && slot.channel == channel)
        {
            sfizz->sendCC (slot.bankName, 0, controller, (float) value / 127.0f);
            break;
        }
}

void SoundfontSynth::sendVoiceCC (int voice, int controller, int value) noexcept
{
    if (voice < 0 || voice >= kNumVoiceSlots)
        return;
    const juce::SpinLock::ScopedTryLockType sl (lock);
    if (! sl.isLocked())
        return; // a bank is loading: this change is skipped rather than waited for
    const VoiceState& slot = voices[(std::size_t) voice];
    if (! slot.active)
        return;
    if (slot.engine == SynthEngineType::Sfz)
    {
        if (sfizz != nullptr)
            sfizz->sendCC (slot.bankName, 0, controller, (float) value / 127.0f);
    }
    else if (Sf2Bank* b = findBank (slot.bankName))
    {
        b->player->channelMidiControl (slot.channel, controller, value);
    }
}

void SoundfontSynth::setVoicePitch (int voice, float cents) noexcept
{
    if (voice < 0 || voice >= kNumVoiceSlots)
        return;
    const juce::SpinLock::ScopedTryLockType sl (lock);
    if (! sl.isLocked())
        return; // a bank is loading: this change is skipped rather than waited for
    VoiceState& slot = voices[(std::size_t) voice];
    if (! slot.active)
        return;
    slot.cents = cents;
    if (slot.engine == SynthEngineType::Sfz)
    {
        slot.pitch = (float) slot.midiNote + cents / 100.0f;
        if (sfizz != nullptr)
            sfizz->setVoiceTuneOffset (slot.bankName, slot.sfzKey, slot.pitch - (float) slot.sfzKey);
    }
    else if (Sf2Bank* b = findBank (slot.bankName))
    {
        const float tuning = std::clamp (cents / 100.0f, -96.0f, 96.0f);
        if (tuning != b->player->channelTuning (slot.channel))
            b->player->channelSetTuning (slot.channel, tuning);
    }
}

void SoundfontSynth::setChannelADSR (const std::string& bankName, int channel, float attack, float decay,
                                     float sustain, float release) noexcept
{
    const juce::SpinLock::ScopedTryLockType sl (lock);
    if (! sl.isLocked())
        return; // a bank is loading: this change is skipped rather than waited for
    const std::string& name = resolve (bankName);
    const auto type = engineTypes.find (name);
    if (type == engineTypes.end() || type->second != SynthEngineType::Sf2)
        return;
    if (Sf2Bank* b = findBank (name))
        b->player->channelSetAdsr (channel, attack, compensateSf2Decay (decay, sustain), sustain, release);
}

void SoundfontSynth::setChannelVolume (const std::string& bankName, int channel, float volume) noexcept
{
    const juce::SpinLock::ScopedTryLockType sl (lock);
    if (! sl.isLocked())
        return; // a bank is loading: this change is skipped rather than waited for
    const std::string& name = resolve (bankName);
    const auto type = engineTypes.find (name);
    if (type == engineTypes.end() || type->second != SynthEngineType::Sf2)
        return;
    if (Sf2Bank* b = findBank (name))
        b->player->channelSetVolume (channel, volume);
}
