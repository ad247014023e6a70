#include "FileInfo.h"

#if JUCE_LINUX || JUCE_BSD
 #include <sys/stat.h>
#endif

namespace
{
    /** Whole seconds times 1000 plus the nanoseconds divided by a million, truncated. JUCE keeps
        the fraction of a second on Apple's systems but drops it on Linux, so there the file's
        status is read here directly. */
    juce::int64 getLastModifiedMilliseconds (const juce::File& file)
    {
       #if JUCE_LINUX || JUCE_BSD
        struct stat info;

        if (file.getFullPathName().isNotEmpty() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
            return (juce::int64) info.st_mtim.tv_sec * 1000 + (juce::int64) info.st_mtim.tv_nsec / 1000000;

        return 0;
       #else
        return file.getLastModificationTime().toMilliseconds();
       #endif
    }
}

juce::var makeFileInfo (const juce::File& file)
{
    juce::var info (new juce::DynamicObject());
    auto* object = info.getDynamicObject();

    object->setProperty ("path",                 file.getFullPathName());
    object->setProperty ("name",                 file.getFileName());
    object->setProperty ("nameWithoutExtension", file.getFileNameWithoutExtension());
    object->setProperty ("extension",            file.getFileExtension());
    object->setProperty ("size",                 (juce::int64) file.getSize());
    object->setProperty ("exists",               file.exists());
    object->setProperty ("isDirectory",          file.isDirectory());
    object->setProperty ("parentDirectory",      file.getParentDirectory().getFullPathName());
    object->setProperty ("lastModified",         getLastModifiedMilliseconds (file));

    return info;
}
