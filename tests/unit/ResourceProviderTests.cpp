/*
 * Tests provideResource, which answers a web view's request path with an entry of a zip archive
 * and a MIME type. The first group builds a small archive in memory with a directory entry, stored
 * and deflated entries, names that differ only in case, assorted extensions and one entry with
 * damaged deflate data. It then checks path matching, the mapping of the root to index.html, MIME
 * types by extension, and the handling of data or archives that cannot be read. The second group
 * calls the overload without an archive, which serves the page's real shell and assets, and checks
 * that the shell and every file it references are served.
 */
#include "ResourceProvider.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

namespace
{
    using Resource = juce::WebBrowserComponent::Resource;

    // Copies raw bytes into a std::string so that served data can be compared with the text it was
    // built from.
    std::string toString (const std::vector<std::byte>& bytes)
    {
        return { reinterpret_cast<const char*> (bytes.data()), bytes.size() };
    }

    // A minimal page stored as index.html, which requests for / and /index.html are compared
    // against.
    const std::string shell = "<!doctype html><html lang=\"en\"><head><title>t</title></head>"
                              "<body><div id=\"app\"></div></body></html>";
    const std::string script = "export const answer = 42;\n";
    // 4000 repeated characters plus a 31-character tail, stored at level 9 so that the entry
    // really is deflated and has a block to damage.
    const std::string brokenScript = std::string (4000, 'x') + "console.log ('never inflated');";

    // Builds count lines of word followed by the line's index, giving a longer level-9 entry whose
    // full inflate the tests compare byte for byte.
    std::string longText (const std::string& word, int count)
    {
        std::string text;

        for (int i = 0; i < count; ++i)
            text += word + std::to_string (i) + "\n";

        return text;
    }

    const std::string styleSheet = longText (".row { color: red; } /* row ", 200);
    // Stored as Readme.txt and README.TXT; a lookup that ignores case must return the first of the
    // two for either spelling.
    const std::string firstReadme = "the first of two names that differ only in case";
    const std::string secondReadme = "THE SECOND";

    /** A page archive made in memory, with every kind of entry the provider must cope with. */
    struct TestArchive
    {
        // Adds twelve entries. Level 0 stores an entry uncompressed and level 9 deflates it, so
        // both ways of reading are covered; assets/ is a directory entry with no content.
        TestArchive()
        {
            juce::ZipFile::Builder builder;
            const auto add = [&builder] (const std::string& name, const std::string& content, int level)
            {
                // The MemoryInputStream keeps its own copy of the content (true), and the builder
                // takes ownership of the stream.
                builder.addEntry (new juce::MemoryInputStream (content.data(), content.size(), true),
                                  level, name, juce::Time::getCurrentTime());
            };

            add ("index.html", shell, 9);
            add ("assets/", "", 0);
            add ("assets/main.js", script, 0);
            add ("assets/style.css", styleSheet, 9);
            add ("Readme.txt", firstReadme, 9);
            add ("README.TXT", secondReadme, 9);
            add ("images/photo.jpeg", "jpeg bytes", 0);
            add ("images/photo.JPG", "JPG bytes", 0);
            add ("images/logo.png", "png bytes", 0);
            add ("images/icon.svg", "<svg/>", 0);
            add ("old.htm", "<p>old</p>", 0);
            add ("broken.js", brokenScript, 9);

            // The stream writes into bytes rather than appending (false). The damage is applied
            // only after flush, when bytes holds the finished archive, and only then are the
            // stream and ZipFile opened on it.
            juce::MemoryOutputStream out (bytes, false);
            EXPECT_TRUE (builder.writeToStream (out, nullptr));
            out.flush();
            damageDeflatedData ("broken.js");

            // stream and zip read the block in place; they are declared after bytes, so they are
            // destroyed before it.
            stream = std::make_unique<juce::MemoryInputStream> (bytes, false);
            zip = std::make_unique<juce::ZipFile> (*stream);
        }

        /** Makes the entry's first deflate block invalid, so inflating it fails at once. */
        void damageDeflatedData (const juce::String& entryName)
        {
            // Searches the archive bytes for the entry's name; the first match is the local
            // header's copy, because each local header precedes the central directory.
            auto* data = static_cast<juce::uint8*> (bytes.getData());
            const auto name = entryName.toStdString();
            const std::string all (reinterpret_cast<const char*> (data), bytes.getSize());
            const auto namePosition = all.find (name); // the local header's copy comes first
            ASSERT_NE (namePosition, std::string::npos);

            // A zip local file header is 30 bytes long and ends just before the name. Bytes 8–9
            // hold the compression method and bytes 28–29 the extra-field length, so the entry's
            // data starts right after the name and the extra field.
            const auto header = namePosition - 30;
            ASSERT_EQ (juce::ByteOrder::littleEndianInt (data + header), 0x04034b50u);
            ASSERT_EQ (juce::ByteOrder::littleEndianShort (data + header + 8), 8); // deflated

            const auto extraLength = juce::ByteOrder::littleEndianShort (data + header + 28);
            // Deflate reads its block header from the low bits of this byte; 0x07 sets the
            // last-block bit and a block type of binary 11, which an inflater rejects straight
            // away.
            data[namePosition + name.size() + extraLength] = 0x07; // final block of the reserved type
        }

        juce::MemoryBlock bytes;
        std::unique_ptr<juce::MemoryInputStream> stream;
        std::unique_ptr<juce::ZipFile> zip;
    };

    // One request path with the bytes and MIME type expected back; expectedMimeType is not checked
    // when no file is expected.
    struct RequestCase
    {
        const char* path;
        std::optional<std::string> expectedBytes; // nothing: the provider finds no file
        const char* expectedMimeType;
    };
}

TEST (ResourceProvider, ServesEachRequestPathFromTheArchive)
{
    TestArchive archive;
    ASSERT_EQ (archive.zip->getNumEntries(), 12);

    // A path must start with exactly one slash and is matched without regard to case. A query
    // string is not stripped, so /assets/main.js?v=1 finds nothing. Here .txt and .htm fall back
    // to application/octet-stream, .JPG is treated like .jpeg, and the directory entry assets/ is
    // served as empty octet-stream data.
    const std::vector<RequestCase> cases {
        { "/",                   shell,            "text/html" },
        { "/index.html",         shell,            "text/html" },
        { "/INDEX.HTML",         shell,            "text/html" },
        { "",                    std::nullopt,     "" },
        { "index.html",          std::nullopt,     "" },
        { "//index.html",        std::nullopt,     "" },
        { "/favicon.ico",        std::nullopt,     "" },
        { "/assets/missing.js",  std::nullopt,     "" },
        { "/assets/main.js?v=1", std::nullopt,     "" },
        { "/assets/",            std::string(),    "application/octet-stream" },
        { "/assets/main.js",     script,           "application/javascript" },
        { "/ASSETS/MAIN.JS",     script,           "application/javascript" },
        { "/assets/style.css",   styleSheet,       "text/css" },
        { "/Readme.txt",         firstReadme,      "application/octet-stream" },
        { "/README.TXT",         firstReadme,      "application/octet-stream" },
        { "/images/photo.jpeg",  "jpeg bytes",     "image/jpeg" },
        { "/images/photo.JPG",   "JPG bytes",      "image/jpeg" },
        { "/images/logo.png",    "png bytes",      "image/png" },
        { "/images/icon.svg",    "<svg/>",         "image/svg+xml" },
        { "/old.htm",            "<p>old</p>",     "application/octet-stream" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("path \"") + c.path + "\"");
        const auto resource = provideResource (c.path, *archive.zip);

        // A path that finds no file gives an empty optional, never an empty resource.
        ASSERT_EQ (resource.has_value(), c.expectedBytes.has_value());

        if (resource.has_value())
        {
            EXPECT_EQ (toString (resource->data), *c.expectedBytes);
            EXPECT_EQ (resource->mimeType, juce::String (c.expectedMimeType));
        }
    }
}

TEST (ResourceProvider, ServesAnEntryThatCannotBeInflatedAtItsFullLengthInZeros)
{
    TestArchive archive;

    // Inflating fails, yet the entry is still served under the type of its extension, as zeros at
    // its full uncompressed length: 4000 + 31 = 4031 zero bytes.
    const auto resource = provideResource ("/broken.js", *archive.zip);

    ASSERT_TRUE (resource.has_value());
    EXPECT_EQ (resource->mimeType, "application/javascript");
    EXPECT_EQ (resource->data, std::vector<std::byte> (brokenScript.size(), std::byte { 0 }));

    // The failure leaves the archive as it was.
    const auto next = provideResource ("/assets/style.css", *archive.zip);
    ASSERT_TRUE (next.has_value());
    EXPECT_EQ (toString (next->data), styleSheet);
}

TEST (ResourceProvider, InflatesTheSameEntryAgainForEveryRequest)
{
    TestArchive archive;

    // Two requests for the same deflated entry give equal data, so a read leaves the entry
    // readable again.
    const auto first = provideResource ("/assets/style.css", *archive.zip);
    const auto second = provideResource ("/assets/style.css", *archive.zip);

    ASSERT_TRUE (first.has_value() && second.has_value());
    EXPECT_EQ (first->data, second->data);
    EXPECT_EQ (toString (second->data), styleSheet);
}

TEST (ResourceProvider, FindsNothingInAnArchiveWhoseDirectoryCannotBeRead)
{
    const std::string notAZip = "this is not a zip file, and it has no central directory";
    // A ZipFile over bytes with no central directory lists no entries, so every path, the root
    // included, finds nothing.
    juce::MemoryInputStream stream (notAZip.data(), notAZip.size(), false);
    juce::ZipFile zip (stream);

    for (const auto* path : { "/", "/index.html", "/assets/" })
        EXPECT_FALSE (provideResource (path, zip).has_value()) << path;
}

//==============================================================================
namespace
{
    // The served shell as text, or an empty string if / is not served, so the tests below fail on
    // their own assertions instead of dereferencing an empty optional.
    std::string fetchShell()
    {
        const auto resource = provideResource ("/");
        return resource.has_value() ? toString (resource->data) : std::string();
    }

    /** The request path that the web view makes for a reference in the shell, served from "/". */
    juce::String requestPathFor (const std::string& reference)
    {
        // ./iconoir.css becomes /iconoir.css by dropping the leading dot; absolute references such
        // as /assets/... are used as they stand.
        const juce::String ref (reference);
        return ref.startsWith ("./") ? ref.substring (1) : ref;
    }
}

TEST (PageArchive, ServesTheShellAtTheRoot)
{
    // The served archive must give the same bytes for / and /index.html.
    const auto root = provideResource ("/");
    const auto named = provideResource ("/index.html");

    ASSERT_TRUE (root.has_value());
    ASSERT_TRUE (named.has_value());
    EXPECT_EQ (root->mimeType, "text/html");
    EXPECT_EQ (root->data, named->data);

    const auto html = toString (root->data);
    EXPECT_NE (html.find ("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE (html.find ("<title>Tova Plugin Playground</title>"), std::string::npos);
    EXPECT_NE (html.find ("<div id=\"app\"></div>"), std::string::npos);
}

TEST (PageArchive, ShellNamesTheIconSheetTheScriptAndTheStyleSheetInThatOrder)
{
    const auto html = fetchShell();
    // Captures the tag name and the href or src value of each link or script tag, in document
    // order.
    const std::regex references (R"re(<(link|script)\b[^>]*\b(?:href|src)="([^"]+)")re");

    std::vector<std::string> found;

    for (auto it = std::sregex_iterator (html.begin(), html.end(), references); it != std::sregex_iterator(); ++it)
        found.push_back ((*it)[1].str() + " " + (*it)[2].str());

    ASSERT_EQ (found.size(), 3u) << html;
    EXPECT_EQ (found[0], "link ./iconoir.css");
    // Built asset names carry a varying suffix after index-, so they are matched by pattern rather
    // than by exact name.
    EXPECT_TRUE (std::regex_match (found[1], std::regex (R"(script /assets/index-[A-Za-z0-9_-]+\.js)"))) << found[1];
    EXPECT_TRUE (std::regex_match (found[2], std::regex (R"(link /assets/index-[A-Za-z0-9_-]+\.css)"))) << found[2];
    // The script must load as a module with the crossorigin attribute.
    EXPECT_TRUE (std::regex_search (html, std::regex (R"(<script type="module" crossorigin src="/assets/)")));
}

TEST (PageArchive, ServesEveryFileTheShellNamesWithItsMimeType)
{
    const auto html = fetchShell();
    // This pattern matches href and src on any tag, so an extra reference anywhere would push
    // served above 3.
    const std::regex references (R"re(\b(?:href|src)="([^"]+)")re");
    int served = 0;

    for (auto it = std::sregex_iterator (html.begin(), html.end(), references); it != std::sregex_iterator(); ++it)
    {
        const auto path = requestPathFor ((*it)[1].str());
        SCOPED_TRACE (path.toStdString());

        const auto resource = provideResource (path);
        ASSERT_TRUE (resource.has_value());
        EXPECT_FALSE (resource->data.empty());
        // Every referenced file is either a script or a style sheet, so anything that does not end
        // in .js must be text/css.
        EXPECT_EQ (resource->mimeType, path.endsWith (".js") ? "application/javascript" : "text/css");
        ++served;
    }

    EXPECT_EQ (served, 3);
}

TEST (PageArchive, IconSheetHoldsEveryIconThePageUses)
{
    const auto sheet = provideResource ("/iconoir.css");
    ASSERT_TRUE (sheet.has_value());
    const auto css = toString (sheet->data);

    // Each icon class that the page uses must have a ::before rule in the served sheet.
    for (const auto* icon : { "xmark", "play", "nav-arrow-up", "nav-arrow-down",
                              "mobile-dev-mode", "pen-tablet", "laptop-dev-mode" })
        EXPECT_NE (css.find (std::string (".iconoir-") + icon + "::before"), std::string::npos) << icon;
}
