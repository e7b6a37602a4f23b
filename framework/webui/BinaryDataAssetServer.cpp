/*
 * Answers the web view's requests from two sources. Paths under the resources prefix are read from
 * disk through ResourceFolder; all others are looked up in the embedded table by the last path
 * part, rewritten to the table's naming. Both routes end in bytes with a MIME type chosen by
 * extension, and a file that is not found gives nothing.
 */
#include "framework/webui/BinaryDataAssetServer.h"

#include "framework/core/Resources.h"
#include "framework/webui/ResourceFolder.h"

#include <utility>

namespace palvex
{
namespace
{
constexpr std::string_view resourcesPrefix = "/$RES/";
constexpr const char* resourcesFolderName = "resources";

// The part after the last dot, so "a.tar.gz" gives "gz". A name without a dot is returned whole
// and is then compared as if it were an extension.
std::string_view getExtension (std::string_view fileName)
{
    const auto dot = fileName.rfind ('.');
    return dot == std::string_view::npos ? fileName : fileName.substr (dot + 1);
}
} // namespace

BinaryDataAssetServer::BinaryDataAssetServer (ResourceLookup resourceLookup,
                                              OriginalNameLookup originalNameLookup)
    : getNamedResource (std::move (resourceLookup)),
      getOriginalFilename (std::move (originalNameLookup))
{
}

std::optional<AssetServer::Resource> BinaryDataAssetServer::getResource (std::string_view path)
{
    if (path == "/")
        path = "index.html";

    // substr stops at the end of a short path, which then simply compares unequal.
    if (path.substr (0, resourcesPrefix.size()) == resourcesPrefix)
    {
        // Asked for on each request, so a folder that appears while running is found without a
        // restart.
        const auto folder = Resources::getSystemDataFolder().getChildFile (resourcesFolderName);
        const ResourceFolder resources (folder.getFullPathName().toStdString(),
                                        maxResourceFileBytes);

        auto file = resources.read (path.substr (resourcesPrefix.size()));
        if (! file)
            return {};

        return Resource{std::move (file->data), getMimeType (file->extension)};
    }

    return getEmbeddedResource (path);
}

std::optional<AssetServer::Resource>
BinaryDataAssetServer::getEmbeddedResource (std::string_view path) const
{
    // "/assets/app-1.2.js" is looked up as "app1_2_js". Folders are dropped, so files of the same
    // name in different folders cannot be told apart.
    const auto lastSlash = path.rfind ('/');
    const auto name =
        getResourceName (lastSlash == std::string_view::npos ? path : path.substr (lastSlash + 1));

    int size = 0;
    // Calling an empty std::function would throw, so a server built without a lookup finds nothing
    // instead.
    const char* data = getNamedResource ? getNamedResource (name.c_str(), size) : nullptr;
    if (data == nullptr || size < 0)
        return {};

    // The table name has lost its dots, so the extension must come from the original name; without
    // one the type is the general binary one.
    const char* originalName = getOriginalFilename ? getOriginalFilename (name.c_str()) : nullptr;
    const auto extension = getExtension (originalName != nullptr ? originalName : "");

    return toResource (data, static_cast<std::size_t> (size), getMimeType (extension));
}

std::string BinaryDataAssetServer::getMimeType (std::string_view extension)
{
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {"js", "text/javascript"}, {"mjs", "text/javascript"},   {"css", "text/css"},
        {"svg", "image/svg+xml"},  {"png", "image/png"},         {"ttf", "font/ttf"},
        {"html", "text/html"},     {"wasm", "application/wasm"}, {"webm", "video/webm"},
        {"woff2", "font/woff2"},
    };

    // The comparison is exact, so "PNG" falls through to the binary type.
    for (const auto& [known, type] : types)
        if (extension == known)
            return std::string (type);

    return "application/octet-stream";
}

AssetServer::Resource BinaryDataAssetServer::toResource (const char* data, std::size_t size,
                                                         const std::string& mimeType)
{
    Resource resource;
    // The bytes are copied, so the resource does not depend on the caller's memory. With size 0
    // the pointer is not touched and may be null.
    if (size > 0)
        resource.data.assign (reinterpret_cast<const std::uint8_t*> (data),
                              reinterpret_cast<const std::uint8_t*> (data) + size);
    resource.mimeType = mimeType;
    return resource;
}

std::string BinaryDataAssetServer::getResourceName (std::string_view fileName)
{
    std::string name;
    name.reserve (fileName.size() + 1);

    for (const auto c : fileName)
    {
        if (c == '.')
            name += '_';
        else if (c != '-')
            name += c;
    }

    // Checked after the rewriting, since a dropped "-" can bring a digit to the front: "-404.html"
    // becomes "_404_html".
    if (! name.empty() && name.front() >= '0' && name.front() <= '9')
        name.insert (name.begin(), '_');

    return name;
}
} // namespace palvex
