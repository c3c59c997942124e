#pragma once

// Two processors for comparing an edit's fast path with the plain one: the
// same edits run on both, and `whole` solves and projects the whole project
// for every edit.

#include "processor/ProcessorFacets.h"

#include <memory>

struct PartialAndWholeProcessors
{
    std::unique_ptr<ProcessorFacets> partial = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    std::unique_ptr<ProcessorFacets> whole = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));

    PartialAndWholeProcessors();

    template <typename Edit>
    void both (Edit&& edit)
    {
        edit (*partial);
        edit (*whole);
    }
};
