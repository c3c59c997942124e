#pragma once

// The processor's areas, one object each, reached through the processor's
// accessors. A base of the processor, so every area exists before the
// processor's own parts are made (they may keep references into an area);
// the processor's destructor drops them, newest first, before its own
// members go.

#include "editing/ProjectNotes.h"

#include <memory>

class SonvaleProcessor;
class TrackSettings;
class TrackInstruments;
class NotesAndLinks;
class NotesAndLinksHooks;
class ClipEditing;
class HarmonyTools;
class RenderCopies;
class UndoSteps;
class TuningSharing;
class FileExchange;
class ProjectSession;
class SessionGraphs;
class PluginHosting;
class VocalTracks;
class TunedOutput;
class Transport;
class NotePreviews;
class Recording;
class UserSettings;
class ProgramServices;
class MediaPlayback;

struct ProcessorAreas
{
    explicit ProcessorAreas (SonvaleProcessor& processor);
    ~ProcessorAreas();
    ProcessorAreas (const ProcessorAreas&) = delete;
    ProcessorAreas& operator= (const ProcessorAreas&) = delete;

    // Destroys the areas in the reverse order of their making.
    void dropAreas() noexcept;

    // The notes, links and tracks: made before every area and part of the
    // processor, gone after them.
    Sonvale::editing::ProjectNotes notesModel;
    std::unique_ptr<NotesAndLinksHooks> notesHooks;
    // The user's preferences: made before the other areas, gone after them.
    std::unique_ptr<UserSettings> userSettings;
    std::unique_ptr<TrackSettings> trackSettings;
    std::unique_ptr<TrackInstruments> trackInstruments;
    std::unique_ptr<NotesAndLinks> notesAndLinks;
    std::unique_ptr<ClipEditing> clipEditing;
    std::unique_ptr<HarmonyTools> harmonyTools;
    std::unique_ptr<RenderCopies> renderCopies;
    std::unique_ptr<UndoSteps> undoSteps;
    std::unique_ptr<TuningSharing> tuningSharing;
    std::unique_ptr<FileExchange> fileExchange;
    std::unique_ptr<ProjectSession> projectSession;
    std::unique_ptr<SessionGraphs> sessionGraphs;
    std::unique_ptr<PluginHosting> pluginHosting;
    std::unique_ptr<VocalTracks> vocalTracks;
    std::unique_ptr<TunedOutput> tunedOutput;
    std::unique_ptr<Transport> transport;
    std::unique_ptr<NotePreviews> notePreviews;
    std::unique_ptr<Recording> recording;
    std::unique_ptr<ProgramServices> programServices;
    std::unique_ptr<MediaPlayback> mediaPlayback;
};
