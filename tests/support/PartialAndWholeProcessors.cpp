/*
 * Switches partial link solving off for `whole` and leaves `partial` alone.
 */
#include "support/PartialAndWholeProcessors.h"

#include "processor/NotesAndLinks.h"

PartialAndWholeProcessors::PartialAndWholeProcessors() { whole->getNotesAndLinks().setPartialLinkSolves (false); }
