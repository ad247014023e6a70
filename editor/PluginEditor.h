#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "EditorWebView.h"
#include "NativeFunctions.h"

class ZarnMidiPlayerAudioProcessor;

/** The plug-in's editor: a web view that fills the window and shows the page served from
    the archive inside the plug-in, wired to the processor through six native functions and
    a status event sent every 500 ms.

    The web view is made when the editor first gets a window. On Linux JUCE's web view starts
    its WebKit child process as it is constructed, which fails without a display, and hosts
    (and JUCE's own LV2 build step) may construct an editor that is never shown.
*/
class ZarnMidiPlayerAudioProcessorEditor : public juce::AudioProcessorEditor,
                                           private juce::Timer
{
public:
    explicit ZarnMidiPlayerAudioProcessorEditor (ZarnMidiPlayerAudioProcessor&);
    ~ZarnMidiPlayerAudioProcessorEditor() override;

    void resized() override;

    /** The full plug-in state, as every state reply carries it. */
    juce::var makeStateReply() const;

    /** The payload of one "logToJs" event: {"processor": the status object}. */
    juce::var makeStatusPayload() const;

    /** The web view, or null while the editor has not been given a window yet, when the
        system has no web view library to show it with, or once the page has been lost. */
    juce::WebBrowserComponent* getWebView() const noexcept   { return webView.get(); }

    /** True when the editor has a window but no web view could be made, and it shows
        `missingWebViewMessage` instead of the page. */
    bool isShowingMissingWebViewMessage() const noexcept     { return message == &missingWebViewMessage; }

    /** True when the page stopped working and the web view could not bring it back, and the
        editor shows `pageLostMessage` instead. */
    bool isShowingPageLostMessage() const noexcept           { return message == &pageLostMessage; }

    void paint (juce::Graphics&) override;

    /** What the editor draws when the system cannot show the page, and when the page
        stopped working and could not be brought back. */
    static const juce::String missingWebViewMessage, pageLostMessage;
    static const juce::Colour backgroundColour, messageColour;

    /** "v1.0.0\nBuilt at: " followed by the date and time this editor was compiled. */
    static juce::String makeVersionText();

    const juce::String versionText;
    ZarnMidiPlayerAudioProcessor& processorRef;

private:
    void timerCallback() override;
    void parentHierarchyChanged() override;
    void createWebViewOnceShown();
    void showMessageInsteadOfThePage (const juce::String& messageToShow);

    NativeFunctions nativeFunctions;
    std::unique_ptr<EditorWebView> webView;

    // The message drawn instead of the page; null while there is none.
    const juce::String* message = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZarnMidiPlayerAudioProcessorEditor)
};
