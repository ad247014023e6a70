/*
 * The editor builds its web view only once it has a window: parentHierarchyChanged calls
 * createWebViewOnceShown, which waits for a peer, then passes the native functions and the
 * archive-backed resource provider into the options and loads the provider's root. When those
 * options are unsupported, or the page is lost, the web view is dropped and paint draws one of two
 * static messages instead. A 500 ms timer sends the processor's status to the page while the web
 * view is visible.
 */
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "ResourceProvider.h"

const juce::String ZarnMidiPlayerAudioProcessorEditor::missingWebViewMessage =
    "The editor cannot be shown: WebKitGTK was not found on this system.\n"
    "Install the package libwebkit2gtk-4.1-0 (Debian, Ubuntu) and open the editor again.\n"
    "The plug-in keeps playing meanwhile.";
const juce::String ZarnMidiPlayerAudioProcessorEditor::pageLostMessage =
    "The editor's page stopped working and could not be brought back.\n"
    "Close the editor and open it again.\n"
    "The plug-in keeps playing meanwhile.";
const juce::Colour ZarnMidiPlayerAudioProcessorEditor::backgroundColour { 0xff2f2f30 };
const juce::Colour ZarnMidiPlayerAudioProcessorEditor::messageColour    { 0xfff2c14e };

ZarnMidiPlayerAudioProcessorEditor::ZarnMidiPlayerAudioProcessorEditor (ZarnMidiPlayerAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      versionText (makeVersionText()),
      processorRef (p),
      nativeFunctions (p, versionText, [this] (int width, int height) { setSize (width, height); })
{
    // Started before any web view exists; timerCallback checks for null, so early ticks do
    // nothing.
    startTimer (500);
    setResizable (true, true);
    // This triggers resized, which does nothing yet because webView is still null.
    setSize (800, 600);
}

ZarnMidiPlayerAudioProcessorEditor::~ZarnMidiPlayerAudioProcessorEditor()
{
    // Deletes the web view in the destructor body, while every member and base of the editor is
    // still alive.
    webView.reset();
}

juce::String ZarnMidiPlayerAudioProcessorEditor::makeVersionText()
{
    return juce::String ("v") + JucePlugin_VersionString + "\nBuilt at: " + __DATE__ + " " + __TIME__;
}

void ZarnMidiPlayerAudioProcessorEditor::parentHierarchyChanged()
{
    // Runs on every change of parent; the guard in createWebViewOnceShown turns repeats into
    // no-ops.
    createWebViewOnceShown();
}

void ZarnMidiPlayerAudioProcessorEditor::createWebViewOnceShown()
{
    // A shown message also stops the retry, so a missing library or a lost page is never retried
    // while this editor lives.
    if (webView != nullptr || message != nullptr || getPeer() == nullptr)
        return;

    auto options = juce::WebBrowserComponent::Options {}
                       .withNativeIntegrationEnabled();
    options = nativeFunctions.withNativeFunctions (std::move (options))
                  .withResourceProvider ([] (const juce::String& path) { return provideResource (path); });

    // On Linux the system may lack WebKitGTK, and the web view would stay blank.
    if (! juce::WebBrowserComponent::areOptionsSupported (options))
    {
        showMessageInsteadOfThePage (missingWebViewMessage);
        return;
    }

    // The web view tells from inside its own call, so it is deleted only afterwards.
    webView = std::make_unique<EditorWebView> (options, [safeThis = juce::Component::SafePointer (this)]
    {
        // Deferred because the callback fires from inside the web view's own call; the SafePointer
        // skips it if the editor is gone by then.
        juce::MessageManager::callAsync ([safeThis]
        {
            if (safeThis != nullptr)
                safeThis->showMessageInsteadOfThePage (pageLostMessage);
        });
    });
    addAndMakeVisible (*webView);

    // Keep JUCE's corner resizer above the page.
    if (resizableCorner != nullptr)
        resizableCorner->toFront (false);

    // setSize ran before the view existed, so it is sized to the editor here.
    resized();
    webView->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
}

void ZarnMidiPlayerAudioProcessorEditor::showMessageInsteadOfThePage (const juce::String& messageToShow)
{
    webView.reset();
    // Points at one of the static strings, so the isShowing queries compare addresses.
    message = &messageToShow;
    repaint();
}

void ZarnMidiPlayerAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);

    if (message != nullptr)
    {
        g.setColour (messageColour);
        g.setFont (juce::FontOptions (20.0f));
        // Wraps onto at most 6 lines inside the bounds, inset by 40 pixels on each side.
        g.drawFittedText (*message, getLocalBounds().reduced (40), juce::Justification::centred, 6);
    }
}

void ZarnMidiPlayerAudioProcessorEditor::resized()
{
    if (webView != nullptr)
        webView->setBounds (0, 0, getWidth(), getHeight());
}

juce::var ZarnMidiPlayerAudioProcessorEditor::makeStateReply() const
{
    return nativeFunctions.makeStateReply();
}

juce::var ZarnMidiPlayerAudioProcessorEditor::makeStatusPayload() const
{
    juce::var payload (new juce::DynamicObject());
    payload.getDynamicObject()->setProperty ("processor", processorRef.getStatus());
    return payload;
}

void ZarnMidiPlayerAudioProcessorEditor::timerCallback()
{
    // Skips the event while there is no page or it is hidden.
    if (webView != nullptr && webView->isVisible())
        webView->emitEventIfBrowserIsVisible ("logToJs", makeStatusPayload());
}
