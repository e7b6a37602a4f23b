#pragma once

#include "framework/core/Parameter.h"
#include "framework/core/ParameterDeclarationError.h"
#include "framework/core/ParameterHost.h"

#include <yaml-cpp/yaml.h>

#include <memory>
#include <vector>

namespace palvex
{
/** Builds parameters from their YAML declarations: a map from uid to declaration, each with a
    single config or a "configs" map of named ones. Products may derive to read declarations
    their own way. Message thread only; keeps no state. */
class ParameterLoader
{
  public:
    virtual ~ParameterLoader() = default;

    /** Every parameter of the document, in document order, with references between them
        bound once all are built (a ratio may name a parameter declared later).

        Text that does not parse throws yaml-cpp's ParserException with its line and column.
        A key that is not a plain, non-empty uid throws ParameterDeclarationError naming it.
        Errors inside an entry name its uid: yaml-cpp errors are rethrown as
        YAML::RepresentationException, and impossible declarations (those that would make a
        value NaN among them) throw ParameterDeclarationError. */
    std::vector<std::unique_ptr<Parameter>> loadParameters (const juce::String& yamlText,
                                                            ParameterHost& host) const;

    /** The parameters of one top-level entry; the base builds exactly one. */
    virtual std::vector<std::unique_ptr<Parameter>>
    loadParametersFromNode (const juce::String& uid, YAML::Node node, ParameterHost& host) const;

    /** One config: its range, conversions and flags, chosen by its "type" and "range". */
    virtual ParameterConfig loadConfig (const juce::String& name, YAML::Node node,
                                        ParameterHost& host) const;

    /** The key's value, or the default when the node or the key is missing; a value that does
        not convert throws yaml-cpp's conversion error. */
    static juce::String getString (const YAML::Node& node, const juce::String& key,
                                   juce::String defaultValue);
    static bool getBool (const YAML::Node& node, const juce::String& key, bool defaultValue);
    static float getFloat (const YAML::Node& node, const juce::String& key, float defaultValue);
};
} // namespace palvex
