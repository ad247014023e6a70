import { defineConfig } from "vite";
import { svelte } from "@sveltejs/vite-plugin-svelte";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";
import iconSheet from "./tools/iconSheet.js";
import { juceBridgeFolder } from "./tools/jucePath.js";

const sourceFolder = fileURLToPath (new URL ("./src", import.meta.url));
const bridgeFolder = juceBridgeFolder();

export default defineConfig ({
    base: "/",
    plugins: [svelte(), tailwindcss(), iconSheet ({ sourceFolders: [sourceFolder] })],
    resolve: {
        alias: { "juce-framework-frontend": bridgeFolder + "/index.js" },
    },
    server: {
        fs: { allow: [".", bridgeFolder] },
    },
    build: {
        emptyOutDir: true,
        modulePreload: false,
        assetsInlineLimit: 0,
        rolldownOptions: {
            // JUCE's bridge module evaluates Android's user scripts directly; that is its own business.
            checks: { eval: false },
        },
    },
});
