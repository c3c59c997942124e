#pragma once

// The 30-pixel strip above every timeline view: bars and beats along the
// project's time-signature map, the loop section, the ruler's own time
// selection, the play-start position, the chord cursor and the playhead. A
// click sets the play position, a drag makes a time selection, a Shift drag
// the loop section; a right click opens the marker and loop menu, a double
// click the inline time-signature field.
//
// Threads: message thread only. The owner copies zoom, scroll, grid, swing
// and playhead into the public members on every refresh; the loop section,
// play start and signature map belong to the processor, which the ruler reads
// and writes (markers copied under their map's lock for painting, the map's
// published copy for snapping; the loop section through its one setter).
// Built without a processor the ruler draws its base signature and changes
// nothing in a model.
//
// Files: BeatRulerPainting.cpp (layers, grid, snapping), BeatRulerEditing.cpp
// (mouse, menu, inline field).

#include "log/CallRecord.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "arranger/LabelLayoutCache.h"
#include "model/TimeSignatureMap.h"

class ProcessorFacets;

class BeatRulerComponent : public juce::Component
{
public:
    static constexpr int rulerHeight = 30;

    BeatRulerComponent();
    explicit BeatRulerComponent (ProcessorFacets& processor);
    ~BeatRulerComponent() override;

    // The model the ruler reads and writes; null leaves it a drawing of the base signature.
    void setProcessor (ProcessorFacets* p) noexcept { processor = p; }
    ProcessorFacets* getProcessor() const noexcept { return processor; }

    float pixelsPerBeat = 54.0f;
    float& beatWidth = pixelsPerBeat; // the editor's name for it
    int totalBeats = 128;
    int scrollX = 0;
    int baseNumerator = 4, baseDenominator = 4;
    int& timeSigNumerator = baseNumerator;
    int& timeSigDenominator = baseDenominator;
    int snapDivision = 0;
    float swingAmount = 0.0f;
    bool swingEnabled = true;
    int swingDivision = 4;
    float selectionStartBeat = -1.0f, selectionEndBeat = -1.0f;

    std::function<void()> onRulerChanged;
    std::function<void()> onTimeSignatureChanged;
    std::function<void()>& onLoopRangeChanged = onRulerChanged;
    std::function<void()>& onTimeSignatureEdited = onTimeSignatureChanged;

    double playheadBeat = 0.0;
    bool showPlayhead = false;
    bool playheadFromPreview = true;
    float playheadPinnedX = -1.0f;

    // The piano roll's names for the ruler's time selection.
    float& timeSelectionStart = selectionStartBeat;
    float& timeSelectionEnd = selectionEndBeat;
    bool hasTimeSelection() const noexcept { return hasSelection(); }
    float getTimeSelectionStart() const noexcept { return selectionStartBeat; }
    float getTimeSelectionEnd() const noexcept { return selectionEndBeat; }
    void clearTimeSelection()
    {
        selectionStartBeat = selectionEndBeat = -1.0f;
        repaint();
    }
    // Tells the owner that the time selection changed from outside the ruler.
    void notifySelectionChanged()
    {
        if (onRulerChanged)
            onRulerChanged();
    }

    // The processor's loop section as the ruler last read or wrote it (-1, -1 without one).
    float loopStartBeat = -1.0f, loopEndBeat = -1.0f;

    bool dragging = false;
    bool loopDragging = false;
    int mouseDownX = 0;
    double pendingSignatureBeat = -1.0;
    std::unique_ptr<juce::TextEditor> timeSignatureEditor;

    bool hasSelection() const noexcept { return selectionStartBeat >= 0.0f && selectionEndBeat > selectionStartBeat; }

    // --- painting and snapping (BeatRulerPainting.cpp) ---
    void paint (juce::Graphics& g) override;
    void drawGridSegment (juce::Graphics& g, const TimeSignatureMarker& marker, int firstBarNumber,
                          double visibleStartBeat, double segmentEndBeat);
    void drawTimeSignatureMarkers (juce::Graphics& g);
    float snapBeatToGrid (float beat) const;
    // The markers as painting uses them: a copy, or the base signature alone when the map holds none.
    TimeSignatureMap::Markers markersForPainting() const;
    // Bar number of each marker's first bar (a bar cut short by a change counts whole).
    static std::vector<int> firstBarNumbers (const TimeSignatureMap::Markers& markers);
    // Adaptive ticks per signature beat (0 none) at this zoom for a denominator.
    int subdivisionsFor (int denominator, double beatUnit) const;

    // --- input (BeatRulerEditing.cpp) ---
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    // The left-button gesture on plain values (x in ruler pixels).
    void pressAt (int x, bool shift);
    void dragTo (int x);
    void releaseAt (int x);
    void doubleClickAt (int x);

    // Index of the nearest marker within 8 px of x (the later one on a tie), or -1.
    int markerIndexNear (int x, const TimeSignatureMap::Markers& markers) const;
    // The right-click menu at x, and the action of a chosen id for the marker it was built with.
    juce::PopupMenu buildContextMenu (int x, std::optional<TimeSignatureMarker>& hitMarker) const;
    void performMenuAction (int id, std::optional<TimeSignatureMarker> hitMarker);

    void showTimeSignatureDialog (double beat, int numerator, int denominator);
    void updateTimeSignatureEditorBounds();
    void commitTimeSignatureEdit();
    void cancelTimeSignatureEdit();
    // The field's text rule: 5 gives 5/4, "n/d" needs 1 <= n <= 32 and d a power of two up to 32.
    static std::optional<std::pair<int, int>> parseTimeSignature (const juce::String& text);

    // Kept for the editor's tests of the stand-in this class replaced; the ruler records nothing.
    CallRecord calls;

private:
    ProcessorFacets* processor = nullptr;
    // Made once: a font per bar label would cost more than the label.
    juce::Font barLabelFont, beatNumberFont, badgeFont;
    LabelLayoutCache labelLayouts;

    void setPlayPosition (int x);
    void storeLoop (bool enabled, double start, double end);
    void readLoop (bool& enabled, double& start, double& end) const;
    void dismissEditor();
    double beatAtX (int x) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BeatRulerComponent)
};
