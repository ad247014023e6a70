#include "WebViewFaultHost.h"

#include "HostedPlugin.h"
#include "MessageLoop.h"
#include "WebViewProcesses.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

#include <X11/Xlib.h>

namespace
{
    int ignoreXError (Display*, XErrorEvent*)   { return 0; }

    void say (const juce::String& key, const juce::String& value)
    {
        std::printf ("%s %s\n", key.toRawUTF8(), value.toRawUTF8());
        std::fflush (stdout);
    }

    void pumpMessages (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** Blocks at about the pace of a real audio callback, on a thread of their own. */
    class AudioThread
    {
    public:
        explicit AudioThread (juce::AudioPluginInstance& p) : plugin (p), thread ([this] { run(); }) {}

        ~AudioThread()
        {
            running = false;
            thread.join();
        }

        std::atomic<int> blocks { 0 };

    private:
        void run()
        {
            while (running)
            {
                processOneBlock (plugin, {}, 256);
                ++blocks;
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        }

        juce::AudioPluginInstance& plugin;
        std::atomic<bool> running { true };
        std::thread thread;
    };

    /** The plug-in's editor in a window of its own, as a host shows it. */
    struct OpenEditor
    {
        explicit OpenEditor (juce::AudioPluginInstance& plugin) : editor (plugin.createEditorIfNeeded())
        {
            if (editor == nullptr)
                return;

            editor->setTopLeftPosition (0, 0);
            editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
            editor->setVisible (true);
        }

        /** Closes it as a host closes its window: hidden first and the X events of that
            handled, then deleted. Returns how long the deletion took, in milliseconds. */
        double close()
        {
            editor->setVisible (false);
            pumpMessages (300);
            const auto start = juce::Time::getMillisecondCounterHiRes();
            editor.reset();
            return juce::Time::getMillisecondCounterHiRes() - start;
        }

        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };

    /** Waits for this process's web-view child while the messages flow; looks once when the
        time is 0. */
    int waitForWebViewChild (int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        for (;;)
        {
            const auto children = WebViewProcesses::childrenOf (getpid());
            if (! children.empty())
                return children.front();
            if (juce::Time::getMillisecondCounter() >= end)
                return 0;
            pumpMessages (50);
        }
    }

    bool isNear (juce::Colour pixel, juce::Colour colour)
    {
        return std::abs (pixel.getRed() - colour.getRed()) <= 6
            && std::abs (pixel.getGreen() - colour.getGreen()) <= 6
            && std::abs (pixel.getBlue() - colour.getBlue()) <= 6;
    }

    /** What the editor's window shows, taken from the screen: the share of it in the page's
        background colour (a window left blank is white), and the number of pixels in the
        colour of the editor's message for a missing web view. */
    struct OnScreen
    {
        double pageShare = -1.0;
        int messagePixels = 0;
    };

    OnScreen lookAt (juce::Component& editor)
    {
        const auto bounds = editor.getScreenBounds();
        const auto file = juce::File::createTempFile (".png");
        juce::ChildProcess import;
        if (! import.start (juce::StringArray { "import", "-window", "root", "-crop",
                                                juce::String (bounds.getWidth()) + "x" + juce::String (bounds.getHeight())
                                                    + "+" + juce::String (bounds.getX()) + "+" + juce::String (bounds.getY()),
                                                "+repage", file.getFullPathName() }))
            return {};
        import.waitForProcessToFinish (20000);

        const auto image = juce::ImageFileFormat::loadFrom (file);
        file.deleteFile();
        if (! image.isValid())
            return {};

        const juce::Colour background (0xff2f2f30), message (0xfff2c14e);
        int matching = 0;
        OnScreen seen;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                matching += isNear (pixel, background) ? 1 : 0;
                seen.messagePixels += pixel.getPixelARGB().getNativeARGB() == message.getPixelARGB().getNativeARGB() ? 1 : 0;
            }
        seen.pageShare = matching / (double) juce::jmax (1, image.getWidth() * image.getHeight());
        return seen;
    }

    /** How long the waits below give a condition before they give up: enough for WebKit to
        start and load the page on a busy machine with two cores. */
    constexpr int generousDeadlineMs = 90000;


    /** Waits until the editor's window shows the message for a missing web view; returns the
        number of its pixels seen last. */
    int waitForMessage (juce::Component& editor, int timeoutMs)
    {
        int pixels = 0;
        MessageLoop::runUntil ([&]
        {
            pixels = lookAt (editor).messagePixels;
            return pixels > 50;
        }, timeoutMs);
        return pixels;
    }

    /** Waits until the audio thread has run that many more blocks; returns how many it ran. */
    int waitForBlocks (AudioThread& audio, int count, int timeoutMs)
    {
        const auto before = audio.blocks.load();
        MessageLoop::runUntil ([&] { return audio.blocks.load() - before >= count; }, timeoutMs);
        return audio.blocks.load() - before;
    }

    /** Waits until no thread of this process uses more than `percent` of a core over a span of
        `spanMs`; returns the busiest thread's share in the last span measured. A thread that
        spins keeps above it in every span until the time is up. */
    double waitForQuietThreads (double percent, int spanMs, int timeoutMs)
    {
        double busiest = 100.0;
        MessageLoop::runUntil ([&]
        {
            const auto before = WebViewProcesses::threadCpuTicks (getpid());
            const auto start = juce::Time::getMillisecondCounterHiRes();
            pumpMessages (spanMs);
            const auto after = WebViewProcesses::threadCpuTicks (getpid());
            const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
            busiest = WebViewProcesses::busiestThreadPercent (before, after, seconds);
            return busiest < percent;
        }, timeoutMs);
        return busiest;
    }

    /** Waits until the page shows in the editor's window. */
    double waitForPage (juce::Component& editor, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        double share = 0.0;

        while (juce::Time::getMillisecondCounter() < end)
        {
            pumpMessages (500);
            share = lookAt (editor).pageShare;
            if (share > 0.5)
                break;
        }
        return share;
    }

    std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& format)
    {
        juce::String error;
        auto plugin = loadPlugin (format, 48000.0, 256, error);
        if (plugin == nullptr)
            say ("error", format + ": " + error);
        return plugin;
    }

    /** The plug-in of a format loaded, its blocks running and its editor open, as a host has
        them; closed, stopped and released in that order. plugin is null when it did not load. */
    struct ShownEditor
    {
        explicit ShownEditor (const juce::String& format) : plugin (load (format))
        {
            if (plugin == nullptr)
                return;

            audio = std::make_unique<AudioThread> (*plugin);
            open = std::make_unique<OpenEditor> (*plugin);
        }

        bool hasEditor() const noexcept   { return open != nullptr && open->editor != nullptr; }

        std::unique_ptr<juce::AudioPluginInstance> plugin;
        std::unique_ptr<AudioThread> audio;
        std::unique_ptr<OpenEditor> open;
    };

    int childKilled (const juce::String& format, bool sigpipeIgnored)
    {
        ShownEditor shown (format);
        if (! shown.hasEditor())
            return 1;

        const auto child = waitForWebViewChild (generousDeadlineMs);
        say ("child", juce::String (child));
        if (child == 0)
            return 1;
        say ("page-share", juce::String (waitForPage (*shown.open->editor, generousDeadlineMs)));

        kill (child, SIGKILL);
        const auto blocksBefore = shown.audio->blocks.load();
        pumpMessages (1500);   // status events go out meanwhile, to the dead child

        // A thread that spins on the dead child's pipe stays busy; the reaction to its death
        // may take a moment, so the threads must fall quiet, over 3 s, before the deadline.
        if (sigpipeIgnored)
            say ("busiest-thread-percent", juce::String (waitForQuietThreads (10.0, 3000, generousDeadlineMs), 1));

        MessageLoop::runUntil ([&] { return shown.audio->blocks.load() - blocksBefore > 50; }, generousDeadlineMs);
        say ("blocks-after-child-killed", juce::String (shown.audio->blocks.load() - blocksBefore));
        say ("close-ms", juce::String (shown.open->close(), 0));
        say ("child-reaped", WebViewProcesses::exists (child) ? "0" : "1");

        if (sigpipeIgnored)
        {
            OpenEditor reopened (*shown.plugin);
            if (reopened.editor == nullptr)
                return 1;
            const auto second = waitForWebViewChild (generousDeadlineMs);
            say ("reopened-child", juce::String (second));
            say ("reopened-page-share", juce::String (second != 0 ? waitForPage (*reopened.editor, generousDeadlineMs) : 0.0));
            say ("reopened-close-ms", juce::String (reopened.close(), 0));
        }

        pumpMessages (200);
        return 0;
    }

    int editorOpened (const juce::String& format)
    {
        ShownEditor shown (format);
        if (! shown.hasEditor() || waitForWebViewChild (generousDeadlineMs) == 0)
            return 1;
        say ("page-share", juce::String (waitForPage (*shown.open->editor, generousDeadlineMs)));
        say ("message-pixels", juce::String (lookAt (*shown.open->editor).messagePixels));
        say ("close-ms", juce::String (shown.open->close(), 0));
        pumpMessages (200);
        return 0;
    }

    int editorWithoutWebKit (const juce::String& format)
    {
        ShownEditor shown (format);
        if (! shown.hasEditor())
            return 1;
        say ("message-pixels", juce::String (waitForMessage (*shown.open->editor, generousDeadlineMs)));
        // A web view starts its child as it is made, before the editor draws anything.
        say ("web-view-child", juce::String (waitForWebViewChild (0)));
        say ("blocks", juce::String (waitForBlocks (*shown.audio, 21, generousDeadlineMs)));
        say ("close-ms", juce::String (shown.open->close(), 0));
        return 0;
    }

    int editorLeftOpen (const juce::String& format, bool untilThePageShows)
    {
        ShownEditor shown (format);
        if (shown.plugin == nullptr)
            return 1;

        const auto child = waitForWebViewChild (generousDeadlineMs);
        say ("child", juce::String (child));
        if (child == 0)
            return 1;
        if (untilThePageShows && shown.hasEditor())
            say ("page-share", juce::String (waitForPage (*shown.open->editor, generousDeadlineMs)));
        else
            pumpMessages (1500);
        say ("ready", "1");

        for (;;)
            pumpMessages (1000);
    }

    int moduleUnloaded (const juce::String& format)
    {
        const auto other = format == "VST3" ? juce::String ("LV2") : juce::String ("VST3");

        for (int round = 0; round < 5; ++round)
        {
            for (const auto& name : { format, other })
            {
                {
                    ShownEditor shown (name);
                    if (! shown.hasEditor() || waitForWebViewChild (generousDeadlineMs) == 0)
                        return 1;
                    pumpMessages (1500);
                    shown.open->close();
                    pumpMessages (150);
                }

                pumpMessages (300);
                say ("released", name + " round " + juce::String (round) + ", module mapped: "
                                     + juce::String ((int) WebViewProcesses::isMapped (name == "VST3" ? PluginBundles::vst3()
                                                                                                      : PluginBundles::lv2())));
            }
        }

        pumpMessages (500);
        return 0;
    }
}

int runWebViewFaultHost (const juce::String& fault, const juce::String& format)
{
    XSetErrorHandler (ignoreXError);

    int result = 2;
    if (fault == "child-killed")                      result = childKilled (format, false);
    else if (fault == "child-killed-sigpipe-ignored") { std::signal (SIGPIPE, SIG_IGN); result = childKilled (format, true); }
    else if (fault == "editor-opened")                result = editorOpened (format);
    else if (fault == "editor-without-webkit")        result = editorWithoutWebKit (format);
    else if (fault == "host-killed")                  result = editorLeftOpen (format, false);
    else if (fault == "editor-left-open")             result = editorLeftOpen (format, true);
    else if (fault == "module-unloaded")              result = moduleUnloaded (format);

    say ("done", juce::String (result));
    return result;
}
