#include "HostState.h"

namespace
{
    /** Both of JUCE's wrappers carry the plug-in's own block inside the host's state as JUCE's
        base64 text of a memory block: VST3 at the start of the component state, inside a
        "VST3PluginState" document; LV2 as the value of the plug-in's state string. */
    struct CarriedText
    {
        juce::String hostText;   // VST3: the component state's text; LV2: the whole state
        int start = 0, end = 0;  // where the base64 text lies in hostText
    };

    CarriedText findCarriedText (const juce::String& format, const juce::MemoryBlock& hostState)
    {
        if (format == "VST3")
        {
            auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
            auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
            const auto text = component != nullptr ? component->getAllSubText() : juce::String();
            return { text, 0, text.length() };
        }

        const auto text = hostState.toString();
        const auto start = text.indexOf (":StateString> \"") + 15;
        return { text, start, text.indexOfChar (start, '"') };
    }
}

/** The plug-in's own state block for this sample list, as a host would have stored it. */
juce::MemoryBlock stateBlockListing (const std::vector<ListedSample>& samples, bool passThrough)
{
    juce::XmlElement root ("MIDI_SAMPLES");
    root.setAttribute ("PASS_MIDI_THROUGH", passThrough ? "1" : "0");

    for (const auto& sample : samples)
    {
        auto* child = root.createNewChildElement ("SAMPLE");
        child->setAttribute ("id", sample.id);
        child->setAttribute ("filePath", sample.file.getFullPathName());
        child->setAttribute ("triggerNoteNumber", sample.triggerNoteNumber);
        child->setAttribute ("isOneShot", sample.isOneShot ? "1" : "0");
        child->setAttribute ("quantize", sample.quantize);
    }

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (root, block);
    return block;
}

/** The plug-in's own block inside a host state. */
juce::MemoryBlock carriedBlock (const juce::String& format, const juce::MemoryBlock& hostState)
{
    const auto carried = findCarriedText (format, hostState);
    juce::MemoryBlock bytes;
    bytes.fromBase64Encoding (carried.hostText.substring (carried.start, carried.end));

    if (format == "VST3" && bytes.getSize() >= 9)   // the wrapper's own data follows the block
        bytes.setSize (9 + (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (bytes.getData(), 4)));

    return bytes;
}

/** A host state of this format with the plug-in's own block replaced. */
juce::MemoryBlock withCarriedBlock (const juce::String& format, const juce::MemoryBlock& hostState,
                                    const juce::MemoryBlock& pluginBlock)
{
    const auto carried = findCarriedText (format, hostState);

    if (format == "VST3")
    {
        juce::MemoryBlock component;
        component.fromBase64Encoding (carried.hostText);
        const auto oldSize = carriedBlock (format, hostState).getSize();

        juce::MemoryBlock replaced (pluginBlock);
        replaced.append (juce::addBytesToPointer (component.getData(), oldSize), component.getSize() - oldSize);

        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        auto* element = xml->getChildByName ("IComponent");
        element->deleteAllTextElements();
        element->addTextElement (replaced.toBase64Encoding());

        juce::MemoryBlock out;
        juce::AudioProcessor::copyXmlToBinary (*xml, out);
        return out;
    }

    const auto text = carried.hostText.replaceSection (carried.start, carried.end - carried.start,
                                                       pluginBlock.toBase64Encoding());
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void restoreSampleList (juce::AudioPluginInstance& plugin, const juce::String& format,
                        const std::vector<ListedSample>& samples, bool passThrough)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto replaced = withCarriedBlock (format, hostState, stateBlockListing (samples, passThrough));
    plugin.setStateInformation (replaced.getData(), (int) replaced.getSize());
}
