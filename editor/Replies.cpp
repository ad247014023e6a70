/*
 * Builds the reply envelope, adding "ok" and "err" only for arguments that are not undefined;
 * makeError passes undefined as the value.
 */
#include "Replies.h"

juce::var makeResult (const juce::var& value, const juce::var& error)
{
    juce::var reply (new juce::DynamicObject());
    auto* object = reply.getDynamicObject();

    if (! value.isUndefined())
        object->setProperty ("ok", value);

    if (! error.isUndefined())
        object->setProperty ("err", error);

    return reply;
}

juce::var makeError (const juce::var& message)
{
    return makeResult (juce::var::undefined(), message);
}
