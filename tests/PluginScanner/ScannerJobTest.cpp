// The scanner program's examination of one file, driven in process.
#include "PluginScanner/ScannerJob.h"

#include <gtest/gtest.h>

// Takes the written file back through JUCE's own loader, so the test covers both the XML layout
// and the values a reader of the result would get.
TEST (ScannerJob, GainFixtureWritesOneDescriptionThatLoadsBack)
{
    juce::TemporaryFile result (".xml");
    juce::String message;
    ASSERT_EQ (zibroscan::scanOneFile ("VST3", ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH, result.getFile(), message),
               zibroscan::exitOk)
        << message;

    auto document = juce::parseXML (result.getFile());
    // A missing or malformed file parses to null, so this has to stop the test before the pointer
    // is used. The child count below guards getFirstChildElement() in the same way.
    ASSERT_NE (document, nullptr);
    EXPECT_TRUE (document->hasTagName ("ZibroPluginScanResult"));
    ASSERT_EQ (document->getNumChildElements(), 1);
    juce::PluginDescription description;
    ASSERT_TRUE (description.loadFromXml (*document->getFirstChildElement()));
    EXPECT_EQ (description.name, "ZibroFixtureGain");
    EXPECT_EQ (description.manufacturerName, "Zibro Fixtures");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_EQ (description.fileOrIdentifier, juce::String (ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH));
    EXPECT_FALSE (description.isInstrument);
}

// Each refusal has to give its own exit code and a message, and leave no result file behind.
TEST (ScannerJob, FilesWithoutAPluginWriteNoResult)
{
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto notABundle = folder.getFile().getChildFile ("Empty.vst3");
    ASSERT_TRUE (notABundle.createDirectory());
    const auto textFile = folder.getFile().getChildFile ("notes.txt");
    ASSERT_TRUE (textFile.replaceWithText ("not a plug-in"));

    struct Case
    {
        const char* label;
        juce::String format, file;
        int exitCode;
    };
    // The first case pairs a bad format with the fixture that loads as VST3 above, so only the
    // format name can cause its exit code. The others keep the format valid and vary the path.
    const Case cases[] = {
        { "unknown format", "VST", ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH, zibroscan::exitUnknownFormat },
        { "empty bundle", "VST3", notABundle.getFullPathName(), zibroscan::exitNoPlugin },
        { "text file", "VST3", textFile.getFullPathName(), zibroscan::exitNoPlugin },
        { "relative path", "VST3", "ZibroFixtureGain.vst3", zibroscan::exitNoPlugin },
        { "missing file", "VST3", folder.getFile().getChildFile ("Gone.vst3").getFullPathName(), zibroscan::exitNoPlugin },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // The cases share one result path, so a file wrongly written by one would also fail those
        // after it; the trace label names the case.
        const auto result = folder.getFile().getChildFile ("result.xml");
        juce::String message;
        EXPECT_EQ (zibroscan::scanOneFile (c.format, c.file, result, message), c.exitCode);
        EXPECT_TRUE (message.isNotEmpty());
        EXPECT_FALSE (result.exists());
    }
}
