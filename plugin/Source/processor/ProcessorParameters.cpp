// Host parameter layout and the processor's reaction to parameter changes.

#include "processor/SonvaleProcessor.h"
#include "editing/ProjectNotes.h"
#include "processor/BlockRenderContext.h"
#include "playback/MessageThread.h"
#include "processor/RenderCopies.h"
#include "processor/TrackListReads.h"
#include "processor/TrackParameterMirrors.h"
#include "model/Track.h"
#include "processor/ProcessorLimits.h"

#include <cmath>

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

juce::ParameterID pid (const juce::String& id) { return juce::ParameterID { id, 1 }; }

void addInt (Layout& l, const char* id, const char* name, int lo, int hi, int def)
{
    l.add (std::make_unique<juce::AudioParameterInt> (pid (id), name, lo, hi, def));
}

void addFloat (Layout& l, const juce::String& id, const juce::String& name, float lo, float hi, float interval,
               float skew, float def)
{
    l.add (std::make_unique<juce::AudioParameterFloat> (pid (id), name, juce::NormalisableRange<float> (lo, hi, interval, skew),
                                                        def));
}

void addBool (Layout& l, const char* id, const char* name, bool def)
{
    l.add (std::make_unique<juce::AudioParameterBool> (pid (id), name, def));
}

void addChoice (Layout& l, const char* id, const char* name, juce::StringArray choices, int def)
{
    l.add (std::make_unique<juce::AudioParameterChoice> (pid (id), name, std::move (choices), def));
}

struct TrackParamSpec
{
    const char* shortName;
    const char* longName;
    float lo, hi, interval, skew, def;
};

constexpr TrackParamSpec trackParamSpecs[] = {
    { "vol", "Volume", 0.0f, 1.0f, 0.001f, 1.0f, 0.5011872f },
    { "atk", "Attack", 0.001f, 5.0f, 0.001f, 0.4f, 0.01f },
    { "dec", "Decay", 0.001f, 5.0f, 0.001f, 0.4f, 0.1f },
    { "sus", "Sustain", 0.0f, 1.0f, 0.001f, 1.0f, 0.7f },
    { "rel", "Release", 0.001f, 5.0f, 0.001f, 0.4f, 0.3f },
    { "rvb_size", "Reverb Size", 0.0f, 1.0f, 0.001f, 1.0f, 0.3f },
    { "rvb_mix", "Reverb Mix", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f },
    { "dx7_cutoff", "DX7 Filter Cutoff", 20.0f, 20000.0f, 0.1f, 0.3f, 1000.0f },
    { "dx7_reso", "DX7 Filter Resonance", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f },
    { "dx7_drive", "DX7 Filter Drive", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f },
};

float clamp01 (float v) { return juce::jlimit (0.0f, 1.0f, v); }
} // namespace

// Builds the global parameters first, then one set per track from trackParamSpecs. The limits for
// maxHarmonics and the filter cutoff are repeated as clamps in parameterChanged, so a change to
// either range has to be made in both places.
juce::AudioProcessorValueTreeState::ParameterLayout SonvaleProcessor::createParameterLayout()
{
    Layout l;
    addInt (l, "maxHarmonics", "Max Harmonics", 1, 128, 27);
    addFloat (l, "previewBpm", "Preview BPM", 20.0f, 999.0f, 0.1f, 1.0f, 120.0f);
    addBool (l, "syncToHost", "Sync to Host Tempo", true);
    addBool (l, "useMPE", "MPE Mode", true);
    // Choice defaults are zero-based positions: 3 here is "All". The parameter's value is that
    // position, so a new entry belongs at the end of the list; one put in the middle shifts the
    // meaning of those after it.
    addChoice (l, "tuningOutputMode", "Tuning Output",
               { "MPE Bend", "NoteOn.tuning", "NE Event", "All", "None", "NE + MPE", "NoteOn + NE" }, 3);
    addInt (l, "pitchBendRange", "Pitch Bend Range", 1, 96, 48);
    addBool (l, "muteMidiOutput", "Mute MIDI Output", false);
    addBool (l, "useIntervalSnapping", "Interval Snapping", true);
    addChoice (l, "ratioSourceMode", "Ratio Source",
               { "Harmonic Series", "Preset Intervals", "Lowest Tenney", "Harmonic Window" }, 1);
    addFloat (l, "lowestTenneyMinSpacingCents", "Lowest Tenney Min Spacing", 0.0f, 200.0f, 1.0f, 1.0f, 0.0f);
    addFloat (l, "harmonicGraphTenneyCeiling", "Harmonic Graph Tenney Ceiling", 2.0f, 14.0f, 0.1f, 1.0f, 9.0f);
    addInt (l, "harmonicWindowStart", "Harmonic Window Start", 1, 4096, 1);
    addChoice (l, "harmonicWindowDirection", "Harmonic Window Direction", { "Otonal", "Utonal", "Both" }, 0);
    addBool (l, "useAutoSubIntervals", "Auto Sub-Intervals", true);
    addBool (l, "useCustomSubIntervals", "Custom Sub-Intervals", false);
    addBool (l, "naturalIntervalsOnly", "Natural Intervals Only", false);
    addBool (l, "useInternalSynth", "Internal Synth", true);
    addBool (l, "twelvetETOnly", "12-TET Only", false);
    addInt (l, "edoStepsPerOctave", "EDO Steps / Octave", 2, 72, 12);
    addBool (l, "useOpenGL", "GPU Acceleration", true);
    addFloat (l, "stateDirty", "State Dirty", 0.0f, 10000.0f, 1.0f, 1.0f, 0.0f);
    addFloat (l, "masterVolume", "Master Volume", 0.0f, 1.0f, 0.001f, 1.0f, 1.0f);

    for (int t = 0; t < numParameterTracks; ++t)
        for (const auto& spec : trackParamSpecs)
            addFloat (l, trackParamId (t, spec.shortName), "Track " + juce::String (t + 1) + " " + spec.longName, spec.lo,
                      spec.hi, spec.interval, spec.skew, spec.def);
    return l;
}

// Turns a zero-based index into a one-based id: 0 and "vol" give "t1_vol". parameterChanged undoes
// this by hand, so the two must agree on the format.
juce::String ProcessorFacets::trackParamId (int trackIndex, const char* name)
{
    return "t" + juce::String (trackIndex + 1) + "_" + name;
}

// Routes a host change to where it is read: master volume and the harmonic limit directly,
// per-track values into atomic mirrors with bits that say what changed. Ids it does not recognise
// have no effect, and while suppressParameterCallbacks is set every change is dropped.
void SonvaleProcessor::parameterChanged (const juce::String& id, float v)
{
    if (suppressParameterCallbacks.load())
        return;

    if (id == "masterVolume")
    {
        blockContext.masterVolumeTarget.exchange (clamp01 (v));
        return;
    }
    if (id == "maxHarmonics")
    {
        // Rounds before limiting: 27.6 becomes 28, and 0.2 becomes 0 and then 1.
        intervalSettings.maxHarmonics.store (juce::jlimit (1, 128, static_cast<int> (std::lround (v))));
        return;
    }
    // "t<number>_<name>", read in place: a host automating a parameter calls
    // this on its audio thread, so nothing here may build a string.
    auto c = id.getCharPointer();
    if (*c != 't')
        return;
    ++c;
    int number = 0, digits = 0;
    while (c.isDigit())
    {
        // Builds the track number digit by digit: "t12_" gives 1, then 1 * 10 + 2 = 12, which is
        // index 11. A fifth digit ends the search, which keeps the int far from overflow.
        number = number * 10 + (int) (c.getAndAdvance() - '0');
        if (++digits > 4)
            return;
    }
    // Turns away global ids that also begin with t, such as tuningOutputMode and twelvetETOnly, as
    // no digit follows.
    if (digits == 0 || *c != '_')
        return;
    ++c;
    const int index = number - 1;
    // Only the sixteen published sets exist; the count may shrink while the host automates.
    if (index < 0 || index >= numParameterTracks || index >= TrackListReads::numTracks (*this))
        return;

    auto& m = trackParameterMirrors->trackMirrors[(size_t) index];
    int field = -1;
    // Compares the whole rest of the id, so a name must match to its end. The position found
    // selects the case below, which ties the order of perTrackParameterNames to the switch and to
    // the field bits.
    for (int i = 0; i < (int) std::size (perTrackParameterNames); ++i)
        if (c.compare (juce::CharPointer_ASCII (perTrackParameterNames[i])) == 0)
            field = i;
    if (field < 0)
        return;

    std::uint32_t change = 0;
    // The value goes into the mirror before a bit is raised for it. Volume leaves change at 0, so
    // it raises no pending bit, only its fieldsChanged one.
    switch (field)
    {
        case 0: m.volume.store (clamp01 (v)); break;
        case 1: m.attack.store (v); change = TrackParameterMirror::envelopeChanged; break;
        case 2: m.decay.store (v); change = TrackParameterMirror::envelopeChanged; break;
        case 3: m.sustain.store (v); change = TrackParameterMirror::envelopeChanged; break;
        case 4: m.release.store (v); change = TrackParameterMirror::envelopeChanged; break;
        case 5: m.reverbSize.store (clamp01 (v)); change = TrackParameterMirror::reverbChanged; break;
        case 6: m.reverbMix.store (clamp01 (v)); change = TrackParameterMirror::reverbChanged; break;
        case 7: m.filterCutoff.store (juce::jlimit (20.0f, 20000.0f, v)); change = TrackParameterMirror::filterChanged; break;
        case 8: m.filterResonance.store (clamp01 (v)); change = TrackParameterMirror::filterChanged; break;
        case 9: m.filterDrive.store (clamp01 (v)); change = TrackParameterMirror::filterChanged; break;
        default: return;
    }

    // The audio thread pushes envelope, reverb and filter changes into the
    // track's engines at its next block start.
    if (change != 0)
        m.pending.fetch_or (change, std::memory_order_release);
    // Field 5 sets bit 5, that is 32. The release pairs with the acquire in
    // syncTrackFieldsFromMirrors: a thread that takes the bit there also sees the value stored
    // above.
    m.fieldsChanged.fetch_or (1u << field, std::memory_order_release);

    // The track records belong to the message thread: copy there. Other
    // threads (the host's audio thread among them) only raise the flag the
    // message thread's render-state poll reads.
    if (Playback::isMessageThread())
        trackParameterMirrors->syncTrackFieldsFromMirrors();
    else
        trackParameterMirrors->trackFieldsSyncPending.store (true);
}

void TrackParameterMirrors::syncTrackFieldsFromMirrors()
{
    // Cleared before the copying: a change that lands during the loop raises the flag again and
    // gets another pass, where clearing it last could wipe that request.
    trackFieldsSyncPending.store (false);
    const int n = juce::jmin ((int) model.tracks.size(), ProcessorLimits::numParameterTracks);
    for (int i = 0; i < n; ++i)
    {
        auto& m = trackMirrors[(size_t) i];
        // Takes and clears the bits in one step, so a bit set after this stays for the next pass.
        // Fields without a bit are left alone, which keeps an edit made on the record from being
        // overwritten by an older mirror value.
        const auto changed = m.fieldsChanged.exchange (0, std::memory_order_acquire);
        if (changed == 0)
            continue;
        auto& t = model.tracks[(size_t) i];
        auto has = [changed] (int field) { return (changed & (1u << field)) != 0; };
        if (has (0)) t.volume = m.volume.load();
        if (has (1)) t.adsrAttack = m.attack.load();
        if (has (2)) t.adsrDecay = m.decay.load();
        if (has (3)) t.adsrSustain = m.sustain.load();
        if (has (4)) t.adsrRelease = m.release.load();
        if (has (5)) t.reverbSize = m.reverbSize.load();
        if (has (6)) t.reverbMix = m.reverbMix.load();
        if (has (7)) t.dx7FilterCutoff = m.filterCutoff.load();
        if (has (8)) t.dx7FilterResonance = m.filterResonance.load();
        if (has (9)) t.dx7FilterDrive = m.filterDrive.load();
        // Asked for once per track that changed; a pass that finds no bits asks for nothing.
        owner.getRenderCopies().requestRenderRebuild();
    }
}

// Works in the opposite direction to syncTrackFieldsFromMirrors, from the track record into its
// mirrors. An index beyond the tracks or the parameter sets does nothing.
void TrackParameterMirrors::seedTrackMirror (int index)
{
    if (index < 0 || index >= ProcessorLimits::numParameterTracks || index >= (int) model.tracks.size())
        return;
    const auto& t = model.tracks[(size_t) index];
    auto& m = trackMirrors[(size_t) index];
    m.volume.store (t.volume);
    m.attack.store (t.adsrAttack);
    m.decay.store (t.adsrDecay);
    m.sustain.store (t.adsrSustain);
    m.release.store (t.adsrRelease);
    m.reverbSize.store (t.reverbSize);
    m.reverbMix.store (t.reverbMix);
    m.filterCutoff.store (t.dx7FilterCutoff);
    m.filterResonance.store (t.dx7FilterResonance);
    m.filterDrive.store (t.dx7FilterDrive);
    // The mirrors now hold the record's own values, so there is nothing to copy back.
    m.fieldsChanged.store (0);
    // Raised after the values are in place, so the audio thread finds them complete when it pushes
    // this track's envelope, reverb and filter settings into the engines.
    m.pending.fetch_or (TrackParameterMirror::envelopeChanged | TrackParameterMirror::reverbChanged
                        | TrackParameterMirror::filterChanged);
}
