/*
 * Binds to the tuning library at run time and answers queries from the tables it exposes. The
 * constructor opens the file and resolve looks up the functions, fetching the table pointers last;
 * a non-null globalTable is the single sign that everything required was found. The query methods
 * test that sign before calling through a function pointer. The default instance and the inverse
 * frequency table are function-local statics, forced into being during static initialisation.
 */
#include "platform/mts/MtsLibrary.h"

#include <cmath>
#include <dlfcn.h>
#include <iostream>
#include <sys/stat.h>

namespace mts
{
namespace
{
const std::array<double, MtsLibrary::numNotes>& inverseEqualFrequencies()
{
    static const auto table = []
    {
        std::array<double, MtsLibrary::numNotes> t{};
        // Note 69 gives 1 / 440 and note 81, an octave up, 1 / 880; storing inverses lets callers
        // multiply instead of divide.
        for (int note = 0; note < MtsLibrary::numNotes; ++note)
            t[(size_t)note] = 1.0 / (440.0 * std::exp2 ((note - 69) / 12.0));
        return t;
    }();
    return table;
}

bool fileExists (const std::string& path)
{
    struct stat info;
    return ::stat (path.c_str(), &info) == 0;
}

template <typename Function> Function lookUp (void* handle, const char* name)
{
    return reinterpret_cast<Function> (::dlsym (handle, name));
}

// Tuning masters expect the client to be ready when the program starts, as it is on macOS.
[[maybe_unused]] const bool loadedBeforeMain =
    (inverseEqualFrequencies(), MtsLibrary::getDefault(), true);
} // namespace

MtsLibrary::MtsLibrary (const std::string& path)
{
    // Testing for the file first keeps a machine without the library silent; stderr is for one
    // that exists but fails to open.
    if (! fileExists (path))
        return; // no MTS-ESP on this machine: equal temperament

    handle = ::dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        std::cerr << "MTS-ESP library " << path << " cannot be opened: " << ::dlerror() << '\n';
        return;
    }

    resolve (path);
}

void MtsLibrary::resolve (const std::string& path)
{
    registerFunction = lookUp<VoidFunction> (handle, "MTS_RegisterClient");
    deregisterFunction = lookUp<VoidFunction> (handle, "MTS_DeregisterClient");
    hasMasterFunction = lookUp<BoolFunction> (handle, "MTS_HasMaster");
    const auto tableFunction = lookUp<TableFunction> (handle, "MTS_GetTuningTable");
    const auto channelTableFunction =
        lookUp<ChannelTableFunction> (handle, "MTS_GetMultiChannelTuningTable");
    useMultiChannelFunction = lookUp<ChannelBoolFunction> (handle, "MTS_UseMultiChannelTuning");
    scaleNameFunction = lookUp<NameFunction> (handle, "MTS_GetScaleName");

    // Returning here leaves globalTable null, so the pointers already found are not called; the
    // destructor still closes the handle.
    if (registerFunction == nullptr || deregisterFunction == nullptr ||
        hasMasterFunction == nullptr || tableFunction == nullptr)
    {
        std::cerr << "MTS-ESP library " << path << " lacks the client functions; it is not used\n";
        return;
    }

    // Channel tables are fetched only when both functions exist, so a non-null entry implies that
    // useMultiChannelFunction can be called, which getFrequency relies on.
    if (channelTableFunction != nullptr && useMultiChannelFunction != nullptr)
        for (int channel = 0; channel < numChannels; ++channel)
            channelTables[(size_t)channel] = channelTableFunction ((char)channel);

    globalTable = tableFunction();
}

MtsLibrary::~MtsLibrary()
{
    if (handle != nullptr)
        ::dlclose (handle);
}

MtsLibrary& MtsLibrary::getDefault()
{
    static MtsLibrary library (defaultPath);
    return library;
}

void MtsLibrary::registerClient() const noexcept
{
    if (isLoaded())
        registerFunction();
}

void MtsLibrary::deregisterClient() const noexcept
{
    if (isLoaded())
        deregisterFunction();
}

bool MtsLibrary::hasMaster() const noexcept { return isLoaded() && hasMasterFunction(); }

double MtsLibrary::getFrequency (int note, int channel) const noexcept
{
    if (! isLoaded() || note < 0 || note >= numNotes)
        return 0.0;

    // Only the pointers are fixed at load time; the choice of table and the entry itself are read
    // anew on each call, so retuning shows up at once.
    const double* table = globalTable;
    if (channel >= 0 && channel < numChannels && channelTables[(size_t)channel] != nullptr &&
        useMultiChannelFunction ((char)channel))
        table = channelTables[(size_t)channel];

    return table[note];
}

std::string MtsLibrary::getScaleName() const
{
    if (! hasMaster() || scaleNameFunction == nullptr)
        return {};
    const auto* name = scaleNameFunction();
    return name != nullptr ? std::string (name) : std::string();
}

double MtsLibrary::getInverseEqualFrequency (int note) noexcept
{
    // The mask keeps the index inside the table: 128 reads entry 0 and -1 reads entry 127.
    return inverseEqualFrequencies()[(size_t)(note & (numNotes - 1))];
}
} // namespace mts
