// Builds "iconoir.css" for the page: the sheet's shared rules plus the rule of every icon
// that the page's sources name, instead of the whole sheet of some 1,700 icons.
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { createRequire } from "node:module";

const iconRule = /\.iconoir-([a-z0-9-]+)::before\s*\{[^}]*\}/g;
const iconClass = /\biconoir-([a-z0-9]+(?:-[a-z0-9]+)*)\b/g;

function sourceFiles (folder)
{
    return readdirSync (folder, { withFileTypes: true, recursive: true })
        .filter ((entry) => entry.isFile() && /\.(svelte|js|html)$/.test (entry.name))
        .map ((entry) => join (entry.parentPath ?? entry.path, entry.name));
}

export function usedIconNames (folders)
{
    const names = new Set();

    for (const folder of folders)
        for (const file of sourceFiles (folder))
            for (const match of readFileSync (file, "utf8").matchAll (iconClass))
                names.add (match[1]);

    return [...names].sort();
}

export function trimIconSheet (fullSheet, names)
{
    const firstIcon = fullSheet.search (/\.iconoir-[a-z0-9-]+::before/);
    const shared = firstIcon < 0 ? fullSheet : fullSheet.slice (0, firstIcon);
    const rules = new Map();

    for (const match of fullSheet.matchAll (iconRule))
        rules.set (match[1], match[0]);

    const missing = names.filter ((name) => ! rules.has (name));

    if (missing.length > 0)
        throw new Error ("iconoir has no icon named " + missing.join (", "));

    return shared.trimEnd() + "\n" + names.map ((name) => rules.get (name)).join ("\n") + "\n";
}

// Vite plug-in: emits the trimmed sheet as "iconoir.css" at the root of the build output.
export default function iconSheet ({ sourceFolders })
{
    const require = createRequire (import.meta.url);

    return {
        name: "zarn-icon-sheet",
        apply: "build",
        generateBundle()
        {
            const fullSheet = readFileSync (require.resolve ("iconoir/css/iconoir.css"), "utf8");
            this.emitFile ({
                type: "asset",
                fileName: "iconoir.css",
                source: trimIconSheet (fullSheet, usedIconNames (sourceFolders)),
            });
        },
    };
}
