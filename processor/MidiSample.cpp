#include "MidiSample.h"

MidiSample::MidiSample (const juce::String& path)
    : filePath (path)
{
    const juce::File file (path);
    juce::FileInputStream stream (file);

    if (stream.openedOk())
        midiFile.readFrom (stream);

    ppq = (juce::int16) midiFile.getTimeFormat();
    pointFirstTrackAtOwnTracks();
}

MidiSample::MidiSample (const MidiSample& other)
    : midiFile (other.midiFile),
      id (other.id),
      filePath (other.filePath),
      triggerNoteNumber (other.triggerNoteNumber),
      isOneShot (other.isOneShot),
      ppq (other.ppq),
      quantize (other.quantize)
{
    pointFirstTrackAtOwnTracks();
}

MidiSample& MidiSample::operator= (const MidiSample& other)
{
    if (this != &other)
    {
        MidiSample copy (other);
        swapWith (copy);
    }
    return *this;
}

MidiSample::MidiSample (MidiSample&& other) noexcept
{
    swapWith (other);
}

MidiSample& MidiSample::operator= (MidiSample&& other) noexcept
{
    if (this != &other)
    {
        MidiSample taken (std::move (other));
        swapWith (taken);
    }
    return *this;
}

MidiSample::~MidiSample() = default;

void MidiSample::swapWith (MidiSample& other) noexcept
{
    // MidiFile's moves hand over the track list without touching the tracks themselves,
    // and a move into an empty MidiFile deletes nothing.
    juce::MidiFile held (std::move (midiFile));
    midiFile = std::move (other.midiFile);
    other.midiFile = std::move (held);

    std::swap (firstTrack, other.firstTrack);
    std::swap (id, other.id);
    std::swap (filePath, other.filePath);
    std::swap (triggerNoteNumber, other.triggerNoteNumber);
    std::swap (isOneShot, other.isOneShot);
    std::swap (ppq, other.ppq);
    std::swap (quantize, other.quantize);
}

bool MidiSample::hasPlayableTrack() const noexcept
{
    return firstTrack != nullptr && firstTrack->getNumEvents() > 0;
}

void MidiSample::pointFirstTrackAtOwnTracks() noexcept
{
    firstTrack = midiFile.getNumTracks() > 0 ? midiFile.getTrack (0) : nullptr;
}
