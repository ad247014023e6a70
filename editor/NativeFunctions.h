#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

class ZarnMidiPlayerAudioProcessor;

/** The six functions that the page calls through the web view, and the full plug-in state
    that most of them reply with.

    Each function checks its arguments in a fixed order, changes the processor only through its
    thread-safe operations, and calls the completion once with a reply made by makeResult or
    makeError. No exception leaves a function: one that nothing else catches is turned into an
    "err" reply, unless a reply has already been handed to the completion.

    They run on the message thread. The editor owns one of these and registers the functions
    with withNativeFunctions().
*/
class NativeFunctions
{
public:
    using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;

    /** versionText is the text every state reply carries; resizeEditor sets the editor's width
        and height for "setPluginState". */
    NativeFunctions (ZarnMidiPlayerAudioProcessor& processor,
                     juce::String versionText,
                     std::function<void (int, int)> resizeEditor);

    /** Adds "selectFile", "setMidiSample", "getMidiSamples", "removeMidiSample",
        "movePlaybacksBy" and "setPluginState", in that order. */
    juce::WebBrowserComponent::Options withNativeFunctions (juce::WebBrowserComponent::Options options);

    //==============================================================================
    /** Shows a modal open dialog for "*.mid" titled by the first argument; replies with the
        chosen file's FileInfo, "No file selected" or "File not found or invalid". */
    void selectFile (const juce::Array<juce::var>& args, Completion completion);

    /** Loads the file that {"id", "filePath", "triggerNoteNumber", "quantize", "isOneShot"}
        names and stores it under its id; replies with the full state. */
    void setMidiSample (const juce::Array<juce::var>& args, Completion completion);

    /** Brings into the collection every sample that a restore remembered and whose file can
        now be read, then replies with the full state; ignores its arguments. */
    void getMidiSamples (const juce::Array<juce::var>& args, Completion completion);

    /** Erases the sample {"id"} names, if there is one; replies with the full state. */
    void removeMidiSample (const juce::Array<juce::var>& args, Completion completion);

    /** Shifts every running playback by {"beats"} of the time signature; replies {"ok": {}}. */
    void movePlaybacksBy (const juce::Array<juce::var>& args, Completion completion);

    /** Sets {"passMidiEventsThrough"} and/or resizes the editor to {"width", "height"};
        replies with the full state. */
    void setPluginState (const juce::Array<juce::var>& args, Completion completion);

    //==============================================================================
    /** {"ok": {"versionText", "passMidiEventsThrough", "samples"}} with one
        {"id", "filePath", "triggerNoteNumber", "isOneShot", "ppq", "quantize", "numEvents",
        "endTime"} per sample in id order; an "err" reply when it cannot be built. */
    juce::var makeStateReply() const;

    /** The file dialog's title: the first argument as text, or empty without arguments. */
    static juce::String getDialogTitle (const juce::Array<juce::var>& args);

    /** The reply of "selectFile" once the dialog has closed. */
    static juce::var makeFileSelectionReply (bool fileWasChosen, const juce::File& chosenFile);

private:
    ZarnMidiPlayerAudioProcessor& processor;
    const juce::String versionText;
    const std::function<void (int, int)> resizeEditor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NativeFunctions)
};
