/*
 * Runs a track's effects one after another, in place, on a stereo block, whether an entry is a
 * built-in effect, a hosted plug-in or a node graph. The chain's process tries its spin lock and
 * passes the block through the entries; each entry picks its fade target, keeps a delayed dry
 * signal, dispatches by kind and checks the result for NaN and infinity. Editing methods prepare
 * an entry first, then move it in or out under the same lock, so costly work and most destruction
 * stay outside it. Queries that miss the lock answer with the last published values.
 */
#include "effects/EffectChain.h"
#include "effects/FiniteBlock.h"

#include "effects/library/AirwinRegistry.h"
#include "effects/zibroutils/ZibroUtils.h"
#include "graph/Compile.h"
#include "graph/NodeRegistry.h"
#include "graph/engine/ControlEngine.h"
#include "graph/engine/EvalState.h"
#include "graph/engine/ZibroGraphEngine.h"
#include "hosting/ProxyPluginInstance.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// ---------------------------------------------------------------------------
// AirwindowsEffect

std::unique_ptr<AirwindowsEffect> AirwindowsEffect::create (const std::string& name, float sampleRate)
{
    // An unknown name, or an index outside the registry, gives null, so callers can tell a missing
    // effect from one whose factory made nothing.
    const auto found = AirwinRegistry::nameToIndex.find (name);
    if (found == AirwinRegistry::nameToIndex.end() || found->second < 0
        || found->second >= (int) AirwinRegistry::registry.size())
        return nullptr;
    const auto& reg = AirwinRegistry::registry[(size_t) found->second];
    auto fx = std::make_unique<AirwindowsEffect>();
    fx->name = reg.name;
    fx->category = reg.category;
    fx->nParams = reg.nParams;
    fx->sidechainChannels = zibroutils::zibroSidechainChannels (reg.name);
    // A registry row without a generator still yields a wrapper with its name and parameter count
    // but no instance. process then leaves the signal alone, and the parameter getters answer 0 or
    // empty text.
    if (reg.generator)
        fx->instance = reg.generator();
    if (fx->instance != nullptr)
        fx->instance->setSampleRate (sampleRate);
    return fx;
}

void AirwindowsEffect::setParameter (int index, float value)
{
    // The index is checked against the count copied from the registry, before the instance sees
    // it. An index out of range is ignored, and a value such as 1.3 is stored as 1.0.
    if (index < 0 || index >= nParams || instance == nullptr)
        return;
    instance->setParameter (index, juce::jlimit (0.0f, 1.0f, value));
}

float AirwindowsEffect::getParameter (int index) const
{
    if (index < 0 || index >= nParams || instance == nullptr)
        return 0.0f;
    return instance->getParameter (index);
}

namespace
{
template <typename Write>
std::string parameterText (const AirwindowsEffect& fx, int index, Write&& write)
{
    if (index < 0 || index >= fx.nParams || fx.instance == nullptr)
        return {};
    // Zeroed first, and the last byte is set to 0 again after the write, so the conversion to a
    // string ends inside the buffer even when the effect fills it to the brim or writes nothing.
    char text[zibro::fx::BuiltInEffect::textCapacity] = {};
    write (*fx.instance, index, text);
    text[zibro::fx::BuiltInEffect::textCapacity - 1] = 0;
    return text;
}
} // namespace

std::string AirwindowsEffect::getParameterName (int index) const
{
    return parameterText (*this, index, [] (auto& fx, int i, char* t) { fx.getParameterName (i, t); });
}

std::string AirwindowsEffect::getParameterLabel (int index) const
{
    return parameterText (*this, index, [] (auto& fx, int i, char* t) { fx.getParameterLabel (i, t); });
}

std::string AirwindowsEffect::getParameterDisplay (int index) const
{
    return parameterText (*this, index, [] (auto& fx, int i, char* t) { fx.getParameterDisplay (i, t); });
}

void AirwindowsEffect::setSampleRate (float rate)
{
    if (instance != nullptr)
        instance->setSampleRate (rate);
}

void AirwindowsEffect::process (float* left, float* right, int numSamples) noexcept
{
    if (instance == nullptr || numSamples < 1)
        return;
    // The same two pointers serve as input and output, so the effect works in place.
    float* io[2] = { left, right };
    instance->processReplacing (io, io, numSamples);
}

void AirwindowsEffect::process (float* left, float* right, int numSamples, const float* sidechainLeft,
                                const float* sidechainRight) noexcept
{
    if (instance == nullptr || numSamples < 1)
        return;
    // The library's process takes non-const inputs; the sidechain is only read.
    float* inputs[4] = { left, right, const_cast<float*> (sidechainLeft), const_cast<float*> (sidechainRight) };
    // Four slots to match the inputs. The last two repeat the main pair, so no output pointer
    // leads into the source track's buffers.
    float* outputs[4] = { left, right, left, right };
    instance->processReplacing (inputs, outputs, numSamples);
}

// ---------------------------------------------------------------------------
// ChainEffect

ChainEffect::ChainEffect() = default;
ChainEffect::ChainEffect (ChainEffect&&) noexcept = default;
ChainEffect& ChainEffect::operator= (ChainEffect&&) noexcept = default;

ChainEffect::~ChainEffect()
{
    // The destructor body runs before the members are destroyed, so the hook still finds the
    // plug-in or engine of this entry alive.
    onDestroy.run();
}

zibro::fx::BuiltInEffect* ChainEffect::builtInEffect() const noexcept
{
    // A wrapper decides the answer even when its instance is null; builtIn is looked at only when
    // there is no wrapper. Callers must therefore check for null on a built-in entry too.
    if (airwindows != nullptr)
        return airwindows->instance.get();
    return builtIn.get();
}

bool ChainEffect::runnable() const noexcept
{
    switch (kind)
    {
        // A wrapper whose factory made nothing still counts: it passes the signal.
        case Type::builtIn: return airwindows != nullptr || builtIn != nullptr;
        case Type::hostedPlugin: return hosted != nullptr;
        // graphRunnable comes from the last recompileGraph. A graph with errors stays in the
        // chain, but process returns before reaching it and the signal passes unchanged.
        case Type::nodeGraph: return graphEngine != nullptr && graphRunnable;
    }
    return false;
}

bool ChainEffect::hasEffects() const noexcept
{
    if (faultMuted || ! runnable())
        return false;
    // A bypassed entry still counts while its fade to dry is audible. Without that, a caller that
    // skips chains without effects would cut the fade short.
    return ! bypassed || (met && wetHeard);
}

const char* ChainEffect::typeName (Type type) noexcept
{
    switch (type)
    {
        case Type::builtIn: return "Airwindows";
        case Type::hostedPlugin: return "VST3";
        case Type::nodeGraph: return "NodeGraph";
    }
    return "Unknown";
}

juce::String ChainEffect::getDisplayName() const
{
    switch (kind)
    {
        case Type::builtIn:
            if (airwindows != nullptr)
                return juce::String (airwindows->name);
            return builtIn != nullptr ? builtIn->getName() : juce::String ("Unknown");
        case Type::hostedPlugin: return pluginName;
        case Type::nodeGraph: return graphName.isEmpty() ? juce::String ("Patch") : graphName;
    }
    return "Unknown";
}

juce::String ChainEffect::builtInRegistryName() const
{
    if (kind != Type::builtIn)
        return {};
    if (airwindows != nullptr)
        return juce::String (airwindows->name);
    if (builtIn == nullptr)
        return {};
    // The registry name is preferred over the one the effect reports; an effect for which the
    // registry gives an empty name falls back on its own.
    const auto registered = AirwinRegistry::nameOf (*builtIn);
    return registered.empty() ? builtIn->getName() : juce::String (registered);
}

void ChainEffect::prepareBypassFade (float rate, int block)
{
    // At least one step, because process divides by this number. A rate that is not positive is
    // taken as 44100.
    fadeSamples = std::max (1, (int) std::lround (bypassFadeSeconds * (rate > 0.0f ? rate : 44100.0f)));
    const int room = std::max (block, 1024);
    // The buffer only grows, and holds the left channel in its first half and the right from
    // fadeRoom on. A block of 512 gives a room of 1024, so 2048 floats with the right channel
    // starting at 1024.
    if (room > fadeRoom)
    {
        fadeDry.assign ((size_t) room * 2, 0.0f);
        fadeRoom = room;
    }
    // Room for latencies that grow after a plug-in is prepared (longer ones
    // fade undelayed); a built-in says how far its latency can go.
    int lineRoom = 0;
    // The line needs one slot more than the latency, since delayDry writes a sample before it
    // reads the delayed one. A plug-in reporting 512 gets 16384 slots, one reporting 20000 gets
    // 20001.
    if (kind == Type::hostedPlugin || kind == Type::nodeGraph)
        lineRoom = std::max (reportedLatency() + 1, 16384);
    else if (const auto* fx = builtInEffect(); fx != nullptr && fx->getMaxLatencySamples() > 0)
        lineRoom = fx->getMaxLatencySamples() + 1;
    if (lineRoom > 0)
    {
        // A longer line starts out silent and is written from its beginning; one that is long
        // enough keeps its contents and position.
        if (lineRoom > dryRoom)
        {
            dryLine.assign ((size_t) lineRoom * 2, 0.0f);
            dryRoom = lineRoom;
            dryWrite = 0;
        }
    }
}

void ChainEffect::setSampleRate (float rate, int block)
{
    prepareBypassFade (rate, block);
    // Preparing lifts a fault mute. Clearing met makes the next block start directly at its
    // target, fully wet or fully dry, instead of fading from the state before.
    faultMuted = false;
    met = false;
    if (auto* fx = builtInEffect())
        fx->setSampleRate (rate);
    const int frames = std::max (1, block);
    if (hosted != nullptr)
    {
        hosted->prepareToPlay (rate, block);
        // Sized here so the audio side only grows them for a longer block than announced.
        pluginBuffer.setSize (std::max ({ hosted->getTotalNumInputChannels(), hosted->getTotalNumOutputChannels(), 2 }),
                              frames, false, true, true);
        hostedMidi.ensureSize (hostedMidiBytes);
    }
    if (graphEngine != nullptr)
    {
        // The engine is prepared for the new rate and block, and its input copy is sized here so
        // that processGraph need not allocate for blocks up to this length.
        graphEngine->prepare (rate, block);
        graphBuffer.setSize (2, frames, false, true, true);
    }
}

void ChainEffect::recompileGraph()
{
    // An entry of another kind, or one lacking its engine or document, is left as it is, including
    // graphRunnable.
    if (kind != Type::nodeGraph || graphEngine == nullptr || graphDoc == nullptr)
        return;
    // The engine keeps its own immutable copy: later edits of the shared
    // document reach it only through another compile.
    auto compiled = Sonvale::grid::compile (std::make_shared<const Sonvale::grid::GraphDoc> (*graphDoc));
    graphLatencySamples = compiled->totalLatencySamples;
    const bool clean = ! Sonvale::grid::hasError (compiled->diagnostics);
    // Bound even when the compile reported errors, because getPlan is asked about the bound graph
    // next. It takes both a compile without errors and a valid plan to let process run it.
    graphEngine->bind (compiled);
    graphRunnable = clean && graphEngine->getPlan().valid;
    rebuildGraphInputTaps();
}

void ChainEffect::rebuildGraphInputTaps()
{
    // Builds the list of tracks whose audio the graph wants: the sidechain source first, then the
    // track of each tap node, without repeats or negative numbers. A source of 3 with taps on 5, 3
    // and 5 gives 3, 5.
    auxTrackIds.clear();
    if (sidechainSourceTrackId >= 0)
        auxTrackIds.push_back (sidechainSourceTrackId);
    if (graphDoc != nullptr)
    {
        const auto* spec = Sonvale::grid::NodeRegistry::instance().find ("audio.tracktap");
        for (const auto& node : graphDoc->nodes)
        {
            if (node.kind != "audio.tracktap")
                continue;
            const auto values = Sonvale::grid::detail::resolveParams (spec, node);
            if (values.empty())
                continue;
            // The first resolved parameter of a tap is its track number; it arrives as a floating
            // value and is rounded to the nearest whole one.
            const int track = (int) std::lround (values[0]);
            if (track < 0 || std::find (auxTrackIds.begin(), auxTrackIds.end(), track) != auxTrackIds.end())
                continue;
            auxTrackIds.push_back (track);
        }
    }
    // All three arrays get one slot per wanted track here, so processGraph only fills them in and
    // does not allocate on the audio thread.
    auxChannelPairs.assign (auxTrackIds.size(), { nullptr, nullptr });
    auxChannelRefs.assign (auxTrackIds.size(), nullptr);
    auxIdsThisBlock.assign (auxTrackIds.size(), -1);
}

void ChainEffect::runEffect (float* left, float* right, int numSamples, const SidechainSourceFn* sidechain) noexcept
{
    switch (kind)
    {
        case Type::builtIn: processBuiltIn (left, right, numSamples, sidechain); break;
        case Type::hostedPlugin: processHosted (left, right, numSamples, sidechain); break;
        case Type::nodeGraph: processGraph (left, right, numSamples, sidechain); break;
    }
}

using zibro::fx::allFinite;

int ChainEffect::reportedLatency() const noexcept
{
    // A hosted plug-in is asked anew at each call, as its latency may change while it runs; a
    // graph answers with the number from its last compile. Negative values count as 0.
    if (hosted != nullptr)
        return std::max (0, hosted->getLatencySamples());
    if (kind == Type::nodeGraph)
        return std::max (0, graphLatencySamples);
    if (const auto* fx = builtInEffect())
        return std::max (0, fx->getLatencySamples());
    return 0;
}

// dryLeft and dryRight may be left and right: each sample is read before it is written.
void ChainEffect::delayDry (const float* left, const float* right, int numSamples, float* dryLeft, float* dryRight) noexcept
{
    // Feeds the ring with the block and, unless dryLeft is null, gives back the input delayed by
    // the entry's latency. With a null dryLeft only the history is kept up.
    const int latency = reportedLatency();
    // Without a line, or with a latency it cannot hold, the dry signal goes out undelayed. When
    // the output is the input itself there is nothing to copy.
    if (dryRoom < 1 || latency >= dryRoom)
    {
        if (dryLeft != nullptr && dryLeft != left)
        {
            std::copy (left, left + numSamples, dryLeft);
            std::copy (right, right + numSamples, dryRight);
        }
        return;
    }
    float* lineLeft = dryLine.data();
    float* lineRight = lineLeft + dryRoom;
    int w = dryWrite;
    for (int i = 0; i < numSamples; ++i)
    {
        lineLeft[w] = left[i];
        lineRight[w] = right[i];
        if (dryLeft != nullptr)
        {
            // Steps back by the latency and wraps at the start of the ring. With 8 slots, a
            // latency of 3 and w at 1 it reads slot 6, written three samples earlier; with a
            // latency of 0 it reads the sample just stored.
            const int r = w >= latency ? w - latency : w - latency + dryRoom;
            dryLeft[i] = lineLeft[r];
            dryRight[i] = lineRight[r];
        }
        w = w + 1 == dryRoom ? 0 : w + 1;
    }
    dryWrite = w;
}

bool ChainEffect::keepFinite (float* left, float* right, int numSamples) noexcept
{
    // Returns false once it has silenced the block. The caller must then leave the buffers and
    // wetSteps alone.
    if (allFinite (left, right, numSamples))
        return true;
    std::fill (left, left + numSamples, 0.0f);
    std::fill (right, right + numSamples, 0.0f);
    // From the next block on, process returns at its first check and the signal passes this entry
    // by. The effect is not run again until setSampleRate lifts the mute, as its own state may
    // still hold the bad values.
    faultMuted = true;
    nonFiniteBlocks = nonFiniteBlocks + 1;
    wetSteps = 0;
    wetHeard = false;
    return false;
}

void ChainEffect::process (float* left, float* right, int numSamples, const SidechainSourceFn* sidechain) noexcept
{
    if (numSamples < 1 || faultMuted || ! runnable())
        return;
    // A sandboxed plug-in without a worker that answers (crashed, stalled,
    // starting) leaves the way a bypass does: faded to the aligned dry.
    const bool passingDry = sandboxPassesDry();
    // The fade position is counted in samples: 0 is fully dry and fadeSamples fully wet. wetSteps
    // moves towards this target and may turn round halfway.
    const int target = bypassed || passingDry ? 0 : fadeSamples;
    // The first block after preparing has nothing to fade from, so it starts at the target. A
    // newly loaded chain thus does not swell in.
    if (! met)
    {
        wetSteps = target;
        met = true;
    }
    // A block longer than the fade's room settles at once.
    if (wetSteps != target && numSamples > fadeRoom)
        wetSteps = target;

    if (wetSteps == target)
    {
        // Tells hasEffects whether this entry was still audible in the last block.
        wetHeard = target > 0;
        if (passingDry && ! bypassed)
        {
            // The chain still counts the plug-in's latency (its worker comes
            // back with it), so its dry keeps that delay; in place.
            delayDry (left, right, numSamples, left, right);
            return;
        }
        delayDry (left, right, numSamples, nullptr, nullptr); // the line stays current for the next fade
        // At a target of 0 the effect does not run, and the block leaves undelayed. That agrees
        // with the chain's latency sum, which skips bypassed entries.
        if (target > 0)
        {
            runEffect (left, right, numSamples, sidechain);
            keepFinite (left, right, numSamples);
        }
        return;
    }

    float* dryLeft = fadeDry.data();
    float* dryRight = dryLeft + fadeRoom;
    // Taken before runEffect, which overwrites left and right with the wet signal; afterwards the
    // dry input would be gone.
    delayDry (left, right, numSamples, dryLeft, dryRight);
    runEffect (left, right, numSamples, sidechain);
    // keepFinite has already written silence and set wetSteps to 0. Going on would mix the dry
    // signal back in and store a wrong fade position.
    if (! keepFinite (left, right, numSamples))
        return;
    // A linear ramp, one step a sample from the first sample of the block;
    // its ends are the dry and the wet signal exactly.
    const int step = target > wetSteps ? 1 : -1;
    const float perStep = 1.0f / (float) fadeSamples;
    int steps = wetSteps;
    for (int i = 0; i < numSamples; ++i)
    {
        // The step comes before the mix, so the first sample already moves. With 480 fade samples
        // and blocks of 128, a fade in starts at 1/480, stands at 128 after the first block and
        // reaches 480 in the fourth, where it holds.
        if (steps != target)
            steps += step;
        // The wet end is set to 1 outright, because steps times perStep can round to just beside
        // it and leave a trace of the dry signal.
        const float share = steps == fadeSamples ? 1.0f : (float) steps * perStep;
        left[i] = (1.0f - share) * dryLeft[i] + share * left[i];
        right[i] = (1.0f - share) * dryRight[i] + share * right[i];
    }
    wetSteps = steps;
    wetHeard = steps > 0;
}

namespace
{
// The source track's audio, or false; a provider that throws counts as none.
bool fetchSidechain (const ChainEffect::SidechainSourceFn* sidechain, int trackId, const float*& a,
                     const float*& b) noexcept
{
    // Both pointers are null unless the provider sets them, and a track counts as found only when
    // it gives both channels. The caller can then fall back without checking them again.
    a = b = nullptr;
    if (sidechain == nullptr || ! *sidechain || trackId < 0)
        return false;
    // An exception must not get past this point: the function and the audio path above it are
    // noexcept, so it would end the program.
    try
    {
        return (*sidechain) (trackId, a, b) && a != nullptr && b != nullptr;
    }
    catch (...)
    {
        return false;
    }
}
} // namespace

void ChainEffect::processBuiltIn (float* left, float* right, int numSamples, const SidechainSourceFn* sidechain) noexcept
{
    if (airwindows != nullptr)
    {
        // An effect without a sidechain takes the two-channel call, and the source track is not
        // asked for at all.
        if (! airwindows->wantsSidechain())
        {
            airwindows->process (left, right, numSamples);
            return;
        }
        const float* scL = nullptr;
        const float* scR = nullptr;
        // Without a source the effect is keyed by its own input.
        if (! fetchSidechain (sidechain, sidechainSourceTrackId, scL, scR))
        {
            scL = left;
            scR = right;
        }
        airwindows->process (left, right, numSamples, scL, scR);
        return;
    }
    if (builtIn != nullptr && numSamples > 0)
    {
        float* io[2] = { left, right };
        builtIn->processReplacing (io, io, numSamples);
    }
}

bool ChainEffect::sandboxPassesDry() const noexcept
{
    if (kind != Type::hostedPlugin)
        return false;
    // Only a proxy can lose its worker. A plug-in hosted directly fails the cast and is not faded
    // out on this account.
    auto* proxy = dynamic_cast<ProxyPluginInstance*> (hosted.get());
    return proxy != nullptr && (! proxy->isSandboxReady() || ! proxy->getSandbox().takesBlocks());
}

void ChainEffect::processHosted (float* left, float* right, int numSamples, const SidechainSourceFn* sidechain) noexcept
{
    // A proxy without a worker runs only while its entry fades to dry: it
    // gives its last answered block faded out, then silence.
    if (hosted == nullptr || numSamples < 1)
        return;

    const int ins = hosted->getTotalNumInputChannels();
    const int outs = hosted->getTotalNumOutputChannels();
    const int source = sidechainSourceTrackId;
    // What a plug-in sends back is dropped; the room it lands in is reserved.
    hostedMidi.clear();
    // With at most two channels each way and no sidechain source, the plug-in works straight on
    // the caller's memory through a two-channel view, without copying.
    if (ins <= 2 && outs <= 2 && source < 0)
    {
        float* channels[2] = { left, right };
        juce::AudioBuffer<float> view (channels, 2, numSamples);
        hosted->processBlock (view, hostedMidi);
        return;
    }

    // Wide enough for the larger of the plug-in's two sides and never below the stereo pair that
    // is copied in and out.
    const int ch = std::max ({ ins, outs, 2 });
    // Grows only for a block longer (or a plug-in wider) than any before.
    pluginBuffer.setSize (ch, numSamples, false, false, true);
    // Clears what the last block left behind. Channels past the main pair, such as a sidechain
    // whose source gives nothing, would otherwise replay old audio.
    if (! pluginBuffer.hasBeenCleared())
        pluginBuffer.clear();
    pluginBuffer.copyFrom (0, 0, left, numSamples);
    pluginBuffer.copyFrom (1, 0, right, numSamples);
    const float* scL = nullptr;
    const float* scR = nullptr;
    // Channels 2 and 3 carry the sidechain. A plug-in with two inputs or fewer has no place for
    // it, so the source is not fetched even when one is set.
    if (ins > 2 && fetchSidechain (sidechain, source, scL, scR))
    {
        // A plug-in with a single extra input gets the average of both sides: 0.8 and 0.4 become
        // 0.6, which cannot exceed the louder channel.
        if (ins == 3)
        {
            auto* mono = pluginBuffer.getWritePointer (2);
            for (int i = 0; i < numSamples; ++i)
                mono[i] = 0.5f * scL[i] + 0.5f * scR[i];
        }
        else
        {
            pluginBuffer.copyFrom (2, 0, scL, numSamples);
            pluginBuffer.copyFrom (3, 0, scR, numSamples);
        }
    }
    hosted->processBlock (pluginBuffer, hostedMidi);
    // Only the first two channels return to the track; further outputs of the plug-in are dropped.
    juce::FloatVectorOperations::copy (left, pluginBuffer.getReadPointer (0), numSamples);
    juce::FloatVectorOperations::copy (right, pluginBuffer.getReadPointer (1), numSamples);
}

void ChainEffect::processGraph (float* left, float* right, int numSamples, const SidechainSourceFn* sidechain) noexcept
{
    if (graphEngine == nullptr || numSamples < 1)
        return;
    // The graph reads from this copy and writes into left and right, so an output written early
    // cannot change an input that is read later.
    graphBuffer.setSize (2, numSamples, false, false, true);
    graphBuffer.copyFrom (0, 0, left, numSamples);
    graphBuffer.copyFrom (1, 0, right, numSamples);

    const float* inputs[2] = { graphBuffer.getReadPointer (0), graphBuffer.getReadPointer (1) };
    float* outputs[2] = { left, right };
    Sonvale::grid::RawBlockIO io;
    io.inputs = inputs;
    io.outputs = outputs;
    io.channels = 2;
    io.samples = numSamples;

    int found = 0;
    if (sidechain != nullptr)
    {
        // Tracks that give audio are packed to the front, with the id at the same index as its
        // channels. If the list is 3, 5, 7 and 5 gives nothing, the engine sees two tracks, 3 and
        // 7.
        const size_t room = std::min ({ auxChannelPairs.size(), auxChannelRefs.size(), auxIdsThisBlock.size() });
        for (size_t i = 0; i < auxTrackIds.size() && (size_t) found < room; ++i)
        {
            const float* a = nullptr;
            const float* b = nullptr;
            if (! fetchSidechain (sidechain, auxTrackIds[i], a, b))
                continue;
            auxChannelPairs[(size_t) found] = { a, b };
            // Points into auxChannelPairs, which keeps its size during the block, so the reference
            // holds until the engine has run.
            auxChannelRefs[(size_t) found] = auxChannelPairs[(size_t) found].data();
            auxIdsThisBlock[(size_t) found] = auxTrackIds[i];
            ++found;
        }
    }
    io.numAux = found;
    io.auxTrackIds = found > 0 ? auxIdsThisBlock.data() : nullptr;
    io.auxChannels = found > 0 ? auxChannelRefs.data() : nullptr;
    // Without an evaluation state the graph runs on a fixed one whose tempo, beat and root
    // frequency are all 0.
    graphEngine->processBlock (io, evalState != nullptr ? *evalState : kSilentGraphEvalState());
}

// ---------------------------------------------------------------------------
// Free functions

void configureHostedEffectAudioBuses (juce::AudioPluginInstance& plugin)
{
    const auto stereo = juce::AudioChannelSet::stereo();
    auto toStereo = [&] (juce::AudioProcessor::Bus* bus) {
        if (bus == nullptr)
            return;
        // A bus without channels is switched off, so it is enabled before its layout is compared
        // and set.
        if (bus->getCurrentLayout().size() == 0)
            bus->enable (true);
        if (bus->getCurrentLayout() != stereo)
            bus->setCurrentLayout (stereo);
    };
    if (plugin.getBusCount (true) > 0)
        toStereo (plugin.getBus (true, 0));
    if (plugin.getBusCount (false) > 0)
        toStereo (plugin.getBus (false, 0));
    // The further inputs, where a sidechain comes in, are set to stereo as well; further outputs
    // are left alone. A plug-in may refuse a layout, and processHosted therefore reads the channel
    // counts anew at each block.
    for (int i = 1; i < plugin.getBusCount (true); ++i)
        toStereo (plugin.getBus (true, i));
}

const Sonvale::grid::EvalState& kSilentGraphEvalState()
{
    // Built once, at the first call, and then shared by reference as a constant.
    static const Sonvale::grid::EvalState silent = [] {
        Sonvale::grid::EvalState s;
        s.bpm = 0.0;
        s.beat = 0.0;
        s.rootFrequency = 0.0;
        return s;
    }();
    return silent;
}

// ---------------------------------------------------------------------------
// AirwindowsEffectChain

AirwindowsEffectChain::AirwindowsEffectChain (AirwindowsEffectChain&& other) noexcept
{
    *this = std::move (other);
}

AirwindowsEffectChain& AirwindowsEffectChain::operator= (AirwindowsEffectChain&& other) noexcept
{
    if (this == &other)
        return *this;
    // Takes over the entries this chain held. They are destroyed when the function ends, after
    // both locks are released, and other is left empty.
    std::vector<Entry> old;
    {
        const juce::SpinLock::ScopedLockType source (other.lock);
        const juce::SpinLock::ScopedLockType target (lock);
        old.swap (effects);
        effects.swap (other.effects);
        sampleRate = other.sampleRate;
        blockSize = other.blockSize;
        // The counter comes along with the entries, so the next id assigned here does not repeat
        // one of theirs.
        nextEffectId = other.nextEffectId;
        publishCount();
        other.publishCount();
    }
    return *this;
}

void AirwindowsEffectChain::setSampleRate (float rate, int block)
{
    // The entries leave the chain while they are prepared: the audio thread
    // never processes an entry mid-preparation, and never waits for one.
    // Meanwhile the queries answer what they last saw.
    preparing.store (true, std::memory_order_release);
    std::vector<Entry> preparingEntries;
    {
        const juce::SpinLock::ScopedLockType guard (lock);
        preparingEntries.swap (effects);
    }
    sampleRate = rate;
    // A block size of 0 or less keeps the previous one, so a caller can change the rate alone.
    if (block > 0)
        blockSize = block;
    for (auto& e : preparingEntries)
        e.setSampleRate (sampleRate, blockSize);
    {
        const juce::SpinLock::ScopedLockType guard (lock);
        effects.swap (preparingEntries);
        publishCount();
    }
    // Lowered only once the entries are back. A query that found the flag down and the vector
    // empty would publish a chain without effects.
    preparing.store (false, std::memory_order_release);
}

AirwindowsEffectChain::Entry& AirwindowsEffectChain::insertPrepared (Entry entry, int index)
{
    entry.prepareBypassFade (sampleRate, blockSize);
    // Room is made outside the lock; under it entries only move.
    std::vector<Entry> grown;
    // Only a full vector needs a larger one: a chain of 4 entries with room for 4 gets room for
    // 12, an empty one room for 4. Otherwise grown keeps a capacity of 0, which is the test under
    // the lock.
    if (effects.size() == effects.capacity())
        grown.reserve (effects.size() * 2 + 4);
    std::vector<Entry> old;
    Entry* placed = nullptr;
    {
        const juce::SpinLock::ScopedLockType guard (lock);
        if (grown.capacity() > 0)
        {
            for (auto& e : effects)
                grown.push_back (std::move (e));
            // The emptied entries and their storage go to old, which outlives the guard, so the
            // memory is freed after the lock.
            old.swap (effects);
            effects.swap (grown);
        }
        // A negative index inserts at the front, one past the end appends.
        const int at = index < 0 ? 0 : std::min (index, (int) effects.size());
        placed = &*effects.insert (effects.begin() + at, std::move (entry));
        publishCount();
    }
    // The reference points into the vector and holds only until the chain's next structural
    // change.
    return *placed;
}

int AirwindowsEffectChain::addEffect (Entry entry)
{
    // The full preparation happens while the entry is still private to this thread, so the audio
    // thread meets it ready to run.
    entry.setSampleRate (sampleRate, blockSize);
    entry.stableId = assignEffectId();
    return insertPrepared (std::move (entry), (int) effects.size()).stableId;
}

int AirwindowsEffectChain::addRestoredEffect (Entry entry)
{
    entry.setSampleRate (sampleRate, blockSize);
    // A restored entry keeps the id it was saved with, so references to that id still find it;
    // only an entry without one gets a new id.
    if (entry.stableId < 0)
        entry.stableId = assignEffectId();
    return insertPrepared (std::move (entry), (int) effects.size()).stableId;
}

void AirwindowsEffectChain::restoreNextEffectId (int savedNextEffectId) noexcept
{
    // The counter only moves up. With a counter of 2, a saved value of 5 and an entry with id 7,
    // the next id becomes 8, so no id in the chain is given out twice.
    int next = std::max (nextEffectId, savedNextEffectId);
    for (const auto& e : effects)
        if (e.stableId >= next)
            next = e.stableId + 1;
    nextEffectId = next;
}

AirwindowsEffect* AirwindowsEffectChain::insertEffect (const std::string& name, int index)
{
    auto fx = AirwindowsEffect::create (name, sampleRate);
    // Leaves before an id is assigned, so an unknown name changes nothing in the chain.
    if (fx == nullptr)
        return nullptr;
    Entry entry;
    entry.kind = Kind::builtIn;
    entry.airwindows = std::move (fx);
    entry.stableId = assignEffectId();
    return insertPrepared (std::move (entry), index).airwindows.get();
}

AirwindowsEffect* AirwindowsEffectChain::addEffect (const std::string& name)
{
    return insertEffect (name, (int) effects.size());
}

void AirwindowsEffectChain::addVST3Effect (std::unique_ptr<juce::AudioPluginInstance> plugin,
                                           const juce::String& pluginId, const juce::String& name,
                                           const juce::String& manufacturer, const juce::MemoryBlock& state)
{
    // The plug-in may be null: the entry then holds its place, id and state, and passes the signal
    // until adoptVST3Instance fills it. No prepareToPlay is called on this path; only the fade is
    // sized.
    Entry entry;
    entry.kind = Kind::hostedPlugin;
    entry.hosted = std::move (plugin);
    entry.pluginId = pluginId;
    entry.pluginName = name;
    entry.manufacturer = manufacturer;
    if (state.getSize() > 0) // JUCE copies even an empty block through memcpy
        entry.pluginState = state;
    entry.stableId = assignEffectId();
    insertPrepared (std::move (entry), (int) effects.size());
}

void AirwindowsEffectChain::insertVST3Effect (int index, std::unique_ptr<juce::AudioPluginInstance> plugin,
                                              const juce::String& pluginId, const juce::String& name,
                                              const juce::String& manufacturer)
{
    Entry entry;
    entry.kind = Kind::hostedPlugin;
    entry.hosted = std::move (plugin);
    entry.pluginId = pluginId;
    entry.pluginName = name;
    entry.manufacturer = manufacturer;
    entry.stableId = assignEffectId();
    insertPrepared (std::move (entry), index);
}

bool AirwindowsEffectChain::adoptVST3Instance (int effectId, std::unique_ptr<juce::AudioPluginInstance> plugin,
                                               const juce::String& pluginId)
{
    if (plugin == nullptr)
        return false;
    {
        const juce::SpinLock::ScopedLockType guard (lock);
        for (auto& e : effects)
        {
            // The entry must still exist, still be empty and still want this plug-in. An instance
            // that arrives after its entry was removed or filled is thus refused, wherever the
            // entry has moved meanwhile.
            if (e.kind == Kind::hostedPlugin && e.stableId == effectId && e.hosted == nullptr
                && e.pluginId == pluginId)
            {
                e.hosted = std::move (plugin);
                return true;
            }
        }
    }
    return false; // the unclaimed plug-in is destroyed here, outside the lock
}

void AirwindowsEffectChain::insertGraphEffect (int index, std::unique_ptr<Sonvale::grid::ZibroGraphEngine> engine,
                                               std::shared_ptr<Sonvale::grid::GraphDoc> doc,
                                               const juce::String& name, const juce::String& description)
{
    Entry entry;
    entry.kind = Kind::nodeGraph;
    entry.graphEngine = std::move (engine);
    entry.graphDoc = std::move (doc);
    entry.graphName = name;
    entry.graphDescription = description;
    entry.stableId = assignEffectId();
    // The engine is prepared before recompileGraph binds a graph to it. A block size not yet known
    // is taken as 512.
    if (entry.graphEngine != nullptr && sampleRate > 0.0f)
        entry.graphEngine->prepare (sampleRate, blockSize < 1 ? 512 : blockSize);
    // Compiled before the entry is inserted, so this needs no lock; a graph already in the chain
    // goes through recompilePublished.
    entry.recompileGraph();
    insertPrepared (std::move (entry), index);
}

void AirwindowsEffectChain::addGraphEffect (std::unique_ptr<Sonvale::grid::ZibroGraphEngine> engine,
                                            std::shared_ptr<Sonvale::grid::GraphDoc> doc, const juce::String& name,
                                            const juce::String& description)
{
    insertGraphEffect ((int) effects.size(), std::move (engine), std::move (doc), name, description);
}

void AirwindowsEffectChain::removeEffectAt (int index)
{
    if (index < 0 || index >= (int) effects.size())
        return;
    Entry gone;
    {
        const juce::SpinLock::ScopedLockType guard (lock);
        // Moved out first, so erase only closes the gap over an emptied entry and the real
        // destruction waits for the end of the function.
        gone = std::move (effects[(size_t) index]);
        effects.erase (effects.begin() + index);
        publishCount();
    }
    // gone (its hook first) is destroyed here, after the lock.
}

bool AirwindowsEffectChain::moveEffect (int from, int to)
{
    const int n = (int) effects.size();
    if (from < 0 || from >= n || to < 0 || to >= n || from == to)
        return false;
    const juce::SpinLock::ScopedLockType guard (lock);
    // Rotating keeps every entry in place in memory terms: nothing allocates.
    const int target = std::min (to, n - 1);
    // The index to is where the entry ends up. In A B C D, moving 0 to 2 gives B C A D, and moving
    // 3 to 1 gives A D B C; the entries between shift by one and keep their order.
    if (from < target)
        std::rotate (effects.begin() + from, effects.begin() + from + 1, effects.begin() + target + 1);
    else
        std::rotate (effects.begin() + target, effects.begin() + from, effects.begin() + from + 1);
    return true;
}

void AirwindowsEffectChain::clear()
{
    // Holds the entries past the guard, so their hooks and plug-in destructors run without the
    // lock. The id counter is not reset, and old ids are not handed out again.
    std::vector<Entry> gone;
    {
        const juce::SpinLock::ScopedLockType guard (lock);
        gone.swap (effects);
        publishCount();
    }
}

void AirwindowsEffectChain::swapEntries (AirwindowsEffectChain& other)
{
    if (this == &other)
        return;
    // Always in address order, so two threads can never take them crosswise.
    auto* first = this < &other ? this : &other;
    auto* second = this < &other ? &other : this;
    const juce::SpinLock::ScopedLockType a (first->lock);
    const juce::SpinLock::ScopedLockType b (second->lock);
    effects.swap (other.effects);
    // The counters go with their entries. The rate and block size stay with each chain, and the
    // entries are not prepared again here, so both chains should be running at the same settings.
    std::swap (nextEffectId, other.nextEffectId);
    publishCount();
    other.publishCount();
}

void AirwindowsEffectChain::audioBarrier()
{
    // Taking the lock waits for a block that is being processed to finish. Once this returns,
    // later blocks see what the caller changed before, and whatever that earlier block was using
    // is no longer in use by it.
    const juce::SpinLock::ScopedLockType guard (lock);
}

void AirwindowsEffectChain::recompilePublished (Entry& effect)
{
    // The lock keeps process away from the engine and the tap lists while they are rebuilt; blocks
    // that arrive during the compile pass dry. It guards only this chain, so the effect must be
    // one of its entries.
    const juce::SpinLock::ScopedLockType guard (lock);
    effect.recompileGraph();
}

AirwindowsEffectChain::Entry* AirwindowsEffectChain::getChainEffect (int index) noexcept
{
    // The pointer leads into the vector, so it goes stale when entries are added, removed or
    // moved. An id with getChainEffectById survives such changes.
    return index >= 0 && index < (int) effects.size() ? &effects[(size_t) index] : nullptr;
}

AirwindowsEffect* AirwindowsEffectChain::getEffect (int index) noexcept
{
    auto* e = getChainEffect (index);
    // Null for plug-ins and graphs, and also for a built-in entry that holds a library effect
    // without a wrapper.
    return e != nullptr && e->kind == Kind::builtIn ? e->airwindows.get() : nullptr;
}

AirwindowsEffectChain::Entry* AirwindowsEffectChain::getChainEffectById (int effectId) noexcept
{
    const int i = indexForEffectId (effectId);
    return i >= 0 ? &effects[(size_t) i] : nullptr;
}

int AirwindowsEffectChain::indexForEffectId (int effectId) const noexcept
{
    // A negative id marks an entry that has none yet, so it is not searched for and cannot match
    // one.
    if (effectId < 0)
        return -1;
    for (size_t i = 0; i < effects.size(); ++i)
        if (effects[i].stableId == effectId)
            return (int) i;
    return -1;
}

int AirwindowsEffectChain::size() const noexcept
{
    const juce::SpinLock::ScopedTryLockType guard (const_cast<juce::SpinLock&> (lock));
    // The vector is counted only while the lock is held and no preparation has emptied it;
    // otherwise the last published count is the answer.
    if (guard.isLocked() && ! preparing.load (std::memory_order_acquire))
        count.store ((int) effects.size(), std::memory_order_release);
    return count.load (std::memory_order_acquire);
}

bool AirwindowsEffectChain::hasEffects() const noexcept
{
    const juce::SpinLock::ScopedTryLockType guard (const_cast<juce::SpinLock&> (lock));
    if (! guard.isLocked() || preparing.load (std::memory_order_acquire))
        return lastHasEffects.load (std::memory_order_relaxed);
    bool any = false;
    int latency = 0;
    for (const auto& e : effects)
    {
        // The two results use different tests: a bypassed entry that is still fading out counts as
        // an effect but adds no latency.
        if (e.hasEffects())
            any = true;
        if (! e.bypassed)
            latency += e.reportedLatency();
    }
    lastHasEffects.store (any, std::memory_order_relaxed);
    // Noted here, once a block, so a poll sees a change without the lock.
    lastLatency.store (latency, std::memory_order_relaxed);
    return any;
}

void AirwindowsEffectChain::process (float* left, float* right, int numSamples, const SidechainProvider* sidechain) noexcept
{
    if (left == nullptr || right == nullptr || numSamples < 1)
        return;
    const juce::SpinLock::ScopedTryLockType guard (lock);
    if (! guard.isLocked())
        return; // the message thread is changing the chain: this block passes dry
    // Tested before the first entry runs, because keepFinite there would take a NaN from the track
    // for the entry's own and mute it.
    if (! allFinite (left, right, numSamples))
    {
        // Not an entry's fault: silenced so no entry's state takes it in.
        std::fill (left, left + numSamples, 0.0f);
        std::fill (right, right + numSamples, 0.0f);
        nonFiniteInputBlocks = nonFiniteInputBlocks + 1;
    }
    // Bypassed entries too: each keeps its fade and dry line current.
    for (auto& e : effects)
        e.process (left, right, numSamples, sidechain);
}

int AirwindowsEffectChain::getLatencySamples() const noexcept
{
    const juce::SpinLock::ScopedTryLockType guard (const_cast<juce::SpinLock&> (lock));
    if (! guard.isLocked() || preparing.load (std::memory_order_acquire))
        return lastLatency.load (std::memory_order_relaxed);
    // The same sum as in hasEffects, and the two must stay alike since both store it in
    // lastLatency. Entries of 64 and 32 samples with a bypassed one of 512 between them give 96.
    int sum = 0;
    for (const auto& e : effects)
        if (! e.bypassed)
            sum += e.reportedLatency();
    lastLatency.store (sum, std::memory_order_relaxed);
    return sum;
}
