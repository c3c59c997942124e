// The settings menu, the circle of fifths and the two chord panels, made for the editor.

#include "editor/EditorViewMakers.h"

#include "chordpanel/ChordPanelComponent.h"
#include "chordpanel/CircleOfFifthsComponent.h"
#include "jichordpanel/JIChordPanelComponent.h"
#include "settings/SettingsMenuComponent.h"

namespace EditorViewMakers
{
SettingsMenuComponent& makeSettingsMenu (Owner& owner, ProcessorFacets& p)
{
    return makeInto<SettingsMenuComponent> (owner, p);
}
CircleOfFifthsComponent& makeCircleOfFifths (Owner& owner) { return makeInto<CircleOfFifthsComponent> (owner); }
ChordPanelComponent& makeChordPanel (Owner& owner) { return makeInto<ChordPanelComponent> (owner); }
JIChordPanelComponent& makeJIChordPanel (Owner& owner) { return makeInto<JIChordPanelComponent> (owner); }
} // namespace EditorViewMakers
