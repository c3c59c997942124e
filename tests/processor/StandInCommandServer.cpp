// The processor's tests run without the command server's library: a server
// that never listens stands in, so the flavours that run one still make one.

#include "processor/CommandServerMaker.h"

namespace
{
struct SilentCommandServer final : CommandService
{
    int port = 0;
    int getPort() const noexcept override { return port; }
    void setPort (int newPort) noexcept override { port = newPort; }
    bool start (int newPort) override
    {
        port = newPort;
        return true;
    }
};

std::unique_ptr<CommandService> makeSilentServer (ProcessorFacets&) { return std::make_unique<SilentCommandServer>(); }

const bool installed = (setCommandServerMaker (&makeSilentServer), true);
} // namespace
