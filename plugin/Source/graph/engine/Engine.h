#pragma once

// Evaluators of the node graph: the control engine (control and score nodes,
// parameter sinks), the audio plan and block engine that run a compiled graph
// at audio rate, and the built-in audio nodes.
//
// Threads: graphs are compiled and bound on the message thread (binding
// allocates); ControlEngine::evaluate and ZibroGraphEngine::processBlock run on
// the audio thread without allocation. The owner of an engine serialises bind
// and prepare against processBlock.

#include "graph/engine/AudioNodes.h"
#include "graph/engine/AudioPlan.h"
#include "graph/engine/BlockIO.h"
#include "graph/engine/ControlNodes.h"
#include "graph/engine/ControlEngine.h"
#include "graph/engine/EvalState.h"
#include "graph/engine/FrameEngine.h"
#include "graph/engine/HostedNodes.h"
#include "graph/engine/SessionGraph.h"
#include "graph/engine/SnapshotHolder.h"
#include "graph/engine/ZibroGraphEngine.h"
