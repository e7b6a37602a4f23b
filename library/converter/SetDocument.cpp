/*
 * Runs its checks on the raw text before any parser sees it. read loads the file, refuses a
 * document type, has measureNesting scan the tags, and only then parses the text, strips the text
 * nodes and builds the tree. Each refusal leaves as a ConversionError, so a tree that comes back
 * is a valid one. Nothing is kept between calls.
 */
#include "library/converter/SetDocument.h"

#include "library/converter/ConversionError.h"

namespace setDocument
{
namespace
{
// Text elements have no place in a value tree; the reader would reject them one by one.
void removeTextElements (juce::XmlElement& element)
{
    element.deleteAllTextElements();
    for (auto* child : element.getChildIterator())
        removeTextElements (*child);
}

// The position just past the first occurrence of end at or after from, or the text's end.
size_t skipPast (std::string_view text, size_t from, std::string_view end)
{
    const auto found = text.find (end, from);
    return found == std::string_view::npos ? text.size() : found + end.size();
}

// The position just past the '>' that closes the tag opened at from, quotes honoured.
size_t skipTag (std::string_view text, size_t from, bool& selfClosing)
{
    char quote = 0;
    for (auto i = from; i < text.size(); ++i)
    {
        const auto c = text[i];
        if (quote != 0)
        {
            if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '>')
        {
            selfClosing = i > from && text[i - 1] == '/';
            return i + 1;
        }
    }
    // A tag that never closes takes the rest of the text; calling it self-closing still counts it
    // as one level but leaves the caller's depth alone.
    selfClosing = true;
    return text.size();
}
} // namespace

int measureNesting (std::string_view text, int limit)
{
    int depth = 0, deepest = 0;
    size_t i = 0;
    while (i < text.size() && deepest <= limit)
    {
        const auto open = text.find ('<', i);
        if (open == std::string_view::npos)
            break;
        const auto rest = text.substr (open);
        // Comments and CDATA sections must be tested before the general declaration case, whose
        // first two characters they share: that case would stop at the first '>' and count tags
        // quoted inside them.
        if (rest.starts_with ("<!--"))
            i = skipPast (text, open + 4, "-->");
        else if (rest.starts_with ("<![CDATA["))
            i = skipPast (text, open + 9, "]]>");
        else if (rest.starts_with ("<?"))
            i = skipPast (text, open + 2, "?>");
        else if (rest.starts_with ("<!"))
            i = skipPast (text, open + 2, ">");
        else if (rest.starts_with ("</"))
        {
            i = skipPast (text, open + 2, ">");
            // A stray end tag must not push depth below zero, or later elements would be counted
            // too shallow.
            depth = std::max (0, depth - 1);
        }
        else
        {
            bool selfClosing = false;
            i = skipTag (text, open + 1, selfClosing);
            // For an element a holding a self-closed b, a raises depth to 1, b lifts deepest to 2
            // while depth stays 1, and a's end tag brings depth back to 0.
            if (! selfClosing)
                deepest = std::max (deepest, ++depth);
            else
                deepest = std::max (deepest, depth + 1);
        }
    }
    return deepest;
}

juce::ValueTree read (const juce::File& setFile)
{
    const auto text = setFile.loadFileAsString();
    if (text.containsIgnoreCase ("<!DOCTYPE"))
        throw ConversionError ("it declares a document type");
    const auto utf8 = text.toStdString();
    if (measureNesting (utf8, maxDepth) > maxDepth)
        throw ConversionError ("its elements nest deeper than " + std::to_string (maxDepth));

    juce::XmlDocument document (text);
    const auto element = document.getDocumentElement();
    if (element == nullptr)
        throw ConversionError ("it is not an XML document (" +
                               document.getLastParseError().toStdString() + ")");
    removeTextElements (*element);
    auto tree = juce::ValueTree::fromXml (*element);
    if (! tree.isValid())
        throw ConversionError ("its document element is not a value tree");
    return tree;
}
} // namespace setDocument
