#pragma once

// The instrument browser's content: the search box along the top, the
// sidebar of instrument sources on the left and the content area on the
// right, which shows either the content viewport (preset, favourites,
// hosted-instrument and search pages, the notes of the built-in synths) or
// one of the three built-in sub-pages (FM synth, DiffSinger, UTAU). It also
// draws the loading overlay while a bank loads, and carries the browser's
// target (processor and track) and the source handlers that
// InstrumentBrowser::show installs.
//
// Target: a track that exists when the browser opened (hasTrack, trackId its
// id); otherwise trackId is -1 and choices change no track. The processor
// may go while a browser of another instance stays open: every use goes
// through liveProcessor(), null once the processor is going.
//
// Threads: message thread only. Lifecycle: made by show, owned and deleted
// by its BrowserOverlay; it deletes its sub-pages, sidebar rows and the page
// its viewport shows.

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

class ProcessorFacets;

namespace InstrumentBrowser
{
class SidebarButton;
class SectionLabel;
class SynthBrowserContainer;
class DiffSingerBrowserContainer;
class UtauBrowserContainer;

class BrowserContainer : public juce::Component, public juce::Timer, public juce::TextEditor::Listener
{
public:
    static constexpr int searchStripHeight = 28;
    static constexpr int sidebarWidth = 150;
    static constexpr int loadingTickMs = 40;
    static constexpr float loadingPhaseStep = 0.02f;

    BrowserContainer();
    ~BrowserContainer() override;

    // --- its views and its target (pages read and change these) ---
    juce::Viewport contentViewport; // owns the page it shows
    ProcessorFacets* processor = nullptr;
    // Installed by show, called by the sidebar.
    std::function<void()> onSoundfontSelected, onExternalSelected;
    std::function<void (const juce::String& id)> onSourceSelected;
    int trackId = -1;
    bool hasTrack = false;
    juce::Viewport sidebarViewport;
    juce::Component sidebarContent;
    juce::OwnedArray<SidebarButton> sidebarButtons;
    juce::OwnedArray<SectionLabel> sectionLabels;
    juce::TextEditor searchBox;
    juce::String selectedId;
    // The built-in sub-pages, made on first use; a shown flag makes its page
    // the active one (at most one is set).
    std::unique_ptr<SynthBrowserContainer> synthBrowser;
    bool synthBrowserShown = false;
    std::unique_ptr<DiffSingerBrowserContainer> diffSingerBrowser;
    bool diffSingerBrowserShown = false;
    std::unique_ptr<UtauBrowserContainer> utauBrowser;
    bool utauBrowserShown = false;
    bool loading = false;
    juce::String loadingText;
    float loadingPhase = 0.0f;
    // Copies of show's arguments, for pages built later.
    juce::Component::SafePointer<juce::Component> anchor;
    std::function<void()> onInstrumentChanged;
    // Raised by every sound-font choice; a load's completion acts only for the latest.
    int loadGeneration = 0;

    // --- the sidebar (BrowserSidebar.cpp) ---
    // Once, from show: the target, the first selection (from the track's
    // instrument, else the last browsed or the default bank), the rows, and
    // the search box's focus request 100 ms later.
    void setupSidebar (ProcessorFacets* owner, int targetTrackId, bool targetsTrack);
    // Rows made anew from the processor's state; the selection stays lit.
    void rebuildSidebar();
    // Makes id the selection and hands it to the source handlers.
    void selectSidebarItem (const juce::String& id);

    // --- the container's own (BrowserContainer.cpp) ---
    // Asks the enclosing window for this panel size; nothing outside one.
    void requestResize (int width, int height);
    void showLoadingOverlay (const juce::String& text);
    void hideLoadingOverlay();
    // The selection when it names a sound font (no "__" prefix), else empty.
    juce::String getSelectedSoundfont() const;
    bool isSynthSelected() const { return selectedId == "__dx7__"; }
    bool isVASelected() const { return selectedId == "__va__"; }
    bool isNodeGraphSelected() const { return selectedId == "__nodegraph__"; }
    bool isDiffSingerSelected() const { return selectedId == "__diffsinger__"; }
    bool isUtauSelected() const { return selectedId == "__utau__"; }
    bool isFavoritesSelected() const { return selectedId == "__favorites__"; }
    bool isVst3Selected() const { return selectedId.startsWith ("__vst3_mfr_") || selectedId.startsWith ("__vst2_mfr_"); }
    // The moving part of the loading overlay's progress bar in a container of
    // this size at this phase; empty when none of it shows.
    static juce::Rectangle<float> loadingSegment (int width, int height, float phase) noexcept;
    // The target processor while it lives; null once it is going.
    ProcessorFacets* liveProcessor() const noexcept;
    // The page the content viewport shows (owned by it); replaces the one before.
    void showPage (std::unique_ptr<juce::Component> page);

    // --- pages (BrowserPages.cpp) ---
    void populateVstInstrumentContent (const juce::String& sidebarId);
    // After the registry changed: the selection checked against it, the
    // sidebar rebuilt, the page following the selection.
    void refreshSoundfontRegistry();

    void resized() override;
    void paint (juce::Graphics& g) override;
    // The loading overlay lies over the pages, so it is drawn over the children.
    void paintOverChildren (juce::Graphics& g) override;
    void timerCallback() override;
    // The window's resize corner lies over the content: points there go to the window.
    bool hitTest (int x, int y) override;
    void textEditorTextChanged (juce::TextEditor& editor) override;

private:
    std::shared_ptr<std::atomic<bool>> processorAlive;
};
} // namespace InstrumentBrowser
