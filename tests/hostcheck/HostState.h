#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** One sample as the saved document lists it. */
struct ListedSample
{
    juce::String id;
    juce::File file;
    int triggerNoteNumber;
    bool isOneShot;
    int quantize;
};

/** The plug-in's own state block for this sample list, as a host would have stored it. */
juce::MemoryBlock stateBlockListing (const std::vector<ListedSample>& samples, bool passThrough);

/** The plug-in's own block inside a host state of this format. */
juce::MemoryBlock carriedBlock (const juce::String& format, const juce::MemoryBlock& hostState);

/** A host state of this format with the plug-in's own block replaced. */
juce::MemoryBlock withCarriedBlock (const juce::String& format, const juce::MemoryBlock& hostState,
                                    const juce::MemoryBlock& pluginBlock);

/** Gives the hosted plug-in this sample list, through its host state. */
void restoreSampleList (juce::AudioPluginInstance& plugin, const juce::String& format,
                        const std::vector<ListedSample>& samples, bool passThrough);
