#pragma once

#include <memory>
#include <vector>

class HostedPluginBackend;
namespace Sonvale::grid
{
class HostedPluginNode;
class ZibroGraphEngine;
}

// What the graph's hosted-plug-in calls share across their files.
namespace graphhosted
{
using BackendList = std::vector<std::shared_ptr<HostedPluginBackend>>;

// Destroying a backend stops its worker (on the reaper's thread, see
// spawnHostedBackend): never inside the caller's step.
void releaseLater (BackendList backends);

Sonvale::grid::HostedPluginNode* hostedNodeIn (Sonvale::grid::ZibroGraphEngine* engine, int nodeId);
} // namespace graphhosted
