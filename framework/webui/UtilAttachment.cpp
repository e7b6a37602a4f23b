/*
 * Binds a set of native helpers that the page calls by name, each doing its work on the calling
 * thread and answering with a value or void. Values for the processor go into uiData, which the
 * attachment only refers to; values for the configuration file go through the shared Resources
 * object, and the file is saved on every call. Both kinds of save queue an event to the page once
 * the value is stored. Errors from compress, decompress and saveInConfig leave the bound function
 * as std::runtime_error.
 */
#include "framework/webui/UtilAttachment.h"

#include "framework/core/Resources.h"
#include "framework/webui/PageArguments.h"
#include "platform/choc/Json.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <zlib.h>

#include <array>
#include <stdexcept>

namespace palvex
{
namespace
{
namespace events
{
// Global functions the page has to define under exactly these names, since eval finds them by
// text.
constexpr const char* processorValueUpdated = "window.ui.processorValueUpdated";
constexpr const char* configValueUpdated = "window.ui.configValueUpdated";
constexpr const char* onSignal = "window.ui.onSignal";
} // namespace events

// Output buffer for one zlib pass in both directions. It sets how many passes a text takes, not
// the result.
constexpr std::size_t chunkBytes = 32768;

using Arguments = choc::value::ValueView;

juce::String fromUTF8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int)text.size());
}

// Code -5 while decompressing gives "Exception during zlib decompression: (-5) ", with the space
// at the end.
std::string zlibError (const char* what, int code)
{
    // zlib's own message is left out, as the page has always seen these texts.
    return std::string ("Exception during zlib ") + what + ": (" + std::to_string (code) + ") ";
}

/** What the configuration file stores for a value of each kind: whole numbers whole, even
    beyond 32 bits, and anything that is no number, bool or text as its JSON. */
juce::var toConfigValue (const Arguments& value)
{
    if (value.isFloat32())
        return (double)value.getFloat32();
    if (value.isFloat64())
        return value.getFloat64();
    if (value.isInt32())
        return value.getInt32();
    // Where int64_t is long, the conversion to juce::var would be ambiguous without the cast, as
    // juce::int64 is long long.
    if (value.isInt64())
        return (juce::int64)value.getInt64();
    if (value.isBool())
        return value.getBool();
    if (value.isString())
        return fromUTF8 (value.getString());
    return fromUTF8 (choc::json::toString (value));
}
} // namespace

// Keeps references only, so the connection, the data and the processor must all outlive the
// attachment.
UtilAttachment::UtilAttachment (UIConnection& uiConnection, UIData& data, Processor& owner)
    : UIAttachment (uiConnection), uiData (data), processor (owner)
{
}

std::string UtilAttachment::compress (const std::string& text)
{
    // Zeroed so that zlib finds null allocator fields, which tell it to use its own; deflateInit
    // reads them.
    z_stream stream{};
    if (deflateInit (&stream, Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error ("deflateInit failed while compressing.");

    // zlib declares its input pointer without const but only reads through it, so the caller's
    // text stays unchanged.
    stream.next_in = reinterpret_cast<Bytef*> (const_cast<char*> (text.data()));
    stream.avail_in = (uInt)text.size();

    std::string compressed;
    std::array<Bytef, chunkBytes> chunk;
    int result = Z_OK;
    // All the input is there from the start, so every pass asks to finish. deflate returns Z_OK
    // while output is still waiting and Z_STREAM_END after the last byte: 70000 compressed bytes
    // take passes of 32768, 32768 and 4464.
    while (result == Z_OK)
    {
        stream.next_out = chunk.data();
        stream.avail_out = (uInt)chunk.size();
        result = deflate (&stream, Z_FINISH);
        compressed.append (reinterpret_cast<const char*> (chunk.data()),
                           chunk.size() - stream.avail_out);
    }
    // Runs before the result is judged, so zlib's state is released on the failing path as well.
    deflateEnd (&stream);

    if (result != Z_STREAM_END)
        throw std::runtime_error (zlibError ("compression", result));

    juce::MemoryOutputStream base64;
    // Even an empty text makes a stream with a header and a checksum, so the result is never empty
    // and decompress can give the empty text back.
    juce::Base64::convertToBase64 (base64, compressed.data(), compressed.size());
    return base64.toString().toStdString();
}

std::string UtilAttachment::decompress (const std::string& base64, std::size_t maxBytes)
{
    // JUCE's decoder stops at a NUL, which would make a text cut short decode.
    juce::MemoryOutputStream decoded;
    if (base64.find ('\0') != std::string::npos ||
        ! juce::Base64::convertFromBase64 (decoded, fromUTF8 (base64)))
        throw std::runtime_error ("Failed to decode string");

    z_stream stream{};
    if (inflateInit (&stream) != Z_OK)
        throw std::runtime_error ("inflateInit failed while decompressing.");

    // zlib reads straight from the decoded buffer, so that stream must stay alive and unchanged
    // until inflateEnd.
    stream.next_in = static_cast<Bytef*> (const_cast<void*> (decoded.getData()));
    stream.avail_in = (uInt)decoded.getDataSize();

    std::string text;
    std::array<Bytef, chunkBytes> chunk;
    int result = Z_OK;
    // A stream that was cut short cannot loop forever: once a pass can neither read nor write,
    // inflate returns Z_BUF_ERROR, which ends the loop and is thrown below.
    while (result == Z_OK)
    {
        stream.next_out = chunk.data();
        stream.avail_out = (uInt)chunk.size();
        result = inflate (&stream, Z_NO_FLUSH);
        const auto made = chunk.size() - stream.avail_out;
        // Tested before appending, so the text never grows past the limit and a small input that
        // expands hugely stops within one chunk of it. Exactly maxBytes is still allowed. The
        // throw skips the inflateEnd after the loop, so this branch needs its own.
        if (text.size() + made > maxBytes)
        {
            inflateEnd (&stream);
            throw std::runtime_error ("The decompressed text would be larger than " +
                                      std::to_string (maxBytes / (1024 * 1024)) + " MiB");
        }
        text.append (reinterpret_cast<const char*> (chunk.data()), made);
    }
    inflateEnd (&stream);

    if (result != Z_STREAM_END)
        throw std::runtime_error (zlibError ("decompression", result));
    return text;
}

void UtilAttachment::addBindings()
{
    connection.bind ("juce_compressString",
                     [] (const Arguments& args) -> choc::value::Value
                     { return compress (PageArguments::getText (args, 0)); });

    // Passes no limit of its own, so maxDecompressedBytes applies.
    connection.bind ("juce_decompressString",
                     [] (const Arguments& args) -> choc::value::Value
                     { return decompress (PageArguments::getText (args, 0)); });

    connection.bind ("juce_saveInProcessor",
                     withoutResult (
                         [this] (const Arguments& args)
                         {
                             const auto key = PageArguments::getText (args, 0);
                             // An empty key stores nothing and sends no event, unlike
                             // saveInConfig, which sends its event even then.
                             if (key.empty())
                                 return;

                             auto value = PageArguments::getText (args, 1);
                             const auto saveInPreset = PageArguments::getBool (args, 2, false);
                             uiData.set (key, std::move (value), saveInPreset);
                             // Sent after the store, so a page handler that loads the key finds
                             // the new text. It carries the page's own arguments, not the text
                             // made from them.
                             connection.eval (events::processorValueUpdated, {args[0], args[1]});
                         }));

    connection.bind ("juce_loadFromProcessor",
                     [this] (const Arguments& args) -> choc::value::Value
                     {
                         const auto key = PageArguments::getText (args, 0);
                         if (key.empty())
                             return {};
                         // A key with an empty text answers with an empty string, a missing key
                         // with void, so the page can tell them apart.
                         if (auto value = uiData.get (key))
                             return *value;
                         return {};
                     });

    connection.bind ("juce_saveInConfig",
                     withoutResult ([this] (const Arguments& args) { saveInConfig (args); }));

    connection.bind ("juce_loadFromConfig",
                     [] (const Arguments& args) -> choc::value::Value
                     {
                         const auto key = PageArguments::getJuceText (args, 0);
                         // Must stay in scope while config is used: it holds a share of the
                         // Resources object that config refers into.
                         juce::SharedResourcePointer<Resources> resources;
                         auto& config = resources->getConfigFile();
                         // Asked separately because getValue with an empty default would make a
                         // missing key look like a stored empty text. Stored values come back as
                         // text, so a number saved by the page returns as a string.
                         if (! config->containsKey (key))
                             return {};
                         return config->getValue (key, {}).toStdString();
                     });

    connection.bind ("juce_Log",
                     withoutResult (
                         [] (const Arguments& args) {
                             juce::Logger::outputDebugString (PageArguments::getJuceText (args, 0));
                         }));

    connection.bind ("juce_copyToClipboard", withoutResult (
                                                 [] (const Arguments& args) {
                                                     juce::SystemClipboard::copyTextToClipboard (
                                                         PageArguments::getJuceText (args, 0));
                                                 }));

    connection.bind ("juce_getTextFromClipboard",
                     [] (const Arguments&) -> choc::value::Value
                     { return juce::SystemClipboard::getTextFromClipboard().toStdString(); });

    connection.bind ("juce_setDefaultBPM",
                     withoutResult (
                         [this] (const Arguments& args)
                         {
                             // No tempo is 0 or less: those take the fallback as well.
                             const auto bpm = PageArguments::getInt32 (args, 0, fallbackBPM);
                             processor.setDefaultBPM (bpm > 0 ? bpm : fallbackBPM);
                         }));

    connection.bind ("juce_getDefaultBPM",
                     [this] (const Arguments&) -> choc::value::Value
                     { return processor.getDefaultBPM(); });

    connection.bind ("juce_emitSignal",
                     withoutResult (
                         [this] (const Arguments& args)
                         {
                             std::vector<choc::value::Value> signal{
                                 choc::value::Value (PageArguments::getText (args, 0))};
                             // Adds the payload only when there is one, so the page's handler is
                             // called with one argument or two.
                             if (PageArguments::has (args, 1))
                                 signal.emplace_back (args[1]);
                             connection.eval (events::onSignal, signal);
                         }));
}

// Stores the value, writes the file, tells the page and only then reports a failed write. A new
// step that can throw belongs before setValue or after the event, or the page may miss a change
// that was made.
void UtilAttachment::saveInConfig (const Arguments& args)
{
    const auto key = PageArguments::getJuceText (args, 0);
    const auto value = toConfigValue (args[1]);

    juce::SharedResourcePointer<Resources> resources;
    auto& config = resources->getConfigFile();
    // The file keeps no empty key (JUCE asserts on one); it is saved and told all the same.
    if (key.isNotEmpty())
        config->setValue (key, value);
    // The result is held back because the value is already set in memory even if writing fails:
    // the page still needs the event, and throwing here would skip it.
    const auto saved = config->save();

    connection.eval (events::configValueUpdated, {args[0], args[1]});
    if (! saved)
        throw std::runtime_error ("Cannot save the configuration file \"" +
                                  config->getFile().getFullPathName().toStdString() + "\"");
}
} // namespace palvex
