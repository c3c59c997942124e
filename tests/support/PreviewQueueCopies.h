#pragma once

// Copies of the preview queues' lists, taken under their locks, for tests
// that check what was queued (test thread; the copies allocate).

#include "playback/preview/PreviewQueues.h"

#include <vector>

namespace zibrotest
{
inline std::vector<Sonvale::preview::PendingPreview> pendingPreviews (Sonvale::preview::PreviewQueues& queues)
{
    return queues.withRequests ([] (const auto& pending, const auto&) { return pending; });
}

inline std::vector<Sonvale::preview::PreviewNote> activePreviews (Sonvale::preview::PreviewQueues& queues)
{
    return queues.withRequests ([] (const auto&, const auto& active) { return active; });
}

inline std::vector<Sonvale::preview::PreviewGeneratedNote> queuedNoteOffs (Sonvale::preview::PreviewQueues& queues)
{
    return queues.withTransportNotes ([] (const Sonvale::preview::PreviewQueues::TransportLists& lists) { return lists.noteOffs; });
}

inline std::vector<Sonvale::preview::PreviewGeneratedNote> soundingTransportNotes (Sonvale::preview::PreviewQueues& queues)
{
    return queues.withTransportNotes ([] (const Sonvale::preview::PreviewQueues::TransportLists& lists) { return lists.sounding; });
}
} // namespace zibrotest
