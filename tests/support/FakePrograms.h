#pragma once

// Fake external programs for the tests: shell scripts written into a
// temporary folder that is put first on PATH. Each run of a fake records its
// arguments in a file of its own, one argument per NUL-terminated field.

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace zibrotest
{
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* variable, const std::optional<std::string>& value) : name (variable)
    {
        if (const char* old = std::getenv (variable))
            previous = old;
        if (value)
            ::setenv (variable, value->c_str(), 1);
        else
            ::unsetenv (variable);
    }
    ~ScopedEnvironment()
    {
        if (previous)
            ::setenv (name.c_str(), previous->c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }

private:
    std::string name;
    std::optional<std::string> previous;
};

class FakePrograms
{
public:
    FakePrograms()
        : dir (juce::File::createTempFile ("zibro-fakes")), records (dir.getChildFile ("records"))
    {
        dir.createDirectory();
        records.createDirectory();
    }
    // A fake the code under test started without waiting for can still be
    // writing its record while the folder goes; try again until it is gone.
    ~FakePrograms()
    {
        for (int attempt = 0; attempt < 100 && dir.exists(); ++attempt)
        {
            dir.deleteRecursively();
            if (dir.exists())
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
    }

    const juce::File& folder() const noexcept { return dir; }
    juce::String pathWithSystem() const { return dir.getFullPathName() + ":/usr/bin:/bin"; }
    juce::String pathAlone() const { return dir.getFullPathName(); }

    // A fake that records its arguments, then runs `body` (sh).
    void add (const juce::String& name, const juce::String& body = {})
    {
        const auto file = dir.getChildFile (name);
        const auto recordStem = records.getChildFile (name).getFullPathName();
        file.replaceWithText ("#!/bin/sh\n"
                              "rec=\"" + recordStem + ".$$\"\n"
                              "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$rec.tmp\"\n"
                              "mv \"$rec.tmp\" \"$rec.args\"\n"
                              + body + "\n", false, false, nullptr);
        file.setExecutePermission (true);
    }

    // The recorded runs of `name` (each an argument list).
    juce::Array<juce::StringArray> runs (const juce::String& name) const
    {
        juce::Array<juce::StringArray> out;
        for (const auto& f : records.findChildFiles (juce::File::findFiles, false, name + ".*.args"))
        {
            juce::MemoryBlock data;
            f.loadFileAsData (data);
            juce::StringArray args;
            const auto* p = static_cast<const char*> (data.getData());
            size_t start = 0;
            for (size_t i = 0; i < data.getSize(); ++i)
                if (p[i] == 0)
                {
                    args.add (juce::String::fromUTF8 (p + start, (int) (i - start)));
                    start = i + 1;
                }
            out.add (args);
        }
        return out;
    }

    // Waits until `name` has run `count` times (a failure guard, not a clock).
    bool waitForRuns (const juce::String& name, int count, int timeoutMs = 20000) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (runs (name).size() < count)
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return true;
    }

private:
    juce::File dir, records;
};
} // namespace zibrotest
