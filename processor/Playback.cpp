#include "Playback.h"
#include "MidiBytes.h"

Playback::Playback (MidiSample& sampleToPlay, double startPositionInQuarters) noexcept
    : sample (&sampleToPlay),
      numEvents (sampleToPlay.firstTrack != nullptr ? sampleToPlay.firstTrack->getNumEvents() : 0),
      startPpq (startPositionInQuarters)
{
}

void Playback::emitPlaybackEvent (juce::MidiBuffer& out, const juce::MidiMessage& message, int samplePosition)
{
    const auto* data = message.getRawData();
    const auto size = message.getRawDataSize();
    const auto isChannelMessage = MidiBytes::isChannelMessage (data, size);

    // A damaged file can hold channel messages whose data bytes are not 7-bit: a host would
    // read such a byte as a new status. They are not sent.
    if (isChannelMessage)
        for (int i = 1; i < size; ++i)
            if (data[i] >= 0x80)
                return;

    out.addEvent (data, size, samplePosition);

    if (size < 2)
        return;

    if (isChannelMessage)
    {
        const auto channel = (data[0] & 0x0f) + 1;
        channelsUsed = (std::uint16_t) (channelsUsed | (1u << (channel - 1)));

        if (MidiBytes::isNoteOn (data, size))
            soundingNotes.noteOn (data[1], channel);
        else if (MidiBytes::isNoteOff (data, size))
            soundingNotes.noteOff (data[1], channel);
    }
    else if (data[0] == 0xff && data[1] == 0x2f)
    {
        active = false;
    }
}

void Playback::emitSoundingNoteOffs (juce::MidiBuffer& out) const
{
    soundingNotes.forEach ([&out] (int note, int channel)
    {
        const juce::uint8 noteOff[] { (juce::uint8) (0x80 | (channel - 1)), (juce::uint8) (note & 0x7f), 0 };
        out.addEvent (noteOff, 3, 0);
    });
}

void Playback::switchOffSoundingNotes (juce::MidiBuffer& out)
{
    emitSoundingNoteOffs (out);
    soundingNotes.clear();
}
