// node toolchain-loads.mjs <webui folder>
//
// Loads every tool that the page's build and tests run, native bindings included, from the
// page's node_modules. An npm install can finish without error and still leave a binding out
// (an engine it does not accept makes npm skip an optional package quietly), so setup and the
// build ask this before they trust node_modules. Exits 0 when all load, 1 naming the first
// that does not.
import { createRequire } from "node:module";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

const webui = resolve (process.argv[2] ?? ".");
const require = createRequire (join (webui, "package.json"));

// Each entry is loaded from the page's own folder, as the build loads it.
const tools = [
    ["vite", "vite"],
    ["rolldown and its native binding", "rolldown"],
    ["Tailwind CSS's native binding", "@tailwindcss/oxide"],
    ["Tailwind CSS's Vite plug-in", "@tailwindcss/vite"],
    ["Svelte's compiler", "svelte/compiler"],
    ["Svelte's Vite plug-in", "@sveltejs/vite-plugin-svelte"],
    ["playwright-core", "playwright-core"],
];

// The packages above fall back to slower WebAssembly builds when the native one is missing;
// on a Debian machine the native ones must be there.
const nativeBindings = process.platform === "linux"
    ? [["rolldown's native binding", "@rolldown/binding-linux-" + process.arch + "-gnu"],
       ["Tailwind CSS's native binding", "@tailwindcss/oxide-linux-" + process.arch + "-gnu"]]
    : [];

function fail (what, specifier, error)
{
    console.log ("the page's toolchain does not load under Node " + process.versions.node + ": "
                 + what + " (" + specifier + "): " + String (error.message).split ("\n")[0]);
    process.exit (1);
}

for (const [what, specifier] of nativeBindings)
{
    try
    {
        require (specifier);
    }
    catch (error)
    {
        fail (what, specifier, error);
    }
}

for (const [what, specifier] of tools)
{
    try
    {
        const module = await import (pathToFileURL (require.resolve (specifier)).href);

        // Tailwind's binding is only opened when a scanner is made.
        if (specifier === "@tailwindcss/oxide")
            new (module.Scanner ?? module.default.Scanner) ({ sources: [] });
    }
    catch (error)
    {
        fail (what, specifier, error);
    }
}
