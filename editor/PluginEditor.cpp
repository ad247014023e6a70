#include "PluginEditor.h"
#include "PluginProcessor.h"

ZarnMidiPlayerAudioProcessorEditor::ZarnMidiPlayerAudioProcessorEditor (ZarnMidiPlayerAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processorRef (p)
{
    setResizable (true, true);
    setSize (800, 600);
}

ZarnMidiPlayerAudioProcessorEditor::~ZarnMidiPlayerAudioProcessorEditor() = default;

void ZarnMidiPlayerAudioProcessorEditor::resized() {}

void ZarnMidiPlayerAudioProcessorEditor::timerCallback() {}
