/*
 * Implements the argument checks: ObjectArgument judges the first argument once, at construction,
 * and keeps the failure message; the number helpers accept int and double vars and convert them to
 * int.
 */
#include "NativeArguments.h"

namespace NativeArguments
{
    ObjectArgument::ObjectArgument (const juce::Array<juce::var>& arguments)
        : argument (arguments.isEmpty() ? juce::var() : arguments.getReference (0))
    {
        if (! argument.isObject())
            failure = "Parameter must be an object";
        else if ((object = argument.getDynamicObject()) == nullptr)
            failure = "Invalid object parameter";
    }

    juce::var ObjectArgument::operator[] (const juce::Identifier& name) const
    {
        jassert (isValid());
        // An invalid argument has no object, so where jassert is compiled out every property reads
        // as void.
        return object != nullptr ? object->getProperty (name) : juce::var();
    }

    bool isNumber (const juce::var& value) noexcept
    {
        return value.isInt() || value.isDouble();
    }

    int toIntTowardZero (const juce::var& number) noexcept
    {
        // Anything but a double goes through var's int conversion as it stands.
        if (! number.isDouble())
            return static_cast<int> (number);

        const auto value = static_cast<double> (number);

        // NaN has no nearest int, so it reads as 0.
        if (std::isnan (value))
            return 0;

        // Out of range, a conversion to int is undefined; the nearest int stands in.
        constexpr auto lowest  = (double) std::numeric_limits<int>::min();
        constexpr auto highest = (double) std::numeric_limits<int>::max();
        // Truncation comes before the limit: -2.7 gives -2, and 3e10 is held at 2147483647.
        return static_cast<int> (juce::jlimit (lowest, highest, std::trunc (value)));
    }
}
