// The page's only road to the editor: the editor's six native functions, and its events.
import * as Juce from "juce-framework-frontend";

const native = {
    selectFile: Juce.getNativeFunction ("selectFile"),
    setMidiSample: Juce.getNativeFunction ("setMidiSample"),
    removeMidiSample: Juce.getNativeFunction ("removeMidiSample"),
    getMidiSamples: Juce.getNativeFunction ("getMidiSamples"),
    setPluginState: Juce.getNativeFunction ("setPluginState"),
    movePlaybacksBy: Juce.getNativeFunction ("movePlaybacksBy"),
};

/** Tests on a reply envelope, which carries either "ok" or "err". */
export const Result = {
    isOk: (reply) => !! reply && Object.hasOwn (reply, "ok"),
    isErr: (reply) => !! reply && Object.hasOwn (reply, "err"),
};

/** Quantize modes; a new sample starts without quantizing. */
export const Quantize = {
    NONE: 0,
};

export const pluginClient = {
    selectFile: ({ pickerTitle }) => native.selectFile (pickerTitle),
    setMidiSample: (sample) => native.setMidiSample (sample),
    removeMidiSample: (request) => native.removeMidiSample (request),
    getPluginState: () => native.getMidiSamples(),
    setPluginState: ({ passMidiEventsThrough, dimensions } = {}) =>
        native.setPluginState ({ passMidiEventsThrough, ...dimensions }),
    movePlaybacksBy: (request) => native.movePlaybacksBy (request),

    /** Calls the listener with the payload of every event of that name from the editor, until the
        returned function is called. JUCE 8.0.6's bridge cannot remove a listener (its
        removeEventListener passes the wrong arguments on), so a removed listener stays
        registered but is passed over. */
    addEventListener (eventId, listener)
    {
        let listening = true;
        const token = window.__JUCE__.backend.addEventListener (eventId, (payload) =>
        {
            if (listening)
                listener (payload);
        });

        return () =>
        {
            listening = false;
            window.__JUCE__.backend.removeEventListener (token);
        };
    },
};
