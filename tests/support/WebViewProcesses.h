#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

#include <sys/types.h>

/** What /proc tells about a host's processes and threads. */
namespace WebViewProcesses
{
    /** Running children of the process whose command line marks them as the web view's. */
    std::vector<pid_t> childrenOf (pid_t parent);

    /** Running children of the web view's child that are WebKit's web process. */
    std::vector<pid_t> webProcessesOf (pid_t webViewChild);

    /** Running children of the process whose command line contains the mark. */
    std::vector<pid_t> childrenOf (pid_t parent, const juce::String& commandLineMark);

    /** The environment the process was started with, from /proc. */
    juce::StringPairArray environmentOf (pid_t process);

    /** True while the process exists and is not a zombie. */
    bool exists (pid_t process);

    /** True while the process exists, a zombie included: it has not been reaped yet. */
    bool isUnreaped (pid_t process);

    /** The zombies among the children of the process: ended, and not reaped by it. */
    std::vector<pid_t> zombieChildrenOf (pid_t parent);

    /** This process's file descriptors of the sockets whose other end the given process
        holds open and this one does not, as the kernel's socket diagnostics tell (Unix
        sockets only). */
    std::vector<int> socketsConnectedTo (pid_t process);

    /** CPU time (user + system, in clock ticks) of each thread of the process. */
    std::map<int, long long> threadCpuTicks (pid_t process);

    /** The highest share of one core any thread used between two samples taken `seconds` apart. */
    double busiestThreadPercent (const std::map<int, long long>& before,
                                 const std::map<int, long long>& after, double seconds);

    /** True when a file of the bundle is mapped into this process. */
    bool isMapped (const juce::String& bundlePath);
}
