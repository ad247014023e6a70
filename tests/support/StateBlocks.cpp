/*
 * Writes both header ints little-endian, as JUCE output streams do, then the bytes, then a zero
 * byte not counted in the length.
 */
#include "StateBlocks.h"

juce::MemoryBlock makeStateBlock (const void* text, size_t numBytes)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) numBytes);
    out.write (text, numBytes);
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock makeStateBlock (const juce::String& xmlText)
{
    return makeStateBlock (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
}
