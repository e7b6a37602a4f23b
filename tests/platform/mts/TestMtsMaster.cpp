// A stand-in for the MTS-ESP library with a fixed tuning, so tests can check what a client
// reads from a master. It exports the client functions plus a few controls for the tests.
#include <array>
#include <cmath>

namespace
{
constexpr int numNotes = 128;
constexpr int multiChannel = 2; // the only channel with a table of its own in use

bool connected = true;
int numClients = 0;

// Global table: note k sits (k % 4) x 0.25 semitones above equal temperament; note 127 is
// broken (0 Hz). Channel tables: -0.5 semitones on every note, +2 on channels that do not use
// theirs, so reading the wrong one shows.
double shifted (int note, double semitones)
{
    return 440.0 * std::exp2 ((note - 69 + semitones) / 12.0);
}

std::array<double, numNotes> makeGlobal()
{
    std::array<double, numNotes> table{};
    for (int note = 0; note < numNotes; ++note)
        table[(size_t)note] = shifted (note, (note % 4) * 0.25);
    table[127] = 0.0;
    return table;
}

std::array<std::array<double, numNotes>, 16> makeChannels()
{
    std::array<std::array<double, numNotes>, 16> tables{};
    for (int channel = 0; channel < 16; ++channel)
        for (int note = 0; note < numNotes; ++note)
            tables[(size_t)channel][(size_t)note] =
                shifted (note, channel == multiChannel ? -0.5 : 2.0);
    return tables;
}

const auto globalTable = makeGlobal();
const auto channelTables = makeChannels();
} // namespace

extern "C"
{
    void MTS_RegisterClient() { ++numClients; }
    void MTS_DeregisterClient() { --numClients; }
    bool MTS_HasMaster() { return connected; }
    bool MTS_ShouldFilterNote (char, char) { return false; }
    bool MTS_ShouldFilterNoteMultiChannel (char, char) { return false; }

    const double* MTS_GetTuningTable()
    {
#ifdef TEST_MTS_WITHOUT_TABLE
        return nullptr;
#else
        return globalTable.data();
#endif
    }

    const double* MTS_GetMultiChannelTuningTable (char channel)
    {
        return (channel >= 0 && channel < 16) ? channelTables[(size_t)channel].data() : nullptr;
    }

    bool MTS_UseMultiChannelTuning (char channel) { return channel == multiChannel; }
    const char* MTS_GetScaleName() { return "test master scale"; }

    void testMaster_setConnected (bool isConnected) { connected = isConnected; }
    int testMaster_numClients() { return numClients; }
}
