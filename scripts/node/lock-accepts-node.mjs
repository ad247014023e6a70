// node lock-accepts-node.mjs <package-lock.json> [version]
//
// Exits 0 when every package in the lock file whose "engines" names a Node range accepts the
// given Node version (default: the one running this script), 1 when one does not (and says
// which), 2 on an unreadable lock or a range it cannot read. Dependency-free on purpose: it
// runs under whatever Node the machine has, however old, before any npm package is installed.
import { readFileSync } from "node:fs";
import { pathToFileURL } from "node:url";

function parseVersion (text)
{
    const match = /^v?(\d+|[xX*])(?:\.(\d+|[xX*]))?(?:\.(\d+|[xX*]))?(?:[-+].*)?$/.exec (text.trim());

    if (match === null)
        return null;

    const part = (p) => (p === undefined || /^[xX*]$/.test (p)) ? null : Number (p);
    return [part (match[1]), part (match[2]), part (match[3])];
}

function compare (a, b)
{
    for (let i = 0; i < 3; ++i)
        if (a[i] !== b[i])
            return a[i] < b[i] ? -1 : 1;

    return 0;
}

const filled = (v) => v.map ((p) => p ?? 0);

// The lowest version past a partial one: 1.2 -> 1.3.0, 1 -> 2.0.0.
function pastPartial (v)
{
    if (v[0] === null) return [Infinity, 0, 0];
    if (v[1] === null) return [v[0] + 1, 0, 0];
    if (v[2] === null) return [v[0], v[1] + 1, 0];
    return null;
}

// One comparator as a list of [operator, version] bounds that must all hold.
function boundsOf (operator, v)
{
    switch (operator)
    {
        case "^":
        {
            const upper = v[0] !== 0 || v[1] === null ? [v[0] + 1, 0, 0]
                        : v[1] !== 0 || v[2] === null ? [0, v[1] + 1, 0]
                        : [0, 0, v[2] + 1];
            return [[">=", filled (v)], ["<", v[0] === null ? [Infinity, 0, 0] : upper]];
        }
        case "~":
            return [[">=", filled (v)], ["<", v[1] === null ? [v[0] + 1, 0, 0] : [v[0], v[1] + 1, 0]]];
        case ">=": return [[">=", filled (v)]];
        case "<":  return [["<", filled (v)]];
        case ">":  return pastPartial (v) ? [[">=", pastPartial (v)]] : [[">", v]];
        case "<=": return pastPartial (v) ? [["<", pastPartial (v)]] : [["<=", v]];
        case "":
        case "=":  return pastPartial (v) ? [[">=", filled (v)], ["<", pastPartial (v)]] : [["=", v]];
    }

    return null;
}

function holds ([operator, bound], version)
{
    const order = compare (version, bound);

    switch (operator)
    {
        case ">=": return order >= 0;
        case ">":  return order > 0;
        case "<":  return order < 0;
        case "<=": return order <= 0;
        case "=":  return order === 0;
    }

    return false;
}

// A range in npm's grammar: alternatives joined by "||", each a space-separated list of
// comparators or a hyphen range "a - b". Returns null for text it cannot read.
export function rangeAccepts (range, version)
{
    const alternatives = range.split ("||");

    if (range.trim() === "" || range.trim() === "*")
        return true;

    let readable = true;

    // Every alternative is read, so that unreadable text is reported even after one that holds.
    const results = alternatives.map ((alternative) =>
    {
        const text = alternative.trim().replace (/(>=|<=|>|<|=|\^|~)\s+/g, "$1");
        const hyphen = /^(\S+)\s+-\s+(\S+)$/.exec (text);
        const comparators = hyphen ? [">=" + hyphen[1], "<=" + hyphen[2]] : text.split (/\s+/);
        const bounds = [];

        for (const comparator of comparators)
        {
            const match = /^(>=|<=|>|<|=|\^|~)?(.+)$/.exec (comparator);
            const v = match ? parseVersion (match[2]) : null;
            const b = v ? boundsOf (match[1] ?? "", v) : null;

            if (b === null)
            {
                readable = false;
                return false;
            }

            bounds.push (...b);
        }

        return bounds.every ((bound) => holds (bound, version));
    });

    return readable ? results.includes (true) : null;
}

function main()
{
    const [lockPath, versionText] = process.argv.slice (2);
    const version = parseVersion (versionText ?? process.versions.node);

    if (lockPath === undefined || version === null || version.includes (null))
    {
        console.error ("usage: node lock-accepts-node.mjs <package-lock.json> [major.minor.patch]");
        return 2;
    }

    let lock;

    try
    {
        lock = JSON.parse (readFileSync (lockPath, "utf8"));
    }
    catch (error)
    {
        console.error ("cannot read " + lockPath + ": " + error.message);
        return 2;
    }

    const refusals = new Map(); // range -> the packages that ask for it

    for (const [name, entry] of Object.entries (lock.packages ?? {}))
    {
        const range = entry?.engines?.node;

        if (typeof range !== "string")
            continue;

        const accepted = rangeAccepts (range, version);

        if (accepted === null)
        {
            console.error ("cannot read the Node range \"" + range + "\" of " + (name || "the page"));
            return 2;
        }

        if (! accepted)
            refusals.set (range, [...(refusals.get (range) ?? []), name.replace (/^.*node_modules\//, "") || "the page"]);
    }

    if (refusals.size > 0)
    {
        const asks = [...refusals].map (([range, names]) =>
            "\"" + range + "\" (" + names[0] + (names.length > 1 ? " and " + (names.length - 1) + " more" : "") + ")");
        console.log ("Node " + version.join (".") + " is too old for the page's packages, which ask for " + asks.join (", "));
        return 1;
    }

    return 0;
}

if (import.meta.url === pathToFileURL (process.argv[1]).href)
    process.exitCode = main();
