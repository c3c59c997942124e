// Virtual-analogue tracks: each track's engine made on first use, the VA
// editor's named parameter changes, user wavetables loaded from audio files
// (and loaded again after every re-preparation), and the scope and wavetable
// read-outs of the editor. Message thread.

#include "processor/ProcessorFacets.h"
#include "editing/ProjectNotes.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackInstrumentEngines.h"
#include "processor/TrackSettings.h"
#include "processor/TunedOutput.h"

#include "log/DebugLog.h"
#include "model/Track.h"
#include "model/TrackPosition.h"
#include "playback/output/InternalVoices.h"
#include "safeio/UntrustedAudio.h"
#include "synth/va/Modulation.h"
#include "synth/va/Oscillators.h"
#include "synth/va/VAFilters.h"
#include "synth/va/VAVoiceManager.h"
#include "synth/va/Wavetable.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
constexpr int cycleLength = VA::Wavetable::TABLE_SIZE;

// How much of a file one table takes: the first frame of a multi-frame table
// (a multiple of 2048, at least two frames), the first 2048 samples of a long
// file that is no table, else the whole file.
int samplesToRead (juce::int64 length) noexcept
{
    if (length % cycleLength == 0 && length >= 2 * cycleLength)
        return cycleLength;
    if (length % cycleLength != 0 && length > 65536)
        return cycleLength;
    return (int) length;
}

// The samples of the file to build a table from; empty when it cannot be read.
std::vector<float> readWavetableSource (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The frames the file holds, not what its header claims.
    const auto opened = zibro::safeio::openUntrustedAudio (file, formats);
    const auto& reader = opened.reader;
    if (reader == nullptr || opened.plan.frames < 2)
        return {};
    const int count = samplesToRead (opened.plan.frames);
    juce::AudioBuffer<float> buffer (1, count);
    if (! reader->read (&buffer, 0, count, 0, true, false))
        return {};
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + count };
}

bool parseIndex (const juce::String& text, int& out)
{
    if (text.isEmpty() || ! text.containsOnly ("0123456789"))
        return false;
    out = text.getIntValue();
    return true;
}
} // namespace

VAVoiceManager* TrackInstruments::getOrCreateTrackVA (int trackId)
{
    const int j = Sonvale::trackPositionOf (model.tracks, trackId);
    if (j < 0)
        return nullptr;
    const auto slot = (size_t) j;
    if (trackVaVoiceManagers.size() < model.tracks.size())
        trackVaVoiceManagers.resize (model.tracks.size());
    if (auto* existing = trackVaVoiceManagers[slot].get())
        return existing;

    const auto& t = model.tracks[slot];
    auto engine = std::make_unique<VAVoiceManager>();
    engine->init (owner.getPreparedSampleRate() > 0.0 ? owner.getPreparedSampleRate() : 44100.0);
    // The engine floors the times and clamps the sustain itself.
    engine->setMasterADSR (t.adsrAttack, t.adsrDecay, t.adsrSustain, t.adsrRelease);
    // Published only once it is initialised: the audio thread may look at the slot.
    trackVaVoiceManagers[slot] = std::move (engine);
    return trackVaVoiceManagers[slot].get();
}

void TrackInstruments::handleVAParamChange (int trackId, const juce::String& name, float value)
{
    auto* va = getOrCreateTrackVA (trackId);
    if (va == nullptr)
        return;
    const auto asInt = [value] { return (int) value; }; // toward zero

    // Oscillators: a copy of the record with one field changed, applied whole.
    {
        auto osc = va->getOscParams();
        bool handled = true;
        if (name == "osc1_waveform") osc.waveform1 = (VA::Waveform) asInt();
        else if (name == "osc2_waveform") osc.waveform2 = (VA::Waveform) asInt();
        else if (name == "osc1_coarse") osc.coarseTune1 = asInt();
        else if (name == "osc2_coarse") osc.coarseTune2 = asInt();
        else if (name == "osc1_fine") osc.fineTune1 = value;
        else if (name == "osc2_fine") osc.fineTune2 = value;
        else if (name == "osc1_pwm") osc.pulseWidth1 = value;
        else if (name == "osc2_pwm") osc.pulseWidth2 = value;
        else if (name == "osc_mix") osc.oscMix = value;
        else if (name == "noise_level")
        {
            osc.noiseLevel = value;
            osc.noiseType = value > 0.001f ? (osc.noiseType != 0 ? osc.noiseType : 1) : 0;
        }
        else if (name == "osc1_sub") osc.subOscLevel = value > 0.5f ? 0.5 : 0.0;
        else if (name == "osc1_sub_mode") osc.subOscMode = asInt();
        else if (name == "unison_voices") osc.unisonVoices = asInt();
        else if (name == "unison_detune") osc.unisonDetune = value;
        else if (name == "stereo_spread") osc.stereoSpread = value;
        else if (name == "osc1_wavetable") osc.wavetableIndex1 = asInt();
        else if (name == "osc2_wavetable") osc.wavetableIndex2 = asInt();
        else handled = false;
        if (handled)
        {
            va->setOscParams (osc);
            return;
        }
    }

    // Filters (and the two filter-envelope amounts, which live in the modulation record).
    if (name.startsWith ("filter1_") || name.startsWith ("filter2_") || name == "filter_routing")
    {
        auto filter = va->getFilterParams();
        const bool first = name.startsWith ("filter1_");
        const auto field = name.fromFirstOccurrenceOf ("_", false, false);
        if (name == "filter_routing") filter.filterRouting = asInt();
        else if (field == "type") (first ? filter.filterType1 : filter.filterType2) = asInt();
        else if (field == "mode") (first ? filter.filterMode1 : filter.filterMode2) = (VA::FilterMode) asInt();
        else if (field == "cutoff") (first ? filter.cutoff1 : filter.cutoff2) = value;
        else if (field == "reso") (first ? filter.resonance1 : filter.resonance2) = value;
        else if (field == "drive") (first ? filter.drive1 : filter.drive2) = value;
        else if (field == "keytrack") (first ? filter.keytrack1 : filter.keytrack2) = value;
        else if (field == "env_amt")
        {
            auto modulation = va->getModulationParams();
            (first ? modulation.filterEnvAmount : modulation.filterEnvAmount2) = value;
            va->setModulationParams (modulation);
        }
        va->setFilterParams (filter);
        return;
    }

    // Envelopes and LFOs: "env" or "lfo", the number 1..4, "_", the field.
    if (name.startsWith ("env") || name.startsWith ("lfo"))
    {
        if (name.length() <= 4 || ! juce::String ("1234").containsChar (name[3]) || name[4] != '_')
            return;
        const int n = name[3] - '1';
        const auto field = name.substring (5);
        auto modulation = va->getModulationParams();
        if (name.startsWith ("env"))
        {
            auto& e = modulation.envelopes[n];
            if (field == "attack") e.attack = value;
            else if (field == "decay") e.decay = value;
            else if (field == "sustain") e.sustain = value;
            else if (field == "release") e.release = value;
            else if (field == "acurve") e.attackCurve = value;
            else if (field == "dcurve") e.decayCurve = value;
            else if (field == "rcurve") e.releaseCurve = value;
        }
        else
        {
            auto& l = modulation.lfos[n];
            if (field == "rate") l.rate = value;
            else if (field == "shape") l.shape = (VA::LFOShape) asInt();
            else if (field == "sync") l.bpmSync = value > 0.5f;
            else if (field == "keytrig") l.keyTrig = value > 0.5f;
            else if (field == "numpts") l.numPoints = juce::jlimit (0, (int) VA::LFOParams::MAX_POINTS, asInt());
            else if (field.startsWith ("pt"))
            {
                // "pt" K "_x" or "pt" K "_y", K 0..15; anything else changes nothing.
                int k = -1;
                const auto rest = field.substring (2);
                if (! parseIndex (rest.upToFirstOccurrenceOf ("_", false, false), k) || k >= VA::LFOParams::MAX_POINTS)
                    return;
                const auto axis = rest.fromFirstOccurrenceOf ("_", true, false);
                if (axis == "_x") l.pointX[k] = juce::jlimit (0.0f, 1.0f, value);
                else if (axis == "_y") l.pointY[k] = juce::jlimit (-1.0f, 1.0f, value);
                else return;
            }
        }
        va->setModulationParams (modulation);
        return;
    }

    // The matrix and the voice settings are written in place.
    if (name == "mod_slot_count")
    {
        const int used = asInt();
        for (int s = juce::jmax (0, used); s < VA::ModMatrix::NUM_SLOTS; ++s)
            va->modMatrix.slots[s] = VA::ModSlot {};
        return;
    }
    if (name.startsWith ("mod_slot_"))
    {
        const auto parts = juce::StringArray::fromTokens (name, "_", "");
        int s = -1;
        if (parts.size() != 4 || ! parseIndex (parts[2], s) || s >= VA::ModMatrix::NUM_SLOTS)
            return;
        auto& slot = va->modMatrix.slots[s];
        if (parts[3] == "source") slot.source = (VA::ModSource) asInt();
        else if (parts[3] == "dest") slot.destination = (VA::ModDest) asInt();
        else if (parts[3] == "amount") slot.amount = value;
        return;
    }
    if (name == "voice_mode") va->voiceMode = (VAVoiceMode) asInt();
    else if (name == "glide_mode") va->glideMode = (VAGlideMode) asInt();
    else if (name == "glide_time") va->glideTime = juce::jlimit (0.0f, 10.0f, value);
    else if (name == "master_volume") owner.getTrackSettings().setTrackVolume (trackId, value);
}

int TrackInstruments::loadVAWavetableFile (int trackId, const juce::File& file)
{
    auto* va = getOrCreateTrackVA (trackId);
    if (va == nullptr)
        return -1;
    const auto samples = readWavetableSource (file);
    if (samples.size() < 2)
        return -1;
    const auto name = file.getFileNameWithoutExtension().toStdString();
    // A known name is the table already there, whatever the file holds.
    if (const int existing = va->wavetableBank.findTable (name); existing >= 0)
        return existing;
    // The table (resampling, normalising, mip levels) is built before the lock
    // is taken: the audio thread waits on that lock.
    auto table = VA::WavetableBank::buildWaveform (name, "User", samples.data(), (int) samples.size(),
                                                   file.getFullPathName().toStdString());
    if (table == nullptr)
        return -1;
    int index = -1;
    // The bank never moves its storage (room for 512 is reserved and a
    // full bank refuses), so the renderer's table pointers stay valid.
    owner.getTunedOutput().withInternalVoices ([&] (zibro::output::InternalVoiceTable&)
                                               { index = va->wavetableBank.appendWaveform (std::move (table)); });
    if (index >= 0)
        appendDebugLog ("VA wavetable loaded: " + file.getFullPathName() + " -> index " + juce::String (index));
    return index;
}

int TrackInstruments::readVAScope (int trackId, float* dest, int count)
{
    auto* va = getOrCreateTrackVA (trackId);
    if (va == nullptr)
        return 0;
    if (dest == nullptr || count <= 0)
        return count;
    const int n = juce::jmin (count, (int) VAVoiceManager::SCOPE_SIZE);
    const auto write = va->scopeWriteIndex;
    for (int i = 0; i < n; ++i)
        dest[i] = va->scope[(write - (std::uint32_t) n + (std::uint32_t) i) % VAVoiceManager::SCOPE_SIZE];
    return n;
}

int TrackInstruments::readVAWavetable (int trackId, int tableIndex, float* dest, int count)
{
    auto* va = getOrCreateTrackVA (trackId);
    if (va == nullptr || dest == nullptr || count <= 0 || tableIndex < 0 || tableIndex >= va->wavetableBank.getTableCount())
        return 0;
    const auto* table = va->wavetableBank.getTable (tableIndex);
    if (table == nullptr || table->levelCount <= 0)
        return 0;
    const int n = juce::jmin (count, cycleLength);
    for (int i = 0; i < n; ++i)
        dest[i] = table->levels[0][(size_t) (i * cycleLength / n)];
    return n;
}

void TrackInstruments::reinitialiseVaEngines (double rate)
{
    for (auto& va : trackVaVoiceManagers)
    {
        if (va == nullptr)
            continue;
        // init rebuilds the bank from the built-ins: the user tables are
        // loaded again from their files in their old order, so the indices
        // the oscillators hold keep naming the same tables. A file that is
        // gone keeps its table from the copy taken here.
        struct UserTable
        {
            std::string name, path;
            std::array<float, VA::Wavetable::TABLE_SIZE> cycle;
        };
        std::vector<UserTable> users;
        for (int i = 0; i < va->wavetableBank.getTableCount(); ++i)
            if (const auto* table = va->wavetableBank.getTable (i); table != nullptr && table->category == "User")
                users.push_back ({ table->name, table->path, table->levels[0] });

        va->init (rate);
        for (const auto& user : users)
        {
            const auto samples = readWavetableSource (juce::File (juce::String (user.path)));
            const bool fromFile = samples.size() >= 2
                                  && va->wavetableBank.loadWaveform (user.name, "User", samples.data(), (int) samples.size(), user.path) >= 0;
            if (! fromFile)
                va->wavetableBank.loadWaveform (user.name, "User", user.cycle.data(), (int) user.cycle.size(), user.path);
        }
        if (! users.empty())
            va->setOscParams (va->getOscParams()); // the oscillators take the reloaded tables
    }
}
