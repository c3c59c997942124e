#pragma once

// What a session keeps for its state document between saves and restores:
// the parts of the document this build keeps unread, the root attributes no
// other component holds yet, the session's identities and a host state held
// back after a failed restore. One per processor.
//
// Threads: as StateSession (under the state lock), the held host state as
// HeldHostState says.

#include "state/HeldHostState.h"
#include "state/KeptElements.h"
#include "state/StateSession.h"

namespace zibro::state
{
struct SessionDocumentState
{
    KeptElements kept;
    FrameSettings frame;
    StateSession::TrackListSettings trackList;
    juce::String instanceUuid;
    juce::String projectUuid;
    HeldHostState heldHostState;
    // Why parameter values of the host state were set to their defaults
    // (cleared when a host state is restored); told once.
    juce::String parameterNotice;
    bool parameterNoticeTold = false;
    HeldSettings settings; // settings without another owner in the session
};
} // namespace zibro::state
