#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

// An idle processor with a play head: the floor every other block benchmark stands on.
static void idleBlockWithoutSamples (benchmark::State& state)
{
    ZarnMidiPlayerAudioProcessor processor;
    processor.setPlayConfigDetails (0, 0, 48000.0, 512);
    juce::AudioBuffer<float> audio (0, 512);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        processor.processBlock (audio, midi);
        benchmark::DoNotOptimize (midi);
    }
}
BENCHMARK (idleBlockWithoutSamples);
