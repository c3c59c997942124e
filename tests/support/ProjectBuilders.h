#pragma once

// Builders for processor tests (see NoteBuilders.h). Header-only: only tests
// that link the processor include it.

#include "processor/ProcessorFacets.h"
#include "support/NoteBuilders.h"
