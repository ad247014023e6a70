#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

/** The editor's web view: JUCE's, which also tells when its page has stopped working and
    could not be brought back. The web view restarts a crashed or hung page by itself a few
    times; past that, `onPageLost` is called on the message thread, after which the web view
    shows nothing.
*/
class EditorWebView final : public juce::WebBrowserComponent
{
public:
    EditorWebView (const Options& options, std::function<void()> onPageLost);

    void pageCouldNotBeRestored() override;

private:
    std::function<void()> onPageLost;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorWebView)
};
