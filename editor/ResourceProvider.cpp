/*
 * Answers web view requests by turning the path into an entry name, finding it in a ZIP read from
 * the linked-in bytes, reading the whole entry and choosing a MIME type from the name's ending.
 * The archive is a function-local static, built on the first call and reused by every later one;
 * the two-argument provideResource serves from any archive passed in.
 */
#include "ResourceProvider.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

namespace
{
    /** The page archive over the plug-in's own bytes, read in place. */
    struct PageArchive
    {
        // Declared before zip, so it is built first; false makes it read the bytes in place
        // without copying them.
        juce::MemoryInputStream stream { pageArchiveData, pageArchiveSize, false };
        juce::ZipFile zip { stream };
    };

    juce::ZipFile& getPageArchive()
    {
        static PageArchive archive; // made once, on the first request, even if threads race
        return archive.zip;
    }

    juce::String getEntryNameForPath (const juce::String& path)
    {
        if (path == "/")
            return "index.html";

        // "/js/app.js" gives "js/app.js"; a path without any "/" gives an empty name.
        return path.fromFirstOccurrenceOf ("/", false, false);
    }

    juce::String getMimeTypeForName (const juce::String& name)
    {
        struct EndingAndType
        {
            const char* ending;
            const char* mimeType;
        };

        static constexpr std::array<EndingAndType, 7> types { {
            { ".html", "text/html" },
            { ".js",   "application/javascript" },
            { ".css",  "text/css" },
            { ".png",  "image/png" },
            { ".jpg",  "image/jpeg" },
            { ".jpeg", "image/jpeg" },
            { ".svg",  "image/svg+xml" },
        } };

        // The first matching ending wins, ignoring case, so "LOGO.PNG" is served as "image/png".
        for (const auto& type : types)
            if (name.endsWithIgnoreCase (type.ending))
                return type.mimeType;

        return "application/octet-stream";
    }

    /** The entry's bytes at their full length; whatever cannot be read stays zero. */
    std::vector<std::byte> readWholeEntry (juce::ZipFile& archive, const juce::ZipFile::ZipEntry& entry)
    {
        std::unique_ptr<juce::InputStream> stream (archive.createStreamForEntry (entry));

        // The stream's length when it opened, else the entry's stated size; a negative length
        // becomes an empty buffer.
        const auto totalLength = stream != nullptr ? stream->getTotalLength() : entry.uncompressedSize;
        std::vector<std::byte> data ((size_t) std::max ((juce::int64) 0, totalLength), std::byte { 0 });

        if (stream == nullptr)
            return data;

        stream->setPosition (0);

        for (size_t filled = 0; filled < data.size();)
        {
            // read takes an int, so a very large entry is read in chunks of at most the int
            // maximum.
            const auto wanted = (int) std::min (data.size() - filled, (size_t) std::numeric_limits<int>::max());
            const auto numRead = stream->read (data.data() + filled, wanted);

            // A short or failed read ends the loop, leaving the rest of the buffer zero.
            if (numRead <= 0)
                break;

            filled += (size_t) numRead;
        }

        return data;
    }
}

std::optional<juce::WebBrowserComponent::Resource> provideResource (const juce::String& path,
                                                                    juce::ZipFile& archive)
{
    const auto name = getEntryNameForPath (path);
    // true matches the name ignoring case.
    const auto* entry = archive.getEntry (name, true);

    if (entry == nullptr)
        return std::nullopt;

    return juce::WebBrowserComponent::Resource { readWholeEntry (archive, *entry), getMimeTypeForName (name) };
}

std::optional<juce::WebBrowserComponent::Resource> provideResource (const juce::String& path)
{
    return provideResource (path, getPageArchive());
}
