// Runs the built page in Debian's Chromium, driven by playwright-core, with the editor replaced
// by bridgeStub.js.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { juceBridgeFolder } from "../../webui/tools/jucePath.js";
import { startStaticServer } from "./staticServer.mjs";

const repoRoot = fileURLToPath (new URL ("../../", import.meta.url));
const { chromium } = createRequire (join (repoRoot, "webui", "package.json")) ("playwright-core");

export const pageFolder = process.env.PAGE_DIST ?? join (repoRoot, "build", "test", "page", "dist");
export const artefactFolder = process.env.PAGE_TEST_ARTEFACTS ?? join (repoRoot, "build", "page-tests");

const stubSource = readFileSync (new URL ("./bridgeStub.js", import.meta.url), "utf8");
const juceLowLevelScript = readFileSync (join (juceBridgeFolder(), "check_native_interop.js"), "utf8");
const editorInitialisationData = `
    window.__JUCE__.initialisationData.__juce__platform = ["linux"];
    window.__JUCE__.initialisationData.__juce__functions = window.bridgeStub.functionNames;
    window.__JUCE__.initialisationData.__juce__registeredGlobalEventIds = ["__juce__invoke"];
`;

export function sample (id, fields = {})
{
    return { id, filePath: "/home/user/midi/" + id + ".mid", triggerNoteNumber: -1, isOneShot: false,
             ppq: 96, quantize: 0, numEvents: 4, endTime: 384, ...fields };
}

/** Retries the check until it passes or the time is up; the page answers asynchronously. */
export async function eventually (check, timeoutMs = 3000)
{
    const deadline = Date.now() + timeoutMs;

    for (;;)
    {
        try
        {
            return await check();
        }
        catch (error)
        {
            if (Date.now() > deadline)
                throw error;

            await new Promise ((resolve) => setTimeout (resolve, 20));
        }
    }
}

export async function startBrowser()
{
    const server = await startStaticServer (pageFolder);
    const userDataFolder = mkdtempSync (join (tmpdir(), "zarn-page-tests-"));
    const context = await chromium.launchPersistentContext (userDataFolder, {
        executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
        headless: true,
        viewport: { width: 800, height: 600 },
        args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--no-first-run"],
    });

    return {
        context,
        server,
        async close()
        {
            await context.close();
            await server.close();
            rmSync (userDataFolder, { recursive: true, force: true });
        },
    };
}

/** Opens the page with the editor's starting state and waits until it has loaded that state. */
export async function openPage (browser, stubConfig = {})
{
    const page = await browser.context.newPage();
    const consoleEntries = [];
    const pageErrors = [];

    page.on ("console", (message) =>
    {
        consoleEntries.push (Promise.all (message.args().map ((arg) => arg.jsonValue()))
                                    .then ((args) => ({ type: message.type(), args })));
    });
    page.on ("pageerror", (error) => pageErrors.push (error));

    await page.addInitScript ({
        content: "const stubConfig = " + JSON.stringify (stubConfig) + ";\n" + stubSource + "\n"
                 + juceLowLevelScript + "\n" + editorInitialisationData,
    });
    await page.goto (browser.server.url);

    const tested = {
        page,
        pageErrors,
        stub: (fn, arg) => page.evaluate (fn, arg),
        calls: () => page.evaluate (() => window.bridgeStub.calls),
        callsTo: async (name) => (await tested.calls()).filter ((call) => call.name === name),
        clearCalls: () => page.evaluate (() => { window.bridgeStub.calls.length = 0; }),
        queueReply: (name, reply) => page.evaluate (([n, r]) => window.bridgeStub.queueReply (n, r), [name, reply]),
        chooseFile: (path) => page.evaluate ((p) => { window.bridgeStub.chosenFile = p; }, path),
        emitStatus: (payload) => page.evaluate ((p) => window.bridgeStub.emit ("logToJs", p), payload),
        playNote: (number, time) => tested.emitStatus ({ processor: { err: "", lastNote: number, lastNoteTime: time } }),

        /** Waits until every reply has been delivered and the page has dealt with it, including
            the calls that a reply leads to. */
        settle: () => page.evaluate (() => new Promise ((resolve) =>
        {
            const check = () => setTimeout (() => (window.bridgeStub.pendingReplies === 0 ? resolve() : check()), 10);
            check();
        })),

        consoleEntries: async (type) => (await Promise.all (consoleEntries)).filter ((entry) => entry.type === type),

        /** Cell c (0 remove, 1 file, 2 trigger, 3 quantize) of table row k. */
        cell: (k, c) => page.locator (".grid > *").nth (4 + 4 * k + c),

        /** What each row of the table shows. */
        rows: () => page.evaluate (() =>
        {
            const cells = [...document.querySelectorAll (".grid > *")].slice (4);
            const rows = [];

            for (let i = 0; i + 3 < cells.length; i += 4)
            {
                const [, file, trigger, quantize] = cells.slice (i, i + 4);
                const learn = trigger.querySelector (":scope > button:not([aria-label])");
                const oneShot = trigger.querySelector ("input[type=checkbox]");
                rows.push ({
                    fileName: file.textContent.trim(),
                    tooltip: file.getAttribute ("data-tooltip"),
                    trigger: learn.textContent.trim(),
                    learning: learn.classList.contains ("bg-alert"),
                    removeTrigger: trigger.querySelector ("[aria-label='remove trigger']") !== null,
                    oneShot: oneShot === null ? null : oneShot.checked,
                    quantize: quantize.textContent.trim(),
                });
            }

            return rows;
        }),
    };

    await eventually (async () =>
    {
        if ((await tested.callsTo ("getMidiSamples")).length === 0)
            throw new Error ("the page has not asked for the plug-in state");
    });
    await tested.settle();
    return tested;
}
