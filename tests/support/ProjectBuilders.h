#pragma once

// Builders for processor tests (see NoteBuilders.h); a test that uses them
// links zibro_testsupport_processor.

#include "processor/ProcessorFacets.h"
#include "support/NoteBuilders.h"
