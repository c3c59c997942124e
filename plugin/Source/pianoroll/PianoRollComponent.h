#pragma once

// Stand-in for the piano roll, so the main editor can be built before it: the
// fields and calls the editor uses, each call recorded in `calls` for tests.
// The real roll replaces this header with the same names.
// Threads: message thread.

#include "arranger/SharedTimelineState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <vector>

class ProcessorFacets;

class PianoRollComponent : public juce::Component
{
public:
    enum Tool
    {
        Pointer = 1, TimeSelect, Pen, Eraser, Knife, PitchBend, DrawPitch, ErasePitch, FreezePitch, Vibrato,
        VpeFormant, VpeAmplitude, VpeTime, VpeSplit, VpeHeal, VpeTransition, DrawBend
    };

    explicit PianoRollComponent (ProcessorFacets& p) : processor (p) {}

    ProcessorFacets& processor;
    SharedTimelineState* sharedTimeline = nullptr;
    float pixelsPerBeat = 54.0f;
    float noteHeight = 12.0f; // per semitone row, 128 rows
    int totalBeats = 64;
    int selectedTrackId = 0;
    std::set<int> selectedTrackIds;
    bool trackFilterActive = false;
    std::set<int> trackFilter;
    bool showAuxTracks = false;
    bool useLocalTrackSelection = false;
    bool followClickedNoteTrack = true;
    int noteColorMode = 1; // 0 colours by role
    int currentTool = Pointer;
    bool multiTrackEdit = false;
    std::set<int> selectedNoteIds;
    std::map<juce::String, int> selectedNoteAddresses; // notes inside repeated clips
    int velocityAnchorNoteId = -1, velocityAnchorValue = 100;
    int snapDivision = 0; // 0: smart
    bool showLinks = true, showWaveforms = false, showGhostNotes = true, showNoteLabels = false, autoLink = false,
         showReferenceWaveform = false;
    int noteLabelStyle = 0; // 0 note name, 1 interval name, 2 roman numeral
    int timeSigNumerator = 4, timeSigDenominator = 4;
    bool floatingDialogOpen = false; // one of the roll's own floating dialogs is open
    bool geometryDirty = false, paintCacheDirty = false, layoutDirty = false;
    double playheadBeat = 0.0;
    bool playheadPlaying = false;
    int playheadCentreX = -1; // where a centred playhead is drawn; -1: at its own x
    bool perChordTransformOpen = false;
    int vibratoEditNoteId = -1;

    std::function<void (int trackId)> onNoteTrackClicked;
    std::function<void()> onViewsNeedRepaint;
    std::function<bool (const juce::KeyPress&)> onKeyPressed;
    std::function<void()> onMouseDownInRoll;
    std::function<ProcessorFacets*()> editProcessorProvider;
    std::function<void()> onZoomChanged, onSelectionChanged, onNotesChanged;

    // The processor whose notes the roll shows and edits.
    ProcessorFacets* getEditProcessor() { return editProcessorProvider ? editProcessorProvider() : &processor; }

    void updateSize()
    {
        calls.push_back ("updateSize");
        setSize (juce::jmax (1, juce::roundToInt ((float) totalBeats * pixelsPerBeat)),
                 juce::jmax (1, juce::roundToInt (128.0f * noteHeight)));
    }
    void repaintBeatRange (double fromBeat, double toBeat, int margin)
    {
        juce::ignoreUnused (fromBeat, toBeat, margin);
        calls.push_back ("repaintBeatRange");
    }
    void relayoutPerChordTransform() { calls.push_back ("relayoutPerChordTransform"); }
    // The grid: a fixed division, or (0, smart) the metre denominator's.
    int getEffectiveSnapDivisionForDenominator (int denominator) const { return juce::jmax (1, denominator); }
    float getSnapGridSizeAtBeat (float beat) const
    {
        juce::ignoreUnused (beat);
        const int division = snapDivision > 0 ? snapDivision : getEffectiveSnapDivisionForDenominator (timeSigDenominator);
        return 1.0f / (float) division;
    }
    float snapBeatToGridOnly (float beat) const
    {
        const float g = getSnapGridSizeAtBeat (beat);
        return std::round (beat / g) * g;
    }
    // The vocal import's stand-in adds what the fixture adds.
    std::function<void (const juce::String& audioPath, float startBeat, int trackId)> vocalImportFixture;
    void handleVocalResynthImport (const juce::String& audioPath, float startBeat, int trackId)
    {
        calls.push_back ("handleVocalResynthImport");
        if (vocalImportFixture)
            vocalImportFixture (audioPath, startBeat, trackId);
    }
    int getEffectiveSelectedTrackId() const { return selectedTrackId; }
    void setGridSwingSettings (bool enabled, float amount, int division)
    {
        juce::ignoreUnused (enabled, amount, division);
        calls.push_back ("setGridSwingSettings");
    }
    void commitEditableClipProjectionIfNeeded() { calls.push_back ("commitEditableClipProjectionIfNeeded"); }
    void bringActiveDialogToFront() { calls.push_back ("bringActiveDialogToFront"); }
    void commitVibrato() { calls.push_back ("commitVibrato"); }
    void applyTransform (int id)
    {
        calls.push_back ("applyTransform " + juce::String (id));
    }
    void autoLinkSelectedNotes() { calls.push_back ("autoLinkSelectedNotes"); }
    void chainMastersSelectedNotes() { calls.push_back ("chainMastersSelectedNotes"); }
    void joinSelectedNotes() { calls.push_back ("joinSelectedNotes"); }
    void openPerfectHarmonyDialog() { calls.push_back ("openPerfectHarmonyDialog"); }
    void openTransformDialogById (int index) { calls.push_back ("openTransformDialogById " + juce::String (index)); }
    bool openPerChordTransform (const juce::String& kind, const std::vector<double>& seedValues)
    {
        juce::ignoreUnused (seedValues);
        calls.push_back ("openPerChordTransform " + kind);
        return false;
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff1c1d22));
        g.setColour (juce::Colour (0xff2a2c33));
        for (int row = 0; row < 128; ++row)
            g.drawHorizontalLine (juce::roundToInt ((float) row * noteHeight), 0.0f, (float) getWidth());
        for (int beat = 0; beat <= totalBeats; ++beat)
            g.drawVerticalLine (juce::roundToInt ((float) beat * pixelsPerBeat), 0.0f, (float) getHeight());
    }

    std::vector<juce::String> calls;
};
