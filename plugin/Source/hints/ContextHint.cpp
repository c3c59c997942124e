#include "hints/ContextHint.h"

#include "chords/ChordAnalyzer.h"
#include "settings/ShortcutManager.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_map>

namespace zibro::hints
{
namespace
{
// Undo and redo, and the actions a toolbar or panel button of their own
// stands for: the bar leaves their keys out.
constexpr std::string_view keysLeftOut[] = {
    "undo", "redo", "redo_alt", "toggle_step_input", "circle_toggle", "toggle_chord_panel", "quantize", "swing",
    "legato", "double_length", "halve_length", "reverse", "arpeggio", "strum", "humanize", "generative",
    "consolidate", "join_notes", "split_notes", "voicing_spread", "auto_link", "auto_tune", "perfect_harmony",
    "chain_masters", "chain_retune", "tool_pointer", "tool_timesel", "tool_pen", "tool_eraser", "tool_knife",
    "tool_pitchbend", "tool_drawbend", "tool_vibrato", "tool_drawpitch", "tool_erasepitch", "tool_freezepitch",
    "fill_lyrics", "tool_vpe_formant", "vpe_formant_tool", "tool_vpe_amplitude", "vpe_amp_tool", "tool_vpe_time",
    "vpe_time_tool", "tool_vpe_split", "vpe_split_tool", "tool_vpe_heal", "vpe_heal_tool", "tool_vpe_transition",
    "vpe_transition_tool", "circle_layout", "circle_roman", "circle_stacked", "harmonic_up", "harmonic_down",
    "view.toggle_arranger_piano_roll", "multi_track", "toggle_links", "toggle_waveform", "toggle_ghosts",
    "toggle_clip_lane", "load_rendered_pitch", "bake_pitch"
};

bool keyLeftOut (const juce::String& actionId)
{
    const std::string_view id (actionId.toRawUTF8());
    return std::find (std::begin (keysLeftOut), std::end (keysLeftOut), id) != std::end (keysLeftOut);
}

struct Builder
{
    const ContextHintInput& in;
    Hint hint;

    void add (const juce::String& key, const juce::String& label) { hint.segments.push_back ({ key, label }); }
    // The action's key, even when it has none (the label then shows alone).
    void keyOf (const char* actionId, const juce::String& label) { add (actionKeyText (in.shortcuts, actionId), label); }
    // Only when the action has a key.
    void ifBound (const char* actionId, const juce::String& label)
    {
        if (auto key = actionKeyText (in.shortcuts, actionId); key.isNotEmpty())
            add (key, label);
    }
    void addAll (std::initializer_list<std::pair<const char*, const char*>> segments)
    {
        for (const auto& [key, label] : segments)
            add (key, label);
    }

    struct Facts
    {
        bool sample = false, vocal = false, loopSource = false, loopRepeat = false;
    };
    Facts facts() const
    {
        Facts f;
        for (const auto& n : in.selectedNotes)
        {
            f.sample = f.sample || n.hasSample;
            f.vocal = f.vocal || n.sampleMode == 2;
            if (n.loopId >= 0)
            {
                f.loopSource = f.loopSource || (n.loopIteration == 0 && n.loopVerticalOctave == 0);
                f.loopRepeat = f.loopRepeat || n.loopIteration > 0 || n.loopVerticalOctave != 0;
            }
        }
        return f;
    }

    void singingExtras (const Facts& f)
    {
        if ((in.singingTrack || f.vocal) && f.sample)
            ifBound ("consolidate_sample", "consolidate sample");
    }

    void selectionList (const Facts& f)
    {
        ifBound ("toggle_mute", "mute");
        ifBound ("toggle_root", "root");
        ifBound ("delete", "delete");
        ifBound ("duplicate", "duplicate");
        ifBound ("duplicate_inherit", "duplicate+inherit");
        ifBound ("octave_up", "octave up");
        ifBound ("octave_down", "octave down");
        ifBound ("merge_notes", "merge");
        if (! in.equalTemperament)
        {
            ifBound ("delete_links", "unlink");
            ifBound ("untangle", "untangle");
            ifBound ("root_masters", "root masters");
        }
        singingExtras (f);
        if (f.loopRepeat)
            ifBound ("loop_detach", "detach from loop");
        else if (f.loopSource)
            ifBound ("loop_detach", "toggle loop membership");
        ifBound ("move_to_track_up", "move track up");
        ifBound ("move_to_track_down", "move track down");
    }

    juce::String selectionDescription() const
    {
        const juce::String count = juce::String (in.selectedNoteCount) + " notes";
        if (in.selectedNoteCount > chordNamingLimit)
            return count;
        std::vector<float> frequencies;
        for (const auto& n : in.selectedNotes)
            if (n.frequency > 0.0f)
                frequencies.push_back (n.frequency);
        namespace analysis = Sonvale::chords::ChordAnalysis;
        if (const auto chord = analysis::analyzeChord (frequencies); chord.valid && ! chord.name.empty())
            return juce::String::fromUTF8 (chord.name.c_str()) + " (" + count + ")";
        std::set<int> ids;
        std::unordered_map<int, int> midiById;
        for (const auto& n : in.selectedNotes)
        {
            ids.insert (n.id);
            midiById[n.id] = n.midiNote;
        }
        std::vector<analysis::StructLink> links;
        links.reserve (in.linksAmongSelection.size());
        for (const auto& l : in.linksAmongSelection)
            links.push_back ({ l.slaveNoteId, l.masterNoteId, l.slaveHarmonic, l.masterHarmonic });
        if (const auto tree = analysis::buildStructuralDescriptor (ids, midiById, links); ! tree.empty())
            return juce::String::fromUTF8 (tree.c_str()) + " (" + count + ")";
        return count;
    }

    void pointer()
    {
        if (in.linkDragActive && in.linkDragSourceNoteId != -1)
        {
            add ({}, "Drag to a note to make it a slave, release to link");
            return;
        }
        if (in.selectedLoopId >= 0)
        {
            if (in.selectedLoopBeats)
            {
                hint.text << "Loop " << juce::String (*in.selectedLoopBeats, 2) << " beats  ";
                addAll ({ { "Shift+drag inside", "move loop" },
                          { "Drag edges", "resize" },
                          { "Drag right handle", "repeat" },
                          { "Drag top/bottom handles", "octaves" },
                          { "Ctrl+Alt+drag boundary", "crossfade" } });
            }
            keyOf ("loop_detach", "dissolve");
            keyOf ("delete", "delete");
            return;
        }
        if (in.selectedLinkId != -1)
        {
            ifBound ("delete", "remove");
            ifBound ("untangle", "untangle");
            ifBound ("delete_links", "unlink all");
            return;
        }
        if (in.selectedNoteCount == 0)
        {
            addAll ({ { "Dbl-click", "add note" },
                      { "Drag", "box select" },
                      { "Shift+drag", "loop region" },
                      { "Arrows", "move notes" } });
            ifBound ("track_up", "prev track");
            ifBound ("track_down", "next track");
            return;
        }
        const auto f = facts();
        if (in.selectedNoteCount == 1)
        {
            if (! in.selectedNotes.empty() && in.selectedNotes.front().hasSample)
                addAll ({ { "Ctrl+Alt+drag", "slide sample" },
                          { "Ctrl+Alt corners", "fade" },
                          { "Ctrl+Alt boundary", "crossfade" },
                          { "Shift edge-drag", "stretch" },
                          { "Ctrl right edge", "loop" },
                          { "Right-click", "sample menu" },
                          { "Ctrl+drag", "clone" } });
            else
                addAll ({ { "Ctrl+drag", "clone+inherit" }, { "Shift+drag", "clone" }, { "Ctrl+Shift+drag", "link" } });
        }
        else
        {
            hint.text << selectionDescription() << "  ";
            add ("Shift+click", "link to master");
        }
        selectionList (f);
    }

    void rollTool()
    {
        switch (in.tool)
        {
            case 2:
                addAll ({ { "Click+drag", "select range" }, { "Shift+drag", "loop region" } });
                keyOf ("copy", "copy");
                keyOf ("paste", "paste");
                keyOf ("cut", "cut");
                keyOf ("duplicate", "duplicate insert");
                keyOf ("delete", "delete range");
                break;
            case 3:
                addAll ({ { "Click", "create note" }, { "Drag", "set length" }, { "Right-click", "cancel/erase" } });
                ifBound ("deselect", "cancel");
                break;
            case 4: add ("Click/drag", "delete notes"); break;
            case 5: add ("Click", "split note at position"); break;
            case 6:
                addAll ({ { "Click", "add point" },
                          { "Drag", "move point" },
                          { "Shift+Drag", "S-curve" },
                          { "Alt+Drag", "tension" },
                          { "Ctrl+Drag", "free pitch" },
                          { "Dbl/Right-click", "delete point" } });
                keyOf ("delete", "delete selected");
                add ("sel point + " + actionKeyText (in.shortcuts, "tool_vibrato"), "vibrato/LFO");
                addAll ({ { "Wheel", "depth" },
                          { "Shift+Wheel", "rate" },
                          { "Alt+Wheel", "wave" },
                          { "Alt+Shift+Wheel", "ease-in" },
                          { "Ctrl+Shift+Wheel", "ease-out" } });
                if (in.selectedNoteCount > 0)
                    singingExtras (facts());
                break;
            case 7:
                addAll ({ { "Drag", "draw F0" },
                          { "Shift+drag", "straight line" },
                          { "Ctrl+drag", "fine edit" },
                          { "Alt+drag", "smooth" },
                          { "Right-drag", "erase" },
                          { "Right-click", "pitch menu" } });
                singingExtras (facts());
                break;
            case 8: addAll ({ { "Drag", "erase pitch edits" }, { "Right-drag", "draw instead" } }); break;
            case 9: addAll ({ { "Click/drag", "freeze sections" }, { "Shift+drag", "unfreeze" } }); break;
            case 10:
                addAll ({ { "Click", "add control point" },
                          { "Scroll", "depth" },
                          { "Shift+Scroll", "rate" },
                          { "Alt+Scroll", "waveform" },
                          { "Ctrl+Scroll", "fade" },
                          { "Right-click", "delete point" },
                          { "Enter", "commit" } });
                keyOf ("deselect", "cancel");
                break;
            case 11: addAll ({ { "Drag up/down", "shift formants" }, { "Selected notes", "vocal blobs only" } }); break;
            case 12: addAll ({ { "Drag blob", "gain envelope" }, { "Dbl-click blob", "mute" } }); break;
            case 13: addAll ({ { "Drag blob edge", "time stretch" }, { "Near boundary", "grab edge" } }); break;
            case 14: addAll ({ { "Click note", "split at cursor" }, { "Avoid edges", "keeps slices valid" } }); break;
            case 15: addAll ({ { "Click note", "merge next adjacent" }, { "Same track/pitch", "required" } }); break;
            case 16: addAll ({ { "Drag diamond", "boundary pitch" }, { "Voiced boundary", "required" } }); break;
            default: break; // Draw Bend and unknown tools: the prefix alone
        }
    }

    void arranger()
    {
        hint.text = "[Arranger] ";
        const auto lanes = [this] (const char* label) {
            if (in.automationLanesVisible)
                add ("Automation lanes", label);
        };
        switch (in.tool)
        {
            case 1:
                if (in.selectedClipCount > 0)
                {
                    hint.text << in.selectedClipCount << (in.selectedClipCount == 1 ? " clip  " : " clips  ");
                    addAll ({ { "Drag body", "move clip" },
                              { "Drag edges", "source length" },
                              { "Ctrl+right edge", "enable loop" },
                              { "Drag dashed boundary", "loop length" },
                              { "Right-click", "loop count/region" } });
                    ifBound ("delete", "delete");
                    ifBound ("duplicate", "duplicate");
                }
                else
                    addAll ({ { "Drag clip", "move" },
                              { "Drag clip edges", "source length" },
                              { "Ctrl+right edge", "enable loop" },
                              { "Drag dashed boundary", "loop length" },
                              { "Drag empty space", "box select" } });
                lanes ("clips edit inside lanes");
                break;
            case 2:
                addAll ({ { "Drag", "select time" },
                          { "Right-click clip", "make loop region" },
                          { "Automation lanes", "make automation clip" } });
                break;
            case 3:
                addAll ({ { "Click", "create clip" }, { "Drag", "set clip length" }, { "Automation lanes", "draw automation" } });
                break;
            case 4: addAll ({ { "Click/drag clips", "delete" }, { "Automation lanes", "delete points/clips" } }); break;
            case 5:
                addAll ({ { "Click clip", "split clip" },
                          { "Click free MIDI", "cut to clips" },
                          { "Automation lanes", "split automation clip" } });
                break;
            default: addAll ({ { "Pointer", "clip editing" }, { "Automation lanes", "clip automation" } }); break;
        }
    }

    Hint build()
    {
        hint.text = "[" + toolName (in.tool) + "] ";
        if (in.arrangerShown)
            arranger();
        else if (in.tool == 1 && in.clipLaneVisible && in.selectedTrackHasClips && in.selectedNoteCount == 0
                 && in.selectedLinkId == -1 && in.selectedLoopId < 0)
        {
            hint.text = "[Clip Lane] ";
            addAll ({ { "Drag clip", "move" },
                      { "Drag edges", "source length" },
                      { "Ctrl+right edge", "enable loop" },
                      { "Drag dashed boundary", "loop length" },
                      { "Right-click", "loop count/region" } });
        }
        else if (in.tool == 1)
            pointer();
        else
            rollTool();
        return std::move (hint);
    }
};
} // namespace

juce::String toolName (int tool)
{
    static const char* const names[] = { "Pointer",   "Time Select", "Pen",       "Eraser",     "Knife",     "Pitch Bend",
                                         "Draw Pitch", "Erase Pitch", "Freeze Pitch", "Vibrato", "Formant", "Amplitude",
                                         "Time",      "Split",       "Heal",      "Transition", "Draw Bend" };
    return tool >= 1 && tool <= 17 ? juce::String (names[tool - 1]) : juce::String ("Unknown");
}

juce::String actionKeyText (const ShortcutManager* shortcuts, const juce::String& actionId)
{
    if (shortcuts == nullptr || keyLeftOut (actionId))
        return {};
    const auto* binding = shortcuts->findBinding (actionId);
    if (binding == nullptr || ! binding->effective().isSet())
        return {};
    return ShortcutManager::keyPressToString (binding->effective());
}

Hint buildContextHint (const ContextHintInput& input)
{
    return Builder { input, {} }.build();
}
} // namespace zibro::hints
