#include "sampler/registry/SoundfontRegistry.h"

void SoundfontRegistry::loadCache()
{
    const std::lock_guard<std::mutex> guard (lock);
    ++cacheLoads;
}
