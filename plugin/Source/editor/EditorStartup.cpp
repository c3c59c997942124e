// The end of the editor's construction, in its fixed order (hover texts,
// keys, the sidebars' last callbacks, the DAW bridge, the rendering choice,
// the stored view settings, the downloads, the splash, the update banner, the
// toolbar mode), and the steps deferred to after the window is up: the
// OpenGL attach, its diagnostics and the start-up crash check. Each deferred
// step holds a safe pointer, so an editor closed first is never reached.
// Message thread.

#include "editor/PluginEditor.h"
#include "editor/EditorInstruments.h"
#include "editor/EditorProjectState.h"
#include "editor/EditorViewSettings.h"
#include "editor/EditorNoteEdits.h"

#include "editor/EditorNoteReads.h"
#include "editor/EditorTracksAndTimeline.h"
#include "log/DebugLog.h"
#include "pianoroll/PianoRollComponent.h"
#include "preferences/CrashReporter.h"
#include "processor/EditorLink.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "processor/UserSettings.h"
#include "samplelib/MediaBrowserPanel.h"
#include "settings/SettingsMenuComponent.h"
#include "settings/ShortcutManager.h"
#include "sidebar/TrackSidebarComponent.h"
#include "userdata/ZibroPaths.h"

#include <cstdlib>

namespace
{
// Carries out the last steps of building the editor and holds the handlers those steps install.
// finishConstruction runs the steps in sequence; work that must wait goes through
// scheduleStartupStep, which uses the replaceable scheduler if one is set and a JUCE timer
// otherwise. The rendering choice combines two environment switches with the stored parameter, and
// only one outcome schedules an OpenGL attach. The sidebar handlers keep the aux selection, the
// multi-track setting and the refresh flags in step after construction.
bool environmentIsOne (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr && juce::String (value) == "1";
}

// An empty scheduler tests as false and the JUCE timer takes the step. A scheduler that is set
// receives the delay and the step and decides itself when to run it, so it has to be in place
// before an editor is constructed.
void scheduleStartupStep (int delayMs, std::function<void()> step)
{
    if (auto& scheduler = SonvaleEditor::startupScheduler())
        scheduler (delayMs, std::move (step));
    else
        juce::Timer::callAfterDelay (delayMs, std::move (step));
}
} // namespace

// Returns a reference to one static object, so assigning to the result replaces the scheduler for
// all editors in the process. It starts out empty.
SonvaleEditor::StartupScheduler& SonvaleEditor::startupScheduler()
{
    static StartupScheduler scheduler;
    return scheduler;
}

// Only the exact text "1" switches this on; "true", "01" or an unset variable leave it off.
bool SonvaleEditor::shouldForceSoftwareOpenGL() { return environmentIsOne ("ZIBRO_NO_OPENGL"); }
bool SonvaleEditor::shouldDisableOpenGLForNativeFileDrops() { return environmentIsOne ("ZIBRO_DISABLE_OPENGL_FOR_DROPS"); }

// ---------------------------------------------------------------------------
// The closing steps of the constructor
// ---------------------------------------------------------------------------

void SonvaleEditor::finishConstruction()
{
    applyStartupHoverTexts();
    setupToolbarHintHovers();

    // The top-level window gets the listener in parentHierarchyChanged, whenever there is one.
    addKeyListener (this);
    parentHierarchyChanged();
    grabKeyboardFocus();

    installClosingSidebarCallbacks();

    // The bridge is connected only when running inside a host; the track info query after it is
    // made in both cases.
    if (! processor.isStandalone())
    {
        auto& services = processor.getProgramServices();
        services.connectBitwigBridge (services.getBridgePortA(), services.getBridgePortB());
    }
    processor.getProgramServices().queryTrackInfo();

    chooseRenderingAtStartup();

    if (const float scale = processor.getUserSettings().getUIScaleFactor(); scale != 1.0f)
        setGuiScale (scale);
    EditorProjectState session (processor);
    // The path comes from a project document: only an absolute one names a folder.
    if (const auto& folder = session.getSampleBrowserDefaultPath();
        folder.isNotEmpty() && juce::File::isAbsolutePath (folder))
        FileBrowser::setUserDefaultDirectory (juce::File (folder));
    // browserPanelWidth was taken from the session before the first layout.
    if (storedBrowserPanelOpen)
    {
        // The flag is cleared first so that the toggle starts from a closed panel and ends with it
        // open.
        browserPanelVisible = false;
        toggleBrowserPanel (false);
    }

    auto& downloads = settingsMenu.soundfontDownloader;
    downloads.onContentChanged = [this] { handleContentChanged(); };
    downloads.onSamplePackDownloaded = [this] (const juce::File& pack) { handleSamplePackDownloaded (pack); };

    showSplashOnce();
    // addChildComponent does not make the banner visible; it stays hidden until something shows
    // it.
    addChildComponent (updateBanner);

    juce::Component::SafePointer<SonvaleEditor> safe (this);
    // The lambda holds a SafePointer, which turns null when the editor is deleted, so the pointer
    // has to be tested when the step runs and not when it is scheduled.
    scheduleStartupStep (crashCheckDelayMs, [safe] {
        if (auto* editor = safe.getComponent())
            editor->runStartupCrashCheck();
    });

    twelveTetMode = EditorNotes (processor).is12TETOnlyEffective();
    updateToolbarForMode();
    updateToolbarVisibility();
    // Logged last, so this entry means that the steps above have returned. The deferred ones may
    // still be waiting.
    appendStartupLog ("editor constructor end");
}

// Builds each tooltip from the translated text, the current key in brackets and, for the per-chord
// transforms, the Shift-click hint. The strings are fixed at the time of the call, so a key that
// is rebound later shows up only after another call.
void SonvaleEditor::applyStartupHoverTexts()
{
    const auto& shortcuts = processor.getProgramServices().getShortcutManager();
    const auto withKey = [&shortcuts] (const char* text, const char* actionId) {
        auto tip = TRANS (text);
        // With no binding for the action, or a binding without a key, the text stays plain and no
        // empty brackets appear.
        if (const auto* binding = shortcuts.findBinding (actionId))
            if (const auto& key = binding->effective(); key.isSet())
                tip << " (" << ShortcutManager::keyPressToString (key) << ")";
        return tip;
    };
    // The dash is written as UTF-8 bytes and wrapped in CharPointer_UTF8, since a juce::String
    // made from a plain char pointer expects ASCII. The leading space belongs to the translation
    // key.
    const auto shift = TRANS (juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 Shift-click for different settings per chord")));
    struct Hover
    {
        // A reference, because a component cannot be copied; the table is needed only during this
        // call.
        juce::Button& button;
        const char* text;
        const char* actionId; // null: no shortcut
        bool perChord = false;
    };
    // A row without a fourth value gets perChord false. An action id the shortcut manager does not
    // know simply yields a tooltip without a key.
    const Hover hovers[] = {
        { projectManagerButton, "project manager", nullptr },
        { sampleLibraryButton, "Sample library", nullptr },
        { videoLibraryButton, "Video library", nullptr },
        { saveExportButton, "Save / Export", nullptr },
        { settingsButton, "Open settings panel", nullptr },
        { instrumentButton, "Change instrument / soundfont", nullptr },
        { musicalTypingButton, "Musical Typing (Caps Lock)", nullptr },
        { stepInputButton, "Step Input Mode", "toggle_step_input" },
        { circleOfFifthsButton, "Circle of Fifths", "circle_toggle" },
        { quantizeButton, "Quantize selected notes to grid", "quantize" },
        { swingButton, "Bake global groove onto selected notes", "swing" },
        { legatoButton, "Make selected notes legato", "legato" },
        { doubleLengthButton, "Double note lengths", "double_length" },
        { halveLengthButton, "Halve note lengths", "halve_length" },
        { reverseButton, "Reverse order of selected notes", "reverse" },
        { arpeggioButton, "Arpeggio transform", "arpeggio", true },
        { strumButton, "Strum transform", "strum", true },
        { humanizeButton, "Humanize transform", "humanize" },
        { generativeButton, "Generative notes", "generative" },
        { consolidateButton, "Consolidate nearby same-pitch notes", "consolidate" },
        { joinNotesButton, "Join notes into one with bend glides", "join_notes" },
        { splitNotesButton, "Split notes into subdivisions", "split_notes" },
        { voicingSpreadButton, "Voicing Spread", "voicing_spread", true },
        { linkButton, "Link to hovered note as master, or by pitch order", "auto_link" },
        { autoTuneButton, "Auto-tune: group into chords and link all notes", "auto_tune" },
        { perfectHarmonyButton, "Perfect Harmony: link selected notes into a low-Tenney harmonic graph", "perfect_harmony" },
        { rootPathTuneButton, "Open the live root-path tuning dialog", nullptr },
        { chainMastersButton, "Chain master notes together in time order", "chain_masters" },
        { chainRetuneButton, "Chain retune selected notes", "chain_retune" },
    };
    for (const auto& h : hovers)
    {
        // The text is itself the lookup key for TRANS, which returns it unchanged when there is no
        // translation. Rewording a row therefore needs the same change in the translations.
        auto tip = h.actionId != nullptr ? withKey (h.text, h.actionId) : TRANS (h.text);
        if (h.perChord)
            tip << shift;
        h.button.setTooltip (tip);
    }
}

void SonvaleEditor::installClosingSidebarCallbacks()
{
    trackSidebar.onActiveProcessorChanged = [this] (ProcessorFacets*) { viewRefreshFlags[0] = 1; };
    // Evaluated on each call, so the roll follows a change of instance without this hook being set
    // again. Outside instance mode, or with no active instance, it falls back to the editor's own
    // processor and so does not return null.
    pianoRoll.editProcessorProvider = [this]() -> ProcessorFacets* {
        if (trackSidebar.instanceMode && trackSidebar.activeProcessor != nullptr)
            return trackSidebar.activeProcessor;
        return &processor;
    };
    for (auto* sidebar : { &trackSidebar, &auxTrackSidebar })
        sidebar->onMoveSelectedNotesToTrack = [this] (int trackId) { handleMoveSelectedNotesToTrack (trackId); };
    // Puts the aux selection right once for the tracks present now; later changes come in through
    // onTracksChanged, set just below.
    syncAuxLocalTrackSelection();
    for (auto* sidebar : { &trackSidebar, &auxTrackSidebar })
        sidebar->onTracksChanged = [this] { handleSidebarTracksChanged(); };
    // The first argument tells the shared handler which sidebar was switched: false for the main
    // one, true for the aux one.
    trackSidebar.onMultiTrackEditChanged = [this] (bool on) { handleMultiTrackEditSwitched (false, on); };
    auxTrackSidebar.onMultiTrackEditChanged = [this] (bool on) { handleMultiTrackEditSwitched (true, on); };
    updateMultiTrackEditBtnText();
}

void SonvaleEditor::handleMoveSelectedNotesToTrack (int trackId)
{
    // The main roll's selection wins, and the two are not merged: with {3} selected in the main
    // roll and {7, 8} in the aux roll, only note 3 is moved. The aux selection is used only when
    // the main one is empty.
    const auto& ids = pianoRoll.selectedNoteIds.empty() ? auxPianoRoll.selectedNoteIds : pianoRoll.selectedNoteIds;
    // Refused for a track that is gone (the list can lag a removal); nothing changes then.
    if (EditorNoteEdits::moveNotesToTrack (processor, ids, trackId) > 0)
        raiseAllViewRefreshFlags();
}

// Keeps the aux roll's track if it is still an aux track; otherwise takes the lowest aux id, or -1
// if there are none. With aux tracks {4, 6}, a selected 5 becomes 4 and a selected 6 stays.
void SonvaleEditor::handleSidebarTracksChanged()
{
    const auto& aux = EditorTracks (processor).getAuxTrackIds();
    int k = auxPianoRoll.selectedTrackId;
    // This test must come first, because the last branch dereferences begin(), which an empty set
    // does not allow.
    if (aux.empty())
        k = -1;
    else if (aux.count (k) == 0)
        k = *aux.begin();
    auxPianoRoll.selectedTrackId = k;
    auxTrackSidebar.selectedTrackId = k;
    auxTrackSidebar.repaint();
    viewRefreshFlags[4] = 1;
    viewRefreshFlags[5] = 1;
    resized();
    raiseAllViewRefreshFlags();
}

void SonvaleEditor::handleMultiTrackEditSwitched (bool fromAuxSidebar, bool on)
{
    (fromAuxSidebar ? auxPianoRoll : pianoRoll).multiTrackEdit = on;
    // The stored setting is shared by both sidebars. It is written only when it differs, so
    // repeating the current state does not mark the project as changed.
    auto& view = editorViewSettings (processor);
    if (view.multiTrackEditMode != on)
    {
        view.multiTrackEditMode = on;
        markProjectChanged();
    }
    // The button reads its text from the stored setting, so this has to follow the write above.
    updateMultiTrackEditBtnText();
    // A switch in the aux sidebar only flags the aux roll for a refresh; one in the main sidebar
    // also redoes the layout.
    if (fromAuxSidebar)
        viewRefreshFlags[4] = 1;
    else
    {
        resized();
        viewRefreshFlags[0] = 1;
    }
}

void SonvaleEditor::handleContentChanged()
{
    // Either browser may not exist yet, and the media panel may lack its file browser, so each
    // pointer is tested before use.
    if (mediaBrowserPanel != nullptr && mediaBrowserPanel->fileBrowser != nullptr)
        mediaBrowserPanel->fileBrowser->refresh();
    if (sampleBrowser != nullptr)
    {
        sampleBrowser->rebuildKeyFilterItems();
        sampleBrowser->rebuildList();
    }
}

void SonvaleEditor::handleSamplePackDownloaded (const juce::File& pack)
{
    // The pack is indexed before the lists are rebuilt, so that they can already include it.
    // Indexing happens even when no sample browser exists.
    EditorInstruments (processor).indexDownloadedSamplePack (pack, ZibroPaths::getSamplesDirectory());
    if (sampleBrowser != nullptr)
    {
        sampleBrowser->rebuildKeyFilterItems();
        sampleBrowser->rebuildList();
    }
}

void SonvaleEditor::runStartupCrashCheck()
{
    // The preference is read when the step runs, so a change made during the delay still counts.
    // Whether to prompt is left to CrashReporter.
    CrashReporter::checkAndPrompt (this, processor.getUserSettings().getUserPreferences().getCrashReportingEnabled());
}

// ---------------------------------------------------------------------------
// OpenGL
// ---------------------------------------------------------------------------

void SonvaleEditor::chooseRenderingAtStartup()
{
    // There are three outcomes: a deferred attach, software rendering forced by the environment,
    // or software rendering by the user's setting. Either environment switch beats the setting, so
    // useOpenGL at 1.0 together with ZIBRO_NO_OPENGL=1 still ends in software rendering.
    const bool force = shouldForceSoftwareOpenGL();
    const bool drops = shouldDisableOpenGLForNativeFileDrops();
    // The switch is stored as a float; only values above 0.5 count as on, so 0.5 itself is off.
    const bool wanted = processor.getRawParameterValue ("useOpenGL", 1.0f) > 0.5f;
    openGLStateOn = wanted; // the refresh reacts only to later changes
    if (wanted && ! force && ! drops)
    {
        // Nothing is attached here. The flag marks the attach as outstanding until the deferred
        // step runs.
        openGLAttachPending = true;
        appendStartupLog ("OpenGL startup attach deferred");
        juce::Component::SafePointer<SonvaleEditor> safe (this);
        scheduleStartupStep (openGLAttachDelayMs, [safe] {
            if (auto* editor = safe.getComponent())
                editor->runDeferredOpenGLAttach();
        });
        // Scheduled on its own and not from the attach step, so the diagnostics are logged whether
        // or not the attach worked.
        scheduleStartupStep (openGLDiagnosticsDelayMs, [safe] {
            if (auto* editor = safe.getComponent())
                editor->logOpenGLDiagnostics ("startup");
        });
    }
    else if (force || drops)
    {
        // Set for the environment switches only. The branch below leaves it alone, which keeps a
        // forced session distinct from one where the user turned OpenGL off.
        softwareRenderingForced = true;
        softwareNoticeLogged = true;
        // With both variables set, the message names ZIBRO_NO_OPENGL, because force is tested
        // first.
        appendDebugLog (force ? "[OpenGL] Software rendering active for this session (ZIBRO_NO_OPENGL=1)"
                              : "[OpenGL] Software rendering active (ZIBRO_DISABLE_OPENGL_FOR_DROPS=1)");
    }
    else
    {
        appendDebugLog ("[OpenGL] Software rendering on startup (useOpenGL=false)");
    }
}

void SonvaleEditor::startSampleCatalogWarmUp() { EditorInstruments (processor).ensureSampleCatalogReady(); }
