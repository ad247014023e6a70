#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <cstddef>
#include <optional>

/** The page archive: a ZIP of the built web page, made by the build and linked into the plug-in. */
extern const unsigned char pageArchiveData[];
extern const std::size_t pageArchiveSize;

/** Serves the web view's requests from the page archive built into the plug-in.

    "/" is the page's shell, "index.html"; any other path names the entry after its first "/".
    Names are matched ignoring case, the first matching entry wins, and the MIME type follows
    the name's ending. Returns nothing when the archive holds no such entry.

    The archive is opened on the first request and stays open, shared by every editor, until
    the plug-in is unloaded. Call it on the message thread, as the web view does.
*/
std::optional<juce::WebBrowserComponent::Resource> provideResource (const juce::String& path);

/** The same, served from the given archive. */
std::optional<juce::WebBrowserComponent::Resource> provideResource (const juce::String& path,
                                                                    juce::ZipFile& archive);
