#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <vector>

/** What the fuzz targets share: the MIDI files that inputs may name, state blocks, seeds,
    and the way a target reports a broken invariant. */
namespace FuzzSupport
{
    /** A fixed folder under the temporary folder, so that seeds can name the files in it. */
    juce::File fixtureFolder();

    /** Files in the fixture folder:
        song.mid    a playable two-track file, notes on the first track
        song.MIDI   the same under the other accepted extension
        song.txt    the same under an extension that the sample functions refuse
        empty.mid   a valid file whose first track holds no events
        text.mid    a file that is not a MIDI file */
    juce::File fixtureFile (const juce::String& name);

    /** The bytes of song.mid. */
    std::vector<juce::uint8> playableMidiFileBytes();

    /** The processor's saved state. */
    juce::MemoryBlock stateOf (juce::AudioProcessor& processor);

    juce::MemoryBlock blockOf (const juce::String& text);


    /** Byte equality that also holds for two empty blocks (JUCE's compares null pointers). */
    bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b) noexcept;

    using SeedMaker = std::function<std::vector<juce::MemoryBlock>()>;

    /** Call from LLVMFuzzerInitialize. Sets JUCE up for this thread and writes the fixture
        files. With the argument --write-seeds=DIR it writes the target's seeds into DIR, one
        file each, and ends the program. */
    void initialise (int argc, char** argv, const SeedMaker& makeSeeds);

    /** Reports a broken invariant and aborts, which the fuzzer records as a crash. */
    [[noreturn]] void fail (const juce::String& what);

    /** Reads fuzz bytes front to back; past the end every read gives 0. */
    class ByteReader
    {
    public:
        ByteReader (const std::uint8_t* data, size_t size) noexcept : bytes (data), remaining (size) {}

        std::uint8_t next() noexcept;
        int nextInRange (int low, int high) noexcept;   // inclusive
        bool isEmpty() const noexcept  { return remaining == 0; }

    private:
        const std::uint8_t* bytes;
        size_t remaining;
    };

    /** A play head whose position the target sets; absent when `position` is empty. */
    class FuzzPlayHead final : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override   { return position; }
        juce::Optional<PositionInfo> position;
    };

    /** Runs blocks through the processor with a transport that plays for most of them and
        stops at the end, steered by the reader (block sizes, tempo, jumps, trigger notes).
        Checks that every event lies inside its block and that no note is left sounding after
        the stop. betweenBlocks, when given, runs before each of the numBlocks blocks. */
    void playThrough (juce::AudioProcessor& processor, ByteReader& reader, int numBlocks,
                      const std::function<void (int block)>& betweenBlocks = {});
}

// The entry points that each target defines for libFuzzer.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);
