// The editor's web view meets its faults, each in a host process of its own (see
// WebViewFaultHost.h), so that a killed host, a hang or a runaway process is seen from outside.

#include "HostFigures.h"
#include "HostedPlugin.h"
#include "MidiFixtures.h"
#include "WebViewProcesses.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <map>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    /** One fault host: this program started again with --webview-fault-host, its output read
        line by line. Its error output, and that of its web view's processes, goes to
        `errorOutput` when one is given. */
    class FaultHost
    {
    public:
        FaultHost (const juce::String& fault, const juce::String& format, const juce::File& home, const juce::File& temp,
                   const juce::StringPairArray& environment = {}, const juce::File& errorOutput = {})
        {
            int out[2];
            if (pipe (out) != 0)
                return;

            const juce::StringArray args { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                           "--vst3=" + PluginBundles::vst3(), "--lv2=" + PluginBundles::lv2(),
                                           "--webview-fault-host=" + fault, "--format=" + format };
            std::vector<const char*> argv;
            for (const auto& arg : args)
                argv.push_back (arg.toRawUTF8());
            argv.push_back (nullptr);

            const auto homeText = home.getFullPathName(), tempText = temp.getFullPathName();
            const auto errorFile = errorOutput.getFullPathName();
            std::vector<std::pair<juce::String, juce::String>> settings;
            for (const auto& name : environment.getAllKeys())
                settings.emplace_back (name, environment[name]);
            pid = fork();

            if (pid == 0)
            {
                dup2 (out[1], STDOUT_FILENO);
                close (out[0]);
                close (out[1]);
                if (errorFile.isNotEmpty())
                {
                    const auto errors = open (errorFile.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                    if (errors >= 0)
                    {
                        dup2 (errors, STDERR_FILENO);
                        close (errors);
                    }
                }
                if (homeText.isNotEmpty())
                    setenv ("HOME", homeText.toRawUTF8(), 1);
                if (tempText.isNotEmpty())
                    setenv ("TMPDIR", tempText.toRawUTF8(), 1);
                for (const auto& [name, setting] : settings)
                    setenv (name.toRawUTF8(), setting.toRawUTF8(), 1);
                execv (argv[0], (char**) argv.data());
                _exit (127);
            }

            close (out[1]);
            output = out[0];
        }

        ~FaultHost()
        {
            if (pid > 0 && ! finished)
            {
                kill (pid, SIGKILL);
                waitpid (pid, &status, 0);
            }
            if (output >= 0)
                close (output);
        }

        /** Reads lines until `key` has been said, the host has closed its output, or the
            time is up. */
        bool waitFor (const juce::String& key, int timeoutMs)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

            while (said.count (key) == 0 && output >= 0 && juce::Time::getMillisecondCounter() < end)
                readFor (100);

            return said.count (key) != 0;
        }

        /** Reads what the host says for that long. */
        void listenFor (int milliseconds)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
            while (juce::Time::getMillisecondCounter() < end)
                readFor (100);
        }

        /** Waits for the host to end; false if it is still running when the time is up. */
        bool waitForExit (int timeoutMs)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

            while (juce::Time::getMillisecondCounter() < end)
            {
                readFor (100);

                if (waitpid (pid, &status, WNOHANG) == pid)
                {
                    finished = true;
                    readFor (200);
                    return true;
                }
            }
            return false;
        }

        void killNow()
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
            finished = true;
        }

        juce::String value (const juce::String& key) const
        {
            const auto found = said.find (key);
            return found != said.end() ? found->second : juce::String();
        }

        juce::String describe() const
        {
            juce::String text = log;
            if (finished && WIFSIGNALED (status))
                text << "killed by signal " << WTERMSIG (status) << " (" << strsignal (WTERMSIG (status)) << ")\n";
            else if (finished)
                text << "exit status " << WEXITSTATUS (status) << "\n";
            return text;
        }

        bool exitedCleanly() const   { return finished && WIFEXITED (status) && WEXITSTATUS (status) == 0; }

    private:
        /** Reads what the host says within the time, line by line. Its web view's processes
            inherit the output, so it may stay open after the host has gone. */
        void readFor (int timeoutMs)
        {
            if (output < 0)
            {
                juce::Thread::sleep (timeoutMs);
                return;
            }

            pollfd pfd { output, POLLIN, 0 };
            if (poll (&pfd, 1, timeoutMs) <= 0)
                return;

            char buffer[1024];
            const auto got = read (output, buffer, sizeof (buffer));
            if (got <= 0)
            {
                close (output);
                output = -1;
                return;
            }

            pending += juce::String (juce::CharPointer_UTF8 (buffer), (size_t) got);
            while (pending.containsChar ('\n'))
            {
                const auto line = pending.upToFirstOccurrenceOf ("\n", false, false);
                pending = pending.fromFirstOccurrenceOf ("\n", false, false);
                said[line.upToFirstOccurrenceOf (" ", false, false)] = line.fromFirstOccurrenceOf (" ", false, false);
                log << line << "\n";
            }
        }

        pid_t pid = -1;
        int output = -1, status = 0;
        bool finished = false;
        juce::String pending, log;
        std::map<juce::String, juce::String> said;
    };

    /** Deadlines for a whole fault host, which gives each of its conditions up to 90 s. */
    constexpr int hostReadyMs = 240000, hostDoneMs = 400000;

    /** Closing an editor waits about a second at most for a web-view child that does not quit,
        then kills it, so it takes well under 2 s on a machine with time to spare; before that
        wait was bounded, a dead child hung the host's message thread for good. The same holds
        for a message thread kept from its timer by a blocked write to a stopped child. A wait
        longer than this bound is a hang and fails; the figures themselves, whose goal is under
        2 s, are printed by the test command (a loaded 2-core machine can stretch any one of
        them past 2 s without anything being wrong). */
    constexpr double hangMs = 15000.0;

    /** Checks that a duration the fault host measured is no hang, and reports it. */
    void expectNoHang (const FaultHost& host, const juce::String& fault, const juce::String& format, const char* key)
    {
        const auto ms = host.value (key).getDoubleValue();
        EXPECT_LT (ms, hangMs) << key << "\n" << host.describe();
        reportHostFigure ("web view " + fault + " " + format + ": " + key + " " + juce::String (juce::roundToInt (ms)));
    }

    bool displayMissing()   { return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty(); }

    /** Waits until the process is gone; returns how long that took, or -1 when it never went. */
    double waitUntilGone (pid_t process, int timeoutMs)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        while (juce::Time::getMillisecondCounterHiRes() - start < timeoutMs)
        {
            if (! WebViewProcesses::exists (process))
                return juce::Time::getMillisecondCounterHiRes() - start;
            juce::Thread::sleep (20);
        }
        return -1.0;
    }

    struct FaultCase
    {
        const char* fault;
        const char* format;
    };

    /** A test of hosts that show the editor, skipped where there is no display to show it on. */
    template <typename Param>
    class EditorHostTest : public ::testing::TestWithParam<Param>
    {
    protected:
        void SetUp() override
        {
            if (displayMissing())
                GTEST_SKIP() << "no display: the editor needs one (the host check runs under xvfb-run)";
        }
    };

    class WebViewFaultTest : public EditorHostTest<FaultCase> {};
}

// | fault | the host must |
TEST_P (WebViewFaultTest, HostSurvivesAndClosesTheEditorPromptly)
{
    const auto [fault, format] = GetParam();
    const juce::String name (fault);
    FaultHost host (fault, format, {}, {});

    if (name == "host-killed")
    {
        // host killed with SIGKILL | its child goes too (figure: how soon)
        ASSERT_TRUE (host.waitFor ("ready", hostReadyMs)) << host.describe();
        const auto child = (pid_t) host.value ("child").getIntValue();
        host.killNow();
        const auto goneAfter = waitUntilGone (child, (int) hangMs);
        if (goneAfter < 0)
            kill (child, SIGKILL);
        EXPECT_GE (goneAfter, 0.0) << "the web view's child outlived its host\n" << host.describe();
        reportHostFigure ("web view host-killed " + juce::String (format) + ": child-gone-ms "
                          + juce::String (goneAfter, 1));
        return;
    }

    ASSERT_TRUE (host.waitForExit (hostDoneMs)) << "the host hangs\n" << host.describe();
    EXPECT_TRUE (host.exitedCleanly()) << host.describe();
    EXPECT_EQ (host.value ("done"), "0") << host.describe();

    if (name == "module-unloaded")
    {
        // editor shown and closed, last instance released, module unloaded, the other
        // format loaded and run | no crash, 5 times
        return;
    }

    // child killed | stay alive, keep processing blocks, close the editor without a hang (figure: how long)
    EXPECT_GT (host.value ("blocks-after-child-killed").getIntValue(), 50) << host.describe();
    expectNoHang (host, fault, format, "close-ms");
    EXPECT_EQ (host.value ("child-reaped"), "1") << host.describe();

    if (name == "child-killed-sigpipe-ignored")
    {
        // | no thread above 10 % of a core over 3 s, reopen and see the page
        EXPECT_LT (host.value ("busiest-thread-percent").getDoubleValue(), 10.0) << host.describe();
        EXPECT_GT (host.value ("reopened-page-share").getDoubleValue(), 0.5) << host.describe();
        expectNoHang (host, fault, format, "reopened-close-ms");
    }
}

INSTANTIATE_TEST_SUITE_P (Faults, WebViewFaultTest,
                          ::testing::Values (FaultCase { "child-killed", "VST3" },
                                             FaultCase { "child-killed", "LV2" },
                                             FaultCase { "child-killed-sigpipe-ignored", "VST3" },
                                             FaultCase { "child-killed-sigpipe-ignored", "LV2" },
                                             FaultCase { "host-killed", "VST3" },
                                             FaultCase { "host-killed", "LV2" },
                                             FaultCase { "module-unloaded", "VST3" },
                                             FaultCase { "module-unloaded", "LV2" }),
                          [] (const auto& info)
                          {
                              return juce::String (info.param.fault).replace ("-", "_").toStdString()
                                     + "_" + info.param.format;
                          });

//==============================================================================
class WebViewLitterTest : public EditorHostTest<const char*> {};

// Three hosts open and close the editor one after the other, a fourth is killed with its
// editor open: the user's cache holds one folder for the web view, reused, and no helper
// program of those hosts is left in the temporary folder.
TEST_P (WebViewLitterTest, HostsLeaveOneCacheFolderAndNoHelperProgram)
{
    const MidiFixtures::TemporaryFolder homeFolder, tempFolder;
    const auto home = homeFolder.getFolder(), temp = tempFolder.getFolder();

    for (int i = 0; i < 3; ++i)
    {
        FaultHost host ("editor-opened", GetParam(), home, temp);
        ASSERT_TRUE (host.waitForExit (hostDoneMs)) << host.describe();
        EXPECT_TRUE (host.exitedCleanly()) << host.describe();
    }

    {
        FaultHost host ("host-killed", GetParam(), home, temp);
        ASSERT_TRUE (host.waitFor ("ready", hostReadyMs)) << host.describe();
        const auto child = (pid_t) host.value ("child").getIntValue();
        host.killNow();
        if (waitUntilGone (child, 5000) < 0)
            kill (child, SIGKILL);
    }

    // The folders GLib, GStreamer and the graphics stack keep once per user, whatever the
    // program, are not the web view's.
    const juce::StringArray sharedByEveryProgram { "dconf", "gstreamer-1.0", "fontconfig", "mesa_shader_cache" };
    juce::StringArray cacheFolders, helpers;
    for (const auto& entry : juce::RangedDirectoryIterator (home.getChildFile (".cache"), false, "*", juce::File::findDirectories))
        if (! sharedByEveryProgram.contains (entry.getFile().getFileName()))
            cacheFolders.add (entry.getFile().getFileName());
    for (const auto& entry : juce::RangedDirectoryIterator (temp, false, "*_juce_linux_subprocess", juce::File::findFiles))
        helpers.add (entry.getFile().getFileName());

    EXPECT_LE (cacheFolders.size(), 1) << cacheFolders.joinIntoString (", ");
    EXPECT_TRUE (helpers.isEmpty()) << helpers.joinIntoString (", ");
}

INSTANTIATE_TEST_SUITE_P (Formats, WebViewLitterTest, ::testing::Values ("VST3", "LV2"),
                          [] (const auto& info) { return std::string (info.param); });

//==============================================================================
class WebViewPageTest : public EditorHostTest<const char*> {};

// The editor shows the page: its window is in the page's colours, not left blank.
TEST_P (WebViewPageTest, EditorShowsThePage)
{
    FaultHost host ("editor-opened", GetParam(), {}, {});
    ASSERT_TRUE (host.waitForExit (hostDoneMs)) << host.describe();
    EXPECT_TRUE (host.exitedCleanly()) << host.describe();
    EXPECT_GT (host.value ("page-share").getDoubleValue(), 0.5) << host.describe();
    EXPECT_EQ (host.value ("message-pixels"), "0") << host.describe();
}

// Run where WebKitGTK cannot be loaded (ctest hostcheck_without_webkit): the editor draws
// what to install, and the plug-in keeps processing.
TEST_P (WebViewPageTest, WithoutWebKitTheEditorSaysWhatToInstall)
{
    // Kept loaded if found: WebKitGTK must not be unloaded once loaded.
    if (dlopen ("libwebkit2gtk-4.1.so.0", RTLD_LAZY | RTLD_NODELETE) != nullptr)
        GTEST_SKIP() << "WebKitGTK can be loaded here; this case runs with it hidden";

    FaultHost host ("editor-without-webkit", GetParam(), {}, {});
    ASSERT_TRUE (host.waitForExit (hostDoneMs)) << host.describe();
    EXPECT_TRUE (host.exitedCleanly()) << host.describe();
    EXPECT_EQ (host.value ("web-view-child"), "0") << host.describe();
    EXPECT_GT (host.value ("message-pixels").getIntValue(), 50) << host.describe();
    EXPECT_GT (host.value ("blocks").getIntValue(), 20) << host.describe();
    expectNoHang (host, "editor-without-webkit", GetParam(), "close-ms");
}

INSTANTIATE_TEST_SUITE_P (Formats, WebViewPageTest, ::testing::Values ("VST3", "LV2"),
                          [] (const auto& info) { return std::string (info.param); });

//==============================================================================
namespace
{
    /** The collections the JavaScript collectors of the web view's processes have logged
        (with JSC_logGC set) in the error output so far. */
    int loggedCollections (const juce::File& errorOutput)
    {
        juce::StringArray lines;
        errorOutput.readLines (lines);
        int count = 0;
        for (const auto& line : lines)
            if (line.contains ("EdenCollection") || line.contains ("FullCollection"))
                ++count;
        return count;
    }
}

class WebViewGarbageTest : public EditorHostTest<const char*> {};

// The idle editor's page gets the status event every 500 ms. What the web process allocates for
// an event lies mostly outside the JavaScript heap, so the page allocates too little for the
// collector's timers to start a collection on their own, and a web process's heap, sized for a
// large application, would wait for 32 MB of allocations; left uncollected, what the page drops
// stayed for as long as the editor stayed open. The web view's child therefore gives both timers
// a larger share per allocated megabyte and sizes the page's heap as a small one, through JSC's
// options in the environment the web process inherits. Once the page shows, the collector must
// run while only the events flow. (The memory itself over half an hour: scripts/soak-webview.)
TEST_P (WebViewGarbageTest, IdlePageIsCollectedWhileTheEventsFlow)
{
    const MidiFixtures::TemporaryFolder folder;
    const auto errorOutput = folder.getFolder().getChildFile ("errors.txt");
    juce::StringPairArray environment;
    environment.set ("JSC_logGC", "1");

    FaultHost host ("editor-left-open", GetParam(), {}, {}, environment, errorOutput);
    ASSERT_TRUE (host.waitFor ("ready", hostReadyMs)) << host.describe();
    EXPECT_GT (host.value ("page-share").getDoubleValue(), 0.5) << host.describe();

    const auto webProcesses = WebViewProcesses::webProcessesOf ((pid_t) host.value ("child").getIntValue());
    ASSERT_FALSE (webProcesses.empty()) << "no WebKit web process under the web view's child\n" << host.describe();
    const auto webProcessEnvironment = WebViewProcesses::environmentOf (webProcesses.front());
    EXPECT_EQ (webProcessEnvironment["JSC_percentCPUPerMBForEdenTimer"], "1") << host.describe();
    EXPECT_EQ (webProcessEnvironment["JSC_percentCPUPerMBForFullTimer"], "1") << host.describe();
    EXPECT_EQ (webProcessEnvironment["JSC_largeHeapSize"], "1048576") << host.describe();

    // The collector runs while only the events flow, counted from the moment the page shows,
    // within a generous number of events (how often it runs depends on what the page
    // allocates and on the machine; that figure is scripts/soak-webview's).
    const auto afterLoading = loggedCollections (errorOutput);
    constexpr int generousNumberOfEvents = 480, eventIntervalMs = 500;
    int whileIdle = 0;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) (generousNumberOfEvents * eventIntervalMs);
    while (whileIdle < 1 && juce::Time::getMillisecondCounter() < end)
    {
        host.listenFor (1000);
        whileIdle = loggedCollections (errorOutput) - afterLoading;
    }

    EXPECT_GE (whileIdle, 1) << "collections of the idle page within " << generousNumberOfEvents
                             << " status events: " << whileIdle << "\n" << host.describe();
}

INSTANTIATE_TEST_SUITE_P (Formats, WebViewGarbageTest, ::testing::Values ("VST3", "LV2"),
                          [] (const auto& info) { return std::string (info.param); });

//==============================================================================
class WebViewRecoveryTest : public EditorHostTest<FaultCase> {};

// | fault | the host must |
TEST_P (WebViewRecoveryTest, PageComesBackAndTheHostNeverWaitsOnIt)
{
    const auto [fault, format] = GetParam();
    const juce::String name (fault);
    FaultHost host (fault, format, {}, {});

    ASSERT_TRUE (host.waitForExit (hostDoneMs)) << "the host hangs\n" << host.describe();
    EXPECT_TRUE (host.exitedCleanly()) << host.describe();
    EXPECT_EQ (host.value ("done"), "0") << host.describe();
    expectNoHang (host, fault, format, "close-ms");

    // No process of the web view outlives the host.
    for (const auto* key : { "child", "web-process", "new-child", "round-1-new-child", "round-2-new-child" })
    {
        const auto process = (pid_t) host.value (key).getIntValue();
        if (process > 0)
        {
            const auto goneAfter = waitUntilGone (process, 5000);
            if (goneAfter < 0)
                kill (process, SIGKILL);
            EXPECT_GE (goneAfter, 0.0) << key << " " << process << " outlived its host\n" << host.describe();
        }
    }

    if (name == "child-stopped")
    {
        // child stopped past the time its channel takes to fill | the message thread's timer
        // keeps firing, the plug-in plays, the child is found hung, killed and reaped, and a
        // new one shows the page
        EXPECT_GT (host.value ("channels-shrunk").getIntValue(), 0) << host.describe();
        EXPECT_GT (host.value ("timer-ticks").getIntValue(), 50) << host.describe();
        expectNoHang (host, fault, format, "longest-tick-gap-ms");
        EXPECT_GT (host.value ("blocks-while-stopped").getIntValue(), 50) << host.describe();
        EXPECT_EQ (host.value ("stopped-child-reaped"), "1") << host.describe();
        EXPECT_GT (host.value ("new-child").getIntValue(), 0) << host.describe();
        EXPECT_GT (host.value ("new-page-share").getDoubleValue(), 0.5) << host.describe();
    }
    else if (name == "web-process-killed")
    {
        // WebKit's web process killed | a new one, the page drawn again after a repaint, and a
        // click on it reaches the processor through a native function
        EXPECT_GT (host.value ("new-web-process").getIntValue(), 0) << host.describe();
        EXPECT_GT (host.value ("page-share-after-repaint").getDoubleValue(), 0.5) << host.describe();
        EXPECT_EQ (host.value ("click-reached-processor"), "1") << host.describe();
    }
    else if (name == "child-killed-twice")
    {
        // the web view's child killed twice | reaped, and a new child shows the page each time
        for (const auto* round : { "round-1-", "round-2-" })
        {
            const juce::String prefix (round);
            EXPECT_GT (host.value (prefix + "new-child").getIntValue(), 0) << host.describe();
            EXPECT_EQ (host.value (prefix + "killed-child-reaped"), "1") << host.describe();
            EXPECT_GT (host.value (prefix + "page-share").getDoubleValue(), 0.5) << host.describe();
        }
        EXPECT_EQ (host.value ("click-reached-processor"), "1") << host.describe();
    }
    else if (name == "child-keeps-dying")
    {
        // every new child killed at once | a few tries, then the editor says the page could
        // not be brought back, and the plug-in keeps playing
        EXPECT_GE (host.value ("children-killed").getIntValue(), 2) << host.describe();
        EXPECT_LE (host.value ("children-killed").getIntValue(), 6) << host.describe();
        EXPECT_GT (host.value ("message-pixels").getIntValue(), 50) << host.describe();
        EXPECT_GT (host.value ("blocks").getIntValue(), 20) << host.describe();
    }
}

INSTANTIATE_TEST_SUITE_P (Faults, WebViewRecoveryTest,
                          ::testing::Values (FaultCase { "child-stopped", "VST3" },
                                             FaultCase { "child-stopped", "LV2" },
                                             FaultCase { "web-process-killed", "VST3" },
                                             FaultCase { "web-process-killed", "LV2" },
                                             FaultCase { "child-killed-twice", "VST3" },
                                             FaultCase { "child-killed-twice", "LV2" },
                                             FaultCase { "child-keeps-dying", "VST3" },
                                             FaultCase { "child-keeps-dying", "LV2" }),
                          [] (const auto& info)
                          {
                              return juce::String (info.param.fault).replace ("-", "_").toStdString()
                                     + "_" + info.param.format;
                          });

//==============================================================================
// Run where JUCE's desktop settings checks (screen scale, dark mode) find a gsettings slower
// than the 200 ms they wait (ctest hostcheck_slow_gsettings, see tests/support/slow-gsettings.sh):
// the query they gave up on must not stay a zombie of the host.
TEST (DesktopSettingsQuery, SlowGsettingsIsReaped)
{
    if (displayMissing())
        GTEST_SKIP() << "no display: the desktop's settings are read with one";

    if (juce::SystemStats::getEnvironmentVariable ("ZARN_SLOW_GSETTINGS_CALLS", {}).isEmpty())
        GTEST_SKIP() << "runs with a slow gsettings in place (tests/support/slow-gsettings.sh)";

    FaultHost host ("desktop-settings-read", {}, {}, {});
    ASSERT_TRUE (host.waitForExit (hostDoneMs)) << "the host hangs\n" << host.describe();
    EXPECT_TRUE (host.exitedCleanly()) << host.describe();
    EXPECT_GT (host.value ("gsettings-calls").getIntValue(), 0) << "gsettings was not asked\n" << host.describe();
    EXPECT_EQ (host.value ("zombie-children"), "0") << host.describe();
}

//==============================================================================
namespace
{
    /** What a web process's error output tells with JSC's bytecode dump switched on. WebKit
        compiles one top-level program for every event it delivers, dumped as "<global>": a
        script of the event's own, which holds the event's JSON as a constant, or the small
        wrapper of a call of a function, which holds nothing of the event. The page's own
        loading adds a few programs. */
    class WebProcessLog
    {
    public:
        explicit WebProcessLog (const juce::File& errorOutputToRead) : errorOutput (errorOutputToRead) {}

        /** Reads on from where the last call stopped. */
        void update()
        {
            juce::FileInputStream in (errorOutput);
            if (! in.openedOk() || ! in.setPosition (position))
                return;

            juce::MemoryBlock block;
            in.readIntoMemoryBlock (block);
            position += (juce::int64) block.getSize();
            unfinishedLine += block.toString();

            while (unfinishedLine.containsChar ('\n'))
            {
                const auto line = unfinishedLine.upToFirstOccurrenceOf ("\n", false, false);
                if (line.startsWith ("<global>#"))
                    ++programs;
                // The status event's JSON, as the editor writes it, among a program's constants.
                if (line.contains ("{\"processor\":"))
                    ++programsHoldingAnEvent;
                unfinishedLine = unfinishedLine.fromFirstOccurrenceOf ("\n", false, false);
            }
        }

        int programs = 0, programsHoldingAnEvent = 0;

    private:
        juce::File errorOutput;
        juce::int64 position = 0;
        juce::String unfinishedLine;
    };

    /** One editor left open with its page shown, in a host process of its own. */
    struct IdleEditor
    {
        IdleEditor (const char* formatToUse, const juce::File& folder)
            : format (formatToUse),
              errorOutput (folder.getChildFile (juce::String (format) + "-errors.txt")),
              host ("editor-left-open", format, {}, {}, dumpingBytecode(), errorOutput),
              log (errorOutput)
        {}

        static juce::StringPairArray dumpingBytecode()
        {
            juce::StringPairArray environment;
            environment.set ("JSC_dumpGeneratedBytecodes", "1");
            return environment;
        }

        const char* format;
        juce::File errorOutput;
        FaultHost host;
        WebProcessLog log;
        int programsAtReady = 0;
    };
}

// An idle editor's page gets the status event every 500 ms. Each used to reach the page as a
// script of its own, with the event's JSON written into it, and every such evaluation left some
// 2 KB in WebKit's web process that its collections did not free. Events now reach the page as
// calls of one function whose text never changes, the event its arguments: while the events
// flow, no program compiled in the web process holds one. Both formats at once, each host in a
// process of its own. (The memory itself: scripts/soak-webview.)
TEST (WebViewGarbage, EventsReachThePageWithoutAScriptOfTheirOwn)
{
    if (displayMissing())
        GTEST_SKIP() << "no display: the editor needs one (the host check runs under xvfb-run)";

    constexpr int generousNumberOfEvents = 40;

    const MidiFixtures::TemporaryFolder folder;
    std::vector<std::unique_ptr<IdleEditor>> editors;
    for (const auto* format : { "VST3", "LV2" })
        editors.push_back (std::make_unique<IdleEditor> (format, folder.getFolder()));

    for (auto& editor : editors)
    {
        ASSERT_TRUE (editor->host.waitFor ("ready", hostReadyMs)) << editor->format << "\n" << editor->host.describe();
        EXPECT_GT (editor->host.value ("page-share").getDoubleValue(), 0.5) << editor->host.describe();
        editor->log.update();
        editor->programsAtReady = editor->log.programs;
    }

    // Events counted, not time: on a busy machine they may come late.
    const auto deadlineMs = (juce::uint32) (generousNumberOfEvents * 500 * 3 + 120000);
    const auto end = juce::Time::getMillisecondCounter() + deadlineMs;
    bool allDone = false;

    while (! allDone && juce::Time::getMillisecondCounter() < end)
    {
        allDone = true;
        for (auto& editor : editors)
        {
            editor->host.listenFor (200);
            editor->log.update();
            allDone = allDone && editor->log.programs - editor->programsAtReady >= generousNumberOfEvents;
        }
    }

    for (auto& editor : editors)
    {
        const auto delivered = editor->log.programs - editor->programsAtReady;
        EXPECT_GE (delivered, generousNumberOfEvents) << editor->format << ": events delivered within " << deadlineMs << " ms\n"
                                                      << editor->host.describe();
        EXPECT_EQ (editor->log.programsHoldingAnEvent, 0)
            << editor->format << ": programs compiled with an event's JSON in them, over " << delivered << " events";
    }
}
