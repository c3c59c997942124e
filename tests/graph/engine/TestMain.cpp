/*
 * Starts the engine test program and supplies two small control nodes, a constant and a sum, that
 * give graphs predictable values. Tests name node kinds by string, so main fills the one shared
 * registry with the built-in kinds, their factories and the test kinds before it runs them.
 */
#include "EngineTestUtil.h"

namespace enginetest
{
namespace
{
class ConstNode final : public g::GridNode
{
public:
    void processControl (g::ProcessContext& ctx) noexcept override
    {
        // Without an output there is nowhere to write; without a parameter the value is 0.
        if (ctx.numControlOut > 0)
            ctx.controlOut[0] = ctx.numParams > 0 ? ctx.params[0] : 0.0f;
    }
};

class SumNode final : public g::GridNode
{
public:
    void processControl (g::ProcessContext& ctx) noexcept override
    {
        float s = 0.0f;
        // Adds as many inputs as the context brings, so none at all gives 0.
        for (int i = 0; i < ctx.numControlIn; ++i)
            s += ctx.controlIn[i];
        if (ctx.numControlOut > 0)
            ctx.controlOut[0] = s;
    }
};

std::unique_ptr<g::GridNode> makeConst() { return std::make_unique<ConstNode>(); }
std::unique_ptr<g::GridNode> makeSum() { return std::make_unique<SumNode>(); }
} // namespace

void installTestKinds()
{
    using C = g::Carrier;
    using D = g::PortDirection;
    auto& r = g::NodeRegistry::instance();
    // One parameter, from -100 to 100 with a default of 0, which reaches ConstNode as params[0].
    auto constSpec = g::NodeRegistry::meta ("test.const", "Const", C::control, { { C::control, D::out, 1, "out" } },
                                            { { "value", "Value", -100.0f, 100.0f, 0.0f } });
    // Set before the spec is handed to the registry, so that the registered kind can make its
    // node.
    constSpec.factory = &makeConst;
    r.registerKind (constSpec);
    auto sumSpec = g::NodeRegistry::meta ("test.sum", "Sum", C::control,
                                          { { C::control, D::in, 1, "a" }, { C::control, D::in, 1, "b" },
                                            { C::control, D::out, 1, "out" } },
                                          {});
    sumSpec.factory = &makeSum;
    r.registerKind (sumSpec);
}
} // namespace enginetest

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    auto& r = Sonvale::grid::NodeRegistry::instance();
    r.installBuiltins();
    Sonvale::grid::installControlNodeFactories();
    Sonvale::grid::installInstrumentNodeFactories();
    Sonvale::grid::installAudioNodeFactories();
    Sonvale::grid::installAudioDspNodeFactories();
    Sonvale::grid::installHostedNodeFactories();
    Sonvale::grid::installVideoNodeFactories();
    enginetest::installTestKinds();
    return RUN_ALL_TESTS();
}
