// Stands in for the editor behind JUCE's web-view bridge in the page tests. The harness injects
// it before the page runs, after a definition of "stubConfig" (the editor's starting state) and
// before JUCE's own low-level bridge script, which builds window.__JUCE__.backend as in the
// plug-in; the editor's initialisation data (the function names) follows.
//
// Calls arrive as the "__juce__invoke" event { name, params, resultId } through
// window.__JUCE__.postMessage; each is recorded in window.bridgeStub.calls and answered, as the
// editor answers, with "__juce__complete" { promiseId, result } through
// window.__JUCE__.backend.emitByBackend.
(() =>
{
    const functionNames = ["selectFile", "setMidiSample", "getMidiSamples",
                           "removeMidiSample", "movePlaybacksBy", "setPluginState"];

    const stub = {
        calls: [],
        state: {
            versionText: stubConfig.versionText ?? "v1.0.0\nBuilt at: Dec 12 2026 15:00:00",
            passMidiEventsThrough: stubConfig.passMidiEventsThrough ?? false,
            samples: stubConfig.samples ?? [],
        },
        // Replies given instead of the editor's own, by function name, first in first out.
        queuedReplies: stubConfig.queuedReplies ?? {},
        // The file the dialog picks; nothing means the user cancels it.
        chosenFile: stubConfig.chosenFile ?? null,
        windowSize: { width: 800, height: 600 },
        pendingReplies: 0,
    };

    const copy = (value) => JSON.parse (JSON.stringify (value));
    const ok = (value) => ({ ok: value });
    const err = (message) => ({ err: message });
    const isObject = (value) => typeof value === "object" && value !== null && ! Array.isArray (value);
    const stateReply = () =>
    {
        stub.state.samples.sort ((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
        return ok (copy (stub.state));
    };

    const editor = {
        getMidiSamples: () => stateReply(),

        selectFile: () => stub.chosenFile === null
            ? err ("No file selected")
            : ok ({ path: stub.chosenFile, name: stub.chosenFile.split ("/").pop(), exists: true }),

        setMidiSample: (sample) =>
        {
            if (! isObject (sample))
                return err ("Parameter must be an object");

            if (typeof sample.id !== "string" || typeof sample.filePath !== "string")
                return err ("Invalid sample");

            const stored = {
                id: sample.id,
                filePath: sample.filePath,
                triggerNoteNumber: sample.triggerNoteNumber ?? -1,
                isOneShot: sample.isOneShot ?? false,
                ppq: 96,
                quantize: sample.quantize ?? 0,
                numEvents: 4,
                endTime: 384,
            };
            stub.state.samples = stub.state.samples.filter ((s) => s.id !== sample.id).concat ([stored]);
            return stateReply();
        },

        removeMidiSample: (request) =>
        {
            if (! isObject (request))
                return err ("Parameter must be an object");

            stub.state.samples = stub.state.samples.filter ((s) => s.id !== request.id);
            return stateReply();
        },

        movePlaybacksBy: (request) => isObject (request) ? ok ({}) : err ("Parameter must be an object"),

        setPluginState: (request) =>
        {
            if (! isObject (request))
                return err ("Parameter must be an object");

            if (typeof request.passMidiEventsThrough === "boolean")
                stub.state.passMidiEventsThrough = request.passMidiEventsThrough;

            if (typeof request.width === "number" && typeof request.height === "number")
                stub.windowSize = { width: request.width, height: request.height };

            return stateReply();
        },
    };

    function answer ({ name, params, resultId })
    {
        stub.calls.push ({ name, params: copy (params) });

        const queued = stub.queuedReplies[name];
        const result = queued !== undefined && queued.length > 0 ? queued.shift()
                                                                 : editor[name] (...params);

        // The editor answers within the call; the web view then delivers the reply as an event.
        ++stub.pendingReplies;
        setTimeout (() =>
        {
            --stub.pendingReplies;
            window.__JUCE__.backend.emitByBackend ("__juce__complete", JSON.stringify ({ promiseId: resultId, result }));
        });
    }

    stub.emit = (eventId, payload) => window.__JUCE__.backend.emitByBackend (eventId, JSON.stringify (payload));
    stub.queueReply = (name, reply) => (stub.queuedReplies[name] ??= []).push (reply);

    stub.functionNames = functionNames;
    window.bridgeStub = stub;

    // As the plug-in's web view does on Linux: only postMessage here; JUCE's low-level script then
    // adds the backend and empty initialisation data, which the editor's own data fills in.
    window.__JUCE__ = {
        postMessage: (message) =>
        {
            const { eventId, payload } = JSON.parse (message);

            if (eventId === "__juce__invoke")
                answer (payload);
        },
    };
})();
