// The preset manager's page functions, bound in their place among the instrument's.
#include "tests/instrument/presets/PresetRig.h"

#include <gmock/gmock.h>

namespace presets_test
{
namespace
{
struct Bindings : PresetFixture
{
    void SetUp() override { build(); }
};

// The window of five names starts at the first preset function and ends at the first download
// function, so an extra name or a changed order between them fails.
TEST_F (Bindings, PresetFunctionsComeInOrderJustBeforeTheDownloads)
{
    const auto names = page().getBoundNames();
    const auto at = std::find (names.begin(), names.end(), "sampler_savePresetJSON");
    // Has to stop the test here, as the range below cannot start from end().
    ASSERT_NE (at, names.end());
    EXPECT_THAT (std::vector<std::string> (at, at + 5),
                 ::testing::ElementsAre ("sampler_savePresetJSON", "sampler_savePreset",
                                         "sampler_getVelocityCurveLocked",
                                         "sampler_setVelocityCurveLocked", "sampler_getDownloads"));
}
} // namespace
} // namespace presets_test
