#include "WebViewProcesses.h"

#include <unistd.h>

namespace
{
    /** The fields of a /proc stat line after the command name, which may hold spaces. */
    juce::StringArray statFields (const juce::File& statFile)
    {
        const auto text = statFile.loadFileAsString();
        auto fields = juce::StringArray::fromTokens (text.fromLastOccurrenceOf (")", false, false).trim(), " ", {});
        fields.removeEmptyStrings();
        return fields;
    }
}

std::vector<pid_t> WebViewProcesses::childrenOf (pid_t parent)
{
    return childrenOf (parent, "--juce-gtkwebkitfork-child");
}

std::vector<pid_t> WebViewProcesses::webProcessesOf (pid_t webViewChild)
{
    return childrenOf (webViewChild, "WebKitWebProcess");
}

std::vector<pid_t> WebViewProcesses::childrenOf (pid_t parent, const juce::String& commandLineMark)
{
    std::vector<pid_t> found;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = entry.getFile().getFileName().getIntValue();
        if (pid <= 0)
            continue;

        const auto fields = statFields (entry.getFile().getChildFile ("stat"));
        // fields[0] is the state, fields[1] the parent's id.
        if (fields.size() < 2 || fields[1].getIntValue() != parent || fields[0] == "Z")
            continue;

        // The arguments, each ended by a zero byte.
        juce::MemoryBlock cmdline;
        entry.getFile().getChildFile ("cmdline").loadFileAsData (cmdline);
        for (size_t i = 0; i < cmdline.getSize(); ++i)
            if (cmdline[i] == 0)
                cmdline[i] = ' ';
        if (cmdline.toString().contains (commandLineMark))
            found.push_back ((pid_t) pid);
    }

    return found;
}

juce::StringPairArray WebViewProcesses::environmentOf (pid_t process)
{
    juce::MemoryBlock block;
    juce::File ("/proc/" + juce::String (process) + "/environ").loadFileAsData (block);

    // NAME=value entries, each ended by a zero byte.
    juce::StringPairArray environment;
    const auto* text = static_cast<const char*> (block.getData());
    for (size_t start = 0, i = 0; i < block.getSize(); ++i)
    {
        if (text[i] != 0)
            continue;
        const juce::String entry (juce::CharPointer_UTF8 (text + start), i - start);
        if (entry.containsChar ('='))
            environment.set (entry.upToFirstOccurrenceOf ("=", false, false), entry.fromFirstOccurrenceOf ("=", false, false));
        start = i + 1;
    }
    return environment;
}

bool WebViewProcesses::exists (pid_t process)
{
    const auto fields = statFields (juce::File ("/proc/" + juce::String (process) + "/stat"));
    return ! fields.isEmpty() && fields[0] != "Z" && fields[0] != "X";
}

std::map<int, long long> WebViewProcesses::threadCpuTicks (pid_t process)
{
    std::map<int, long long> ticks;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/" + juce::String (process) + "/task"),
                                                            false, "*", juce::File::findDirectories))
    {
        const auto fields = statFields (entry.getFile().getChildFile ("stat"));
        // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
        if (fields.size() > 13)
            ticks[entry.getFile().getFileName().getIntValue()] = fields[11].getLargeIntValue() + fields[12].getLargeIntValue();
    }

    return ticks;
}

double WebViewProcesses::busiestThreadPercent (const std::map<int, long long>& before,
                                               const std::map<int, long long>& after, double seconds)
{
    const auto ticksPerSecond = (double) sysconf (_SC_CLK_TCK);
    double busiest = 0.0;

    for (const auto& [thread, ticks] : after)
    {
        const auto earlier = before.find (thread);
        const auto used = ticks - (earlier != before.end() ? earlier->second : 0);
        busiest = juce::jmax (busiest, 100.0 * (double) used / ticksPerSecond / seconds);
    }

    return busiest;
}

bool WebViewProcesses::isMapped (const juce::String& bundlePath)
{
    return juce::File ("/proc/self/maps").loadFileAsString().contains (bundlePath);
}
