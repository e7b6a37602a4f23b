/*
 * Feeds arbitrary bytes to the JSON code and aborts when a property does not hold. The bytes are
 * first written as a quoted string, which must read back unchanged. They are then parsed as JSON,
 * and if that succeeds the value is read in many ways, written, parsed again and copied, with the
 * written text as the main measure of equality.
 */
#include "platform/choc/Json.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace
{
// Aborting makes the fuzzer record the input as a crash.
[[noreturn]] void fault (const char* what, const std::string& a, const std::string& b)
{
    std::fprintf (stderr, "%s\n--- first:\n%s\n--- second:\n%s\n", what, a.c_str(), b.c_str());
    std::abort();
}

// Runs every lenient read over the tree, so the conversions see what the parser makes.
void readEverything (const choc::value::ValueView& v)
{
    (void)v.castToType<std::int32_t> (0);
    (void)v.castToType<std::int64_t> (0);
    (void)v.castToType<float> (0);
    (void)v.castToType<double> (0);
    (void)v.castToType<bool> (false);
    (void)v.castToType<std::string> ("");

    if (v.isObject())
        for (std::uint32_t i = 0; i < v.size(); ++i)
            (void)v[v.getObjectMemberAt (i).name];

    if (v.isArray() || v.isObject())
        for (auto element : v)
            readEverything (element);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string_view text (reinterpret_cast<const char*> (data), size);

    // Any bytes at all, written as a string, must read back and be safe in a script literal.
    const auto quoted = choc::json::getEscapedQuotedString (text);
    // This parse is outside the try below, so a ParseError on the writer's own output ends the run
    // instead of passing as bad input.
    if (choc::json::toString (choc::json::parse (quoted)) != quoted)
        fault ("a written string does not read back to itself", quoted, "");
    // Without the cast, a byte such as 0xC3 would be negative where char is signed and would count
    // as a control character.
    for (auto c : quoted)
        if (static_cast<unsigned char> (c) < 0x20)
            fault ("a written string holds a control character", quoted, "");
    if (quoted.find ("\xe2\x80\xa8") != std::string::npos ||
        quoted.find ("\xe2\x80\xa9") != std::string::npos)
        fault ("a written string holds a line or paragraph separator", quoted, "");

    choc::value::Value parsed;

    try
    {
        parsed = choc::json::parse (text);
    }
    catch (const choc::json::ParseError&)
    {
        return 0;
    }

    readEverything (parsed);

    // The input itself is not compared, since its spacing may differ. The first written text is
    // the normal form, and writing it again must change nothing.
    const auto written = choc::json::toString (parsed);
    const auto rewritten = choc::json::toString (choc::json::parse (written));
    if (rewritten != written)
        fault ("the written text does not read back to itself", written, rewritten);

    const auto fromLines =
        choc::json::toString (choc::json::parse (choc::json::toString (parsed, true)));
    if (fromLines != written)
        fault ("the form with line breaks reads back differently", written, fromLines);

    const choc::value::Value copy = parsed;
    if (! (copy == parsed))
        fault ("a copy differs from its original", written, choc::json::toString (copy));

    return 0;
}
