#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "ResourceProvider.h"

ZarnMidiPlayerAudioProcessorEditor::ZarnMidiPlayerAudioProcessorEditor (ZarnMidiPlayerAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      versionText (makeVersionText()),
      processorRef (p),
      nativeFunctions (p, versionText, [this] (int width, int height) { setSize (width, height); })
{
    startTimer (500);
    setResizable (true, true);
    setSize (800, 600);
}

ZarnMidiPlayerAudioProcessorEditor::~ZarnMidiPlayerAudioProcessorEditor()
{
    webView.reset();
}

juce::String ZarnMidiPlayerAudioProcessorEditor::makeVersionText()
{
    return juce::String ("v") + JucePlugin_VersionString + "\nBuilt at: " + __DATE__ + " " + __TIME__;
}

void ZarnMidiPlayerAudioProcessorEditor::parentHierarchyChanged()
{
    createWebViewOnceShown();
}

void ZarnMidiPlayerAudioProcessorEditor::createWebViewOnceShown()
{
    if (webView != nullptr || getPeer() == nullptr)
        return;

    auto options = juce::WebBrowserComponent::Options {}
                       .withNativeIntegrationEnabled();
    options = nativeFunctions.withNativeFunctions (std::move (options))
                  .withResourceProvider ([] (const juce::String& path) { return provideResource (path); });

    webView = std::make_unique<juce::WebBrowserComponent> (options);
    addAndMakeVisible (*webView);

    // Keep JUCE's corner resizer above the page.
    if (resizableCorner != nullptr)
        resizableCorner->toFront (false);

    resized();
    webView->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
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
    if (webView != nullptr && webView->isVisible())
        webView->emitEventIfBrowserIsVisible ("logToJs", makeStatusPayload());
}
