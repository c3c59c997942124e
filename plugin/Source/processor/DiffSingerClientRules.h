#pragma once

// When the processor's one DiffSinger client is made and when its render
// server stops: the client is made by the first DiffSinger voice, the first
// DiffSinger track and the restore of one; the server stops when the last
// DiffSinger track leaves DiffSinger (the client stays, with what it knows of
// the voices). Message thread.

#include "model/Track.h"
#include "vocal/pipelines/DiffSingerSidecar.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zibro::vocalclient
{
using Factory = std::function<std::unique_ptr<DiffSingerSidecar>()>;

// The client, made when there is none (the stand-in unless a factory is set;
// null only when the factory gives none).
inline DiffSingerSidecar* ensureClient (std::unique_ptr<DiffSingerSidecar>& client, const Factory& factory)
{
    if (client == nullptr)
        client = factory ? factory() : std::make_unique<DiffSingerSidecar>();
    return client.get();
}

// The track at `leaving` stops singing through DiffSinger: when no other
// track does, every render is cancelled and the server shut down under the
// client's lock.
inline void stopServerUnlessUsed (DiffSingerSidecar* client, const std::vector<Sonvale::Track>& tracks, int leaving)
{
    if (client == nullptr)
        return;
    for (int i = 0; i < (int) tracks.size(); ++i)
        if (i != leaving && tracks[(size_t) i].synthType == Sonvale::SynthType::DiffSinger)
            return;
    client->cancelAllRenders();
    const std::lock_guard<std::mutex> held (client->getLock());
    client->shutdownInternal();
}
} // namespace zibro::vocalclient
