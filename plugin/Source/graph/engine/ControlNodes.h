#pragma once

// Runtime objects of the control-rate and score kinds. Stateless: the control
// engine calls processControl once per evaluation on its own thread (audio
// thread for instruments and the session graph, message thread for frames).

#include "graph/GridNode.h"
#include "graph/NodeRegistry.h"

namespace Sonvale::grid
{
#define ZIBRO_CONTROL_NODE(Name)                                                                                       \
    class Name final : public GridNode                                                                                 \
    {                                                                                                                  \
    public:                                                                                                            \
        void processControl (ProcessContext& ctx) noexcept override;                                                   \
    };

ZIBRO_CONTROL_NODE (ConstNode)
ZIBRO_CONTROL_NODE (ClockPhaseNode)
ZIBRO_CONTROL_NODE (NotePitchNode)
ZIBRO_CONTROL_NODE (NoteVelocityNode)
ZIBRO_CONTROL_NODE (RootFreqNode)
ZIBRO_CONTROL_NODE (LinkRatioNode)
ZIBRO_CONTROL_NODE (CurveNode)
ZIBRO_CONTROL_NODE (MathNode)
ZIBRO_CONTROL_NODE (MixNode)
ZIBRO_CONTROL_NODE (LFONode)
ZIBRO_CONTROL_NODE (InstNoteNode)
#undef ZIBRO_CONTROL_NODE

// Reads EvalState::paramSources at its dense slot, which the control engine
// assigns at rebuild (see ControlEngine::paramSourceIds); node ids of
// flattened islands start at 1,000,000, so the list is not indexed by id.
class ParamSourceNode final : public GridNode
{
public:
    std::int32_t slot = -1;
    void processControl (ProcessContext& ctx) noexcept override;
};

// Message thread: factories for the control and score kinds (already
// registered by installBuiltins), taken from the built-in kind table.
void installControlNodeFactories (NodeRegistry& registry = NodeRegistry::instance());
// The processor's "inst.note" row with its factory.
void installInstrumentNodeFactories (NodeRegistry& registry = NodeRegistry::instance());
} // namespace Sonvale::grid
