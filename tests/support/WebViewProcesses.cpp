/*
 * Inspects Linux processes through /proc and the kernel's socket diagnostics. It finds a parent's
 * children by the parent id in each stat line and a mark in their command line, and reads their
 * environments. It tells running, zombie and reaped processes apart. It matches Unix socket inodes
 * across processes to find connections this process holds to a child. It also samples per-thread
 * CPU ticks to compute the busiest thread's share of a core. Each call reads /proc afresh, so a
 * result reflects only the moment of the call.
 */
#include "WebViewProcesses.h"

#include <dirent.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    /** The fields of a /proc stat line after the command name, which may hold spaces. */
    juce::StringArray statFields (const juce::File& statFile)
    {
        const auto text = statFile.loadFileAsString();
        // The name in parentheses may itself hold spaces or ')', so splitting starts after the
        // last ')'. For "12 (a b) S 1 ..." the fields begin "S", "1".
        auto fields = juce::StringArray::fromTokens (text.fromLastOccurrenceOf (")", false, false).trim(), " ", {});
        fields.removeEmptyStrings();
        return fields;
    }

    /** The inode of each socket the process holds open, with its file descriptor. */
    std::map<unsigned, int> socketInodes (pid_t process)
    {
        std::map<unsigned, int> inodes;
        const auto folder = "/proc/" + juce::String (process) + "/fd";

        if (auto* dir = opendir (folder.toRawUTF8()))
        {
            while (auto* entry = readdir (dir))
            {
                // readlink writes no terminator, so the zeroed buffer and the size minus one keep
                // the target terminated. A longer target is cut short.
                char target[128] = {};
                const auto path = folder + "/" + juce::String (entry->d_name);
                if (readlink (path.toRawUTF8(), target, sizeof (target) - 1) <= 0)
                    continue;

                const juce::String link (target);
                // A link such as socket:[4242] yields inode 4242, keyed to the descriptor number
                // that names the entry.
                if (link.startsWith ("socket:["))
                    inodes[(unsigned) link.fromFirstOccurrenceOf ("[", false, false).getLargeIntValue()] = juce::String (entry->d_name).getIntValue();
            }
            closedir (dir);
        }
        return inodes;
    }

    /** The peer of each Unix socket of the system, by inode. */
    std::map<unsigned, unsigned> unixSocketPeers()
    {
        std::map<unsigned, unsigned> peers;
        // This netlink query dumps every Unix socket of the system, not only this process's.
        const auto diagnostics = socket (AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        if (diagnostics < 0)
            return peers;

        struct
        {
            nlmsghdr header;
            unix_diag_req request;
        } query {};
        query.header.nlmsg_len = sizeof (query);
        query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        query.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        query.request.sdiag_family = AF_UNIX;
        // All socket states are requested, each with its peer's inode attached as an attribute.
        query.request.udiag_states = ~0u;
        query.request.udiag_show = UDIAG_SHOW_PEER;

        if (send (diagnostics, &query, sizeof (query), 0) == (ssize_t) sizeof (query))
        {
            alignas (nlmsghdr) char buffer[32768];

            for (bool done = false; ! done;)
            {
                // A dump may span several reads. The loop stops on the done or error message, or
                // on a failed read, and keeps whatever peers it got.
                auto remaining = (int) recv (diagnostics, buffer, sizeof (buffer), 0);
                if (remaining <= 0)
                    break;

                for (auto* header = (nlmsghdr*) buffer; NLMSG_OK (header, (unsigned) remaining); header = NLMSG_NEXT (header, remaining))
                {
                    if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR)
                    {
                        done = true;
                        break;
                    }

                    const auto* message = (const unix_diag_msg*) NLMSG_DATA (header);
                    // The attributes follow the fixed message, and their length is the rest of the
                    // netlink message.
                    auto attributesLength = (int) (header->nlmsg_len - NLMSG_LENGTH (sizeof (*message)));

                    for (auto* attribute = (rtattr*) (message + 1); RTA_OK (attribute, attributesLength);
                         attribute = RTA_NEXT (attribute, attributesLength))
                        if (attribute->rta_type == UNIX_DIAG_PEER)
                            peers[message->udiag_ino] = *(const unsigned*) RTA_DATA (attribute);
                }
            }
        }

        close (diagnostics);
        return peers;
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
        // Non-numeric entries such as self give 0 and are skipped.
        if (pid <= 0)
            continue;

        const auto fields = statFields (entry.getFile().getChildFile ("stat"));
        // fields[0] is the state, fields[1] the parent's id.
        if (fields.size() < 2 || fields[1].getIntValue() != parent || fields[0] == "Z")
            continue;

        // The arguments, each ended by a zero byte.
        juce::MemoryBlock cmdline;
        entry.getFile().getChildFile ("cmdline").loadFileAsData (cmdline);
        // Turning the separating zero bytes into spaces lets a mark match inside one argument or
        // across several.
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
    // An entry is taken at each zero byte, so bytes after the last zero are dropped. Splitting at
    // the first '=' keeps any later '=' in the value.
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
    // State Z is a zombie and X a dead task; a reaped process has no readable stat, so it gives no
    // fields.
    return ! fields.isEmpty() && fields[0] != "Z" && fields[0] != "X";
}

bool WebViewProcesses::isUnreaped (pid_t process)
{
    // A zombie keeps its /proc entry, so only reaping makes its stat unreadable.
    return ! statFields (juce::File ("/proc/" + juce::String (process) + "/stat")).isEmpty();
}

std::vector<pid_t> WebViewProcesses::zombieChildrenOf (pid_t parent)
{
    std::vector<pid_t> found;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = entry.getFile().getFileName().getIntValue();
        const auto fields = pid > 0 ? statFields (entry.getFile().getChildFile ("stat")) : juce::StringArray();
        if (fields.size() >= 2 && fields[0] == "Z" && fields[1].getIntValue() == parent)
            found.push_back ((pid_t) pid);
    }

    return found;
}

std::vector<int> WebViewProcesses::socketsConnectedTo (pid_t process)
{
    const auto theirs = socketInodes (process), ours = socketInodes (getpid());
    std::vector<int> found;

    // Each map entry is a socket and its peer; the socket must be ours and the peer theirs. If
    // this process also holds the peer, both ends are its own, as with a pair whose end a child
    // inherited, and the entry is skipped.
    for (const auto& [inode, peer] : unixSocketPeers())
    {
        // A pair of which this process holds both ends (and the child a copy) is its own.
        if (theirs.count (peer) != 0 && ours.count (inode) != 0 && ours.count (peer) == 0)
            found.push_back (ours.at (inode));
    }

    return found;
}

std::map<int, long long> WebViewProcesses::threadCpuTicks (pid_t process)
{
    std::map<int, long long> ticks;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/" + juce::String (process) + "/task"),
                                                            false, "*", juce::File::findDirectories))
    {
        // Threads that end during the scan give too few fields and are left out.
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
        // A thread missing from before is counted from zero, and one missing from after is
        // ignored. At 100 ticks a second, 50 ticks over 1 s is 50 percent.
        const auto used = ticks - (earlier != before.end() ? earlier->second : 0);
        busiest = juce::jmax (busiest, 100.0 * (double) used / ticksPerSecond / seconds);
    }

    return busiest;
}

bool WebViewProcesses::isMapped (const juce::String& bundlePath)
{
    // Every mapped file's path appears in the maps text, so any substring match counts, including
    // a longer path that begins with the bundle's.
    return juce::File ("/proc/self/maps").loadFileAsString().contains (bundlePath);
}
