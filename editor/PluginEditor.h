#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

class ZarnMidiPlayerAudioProcessor;

class ZarnMidiPlayerAudioProcessorEditor : public juce::AudioProcessorEditor,
                                           private juce::Timer
{
public:
    explicit ZarnMidiPlayerAudioProcessorEditor (ZarnMidiPlayerAudioProcessor&);
    ~ZarnMidiPlayerAudioProcessorEditor() override;

    void resized() override;

private:
    void timerCallback() override;

    ZarnMidiPlayerAudioProcessor& processorRef;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZarnMidiPlayerAudioProcessorEditor)
};
