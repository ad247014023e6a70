/*
 * Forwards the web view's report that its page could not be restored to the callback given at
 * construction, if there is one.
 */
#include "EditorWebView.h"

EditorWebView::EditorWebView (const Options& options, std::function<void()> onPageLostIn)
    : juce::WebBrowserComponent (options),
      onPageLost (std::move (onPageLostIn))
{
}

void EditorWebView::pageCouldNotBeRestored()
{
    if (onPageLost != nullptr)
        onPageLost();
}
