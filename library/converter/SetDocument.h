#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <string_view>

/** Reads the file of an older sample set into its value tree. Refuses what would make reading
    a file from elsewhere unsafe: a document type declaration (its entities can name other
    files, or expand themselves without end) and elements nested deeper than maxDepth (the
    readers recurse once per level). A set written by the older program has neither. */
namespace setDocument
{
constexpr int maxDepth = 200;

/** Throws ConversionError when the file is not a set that can be read. */
juce::ValueTree read (const juce::File& setFile);

/** The deepest nesting of elements in an XML text, counted without parsing it; stops counting
    once it passes limit. */
int measureNesting (std::string_view text, int limit);
} // namespace setDocument
