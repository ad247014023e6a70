#include "Playback.h"

Playback::Playback (MidiSample& sampleToPlay, double startPositionInQuarters) noexcept
    : sample (&sampleToPlay),
      numEvents (sampleToPlay.firstTrack != nullptr ? sampleToPlay.firstTrack->getNumEvents() : 0),
      startPpq (startPositionInQuarters)
{
}

void Playback::emitPlaybackEvent (juce::MidiBuffer& out, const juce::MidiMessage& message, int samplePosition)
{
    out.addEvent (message.getRawData(), message.getRawDataSize(), samplePosition);

    const auto* data = message.getRawData();
    const auto size = message.getRawDataSize();

    if (size >= 3 && (data[0] & 0xf0) == 0x90 && data[2] != 0)
        soundingNotes.noteOn (data[1], (data[0] & 0x0f) + 1);
    else if (size >= 3 && ((data[0] & 0xf0) == 0x80 || (data[0] & 0xf0) == 0x90))
        soundingNotes.noteOff (data[1], (data[0] & 0x0f) + 1);
    else if (size >= 2 && data[0] == 0xff && data[1] == 0x2f)
        active = false;
}

void Playback::emitSoundingNoteOffs (juce::MidiBuffer& out) const
{
    soundingNotes.forEach ([&out] (int note, int channel)
    {
        const juce::uint8 noteOff[] { (juce::uint8) (0x80 | (channel - 1)), (juce::uint8) (note & 0x7f), 0 };
        out.addEvent (noteOff, 3, 0);
    });
}
