#pragma once

// The DAW playback of one block over the processor's render snapshot,
// compiled once: a test that only checks what comes out does not parse the
// snapshot's note tables.

class ProcessorFacets;

namespace juce
{
class MidiBuffer;
}

namespace zibro::output
{
struct DawBlock;
class HostedRouteState;
} // namespace zibro::output

namespace tunedtest
{
// Generates the block from the published render snapshot, through the
// processor's DAW playback and output routes, into out.
void generateFromRenderSnapshot (ProcessorFacets& p, const zibro::output::DawBlock& block,
                                 zibro::output::HostedRouteState& hosted, juce::MidiBuffer& out);
} // namespace tunedtest
