/*
 * Returns the project session's settings by reference, so tests change them directly.
 */
#include "ChordMenuRig.h"

#include "processor/ProjectSession.h"

zibro::state::ContextMenuSettings& rolltest::MenuRig::switches() { return p->getProjectSession().getContextMenuSettings(); }
