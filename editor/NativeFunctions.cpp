/*
 * Implements the native functions that the editor's page calls. withNativeFunctions registers each
 * under its name, and each runs its body through answer, which wraps the completion in a
 * Responder. Bodies that take an object argument check it with ObjectArgument and fail with an
 * "err" message at the first bad field; they then act on the processor and reply, mostly with the
 * state reply from makeStateReply. An exception that escapes a body becomes an "err" reply built
 * from that function's FailureMessages, but only if no reply has gone out yet.
 */
#include "NativeFunctions.h"
#include "FileInfo.h"
#include "NativeArguments.h"
#include "PluginProcessor.h"
#include "Replies.h"

using NativeArguments::ObjectArgument;
using NativeArguments::isNumber;
using NativeArguments::toIntTowardZero;

namespace
{
    using Completion = NativeFunctions::Completion;

    /** The messages for an exception: the prefix followed by a std::exception's text, or the
        message for anything else. Without a prefix every exception gets the second message. */
    struct FailureMessages
    {
        // Put before std::exception::what(); null means no exception text is shown.
        const char* prefix;
        // Used for exceptions not derived from std::exception, and for all exceptions when the
        // prefix is null.
        const char* unknown;
    };

    const FailureMessages selectingFile      { "Error selecting file: ",        "Unknown error occurred while selecting file" };
    const FailureMessages creatingSample     { "Error creating MIDI sample: ",  "Unknown error occurred while creating MIDI sample" };
    const FailureMessages retrievingSamples  { "Error retrieving MIDI samples: ", "Unknown error occurred while retrieving MIDI samples" };
    const FailureMessages removingSample     { "Error removing MIDI sample: ",  "Unknown error occurred while removing MIDI sample" };
    const FailureMessages movingPlaybacks    { "Error moving playbacks: ",      "Unknown error occurred while moving playbacks" };
    // No prefix here, so even a std::exception is reported only as the unknown-error message.
    const FailureMessages settingPluginState { nullptr,                         "Unknown error occurred while setting plugin state" };

    /** The "err" reply for the exception being handled; call it only inside a catch block. */
    juce::var makeFailureReply (const FailureMessages& messages)
    {
        try
        {
            // Rethrows the exception in flight so its type can choose the message; with none in
            // flight, std::terminate is called.
            throw;
        }
        catch (const std::exception& e)
        {
            // A std::exception with a null prefix falls through to the unknown message below.
            if (messages.prefix != nullptr)
                return makeError (juce::String (messages.prefix) + juce::String::fromUTF8 (e.what()));
        }
        catch (...) {}

        return makeError (juce::String (messages.unknown));
    }

    /** Hands replies to a native function's completion and remembers that it has done so. */
    class Responder
    {
    public:
        explicit Responder (Completion completionToUse)
            : completion (std::move (completionToUse)) {}

        void send (const juce::var& reply)
        {
            // Set before the completion runs, so a completion that throws still counts as answered
            // and answer does not reply a second time.
            hasSentReply = true;
            completion (reply);
        }

        /** Replies with an "err" carrying this message. */
        void fail (const juce::String& message)
        {
            send (makeError (message));
        }

        bool hasSent() const noexcept   { return hasSentReply; }

    private:
        Completion completion;
        bool hasSentReply = false;
    };

    /** Runs a native function's body, which replies through the responder. An exception that
        the body lets out never reaches the web view: it becomes an "err" reply, unless the
        completion has been called already, and then it ends here without a trace. */
    template <typename Body>
    void answer (Completion completion, const FailureMessages& messages, Body&& body)
    {
        // The body receives this responder by reference; whether it has sent decides what the
        // catch below does.
        Responder responder (std::move (completion));

        try
        {
            body (responder);
        }
        catch (...)
        {
            // Once a reply has gone out, the exception is dropped rather than calling the
            // completion again.
            if (! responder.hasSent())
            {
                // Building or sending the error reply may throw as well; that is swallowed so
                // nothing reaches the web view.
                try
                {
                    responder.send (makeFailureReply (messages));
                }
                catch (...) {}
            }
        }
    }

    juce::var makeSampleInfo (const MidiSample& sample)
    {
        juce::var info (new juce::DynamicObject());
        auto* object = info.getDynamicObject();
        // A sample may have no first track; it then reports 0 events and an end time of 0.
        const auto* track = sample.firstTrack;

        object->setProperty ("id",                sample.id);
        object->setProperty ("filePath",          sample.filePath);
        object->setProperty ("triggerNoteNumber", sample.triggerNoteNumber);
        object->setProperty ("isOneShot",         sample.isOneShot);
        // ppq is cast to int before it is stored in the var.
        object->setProperty ("ppq",               (int) sample.ppq);
        object->setProperty ("quantize",          sample.quantize);
        object->setProperty ("numEvents",         track != nullptr ? track->getNumEvents() : 0);
        object->setProperty ("endTime",           track != nullptr ? track->getEndTime() : 0.0);

        return info;
    }
}

//==============================================================================
NativeFunctions::NativeFunctions (ZarnMidiPlayerAudioProcessor& processorToUse,
                                  juce::String versionTextToReport,
                                  std::function<void (int, int)> resizeEditorCallback)
    : processor (processorToUse),
      versionText (std::move (versionTextToReport)),
      resizeEditor (std::move (resizeEditorCallback))
{
}

juce::WebBrowserComponent::Options NativeFunctions::withNativeFunctions (juce::WebBrowserComponent::Options options)
{
    // Each lambda captures this, so this object must outlive any web view built from these
    // options.
    return options
        .withNativeFunction ("selectFile",       [this] (const juce::Array<juce::var>& args, Completion completion) { selectFile       (args, std::move (completion)); })
        .withNativeFunction ("setMidiSample",    [this] (const juce::Array<juce::var>& args, Completion completion) { setMidiSample    (args, std::move (completion)); })
        .withNativeFunction ("getMidiSamples",   [this] (const juce::Array<juce::var>& args, Completion completion) { getMidiSamples   (args, std::move (completion)); })
        .withNativeFunction ("removeMidiSample", [this] (const juce::Array<juce::var>& args, Completion completion) { removeMidiSample (args, std::move (completion)); })
        .withNativeFunction ("movePlaybacksBy",  [this] (const juce::Array<juce::var>& args, Completion completion) { movePlaybacksBy  (args, std::move (completion)); })
        .withNativeFunction ("setPluginState",   [this] (const juce::Array<juce::var>& args, Completion completion) { setPluginState   (args, std::move (completion)); });
}

//==============================================================================
void NativeFunctions::selectFile (const juce::Array<juce::var>& args, Completion completion)
{
    answer (std::move (completion), selectingFile, [&] (Responder& responder)
    {
        // The first argument, converted to a string, is the dialog title; only *.mid files are
        // offered.
        juce::FileChooser chooser (getDialogTitle (args), juce::File(), "*.mid", true, false, nullptr);
        // False when the user dismisses the dialog; the result is read only when this is true.
        const auto fileWasChosen = chooser.browseForFileToOpen();

        responder.send (makeFileSelectionReply (fileWasChosen, fileWasChosen ? chooser.getResult() : juce::File()));
    });
}

juce::String NativeFunctions::getDialogTitle (const juce::Array<juce::var>& args)
{
    // No arguments give an empty title; a first argument that is not a string is converted with
    // toString.
    return args.isEmpty() ? juce::String() : args.getReference (0).toString();
}

juce::var NativeFunctions::makeFileSelectionReply (bool fileWasChosen, const juce::File& chosenFile)
{
    if (! fileWasChosen)
        return makeError ("No file selected");

    // A chosen path that is empty or no longer exists is reported separately from a cancelled
    // dialog.
    if (chosenFile.getFullPathName().isEmpty() || ! chosenFile.exists())
        return makeError ("File not found or invalid");

    // On success the reply holds the file's facts from makeFileInfo and an undefined error.
    return makeResult (makeFileInfo (chosenFile), juce::var::undefined());
}

//==============================================================================
void NativeFunctions::setMidiSample (const juce::Array<juce::var>& args, Completion completion)
{
    answer (std::move (completion), creatingSample, [&] (Responder& responder)
    {
        const ObjectArgument argument (args);

        if (! argument.isValid())
            return responder.fail (argument.getFailure());

        const auto id = argument["id"];
        const auto filePath = argument["filePath"];

        if (! id.isString())
            return responder.fail ("Missing or invalid 'id' parameter (must be string)");

        if (! filePath.isString())
            return responder.fail ("Missing or invalid 'filePath' parameter (must be string)");

        // -1 stands for no trigger and is kept when the property is absent.
        auto triggerNoteNumber = -1;

        if (const auto value = argument["triggerNoteNumber"]; ! value.isVoid())
        {
            if (! isNumber (value))
                return responder.fail ("triggerNoteNumber must be a number");

            triggerNoteNumber = toIntTowardZero (value);

            // The range is checked after truncation: 127.9 gives 127 and passes, -1.5 gives -1 and
            // passes, and 128 fails.
            if (triggerNoteNumber < -1 || triggerNoteNumber > 127)
                return responder.fail ("triggerNoteNumber must be between 0 and 127, or -1 for no trigger");
        }

        auto quantize = -1;

        // quantize gets no range check; any number is accepted after truncation, and -1 is kept
        // when it is absent.
        if (const auto value = argument["quantize"]; ! value.isVoid())
        {
            if (! isNumber (value))
                return responder.fail ("quantize must be a number");

            quantize = toIntTowardZero (value);
        }

        auto isOneShot = false;

        if (const auto value = argument["isOneShot"]; ! value.isVoid())
        {
            // Only a real bool passes; 1 or "true" fail.
            if (! value.isBool())
                return responder.fail ("isOneShot must be a boolean");

            isOneShot = (bool) value;
        }

        const auto path = filePath.toString();
        const juce::File file (path);

        // Existence is checked before the extension, so a missing file always gets the not-exists
        // message.
        if (! file.exists())
            return responder.fail ("MIDI file does not exist: " + path);

        if (! file.hasFileExtension (".mid") && ! file.hasFileExtension (".midi"))
            return responder.fail ("File must have .mid or .midi extension");

        // The file is read and checked before the collection is touched; the store itself holds
        // up the audio thread for a swap only. An exception from here on, the completion's own
        // included, is answered with an "err" reply.
        try
        {
            // Constructing the sample reads the file at this path.
            MidiSample sample (path);
            sample.id = id.toString();
            sample.triggerNoteNumber = triggerNoteNumber;
            sample.quantize = quantize;
            sample.isOneShot = isOneShot;

            // A file that loads without a playable track is refused before the processor is
            // touched.
            if (! sample.hasPlayableTrack())
                return responder.fail ("Failed to load MIDI file or file contains no events");

            // Replaces any sample with the same id; the state reply that follows lists the
            // collection after the store.
            processor.addOrReplaceSample (std::move (sample));
            responder.send (makeStateReply());
        }
        catch (...)
        {
            // This catch sends whether or not a reply has gone out already, so answer's own catch
            // sees only an exception from this send.
            responder.send (makeFailureReply (creatingSample));
        }
    });
}

void NativeFunctions::getMidiSamples (const juce::Array<juce::var>&, Completion completion)
{
    answer (std::move (completion), retrievingSamples, [&] (Responder& responder)
    {
        // A sample that a restore could not read is listed, and plays, from the moment its
        // file can be read again: when the drive is back, opening the editor shows it.
        processor.retryRememberedSamples();
        responder.send (makeStateReply());
    });
}

//==============================================================================
void NativeFunctions::removeMidiSample (const juce::Array<juce::var>& args, Completion completion)
{
    answer (std::move (completion), removingSample, [&] (Responder& responder)
    {
        const ObjectArgument argument (args);

        if (! argument.isValid())
            return responder.fail (argument.getFailure());

        const auto id = argument["id"];

        if (! id.isString())
            return responder.fail ("Missing or invalid 'id' parameter (must be string)");

        // After the erase, the reply lists the samples that remain.
        processor.eraseSample (id.toString());
        responder.send (makeStateReply());
    });
}

void NativeFunctions::movePlaybacksBy (const juce::Array<juce::var>& args, Completion completion)
{
    answer (std::move (completion), movingPlaybacks, [&] (Responder& responder)
    {
        const ObjectArgument argument (args);

        if (! argument.isValid())
            return responder.fail (argument.getFailure());

        const auto beats = argument["beats"];

        // beats is required and must be an int or double var; a numeric string fails.
        if (! isNumber (beats))
            return responder.fail ("Missing or invalid 'beats' parameter (must be a number)");

        processor.movePlaybacksBy ((double) beats);
        // The reply is an empty object, not the state reply.
        responder.send (makeResult (juce::var (new juce::DynamicObject()), juce::var::undefined()));
    });
}

//==============================================================================
void NativeFunctions::setPluginState (const juce::Array<juce::var>& args, Completion completion)
{
    answer (std::move (completion), settingPluginState, [&] (Responder& responder)
    {
        // Every step is covered, the replies included: a completion that throws is called once
        // more, with the error reply.
        try
        {
            const ObjectArgument argument (args);

            if (! argument.isValid())
                return responder.fail (argument.getFailure());

            if (const auto pass = argument["passMidiEventsThrough"]; ! pass.isVoid())
            {
                if (! pass.isBool())
                    return responder.fail ("passMidiEventsThrough must be a boolean");

                // Applied at once, so a width or height failure below still leaves this change in
                // place.
                processor.setPassMidiEventsThrough ((bool) pass);
            }

            const auto width = argument["width"];
            const auto height = argument["height"];

            // With both missing nothing is resized; if either is present, both must be numbers, so
            // a width of 800 alone fails.
            if (! (width.isVoid() && height.isVoid()))
            {
                if (! isNumber (width) || ! isNumber (height))
                    return responder.fail ("width and height must be numbers");

                // Without a resize callback, valid sizes are accepted and ignored.
                if (resizeEditor != nullptr)
                    resizeEditor (toIntTowardZero (width), toIntTowardZero (height));
            }

            responder.send (makeStateReply());
        }
        catch (...)
        {
            // The prefix is null here, so every exception is reported with the unknown-error
            // message.
            responder.send (makeFailureReply (settingPluginState));
        }
    });
}

//==============================================================================
juce::var NativeFunctions::makeStateReply() const
{
    // Failures are caught here, so callers always get a reply var back: either the state or an
    // "err".
    try
    {
        // The list is built inside readSamples from the collection it passes in; its order follows
        // the collection's iteration.
        auto samples = processor.readSamples ([] (const ZarnMidiPlayerAudioProcessor::SampleCollection& collection)
        {
            juce::Array<juce::var> list;
            // Reserving the collection's size up front means the list grows at most once.
            list.ensureStorageAllocated ((int) collection.size());

            for (const auto& entry : collection)
                list.add (makeSampleInfo (entry.second));

            return list;
        });

        juce::var state (new juce::DynamicObject());
        auto* object = state.getDynamicObject();

        object->setProperty ("versionText",           versionText);
        object->setProperty ("passMidiEventsThrough", processor.getPassMidiEventsThrough());
        object->setProperty ("samples",               std::move (samples));

        return makeResult (state, juce::var::undefined());
    }
    catch (...)
    {
        // Any exception, whichever function asked for the state, is reported with the messages for
        // retrieving samples.
        return makeFailureReply (retrievingSamples);
    }
}
