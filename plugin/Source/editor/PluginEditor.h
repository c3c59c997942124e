#pragma once

// The main editor: the whole content of the program's window and of the
// plug-in's editor window. It owns every view, panel and toolbar control,
// wires them to each other and to the processor, restores the view state the
// processor keeps, and takes all of it down again in a fixed order: whatever
// it installed in longer-living objects (the processor's callbacks, the theme
// callback, listeners, the default look-and-feel) goes before its members do.
//
// The members are declared in construction order. Each area of the editor has
// a file of its own (EditorConstruction.cpp, EditorLayout.cpp, ...), so the
// toolbar, the wiring and the secondary windows slot in beside them.
//
// Threads: message thread only. The processor outlives the editor.

#include "arranger/SharedTimelineState.h"
#include "editor/AuxDropZoneComponent.h"
#include "editor/HintBarComponent.h"
#include "hints/ContextHint.h"
#include "editor/OwnedPointer.h"
#include "log/CallRecord.h"
#include "shell/StandaloneEditorHooks.h"
#include "tuningpresets/TuningPresetManager.h"
#include "ui/DraggableFields.h"
#include "ui/IconButton.h"
#include "ui/KnobTooltip.h"
#include "ui/ScaledLookAndFeel.h"
#include "updates/UpdateBanner.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// The views are owned on the heap and reached through reference members, so
// this header needs none of their headers: each file includes the ones it uses.
class ArrangerViewComponent;
class ArrangerViewport;
class AutomationPanelComponent;
class BeatRulerComponent;
class ChordPanelComponent;
class CircleOfFifthsComponent;
class ClipLaneComponent;
class DevicePanel;
class ExpressionLaneComponent;
class ExpressionLanePanel;
class FloatingPanel;
class JIChordPanelComponent;
class MediaBrowserPanel;
class MidiCCLanePanel;
class MusicalTypingComponent;
class PianoKeyboardComponent;
class PianoRollComponent;
class ProcessorFacets;
class ProjectBrowserOverlayComponent;
class SampleBrowserComponent;
class SettingsMenuComponent;
class SettingsOverlayComponent;
class ShortcutManager;
class StepInputPanel;
class StoreDetachedWebView;
class StoreOverlayComponent;
class SynthEditorOverlay;
class TrackSidebarComponent;
class TutorialOverlay;
class TutorialPickerOverlay;
class VideoBrowserComponent;
class VideoEditorContent;
class VideoEditorWindow;
class VideoViewportComponent;
namespace Sonvale::grid
{
class PatchEditor;
class PatchEditorWindow;
} // namespace Sonvale::grid
namespace zibro::output
{
struct StepInputKey;
}
namespace juce
{
class OpenGLContext;
}

class SonvaleEditor : public juce::AudioProcessorEditor,
                      private juce::Timer,
                      private juce::ScrollBar::Listener,
                      private juce::ChangeListener,
                      public juce::FileDragAndDropTarget,
                      public juce::TextDragAndDropTarget,
                      public juce::DragAndDropTarget,
                      public juce::DragAndDropContainer,
                      public juce::KeyListener,
                      public StandaloneEditorHooks
{
public:
    class MasterOutputStrip;
    // A thin vertical rule between toolbar groups (drawn by the toolbar rows).
    class ToolbarSeparator : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override;
    };
    // The popup of the load/import and save/export menus (QuickFileDropdown.h)
    // and one of its cells: its label, whether it takes a click, what it runs.
    class QuickFileDropdownComponent;
    struct QuickFileItem
    {
        juce::String label;
        bool enabled = true;
        std::function<void()> action;
    };
    // Re-reads "useOpenGL" on the message thread and attaches or detaches the context.
    class OpenGLSyncUpdater : public juce::AsyncUpdater
    {
    public:
        explicit OpenGLSyncUpdater (SonvaleEditor& e) : editor (e) {}
        void handleAsyncUpdate() override;

    private:
        SonvaleEditor& editor;
    };
    // A key of the follow-playhead shortcut overlay: its code and when it was last pressed
    // (milliseconds of the high-resolution counter).
    struct YoutubeShortcutOverlayKeyState
    {
        int keyCode = 0;
        double lastPressMs = 0.0;
    };

    explicit SonvaleEditor (ProcessorFacets& processor);
    ~SonvaleEditor() override;

    // Makes createEditor open this editor; the program calls it once at start.
    static void installAsMainEditor();

    // Where the constructor's deferred start-up steps go (the OpenGL attach at
    // 350 ms, its diagnostics at 1500 ms, the crash check at 4000 ms). Each
    // step holds only a safe pointer to its editor. Empty: the message
    // thread's one-shot timers; tests set it to fire the steps themselves.
    using StartupScheduler = std::function<void (int delayMs, std::function<void()> step)>;
    static StartupScheduler& startupScheduler();
    static constexpr int openGLAttachDelayMs = 350, openGLDiagnosticsDelayMs = 1500, crashCheckDelayMs = 4000;
    // After the first refresh tick: the sound fonts' background warm-up.
    static constexpr int soundfontWarmupDelayMs = 2500;

    static constexpr int defaultWidth = 1400, defaultHeight = 900;
    static constexpr int minWidth = 800, minHeight = 500, maxWidth = 4000, maxHeight = 2800;

    // --- component (EditorLayout.cpp, EditorPainting.cpp) ---
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    // Keys reach the editor also from its top-level window.
    void parentHierarchyChanged() override;

    // --- key listener, also on the top-level window (EditorStateSync.cpp) ---
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    bool keyStateChanged (bool isKeyDown, juce::Component* origin) override;
    using juce::Component::keyStateChanged;

    // --- drops and drags: what the editor takes, the arranger's share and
    // the dispatcher (EditorDrops.cpp), and what a dropped file or folder
    // becomes (EditorDroppedFolders.cpp, EditorDroppedFiles.cpp) ---
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    bool isInterestedInTextDrag (const juce::String& text) override;
    void textDragEnter (const juce::String& text, int x, int y) override;
    void textDragMove (const juce::String& text, int x, int y) override;
    void textDragExit (const juce::String& text) override;
    void textDropped (const juce::String& text, int x, int y) override;
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;
    void dragOperationStarted (const juce::DragAndDropTarget::SourceDetails& details) override;
    void dragOperationEnded (const juce::DragAndDropTarget::SourceDetails& details) override;
    enum class ArrangerFileDragAction
    {
        Enter = 0,
        Move = 1,
        Drop = 2
    };
    // Imports one dropped file or folder by its kind; (x, y) in editor
    // coordinates decide the roll and the track it goes to. True when
    // something was imported.
    bool handleDroppedFile (const juce::File& file, int x, int y);
    // As dropped onto the editor's centre (the command server's import_file).
    bool importDroppedFileFromSystem (const juce::File& file);
    bool isSupportedDroppedFile (const juce::File& file) const;
    // True when the arranger, shown and under (x, y), took the drag.
    bool forwardFileDragToArranger (const juce::StringArray& paths, int x, int y, ArrangerFileDragAction action);
    void clearArrangerFileDragPreview();
    bool importDroppedDirectory (const juce::File& folder, int x, int y);
    // The archive unpacked into a temporary folder "zibro-drop-<uuid>", imported as a folder, the folder removed.
    bool importDroppedArchiveFile (const juce::File& file, int x, int y);
    bool importDroppedInstrumentFile (const juce::File& file, int x, int y);
    bool importDroppedProjectFile (const juce::File& file);
    bool handleDroppedAudioFile (const juce::File& file, int x, int y);
    // The main or aux roll under (x, y), and the point in its coordinates; null for none.
    PianoRollComponent* getPianoRollForDrop (int x, int y, juce::Point<int>& localOut);
    // The track a dropped instrument or voice goes to: the aux roll's when the
    // drop lands on it, else the selected one; an id no track carries becomes
    // the first track's (-1 without tracks).
    int dropTargetTrackId (int x, int y) const;
    // A drop's paths: the arranger's when it takes them, else the first that
    // imports, on the next message-loop turn.
    void dropPaths (const juce::StringArray& paths, int x, int y);

    // --- what the desktop program hands to the editor (EditorShellHooks.cpp) ---
    void setStandaloneActionHandler (std::function<void (int)> handler) override;
    void setStandaloneAudioDeviceSettings (juce::AudioDeviceManager* deviceManager, juce::Value* muteInput,
                                           bool offerMuteOption, int maxInputChannels, int maxOutputChannels,
                                           bool showMidiOutputSelector) override;
    // --- the settings window (EditorSettingsWindow.cpp) ---
    // Opens the settings window over the anchor (the editor when null), or
    // closes it when it is open.
    void showSettingsPopup (juce::Component* anchor);
    // The settings window on its Audio tab; opened when closed, never closed.
    void showSystemSettings() override;
    // Closes the settings window when the anchor holds it (the anchor is about to go).
    void closeSettingsPopupIn (const juce::Component* anchor);
    // The project browser's card over the anchor (the editor when null); the
    // first call opens it, a second closes it.
    void showProjectBrowser (juce::Component* anchor) override;
    // Opens the card when closed, then the browser's save-as-new form.
    void showSaveAsNewProject (juce::Component* anchor) override;
    // Opens a file the project browser hands over, by its extension (a MIDI
    // file after its sound-font choice); the card closes after a successful open.
    void openFileFromProjectBrowser (const juce::File& file);
    void finishProjectBrowserOpen (const juce::File& file);

    PianoRollComponent& getPianoRoll() noexcept { return pianoRoll; }

    // --- secondary windows (EditorWindows.cpp) ---
    void showUndockedPianoRoll();
    void showUndockedArranger();
    void closeUndockedPianoRoll();
    void closeUndockedArranger();
    void updateInstrumentButtonText();
    // The instrument button's text (EditorBrowserPanel.cpp): the main sound font's preset (its number
    // without a name), at most 22 characters, else "No Soundfont".
    static juce::String instrumentButtonLabel (bool soundfontLoaded, int preset, const juce::String& presetName);

    // --- state sync (EditorStateSync.cpp) ---
    void syncViewOptionsFromProcessor();
    // Selects a track in every view (-1: the master); exclusive also makes it the
    // main roll's whole multi-track set.
    void syncMainTrackSelection (int trackId, bool exclusive);
    // Clears the playhead's page latch once playback has stopped.
    void syncPlayheadStop();

    // --- hint bar and chord windows (EditorHintBar.cpp) ---
    // The override the bar shows instead of the computed hint from the next
    // refresh tick on, until cleared; an empty title with no segments is none.
    void setHintOverride (const juce::String& title, std::vector<HintBarComponent::Segment> segments);
    void clearHintOverride();
    bool hasHintOverride() const noexcept { return hintOverrideTitle.isNotEmpty() || ! hintOverrideSegments.empty(); }
    // Translated title + ": " + translated description, then the action's key
    // in JUCE's own key text in parentheses when it has one.
    static juce::String formatToolbarHint (const juce::String& title, const juce::String& description,
                                           const juce::String& actionId, const ShortcutManager& shortcuts);
    // The controls that show a hint while hovered, with their (untranslated, UTF-8) texts.
    std::vector<std::pair<juce::Component*, const char*>> toolbarHintHoverRows();
    // Once, as the editor is made: a hover listener per row, its text translated.
    void setupToolbarHintHovers();

    // --- the chord, JI chord, lattice and score switches (EditorPanelSwitches.cpp) ---
    // The chord windows alone: made on first show, placed at their remembered
    // bounds clamped into the editor when they appear, never moved while shown;
    // the panel flags and the chord cursor are the callers'.
    void setChordWindowShown (bool shown);
    void setJIChordWindowShown (bool shown);
    // The score view and the lattice window: made on first show, then only hidden.
    void setScoreNotationVisible (bool visible);
    void setLatticeVisible (bool visible);
    // The whole JI chord switch: the window, the cursor, the view; map picks
    // the map view and shape what it shows: 0 or more that lattice shape, -1
    // as it is, -2 the song view of all notes, any other negative the song
    // view of the selection.
    void setJIChordPanelVisible (bool visible, bool map, int shape);
    // The chord cursor is on exactly while a chord panel or the circle shows;
    // off, it is also unset.
    void syncChordCursorWithPanels();
    // A note clicked in the score view or the lattice: the roll's selection
    // becomes it (or gains it, additive), and the velocity of new notes follows.
    void selectNoteFromView (int noteId, bool additive);
    bool chordPanelVisible = false, jiChordPanelVisible = false, scoreNotationVisible = false, latticeVisible = false;
    // Where the chord windows stand; empty until first shown. The windows keep them current.
    juce::Rectangle<int> chordWindowBounds, jiChordWindowBounds;

    // --- what the command server's view commands reach (EditorCommandViews.cpp) ---
    // "snap", "tempo", "tuning", "metronome" and "view" (exact names) open
    // groups 1 to 5; any other name closes the open group; the open group's
    // own name changes nothing.
    void setBottomBarGroupByName (const juce::String& name);
    bool isVideoEditorOpen() const noexcept { return videoEditorWindow != nullptr || dockedVideoEditor != nullptr; }
    juce::Component* getVideoEditorWindowComponent() const noexcept;
    // The session graph window's content, and the part of it that is pictured; null without the window.
    juce::Component* getSessionGraphContentComponent() const noexcept;
    juce::Component* getSessionGraphWindowComponent() const noexcept;
    // The track whose synth panel is open (-1: none).
    int synthEditorTrackId = -1;

    // --- view switches (EditorStateSync.cpp) ---
    // Clamped to 0.75..3; the editor (and an open video editor window) is scaled
    // as a whole and the processor keeps the factor.
    void setGuiScale (float scale);
    float getGuiScale() const noexcept { return guiScale; }
    void setArrangerViewVisible (bool shown);
    void updateMultiTrackEditBtnText();
    // Toolbar buttons, separators and hover texts for the view, the selection,
    // the track's instrument and the tuning (EditorToolbarVisibility.cpp).
    void updateToolbarVisibility();
    // The selected track's instrument is a singing one (DiffSinger, UTAU).
    bool selectedTrackSings() const;
    // The context row: circle-of-fifths controls, master-harmonic and pitch buttons.
    void updateContextToolbar();
    void syncAuxVisibility();
    // The aux roll's track: its own when that is an aux track, else the first aux track (-1 with none).
    void syncAuxLocalTrackSelection();
    // First layout only: the main roll opens centred on the free notes' middle (middle C without notes).
    void scrollToInitialPosition();

    // --- the 30 Hz refresh (EditorRefresh.cpp) ---
    // Each step compares against its cache; repaints go through viewRefreshFlags
    // (0 roll, 1 grid, 2 ruler, 3 keyboard, 4 aux roll, 5 aux keyboard), issued at the end.
    void syncTransportSettings();
    void syncViewportScrollState();
    void syncBeatWidthToShared();
    void syncMusicalTypingHardware();
    void syncChordCursorRepaint();
    void syncClipLaneRenameField();
    // Lays out again when the expression lanes or the clip lane should show otherwise.
    void syncLaneVisibility();
    void syncAuxPianoRoll();
    void dispatchDirtyRepaints();
    // After a note change, whatever made it: notes that are gone leave both
    // rolls' selections and the command server's record of it.
    void syncSelectionWithNotes();
    // After a note change, whatever made it: the views that draw the notes
    // other than by the solved geometry (arranger, clip lane, lanes) repaint.
    void syncViewsWithNoteChanges();
    void forgetNotes (const std::set<int>& gone);
    // While the circle of fifths is shown: its progression every 10th tick, the playhead when it moved.
    void syncCircleOfFifths();
    // Every 60th tick, while the video helper runs: the helper's timeline follows the views.
    void syncVideoViewportTimeline();
    // The seven dialog buttons light for the open transform dialog; the harmony ones while theirs is open.
    void syncTransformDialogHighlights();
    // An AI generation job's progress is polled every 8th tick while it runs.
    bool aiJobRunning = false;
    void pollAiJob();
    // Whether the track sidebar lists running instances instead of tracks.
    bool isMultiInstanceMode() const noexcept;
    void setMultiInstanceMode (bool on);
    // The selected instance in instance mode, else the editor's own processor.
    ProcessorFacets* getActiveProcessor();
    // The tempo at a beat from tempo points (beat, bpm): 120 without points, the ends held, linear between.
    static double tempoAtBeat (const std::vector<std::pair<double, double>>& points, double beat);
    // Caps Lock as the typing overlay follows it; tests set it.
    std::function<bool()> capsLockProbe;
    struct RefreshCache
    {
        bool firstTickDone = false, windowNamed = false, welcomeChecked = false, iconSet = false;
        const void* geometrySnapshot = nullptr;
        std::uint64_t selectionCheckedAt = 0; // the note generation the selections were last checked at
        std::uint64_t viewsNoteGeneration = 0; // the note generation the arranger, clip lane and lanes last showed
        int laneWanted = -1; // (vocal, clip lane) last laid out for, as two bits
        // Whether the track had free notes at that note generation: found by a
        // walk of every note, so not asked again on every tick.
        int freeNotesTrack = -1;
        std::uint64_t freeNotesGeneration = 0;
        bool freeNotesFound = false;
        int viewX = -1, viewY = -1;
        float rollPixelsPerBeat = -1.0f, rollNoteHeight = -1.0f;
        int timeSigNumerator = -1, timeSigDenominator = -1;
        std::uint64_t timeSigRevision = 0;
        bool grooveKnown = false, swingEnabled = false;
        float swingAmount = 0.0f;
        int swingDivision = -1;
        std::optional<int> previewBpmWhole;
        std::uint64_t stateRestores = 0;
        double chordCursorBeat = -2.0, transportCursorBeat = -2.0;
        bool shiftOrAltHeld = false;
        bool capsLock = false;
        std::uint64_t clipLaneCounter = ~std::uint64_t {};
        juce::String tuningName; // the preset name the toolbar last listed
        int ratioSourceMode = -1; // the mode the toolbar was built for
        int edo = -1;             // the EDO the toolbar's list shows
        int aiPollTicks = 0, circleTicks = 0, videoSyncTicks = 0;
    } refreshCache;
    // The pending stop the playhead handler leaves for the next tick (-1: none).
    double pendingPlayheadStopBeat = -1.0;
    bool playheadStopPending = false;
    // The split drag between the main and the aux roll.
    bool auxSplitDragging = false, sidebarDragging = false;
    float auxSplitAtDragStart = 0.5f;
    int auxSplitDragStartY = 0;

    // --- scrolling and zoom shared by the timeline views (EditorScrollZoom.cpp) ---
    void syncTimelineScrollAndZoom();
    void syncSubPanelScrollAndZoom();
    void extendTimelineIfNearEdge();
    // A lane panel takes the view's scroll, zoom, signature, division and groove (repaints only on change).
    void pushLanePanelView (MidiCCLanePanel& panel, const PianoRollComponent& roll, int scrollX, bool useSnapCopy);
    // The lane grid's division in adaptive snap: the first of 32..2 whose step is 16 px or more, else 1.
    static int adaptiveLaneDivision (float pixelsPerBeat, int denominator) noexcept;
    // The latest end over the free notes and every clip, in beats (under the note lock).
    double latestContentEndBeat() const;
    // What each follower drew with last: (scroll x, ppb).
    std::pair<int, float> expressionLaneView { -1, -1.0f }, expressionPanelView { -1, -1.0f },
        automationPanelView { -1, -1.0f }, auxAutomationPanelView { -1, -1.0f };

    // --- track sidebars and the sidebar width (EditorSidebarWiring.cpp) ---
    static constexpr int minSidebarWidth = 120, maxSidebarWidth = 400;
    void installSidebarCallbacks();
    // A sidebar's selection becomes the roll's multi-track set: ids of existing
    // tracks, aux tracks only in the aux roll, within the roll's active filter.
    void applyTrackSetRule (PianoRollComponent& roll, const std::set<int>& ids);
    void handleMainSidebarTrackSelected (int trackId);
    void handleAuxSidebarTrackSelected (int trackId);
    void handleSidebarScrolled (int offset);
    void handleSidebarResizeDrag (float factor, int anchorY);
    int queryArrangerExtraContentHeight (int arrangerMaxScroll);
    void handleTrackLayoutChanged();
    // The ruler's span: the content's end + 64 beats (at least 256 and the roll's).
    int contentTimelineBeats() const;
    static int arrangerLaneHeightFor (float rowScale) noexcept;

    // --- piano rolls, keyboards and the aux roll (EditorRollWiring.cpp) ---
    void installRollCallbacks();
    void handleMainNoteTrackClicked (int trackId);
    // Keyboard zoom: the pitch under anchorY stays put.
    void applyVerticalZoom (PianoRollComponent& roll, juce::Viewport& viewport, PianoKeyboardComponent& keyboard,
                            float newNoteHeight, int anchorY, int anchorOffset);
    void applyAuxZoom();
    void handleAuxTrackDropped();
    void handleAuxToggle();
    bool handleRollKeyPress (const juce::KeyPress& key);

    // --- keys and the follow-playhead view (EditorKeyboard.cpp) ---
    void noteYoutubeShortcutKey (const juce::KeyPress& key);
    static int normalizeYoutubeShortcutKeyCode (int keyCode);
    bool isYoutubeShortcutKeyCurrentlyDown (int keyCode) const;
    // The overlay's name of a key; empty for keys it does not show.
    static juce::String getYoutubeShortcutKeyName (int keyCode);
    juce::StringArray buildYoutubeShortcutOverlayLabels() const;
    juce::String buildYoutubeShortcutOverlayText() const;
    void refreshYoutubeShortcutOverlay();
    void clearYoutubeShortcutOverlay();
    void applyYoutubeModeFollowFor (juce::Viewport& viewport, PianoRollComponent& roll, PianoKeyboardComponent& keyboard,
                                    bool& rollDirty, bool& keyboardDirty, double playheadBeat);
    // The real-time key and modifier state the overlay reads; tests set them.
    std::function<bool (int keyCode)> keyDownProbe;
    std::function<juce::ModifierKeys()> modifierProbe;
    // When the overlay text was last non-empty (clockMs).
    double youtubeOverlayLastShownMs = 0.0;
    // The processor the aux roll edits: the main list's selected instance in instance mode.
    ProcessorFacets* auxEditProcessor();
    void resizeRollToContent (PianoRollComponent& roll);
    // Milliseconds of the high-resolution counter; tests replace it.
    std::function<double()> clockMs = [] { return juce::Time::getMillisecondCounterHiRes(); };

    // --- arranger, clip lane, lane panels, device panel (EditorTimelineWiring.cpp) ---
    static constexpr float minBeatWidth = 4.0f, maxBeatWidth = 200.0f;
    void installTimelineCallbacks();
    void handleArrangerVisibleAreaChanged (int x, int y);
    // mouseX in the arranger's coordinates.
    void handleArrangerWheel (const juce::MouseWheelDetails& wheel, bool ctrl, bool shift, bool middleButton, int mouseX);
    void handleArrangerContentChanged();
    void applyLoopSection (bool on, float startBeat, float endBeat);
    void applyHoverHint (const juce::String& text);
    void applyLaneNoteSelection (PianoRollComponent& roll, MidiCCLanePanel& panel, const std::set<int>& ids);
    // Notes made from an audio clip; 0 (no undo step) unless it is a readable audio clip.
    int convertAudioClipToNotes (int trackId, int clipId);

    // --- processor notifications (EditorNotifications.cpp) ---
    void handlePlayheadUpdate();
    void handleStepInputNotes();
    void handleRecordedNotes();
    void handleAudioRecordStateChanged();
    void handleSoundfontRegistryChanged();
    void handleSessionGraphChanged();
    void handleProjectReplaced();
    // The step panel's length choice in beats (0 or out of range: the grid).
    float stepInputLengthBeats() const;
    void applyYoutubeModeFollow (double beat);
    void updateAudioTransportRecording();
    void updateAudioRecordUi();
    void raiseAllViewRefreshFlags() noexcept
    {
        viewRefreshFlags.fill (1);
        ++allViewRefreshRequests;
    }
    // How often every view was asked to refresh (the timer clears the flags themselves).
    std::uint64_t allViewRefreshRequests = 0;
    static constexpr int audioRecordGroup = 8;

    // --- the instrument browser for a track (-1: the selected one) of this
    // processor or of another instance (EditorBrowserPanel.cpp); it places
    // itself beside the track list ---
    void showInstrumentBrowser (int trackId, juce::Point<int> at);
    void showInstanceInstrumentBrowser (ProcessorFacets* instance, int trackIndex);
    // --- secondary windows still to come (EditorWindows.cpp): each request is recorded ---
    void showSynthEditor (int trackId, bool fromDevicePanel);
    void showVideoEditorDocked (int clipId);
    void showVideoEditorWindow (int clipId);
    CallRecord windowRequests;
    // After an import or a project load: the per-chord overlay cancelled, both
    // rolls' selections cleared, the layout and the views again (EditorFileCommands.cpp).
    void refreshAfterSuccessfulImport();

    // --- toolbar buttons (EditorToolbarButtons.cpp) ---
    void installViewAndPanelButtons();
    // The panel toggles, the last of installViewAndPanelButtons (EditorPanelButtons.cpp).
    void installPanelToggleButtons();
    void installTransformButtons();
    void installToolButtons();
    void applyGroupColours();
    // The category colour of every toolbar icon button: ARGB with its buttons.
    static const std::vector<std::pair<juce::uint32, std::vector<IconButton SonvaleEditor::*>>>& toolbarGroupColours();
    // Icon (outlined at 1.6, or filled), a prepared hover text and the toolbar's button colours.
    static void setupHintedIconButton (IconButton& button, const juce::Path& icon, const juce::String& hover, bool filled);
    // The action's key (custom, else default; an empty key press without an entry).
    juce::KeyPress shortcutKeyPress (const juce::String& actionId) const;
    // Does what the shortcut does in the piano roll, also after a rebinding.
    void sendShortcutKeyToRoll (const juce::String& actionId);
    juce::KeyPress lastKeySentToRoll;
    void updateChordCursor (bool on);
    void bringFloatingDialogsToFront();
    void handleViewSwitch();
    void toggleMultiTrackEdit (bool textForm);
    static juce::String noteColorModeText (int mode);
    void cycleNoteColorMode();
    void toggleVideoEditor();
    void setStepInputActive (bool on);
    // Transform ids: 0 quantize, 1 double, 2 halve, 3 reverse, 4 legato, 7 swing.
    // In the arranger: a visible lane panel's selected automation clip first,
    // else the selected arranger clips; never the roll.
    void applyToolbarTransformById (int id);
    // Dialog indices: 0 arpeggio, 1 strum, 2 humanize, 3 generative, 4
    // consolidate, 5 split, 6 voicing spread, 7 on the further dialogs.
    void openToolbarTransformDialogById (int index, bool perChord);
    juce::PopupMenu buildMoreTransformsMenu() const;
    void showMoreTransformsMenu();
    juce::PopupMenu buildMoreVideoActionsMenu() const;
    void applyMoreVideoAction (int result);
    void showMoreVideoActionsMenu();
    void runAutoTune();
    // The piano roll's tool (PianoRollComponent::Tool) with the clip lane's and the arranger's.
    void selectTool (int tool);
    // The pitch-curve and vocal tools: the piano roll only.
    void selectPitchTool (int tool);
    void syncToolButtons();
    bool openPianoRollUndocked = false, openArrangerUndocked = false, videoEditorClosePending = false,
         circleOfFifthsShown = false, musicalTypingEnabled = false;
    int heldStepKeyCount = 0;
    // The selections the chord panel's suggestions and the JI chord panel's
    // tones were last made for, and the note-link generation its project
    // ratios were read at (EditorChordSuggestions.cpp); emptying a selection
    // makes the next refresh redo that half.
    std::set<int> lastChordSuggestionSelection, lastJIChordSelection;
    std::uint64_t lastProjectRatioRevision = 0;
    // The two file popups over their toolbar buttons (EditorFileCommands.cpp).
    void showLoadImportMenu();
    void showSaveExportMenu();
    // The side browser on samples or videos: opens it, switches its view or,
    // asked for the view it shows, closes it (EditorBrowserPanel.cpp).
    void toggleBrowserPanel (bool videos);
    // The content catalogue over the anchor (the editor when null); an empty
    // category hides it while it shows (EditorBrowserPanel.cpp).
    void showStoreOverlay (juce::Component* anchor, const juce::String& category);
    // Creates or raises the session graph window.
    void showSessionGraphWindow();
    // The window's content as a patch editor, or null (no window, or other content).
    Sonvale::grid::PatchEditor* getSessionGraphPatchEditor() const;
    void descendIntoDeviceRef (int nodeId);
    bool isSessionGraphWindowOpen() const noexcept;
    void hideSessionGraphWindow();
    void requestCloseVideoEditorWindow();
    void showAiMenu();
    // Called every 10th refresh tick while the circle shows: counted, not recorded.
    void updateCircleProgression();
    // Every refresh tick: the chord panel's suggestions and the JI chord
    // panel's tones follow the roll's selection, each only when it changed
    // (EditorChordSuggestions.cpp).
    void updateChordSuggestions();
    int circleProgressionUpdates = 0, aiJobPolls = 0;
    // Every refresh tick (EditorHintText.cpp): the override when one is set,
    // else the hint of the tool, view and selection, written into the bar,
    // which is repainted when its line changed.
    void updateHintText();
    // What the computed hint reads, gathered from the views and the processor.
    zibro::hints::ContextHintInput gatherContextHintInput() const;

    // --- arranger clip transforms and actions (EditorArrangerClipActions.cpp) ---
    // Quantize, double, reverse and halve of the selected clips as one undo
    // step; ids 0 to 3 count as handled even when nothing changed.
    bool applyArrangerClipTransformById (int id);
    // 4 consolidates, 5 splits at the playhead (both always handled); else false.
    bool openArrangerClipActionById (int index);
    // Two or more selected clips, all found, MIDI and on one track.
    bool canConsolidateSelectedArrangerClips() const;
    // Some selected, found MIDI clip has the playhead strictly inside it.
    bool canSplitSelectedArrangerClips() const;
    // The active mode again switches trim mode off.
    void setArrangerTrimMode (int mode); // an ArrangerViewComponent::TrimMode

    // --- settings, ruler, theme and chord-panel callbacks (EditorSettingsWiring.cpp) ---
    void installSettingsMenuCallbacks();
    // Before the view state: the processor's signature and groove into the roll, ruler, arranger and settings.
    void copyTimeSignatureAndGroove();
    void installRulerCallbacks();
    void installChordPanelCallbacks();
    void handleLoopRangeChanged();
    void handleRulerTimeSignatureEdited();
    void refreshAfterTuningOptions();
    void resnapAfterTuningPreset();
    void refreshAfterDisplayPreferences();
    void onTimeSigChanged();
    void onBpmChanged();
    // The general import chooser (by the chosen file's extension) and the
    // audio-to-MIDI chooser (EditorFileCommands.cpp).
    void onImportMidi();
    void onImportAudioToMidi();
    void stepChordInsertLength (int direction);
    // The chord panels' own behaviour (insertion, previews, suggestions) is
    // still to come: each request is recorded in windowRequests.
    void chordPanelRequest (const juce::String& what);
    // The command server's suggestion hooks: "error: chord not found" for a name no template has.
    juce::String triggerSuggestion (const juce::String& kind, const juce::String& chordName, int root, int inversion);
    // The signature shown in the toolbar and the map revision it was read at.
    int shownTimeSigNumerator = 4, shownTimeSigDenominator = 4;
    std::uint64_t shownTimeSigRevision = 0;

    // --- end of construction and deferred start-up steps (EditorStartup.cpp) ---
    void finishConstruction();
    void applyStartupHoverTexts();
    void installClosingSidebarCallbacks();
    void handleMoveSelectedNotesToTrack (int trackId);
    void handleSidebarTracksChanged();
    void handleMultiTrackEditSwitched (bool fromAuxSidebar, bool on);
    void handleContentChanged();
    void handleSamplePackDownloaded (const juce::File& pack);
    void chooseRenderingAtStartup();
    void runDeferredOpenGLAttach();
    void runStartupCrashCheck();
    // The context follows "useOpenGL" unless software rendering is forced or drops need it.
    void syncOpenGLAttachment() { syncOpenGLContext(); }
    // GUI scale and the accelerated/software switch (EditorGraphicsContext.cpp).
    void syncOpenGLContext();
    void logOpenGLDiagnostics (const juce::String& reason);
    // "useOpenGL" at the last sync; the diagnostics of this attachment and the software notice, once each.
    bool openGLStateOn = false, openGLDiagnosticsLogged = false, softwareNoticeLogged = false;
    bool isOpenGLAttached() const;
    // ZIBRO_NO_OPENGL and ZIBRO_DISABLE_OPENGL_FOR_DROPS, each on when exactly "1".
    static bool shouldForceSoftwareOpenGL();
    static bool shouldDisableOpenGLForNativeFileDrops();
    bool openGLAttachPending = false, softwareRenderingForced = false, twelveTetMode = false;
    // The side browser as the session stored it, read before the first layout writes it back.
    bool storedBrowserPanelOpen = false;

    // --- toolbar settings, recording and follow-playhead controls (EditorToolbarSettings.cpp) ---
    // The bottom bar's groups (bottomBarGroup); 6 is not used.
    enum class BottomBarGroup
    {
        none = 0,
        snap = 1,
        tempo = 2,
        tuning = 3,
        metronome = 4,
        view = 5,
        midiRecord = 7,
        audioRecord = 8
    };
    bool isGroupOpen (BottomBarGroup g) const noexcept { return bottomBarGroup == (int) g; }
    void installSettingsControls();
    void installRecordingControls();
    // The settings window after a tuning change: its tab re-laid out and resized.
    void refreshSettingsWindow();
    void stepRatioSource (int delta);
    void commitMaxHarmonics (int typed, bool markCorrection);
    void commitTempo (double typed, bool markCorrection);
    void applyTuningPresetId (int id);
    void showCustomEdoDialog();
    // The open custom-EDO alert (null when none); it deletes itself when dismissed.
    juce::Component::SafePointer<juce::AlertWindow> customEdoDialog;
    static juce::String metronomeVolumeText (double sliderValue);
    void toggleMetronomeGroup();
    void toggleRecordMidi();
    void toggleTapMarkers();
    void toggleFollowPlayhead();
    void applyInputDeviceChoice();
    // The input devices' names as listed in inputDeviceCombo (ids 2 upward),
    // with the device type and current input they were listed for.
    juce::StringArray inputDeviceNames;
    juce::String inputDeviceTypeName, inputDeviceCurrentName;
    bool inputDeviceComboRebuilding = false;

    // --- audio input recording (EditorAudioRecording.cpp) ---
    // The status line's transient message, until when it shows (clockMs) and whether in red.
    juce::String audioRecordErrorText;
    double audioRecordErrorUntilMs = 0.0;
    bool audioRecordMessageIsError = false;
    bool audioRecordArmed = false, audioRecordWasPlaying = false;
    float audioRecordStartBeat = 0.0f; // where the take is placed
    // The processor's input capture, unless a test stands in for a part of it.
    struct AudioInputCapture
    {
        std::function<bool (juce::String* error)> start;
        std::function<bool()> isRecording, maxLengthReached;
        std::function<double()> durationSeconds;
        std::function<void()> cancel;
        std::function<juce::String (double* seconds, int* sampleRate, juce::String* error)> finishToFile;
        // The audio clip a take becomes: its id, negative on failure.
        std::function<int (const juce::File&, int trackId, double beat, double seconds, int sampleRate)> addClip;
    } audioCapture;
    bool audioTakeRecording() const;
    double audioTakeSeconds() const;
    bool audioTakeFull() const;
    int addAudioClipFromFile (const juce::File& file, int trackId, double beat, double seconds, int sampleRate);
    void finishAudioTake();
    void setAudioRecordMessage (const juce::String& text, bool error, double forMs);

    // --- the toolbar setting handlers (EditorToolbarSettingHandlers.cpp) ---
    void toggleBottomBarGroup (int group);
    // The group buttons' toggle states from bottomBarGroup, the metronome and MIDI recording.
    void syncBottomBarGroupButtons();
    void applyGlobalGrooveSettings (bool enabled, float amount, int rate);
    void applyToolbarSwingAmount();
    void applyToolbarTimeSig();
    void onSnapDivisionChanged();
    void onMaxHarmonicsChanged();
    void updateToolbarForMode();
    void updateToolbarRatioSourceButton();
    void refreshToolbarTunings();
    void updateToolbarEdoCombo();
    // The processor's EDO, the timeline's change counter and every view.
    void applyEdoStepsPerOctave (int steps);
    void refreshAudioInputDeviceCombo();
    void updateAudioRecordModeButton();
    void showAudioRecordError (const juce::String& text);
    void toggleAudioInputRecording();
    void showTutorialPicker();
    TuningPresetManager tuningPresets;

    // --- the four toolbar rows (EditorToolbarRows.cpp) ---
    void layoutToolbarRight();
    void layoutContextToolbar();
    // The width at which a bottom-row control shows its texts whole (0: no text to fit).
    static int widthToShowWhole (juce::Component& c);
    int toolbarRowsBottom = 0; // the bottom of the toolbar's last row, which layoutToolbarRight wraps
    void layoutBottomIconRow();
    void layoutBottomBarSubRow();

    // Gives a toolbar button its icon, tooltip (with the shortcut's key when
    // the action has one) and colours.
    static void setupIconButton (IconButton& button, const juce::Path& icon, const juce::String& tooltip,
                                 const juce::String& actionId, const ShortcutManager& shortcuts);
    // A bottom-bar group button: icon, hover text, colours; its click sets the toggle.
    static void setupGroupButton (IconButton& button, const juce::Path& icon, const juce::String& hover);

    ProcessorFacets& getProcessor() noexcept { return processor; }

    // --- members, in construction order ---
    // A view the editor always has lives in its xOwner and is used through the
    // reference beside it. The owners hold it as a component and the optional
    // objects sit in OwnedPointers: a unique_ptr per type would cost every file
    // that includes this one about a megabyte of compiler memory each.
    ProcessorFacets& processor;
    HintBarComponent hintBar;
    juce::String hintOverrideTitle;
    std::vector<HintBarComponent::Segment> hintOverrideSegments;
    std::vector<std::unique_ptr<juce::MouseListener>> hintHovers;
    IconButton newProjectButton, loadImportButton, projectManagerButton, sampleLibraryButton, videoLibraryButton,
        saveExportButton;
    OwnedPointer<MediaBrowserPanel> mediaBrowserPanel;
    OwnedPointer<SampleBrowserComponent> sampleBrowser;
    OwnedPointer<VideoBrowserComponent> videoBrowser;
    OwnedPointer<juce::Thread> browserAnalysisThread; // stopped with a 2000 ms wait before the browser closes
    bool browserPanelVisible = false, browserPanelShowsVideos = false;
    int browserPanelWidth = 280;
    std::unique_ptr<juce::Component> settingsMenuOwner;
    SettingsMenuComponent& settingsMenu;
    OwnedPointer<SettingsOverlayComponent> settingsOverlay;
    OwnedPointer<QuickFileDropdownComponent> quickFileDropdown;
    IconButton settingsButton;
    juce::TextButton multiTrackButton, viewModeButton, videoEditorButton, sessionGraphButton;
    OwnedPointer<ProjectBrowserOverlayComponent> projectBrowser; // the project browser's card, null while closed
    IconButton helpButton;
    OwnedPointer<TutorialOverlay> tutorialOverlay;
    OwnedPointer<TutorialPickerOverlay> tutorialPicker;
    IconButton storeButton;
    OwnedPointer<StoreOverlayComponent> storeOverlay;
    OwnedPointer<StoreDetachedWebView> storeWindow;
    juce::TextButton instrumentButton;
    std::unique_ptr<juce::Component> trackSidebarOwner;
    TrackSidebarComponent& trackSidebar;
    juce::Viewport trackSidebarViewport;
    std::unique_ptr<juce::Component> pianoKeyboardOwner;
    PianoKeyboardComponent& pianoKeyboard;
    std::unique_ptr<juce::Component> beatRulerOwner;
    BeatRulerComponent& beatRuler;
    juce::Viewport pianoRollViewport;
    std::unique_ptr<juce::Component> pianoRollOwner;
    PianoRollComponent& pianoRoll;
    SharedTimelineState sharedTimeline;
    bool arrangerViewShown = false;
    std::unique_ptr<juce::Component> arrangerViewportOwner;
    ArrangerViewport& arrangerViewport;
    std::unique_ptr<juce::Component> arrangerViewOwner;
    ArrangerViewComponent& arrangerView;
    std::unique_ptr<juce::Component> clipLaneOwner;
    ClipLaneComponent& clipLane;
    bool clipLaneShown = true;
    IconButton circleLayoutButton, circleRomanButton, circleStackedButton;
    IconButton harmonicUpButton, harmonicDownButton, arrangerViewButton, undockPianoRollButton, undockArrangerButton,
        undockVideoEditorButton, multiTrackEditButton, showLinksButton, showWaveformButton, ghostNotesButton,
        clipLaneButton, noteLabelsButton, noteColorsButton, loadRenderedPitchButton, bakePitchButton;
    std::unique_ptr<juce::Component> circleOfFifthsOwner;
    CircleOfFifthsComponent& circleOfFifths;
    std::unique_ptr<juce::Component> chordPanelOwner;
    ChordPanelComponent& chordPanel;
    std::unique_ptr<juce::Component> jiChordPanelOwner;
    JIChordPanelComponent& jiChordPanel;
    IconButton chordPanelButton, jiChordButton, stepInputButton, circleOfFifthsButton, scoreViewButton, latticeButton;
    IconButton quantizeButton, swingButton, legatoButton, doubleLengthButton, halveLengthButton, reverseButton,
        arpeggioButton, strumButton, humanizeButton, generativeButton, consolidateButton, joinNotesButton,
        splitNotesButton, voicingSpreadButton, moreTransformsButton, aiToolsButton, linkButton, autoTuneButton,
        perfectHarmonyButton, rootPathTuneButton, chainMastersButton, chainRetuneButton;
    IconButton detectBeatsButton, stretchToBpmButton, beatMarkersButton, videoTransitionButton, speedRampButton,
        moreVideoActionsButton, rippleTrimButton, rollEditButton, slipButton, slideButton;
    IconButton vibratoToolButton;
    IconButton drawPitchToolButton, erasePitchToolButton, freezePitchToolButton, fillLyricsButton, vpeFormantButton,
        vpeAmplitudeButton, vpeTimeButton, vpeSplitButton, vpeHealButton, vpeTransitionButton;
    IconButton snapGroupButton, tempoGroupButton, tuningGroupButton, metronomeGroupButton, viewGroupButton,
        autoLinkButton, recordMidiButton, audioRecordGroupButton, tapMarkersButton, followPlayheadButton;
    int bottomBarGroup = 0;
    DragCycleButton ratioSourceButton;
    DraggableComboBox tuningPresetCombo;
    DraggableNumberField maxHarmonicsField, tenneySpacingField, tenneyCeilingField, windowStartField;
    DraggableComboBox windowTypeCombo, edoCombo, snapCombo;
    DragCycleButton grooveButton;
    DraggableNumberField swingField;
    DraggableComboBox swingRateCombo;
    DraggableNumberField tempoField;
    juce::Label bpmLabel;
    juce::TextEditor timeSigField;
    IconButton metronomeButton;
    TooltipSlider metronomeVolumeSlider;
    DraggableComboBox playCountInCombo, recordCountInCombo;
    DragCycleButton recordQuantizeButton, overdubButton;
    juce::TextButton armButton;
    DragCycleButton recordTargetButton;
    DraggableComboBox inputDeviceCombo;
    juce::Label audioRecordStatusLabel;
    std::array<ToolbarSeparator, 8> toolbarSeparators;
    ToolbarSeparator contextSeparatorLeft, contextSeparatorRight;
    IconButton pointerToolButton, timeSelectToolButton, penToolButton, eraserToolButton, knifeToolButton,
        pitchBendToolButton, drawBendToolButton;
    IconButton noteLoopModeButton;
    IconButton referenceWaveformButton;
    TooltipSlider referenceVolumeSlider;
    std::unique_ptr<juce::Component> auxTrackSidebarOwner;
    TrackSidebarComponent& auxTrackSidebar;
    juce::Viewport auxTrackSidebarViewport;
    std::unique_ptr<juce::Component> auxPianoKeyboardOwner;
    PianoKeyboardComponent& auxPianoKeyboard;
    juce::Viewport auxPianoRollViewport;
    std::unique_ptr<juce::Component> auxPianoRollOwner;
    PianoRollComponent& auxPianoRoll;
    AuxDropZoneComponent auxDropZone;
    bool auxPianoRollShown = false;
    float auxSplitFraction = 0.5f;
    juce::TextButton auxToggleButton { "Hide Aux Piano Roll" };
    int sidebarWidth = 220;
    // y of the 6-pixel splitter between the main and the aux roll, kept by the layout for the painting.
    int auxSplitY = 0;
    bool initialScrollDone = false;
    bool automationPanelShown = false;
    bool followPlayheadMode = false;
    // The keys held while following the playhead, in press order, and the same joined with " + ".
    juce::StringArray heldKeyLabels;
    juce::String heldKeysText;
    int sidebarDragStartX = 0, sidebarWidthAtDragStart = 0;
    ScaledLookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow { this, 100 };
    UpdateBanner updateBanner;
    // The OpenGL context, made with the editor and attached later. Made and
    // deleted in EditorGraphicsContext.cpp: only the files that use it include the OpenGL module.
    class OpenGLContextOwner
    {
    public:
        OpenGLContextOwner();
        ~OpenGLContextOwner();
        juce::OpenGLContext* operator->() const noexcept { return context; }
        void detach();
        bool isAttached() const;

    private:
        juce::OpenGLContext* context;
        JUCE_DECLARE_NON_COPYABLE (OpenGLContextOwner)
    };
    OpenGLContextOwner openGLContext;
    OpenGLSyncUpdater openGLSyncUpdater { *this };
    juce::ComponentBoundsConstrainer resizeConstrainer;
    std::array<std::uint8_t, 6> viewRefreshFlags {};
    double lastPlayheadBeat = -1.0;
    bool playheadFollowLatched = false;
    bool playheadWasPlaying = false; // as the playhead handler last saw it
    std::vector<YoutubeShortcutOverlayKeyState> youtubeOverlayKeys;
    std::unique_ptr<juce::Component> stepInputPanelOwner;
    StepInputPanel& stepInputPanel;
    std::vector<zibro::output::StepInputKey> stepInputPending;
    double stepInputLastNoteMs = 0.0;
    std::unique_ptr<juce::Component> musicalTypingOwner;
    MusicalTypingComponent& musicalTyping;
    std::unique_ptr<juce::Component> expressionLaneOwner;
    ExpressionLaneComponent& expressionLane;
    std::unique_ptr<juce::Component> expressionLanePanelOwner;
    ExpressionLanePanel& expressionLanePanel;
    OwnedPointer<MasterOutputStrip> masterOutputStrip;
    std::unique_ptr<juce::Component> automationPanelOwner;
    AutomationPanelComponent& automationPanel;
    std::unique_ptr<juce::Component> ccLanePanelOwner;
    MidiCCLanePanel& ccLanePanel;
    std::unique_ptr<juce::Component> auxAutomationPanelOwner;
    AutomationPanelComponent& auxAutomationPanel;
    std::unique_ptr<juce::Component> auxCcLanePanelOwner;
    MidiCCLanePanel& auxCcLanePanel;
    std::unique_ptr<juce::Component> devicePanelOwner;
    DevicePanel& devicePanel;
    bool devicePanelShown = true;
    IconButton musicalTypingButton;
    OwnedPointer<juce::DocumentWindow> undockedPianoRollWindow, undockedArrangerWindow, videoPlayerWindow;
    OwnedPointer<VideoViewportComponent> videoViewport;
    OwnedPointer<VideoEditorWindow> videoEditorWindow;
    OwnedPointer<VideoEditorContent> dockedVideoEditor;
    OwnedPointer<Sonvale::grid::PatchEditorWindow> sessionGraphWindow;
    std::function<void (int)> standaloneActionHandler;
    OwnedPointer<SynthEditorOverlay> synthEditorOverlay;

    // --- file commands (EditorFileCommands.cpp) ---
    // Each command's latest chooser, alive while its dialog is open; a new
    // run of the command replaces it. Their answers reach the editor only
    // while it exists.
    std::unique_ptr<juce::FileChooser> importChooser, formatImportChooser, formatExportChooser, audioImportChooser;
    // Format numbers: 1 native project, 2 MIDI, 3 JI, 4 audio (export only), 5 DAWproject, 6 Scala (import only).
    void importFileWithFormat (int format);
    void exportFileWithFormat (int format);
    void onExportMidi() { showSaveExportMenu(); }
    // Offers the sound fonts, imports the MIDI file with the chosen one and
    // tells onDone (may be empty) whether it was imported; nothing when the
    // choice is closed. May return before the import.
    void importMidiWithInstrumentDialog (const juce::File& file, std::function<void (bool)> onDone);
    // The audio export dialog in a window of its own; the editor closes it when it goes.
    void onExportAudio();
    juce::Component::SafePointer<juce::DialogWindow> exportAudioWindow;
    // A ".zibro", ".dawproject", ".ji", ".scl" or ".kbm" file (a ".kbm" with
    // its ".scl" beside it) through its import; false for any other file.
    bool importProjectOrTuningFile (const juce::File& file);
    // The folder the MIDI and project commands start in: the last one used, else Zibro's "MIDI" folder.
    juce::File fileCommandStartFolder() const;
    // After an import said yes: its folder remembered, the views refreshed.
    void finishSuccessfulImport (const juce::File& file);
    // Closes any open popup and opens one with these items over the anchor
    // (screen coordinates).
    void openQuickFileDropdown (std::vector<QuickFileItem> items, juce::Rectangle<int> anchor);
    juce::Rectangle<int> loadImportAnchor() const;

    // --- the side browser panel (EditorBrowserPanel.cpp) ---
    // An entry of the sample browser played (or its preview stopped).
    void activateSampleEntry (const juce::String& relativePath, int type, float bpm, bool syncToTempo);
    // Starts the background analysis unless it runs.
    void requestSampleAnalysis();
    // Stops it by its flag and waits for it to finish.
    void stopSampleAnalysis();
    // The standalone program marks the project modified; a plug-in nudges "stateDirty".
    void markProjectChanged();

    // What the desktop program handed over for the settings window.
    juce::AudioDeviceManager* standaloneDeviceManager = nullptr;
    juce::Value* standaloneMuteInput = nullptr;
    bool standaloneOfferMuteOption = false, standaloneShowMidiOutputSelector = false;
    int standaloneMaxInputChannels = 0, standaloneMaxOutputChannels = 0;

    // The floating lattice and the score view, placed by the layout when set.
    std::unique_ptr<juce::Component> latticePanel, scoreView;
    // The windows that host the chord panel and the JI chord panel, made on
    // first show; after those panels, so they go first.
    OwnedPointer<FloatingPanel> chordWindow, jiChordWindow;

    // The rectangles the layout gave each region last time, for tests and benchmarks.
    struct LayoutRegions
    {
        juce::Rectangle<int> leftColumn, masterStrip, trackList, projectGrid, ruler, clipLane, pianoRoll, arranger,
            lanes, auxPianoRoll, hintBar;
    };
    LayoutRegions regions;

    // Where the held-key overlay goes in the view V (sb: its scroll-bar
    // thickness): the key font after fitting, the keys' top and widths, the
    // row's left end and total width.
    struct HeldKeyRow
    {
        int areaTop = 0, areaHeight = 0;
        float fontHeight = 34.0f, keyHeight = 52.0f, keysY = 0.0f, startX = 0.0f, total = 0.0f;
        std::vector<float> keyWidths;
    };
    static HeldKeyRow layoutHeldKeyRow (juce::Rectangle<int> V, int sb, int bottomBarGroup,
                                        const juce::StringArray& labels);

    // The held keys as last drawn, and what they were drawn from.
    struct HeldKeyImageKey
    {
        juce::StringArray labels;
        float fontHeight = 0.0f, keyHeight = 0.0f, total = 0.0f, startX = 0.0f, keysY = 0.0f;
        int width = 0, height = 0;
        juce::uint32 accent = 0, text = 0;
        bool operator== (const HeldKeyImageKey&) const = default;
    };
    juce::Image heldKeyImage;
    HeldKeyImageKey heldKeyImageKey;
    void drawHeldKeys (juce::Graphics& g, const HeldKeyRow& row) const;

    // A key's label laid out centred in the key, shortened with an ellipsis when too long.
    static juce::GlyphArrangement heldKeyLabelGlyphs (const juce::String& label, const juce::Font& font,
                                                      juce::Rectangle<float> key);
    // The library project's name over the piano roll, "* " in front while modified; empty without one.
    juce::String projectTitle() const;

    // The view the floating rows, the hint bar and the held-key overlay sit in:
    // the aux roll while shown, else the arranger while shown, else the piano roll.
    juce::Viewport& activeViewport() noexcept;
    juce::Component::SafePointer<juce::Component> keyListenerHost;
    float guiScale = 1.0f;

    // The 30 Hz refresh tick (EditorRefresh.cpp) and the scroll bars' push (EditorScrollZoom.cpp).
    void timerCallback() override;
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // The constructor's steps per area, called in this order between its
    // others: EditorRollViews.cpp, EditorTimelineViews.cpp, EditorLaneViews.cpp.
    void setUpRollViews();
    void setUpTimelineViews();
    void setUpLaneViews();
    void setUpBeatRuler();
    void setUpRollViewports();
    void attachRollsToBeatRuler();

    void installProcessorCallbacks();
    void clearProcessorCallbacks();
    void addScrollBarListeners();
    void removeScrollBarListeners();
    void layoutProjectGrid (juce::Rectangle<int> area);
    // Takes the panel's strip off the bottom of area; arrangerOrder reads the wanted height before the track check.
    void placeCcLanePanel (MidiCCLanePanel& panel, int trackId, bool arrangerOrder, juce::Rectangle<int>& area);
    // The automation panel under a view; false when it is hidden.
    bool placeAutomationPanel (AutomationPanelComponent& panel, int trackId, juce::Rectangle<int>& area);
    void applyTrackFilters();
    void showSplashOnce();
    // The sample catalogue warms up in the background while the window is built (once per processor).
    void startSampleCatalogWarmUp();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SonvaleEditor)
};
