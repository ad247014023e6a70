// Finds JUCE's page-side bridge module: in the JUCE tree that the build names
// (JUCE_SOURCE_DIR), else in the one that scripts/setup unpacked.
import { existsSync, readFileSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";

function juceSourceDir()
{
    if (process.env.JUCE_SOURCE_DIR)
        return process.env.JUCE_SOURCE_DIR;

    const cacheDir = process.env.ZARN_CACHE_DIR
        ?? join (process.env.XDG_CACHE_HOME ?? join (homedir(), ".cache"), "zarnmidiplayer");
    const pathFile = join (cacheDir, "juce-path");

    if (! existsSync (pathFile))
        throw new Error ("No JUCE tree known: set JUCE_SOURCE_DIR or run scripts/setup");

    return readFileSync (pathFile, "utf8").split ("\n")[0].trim();
}

export function juceBridgeFolder()
{
    const folder = join (juceSourceDir(), "modules", "juce_gui_extra", "native", "javascript");

    if (! existsSync (join (folder, "index.js")))
        throw new Error ("JUCE's page-side bridge module is missing from " + folder);

    return folder;
}
