#pragma once

// Counts what a processor tells its host (JUCE's processor listeners) while
// it lives: change notices, the ones that mark the saved state (not a
// parameter) as changed, and parameter changes. Made in its own file so that
// a test which counts them needs no plug-in module.

#include <memory>

class ProcessorFacets;

namespace zibrotest
{
class HostChangeCounter
{
public:
    explicit HostChangeCounter (ProcessorFacets& processor);
    ~HostChangeCounter();
    HostChangeCounter (const HostChangeCounter&) = delete;
    HostChangeCounter& operator= (const HostChangeCounter&) = delete;

    int changes() const noexcept;
    int stateMarks() const noexcept;
    int parameterChanges() const noexcept;

private:
    struct Listener;
    ProcessorFacets& processor;
    std::unique_ptr<Listener> listener;
};
} // namespace zibrotest
