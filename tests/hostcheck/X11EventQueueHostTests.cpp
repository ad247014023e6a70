// A JUCE window in a parent window of another X client, as a plug-in's editor is in its host's
// window: JUCE handles the events of its X connection when poll() finds the connection's socket
// readable, but any round trip on the connection (a query, XSync) first reads every event the
// server has sent so far into Xlib's own queue, where poll() cannot see them.

#include "MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
    int ignoreXError (Display*, XErrorEvent*)   { return 0; }

    struct PaintedWindow final : public juce::Component
    {
        PaintedWindow()   { setOpaque (true); }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (colour);
            ++paints;
        }

        const juce::Colour colour { 0xff3a7bd5 };
        int paints = 0;
    };


    /** The colour on the screen at that point, read through a connection of the test's own. */
    juce::Colour screenColourAt (Display* display, int x, int y)
    {
        auto* image = XGetImage (display, DefaultRootWindow (display), x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return {};

        const auto pixel = XGetPixel (image, 0, 0);
        XDestroyImage (image);
        return juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff), (juce::uint8) (pixel & 0xff));
    }
}

// The order in which JUCE's LV2 host shows a plug-in's editor: the plug-in's window is mapped
// and painted while its parent is still hidden, so that paint reaches no screen. When the host
// shows the parent, the server sends the window an Expose, and the window paints again only
// because of it. Here a round trip on JUCE's connection takes the Expose into Xlib's queue
// before poll() has seen it; the window must still be painted.
TEST (X11EventQueue, WindowShownBeforeItsParentIsPaintedWhenAQueryReadsItsExpose)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display (the host check runs under xvfb-run)";

    // Under Xvfb without a window manager X reports errors JUCE's windows can live with.
    XSetErrorHandler (ignoreXError);
    auto* own = XOpenDisplay (nullptr);
    ASSERT_NE (own, nullptr);

    // With MIT-SHM each paint's completion is an event of its own, which arrives on the socket
    // at a time of the server's choosing and would wake the connection's callback by chance.
    int opcode = 0, firstEvent = 0, firstError = 0;
    if (XQueryExtension (own, "MIT-SHM", &opcode, &firstEvent, &firstError))
    {
        XCloseDisplay (own);
        GTEST_SKIP() << "runs on a display without MIT-SHM (ctest hostcheck_x11_event_queue)";
    }

    const auto parent = XCreateSimpleWindow (own, DefaultRootWindow (own), 0, 0, 300, 200, 0, 0,
                                             BlackPixel (own, DefaultScreen (own)));
    XSync (own, False);

    {
        PaintedWindow window;
        window.setBounds (0, 0, 300, 200);
        window.addToDesktop (0, (void*) parent);
        window.setVisible (true);
        ASSERT_TRUE (MessageLoop::runUntil ([&] { return window.paints > 0; }, 60000)) << "the window was never painted";
        EXPECT_NE (screenColourAt (own, 150, 100), window.colour) << "the parent is hidden: nothing is on the screen yet";

        XMapWindow (own, parent);
        XSync (own, False);
        // Any query on JUCE's connection: its reply comes after the Expose, which Xlib queues.
        juce::ModifierKeys::getCurrentModifiersRealtime();

        EXPECT_TRUE (MessageLoop::runUntil ([&] { return screenColourAt (own, 150, 100) == window.colour; }, 60000))
            << "the window stayed unpainted; paints: " << window.paints;
    }

    XDestroyWindow (own, parent);
    XCloseDisplay (own);
}
