#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The bundles under test, named on the command line. */
struct PluginBundles
{
    static juce::String& vst3()  { static juce::String path; return path; }
    static juce::String& lv2()   { static juce::String path; return path; }
};

/** A play head whose position the test sets; absent when `position` is empty. */
class TestPlayHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override   { return position; }

    static PositionInfo playingAt (double bpm, double ppq, double seconds, bool playing)
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setPpqPosition (ppq);
        info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
        info.setTimeInSeconds (seconds);
        info.setTimeInSamples ((juce::int64) (seconds * 48000.0));
        info.setIsPlaying (playing);
        return info;
    }

    juce::Optional<PositionInfo> position;
};

/** Loads the plug-in of one format through JUCE's hosting classes. */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::String& formatName,
                                                       double sampleRate, int blockSize,
                                                       juce::String& error);

/** Runs one block through the instance and returns its MIDI output. */
juce::MidiBuffer processOneBlock (juce::AudioPluginInstance& plugin, const juce::MidiBuffer& input, int numSamples);
