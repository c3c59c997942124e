#pragma once

// A processor of a ZODA host that reports undo support, which records the
// steps announced to that host. Made in its own file so that a test of the
// host's undo need not parse the processor's own header.

#include "processor/ProcessorFacets.h"

#include <memory>
#include <string>
#include <vector>

class ZodaUndoExtension;

namespace zibrotest
{
struct HostUndoRig
{
    std::unique_ptr<ProcessorFacets> processor;
    ZodaUndoExtension* host = nullptr;
    // The labels announced to the host, oldest first.
    const std::vector<std::string>* steps = nullptr;
};

HostUndoRig makeHostUndoProcessor (ProcessorFlavour flavour);
} // namespace zibrotest
