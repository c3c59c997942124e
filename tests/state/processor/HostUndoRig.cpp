/*
 * Makes a processor set up for a host with undo support and keeps each announced step label for
 * the test to read.
 */
#include "state/processor/HostUndoRig.h"

#include "processor/SonvaleProcessor.h"

namespace zibrotest
{
namespace
{
class HostUndoProcessor final : public SonvaleProcessor
{
public:
    explicit HostUndoProcessor (ProcessorFlavour flavour) : SonvaleProcessor (flavour)
    {
        is_zoda = true;
        setZodaUndoHostSupport (true);
    }
    void notifyHostUndoStepCreated (std::string label) override
    {
        steps.push_back (label);
        SonvaleProcessor::notifyHostUndoStepCreated (std::move (label));
    }
    std::vector<std::string> steps;
};
} // namespace

HostUndoRig makeHostUndoProcessor (ProcessorFlavour flavour)
{
    auto owned = std::make_unique<HostUndoProcessor> (flavour);
    HostUndoRig rig;
    // The raw pointers are taken before the move; they stay good afterwards because moving a
    // unique_ptr leaves the object where it is.
    rig.host = owned.get();
    rig.steps = &owned->steps;
    rig.processor = std::move (owned);
    return rig;
}
} // namespace zibrotest
