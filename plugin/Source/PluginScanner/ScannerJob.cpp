#include "PluginScanner/ScannerJob.h"

namespace zibroscan
{
std::unique_ptr<juce::AudioPluginFormat> createFormat (const juce::String& formatName)
{
    if (formatName == "VST3")
        return std::make_unique<juce::VST3PluginFormat>();
    return nullptr;
}

std::unique_ptr<juce::XmlElement> createResultXml (const juce::OwnedArray<juce::PluginDescription>& descriptions)
{
    auto root = std::make_unique<juce::XmlElement> ("ZibroPluginScanResult");
    for (const auto* description : descriptions)
        root->addChildElement (description->createXml().release());
    return root;
}

int scanOneFile (const juce::String& formatName, const juce::String& fileOrIdentifier, const juce::File& resultFile,
                 juce::String& message)
{
    auto format = createFormat (formatName);
    if (format == nullptr)
    {
        message = "unknown plug-in format '" + formatName + "'";
        return exitUnknownFormat;
    }
    if (! juce::File::isAbsolutePath (fileOrIdentifier) || ! format->fileMightContainThisPluginType (fileOrIdentifier))
    {
        message = "not a " + formatName + " plug-in: " + fileOrIdentifier;
        return exitNoPlugin;
    }
    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile (found, fileOrIdentifier);
    if (found.isEmpty())
    {
        message = "no plug-in could be loaded from " + fileOrIdentifier;
        return exitNoPlugin;
    }
    if (! createResultXml (found)->writeTo (resultFile))
    {
        message = "cannot write " + resultFile.getFullPathName();
        return exitWriteFailed;
    }
    return exitOk;
}
} // namespace zibroscan
