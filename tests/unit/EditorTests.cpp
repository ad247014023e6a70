/*
 * Checks the plugin editor without ever showing it. The first test covers its starting size and
 * resizability, that no web view exists yet, and that it keeps the processor it was given. The
 * second matches the version text against a pattern. The third checks that the status payload
 * holds the processor's own debug-info object under a "processor" key.
 */
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <regex>

// These run without a window: the web view is made only once the editor is shown.

TEST (Editor, OpensAt800By600WithoutMakingAWebViewUntilShown)
{
    ZarnMidiPlayerAudioProcessor processor;
    ZarnMidiPlayerAudioProcessorEditor editor (processor);

    EXPECT_EQ (editor.getWidth(), 800);
    EXPECT_EQ (editor.getHeight(), 600);
    EXPECT_TRUE (editor.isResizable());
    EXPECT_EQ (editor.getWebView(), nullptr);
    EXPECT_EQ (&editor.processorRef, &processor);
}

TEST (Editor, VersionTextNamesTheVersionAndTheBuildTimeOnTwoLines)
{
    const auto text = ZarnMidiPlayerAudioProcessorEditor::makeVersionText();

    // Equal first and last newline positions allow at most one newline, and the regex then
    // requires exactly one.
    EXPECT_EQ (text.indexOfChar ('\n'), text.lastIndexOfChar ('\n'));
    EXPECT_TRUE (std::regex_match (text.toStdString(),
                                   std::regex ("v1\\.0\\.0\nBuilt at: (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-5][0-9]")))
        << text;
    EXPECT_FALSE (text.contains ("Debug"));
}

TEST (Editor, StatusPayloadCarriesTheProcessorsOwnStatusObject)
{
    ZarnMidiPlayerAudioProcessor processor;
    ZarnMidiPlayerAudioProcessorEditor editor (processor);

    const auto first = editor.makeStatusPayload();
    EXPECT_EQ (juce::JSON::toString (first, true), R"({"processor": {}})");
    // The pointer comparison proves the payload shares the processor's object instead of holding a
    // copy.
    EXPECT_EQ (first["processor"].getDynamicObject(), processor.debugInfo.getDynamicObject());

    // Two ticks with no block between them send the same text.
    EXPECT_EQ (juce::JSON::toString (editor.makeStatusPayload(), true), juce::JSON::toString (first, true));
}
