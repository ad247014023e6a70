// The page's look: colours, borders, the clickable opacity, the table's columns and the file
// tooltip, as the browser computes them; and a screenshot of a table of three samples.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { artefactFolder, eventually, openPage, sample, startBrowser } from "./harness.mjs";

let browser;
before (async () => { browser = await startBrowser(); });
after (async () => { await browser?.close(); });

const threeSamples = [
    sample ("a", { filePath: "/home/user/midi/drums/groove-with-a-rather-long-name-that-cannot-fit-into-its-column-of-the-table.mid", triggerNoteNumber: 36 }),
    sample ("b", { filePath: "/home/user/midi/bass.mid", triggerNoteNumber: 60, isOneShot: true, quantize: -1 }),
    sample ("c", { filePath: "/home/user/midi/pad.mid", quantize: -2 }),
];

const style = (locator, ...properties) => locator.evaluate ((element, names) =>
{
    const computed = getComputedStyle (element);
    return Object.fromEntries (names.map ((name) => [name, computed.getPropertyValue (name)]));
}, properties);

async function learningTable()
{
    const t = await openPage (browser, { samples: threeSamples });
    await t.cell (1, 2).locator (":scope > button:not([aria-label])").click();
    await t.page.mouse.move (0, 0);
    await eventually (async () => assert.equal ((await t.rows())[1].learning, true));
    return t;
}

test ("dark page, raised controls, the alert colour on a learning button, borders and text colours", async () =>
{
    const t = await learningTable();
    const learnButtons = t.page.locator (".grid button.flex-1");

    assert.deepEqual (await style (t.page.locator ("main"), "background-color", "overflow-y"),
                      { "background-color": "rgb(47, 47, 48)", "overflow-y": "scroll" });
    assert.equal ((await style (t.page.locator ("body"), "color")).color, "rgba(255, 255, 255, 0.867)");
    assert.deepEqual (await style (learnButtons.nth (1), "background-color", "opacity", "cursor"),
                      { "background-color": "rgb(215, 98, 91)", "opacity": "0.7", "cursor": "pointer" });
    assert.deepEqual (await style (learnButtons.nth (0), "background-color", "opacity"),
                      { "background-color": "rgba(250, 212, 183, 0.11)", "opacity": "0.7" });
    assert.equal ((await style (t.page.locator ("span.text-tertiary"), "color")).color, "rgba(255, 255, 255, 0.533)");
    assert.deepEqual (await style (t.page.getByRole ("button", { name: "Add MIDI file" }),
                                   "border-top-width", "border-top-style", "border-top-color", "border-radius"),
                      { "border-top-width": "1px", "border-top-style": "solid",
                        "border-top-color": "rgba(255, 255, 255, 0.133)", "border-radius": "4px" });
    assert.equal ((await style (t.page.locator ("html"), "overscroll-behavior-y"))["overscroll-behavior-y"], "none");

    await learnButtons.nth (0).hover();
    await eventually (async () => assert.equal ((await style (learnButtons.nth (0), "opacity")).opacity, "1"));
});

test ("the table's first column is as narrow as the remove buttons; a long file name ends in an ellipsis", async () =>
{
    const t = await learningTable();
    const columns = (await style (t.page.locator (".grid"), "grid-template-columns"))["grid-template-columns"]
        .split (" ").map (parseFloat);
    const removeWidth = await t.cell (0, 0).evaluate ((cell) => cell.getBoundingClientRect().width);

    assert.equal (columns.length, 4);
    assert.ok (Math.abs (columns[0] - removeWidth) < 1, `${columns[0]} vs ${removeWidth}`);
    assert.ok (columns[1] > columns[0] * 3);

    const fileButton = t.cell (0, 1).getByRole ("button");
    assert.equal ((await style (fileButton, "text-overflow"))["text-overflow"], "ellipsis");
    assert.ok (await fileButton.evaluate ((b) => b.scrollWidth > b.clientWidth));
});

test ("hovering a file cell shows its full path above it, on one line, white on black", async () =>
{
    const t = await learningTable();
    const cell = t.cell (0, 1);
    const tooltip = () => cell.evaluate ((element) =>
    {
        const after = getComputedStyle (element, "::after");
        return { content: after.content, position: after.position, background: after.backgroundColor,
                 color: after.color, whiteSpace: after.whiteSpace, zIndex: after.zIndex, padding: after.padding,
                 bottom: after.bottom, width: after.width };
    });

    assert.equal ((await tooltip()).content, "none");

    await cell.hover();
    const shown = await eventually (async () =>
    {
        const value = await tooltip();
        assert.notEqual (value.content, "none");
        return value;
    });

    const cellHeight = await cell.evaluate ((element) => element.getBoundingClientRect().height);
    assert.equal (shown.content, JSON.stringify (threeSamples[0].filePath));
    assert.equal (shown.position, "absolute");
    assert.equal (shown.background, "rgb(0, 0, 0)");
    assert.equal (shown.color, "rgb(255, 255, 255)");
    assert.equal (shown.whiteSpace, "pre");
    assert.equal (shown.zIndex, "1");
    assert.equal (shown.padding, "8px");
    assert.equal (parseFloat (shown.bottom), cellHeight + 8);

    // Keep a picture of the table, with one row learning and the tooltip showing.
    mkdirSync (artefactFolder, { recursive: true });
    await t.page.screenshot ({ path: join (artefactFolder, "page-three-samples.png") });
});
