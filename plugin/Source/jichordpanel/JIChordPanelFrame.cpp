// The panel frame: construction of every child, the three mode switches and
// what each control triggers, the header layout, the background, the
// shapes-and-song cycle and the dismissal of the limit dropdown.

#include "jichordpanel/JIChordPanelComponent.h"

#include "theme/ColorPalette.h"

namespace
{
const std::vector<int> primeModeLimits { 99, 3, 5, 7, 11, 13, 17, 19 };
const std::vector<int> oddModeLimits { 99, 3, 5, 7, 9, 11, 13, 15 };

juce::String standardShapesLabel()
{
    return juce::String (juce::CharPointer_UTF8 ("\xe2\x97\x86")) + " " + juce::translate ("Shapes");
}

bool isPrime (int v)
{
    if (v < 2)
        return false;
    if (v <= 3)
        return true;
    if (v % 2 == 0)
        return false;
    for (int d = 3; d * d <= v; d += 2)
        if (v % d == 0)
            return false;
    return true;
}
} // namespace

JIChordPanelComponent::JIChordPanelComponent()
{
    setOpaque (false);
    setInterceptsMouseClicks (true, true);
    generateList = &JIChordPanelComponent::generateListForKey;

    limitSelector.value = chordLimit;
    limitSelector.onClick = [this] { toggleLimitMenu(); };
    addAndMakeVisible (limitSelector);

    groupButton.onClick = [this]
    {
        groupMode = (groupMode + 1) % 3;
        static const char* names[] { "Quality", "Limit", "Voices" };
        groupButton.setLabel (names[groupMode]);
        rebuildSolutions();
    };
    addAndMakeVisible (groupButton);

    modeToggle.onChange = [this] (bool right) { setBuildMode (right); };
    addAndMakeVisible (modeToggle);
    dimensionToggle.onChange = [this] (bool right) { setDimensionalMode (right); };
    addChildComponent (dimensionToggle);
    viewToggle.onChange = [this] (bool right) { setMapView (right); };
    addAndMakeVisible (viewToggle);

    shapesButton.label = standardShapesLabel();
    shapesButton.onClick = [this] { cycleShapes(); };
    addAndMakeVisible (shapesButton);

    truePosButton.label = juce::translate ("True pos");
    truePosButton.onClick = [this]
    {
        truePositions = ! truePositions;
        truePosButton.setLabel (juce::translate (truePositions ? "True pos" : "Tonic"));
        rebuildSolutions();
        layoutContent();
        content.repaint();
    };
    addChildComponent (truePosButton);

    struct OptionButton
    {
        CycleButton& button;
        const char* text;
        const char* tip;
    };
    for (const auto& o : { OptionButton { octavesButton, "Octaves", "Match generated chords across octaves" },
                           OptionButton { tuningButton, "Gen tune", "Snap selection to the generated chord's tuning on insert" },
                           OptionButton { tonalityButton, "Tonality", "Tonality filter: All / Otonal / Utonal" },
                           OptionButton { voiceLeadButton, "V-lead", "Sort suggestions by voice-leading distance" },
                           OptionButton { pinButton, "Pin 1/1", "Pin the root note as the chord root (1/1)" } })
    {
        o.button.label = juce::translate (o.text);
        o.button.setTooltip (juce::translate (o.tip));
        addAndMakeVisible (o.button);
    }
    octavesButton.onClick = [this] { matchOctaves = ! matchOctaves; rebuildSolutions(); refreshOptionButtons(); };
    voiceLeadButton.onClick = [this] { sortByVoiceLeading = ! sortByVoiceLeading; rebuildSolutions(); refreshOptionButtons(); };
    pinButton.onClick = [this] { pinRoot = ! pinRoot; rebuildSolutions(); refreshOptionButtons(); };
    tonalityButton.onClick = [this] { tonalityFilter = (tonalityFilter + 1) % 3; rebuildSolutions(); refreshOptionButtons(); };
    tuningButton.onClick = [this] { snapOnInsert = ! snapOnInsert; refreshOptionButtons(); };

    primePalette.primes = &primes;
    primePalette.selectedPrimes = &selectedPrimes;
    primePalette.onChange = [this] { rebuildSolutions(); };
    addChildComponent (primePalette);

    chordBuilder.tones = &builderTones;
    chordBuilder.selectedPrimes = &selectedPrimes;
    chordBuilder.inversion = &inversion;
    chordBuilder.pivot = &pivot;
    chordBuilder.onChanged = [this] { layoutContent(); chordBuilder.repaint(); };
    chordBuilder.onInsert = [this]
    {
        const auto ratios = chordBuilder.chordRatios();
        if (ratios.size() > 1 && onSolutionInsert)
            onSolutionInsert (JIChord::makeSolution (ratios), inversion, pivot, false);
    };
    chordBuilder.onPreview = [this] { previewBuilderChord(); };
    chordBuilder.onPreviewEnd = [this] { if (onHoverEnd) onHoverEnd(); };
    chordBuilder.onWheel = [this] (bool ctrl, bool shift, float dy) { builderWheel (ctrl, shift, dy); };
    addChildComponent (chordBuilder);

    setupEditor (primeEntry, {});
    primeEntry.setTextToShowWhenEmpty ("+prime", ColorPalette::textMuted);
    primeEntry.setInputRestrictions (5, "0123456789");
    primeEntry.onReturnKey = [this] { submitPrimeEntry(); };
    addChildComponent (primeEntry);

    struct FieldSetup
    {
        DraggableNumberField& field;
        const char* text;
        double minimum, maximum, step, pixels;
        int decimals;
        bool visible;
    };
    for (const auto& f : { FieldSetup { voicesField, "All", 1, 12, 1, 18, 0, true },
                           FieldSetup { complexityField, "8.5", 2, 14, 0.1, 14, 1, true },
                           FieldSetup { reachField, "1", 1, 6, 1, 18, 0, false },
                           FieldSetup { topNField, "40", 5, 400, 5, 8, 0, false },
                           FieldSetup { spanField, "1200", 100, 3600, 50, 12, 0, true },
                           FieldSetup { tolField, "25", 5, 50, 1, 18, 0, true } })
    {
        setupEditor (f.field, f.text);
        f.field.configure (f.minimum, f.maximum, f.step, f.decimals, {});
        f.field.pixelsPerStep = f.pixels;
        f.field.dragEnabled = true;
        f.field.onReturnKey = [this] { numberFieldCommitted(); };
        f.field.onFocusLost = [this] { numberFieldCommitted(); };
        f.field.onDragCommit = [this] (double) { numberFieldCommitted(); };
        addChildComponent (f.field);
        f.field.setVisible (f.visible);
    }

    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, ColorPalette::textMuted.withAlpha (0.53f));
    viewport.setOpaque (false);
    content.setOpaque (false);
    addAndMakeVisible (viewport);

    referenceBar.onHoverStart = [this] { if (onReferenceHover) onReferenceHover(); };
    referenceBar.onHoverEnd = [this] { if (onReferenceHoverEnd) onReferenceHoverEnd(); };
    addChildComponent (referenceBar);

    refreshOptionButtons();
    rebuildSolutions();
}

JIChordPanelComponent::~JIChordPanelComponent()
{
    limitDropdown.reset();
    viewport.setViewedComponent (nullptr, false);
}

void JIChordPanelComponent::setupEditor (juce::TextEditor& field, const juce::String& text)
{
    field.setText (text, juce::dontSendNotification);
    field.setJustification (juce::Justification::centred);
    field.setSelectAllWhenFocused (true);
    field.setColour (juce::TextEditor::backgroundColourId, ColorPalette::surfaceInput.withAlpha (0.72f));
    field.setColour (juce::TextEditor::outlineColourId, ColorPalette::glassBorder.withAlpha (0.9f));
    field.setColour (juce::TextEditor::focusedOutlineColourId, ColorPalette::accentBlue);
    field.setColour (juce::CaretComponent::caretColourId, ColorPalette::accentBlue);
    field.setColour (juce::TextEditor::textColourId, ColorPalette::textPrimary);
    field.applyColourToAllText (ColorPalette::textPrimary);
}

int JIChordPanelComponent::highestPrimeOfRatio (const JIChord::Ratio& r)
{
    int best = 1;
    for (int64_t v : { (int64_t) std::abs ((int64_t) r.numerator), (int64_t) std::abs ((int64_t) r.denominator) })
    {
        for (int64_t d = 2; d * d <= v; ++d)
            while (v % d == 0)
            {
                best = std::max (best, (int) d);
                v /= d;
            }
        if (v > 1)
            best = std::max (best, (int) v);
    }
    return best;
}

// ---- modes -------------------------------------------------------------------

void JIChordPanelComponent::applyVisibility()
{
    const bool c = ! (buildMode && dimensionalMode);
    limitSelector.setVisible (! buildMode);
    complexityField.setVisible (! buildMode);
    reachField.setVisible (buildMode && ! dimensionalMode);
    topNField.setVisible (buildMode && ! dimensionalMode);
    primePalette.setVisible (buildMode);
    primeEntry.setVisible (buildMode);
    dimensionToggle.setVisible (buildMode);
    chordBuilder.setVisible (buildMode && dimensionalMode);
    for (juce::Component* comp : std::initializer_list<juce::Component*> { &voicesField, &spanField, &tolField, &groupButton,
                                                                          &viewToggle, &shapesButton, &viewport })
        comp->setVisible (c);
    truePosButton.setVisible (c && (mapView || shapeActive || songViewMode != 0));
    for (CycleButton* b : { &octavesButton, &tuningButton, &tonalityButton, &voiceLeadButton, &pinButton })
        b->setVisible (c && ! buildMode);
}

void JIChordPanelComponent::setBuildMode (bool build)
{
    if (build == buildMode)
        return;
    buildMode = build;
    modeToggle.value = build;
    modeToggle.repaint();
    if (build)
        closeLimitMenu();
    applyVisibility();
    resized();
    rebuildSolutions();
}

void JIChordPanelComponent::setDimensionalMode (bool dimensional)
{
    if (dimensional == dimensionalMode)
        return;
    dimensionalMode = dimensional;
    dimensionToggle.value = dimensional;
    dimensionToggle.repaint();
    applyVisibility();
    resized();
    if (dimensional)
    {
        inversion = 0;
        pivot = 0;
        chordBuilder.repaint();
    }
    else if (onHoverEnd)
    {
        onHoverEnd();
    }
}

void JIChordPanelComponent::setMapView (bool map)
{
    const bool hadShapeOrSong = shapeActive || songViewMode != 0;
    if (map == mapView && ! hadShapeOrSong)
        return;
    mapView = map;
    viewToggle.value = map;
    viewToggle.repaint();
    shapeActive = false;
    songViewMode = 0;
    if (hadShapeOrSong)
    {
        shapesButton.setLabel (standardShapesLabel());
        if (onHoverEnd)
            onHoverEnd();
        rebuildSolutions();
    }
    else
    {
        if (onHoverEnd)
            onHoverEnd();
        layoutContent();
    }
    truePosButton.setVisible (! (buildMode && dimensionalMode) && (mapView || shapeActive || songViewMode != 0));
    if (map)
    {
        if (content.isShowing())
            content.grabKeyboardFocus();
    }
    else if (hoveredIndex >= 0 && hoveredIndex < (int) items.size())
    {
        const auto row = items[(size_t) hoveredIndex].bounds;
        const int top = viewport.getViewPositionY();
        if (row.getY() < top)
            viewport.setViewPosition (0, row.getY());
        else if (row.getBottom() > top + viewport.getMaximumVisibleHeight())
            viewport.setViewPosition (0, row.getBottom() - viewport.getMaximumVisibleHeight());
    }
    content.repaint();
}

void JIChordPanelComponent::cycleShapes()
{
    if (songViewMode == 1)
    {
        setSongView (2);
        return;
    }
    if (songViewMode == 2)
    {
        setSongView (0);
        return;
    }
    const int next = shapeActive ? shapeIndex + 1 : 0;
    if (next < (int) shapes().size())
        applyShape (next);
    else
        setSongView (1);
}

void JIChordPanelComponent::setSongView (int mode)
{
    if (onHoverEnd)
        onHoverEnd();
    shapeActive = false;
    songViewMode = (mode == 1 || mode == 2) ? mode : 0;
    truePosButton.setVisible (! (buildMode && dimensionalMode) && (mapView || songViewMode != 0));
    if (songViewMode != 0)
    {
        shapesButton.setLabel (juce::String (juce::CharPointer_UTF8 ("\xe2\x99\xaa")) + " " + juce::translate ("Song") + " "
                               + juce::String (juce::CharPointer_UTF8 ("\xc2\xb7")) + " "
                               + juce::translate (songViewMode == 1 ? "All" : "Sel"));
        rebuildSolutions();
        if (content.isShowing())
            content.grabKeyboardFocus();
        repaint();
    }
    else
    {
        shapesButton.setLabel (standardShapesLabel());
        rebuildSolutions();
    }
}

void JIChordPanelComponent::refreshOptionButtons()
{
    octavesButton.setActive (matchOctaves);
    tuningButton.setActive (snapOnInsert);
    voiceLeadButton.setActive (sortByVoiceLeading);
    pinButton.setActive (pinRoot);
    tonalityButton.setLabel (juce::translate (tonalityFilter == 1 ? "Otonal" : tonalityFilter == 2 ? "Utonal" : "Tonality"));
    tonalityButton.setActive (tonalityFilter != 0);
}

void JIChordPanelComponent::submitPrimeEntry()
{
    const int value = primeEntry.getText().getIntValue();
    primeEntry.setText ({}, juce::dontSendNotification);
    if (value < 2 || value > 32767 || ! isPrime (value))
        return;
    if (std::find (primes.begin(), primes.end(), value) == primes.end())
        primes.insert (std::upper_bound (primes.begin(), primes.end(), value), value);
    selectedPrimes.insert (value);
    primePalette.repaint();
    rebuildSolutions();
}

void JIChordPanelComponent::numberFieldCommitted()
{
    rebuildSolutions();
}

void JIChordPanelComponent::previewBuilderChord()
{
    const auto ratios = chordBuilder.chordRatios();
    if (ratios.size() > 1)
    {
        if (onSolutionHover)
            onSolutionHover (JIChord::makeSolution (ratios), inversion, pivot);
    }
    else if (onHoverEnd)
    {
        onHoverEnd();
    }
}

void JIChordPanelComponent::builderWheel (bool ctrl, bool shift, float deltaY)
{
    const int s = deltaY < 0 ? 1 : -1;
    if (shift && ! ctrl)
        inversion += s;
    else if (ctrl && ! shift)
    {
        const int n = std::max (1, (int) chordBuilder.chordRatios().size());
        pivot += s;
        if (pivot < 0)
            pivot = n - 1;
        else if (pivot >= n)
            pivot = 0;
    }
    chordBuilder.repaint();
    previewBuilderChord();
}

// ---- the limit dropdown ------------------------------------------------------

void JIChordPanelComponent::toggleLimitMenu()
{
    if (limitDropdown != nullptr)
    {
        closeLimitMenu();
        return;
    }
    limitDropdown = std::make_unique<LimitDropdown>();
    limitDropdown->limits = oddLimitMode ? oddModeLimits : primeModeLimits;
    limitDropdown->current = chordLimit;
    limitDropdown->oddMode = oddLimitMode;
    limitDropdown->onPick = [this] (int v) { pickLimit (v); };
    limitDropdown->onModeChange = [this] (bool odd) { setLimitOddMode (odd); };
    addAndMakeVisible (*limitDropdown);
    limitSelector.open = true;
    limitSelector.repaint();
    layoutDropdown();
    limitDropdown->toFront (false);
}

void JIChordPanelComponent::closeLimitMenu()
{
    if (limitDropdown == nullptr)
        return;
    removeChildComponent (limitDropdown.get());
    limitDropdown.reset();
    limitSelector.open = false;
    limitSelector.repaint();
}

void JIChordPanelComponent::pickLimit (int limit)
{
    chordLimit = limit;
    limitSelector.value = limit;
    limitSelector.repaint();
    closeLimitMenu();
    rebuildSolutions();
}

void JIChordPanelComponent::setLimitOddMode (bool odd)
{
    if (odd == oddLimitMode)
        return;
    oddLimitMode = odd;
    const auto& valid = odd ? oddModeLimits : primeModeLimits;
    if (std::find (valid.begin(), valid.end(), chordLimit) == valid.end())
        chordLimit = 99;
    limitSelector.value = chordLimit;
    limitSelector.oddMode = odd;
    limitSelector.repaint();
    closeLimitMenu();
    toggleLimitMenu();
    rebuildSolutions();
}

void JIChordPanelComponent::layoutDropdown()
{
    if (limitDropdown == nullptr)
        return;
    const auto sel = limitSelector.getBounds();
    const int wanted = ((int) limitDropdown->limits.size() + 1) * limitDropdown->rowHeight + 2 * limitDropdown->padding;
    const int top = sel.getBottom() + 3;
    limitDropdown->setBounds (sel.getX(), top, std::max (sel.getWidth(), 92), std::max (0, std::min (wanted, getHeight() - top - 6)));
}

void JIChordPanelComponent::mouseDown (const juce::MouseEvent& e)
{
    if (limitDropdown == nullptr)
        return;
    const auto p = e.getEventRelativeTo (this).getPosition();
    if (! limitDropdown->getBounds().contains (p) && ! limitSelector.getBounds().contains (p))
        closeLimitMenu();
}

void JIChordPanelComponent::visibilityChanged()
{
    if (! isVisible())
    {
        closeLimitMenu();
        songNoteIds.clear();
    }
}

// ---- layout and paint --------------------------------------------------------

void JIChordPanelComponent::resized()
{
    auto area = getLocalBounds().reduced (8);
    auto takeTop = [&area] (int h) { return area.removeFromTop (std::min (h, area.getHeight())); };
    auto takeLeft = [] (juce::Rectangle<int>& row, int w) { return row.removeFromLeft (std::min (w, row.getWidth())); };

    takeTop (5);
    auto header = takeTop (20);
    modeToggle.setBounds (takeLeft (header, 170));
    if (buildMode)
    {
        takeLeft (header, 8);
        dimensionToggle.setBounds (takeLeft (header, 130));
    }
    takeTop (4);

    if (! (buildMode && dimensionalMode))
    {
        auto row = takeTop (18);
        viewToggle.setBounds (takeLeft (row, 130));
        takeLeft (row, 6);
        shapesButton.setBounds (takeLeft (row, 120));
        takeLeft (row, 6);
        truePosButton.setBounds (takeLeft (row, 72));

        takeTop (4);
        labelRow = takeTop (15);
        takeTop (1);

        auto fields = takeTop (24);
        auto slot = takeLeft (fields, 70);
        if (buildMode)
            topNField.setBounds (slot.withWidth (std::min (40, slot.getWidth())));
        else
            limitSelector.setBounds (slot);
        takeLeft (fields, 5);
        voicesField.setBounds (takeLeft (fields, 40));
        takeLeft (fields, 5);
        slot = takeLeft (fields, 64);
        if (buildMode)
            reachField.setBounds (slot.withWidth (std::min (40, slot.getWidth())));
        else
            complexityField.setBounds (slot);
        takeLeft (fields, 5);
        spanField.setBounds (takeLeft (fields, 52));
        takeLeft (fields, 5);
        tolField.setBounds (takeLeft (fields, 40));
        takeLeft (fields, 5);
        groupButton.setBounds (takeLeft (fields, 56));

        if (! buildMode)
        {
            takeTop (4);
            auto options = takeTop (20);
            octavesButton.setBounds (takeLeft (options, 60));
            takeLeft (options, 5);
            tuningButton.setBounds (takeLeft (options, 62));
            takeLeft (options, 5);
            tonalityButton.setBounds (takeLeft (options, 66));
            takeLeft (options, 5);
            voiceLeadButton.setBounds (takeLeft (options, 52));
            takeLeft (options, 5);
            pinButton.setBounds (takeLeft (options, 54));
            takeTop (7);
        }
    }

    bool showContent = true;
    if (buildMode)
    {
        takeTop (5);
        auto paletteRow = takeTop (24);
        primeEntry.setBounds (paletteRow.removeFromRight (std::min (54, paletteRow.getWidth())));
        primePalette.setBounds (paletteRow.withTrimmedRight (std::min (5, paletteRow.getWidth())));
        takeTop (7);
        if (dimensionalMode)
        {
            chordBuilder.setBounds (area);
            showContent = false;
        }
    }

    if (showContent)
    {
        if (referenceBar.isVisible())
        {
            referenceBar.setBounds (takeLeft (area, 16));
            takeLeft (area, 4);
        }
        viewport.setBounds (area);
    }

    layoutDropdown();
    layoutContent();
}

bool JIChordPanelComponent::usesListLayout() const noexcept
{
    return (! mapView && ! shapeActive && songViewMode == 0) || (buildMode && dimensionalMode);
}

void JIChordPanelComponent::layoutContent()
{
    if (! usesListLayout())
    {
        layoutMap();
        return;
    }
    const int width = std::max (viewport.getWidth() - 12, 150);
    int y = 4;
    for (auto& item : items)
    {
        const int h = item.isHeader ? 26 : 38;
        item.bounds = { 2, y, width, h };
        y += h;
    }
    content.setSize (width + 12, y + 6);
}

void JIChordPanelComponent::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (ColorPalette::surfaceChannel.withAlpha (0.92f));
    g.fillRoundedRectangle (r, 7.0f);

    g.setGradientFill (juce::ColourGradient (ColorPalette::glassInnerGlow.withAlpha (0.22f), 0.0f, r.getY(),
                                             juce::Colours::transparentBlack, 0.0f, r.getY() + 24.0f, false));
    g.fillRoundedRectangle (r.withHeight (24.0f), 7.0f);

    g.setColour (ColorPalette::glassTopShine.withAlpha (0.95f));
    g.fillRect (juce::Rectangle<float> (r.getX() + 7.0f, r.getY(), r.getWidth() - 14.0f, 1.0f));
    g.setColour (ColorPalette::glassLeftShine.withAlpha (0.8f));
    g.fillRect (juce::Rectangle<float> (r.getX(), r.getY() + 7.0f, 1.0f, r.getHeight() - 14.0f));
    g.setColour (ColorPalette::glassBorder.withAlpha (0.9f));
    g.drawRoundedRectangle (r, 7.0f, 1.0f);

    if (buildMode && dimensionalMode)
        return;
    g.setColour (ColorPalette::textSecondary.withAlpha (0.86f));
    g.setFont (juce::Font (11.5f, juce::Font::bold));
    auto label = [&] (const juce::Component& over, const char* text)
    {
        g.drawText (text, juce::Rectangle<int> (over.getX(), labelRow.getY(), over.getWidth(), labelRow.getHeight()),
                    juce::Justification::centred, false);
    };
    if (buildMode)
        label (topNField, "top N");
    label (voicesField, "voices");
    if (buildMode)
        label (reachField, "reach");
    else
        label (complexityField, "complexity");
    label (spanField, "span");
    label (tolField, "tol");
    label (groupButton, "group");
}
