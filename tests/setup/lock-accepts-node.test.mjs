// The reader of npm's Node ranges that scripts/setup uses to decide whether the system's Node
// can build the page, and the whole check against a lock file.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { rangeAccepts } from "../../scripts/node/lock-accepts-node.mjs";

const v = (text) => text.split (".").map (Number);

test ("ranges of the page's lock file", () =>
{
    const rows = [
        // range, version, accepted
        ["^20.19.0 || >=22.12.0",               "18.20.4", false],
        ["^20.19.0 || >=22.12.0",               "20.18.9", false],
        ["^20.19.0 || >=22.12.0",               "20.19.0", true],
        ["^20.19.0 || >=22.12.0",               "21.0.0",  false],
        ["^20.19.0 || >=22.12.0",               "22.11.0", false],
        ["^20.19.0 || >=22.12.0",               "24.24.0", true],
        ["^20.19.0 || ^22.13.0 || >=23.5.0",    "22.12.0", false],
        ["^20.19.0 || ^22.13.0 || >=23.5.0",    "23.5.0",  true],
        ["^20.19 || ^22.12 || >=24",            "22.12.0", true],
        ["^20.19 || ^22.12 || >=24",            "23.0.0",  false],
        [">= 20",                               "19.9.9",  false],
        [">= 20",                               "20.0.0",  true],
        [">=0.4.0",                             "18.0.0",  true],
        ["^10 || ^12 || ^13.7 || ^14 || >=15.0.1", "13.6.0", false],
        ["^10 || ^12 || ^13.7 || ^14 || >=15.0.1", "15.0.0", false],
        ["^10 || ^12 || ^13.7 || ^14 || >=15.0.1", "18.20.4", true],
        ["~1.2.3",                              "1.2.9",   true],
        ["~1.2.3",                              "1.3.0",   false],
        ["^0.2.3",                              "0.2.9",   true],
        ["^0.2.3",                              "0.3.0",   false],
        [">1.2",                                "1.2.9",   false],
        [">1.2",                                "1.3.0",   true],
        ["<=1.2",                               "1.2.9",   true],
        ["<=1.2",                               "1.3.0",   false],
        ["1.2.x",                               "1.2.7",   true],
        ["1.2.x",                               "1.3.0",   false],
        [">=18 <21",                            "20.99.0", true],
        [">=18 <21",                            "21.0.0",  false],
        ["18 - 20",                             "20.5.0",  true],
        ["18 - 20",                             "21.0.0",  false],
        ["*",                                   "0.1.0",   true],
    ];

    for (const [range, version, accepted] of rows)
        assert.equal (rangeAccepts (range, v (version)), accepted, range + " with " + version);
});

test ("a range it cannot read is reported, not guessed", () =>
{
    assert.equal (rangeAccepts ("latest", v ("20.0.0")), null);
    assert.equal (rangeAccepts (">=20 || nonsense", v ("20.0.0")), null);
});

test ("the check over a lock file names what refuses the version", () =>
{
    const folder = mkdtempSync (join (tmpdir(), "lock-"));
    const lock = join (folder, "package-lock.json");
    writeFileSync (lock, JSON.stringify ({ packages: {
        "": { name: "page" },
        "node_modules/vite": { engines: { node: "^20.19.0 || >=22.12.0" } },
        "node_modules/old": { engines: { node: ">=0.10" } },
        "node_modules/odd": { engines: { npm: ">=9" } },
    } }));
    const script = fileURLToPath (new URL ("../../scripts/node/lock-accepts-node.mjs", import.meta.url));
    const run = (version) =>
    {
        try
        {
            return { status: 0, out: execFileSync (process.execPath, [script, lock, version], { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] }) };
        }
        catch (error)
        {
            return { status: error.status, out: error.stdout };
        }
    };

    assert.deepEqual (run ("20.19.0"), { status: 0, out: "" });
    const refused = run ("18.20.4");
    assert.equal (refused.status, 1);
    assert.match (refused.out, /Node 18\.20\.4 is too old .*"\^20\.19\.0 \|\| >=22\.12\.0" \(vite\)/);
    assert.equal (run ("not-a-version").status, 2);
});
