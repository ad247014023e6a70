#include "SavedState.h"
#include "Utf8.h"
#include "XmlNesting.h"

#include <algorithm>
#include <optional>
#include <string>

namespace
{
    constexpr juce::uint32 blockMagic = 0x21324356;   // "VC2!", as JUCE writes it for XML state

    const juce::Identifier rootType ("MIDI_SAMPLES");
    const juce::Identifier sampleType ("SAMPLE");
    const juce::Identifier passThroughProperty ("PASS_MIDI_THROUGH");
    const juce::Identifier idProperty ("id");
    const juce::Identifier filePathProperty ("filePath");
    const juce::Identifier triggerNoteNumberProperty ("triggerNoteNumber");
    const juce::Identifier isOneShotProperty ("isOneShot");
    const juce::Identifier quantizeProperty ("quantize");

    // The deepest element nesting that a restore parses. This plug-in's documents nest two
    // deep; JUCE's parser recurses once per level, so a text nested tens of thousands of
    // levels deep would overflow the stack of the host's thread.
    constexpr int maxElementNesting = 256;

    // Values of a "SAMPLE" element that lacks the attribute.
    constexpr int missingTriggerNoteNumber = -1;
    constexpr bool missingIsOneShot = true;
    constexpr int missingQuantize = -1;

    juce::ValueTree createSampleTree (const MidiSample& sample)
    {
        juce::ValueTree tree (sampleType);
        tree.setProperty (idProperty, sample.id, nullptr);
        tree.setProperty (filePathProperty, sample.filePath, nullptr);
        tree.setProperty (triggerNoteNumberProperty, sample.triggerNoteNumber, nullptr);
        tree.setProperty (isOneShotProperty, sample.isOneShot, nullptr);
        tree.setProperty (quantizeProperty, sample.quantize, nullptr);
        return tree;
    }

    /** The XML text of a saved block: the bytes after the header, as many as its length field
        says but no more than the block holds, up to the first zero byte. Empty when the header
        is not accepted. */
    juce::String readText (const void* data, int sizeInBytes)
    {
        constexpr int headerSize = 8;

        if (data == nullptr || sizeInBytes <= headerSize
             || juce::ByteOrder::littleEndianInt (data) != blockMagic)
            return {};

        const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

        if (length < 1)
            return {};

        const auto* start = static_cast<const char*> (data) + headerSize;
        const auto* end = std::find (start, start + std::min (length, sizeInBytes - headerSize), '\0');

        // Broken UTF-8 is refused before it reaches a String, which would write past its buffer.
        if (! Utf8::isWellFormed (start, (size_t) (end - start)))
            return {};

        // Decoded from a zero-terminated copy: the UTF-8 decoder looks past a multi-byte
        // character that the block's end cuts short, and must not leave memory we own. The
        // decoder stops at the zero byte, which a continuation byte can never be.
        const std::string terminated (start, end);
        return juce::String (juce::CharPointer_UTF8 (terminated.c_str()));
    }

    std::optional<MidiSample> loadSample (const juce::ValueTree& child, const SavedState::SampleLoader& load)
    {
        const auto id = child.getProperty (idProperty).toString();
        const auto path = child.getProperty (filePathProperty).toString();

        if (id.isEmpty() || path.isEmpty() || ! juce::File (path).exists())
            return std::nullopt;

        auto sample = load (path);

        if (! sample.hasPlayableTrack())
            return std::nullopt;

        sample.id = id;
        sample.triggerNoteNumber = child.getProperty (triggerNoteNumberProperty, missingTriggerNoteNumber);
        sample.isOneShot = child.getProperty (isOneShotProperty, missingIsOneShot);
        sample.quantize = child.getProperty (quantizeProperty, missingQuantize);
        return sample;
    }
}

namespace SavedState
{
    juce::ValueTree createTree (const SampleCollection& samples, bool passMidiEventsThrough)
    {
        juce::ValueTree root (rootType);

        for (const auto& entry : samples)
            root.appendChild (createSampleTree (entry.second), nullptr);

        root.setProperty (passThroughProperty, passMidiEventsThrough, nullptr);
        return root;
    }

    juce::ValueTree readBlock (const void* data, int sizeInBytes)
    {
        const auto text = readText (data, sizeInBytes);

        // JUCE's parser accepts a text that stops inside the root's start tag or end tag, as
        // the text of a cut-off block may; such a root would empty the collection. A complete
        // document ends with the '>' that closes its root.
        if (! text.trimEnd().endsWithChar ('>') || XmlNesting::mayNestDeeperThan (text, maxElementNesting))
            return {};

        if (auto xml = juce::parseXML (text))
            return juce::ValueTree::fromXml (*xml);

        return {};
    }

    bool listsSamples (const juce::ValueTree& root)
    {
        return root.hasType (rootType);
    }

    bool readPassMidiEventsThrough (const juce::ValueTree& root)
    {
        return root.getProperty (passThroughProperty, false);
    }

    SampleCollection loadSamples (const juce::ValueTree& root, const SampleLoader& load)
    {
        SampleCollection restored;

        for (const auto& child : root)
        {
            if (! child.hasType (sampleType))
                continue;

            try
            {
                if (auto sample = loadSample (child, load))
                {
                    auto id = sample->id;
                    restored.insert_or_assign (std::move (id), std::move (*sample));
                }
            }
            catch (...)
            {
                // This child is dropped; the others are still restored.
            }
        }

        return restored;
    }
}

//==============================================================================
void ZarnMidiPlayerAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    try
    {
        const auto tree = readSamples ([this] (const SampleCollection& collection)
        {
            return SavedState::createTree (collection, getPassMidiEventsThrough());
        });

        if (auto xml = tree.createXml())
            copyXmlToBinary (*xml, destData);
    }
    catch (...)
    {
        // Nothing may reach the host; an empty block restores as no change at all.
        destData.reset();
    }
}

void ZarnMidiPlayerAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    try
    {
        const auto root = SavedState::readBlock (data, sizeInBytes);

        if (! root.isValid())
            return;

        const auto passThrough = SavedState::readPassMidiEventsThrough (root);

        if (! SavedState::listsSamples (root))
        {
            setPassMidiEventsThrough (passThrough);
            return;
        }

        // Every file is read before the processor is touched; the audio thread then sees the
        // old collection or the new one, whole.
        auto restored = SavedState::loadSamples (root, [] (const juce::String& path) { return MidiSample (path); });

        setPassMidiEventsThrough (passThrough);
        replaceSamples (std::move (restored));
    }
    catch (...)
    {
        // Nothing may reach the host.
    }
}
