#pragma once

#include <cstddef>

namespace Utf8
{
    /** Strict UTF-8: complete sequences only, no overlong forms, no surrogates, nothing above
        U+10FFFF. JUCE's String copies UTF-8 bytes into a buffer sized for the characters it
        decodes from them, so text from outside must pass this before it becomes a String. */
    bool isWellFormed (const void* data, size_t size) noexcept;
}
