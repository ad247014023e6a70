/*
 * Tests makeResult and makeError, which build the reply objects whose JSON text the
 * native-function tests compare. A result has an "ok" property for any value except undefined, so
 * a void value still appears as null, and an "err" property for any error except undefined; "ok"
 * is always written first. The second test shows that the value is stored as the same
 * DynamicObject, not a copy, and that every call builds a new reply object.
 */
#include "Replies.h"
#include "support/NativeFunctionHarness.h"

#include <gtest/gtest.h>

TEST (Replies, LeaveOutOnlyWhatIsUndefinedAndKeepOkBeforeErr)
{
    struct Case
    {
        const char* what;
        juce::var reply;
        const char* expected;
    };

    // The keys b then a are out of alphabetical order, which shows that the JSON text keeps
    // insertion order.
    const auto list = juce::JSON::parse ("[1, \"two\"]");
    const auto object = juce::JSON::parse (R"({"b": 1, "a": 2})");

    const std::vector<Case> cases {
        { "a string value",              makeResult ("done", juce::var::undefined()),                  R"({"ok": "done"})" },
        { "an object value, keys kept in order",
                                         makeResult (object, juce::var::undefined()),                  R"({"ok": {"b": 1, "a": 2}})" },
        { "an array value",              makeResult (list, juce::var::undefined()),                    R"({"ok": [1, "two"]})" },
        { "a void value is kept",        makeResult (juce::var(), juce::var::undefined()),             R"({"ok": null})" },
        { "an error alone",              makeResult (juce::var::undefined(), "No file selected"),     R"({"err": "No file selected"})" },
        { "both, ok first",              makeResult (1, "late"),                                       R"({"ok": 1, "err": "late"})" },
        { "neither",                     makeResult (juce::var::undefined(), juce::var::undefined()), R"({})" },
        { "makeError",                   makeError ("Invalid object parameter"),                      R"({"err": "Invalid object parameter"})" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (toJsonText (c.reply), c.expected) << c.what;

    // makeError gives exactly one property, err, with no ok beside it.
    const auto error = makeError ("x");
    ASSERT_NE (error.getDynamicObject(), nullptr);
    EXPECT_EQ (error.getDynamicObject()->getProperties().size(), 1);
    EXPECT_TRUE (error.getDynamicObject()->hasProperty ("err"));
}

TEST (Replies, HandTheValueOverAsItIsWithoutCopying)
{
    // A var holding an object is reference-counted; the reply's ok must point at the very
    // DynamicObject passed in.
    juce::var value (new juce::DynamicObject());
    const auto reply = makeResult (value, juce::var::undefined());

    EXPECT_EQ (reply["ok"].getDynamicObject(), value.getDynamicObject());
    EXPECT_NE (makeResult (1, juce::var::undefined()).getDynamicObject(),
               makeResult (1, juce::var::undefined()).getDynamicObject()) << "every reply is a new object";
}
