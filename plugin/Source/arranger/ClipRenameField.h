#pragma once

// The inline clip-name field of both timeline views. Ending a rename hides the
// field and forgets its clip first: hiding it moves the focus, and a focus loss
// would commit the same rename again.

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace arranger
{
struct EndedClipRename
{
    int trackId = -1, clipId = -1;
    juce::String text; // trimmed
};

// Nothing when no rename is open or one is already ending.
inline std::optional<EndedClipRename> endClipRename (juce::TextEditor& field, bool& guard, int& trackId, int& clipId)
{
    if (! field.isVisible() || guard)
        return std::nullopt;
    guard = true;
    EndedClipRename ended { trackId, clipId, field.getText().trim() };
    trackId = clipId = -1;
    field.setVisible (false);
    guard = false;
    return ended;
}
} // namespace arranger
