#include "XmlNesting.h"

#include <algorithm>
#include <limits>

namespace
{
    bool startsWithIgnoringCase (const char* text, const char* end, const char* prefix)
    {
        for (; *prefix != 0; ++text, ++prefix)
            if (text == end || (*text >= 'A' && *text <= 'Z' ? *text - 'A' + 'a' : *text) != *prefix)
                return false;

        return true;
    }

    /** True for a reference that JUCE's parser reads up to its ';' and no further: a predefined
        entity, or a decimal (up to 12 digits) or hexadecimal (up to 8 digits) character
        reference. */
    bool isPlainReference (const char* ampersand, const char* end)
    {
        const auto* p = ampersand + 1;

        for (const auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            if (startsWithIgnoringCase (p, end, name))
                return true;

        if (p == end || *p++ != '#')
            return false;

        const bool hex = p != end && (*p == 'x' || *p == 'X');
        p += hex ? 1 : 0;

        int digits = 0;
        for (; p != end && *p != ';'; ++p, ++digits)
            if (! (hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) *p) >= 0
                       : (*p >= '0' && *p <= '9')))
                return false;

        return p != end && digits >= 1 && digits <= (hex ? 8 : 12);
    }

    /** How deep JUCE's parser would nest the elements of a text, or INT_MAX for a text holding
        markup that this count does not follow: comments, CDATA sections, document types,
        processing instructions and references other than the plain ones. */
    int deepestNesting (const char* text, const char* end)
    {
        constexpr int notFollowed = std::numeric_limits<int>::max();

        while (text != end && juce::CharacterFunctions::isWhitespace (*text))
            ++text;

        const char declarationStart[] = "<?xml";
        if (end - text >= 5 && std::equal (declarationStart, declarationStart + 5, text))
        {
            const char declarationEnd[] = "?>";
            text = std::search (text, end, declarationEnd, declarationEnd + 2);
            text = text == end ? end : text + 2;
        }

        for (const auto* p = text; p != end; ++p)
        {
            if (*p == '&' && ! isPlainReference (p, end))
                return notFollowed;

            if (*p == '<' && p + 1 != end && (p[1] == '!' || p[1] == '?'))
                return notFollowed;
        }

        int depth = 0, deepest = 0;

        for (const auto* p = text; p != end;)
        {
            if (*p++ != '<')
                continue;

            if (p != end && *p == '/')
            {
                depth = std::max (0, depth - 1);
                p = std::find (p, end, '>');
                continue;
            }

            // A start tag, up to its '>' outside quoted values; one ending in "/>" has no children.
            bool hasChildren = true;

            for (char quote = 0; p != end; ++p)
            {
                if (quote != 0)
                {
                    quote = *p == quote ? 0 : quote;
                }
                else if (*p == '"' || *p == '\'')
                {
                    quote = *p;
                }
                else if (*p == '>')
                {
                    hasChildren = p[-1] != '/';
                    break;
                }
            }

            if (hasChildren)
                deepest = std::max (deepest, ++depth);
        }

        return deepest;
    }
}

namespace XmlNesting
{
    bool mayNestDeeperThan (const juce::String& text, int maxNesting)
    {
        const auto* start = text.toRawUTF8();
        const auto* end = start + text.getNumBytesAsUTF8();

        // Every element that the parser builds starts at a '<' of the text, unless a document
        // type declares entities, which could expand into elements again and again.
        const char documentType[] = "<!DOCTYPE";
        if (std::count (start, end, '<') <= (std::ptrdiff_t) maxNesting
             && std::search (start, end, documentType, documentType + 9) == end)
            return false;

        return deepestNesting (start, end) > maxNesting;
    }
}
