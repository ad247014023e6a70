/*
 * End-to-end tests that put the processor's editor in a real desktop window and drive its web view
 * from outside. evaluateUntil runs a page script again and again through the message loop until
 * the result passes a predicate. This lets the tests wait for the page's start-up exchange with
 * the processor and for the status events it receives later. runOneBlockWithNoteOn feeds the
 * processor one block from a stopped transport, so the audio side has something to report. The
 * tests also cover a machine where the web view library cannot load, and a web view child process
 * that is killed while the editor is open.
 */
#include "MidiFixtures.h"
#include "MessageLoop.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "WebViewProcesses.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <csignal>
#include <dlfcn.h>
#include <unistd.h>

namespace
{
    // Installed as the Xlib error handler, so an X error is swallowed instead of reaching Xlib's
    // default handler, which ends the process.
    int ignoreXError (Display*, XErrorEvent*)   { return 0; }
    juce::String screenshotPath()
    {
        // When the variable is unset the value is empty, and takeScreenshot then does nothing.
        return juce::SystemStats::getEnvironmentVariable ("ZARN_SCREENSHOT", {});
    }


    /** Evaluates the script in the page, again and again, until accept() takes the result. */
    juce::var evaluateUntil (juce::WebBrowserComponent& webView, const juce::String& script,
                             std::function<bool (const juce::var&)> accept, int timeoutMs)
    {
        juce::var last;
        bool pending = false, accepted = false;

        MessageLoop::runUntil ([&]
        {
            // Only one evaluation is in flight at a time; the next one starts on the first poll
            // after the previous callback has cleared pending.
            if (! pending)
            {
                pending = true;
                webView.evaluateJavascript (script, [&] (juce::WebBrowserComponent::EvaluationResult result)
                {
                    pending = false;
                    // A failed evaluation gives no result, so last keeps its old value and pending
                    // is false; the script simply runs again.
                    if (const auto* value = result.getResult())
                    {
                        last = *value;
                        accepted = accept (last);
                    }
                });
            }
            return accepted;
        }, timeoutMs);

        // Let a late callback land while `last` still exists.
        MessageLoop::runUntil ([&] { return ! pending; }, 30000);
        // After a timeout this is the last result seen, or a void var if none arrived, so callers
        // check the value themselves.
        return last;
    }

    /** This process's web-view child; 0 when there is none. */
    pid_t findWebViewChild()
    {
        const auto children = WebViewProcesses::childrenOf (getpid());
        // With several children, the first one listed is taken.
        return children.empty() ? 0 : children.front();
    }

    juce::String waitForVersionText (juce::WebBrowserComponent& webView)
    {
        // Waits up to 60 s for the page text to contain "Built at:", and returns whatever text was
        // read last.
        return evaluateUntil (webView, "document.body ? document.body.innerText : ''",
                              [] (const juce::var& v) { return v.toString().contains ("Built at:"); },
                              60000).toString();
    }

    void takeScreenshot (const juce::String& path)
    {
        if (path.isEmpty())
            return;
        juce::File (path).getParentDirectory().createDirectory();
        juce::ChildProcess import;
        // Captures the whole root window with an external import command; if that command cannot
        // start, no screenshot is taken and the test goes on.
        if (import.start (juce::StringArray { "import", "-window", "root", path }))
            import.waitForProcessToFinish (20000);
    }

    void runOneBlockWithNoteOn (ZarnMidiPlayerAudioProcessor& processor, int noteNumber)
    {
        // A transport stopped at 120 bpm in 4/4, so the block carries a position but does not
        // play.
        struct StoppedPlayHead final : juce::AudioPlayHead
        {
            juce::Optional<PositionInfo> getPosition() const override
            {
                PositionInfo info;
                info.setTimeSignature (TimeSignature { 4, 4 });
                info.setBpm (120.0);
                info.setIsPlaying (false);
                return info;
            }
        } playHead;

        // No input or output channels and 256 samples at 48 kHz, matching the empty audio buffer
        // below.
        processor.setPlayConfigDetails (0, 0, 48000.0, 256);
        processor.setPlayHead (&playHead);
        juce::AudioBuffer<float> audio (0, 256);
        juce::MidiBuffer midi;
        // A note-on on channel 1 with velocity 90, at sample 3 of the block.
        midi.addEvent (juce::MidiMessage::noteOn (1, noteNumber, (juce::uint8) 90), 3);
        {
            // The callback lock is held around processBlock, as a host's audio thread would hold
            // it.
            const juce::ScopedLock lock (processor.getCallbackLock());
            processor.processBlock (audio, midi);
        }
        // The play head is a local object that dies on return, so the processor must not keep
        // pointing at it.
        processor.setPlayHead (nullptr);
    }

    /** The processor's editor, put in a window of its own as a host would show it. */
    std::unique_ptr<juce::AudioProcessorEditor> showEditorOf (ZarnMidiPlayerAudioProcessor& processor)
    {
        // The unique_ptr owns the editor; resetting it destroys the editor, which the tests expect
        // to leave the processor with no active editor.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());

        if (editor != nullptr)
        {
            editor->setTopLeftPosition (0, 0);
            // Adding the editor to the desktop gives it a window of its own, and the assertion
            // below expects the web view to exist once it has one.
            editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
            editor->setVisible (true);
        }

        return editor;
    }
}

TEST (EditorEndToEnd, ShowsThePageFromTheArchiveWiredToTheProcessor)
{
    MidiFixtures::TemporaryFolder folder;
    const auto file = folder.writeMidiFile ("Groove.mid",
        MidiFixtures::makeMidiFile (480, { MidiFixtures::makeTrack ({ { 0.0,   juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
                                                                      { 240.0, juce::MidiMessage::noteOff (1, 60) } }) }));

    XSetErrorHandler (ignoreXError);

    ZarnMidiPlayerAudioProcessor processor;
    MidiSample sample (file.getFullPathName());
    sample.id = "0193b7c4-0000-7000-8000-000000000001";
    processor.addOrReplaceSample (std::move (sample));

    auto created = showEditorOf (processor);
    auto* editor = dynamic_cast<ZarnMidiPlayerAudioProcessorEditor*> (created.get());
    ASSERT_NE (editor, nullptr);

    auto* webView = editor->getWebView();
    ASSERT_NE (webView, nullptr) << "the web view is made once the editor has a window";
    // The web view fills the editor, which starts at 800 by 600.
    EXPECT_EQ (webView->getBounds(), juce::Rectangle<int> (0, 0, 800, 600));

    // The page's own start-up call reaches the processor and its reply reaches the page:
    // the version text and the sample's file name come only from that reply.
    const auto text = evaluateUntil (*webView, "document.body ? document.body.innerText : ''",
                                     [] (const juce::var& v) { return v.toString().contains ("Built at:")
                                                                   && v.toString().contains ("Groove.mid"); },
                                     60000);
    EXPECT_TRUE (text.toString().contains ("Built at:")) << text.toString();
    EXPECT_TRUE (text.toString().contains ("Groove.mid")) << text.toString();

    // The 500 ms status event arrives and carries what the audio thread recorded.
    runOneBlockWithNoteOn (processor, 61);
    // Registers a listener that keeps the latest logToJs event on window; the script returns true,
    // so the first completed evaluation ends the wait.
    evaluateUntil (*webView,
                   "window.__JUCE__.backend.addEventListener ('logToJs', e => { window.lastStatusForTest = e; }); true",
                   [] (const juce::var&) { return true; }, 60000);
    // Polls until the stored status event reports note 61, the note fed to the processor just
    // above.
    const auto status = evaluateUntil (*webView, "JSON.stringify (window.lastStatusForTest || null)",
                                       [] (const juce::var& v) { return v.toString().contains ("\"lastNote\":61"); },
                                       60000);
    EXPECT_TRUE (status.toString().contains ("\"lastNote\":61")) << status.toString();

    takeScreenshot (screenshotPath());

    // The web view must follow the editor to its new size.
    editor->setSize (1080, 700);
    EXPECT_EQ (webView->getBounds(), juce::Rectangle<int> (0, 0, 1080, 700));

    // Destroying the editor must detach it from the processor.
    created.reset();
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}

// Run with WebKitGTK hidden from the library folder (ctest editor_end_to_end_without_webkit).
TEST (EditorEndToEndWithoutWebKit, DrawsWhatToInstallAndTheProcessorKeepsWorking)
{
    // If the library loads here, the test is running in the wrong environment and stops at once.
    ASSERT_EQ (dlopen ("libwebkit2gtk-4.1.so.0", RTLD_LAZY | RTLD_NODELETE), nullptr)
        << "this test runs where WebKitGTK cannot be loaded";

    XSetErrorHandler (ignoreXError);

    ZarnMidiPlayerAudioProcessor processor;
    auto created = showEditorOf (processor);
    auto* editor = dynamic_cast<ZarnMidiPlayerAudioProcessorEditor*> (created.get());
    ASSERT_NE (editor, nullptr);
    // Waits up to 60 s on the message loop for the editor to switch to its fallback message.
    EXPECT_TRUE (MessageLoop::runUntil ([editor] { return editor->isShowingMissingWebViewMessage(); }, 60000));
    EXPECT_EQ (editor->getWebView(), nullptr);
    EXPECT_TRUE (ZarnMidiPlayerAudioProcessorEditor::missingWebViewMessage.contains ("libwebkit2gtk-4.1-0"));

    // What the window shows: the message's text colour is drawn, and the window is not blank.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    // Counts exact matches of the message colour and of pure white over the snapshot: more than
    // 200 message pixels mean the text was drawn, and no white pixel means the background was
    // painted.
    int messagePixels = 0, whitePixels = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            messagePixels += pixel == ZarnMidiPlayerAudioProcessorEditor::messageColour ? 1 : 0;
            whitePixels += pixel == juce::Colours::white ? 1 : 0;
        }
    EXPECT_GT (messagePixels, 200) << "the message is not drawn";
    EXPECT_EQ (whitePixels, 0);
    takeScreenshot (screenshotPath());

    // The processor plays on whatever the editor shows.
    runOneBlockWithNoteOn (processor, 61);
    // The status records the note fed in, even with no web view.
    EXPECT_EQ ((int) processor.getStatus().getProperty ("lastNote", -1), 61);

    created.reset();
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}

// The web view's child dies (a WebKit crash, the out-of-memory killer) in a host that ignores
// SIGPIPE: the editor closes promptly, and a reopened editor shows the page again.
TEST (EditorEndToEnd, AfterItsWebViewChildDiedTheEditorClosesAndReopensWithThePage)
{
    XSetErrorHandler (ignoreXError);
    // SIGPIPE is ignored as such a host would ignore it; the previous handler is put back at the
    // end.
    const auto previous = std::signal (SIGPIPE, SIG_IGN);

    ZarnMidiPlayerAudioProcessor processor;
    auto first = showEditorOf (processor);
    auto* webView = dynamic_cast<ZarnMidiPlayerAudioProcessorEditor&> (*first).getWebView();
    ASSERT_NE (webView, nullptr);
    EXPECT_TRUE (waitForVersionText (*webView).contains ("Built at:"));

    const auto child = findWebViewChild();
    ASSERT_NE (child, 0);
    // The child is killed outright and has no chance to clean up.
    kill (child, SIGKILL);
    // Runs the message loop for 1.5 s with a condition that never holds, so the editor keeps
    // working against the dead child.
    MessageLoop::runUntil ([] { return false; }, 1500);   // status events go out meanwhile

    // Closing the editor must take less than 2 s even though its child is gone.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    first.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0);

    auto second = showEditorOf (processor);
    webView = dynamic_cast<ZarnMidiPlayerAudioProcessorEditor&> (*second).getWebView();
    ASSERT_NE (webView, nullptr);
    // Only the first line of makeVersionText is looked for in the reopened page's text.
    EXPECT_TRUE (waitForVersionText (*webView).contains (ZarnMidiPlayerAudioProcessorEditor::makeVersionText().upToFirstOccurrenceOf ("\n", false, false)));
    second.reset();

    std::signal (SIGPIPE, previous);
}
