#pragma once

// Node-graph patch engine, document side.
//
// A GraphDoc is edited on the message thread by its owner (a track's graph
// instrument, a chain graph effect, the session graph, the patch editor) and
// after every edit its owner compiles an immutable shared copy. compile
// flattens islands, validates against the NodeRegistry, orders the nodes and
// sums the latency; the CompiledGraph it returns never changes, so evaluators
// on the audio thread read it while the next one is compiled. Kinds are
// registered at start-up and looked up without locks or allocation.
//
// Lifecycle: documents live with their owner; compiled graphs live as long as
// any evaluator or holder keeps a reference; the registry lives until the
// process ends; a NodeStateStore lives inside its evaluator and is rebound to
// each new compiled document.

#include "graph/BuiltinKinds.h"
#include "graph/Compile.h"
#include "graph/Diagnostic.h"
#include "graph/Flatten.h"
#include "graph/GraphDoc.h"
#include "graph/GraphXml.h"
#include "graph/GridNode.h"
#include "graph/NodeRegistry.h"
#include "graph/NodeStateStore.h"
#include "graph/Validate.h"
