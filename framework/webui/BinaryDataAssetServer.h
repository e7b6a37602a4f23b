#pragma once

#include "framework/webui/AssetServer.h"

#include <cstddef>
#include <functional>

namespace palvex
{
/** Serves the page from the program's embedded resources, and extra files from the
    machine-wide "resources" folder under "/$RES/".

    An embedded file is found by the last part of the request path alone, named as the
    resource table names files: every "." becomes "_", every "-" goes, and a name beginning
    with a digit gets a leading "_". Its MIME type follows its original file name.

    A "/$RES/" path is decoded once and must stay inside the folder: empty parts, ".", "..",
    a leading "/" or "~", backslashes, NULs, symlinks that lead out, folders, unreadable
    files and files above maxResourceFileBytes all give nothing.
*/
class BinaryDataAssetServer : public AssetServer
{
  public:
    using ResourceLookup = std::function<const char*(const char* resourceName, int& size)>;
    using OriginalNameLookup = std::function<const char*(const char* resourceName)>;

    static constexpr std::uintmax_t maxResourceFileBytes = 256u * 1024u * 1024u;

    BinaryDataAssetServer (ResourceLookup resourceLookup, OriginalNameLookup originalNameLookup);

    std::optional<Resource> getResource (std::string_view path) override;

    /** By extension without its dot, compared case-sensitively. */
    static std::string getMimeType (std::string_view extension);

    static Resource toResource (const char* data, std::size_t size, const std::string& mimeType);

    /** The resource table's name for a file name. */
    static std::string getResourceName (std::string_view fileName);

  private:
    ResourceLookup getNamedResource;
    OriginalNameLookup getOriginalFilename;

    std::optional<Resource> getEmbeddedResource (std::string_view path) const;
};
} // namespace palvex
