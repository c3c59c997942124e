#pragma once

// Pieces shared by the track, instrument, effect-chain and metering commands.

#include "commands/CommandTable.h"

#include <juce_core/juce_core.h>

#include <cmath>

class ProcessorFacets;
class AirwindowsEffectChain;

namespace zibro::commands::mix
{
inline const juce::String ok ("\"ok\"");

inline juce::String objectReply (juce::DynamicObject::Ptr object) { return juce::JSON::toString (juce::var (object.get()), true); }
inline juce::String arrayReply (const juce::Array<juce::var>& items) { return juce::JSON::toString (juce::var (items), true); }
inline juce::String quoted (const juce::String& text) { return juce::JSON::toString (juce::var (text)); }

// 20·log10(g) above 0.00001, else -100.
inline double decibels (double gain) { return gain > 0.00001 ? 20.0 * std::log10 (gain) : -100.0; }

// The effect chain a track id names: -1 the master, -3 the bus, else the
// track's; an id naming no track falls back to a position, so it never fails
// (EffectCommands.cpp).
AirwindowsEffectChain& trackChainFor (ProcessorFacets& p, int trackId);

using Handler = juce::String (*) (ProcessorFacets&, const juce::var&);

// A server made without a session answers every one of these commands alike.
inline CommandHandler withSession (Handler handler)
{
    return [handler] (CommandContext& context, const juce::var& params)
    {
        if (context.processor == nullptr)
            return juce::String ("\"error: no session\"");
        return handler (*context.processor, params);
    };
}
} // namespace zibro::commands::mix
