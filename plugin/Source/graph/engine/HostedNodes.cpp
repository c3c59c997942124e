/*
 * Moves a plug-in's settings to and from a node payload, and runs plug-ins as graph nodes through
 * an attached backend. Each block, a node hands its audio, or the note changes it derives from the
 * evaluation state, to the backend. If there is none or it reports failure, the effect node passes
 * its input through and the instrument node writes silence. Installation ties the two kinds to
 * these node classes.
 */
#include "graph/engine/HostedNodes.h"

#include "graph/BuiltinKinds.h"
#include "graph/GraphDoc.h"
#include "graph/engine/EvalState.h"

#include <cmath>
#include <cstring>

namespace Sonvale::grid
{
namespace hostedplugin
{
std::shared_ptr<juce::XmlElement> toPayload (const Config& c)
{
    auto e = std::make_shared<juce::XmlElement> (nodeParamsTag);
    e->setAttribute ("pluginId", c.pluginId);
    e->setAttribute ("format", c.format);
    e->setAttribute ("pluginPath", c.pluginPath);
    e->setAttribute ("descIndex", c.descIndex);
    e->setAttribute ("displayName", c.displayName);
    e->setAttribute ("latency", c.latency);
    // The child exists only when there is state. MemoryBlock uses its own base64 form, so the text
    // must be read back with fromBase64Encoding.
    if (c.state.getSize() > 0)
        e->createNewChildElement ("State")->addTextElement (c.state.toBase64Encoding());
    return e;
}

Config fromPayload (const juce::XmlElement* e)
{
    Config c;
    // A node without a payload yields a default Config, with empty strings and zero numbers.
    if (e == nullptr)
        return c;
    c.pluginId = e->getStringAttribute ("pluginId");
    c.format = e->getStringAttribute ("format");
    c.pluginPath = e->getStringAttribute ("pluginPath");
    c.descIndex = detail::readIntAttribute (*e, "descIndex", 0);
    c.displayName = e->getStringAttribute ("displayName");
    c.latency = detail::readIntAttribute (*e, "latency", 0);
    if (auto* s = e->getChildByName ("State"))
        c.state.fromBase64Encoding (s->getAllSubText());
    return c;
}
} // namespace hostedplugin

bool isHostedPluginKind (const NodeKindId& kind) noexcept
{
    return kind == "fx.hosted" || kind == "inst.hosted";
}

namespace detail
{
// Half the semitone distance from note m to f gives x in -1 to 1, scaled around the centre 8192.
// For m = 69, 440 Hz gives 8192, and two semitones up gives 16383. Larger distances are clamped to
// 1 or 16383.
std::int32_t bendFor (double f, std::int32_t m) noexcept
{
    // Written as a negated test so that NaN, like zero and negative values, gives the centre and
    // never reaches the logarithm.
    if (! (f > 0.0))
        return 8192;
    const double x = 12.0 * std::log2 (f / (440.0 * std::exp2 ((m - 69) / 12.0))) / 2.0;
    if (x < -1.0)
        return 1;
    if (x > 1.0)
        return 16383;
    return (std::int32_t) std::lround (8192.0 + 8191.0 * x);
}
} // namespace detail

namespace
{
float* outChannel (const ProcessContext& ctx, int c) noexcept
{
    if (ctx.audioOut == nullptr || ctx.numAudioOut < 1 || ctx.audioOut[0] == nullptr || c >= ctx.numChannels)
        return nullptr;
    // Channels lie one after another in a single buffer, channelStride floats apart. With a stride
    // of 512, channel 1 starts at float 512 even in a 64-sample block.
    return ctx.audioOut[0] + (size_t) c * (size_t) ctx.channelStride;
}

const float* inChannel (const ProcessContext& ctx, int c) noexcept
{
    if (ctx.audioIn == nullptr || ctx.numAudioIn < 1 || ctx.audioIn[0] == nullptr || c >= ctx.numChannels)
        return nullptr;
    return ctx.audioIn[0] + (size_t) c * (size_t) ctx.channelStride;
}
} // namespace

void HostedPluginNode::processAudio (ProcessContext& ctx) noexcept
{
    const int n = ctx.numSamples;
    if (auto* b = getBackend())
    {
        // A missing channel is passed as null, so in mono the second entry of both arrays is null.
        const float* ins[2] = { inChannel (ctx, 0), inChannel (ctx, 1) };
        float* outs[2] = { outChannel (ctx, 0), outChannel (ctx, 1) };
        if (b->process (ins, outs, std::min (ctx.numChannels, 2), n))
            return;
    }
    if (ctx.audioOut == nullptr || ctx.numAudioOut < 1 || ctx.audioOut[0] == nullptr)
        return;
    for (int c = 0; c < ctx.numChannels; ++c)
    {
        float* d = ctx.audioOut[0] + (size_t) c * (size_t) ctx.channelStride;
        const float* s = ctx.audioIn != nullptr && ctx.numAudioIn > 0 && ctx.audioIn[0] != nullptr
                             ? ctx.audioIn[0] + (size_t) c * (size_t) ctx.channelStride
                             : nullptr;
        if (s != nullptr)
            std::memcpy (d, s, sizeof (float) * (size_t) n);
        else
            std::memset (d, 0, sizeof (float) * (size_t) n);
    }
}

void HostedInstrumentNode::processAudio (ProcessContext& ctx) noexcept
{
    const int n = ctx.numSamples;
    const NoteObs* chosen = nullptr;
    if (ctx.evalState != nullptr)
        for (const auto& note : ctx.evalState->notes)
            if (chosen == nullptr || note.startBeat >= chosen->startBeat)
                chosen = &note;
    const std::int32_t note = chosen != nullptr ? chosen->midiNote : -1;

    HostedMidiEvent events[3];
    int count = 0;
    // A change yields at most three events, which is the size of the array. Going from 60 to 64
    // sends note-off 60, the bend, then note-on 64; the bend comes first so the note starts at its
    // pitch.
    if (note != lastNote)
    {
        if (lastNote != -1)
            events[count++] = { 1, lastNote, 0.0f, 8192, 1 };
        if (chosen != nullptr)
        {
            const float vel = std::min (1.0f, std::max (0.0f, chosen->velocity));
            events[count++] = { 2, note, 0.0f, detail::bendFor (chosen->frequency, note), 1 };
            events[count++] = { 0, note, vel, 8192, 1 };
        }
    }

    float* outs[2] = { outChannel (ctx, 0), outChannel (ctx, 1) };
    const int channels = std::min (ctx.numChannels, 2);
    if (auto* b = getBackend())
        if (b->processInstrument (outs, channels, n, count > 0 ? events : nullptr, count))
        {
            // Updated only once the backend accepts the block, so a change it could not take is
            // built again next time.
            lastNote = note;
            return;
        }
    for (int c = 0; c < channels; ++c)
        if (outs[c] != nullptr)
            std::memset (outs[c], 0, sizeof (float) * (size_t) n);
}

namespace
{
std::unique_ptr<GridNode> makeEffect() { return std::make_unique<HostedPluginNode>(); }
std::unique_ptr<GridNode> makeInstrument() { return std::make_unique<HostedInstrumentNode>(); }

void installIfAbsent (NodeRegistry& registry, const char* kind, NodeFactory factory)
{
    // An earlier registration of the kind is kept.
    if (registry.contains (kind))
        return;
    if (auto spec = detail::builtinKind (kind))
    {
        spec->domain = Carrier::audio;
        spec->latencySamples = 0;
        spec->factory = std::move (factory);
        registry.registerKind (std::move (*spec));
    }
}
} // namespace

void installHostedNodeFactories (NodeRegistry& registry)
{
    installIfAbsent (registry, "fx.hosted", &makeEffect);
    installIfAbsent (registry, "inst.hosted", &makeInstrument);
}
} // namespace Sonvale::grid
