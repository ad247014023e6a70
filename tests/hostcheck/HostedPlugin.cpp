/*
 * Loads one format's plug-in bundle through JUCE's hosting classes and drives single blocks
 * through it. loadPlugin matches the format by name, takes the first plug-in found in the bundle
 * path given on the command line, and prepares the instance. processOneBlock feeds silent audio
 * and a copy of the MIDI under the instance's callback lock.
 */
#include "HostedPlugin.h"

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::String& formatName,
                                                       double sampleRate, int blockSize,
                                                       juce::String& error)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    // Any name other than "VST3" uses the LV2 bundle path.
    const auto bundle = formatName == "VST3" ? PluginBundles::vst3() : PluginBundles::lv2();

    for (auto* format : formats.getFormats())
    {
        if (format->getName() != formatName)
            continue;

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, bundle);

        if (found.isEmpty())
        {
            error = "no plug-in found in " + bundle;
            return nullptr;
        }

        auto instance = format->createInstanceFromDescription (*found.getFirst(), sampleRate, blockSize, error);
        if (instance != nullptr)
        {
            instance->enableAllBuses();
            instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
            instance->prepareToPlay (sampleRate, blockSize);
        }
        return instance;
    }

    error = "format not available: " + formatName;
    return nullptr;
}

juce::MidiBuffer processOneBlock (juce::AudioPluginInstance& plugin, const juce::MidiBuffer& input, int numSamples)
{
    // The buffer is sized to the larger channel count so it can carry both inputs and outputs, and
    // it is cleared so the plug-in sees silence.
    const auto channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> audio (channels, numSamples);
    audio.clear();

    juce::MidiBuffer midi (input);
    const juce::ScopedLock lock (plugin.getCallbackLock());
    plugin.processBlock (audio, midi);
    return midi;
}
