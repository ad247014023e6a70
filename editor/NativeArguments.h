#pragma once

#include <juce_core/juce_core.h>

/** The checks that the native functions apply to what the page passes them. */
namespace NativeArguments
{
    /** The object that a native function takes as its first argument. The argument must be an
        object var ("Parameter must be an object"; a missing argument is void and fails here) that
        holds a juce::DynamicObject ("Invalid object parameter"; an array fails here). */
    class ObjectArgument
    {
    public:
        explicit ObjectArgument (const juce::Array<juce::var>& arguments);

        bool isValid() const noexcept                   { return object != nullptr; }

        /** The message of the check that failed; empty when the argument is valid. */
        const juce::String& getFailure() const noexcept { return failure; }

        /** The property's value; a missing property and JSON null both read as void. */
        juce::var operator[] (const juce::Identifier& name) const;

    private:
        juce::var argument;
        juce::DynamicObject* object = nullptr;
        juce::String failure;
    };

    /** True for an int or a double var only: a 64-bit integer, a bool and a numeric string are
        not numbers here. */
    bool isNumber (const juce::var& value) noexcept;

    /** An int unchanged; a double truncated toward zero, limited to the range of int. */
    int toIntTowardZero (const juce::var& number) noexcept;
}
