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

    /** Works for a MidiSample and a RememberedSample alike, so that both are written the same. */
    template <typename Sample>
    juce::ValueTree createSampleTree (const Sample& sample)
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

    /** The five values of a "SAMPLE" element, each missing attribute at its default. */
    RememberedSample readEntry (const juce::ValueTree& child)
    {
        RememberedSample entry;
        entry.id = child.getProperty (idProperty).toString();
        entry.filePath = child.getProperty (filePathProperty).toString();
        entry.triggerNoteNumber = child.getProperty (triggerNoteNumberProperty, missingTriggerNoteNumber);
        entry.isOneShot = child.getProperty (isOneShotProperty, missingIsOneShot);
        entry.quantize = child.getProperty (quantizeProperty, missingQuantize);
        return entry;
    }

    MidiSample loadMidiFile (const juce::String& filePath)
    {
        return MidiSample (filePath);
    }

    /** The sample of the entry, or nothing when its file is gone or yields no events. */
    std::optional<MidiSample> loadSample (const RememberedSample& entry, const SavedState::SampleLoader& load)
    {
        if (! juce::File (entry.filePath).exists())
            return std::nullopt;

        auto sample = load (entry.filePath);

        if (! sample.hasPlayableTrack())
            return std::nullopt;

        sample.id = entry.id;
        sample.triggerNoteNumber = entry.triggerNoteNumber;
        sample.isOneShot = entry.isOneShot;
        sample.quantize = entry.quantize;
        return sample;
    }
}

namespace SavedState
{
    juce::ValueTree createTree (const SampleCollection& samples, const RememberedSamples& remembered,
                                bool passMidiEventsThrough)
    {
        juce::ValueTree root (rootType);

        // Both maps are in identifier order: merge them. Where both hold an id, the
        // collection's entry is written and the remembered one passed over.
        auto sample = samples.begin();
        auto entry = remembered.begin();

        while (sample != samples.end() || entry != remembered.end())
        {
            const auto sampleComesFirst = entry == remembered.end()
                                          || (sample != samples.end() && ! (entry->first < sample->first));

            if (! sampleComesFirst)
            {
                root.appendChild (createSampleTree ((entry++)->second), nullptr);
                continue;
            }

            if (entry != remembered.end() && entry->first == sample->first)
                ++entry;

            root.appendChild (createSampleTree ((sample++)->second), nullptr);
        }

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

    RestoredSamples loadSamples (const juce::ValueTree& root, const SampleLoader& load)
    {
        RestoredSamples restored;

        for (const auto& child : root)
        {
            if (! child.hasType (sampleType))
                continue;

            try
            {
                auto entry = readEntry (child);

                if (entry.id.isEmpty() || entry.filePath.isEmpty())
                    continue;

                std::optional<MidiSample> sample;

                try
                {
                    sample = loadSample (entry, load);
                }
                catch (...)
                {
                    // Kept as a file that could not be read.
                }

                auto id = entry.id;

                if (sample.has_value())
                    restored.samples.insert_or_assign (std::move (id), std::move (*sample));
                else
                    restored.remembered.insert_or_assign (std::move (id), std::move (entry));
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
        const auto tree = readSamplesAndRemembered ([this] (const SampleCollection& collection, const RememberedSamples& remembered)
        {
            return SavedState::createTree (collection, remembered, getPassMidiEventsThrough());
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
        auto restored = SavedState::loadSamples (root, loadMidiFile);

        setPassMidiEventsThrough (passThrough);
        replaceSamples (std::move (restored.samples), std::move (restored.remembered));
    }
    catch (...)
    {
        // Nothing may reach the host.
    }
}

void ZarnMidiPlayerAudioProcessor::retryRememberedSamples()
{
    try
    {
        // A copy, so that the files are read without holding up the other writers.
        const auto remembered = readSamplesAndRemembered ([] (const SampleCollection&, const RememberedSamples& entries)
        {
            return entries;
        });

        for (const auto& [id, entry] : remembered)
        {
            try
            {
                if (auto sample = loadSample (entry, loadMidiFile))
                    storeRememberedSample (std::move (*sample), entry);
            }
            catch (...)
            {
                // Still remembered, and tried again next time.
            }
        }
    }
    catch (...)
    {
        // No copy could be made: the remembered samples stay as they are until the next try.
    }
}
