#pragma once

// The current project's view and window switches as the editor reads and
// writes them. Apart from EditorProjectState.h, and on the record's own
// header: the files that touch the switches need not parse the state session.
// Message thread; a loaded project replaces the record, so look it up at each use.

#include "state/TrackListSettings.h"

class ProcessorFacets;

zibro::state::TrackListSettings& editorViewSettings (ProcessorFacets& p);
