/*
 * Creates FIFOs, bound Unix sockets and symbolic links with POSIX calls, and returns the given
 * path whether or not creation worked. returnsWithin runs a call while a watchdog thread, on
 * timeout, runs a release step expected to unblock it.
 */
#include "SpecialFiles.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace SpecialFiles
{
    juce::File makeFifo (const juce::File& file)
    {
        ::mkfifo (file.getFullPathName().toRawUTF8(), 0600);
        return file;
    }

    juce::File makeSocket (const juce::File& file)
    {
        const auto path = file.getFullPathName().toStdString();
        sockaddr_un address {};
        address.sun_family = AF_UNIX;

        // A path too long for sun_path, terminator included, leaves no socket at the path.
        if (path.size() >= sizeof (address.sun_path))
            return file;

        std::memcpy (address.sun_path, path.c_str(), path.size() + 1);

        // Binding creates the socket's file entry, which stays after the descriptor is closed.
        if (const auto fd = ::socket (AF_UNIX, SOCK_STREAM, 0); fd >= 0)
        {
            ::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address));
            ::close (fd);
        }

        return file;
    }

    juce::File makeLink (const juce::File& link, const juce::String& targetPath)
    {
        ::symlink (targetPath.toRawUTF8(), link.getFullPathName().toRawUTF8());
        return link;
    }

    void releaseReaderOf (const juce::File& fifo)
    {
        for (int attempt = 0; attempt < 200; ++attempt)
        {
            // A nonblocking write open of a FIFO fails while no reader holds it open. This retries
            // every 10 ms, about 2 s in all, then gives up silently.
            if (const auto fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
            {
                ::close (fd);
                return;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    bool returnsWithin (std::chrono::milliseconds timeout, const std::function<void()>& call,
                        const std::function<void()>& release)
    {
        std::mutex mutex;
        std::condition_variable returned;
        bool hasReturned = false, timedOut = false;

        std::thread watchdog ([&]
        {
            std::unique_lock<std::mutex> lock (mutex);

            // The predicate also covers a return that happens before the wait begins.
            if (returned.wait_for (lock, timeout, [&] { return hasReturned; }))
                return;

            timedOut = true;
            // The lock is dropped before release runs, so the calling thread can record its return
            // meanwhile.
            lock.unlock();

            if (release)
                release();
        });

        call();

        {
            const std::lock_guard<std::mutex> lock (mutex);
            hasReturned = true;
        }
        returned.notify_one();
        watchdog.join();

        // The join orders the watchdog's write of timedOut before this read.
        return ! timedOut;
    }
}
