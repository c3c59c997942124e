#pragma once

// The track list's view switches saved with the project: read by the
// editor's view sync, written by its toolbar buttons. Its own header so the
// project session's readers need not see the whole state session.

namespace zibro::state
{
struct TrackListSettings
{
    bool multiTrackEditMode = false;
    bool viewShowLinks = true;
    bool viewShowWaveformOverlay = false;
    bool viewShowGhostNotes = true;
    bool viewShowNoteLabels = false;
    bool viewClipLaneVisible = true;
    int viewNoteColorMode = 0;
    bool viewPianoRollPreferUndocked = false;
    bool viewArrangerPreferUndocked = false;
    bool viewArrangerVisible = true;
    bool videoEditorPreferDocked = false;
};
} // namespace zibro::state
