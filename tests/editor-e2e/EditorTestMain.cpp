#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// JUCE's web view on Linux runs WebKit in a child process. A standalone program is
// re-executed for it with this argument; a plug-in's child loads the plug-in library
// instead, which cannot be done with an executable. This test program is a small
// standalone host, so it answers the child's call itself.
extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);

int main (int argc, char** argv)
{
    if (argc >= 2 && juce::String (argv[1]) == "--juce-gtkwebkitfork-child")
        return juce_gtkWebkitMain (argc, argv);

    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

    ::testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
