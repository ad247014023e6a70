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
#include <X11/extensions/XTest.h>
#include <sys/socket.h>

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

    /** Blocks at about the pace of a real audio callback, on a thread of their own. Once
        `sendControllers` is set, each block gets one controller message, and the blocks whose
        output passes it on are counted. */
    class AudioThread
    {
    public:
        explicit AudioThread (juce::AudioPluginInstance& p) : plugin (p), thread ([this] { run(); }) {}

        ~AudioThread()
        {
            running = false;
            thread.join();
        }

        std::atomic<int> blocks { 0 }, blocksPassingControllersOn { 0 };
        std::atomic<bool> sendControllers { false };

    private:
        void run()
        {
            const auto controller = juce::MidiMessage::controllerEvent (1, 1, 64);

            while (running)
            {
                juce::MidiBuffer input;
                if (sendControllers)
                    input.addEvent (controller, 0);

                const auto output = processOneBlock (plugin, input, 256);
                for (const auto metadata : output)
                    if (metadata.getMessage().isControllerOfType (1))
                    {
                        ++blocksPassingControllersOn;
                        break;
                    }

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

    /** Waits for a web-view child of this process other than `previous`; 0 when none came. */
    int waitForNewWebViewChild (int previous, int timeoutMs)
    {
        int child = 0;
        MessageLoop::runUntil ([&]
        {
            const auto children = WebViewProcesses::childrenOf (getpid());
            child = ! children.empty() && children.front() != previous ? children.front() : 0;
            return child != 0;
        }, timeoutMs);
        return child;
    }

    /** Waits for a WebKit web process under the child other than `previous`; 0 when none came. */
    int waitForNewWebProcess (int child, int previous, int timeoutMs)
    {
        int found = 0;
        MessageLoop::runUntil ([&]
        {
            for (const auto process : WebViewProcesses::webProcessesOf (child))
                if (process != previous)
                    found = process;
            return found != 0;
        }, timeoutMs);
        return found;
    }

    /** Clicks the page's "Pass MIDI through" label, at the top left of the editor, as the
        user would: the pointer moved there and the first button pressed and released. */
    void clickPassThroughLabel (juce::Component& editor)
    {
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;

        const auto at = editor.getScreenPosition() + juce::Point<int> (60, 20);
        XTestFakeMotionEvent (display, -1, at.x, at.y, 0);
        XTestFakeButtonEvent (display, 1, True, 30);
        XTestFakeButtonEvent (display, 1, False, 30);
        XFlush (display);
        XCloseDisplay (display);
    }

    /** Waits until the page, clicked, has switched pass-through on through its native
        function: the blocks then pass their controller messages on. Clicks again while
        the page is still starting. Returns whether it happened. */
    bool clickReachesTheProcessor (juce::Component& editor, AudioThread& audio, int timeoutMs)
    {
        audio.sendControllers = true;
        auto nextClick = juce::Time::getMillisecondCounter();

        return MessageLoop::runUntil ([&]
        {
            if (juce::Time::getMillisecondCounter() >= nextClick && audio.blocksPassingControllersOn == 0)
            {
                clickPassThroughLabel (editor);
                nextClick = juce::Time::getMillisecondCounter() + 10000;
            }
            return audio.blocksPassingControllersOn > 0;
        }, timeoutMs);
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

    /** Closes the shown editor as a host does, says how long that took, and lets the messages
        that follow the close run; the fault host's result. */
    int closeTheEditor (ShownEditor& shown)
    {
        say ("close-ms", juce::String (shown.open->close(), 0));
        pumpMessages (200);
        return 0;
    }

    /** Waits for the web view's child of a shown editor and then for the page, saying both;
        returns the child, or 0 when none came. */
    int childShowingThePage (ShownEditor& shown)
    {
        const auto child = waitForWebViewChild (generousDeadlineMs);
        say ("child", juce::String (child));
        if (child != 0)
            say ("page-share", juce::String (waitForPage (*shown.open->editor, generousDeadlineMs)));
        return child;
    }

    int childKilled (const juce::String& format, bool sigpipeIgnored)
    {
        ShownEditor shown (format);
        if (! shown.hasEditor())
            return 1;

        const auto child = childShowingThePage (shown);
        if (child == 0)
            return 1;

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

    /** Counts the ticks of a timer on the message thread, and the longest time between two
        of them. A watchdog thread ends the host (saying so) if the ticks stop for good, so
        that a frozen message thread is told at once and not only at the test's deadline. */
    class MessageThreadWatch final : private juce::Timer
    {
    public:
        MessageThreadWatch() : watchdog ([this] { watch(); })
        {
            startTimer (100);
        }

        ~MessageThreadWatch() override
        {
            stopTimer();
            running = false;
            watchdog.join();
        }

        int ticks = 0;
        double longestGapMs = 0.0;

    private:
        void timerCallback() override
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            longestGapMs = juce::jmax (longestGapMs, now - lastTick);
            lastTick = now;
            lastTickSeen = juce::Time::getMillisecondCounter();
            ++ticks;
        }

        void watch()
        {
            while (running)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
                if (juce::Time::getMillisecondCounter() - lastTickSeen.load() > frozenAfterMs)
                {
                    say ("message-thread-frozen-ms", juce::String (frozenAfterMs));
                    std::_Exit (3);
                }
            }
        }

        static constexpr juce::uint32 frozenAfterMs = 60000;
        double lastTick = juce::Time::getMillisecondCounterHiRes();
        std::atomic<juce::uint32> lastTickSeen { juce::Time::getMillisecondCounter() };
        std::atomic<bool> running { true };
        std::thread watchdog;
    };

    /** The web view's child is stopped, as a hung child is, for longer than its channel
        takes to fill. The channel's buffer holds some 200 KB, which the status events fill in
        about two minutes; here it is made as small as the system allows, so that it fills
        within seconds and the host meets a full channel just as it would later. */
    int childStopped (const juce::String& format)
    {
        ShownEditor shown (format);
        if (! shown.hasEditor())
            return 1;

        const auto child = childShowingThePage (shown);
        if (child == 0)
            return 1;
        const auto webProcesses = WebViewProcesses::webProcessesOf (child);
        say ("web-process", juce::String (webProcesses.empty() ? 0 : webProcesses.front()));

        const auto channels = WebViewProcesses::socketsConnectedTo (child);
        for (const auto fd : channels)
        {
            const int smallest = 1;
            setsockopt (fd, SOL_SOCKET, SO_SNDBUF, &smallest, sizeof (smallest));
        }
        say ("channels-shrunk", juce::String ((int) channels.size()));

        kill (child, SIGSTOP);
        {
            MessageThreadWatch watch;
            const auto blocksBefore = shown.audio->blocks.load();

            // Stopped until the host has found the child hung and reaped it, while the message
            // thread's timer and the audio thread are seen to run on for long enough to tell.
            MessageLoop::runUntil ([&]
            {
                return ! WebViewProcesses::isUnreaped (child) && watch.ticks > 100
                       && shown.audio->blocks.load() - blocksBefore > 100;
            }, generousDeadlineMs);
            say ("timer-ticks", juce::String (watch.ticks));
            say ("longest-tick-gap-ms", juce::String (watch.longestGapMs, 0));
            say ("blocks-while-stopped", juce::String (shown.audio->blocks.load() - blocksBefore));
        }

        MessageLoop::runUntil ([&] { return ! WebViewProcesses::isUnreaped (child); }, generousDeadlineMs);
        say ("stopped-child-reaped", WebViewProcesses::isUnreaped (child) ? "0" : "1");
        const auto next = waitForNewWebViewChild (child, generousDeadlineMs);
        say ("new-child", juce::String (next));
        say ("new-page-share", juce::String (next != 0 ? waitForPage (*shown.open->editor, generousDeadlineMs) : 0.0));

        return closeTheEditor (shown);
    }

    /** WebKit's web process (the child's child) is killed, as when it crashes: a new one
        shows the page, drawn again once the window is repainted, and it works. */
    int webProcessKilled (const juce::String& format)
    {
        ShownEditor shown (format);
        if (! shown.hasEditor())
            return 1;

        const auto child = childShowingThePage (shown);
        if (child == 0)
            return 1;

        const auto webProcess = waitForNewWebProcess (child, 0, generousDeadlineMs);
        say ("web-process", juce::String (webProcess));
        kill (webProcess, SIGKILL);

        const auto next = waitForNewWebProcess (child, webProcess, generousDeadlineMs);
        say ("new-web-process", juce::String (next));

        // A new size makes the web view draw itself again: a view whose web process has
        // gone turns blank then.
        shown.open->editor->setSize (820, 620);
        say ("page-share-after-repaint", juce::String (waitForPage (*shown.open->editor, generousDeadlineMs)));
        say ("click-reached-processor", clickReachesTheProcessor (*shown.open->editor, *shown.audio, generousDeadlineMs) ? "1" : "0");
        say ("same-child", WebViewProcesses::exists (child) ? "1" : "0");
        return closeTheEditor (shown);
    }

    /** The web view's child is killed twice, each time once the page shows again. */
    int childKilledTwice (const juce::String& format)
    {
        ShownEditor shown (format);
        if (! shown.hasEditor())
            return 1;

        auto child = waitForWebViewChild (generousDeadlineMs);
        say ("child", juce::String (child));
        if (child == 0)
            return 1;
        say ("page-share", juce::String (waitForPage (*shown.open->editor, generousDeadlineMs)));

        for (int round = 1; round <= 2; ++round)
        {
            const auto prefix = "round-" + juce::String (round) + "-";
            kill (child, SIGKILL);
            const auto killed = child;
            child = waitForNewWebViewChild (killed, generousDeadlineMs);
            say (prefix + "new-child", juce::String (child));
            MessageLoop::runUntil ([&] { return ! WebViewProcesses::isUnreaped (killed); }, generousDeadlineMs);
            say (prefix + "killed-child-reaped", WebViewProcesses::isUnreaped (killed) ? "0" : "1");
            if (child == 0)
                return 1;
            say (prefix + "page-share", juce::String (waitForPage (*shown.open->editor, generousDeadlineMs)));
        }

        say ("click-reached-processor", clickReachesTheProcessor (*shown.open->editor, *shown.audio, generousDeadlineMs) ? "1" : "0");
        return closeTheEditor (shown);
    }

    /** The web view's child is killed again and again, as soon as each new one appears: the
        editor gives up after a few tries and says so, and the plug-in keeps playing. */
    int childKeepsDying (const juce::String& format)
    {
        ShownEditor shown (format);
        if (! shown.hasEditor())
            return 1;

        int killed = 0, child = 0;
        for (;;)
        {
            child = waitForNewWebViewChild (child, 20000);
            if (child == 0)
                break;
            kill (child, SIGKILL);
            ++killed;
        }
        say ("children-killed", juce::String (killed));
        say ("message-pixels", juce::String (waitForMessage (*shown.open->editor, generousDeadlineMs)));
        say ("blocks", juce::String (waitForBlocks (*shown.audio, 21, generousDeadlineMs)));
        say ("close-ms", juce::String (shown.open->close(), 0));
        return 0;
    }

    /** The desktop settings that JUCE asks gsettings for are read: the screen scale as the
        displays are found (where the X server tells none of its own), and the dark mode. The
        test has made gsettings slower than JUCE waits for. Once gsettings has been asked and
        no query runs any more, the host tells how many children it has left unreaped. */
    int desktopSettingsRead()
    {
        say ("displays", juce::String (juce::Desktop::getInstance().getDisplays().displays.size()));
        say ("dark-mode", juce::Desktop::getInstance().isDarkModeActive() ? "1" : "0");

        const juce::File calls (juce::SystemStats::getEnvironmentVariable ("ZARN_SLOW_GSETTINGS_CALLS", {}));
        MessageLoop::runUntil ([&] { return calls.loadFileAsString().isNotEmpty(); }, generousDeadlineMs);
        MessageLoop::runUntil ([] { return WebViewProcesses::childrenOf (getpid(), "gsettings").empty(); }, generousDeadlineMs);
        say ("gsettings-calls", juce::String (juce::StringArray::fromLines (calls.loadFileAsString().trim()).size()));

        say ("zombie-children", juce::String ((int) WebViewProcesses::zombieChildrenOf (getpid()).size()));
        return 0;
    }

    int editorOpened (const juce::String& format)
    {
        ShownEditor shown (format);
        if (! shown.hasEditor() || waitForWebViewChild (generousDeadlineMs) == 0)
            return 1;
        say ("page-share", juce::String (waitForPage (*shown.open->editor, generousDeadlineMs)));
        say ("message-pixels", juce::String (lookAt (*shown.open->editor).messagePixels));
        return closeTheEditor (shown);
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
    else if (fault == "child-stopped")                result = childStopped (format);
    else if (fault == "web-process-killed")           result = webProcessKilled (format);
    else if (fault == "child-killed-twice")           result = childKilledTwice (format);
    else if (fault == "child-keeps-dying")            result = childKeepsDying (format);
    else if (fault == "desktop-settings-read")        result = desktopSettingsRead();

    say ("done", juce::String (result));
    return result;
}
