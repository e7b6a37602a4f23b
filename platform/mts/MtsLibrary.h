#pragma once

#include <array>
#include <string>

namespace mts
{
/** The MTS-ESP library through which tuning masters elsewhere on the machine publish their
    tables. It is opened with dlopen; when it is missing, lacks its functions or gives no tuning
    table, it counts as not loaded and every query answers as if no master were connected.

    Everything is resolved in the constructor and never changes afterwards, so the queries may
    be called from any thread, the audio thread included. */
class MtsLibrary
{
  public:
    static constexpr const char* defaultPath = "/usr/local/lib/libMTS.so";
    static constexpr int numNotes = 128;
    static constexpr int numChannels = 16;

    explicit MtsLibrary (const std::string& path);
    ~MtsLibrary();

    /** The machine's library at defaultPath, opened before main. */
    static MtsLibrary& getDefault();

    bool isLoaded() const noexcept { return globalTable != nullptr; }

    void registerClient() const noexcept;
    void deregisterClient() const noexcept;

    /** Whether the library is loaded and a master is connected. */
    bool hasMaster() const noexcept;

    /** The master's frequency in hertz for a note 0..127. Channels 0 to 15 read their own table
        when the master tunes that channel on its own; any other channel reads the global
        table. 0 when the library is not loaded. */
    double getFrequency (int note, int channel) const noexcept;

    /** The master's scale name; empty without a master. */
    std::string getScaleName() const;

    /** 1 / the equal-tempered frequency of a note 0..127, with A above middle C at 440 Hz. */
    static double getInverseEqualFrequency (int note) noexcept;

  private:
    using VoidFunction = void (*)();
    using BoolFunction = bool (*)();
    using TableFunction = const double* (*)();
    using ChannelTableFunction = const double* (*)(char);
    using ChannelBoolFunction = bool (*) (char);
    using NameFunction = const char* (*)();

    void* handle = nullptr;
    VoidFunction registerFunction = nullptr;
    VoidFunction deregisterFunction = nullptr;
    BoolFunction hasMasterFunction = nullptr;
    ChannelBoolFunction useMultiChannelFunction = nullptr;
    NameFunction scaleNameFunction = nullptr;
    const double* globalTable = nullptr;
    std::array<const double*, numChannels> channelTables{};

    void resolve (const std::string& path);

    MtsLibrary (const MtsLibrary&) = delete;
    MtsLibrary& operator= (const MtsLibrary&) = delete;
};
} // namespace mts
