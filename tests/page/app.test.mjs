// The page's application: start-up, the status event, the add button, pass-through, debug mode
// and where replies go.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { eventually, openPage, sample, startBrowser } from "./harness.mjs";

const uuidv7Text = /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const debugVersion = "v1.0.0 Debug\nBuilt at: Oct 23 2025 20:49:01";

let browser;
before (async () => { browser = await startBrowser(); });
after (async () => { await browser?.close(); });

const checkbox = (t) => t.page.getByRole ("checkbox", { name: "Pass MIDI through" });
const versionText = (t) => t.page.locator ("span.text-tertiary").innerText();
const button = (t, name) => t.page.getByRole ("button", { name, exact: true });

describe ("start-up", () =>
{
    test ("an empty collection shows the four headers, no rows and the add button", async () =>
    {
        const t = await openPage (browser);
        const headers = await t.page.locator (".grid > *").allTextContents();

        assert.deepEqual (headers.map ((text) => text.trim()), ["", "FILE", "TRIGGER", "QUANTIZE"]);
        assert.deepEqual (await t.rows(), []);
        assert.equal (await button (t, "Add MIDI file").count(), 1);
        assert.deepEqual (await t.calls(), [{ name: "getMidiSamples", params: [] }]);
        assert.equal (await t.page.title(), "Tova Plugin Playground");
        assert.deepEqual (t.pageErrors, []);
    });

    test ("shows the loaded state: rows in reply order, the pass-through tick, the version text on one line", async () =>
    {
        const t = await openPage (browser, {
            passMidiEventsThrough: true,
            versionText: "v1.0.0\nBuilt at: Oct 23 2025 20:49:01",
            samples: [sample ("b", { filePath: "/songs/second.mid" }), sample ("a", { filePath: "/songs/first.mid" })],
        });

        assert.deepEqual ((await t.rows()).map ((row) => row.fileName), ["first.mid", "second.mid"]);
        assert.equal (await checkbox (t).isChecked(), true);
        assert.equal (await versionText (t), "v1.0.0 Built at: Oct 23 2025 20:49:01");

        const logs = await t.consoleEntries ("log");
        assert.equal (logs.length, 1);
        assert.deepEqual (Object.keys (logs[0].args[0]), ["loaded"]);
        assert.equal (logs[0].args[0].loaded.ok.samples.length, 2);
        assert.deepEqual (await t.consoleEntries ("error"), []);
    });

    test ("a failed load leaves the page empty, is logged, and is not retried", async () =>
    {
        const t = await openPage (browser, {
            samples: [sample ("a")],
            passMidiEventsThrough: true,
            queuedReplies: { getMidiSamples: [{ err: "Broken" }] },
        });

        assert.deepEqual (await t.rows(), []);
        assert.equal (await versionText (t), "");
        assert.equal (await checkbox (t).isChecked(), false);
        assert.deepEqual ((await t.consoleEntries ("log")).map ((entry) => entry.args[0]), [{ loaded: { err: "Broken" } }]);

        await t.settle();
        assert.equal ((await t.callsTo ("getMidiSamples")).length, 1);

        // A later successful save fills the table and the version text, but not the tick.
        await t.chooseFile ("/songs/new.mid");
        await button (t, "Add MIDI file").click();
        await eventually (async () => assert.equal ((await t.rows()).length, 2));
        assert.match (await versionText (t), /^v1\.0\.0/);
        assert.equal (await checkbox (t).isChecked(), false);
    });
});

describe ("add button", () =>
{
    test ("asks for a file, then sends exactly a new id, the path and quantize 0", async () =>
    {
        const t = await openPage (browser, { samples: [sample ("0000-old")] });
        await t.chooseFile ("/home/user/midi/groove.mid");

        await button (t, "Add MIDI file").click();
        await eventually (async () => assert.equal ((await t.rows()).length, 2));

        const calls = (await t.calls()).slice (1);
        assert.deepEqual (calls.map ((call) => call.name), ["selectFile", "setMidiSample"]);
        assert.deepEqual (calls[0].params, ["Choose a MIDI file"]);
        assert.equal (calls[1].params.length, 1);

        const sent = calls[1].params[0];
        assert.deepEqual (Object.keys (sent).sort(), ["filePath", "id", "quantize"]);
        assert.match (sent.id, uuidv7Text);
        assert.equal (sent.filePath, "/home/user/midi/groove.mid");
        assert.equal (sent.quantize, 0);

        const added = (await t.rows())[1];
        assert.equal (added.fileName, "groove.mid");
        assert.equal (added.tooltip, "/home/user/midi/groove.mid");
        assert.equal (added.trigger, "Playback start");
        assert.equal (added.quantize, "None");
    });

    test ("two additions get two different time-ordered ids", async () =>
    {
        const t = await openPage (browser);
        await t.chooseFile ("/songs/one.mid");
        await button (t, "Add MIDI file").click();
        await eventually (async () => assert.equal ((await t.rows()).length, 1));
        await button (t, "Add MIDI file").click();
        await eventually (async () => assert.equal ((await t.rows()).length, 2));

        const ids = (await t.callsTo ("setMidiSample")).map ((call) => call.params[0].id);
        assert.notEqual (ids[0], ids[1]);
        assert.ok (ids[0] < ids[1], ids.join (" "));
    });

    test ("a cancelled dialog changes nothing and its reply is logged, not reported as an error", async () =>
    {
        const t = await openPage (browser, { samples: [sample ("a")] });

        await button (t, "Add MIDI file").click();
        await t.settle();

        assert.deepEqual ((await t.calls()).map ((call) => call.name), ["getMidiSamples", "selectFile"]);
        assert.deepEqual ((await t.consoleEntries ("log")).at (-1).args, [{ err: "No file selected" }]);
        assert.deepEqual (await t.consoleEntries ("error"), []);
        assert.equal ((await t.rows()).length, 1);
        assert.doesNotMatch (await t.page.locator ("body").innerText(), /No file selected/);
    });
});

describe ("pass-through box", () =>
{
    test ("sends only its key; an err reply goes to the console and the box keeps the click", async () =>
    {
        const t = await openPage (browser);

        await checkbox (t).click();
        await eventually (async () => assert.equal ((await t.callsTo ("setPluginState")).length, 1));
        assert.deepEqual ((await t.callsTo ("setPluginState"))[0].params, [{ passMidiEventsThrough: true }]);

        await t.queueReply ("setPluginState", { err: "Parameter must be an object" });
        await checkbox (t).click();
        await t.settle();

        assert.deepEqual ((await t.callsTo ("setPluginState"))[1].params, [{ passMidiEventsThrough: false }]);
        assert.deepEqual ((await t.consoleEntries ("error")).map ((entry) => entry.args), [[{ err: "Parameter must be an object" }]]);
        assert.equal (await checkbox (t).isChecked(), false);
        assert.doesNotMatch (await t.page.locator ("body").innerText(), /Parameter must be/);
    });

    test ("clicking the label's text toggles the box", async () =>
    {
        const t = await openPage (browser);

        await t.page.getByText ("Pass MIDI through").click();
        await eventually (async () => assert.equal ((await t.callsTo ("setPluginState")).length, 1));
        assert.equal (await checkbox (t).isChecked(), true);
    });
});

describe ("debug mode", () =>
{
    const debugControls = ["narrow width", "medium width", "large width", "Playback backwards", "Playback forwards"];

    test ("is off while the version text lacks \"Debug\" (letter case counts)", async () =>
    {
        for (const text of ["v1.0.0\nBuilt at: Oct 23 2025 20:49:01", "v1.0.0 debug"])
        {
            const t = await openPage (browser, { versionText: text });

            for (const name of debugControls)
                assert.equal (await button (t, name).count(), 0, name);

            await t.emitStatus ({ processor: {} });
            assert.equal (await t.page.locator ("pre").count(), 0);
            await t.page.close();
        }
    });

    test ("shows the size bar; each size button sends only its width and height", async () =>
    {
        const t = await openPage (browser, { versionText: debugVersion });

        const bar = t.page.locator ("[role=group] > button");
        assert.deepEqual (await bar.evaluateAll ((buttons) => buttons.map ((b) => b.getAttribute ("aria-label"))),
                          ["narrow width", "medium width", "large width"]);
        assert.deepEqual (await bar.evaluateAll ((buttons) => buttons.map ((b) => b.querySelector ("i").className)),
                          ["iconoir-mobile-dev-mode", "iconoir-pen-tablet", "iconoir-laptop-dev-mode"]);

        for (const name of ["narrow width", "medium width", "large width"])
            await button (t, name).click();

        await eventually (async () => assert.equal ((await t.callsTo ("setPluginState")).length, 3));
        assert.deepEqual ((await t.callsTo ("setPluginState")).map ((call) => call.params),
                          [[{ width: 400, height: 600 }], [{ width: 800, height: 600 }], [{ width: 1080, height: 700 }]]);
        assert.deepEqual (await t.stub (() => window.bridgeStub.windowSize), { width: 1080, height: 700 });
    });

    test ("the playback buttons move by four beats and log every reply", async () =>
    {
        const t = await openPage (browser, { versionText: debugVersion });

        await button (t, "Playback backwards").click();
        await t.queueReply ("movePlaybacksBy", { err: "Parameter must be an object" });
        await button (t, "Playback forwards").click();
        await t.settle();

        assert.deepEqual ((await t.callsTo ("movePlaybacksBy")).map ((call) => call.params), [[{ beats: -4 }], [{ beats: 4 }]]);
        assert.deepEqual ((await t.consoleEntries ("log")).slice (1).map ((entry) => entry.args),
                          [[{ ok: {} }], [{ err: "Parameter must be an object" }]]);
        assert.deepEqual (await t.consoleEntries ("error"), []);
    });

    test ("the event view is empty until the first status event, then shows it as indented JSON", async () =>
    {
        const t = await openPage (browser, { versionText: debugVersion });
        const view = t.page.locator ("pre");

        assert.equal (await view.textContent(), "");

        const payload = { processor: { err: "No playhead info", lastNote: 64, lastNoteTime: 1700000000123 } };
        await t.emitStatus (payload);
        await eventually (async () => assert.equal (await view.textContent(), JSON.stringify (payload, null, 2)));
    });

    test ("comes and goes with the version text of the latest state reply", async () =>
    {
        const t = await openPage (browser);
        assert.equal (await button (t, "Playback forwards").count(), 0);

        await t.stub (() => { window.bridgeStub.state.versionText = "v1.0.0 Debug build"; });
        await checkbox (t).click();
        await eventually (async () => assert.equal (await button (t, "Playback forwards").count(), 1));

        await t.stub (() => { window.bridgeStub.state.versionText = "v1.0.0"; });
        await checkbox (t).click();
        await eventually (async () => assert.equal (await button (t, "Playback forwards").count(), 0));
    });
});

describe ("status event", () =>
{
    // The last note shows through a learning row: it takes each new note as its trigger.
    async function learningPage()
    {
        const t = await openPage (browser, { versionText: debugVersion, samples: [sample ("a")] });
        await t.cell (0, 2).getByRole ("button", { name: "Playback start" }).click();
        return t;
    }

    test ("events without a usable note leave the last note unset, but the event view shows them", async () =>
    {
        const t = await learningPage();
        const unusable = [
            { processor: {} },
            { processor: { err: "No playhead info" } },
            { processor: { lastNote: "60", lastNoteTime: 1000 } },
            { processor: { lastNote: 60 } },
            { processor: null },
            { processor: 7 },
            {},
        ];

        for (const payload of unusable)
        {
            await t.emitStatus (payload);
            await t.settle();
            assert.equal (await t.page.locator ("pre").textContent(), JSON.stringify (payload, null, 2));
        }

        assert.deepEqual (await t.callsTo ("setMidiSample"), []);
        assert.deepEqual (t.pageErrors, []);
    });

    test ("the same note time is one note; a new time is a new note, also of the same number", async () =>
    {
        const t = await learningPage();

        await t.playNote (60, 1000);
        await t.playNote (60, 1000);
        await t.settle();
        assert.deepEqual ((await t.callsTo ("setMidiSample")).map ((call) => call.params[0].triggerNoteNumber), [60]);

        await t.playNote (62, 1000); // same time: not a new note
        await t.settle();
        assert.equal ((await t.callsTo ("setMidiSample")).length, 1);

        await t.playNote (62, 2000);
        await eventually (async () => assert.equal ((await t.callsTo ("setMidiSample")).length, 2));
        assert.equal ((await t.rows())[0].trigger, "D3 (62)");
    });
});
