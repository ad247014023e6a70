#pragma once

#include <juce_core/juce_core.h>

/** A check made before an XML text goes to JUCE's parser, which recurses once per level of
    element nesting and has no limit of its own.

    It also keeps every document type away from that parser, whose expansion of a document
    type's entities takes time that grows exponentially with the references in an entity. */
namespace XmlNesting
{
    /** True when JUCE's parser could nest the text's elements more than maxNesting deep.
        Counts conservatively: a text with comments, CDATA sections, a document type,
        processing instructions or references other than the predefined entities and
        character references counts as too deep unless it has too few '<' to get there. */
    bool mayNestDeeperThan (const juce::String& text, int maxNesting);
}
