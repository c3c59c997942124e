#include "state/HeldHostState.h"

#include <utility>

namespace zibro::state
{
void HeldHostState::hold (const void* data, std::size_t size, const juce::String& reason, std::uint64_t editMark)
{
    held.replaceAll (data, size);
    message = "The saved session could not be opened (" + reason
              + "). It is kept unchanged and saved back as it was until you edit this session.";
    mark = editMark;
    holding = true;
    told = false;
}

void HeldHostState::release()
{
    held.reset();
    message.clear();
    holding = false;
}

juce::String HeldHostState::takeNotice()
{
    if (std::exchange (told, true))
        return {};
    return message;
}

bool HeldHostState::stillHeld (std::uint64_t currentEditMark)
{
    if (holding && currentEditMark != mark)
        release();
    return holding;
}
} // namespace zibro::state
