/*
 * Builds a file chooser in the caller's slot, then launches it or, when an answerer is installed,
 * passes the request and answer there.
 */
#include "editor/FileChooserLauncher.h"

namespace editorfiles
{
ChooserAnswerer& testAnswerer()
{
    static ChooserAnswerer answerer;
    return answerer;
}

void launchChooser (std::unique_ptr<juce::FileChooser>& slot, const ChooserRequest& request, ChooserAnswer answer)
{
    // Runs on both paths, so the slot is filled even without a dialog.
    slot = std::make_unique<juce::FileChooser> (request.title, request.initialLocation, request.patterns, true);
    if (const auto& answerer = testAnswerer())
    {
        answerer (request, std::move (answer));
        return;
    }
    slot->launchAsync (request.flags, [answer = std::move (answer)] (const juce::FileChooser& chooser) {
        answer (chooser.getResult());
    });
}
} // namespace editorfiles
