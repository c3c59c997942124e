// What the editor installs in the three chord panels and the processor's
// chord-suggestion hooks, and the chord insert length they step.
// Message thread.

#include "editor/PluginEditor.h"

#include "chordpanel/ChordPanelComponent.h"
#include "chordpanel/CircleOfFifthsComponent.h"
#include "chords/ChordTemplates.h"
#include "jichordpanel/JIChordPanelComponent.h"
#include "processor/EditorLink.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"

#include <algorithm>

// The direction goes on unchanged to the processor's editor link. The circle, the chord panel and
// the JI panel share this route, so a step in one is the same call as a step in another.
void SonvaleEditor::stepChordInsertLength (int direction)
{
    processor.getProgramServices().getEditorLink().stepChordInsertLength (direction);
}

// Nothing is played or inserted here: the request is recorded as one line of text at the end of
// windowRequests. The session graph methods append to the same list, so the order of requests
// across panels and windows is kept.
void SonvaleEditor::chordPanelRequest (const juce::String& what) { windowRequests.push_back (what); }

// Answers the link's hover and click handlers in one of two shapes: plain text starting with
// "error:" when the name matches no template, or a JSON object with an "error" property when it
// does. A caller has to cope with both.
juce::String SonvaleEditor::triggerSuggestion (const juce::String& kind, const juce::String& chordName, int root,
                                               int inversion)
{
    const auto templates = Sonvale::chords::getChordTemplates();
    // The asked name is trimmed and case is ignored, so " MAJ7 " finds a template called "maj7".
    // The template's own name is compared untrimmed, and the first match wins.
    const auto found = std::find_if (templates.begin(), templates.end(), [&chordName] (const auto& t) {
        return chordName.trim().equalsIgnoreCase (juce::String (t.name));
    });
    if (found == templates.end())
        return "error: chord not found";
    juce::ignoreUnused (root, inversion);
    // The chord panel that would preview or insert the suggestion is not
    // there yet: the command says so instead of answering ok for nothing.
    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    // The kind is lowered for the message: "Hover" gives "trigger_suggestion_hover is not
    // available yet".
    reply->setProperty ("error", "trigger_suggestion_" + kind.toLowerCase() + " is not available yet");
    // The var shares ownership of the reference-counted object, and the true flag puts the JSON on
    // a single line.
    return juce::JSON::toString (juce::var (reply.get()), true);
}

// Runs near the end of the constructor, when the panels exist. The circle and chord panel lambdas
// are copied into views that the editor owns, while the two link handlers sit in an object that
// outlives it.
void SonvaleEditor::installChordPanelCallbacks()
{
    using Template = Sonvale::chords::ChordTemplate;
    using Suggestion = Sonvale::chords::ChordSuggestion::Suggestion;
    // The lambdas below capture just this and look the link up again when they run, so none of
    // them depends on this local reference.
    auto& link = processor.getProgramServices().getEditorLink();
    const auto lengthStep = [this] (int direction) { stepChordInsertLength (direction); };
    const auto hoverEnded = [this] { chordPanelRequest ("chordHoverEnded"); };
    const auto notePreview = [this] { chordPanelRequest ("chordNotePreview"); };
    const auto notePreviewEnded = [this] { chordPanelRequest ("chordNotePreviewEnded"); };

    circleOfFifths.setVisible (false);
    circleOfFifths.setOpaque (false);
    // The circle itself takes the mouse clicks; its child components get none.
    circleOfFifths.setInterceptsMouseClicks (true, false);
    addChildComponent (circleOfFifths);
    circleOfFifths.onChordClicked = [this] (int position, const juce::String& name, int inversion) {
        // Read at click time, so a change of mode after installation counts. The circle follows
        // stackedLinkMode, whereas the chord panel passes its own stacked flag, which is kept in
        // chordStackedInsert.
        const bool stacked = processor.getProgramServices().getEditorLink().stackedLinkMode;
        // Position 3, name "Am" and inversion 1 in stacked mode are recorded as "circleChord 3 Am
        // 1 stacked".
        chordPanelRequest ("circleChord " + juce::String (position) + " " + name + " " + juce::String (inversion)
                           + (stacked ? " stacked" : " root"));
        // Chord clicks in the circle and the chord panel refresh the progression after queuing
        // their request; hovers and suggestion clicks leave it alone.
        updateCircleProgression();
    };
    circleOfFifths.onChordContextMenu = [this] (int position, int screenX, int screenY) {
        chordPanelRequest ("chordContextMenu " + juce::String (position) + " " + juce::String (screenX) + " "
                           + juce::String (screenY));
    };
    circleOfFifths.onChordHovered = [this] (int position, const juce::String& name, int inversion) {
        chordPanelRequest ("circleHover " + juce::String (position) + " " + name + " " + juce::String (inversion));
    };
    circleOfFifths.onHoverEnded = hoverEnded;
    circleOfFifths.onLengthStep = lengthStep;

    chordPanel.templates = Sonvale::chords::getChordTemplates();
    // The templates are assigned first so that the items are built from the current list.
    chordPanel.buildItems();
    chordPanel.content.repaint();
    // Without a notification the button takes the stored state silently, so restoring a setting
    // does not count as the user changing it.
    chordPanel.commonButton.setToggleState (link.chordCommonOnly, juce::dontSendNotification);
    // A second build is needed just when the stored filter differs from the panel's. The view then
    // returns to the top, because the old scroll position belonged to a list of another length.
    if (chordPanel.commonOnly != link.chordCommonOnly)
    {
        chordPanel.commonOnly = link.chordCommonOnly;
        chordPanel.buildItems();
        chordPanel.viewport.setViewPosition (0, 0);
        chordPanel.repaint();
    }
    // Stacking does not touch the item list, so a repaint is enough here.
    chordPanel.stacked = link.chordStackedInsert;
    chordPanel.stackedButton.setToggleState (link.chordStackedInsert, juce::dontSendNotification);
    chordPanel.content.repaint();

    chordPanel.onChordClicked = [this] (const Template& t, int pivot, int inversion, bool stacked, bool ctrl) {
        // Template "maj7", pivot 60, inversion 0, unstacked and with ctrl held gives
        // "chordPanelChord maj7 60 0 root ctrl".
        chordPanelRequest ("chordPanelChord " + juce::String (t.name) + " " + juce::String (pivot) + " "
                           + juce::String (inversion) + (stacked ? " stacked" : " root") + (ctrl ? " ctrl" : ""));
        updateCircleProgression();
    };
    chordPanel.onChordHovered = [this] (const Template& t, int pivot, int inversion, bool stacked) {
        chordPanelRequest ("chordPanelHover " + juce::String (t.name) + " " + juce::String (pivot) + " "
                           + juce::String (inversion) + (stacked ? " stacked" : " root"));
    };
    chordPanel.onHoverEnded = hoverEnded;
    chordPanel.onLengthStep = lengthStep;
    // Both toggles are written to the link, not kept in the editor, so the next editor on the same
    // processor starts from them through the restoring code above.
    chordPanel.onCommonOnlyChanged = [this] (bool on) { processor.getProgramServices().getEditorLink().chordCommonOnly = on; };
    chordPanel.onStackedChanged = [this] (bool on) { processor.getProgramServices().getEditorLink().chordStackedInsert = on; };
    chordPanel.onSuggestionClicked = [this] (const Suggestion& s, int inversion, bool ctrl) {
        chordPanelRequest ("applySuggestion " + juce::String (s.chordTemplate.name) + " " + juce::String (inversion)
                           + (ctrl ? " ctrl" : ""));
    };
    chordPanel.onSuggestionHovered = [this] (const Suggestion& s, int inversion) {
        chordPanelRequest ("previewSuggestion " + juce::String (s.chordTemplate.name) + " " + juce::String (inversion));
    };
    chordPanel.onNotePreview = notePreview;
    chordPanel.onNotePreviewEnded = notePreviewEnded;

    jiChordPanel.onSolutionHover = [this] (const JIChord::Solution&, int inversion, int pivot) {
        chordPanelRequest ("jiSolutionHover " + juce::String (inversion) + " " + juce::String (pivot));
    };
    jiChordPanel.onSolutionInsert = [this] (const JIChord::Solution&, int inversion, int pivot, bool keep) {
        // Inversion 1 and pivot 60 with keep set are recorded as "insertJIChord 1 60 kept";
        // without keep the last word is absent.
        chordPanelRequest ("insertJIChord " + juce::String (inversion) + " " + juce::String (pivot) + (keep ? " kept" : ""));
    };
    jiChordPanel.onSuggestionHover = [this] (const JIChord::Suggestion&, int inversion, int pivot) {
        chordPanelRequest ("jiSuggestionHover " + juce::String (inversion) + " " + juce::String (pivot));
    };
    jiChordPanel.onSuggestionInsert = [this] (const JIChord::Suggestion&, int inversion, int pivot, bool keep) {
        chordPanelRequest ("insertJISuggestion " + juce::String (inversion) + " " + juce::String (pivot)
                           + (keep ? " kept" : ""));
    };
    jiChordPanel.onHoverEnded = hoverEnded;
    jiChordPanel.onLengthStep = lengthStep;
    jiChordPanel.onNotePreview = notePreview;
    jiChordPanel.onNotePreviewEnded = notePreviewEnded;

    // The command server calls these for any local client; the teardown clears them.
    link.suggestionHoverHandler = [this] (const juce::String& name, int root, int inversion) {
        return triggerSuggestion ("Hover", name, root, inversion);
    };
    link.suggestionClickHandler = [this] (const juce::String& name, int root, int inversion) {
        return triggerSuggestion ("Click", name, root, inversion);
    };
}
