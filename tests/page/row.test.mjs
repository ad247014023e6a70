// One sample row: its cells, labels and controls, stepping, learning, and rows kept by position.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { eventually, openPage, sample, startBrowser } from "./harness.mjs";

let browser;
before (async () => { browser = await startBrowser(); });
after (async () => { await browser?.close(); });

const learnButton = (t, k) => t.cell (k, 2).locator (":scope > button:not([aria-label])");
const sentSamples = async (t) => (await t.callsTo ("setMidiSample")).map ((call) => call.params[0]);

async function sentAfter (t, action)
{
    await t.clearCalls();
    await action();
    await t.settle();
    return t.calls();
}

describe ("cells", () =>
{
    test ("four cells with their classes, labels and icons", async () =>
    {
        const t = await openPage (browser, { samples: [sample ("a", { triggerNoteNumber: 60, isOneShot: true })] });

        const described = await t.page.evaluate (() =>
        {
            const cells = [...document.querySelectorAll (".grid > *")].slice (4);
            const describe = (element) => ({
                tag: element.tagName.toLowerCase(),
                classes: [...element.classList].filter ((name) => ! name.startsWith ("svelte-")).join (" "),
                label: element.getAttribute ("aria-label"),
                icon: element.querySelector ("i")?.className ?? null,
                children: [...element.children].filter ((child) => child.tagName !== "I").map (describe),
            });
            return cells.map (describe);
        });

        const button = (classes, label, icon) => ({ tag: "button", classes, label, icon, children: [] });
        const rowButton = "clickable rounded bg-raise px-2 flex items-center";
        const stepButton = "clickable rounded bg-raise p-1 flex items-center";

        assert.deepEqual (described, [
            { tag: "div", classes: "flex flex-row gap-1", label: null, icon: "iconoir-xmark",
              children: [button (rowButton, "remove sample", "iconoir-xmark")] },
            { tag: "div", classes: "flex flex-row gap-1", label: null, icon: null,
              children: [button ("clickable w-full bg-raise rounded text-start px-2 truncate", null, null)] },
            { tag: "div", classes: "flex flex-row gap-1", label: null, icon: "iconoir-play",
              children: [
                  button (rowButton, "remove trigger", "iconoir-play"),
                  { tag: "label", classes: "flex flex-col justify-center px-2 relative clickable bg-raise rounded",
                    label: null, icon: null,
                    children: [{ tag: "input", classes: "", label: "one shot", icon: null, children: [] }] },
                  button ("flex-1 clickable rounded text-start px-2 truncate bg-raise", null, null),
                  { tag: "div", classes: "flex flex-col gap-1", label: null, icon: "iconoir-nav-arrow-up",
                    children: [button (stepButton, "trigger note up", "iconoir-nav-arrow-up"),
                               button (stepButton, "trigger note down", "iconoir-nav-arrow-down")] },
              ] },
            button ("clickable bg-raise rounded text-start px-2 truncate", null, null),
        ]);

        assert.equal (await t.cell (0, 1).getAttribute ("data-tooltip"), "/home/user/midi/a.mid");
        assert.equal ((await t.rows())[0].oneShot, true);
    });

    test ("trigger labels, and the remove-trigger button and one-shot box only with a trigger", async () =>
    {
        const cases = [
            { note: 0, label: "C-2 (0)" },
            { note: 11, label: "B-2 (11)" },
            { note: 24, label: "C0 (24)" },
            { note: 60, label: "C3 (60)" },
            { note: 61, label: "C#3 (61)" },
            { note: 127, label: "G8 (127)" },
            { note: -1, label: "Playback start" },
            { note: undefined, label: "Playback start" },
        ];
        const samples = cases.map ((c, i) => sample ("s" + i, { triggerNoteNumber: c.note }));
        const t = await openPage (browser, { samples });
        const rows = await t.rows();

        cases.forEach ((c, i) =>
        {
            assert.equal (rows[i].trigger, c.label, "note " + c.note);
            assert.equal (rows[i].removeTrigger, c.note > -1, "note " + c.note);
            assert.equal (rows[i].oneShot !== null, c.note > -1, "note " + c.note);
        });
    });

    test ("quantize labels", async () =>
    {
        const cases = [[0, "None"], [-1, "Closest beat"], [-2, "Next bar"], [undefined, "None"], [5, ""], [-3, ""]];
        const t = await openPage (browser, { samples: cases.map (([mode], i) => sample ("q" + i, { quantize: mode })) });

        assert.deepEqual ((await t.rows()).map ((row) => row.quantize), cases.map (([, label]) => label));
    });

    test ("the file name is the path after its last \"/\", or the whole path; the tooltip is the full path", async () =>
    {
        const paths = ["/home/user/midi/drums.mid", "loose.mid", "C:\\midi\\win.mid", "/dir/"];
        const t = await openPage (browser, { samples: paths.map ((filePath, i) => sample ("f" + i, { filePath })) });
        const rows = await t.rows();

        assert.deepEqual (rows.map ((row) => row.fileName), ["drums.mid", "loose.mid", "C:\\midi\\win.mid", ""]);
        assert.deepEqual (rows.map ((row) => row.tooltip), paths);
    });
});

describe ("controls", () =>
{
    test ("the remove button sends the sample's id and the row goes", async () =>
    {
        const t = await openPage (browser, { samples: [sample ("a"), sample ("b")] });

        const calls = await sentAfter (t, () => t.cell (0, 0).getByRole ("button", { name: "remove sample" }).click());

        assert.deepEqual (calls, [{ name: "removeMidiSample", params: [{ id: "a" }] }]);
        assert.deepEqual ((await t.rows()).map ((row) => row.fileName), ["b.mid"]);
    });

    test ("the file button picks a file and sends the whole sample with the new path", async () =>
    {
        const original = sample ("a", { triggerNoteNumber: 64, isOneShot: true, quantize: -2, ppq: 480, numEvents: 9, endTime: 1920 });
        const t = await openPage (browser, { samples: [original] });
        await t.chooseFile ("/new/place/other.mid");

        const calls = await sentAfter (t, () => t.cell (0, 1).getByRole ("button").click());

        assert.deepEqual (calls, [
            { name: "selectFile", params: ["Choose a MIDI file"] },
            { name: "setMidiSample", params: [{ ...original, filePath: "/new/place/other.mid" }] },
        ]);
        const [row] = await t.rows();
        assert.equal (row.fileName, "other.mid");
        assert.equal (row.trigger, "E3 (64)");
    });

    test ("a cancelled file choice sends nothing more and goes to the console as an error", async () =>
    {
        const t = await openPage (browser, { samples: [sample ("a")] });

        const calls = await sentAfter (t, () => t.cell (0, 1).getByRole ("button").click());

        assert.deepEqual (calls.map ((call) => call.name), ["selectFile"]);
        assert.deepEqual ((await t.consoleEntries ("error")).map ((entry) => entry.args), [[{ err: "No file selected" }]]);
        assert.equal ((await t.rows())[0].fileName, "a.mid");
    });

    test ("remove trigger, one-shot and quantize each send the whole sample with their change", async () =>
    {
        const t = await openPage (browser, { samples: [sample ("a", { triggerNoteNumber: 36 })] });

        await sentAfter (t, () => t.cell (0, 2).getByRole ("checkbox", { name: "one shot" }).click());
        assert.deepEqual (await sentSamples (t), [sample ("a", { triggerNoteNumber: 36, isOneShot: true })]);

        await sentAfter (t, () => t.cell (0, 2).getByRole ("button", { name: "remove trigger" }).click());
        assert.deepEqual (await sentSamples (t), [sample ("a", { triggerNoteNumber: -1, isOneShot: true })]);
        assert.deepEqual ((await t.rows())[0], {
            fileName: "a.mid", tooltip: "/home/user/midi/a.mid", trigger: "Playback start", learning: false,
            removeTrigger: false, oneShot: null, quantize: "None",
        });
    });

    test ("three quantize clicks from none send -1, -2 and 0 and show their labels", async () =>
    {
        const t = await openPage (browser, { samples: [sample ("a")] });
        const sent = [];
        const labels = [];

        for (let i = 0; i < 3; ++i)
        {
            const calls = await sentAfter (t, () => t.cell (0, 3).click());
            sent.push (...calls.map ((call) => call.params[0].quantize));
            labels.push ((await t.rows())[0].quantize);
        }

        assert.deepEqual (sent, [-1, -2, 0]);
        assert.deepEqual (labels, ["Closest beat", "Next bar", "None"]);
    });

    test ("a mode above 0 steps down towards 0", async () =>
    {
        const t = await openPage (browser, { samples: [sample ("a", { quantize: 2 })] });

        await sentAfter (t, () => t.cell (0, 3).click());
        assert.equal ((await sentSamples (t))[0].quantize, 1);
    });
});

describe ("stepping the trigger", () =>
{
    const cases = [
        { from: -1, direction: "up", sends: 0 },
        { from: -1, direction: "down", sends: 0 },
        { from: undefined, direction: "up", sends: 0 },
        { from: undefined, direction: "down", sends: 0 },
        { from: 0, direction: "up", sends: 1 },
        { from: 0, direction: "down", sends: null },
        { from: 127, direction: "up", sends: null },
        { from: 127, direction: "down", sends: 126 },
        { from: 200, direction: "up", sends: 127 },
        { from: -5, direction: "down", sends: 0 },
    ];

    test ("one pointer press is one step, clamped to 0..127; no change sends nothing", async () =>
    {
        const t = await openPage (browser, { samples: cases.map ((c, i) => sample ("n" + i, { triggerNoteNumber: c.from })) });

        for (const [i, c] of cases.entries())
        {
            const calls = await sentAfter (t, () =>
                t.cell (i, 2).getByRole ("button", { name: "trigger note " + c.direction }).dispatchEvent ("pointerdown"));
            const sent = calls.map ((call) => call.params[0].triggerNoteNumber);

            assert.deepEqual (sent, c.sends === null ? [] : [c.sends], `${c.direction} from ${c.from}`);
        }
    });

    test ("a click without a pointer press does not step", async () =>
    {
        const t = await openPage (browser, { samples: [sample ("a", { triggerNoteNumber: 60 })] });

        const calls = await sentAfter (t, () => t.cell (0, 2).getByRole ("button", { name: "trigger note up" }).dispatchEvent ("click"));
        assert.deepEqual (calls, []);

        const pressed = await sentAfter (t, () => t.cell (0, 2).getByRole ("button", { name: "trigger note up" }).click());
        assert.deepEqual (pressed.map ((call) => call.params[0].triggerNoteNumber), [61]);
        assert.equal ((await t.rows())[0].trigger, "C#3 (61)");
    });
});

describe ("learning", () =>
{
    test ("the learn button switches learning on and off, shown in the alert colour; that alone sends nothing", async () =>
    {
        const t = await openPage (browser, { samples: [sample ("a")] });

        const calls = await sentAfter (t, async () =>
        {
            await learnButton (t, 0).click();
            assert.equal ((await t.rows())[0].learning, true);
            await learnButton (t, 0).click();
        });

        assert.equal ((await t.rows())[0].learning, false);
        assert.deepEqual (calls, []);
    });

    test ("a note played before the click is not taken; a note equal to the trigger sends nothing", async () =>
    {
        const t = await openPage (browser, { samples: [sample ("a", { triggerNoteNumber: 60 })] });
        await t.playNote (50, 1000);
        await t.settle();

        const calls = await sentAfter (t, async () =>
        {
            await learnButton (t, 0).click();
            await t.settle();
            await t.playNote (60, 2000);
        });

        assert.deepEqual (calls, []);
    });

    test ("two different notes in separate status events send two calls; learning stays on", async () =>
    {
        const t = await openPage (browser, { samples: [sample ("a"), sample ("b")] });
        await learnButton (t, 1).click();

        await t.playNote (48, 1000);
        await eventually (async () => assert.equal ((await t.rows())[1].trigger, "C2 (48)"));
        await t.playNote (72, 1500);
        await eventually (async () => assert.equal ((await t.rows())[1].trigger, "C4 (72)"));

        assert.deepEqual ((await sentSamples (t)).map ((s) => [s.id, s.triggerNoteNumber]), [["b", 48], ["b", 72]]);
        assert.deepEqual ((await t.rows()).map ((row) => row.learning), [false, true]);
        assert.equal ((await t.rows())[0].trigger, "Playback start");
    });

    test ("removing an earlier sample keeps learning at the row's position, with the sample that moves there", async () =>
    {
        const t = await openPage (browser, { samples: [sample ("a"), sample ("b"), sample ("c")] });
        await learnButton (t, 1).click();

        await t.cell (0, 0).getByRole ("button", { name: "remove sample" }).click();
        await eventually (async () => assert.equal ((await t.rows()).length, 2));

        const rows = await t.rows();
        assert.deepEqual (rows.map ((row) => [row.fileName, row.learning]), [["b.mid", false], ["c.mid", true]]);

        await t.playNote (55, 3000);
        await eventually (async () => assert.equal ((await t.rows())[1].trigger, "G2 (55)"));
        assert.deepEqual ((await sentSamples (t)).map ((s) => [s.id, s.triggerNoteNumber]), [["c", 55]]);
    });
});

describe ("failed changes", () =>
{
    test ("an err reply goes to the console, the row keeps showing the old value, and the next change builds on the failed one", async () =>
    {
        const t = await openPage (browser, { samples: [sample ("a")] });
        const reply = { err: "Error creating MIDI sample: File does not exist" };

        await t.queueReply ("setMidiSample", reply);
        await sentAfter (t, () => t.cell (0, 3).click());

        assert.deepEqual ((await t.consoleEntries ("error")).map ((entry) => entry.args), [[reply]]);
        assert.equal ((await t.rows())[0].quantize, "None");
        assert.doesNotMatch (await t.page.locator ("body").innerText(), /does not exist/);

        await sentAfter (t, () => t.cell (0, 3).click());
        assert.equal ((await sentSamples (t))[0].quantize, -2);
        assert.equal ((await t.rows())[0].quantize, "Next bar");
    });

    test ("the one-shot box keeps the click after an err reply; a failed removal keeps the row", async () =>
    {
        const t = await openPage (browser, { samples: [sample ("a", { triggerNoteNumber: 60 })] });

        await t.queueReply ("setMidiSample", { err: "Error creating MIDI sample: gone" });
        await sentAfter (t, () => t.cell (0, 2).getByRole ("checkbox", { name: "one shot" }).click());
        assert.equal ((await t.rows())[0].oneShot, true);

        await t.queueReply ("removeMidiSample", { err: "Invalid object parameter" });
        await sentAfter (t, () => t.cell (0, 0).getByRole ("button", { name: "remove sample" }).click());
        assert.equal ((await t.rows()).length, 1);
        assert.deepEqual ((await t.consoleEntries ("error")).map ((entry) => entry.args[0].err),
                          ["Error creating MIDI sample: gone", "Invalid object parameter"]);
    });
});
