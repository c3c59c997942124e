// Message-thread work the audio thread leaves behind: it only stores or
// marks, so nothing on it waits, allocates or frees.

#include "processor/SonvaleProcessor.h"

void SonvaleProcessor::runMessageThreadChores()
{
    applyPendingIncomingControls();
    collectRetiredRenderSnapshots();
    collectFinishedVocalSnippets();
}
