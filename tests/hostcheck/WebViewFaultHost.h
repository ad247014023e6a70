#pragma once

#include <juce_core/juce_core.h>

/** A host process of its own for one fault of the editor's web view, started by the host
    check with --webview-fault-host=<fault> --format=<VST3|LV2>. It loads the plug-in, runs
    blocks on an audio thread, opens the editor and then meets the fault, writing what it sees
    to stdout as "key value" lines for the host check to judge from outside.

    Faults:
    - child-killed: the web view's child is killed; the host closes the editor.
    - child-killed-sigpipe-ignored: the same with SIGPIPE ignored, then the editor is reopened.
    - host-killed, editor-left-open: the host prints "ready" and runs with its editor open
      until it is killed; the first once the web view's child runs, the second once the page
      shows (scripts/soak-webview uses the second).
    - editor-opened: the editor is opened until the page shows, then closed.
    - editor-without-webkit: the editor is opened where WebKitGTK cannot be loaded.
    - module-unloaded: the editor is shown and closed, the instance released, and the other
      format loaded and run, five times over.
    - child-stopped: the web view's child is stopped (SIGSTOP) with its channel made small, so
      that it fills within seconds; the host's message thread must keep running.
    - web-process-killed: WebKit's web process is killed; the page must come back and work.
    - child-killed-twice: the web view's child is killed twice; the page must come back.
    - child-keeps-dying: every new child is killed at once, until the editor gives up.
    - desktop-settings-read: no editor; the screen scale and dark mode are read, with a
      slow gsettings in place, and the host's zombies counted.
*/
int runWebViewFaultHost (const juce::String& fault, const juce::String& format);
