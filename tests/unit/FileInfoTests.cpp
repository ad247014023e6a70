/*
 * Checks the JSON that makeFileInfo builds for a file: path, name parts, size, existence, folder
 * flag, parent folder and modification time in milliseconds. Fixtures write real files into a
 * temporary folder, and utimensat sets exact modification times so lastModified can be predicted.
 * The cases cover extension splitting, missing files and folders, key order, truncation of
 * sub-millisecond times, a file directly under the root, and sizes above 32 bits.
 */
#include "FileInfo.h"
#include "support/MidiFixtures.h"
#include "support/NativeFunctionHarness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    // Builds the exact expected text with the keys in fixed order and no escaping, so it matches
    // only for paths without characters that JSON would escape.
    juce::String expectedInfo (const juce::File& file, const juce::String& name, const juce::String& nameWithoutExtension,
                               const juce::String& extension, juce::int64 size, bool exists, bool isDirectory,
                               const juce::String& parentDirectory, juce::int64 lastModified)
    {
        return "{\"path\": \"" + file.getFullPathName() + "\", \"name\": \"" + name
             + "\", \"nameWithoutExtension\": \"" + nameWithoutExtension + "\", \"extension\": \"" + extension
             + "\", \"size\": " + juce::String (size) + ", \"exists\": " + (exists ? "true" : "false")
             + ", \"isDirectory\": " + (isDirectory ? "true" : "false")
             + ", \"parentDirectory\": \"" + parentDirectory + "\", \"lastModified\": " + juce::String (lastModified) + "}";
    }

    /** Sets the file's modification time to the second and nanosecond given. */
    bool setModificationTime (const juce::File& file, time_t seconds, long nanoseconds)
    {
        // utimensat takes the access time and then the modification time; both are set to the same
        // value, and flags 0 follows symlinks.
        const timespec times[2] { { seconds, nanoseconds }, { seconds, nanoseconds } };
        return ::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0) == 0;
    }

    constexpr time_t someSecond = 1761252541;   // 2025-10-23 20:49:01 UTC
}

TEST (FileInfo, DescribesRealFilesWithTheirNamesSizesAndFolders)
{
    MidiFixtures::TemporaryFolder folder;
    const auto dir = folder.getFolder().getFullPathName();

    struct Case
    {
        juce::String fileName, name, nameWithoutExtension, extension;
        size_t size;
    };

    // Only the last dot splits the extension, whose case is kept; a name that is only ".mid" keeps
    // itself whole; a name without a dot has an empty extension.
    const std::vector<Case> cases {
        { "Song.MID",  "Song.MID",  "Song",    ".MID", 14 },
        { "x.tar.mid", "x.tar.mid", "x.tar",   ".mid", 3 },
        { ".mid",      ".mid",      ".mid",    ".mid", 1 },
        { "noext",     "noext",     "noext",   "",     2 },
    };

    for (const auto& c : cases)
    {
        // Filling the file with exactly size bytes gives a known expected size.
        const std::vector<juce::uint8> bytes (c.size, 0x4d);
        const auto file = folder.writeBytes (c.fileName, bytes);
        // With a whole second and zero nanoseconds, lastModified must be someSecond * 1000.
        ASSERT_TRUE (setModificationTime (file, someSecond, 0));

        EXPECT_EQ (toJsonText (makeFileInfo (file)),
                   expectedInfo (file, c.name, c.nameWithoutExtension, c.extension, (juce::int64) c.size,
                                 true, false, dir, someSecond * 1000))
            << c.fileName;
    }
}

TEST (FileInfo, TruncatesTheModificationTimeToWholeMilliseconds)
{
    MidiFixtures::TemporaryFolder folder;
    const auto file = folder.writeText ("late.mid", "x");

    struct Case { long nanoseconds; juce::int64 expectedMilliseconds; };

    // The cases show truncation, not rounding: 999900000 ns (999.9 ms) gives 999, and 999999 ns
    // gives 0.
    for (const auto& c : { Case { 999900000, 999 }, Case { 999999999, 999 }, Case { 1000000, 1 },
                           Case { 999999, 0 }, Case { 0, 0 } })
    {
        ASSERT_TRUE (setModificationTime (file, someSecond, c.nanoseconds));
        EXPECT_EQ ((juce::int64) makeFileInfo (file)["lastModified"], (juce::int64) someSecond * 1000 + c.expectedMilliseconds)
            << c.nanoseconds << " ns";
    }
}

TEST (FileInfo, ReportsMissingFilesAndFoldersWithoutFailing)
{
    MidiFixtures::TemporaryFolder folder;
    const auto dir = folder.getFolder().getFullPathName();

    const auto missing = folder.getChildFile ("gone.mid");
    // A missing file still gets its name parts from the path, with size 0, exists false and
    // lastModified 0.
    EXPECT_EQ (toJsonText (makeFileInfo (missing)),
               expectedInfo (missing, "gone.mid", "gone", ".mid", 0, false, false, dir, 0));

    const auto subfolder = folder.getChildFile ("loops.mid");
    ASSERT_TRUE (subfolder.createDirectory());
    const auto info = makeFileInfo (subfolder);
    EXPECT_TRUE ((bool) info["exists"]);
    EXPECT_TRUE ((bool) info["isDirectory"]);
    EXPECT_EQ (info["extension"].toString(), ".mid");

    // Even for a folder, size and lastModified are stored as 64-bit integers.
    EXPECT_TRUE (info["size"].isInt64());
    EXPECT_TRUE (info["lastModified"].isInt64());
}

TEST (FileInfo, KeepsItsKeysInOrder)
{
    MidiFixtures::TemporaryFolder folder;
    const auto info = makeFileInfo (folder.writeText ("a.mid", "x"));

    juce::StringArray keys;
    // The properties keep their insertion order, so this reads back the order in which
    // makeFileInfo added them.
    for (const auto& property : info.getDynamicObject()->getProperties())
        keys.add (property.name.toString());

    EXPECT_EQ (keys.joinIntoString (","),
               "path,name,nameWithoutExtension,extension,size,exists,isDirectory,parentDirectory,lastModified");
}

TEST (FileInfo, GivesTheRootAsTheFolderOfAFileDirectlyInIt)
{
    // Even without a file, a root-level path reports "/" as its parent.
    const auto missing = juce::File ("/zarn-never-there-" + juce::Uuid().toString() + ".mid");
    EXPECT_EQ (makeFileInfo (missing)["parentDirectory"].toString(), "/");

    // Creating a file in / needs root and write access; otherwise the rest of the test is skipped.
    if (::geteuid() != 0 || ::access ("/", W_OK) != 0)
        GTEST_SKIP() << "cannot create a file in /";

    const auto file = juce::File ("/zarn-file-info-" + juce::Uuid().toString() + ".mid");
    ASSERT_FALSE (file.exists());
    // The guard deletes the file even when a failed ASSERT returns early.
    const juce::ScopeGuard removeFile { [&] { file.deleteFile(); } };
    ASSERT_TRUE (file.replaceWithText ("x"));
    // 5000000 ns is 5 ms, hence the + 5 in the expected lastModified.
    ASSERT_TRUE (setModificationTime (file, someSecond, 5000000));

    EXPECT_EQ (toJsonText (makeFileInfo (file)), expectedInfo (file, file.getFileName(), file.getFileNameWithoutExtension(), ".mid",
                                   1, true, false, "/", someSecond * 1000 + 5));
}

TEST (FileInfo, ReportsSizesBeyondFourGibibytesExactly)
{
    MidiFixtures::TemporaryFolder folder;
    const auto file = folder.writeText ("huge.mid", "x");
    // 2^32 + 3 = 4294967299, beyond 32 bits; truncate makes a sparse file without writing 4 GiB.
    constexpr off_t size = (off_t (1) << 32) + 3;

    if (::truncate (file.getFullPathName().toRawUTF8(), size) != 0)
        GTEST_SKIP() << "cannot make a sparse file here";

    EXPECT_EQ ((juce::int64) makeFileInfo (file)["size"], (juce::int64) size);
    // The text must show the exact integer, which a 32-bit or floating form would not.
    EXPECT_TRUE (toJsonText (makeFileInfo (file)).contains ("\"size\": 4294967299,"));
}
