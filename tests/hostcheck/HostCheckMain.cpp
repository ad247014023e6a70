/*
 * Entry point of the host check. Google Test first removes its own flags; then --vst3=, --lv2=,
 * --webview-fault-host= and --format= set the bundle paths and options. When a fault host is
 * named, it runs that instead of the tests. Both paths run under a JUCE GUI initialiser.
 */
#include "HostedPlugin.h"
#include "WebViewFaultHost.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    juce::String faultHost, format;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg.startsWith ("--vst3="))  PluginBundles::vst3() = arg.fromFirstOccurrenceOf ("=", false, false);
        if (arg.startsWith ("--lv2="))   PluginBundles::lv2()  = arg.fromFirstOccurrenceOf ("=", false, false);
        if (arg.startsWith ("--webview-fault-host="))  faultHost = arg.fromFirstOccurrenceOf ("=", false, false);
        if (arg.startsWith ("--format="))              format = arg.fromFirstOccurrenceOf ("=", false, false);
    }

    const juce::ScopedJuceInitialiser_GUI juce;

    if (faultHost.isNotEmpty())
        return runWebViewFaultHost (faultHost, format);
    return RUN_ALL_TESTS();
}
