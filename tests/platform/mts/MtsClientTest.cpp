/*
 * Checks how the MTS library and client turn a master's note frequencies into semitones away from
 * equal temperament, and that the result is 0 without a usable master. One group loads paths that
 * can't serve; the other runs against a test master. The fixture opens that master a second time
 * to count its clients and to switch its connection, which changes what the client under test
 * sees.
 */
#include "platform/mts/MtsClient.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>

namespace
{
// The test master's own controls, reached through the same loaded copy the client uses.
class TestMasterControls
{
  public:
    // Opening a path that is already loaded returns the same copy and adds a reference, so this
    // path must be the one the library was given.
    TestMasterControls() : handle (::dlopen (QUORLIN_TEST_MTS_MASTER, RTLD_NOW | RTLD_LOCAL))
    {
        if (handle == nullptr)
            throw std::runtime_error (::dlerror());
        setConnectedFunction =
            reinterpret_cast<void (*) (bool)> (::dlsym (handle, "testMaster_setConnected"));
        numClientsFunction =
            reinterpret_cast<int (*)()> (::dlsym (handle, "testMaster_numClients"));
    }

    ~TestMasterControls()
    {
        // The flag belongs to the loaded copy, which can outlive this object, so it is restored
        // before the handle is closed.
        setConnected (true);
        ::dlclose (handle);
    }

    void setConnected (bool connected) { setConnectedFunction (connected); }
    int numClients() { return numClientsFunction(); }

  private:
    void* handle;
    void (*setConnectedFunction) (bool) = nullptr;
    int (*numClientsFunction)() = nullptr;
};

struct MtsWithTestMaster : ::testing::Test
{
    mts::MtsLibrary library{QUORLIN_TEST_MTS_MASTER};
    TestMasterControls controls;
};
} // namespace

TEST (MtsWithoutMaster, AbsentOrUnusableLibrariesGiveEqualTemperament)
{
    testing_support::TempDir dir;
    const auto garbage = dir / "libMTS.so";
    ASSERT_TRUE (garbage.replaceWithText ("not a shared library"));

    // Three ways to fail: no file, a file that isn't a library, and a test library that must still
    // count as not loaded.
    for (const auto& path : {(dir / "absent.so").getFullPathName().toStdString(),
                             garbage.getFullPathName().toStdString(),
                             std::string (QUORLIN_TEST_MTS_MASTER_WITHOUT_TABLE)})
    {
        const mts::MtsLibrary library (path);
        const mts::MtsClient client (library);

        EXPECT_FALSE (library.isLoaded()) << path;
        EXPECT_FALSE (client.hasMaster()) << path;
        EXPECT_EQ (library.getScaleName(), "") << path;
        for (const int note : {0, 60, 61, 127})
            EXPECT_EQ (client.getRetuningInSemitones (note, 0), 0.0) << path;
    }
}

TEST (MtsWithoutMaster, InverseTableHoldsEqualTemperedPeriods)
{
    // Note 69 is 440 Hz; note 81 is an octave higher, so its frequency doubles and its period
    // halves.
    EXPECT_DOUBLE_EQ (mts::MtsLibrary::getInverseEqualFrequency (69), 1.0 / 440.0);
    EXPECT_DOUBLE_EQ (mts::MtsLibrary::getInverseEqualFrequency (81), 1.0 / 880.0);
    EXPECT_NEAR (mts::MtsLibrary::getInverseEqualFrequency (0), 1.0 / 8.175798915643707, 1e-15);
}

TEST_F (MtsWithTestMaster, ClientIsRegisteredWhileItLives)
{
    ASSERT_TRUE (library.isLoaded());
    // The count is compared with its earlier value, so the test doesn't depend on it starting at
    // 0.
    const auto before = controls.numClients();
    {
        const mts::MtsClient client (library);
        EXPECT_EQ (controls.numClients(), before + 1);
    }
    EXPECT_EQ (controls.numClients(), before);
}

TEST_F (MtsWithTestMaster, GlobalTableTunesEveryChannelWithoutATableOfItsOwn)
{
    const mts::MtsClient client (library);

    // Channels outside 0 to 15 use the global table too. It raises a note by a quarter semitone
    // times note modulo 4: 61 gives 0.25 and 126 gives 0.5. Channel 2 is left out because it has
    // its own table.
    for (const int channel : {-1, 0, 1, 3, 15, 16, 100})
        for (const int note : {0, 1, 2, 3, 60, 61, 126})
            EXPECT_NEAR (client.getRetuningInSemitones (note, channel), (note % 4) * 0.25, 1e-9)
                << "note " << note << " channel " << channel;
}

TEST_F (MtsWithTestMaster, ChannelUsingItsOwnTableReadsIt)
{
    const mts::MtsClient client (library);

    // The global table would give 0.25 for this note, so -0.5 proves that the channel's table was
    // read. Half a semitone below 440 Hz is about 427.47 Hz.
    EXPECT_NEAR (client.getRetuningInSemitones (61, 2), -0.5, 1e-9);
    EXPECT_NEAR (library.getFrequency (69, 2), 440.0 * std::exp2 (-0.5 / 12.0), 1e-9);
}

TEST_F (MtsWithTestMaster, NotesWrapModulo128)
{
    const mts::MtsClient client (library);

    EXPECT_EQ (client.getRetuningInSemitones (61 + 128, 0), client.getRetuningInSemitones (61, 0));
    // A plain C++ remainder of -2 by 128 stays -2; the wrap must yield 126.
    EXPECT_EQ (client.getRetuningInSemitones (-2, 0), client.getRetuningInSemitones (126, 0));
}

TEST_F (MtsWithTestMaster, UnusableFrequencyGivesNoRetuning)
{
    const mts::MtsClient client (library);
    // The global pattern would give 0.75 here, as 127 modulo 4 is 3, so 0 shows that the frequency
    // was refused.
    EXPECT_EQ (client.getRetuningInSemitones (127, 0), 0.0);
}

TEST_F (MtsWithTestMaster, DisconnectedMasterGivesNoRetuning)
{
    const mts::MtsClient client (library);
    EXPECT_TRUE (client.hasMaster());
    EXPECT_EQ (library.getScaleName(), "test master scale");

    // The client already exists at this point, so the connection has to be looked up at each call:
    // note 61 falls from 0.25 to 0.
    controls.setConnected (false);

    EXPECT_FALSE (client.hasMaster());
    EXPECT_EQ (client.getRetuningInSemitones (61, 0), 0.0);
    EXPECT_EQ (library.getScaleName(), "");
}
