/*
 * Assembles the browser's content and decides which page its list shows. The constructor wires the
 * controls to their handlers, builds the category column and opens a first page; after that,
 * typing in the search field swaps the list between search results and the page named by
 * currentCategory. A page calls beginPage, adds its rows and labels, then calls endPage, which
 * stores the height that resized reuses when the window changes. The effect set is read from the
 * processor at each use, so no copy of it is kept here.
 */
#include "effectbrowser/BrowserContainer.h"

#include "effects/library/AirwinRegistry.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProjectSession.h"
#include "processor/UserSettings.h"
#include "preferences/UserPreferences.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

namespace EffectBrowser
{
namespace
{
// Opaque here; paint applies it at low alpha for the bar's wash and the line under it.
constexpr juce::uint32 topBarArgb = 0xFF6A8EFF;

void styleSelector (juce::ComboBox& box)
{
    box.setColour (juce::ComboBox::backgroundColourId, ColorPalette::surfaceControl);
    box.setColour (juce::ComboBox::textColourId, ColorPalette::textSecondary);
    box.setColour (juce::ComboBox::outlineColourId, ColorPalette::surfaceHover);
}
} // namespace

BrowserContainer::Library BrowserContainer::registryLibrary()
{
    // The two tables are handed over as pointers, not copies, so the registry must outlive the
    // browser.
    return { &AirwinRegistry::fxByCategory, &AirwinRegistry::namesByCollection,
             [] (const std::string& name) -> std::optional<Entry> {
                 const auto found = AirwinRegistry::nameToIndex.find (name);
                 // The sign is tested before the cast, since a negative index would turn into a
                 // huge size_t. An unknown name, a negative index and one past the end all answer
                 // nullopt, which keeps the effect off the pages.
                 if (found == AirwinRegistry::nameToIndex.end() || found->second < 0
                     || (size_t) found->second >= AirwinRegistry::registry.size())
                     return std::nullopt;
                 // Must stay a reference: the Entry holds views, and views into a local copy of
                 // the record would dangle on return.
                 const auto& record = AirwinRegistry::registry[(size_t) found->second];
                 return Entry { record.category, record.whatText };
             } };
}

// A null processor is allowed: the browser then uses the basic set and skips the favourites test.
// The controls are given their values before their handlers, and the first page is built last,
// once everything it fills is in place.
BrowserContainer::BrowserContainer (ProcessorFacets* p, int track, SelectionCallback onSelect, bool noteEffects, Library tables)
    : isNoteEffects (noteEffects), processor (p), trackIndex (track), library (tables)
{
    // Wraps the caller's callback so that onEffectSelected can be called without a test; calling
    // an empty std::function would throw.
    onEffectSelected = [onSelect = std::move (onSelect)] (const EffectSelection& selection) {
        if (onSelect)
            onSelect (selection);
    };
    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 500);

    for (auto* child : std::initializer_list<juce::Component*> { &effectSetSelector, &searchField, &categoryViewport,
                                                                 &contentViewport, &descriptionPane })
        addAndMakeVisible (child);

    searchField.setTextToShowWhenEmpty (TRANS ("Search effects..."), ColorPalette::textMuted);
    searchField.setFont (ui::font (12.0f));
    searchField.setColour (juce::TextEditor::backgroundColourId, ColorPalette::surfaceInput);
    searchField.setColour (juce::TextEditor::textColourId, ColorPalette::textBrightest);
    searchField.setColour (juce::TextEditor::outlineColourId, ColorPalette::glassBorder);
    searchField.setColour (juce::TextEditor::focusedOutlineColourId, ColorPalette::accentBlue.withAlpha (0.5f));
    // Escape goes on to the window, which closes.
    searchField.setEscapeAndReturnKeysConsumed (false);
    searchField.addListener (this);

    // False means the viewport does not own the panel: both panels are members and would otherwise
    // be deleted twice.
    categoryViewport.setViewedComponent (&categoryPanel, false);
    contentViewport.setViewedComponent (&contentPanel, false);
    for (auto* viewport : { &categoryViewport, &contentViewport })
        viewport->setScrollBarsShown (true, false);
    descriptionPane.font = ui::font (11.0f);

    // Item ids are the effect set plus 1, because a ComboBox reserves id 0 for no selection. Set
    // 2, for example, selects id 3, "Full".
    effectSetSelector.addItem (TRANS ("Basic"), 1);
    effectSetSelector.addItem (TRANS ("Advanced"), 2);
    effectSetSelector.addItem (TRANS ("Full"), 3);
    effectSetSelector.addItem (TRANS ("VST Only"), 4);
    effectSetSelector.setSelectedId (getEffectSet() + 1, juce::dontSendNotification);
    effectSetSelector.onChange = [this] { effectSetChanged(); };
    groupingSelector.addItem (TRANS ("By Effect Type"), 1);
    groupingSelector.addItem (TRANS ("By Manufacturer"), 2);
    groupingSelector.setSelectedId (1, juce::dontSendNotification);
    groupingSelector.onChange = [this] { groupingChanged(); };
    for (auto* box : { &effectSetSelector, &groupingSelector })
        styleSelector (*box);
    // Added hidden, unlike the children above, though resized still reserves its place in the bar.
    addChildComponent (groupingSelector);

    // The first match wins: instruments for note effects, then hosted plug-ins, then favourites if
    // there are any, else every effect. currentCategory records the choice so that clearing a
    // search returns to it; in the last case it stays empty, which showCurrentCategoryPage takes
    // as every effect.
    if (isNoteEffects)
    {
        effectSetSelector.setVisible (false);
        currentCategory = "__vst3_instruments__";
        rebuildCategories();
        showVST3Instruments();
    }
    else if (getEffectSet() == hostedOnlySet)
    {
        currentCategory = "__vst3__";
        rebuildCategories();
        showVST3Effects();
    }
    else if (processor != nullptr && ! processor->getUserSettings().getUserPreferences().getEffectFavorites().empty())
    {
        currentCategory = "__favorites__";
        rebuildCategories();
        showFavorites();
    }
    else
    {
        rebuildCategories();
        showAllEffects();
    }

    // The field is not on screen while the constructor runs, so taking the focus waits 100 ms. The
    // browser may be closed by then, hence the weak reference, and grabKeyboardFocus expects a
    // showing component.
    juce::WeakReference<BrowserContainer> weak (this);
    juce::Timer::callAfterDelay (100, [weak] {
        if (auto* c = weak.get(); c != nullptr && c->searchField.isShowing())
            c->searchField.grabKeyboardFocus();
    });
}

BrowserContainer::~BrowserContainer()
{
    // Clearing masterReference before the members go makes the delayed focus callback find null
    // instead of a half-destroyed container.
    searchField.removeListener (this);
    masterReference.clear();
}

// Clamped so that a stored value outside the range still matches an item in the selector: 7
// becomes 3 and -1 becomes 0.
int BrowserContainer::getEffectSet() const
{
    return processor != nullptr ? juce::jlimit (0, 3, processor->getProjectSession().getEffectTier()) : basicSet;
}

bool BrowserContainer::isEffectInTier (const std::string& name) const
{
    static const Collections none;
    return EffectBrowser::isEffectInTier (getEffectSet(), name,
                                          library.namesByCollection != nullptr ? *library.namesByCollection : none);
}

// At width 500 the bar's slots start at x 6: the effect set takes 6 to 96, the grouping 102 to 222
// and the search field the rest, 228 to 494. The jmin and jmax calls keep sizes from going
// negative in a tiny window.
void BrowserContainer::resized()
{
    const int w = getWidth(), h = getHeight();
    const int bar = juce::jmin (h, topBarHeight);
    auto slots = juce::Rectangle<int> (0, 0, w, bar).reduced (6, 4);
    effectSetSelector.setBounds (slots.removeFromLeft (90));
    slots.removeFromLeft (6);
    groupingSelector.setBounds (slots.removeFromLeft (120));
    slots.removeFromLeft (6);
    searchField.setBounds (slots);

    const int column = juce::jmin (w, columnWidth);
    categoryViewport.setBounds (0, bar, column, juce::jmax (0, h - bar));
    categoryPanel.setSize (juce::jmax (0, column - 8), categoryPanelHeight);

    // The description strip is cut off the bottom first and the list gets what remains, so in a
    // very low window the strip takes all the height and the list none.
    auto right = juce::Rectangle<int> (columnWidth, bar, juce::jmax (0, w - columnWidth), juce::jmax (0, h - bar));
    auto strip = right.removeFromBottom (juce::jmin (descriptionHeight, right.getHeight()));
    descriptionPane.setBounds (strip.reduced (6, 5));
    contentViewport.setBounds (right);
    // The width is the list viewport's less 12, the same sum as in endPage; change both together.
    contentPanel.setSize (juce::jmax (0, w - columnWidth - 12), contentHeight);
}

void BrowserContainer::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const float w = b.getWidth(), h = b.getHeight();
    g.setGradientFill (juce::ColourGradient (ColorPalette::glassPanelTop, 0.0f, 0.0f, ColorPalette::glassPanelBottom, 0.0f, h, false));
    g.fillRect (b);
    g.setGradientFill (juce::ColourGradient (ColorPalette::glassInnerGlow, 0.0f, 0.0f, juce::Colours::transparentBlack, 0.0f, 12.0f, false));
    g.fillRect (0.0f, 0.0f, w, 12.0f);
    g.setColour (ColorPalette::glassTopShine);
    g.fillRect (0.0f, 0.0f, w, 1.0f);

    g.setColour (juce::Colours::black.withAlpha (0.2f));
    g.fillRect (0.0f, (float) topBarHeight, juce::jmin (w, (float) columnWidth), h - (float) topBarHeight);

    const float bar = juce::jmin (h, (float) topBarHeight);
    const auto barColour = juce::Colour (topBarArgb);
    g.setGradientFill (juce::ColourGradient (barColour.withAlpha (0.16f), 0.0f, 0.0f, barColour.withAlpha (0.04f), 0.0f, bar, false));
    g.fillRect (0.0f, 0.0f, w, bar);
    g.setColour (barColour.withAlpha (0.18f));
    g.fillRect (0.0f, bar - 1.0f, w, 1.0f);
    // The bar's wash was painted over the first shine line, so it is drawn once more on top.
    g.setColour (ColorPalette::glassTopShine);
    g.fillRect (0.0f, 0.0f, w, 1.0f);

    g.setColour (ColorPalette::glassBorder);
    g.fillRect ((float) columnWidth, (float) topBarHeight, 1.0f, juce::jmax (0.0f, h - (float) topBarHeight));
}

// Text of spaces alone counts as cleared. currentCategory is not changed by a search, which is how
// the earlier page can come back.
void BrowserContainer::textEditorTextChanged (juce::TextEditor& editor)
{
    const auto text = editor.getText().trim();
    if (text.isEmpty())
        showCurrentCategoryPage();
    else if (isNoteEffects)
        showSearchResultsNoteEffects (text);
    else
        showSearchResults (text);
}

// Maps an id to its page. Prefixed ids carry their argument after the prefix, so
// "__vst3sub_Reverb" shows the subcategory "Reverb"; an id that matches no special form is taken
// as a library category name. The prefixes here must match the ids given to the column's buttons.
void BrowserContainer::showCurrentCategoryPage()
{
    if (isNoteEffects)
        return showVST3Instruments();
    const auto& id = currentCategory;
    if (id == "__favorites__")
        showFavorites();
    else if (id == "__airwindows__" || id == "__aw_mfr__")
        showAirwindowsEffects();
    else if (id == "__fennos__")
        showFennosEffects();
    else if (id == "__nodegraph__")
        showNodeGraphEffect();
    else if (id == "__vst3__")
        showVST3Effects();
    else if (id.startsWith ("__vst3sub_"))
        showVST3Category (id.fromFirstOccurrenceOf ("__vst3sub_", false, false));
    else if (id.startsWith ("__vst3mfr_"))
        showVST3Manufacturer (id.fromFirstOccurrenceOf ("__vst3mfr_", false, false));
    else if (id.isNotEmpty())
        showCategory (id);
    else
        showAllEffects();
}

// Clearing the arrays deletes the components, which also leave contentPanel, so pointers to
// earlier rows are dead afterwards. A viewport 360 wide gives rows of 340; one below 120, such as
// the unsized one during construction, gives 300.
int BrowserContainer::beginPage (const juce::String& page)
{
    effectButtons.clear();
    sectionLabels.clear();
    pageShown = page;
    const int viewWidth = contentViewport.getWidth();
    return viewWidth - 20 > 99 ? viewWidth - 20 : 300;
}

// The height is kept because resized sets the panel's size again without rebuilding the page.
void BrowserContainer::endPage (int height)
{
    contentHeight = height;
    contentPanel.setSize (juce::jmax (0, contentViewport.getWidth() - 12), contentHeight);
}

// The array owns the label and contentPanel merely parents it. The raw pointer is taken before the
// move, which leaves the unique_ptr null.
void BrowserContainer::addSectionLabel (const juce::String& text, juce::Colour colour, int y, int width)
{
    auto owned = std::make_unique<juce::Label> (juce::String(), text);
    auto* label = owned.get();
    sectionLabels.add (std::move (owned));
    label->setFont (ui::font (11.0f, true));
    label->setColour (juce::Label::textColourId, colour);
    label->setJustificationType (juce::Justification::centredLeft);
    label->setBounds (8, y, width, 18);
    contentPanel.addAndMakeVisible (label);
}
} // namespace EffectBrowser
