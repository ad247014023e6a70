#include "PluginProcessor.h"
#include "FakePlayHead.h"

#include <benchmark/benchmark.h>

// An idle processor with a playing transport: the floor every other block benchmark stands on.
static void idleBlockWithoutSamples (benchmark::State& state)
{
    ZarnMidiPlayerAudioProcessor processor;
    FakePlayHead playHead;
    processor.setPlayConfigDetails (0, 0, 48000.0, 512);
    processor.setPlayHead (&playHead);
    playHead.moveTo (1.0, true);
    juce::AudioBuffer<float> audio (0, 512);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        processor.processBlock (audio, midi);
        benchmark::DoNotOptimize (midi);
    }
}
BENCHMARK (idleBlockWithoutSamples);
