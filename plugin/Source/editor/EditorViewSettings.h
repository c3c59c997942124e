#pragma once

// The current project's view and window switches as the editor reads and
// writes them. Apart from EditorProjectState.h: the record is the state
// session's, whose header only the files that touch the switches parse.
// Message thread; a loaded project replaces the record, so look it up at each use.

#include "state/StateSession.h"

class ProcessorFacets;

zibro::state::StateSession::TrackListSettings& editorViewSettings (ProcessorFacets& p);
