// README's trial as a person follows it: the steps of "Trying it out" read from README.md and run
// in order in one run on a terminal, their commands sent word for word (window numbers included),
// what each says checked in what the run prints, shows and writes; its first four steps on every
// other Xcode release; and README's command table as the program prints it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <iostream>

#include "foundation/Files.h"
#include "foundation/Process.h"
#include "testing/TestSupport.h"
#include "testing/desktop/XcodeReleaseFixtures.h"
#include "testing/session/tests/ReadmeTrial.h"

using runtest::readAll;
using runtest::ReadmeTrial;

namespace {

std::vector<runtest::ReadmeStep> steps() { return runtest::readmeSteps(readAll(orvtest::sourceDir() + "/README.md")); }

// The steps of `numbers` (all: empty) in order; false, with the failures reported, at the first
// step that fails: the later ones build on it.
bool perform(ReadmeTrial& trial, const std::vector<runtest::ReadmeStep>& all, const std::set<int>& numbers = {}) {
    for (const auto& step : all) {
        if (!numbers.empty() && !numbers.count(step.number)) continue;
        const auto began = std::chrono::steady_clock::now();
        auto failures = trial.perform(step);
        // Where a slow machine spends the trial's time.
        std::cerr << "step " << step.number << ": "
                  << std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() << " s\n";
        for (const auto& failure : failures) ADD_FAILURE() << failure;
        if (!failures.empty()) {
            std::cerr << trial.output();
            return false;
        }
    }
    return true;
}

const std::set<int> kFirstFour{1, 2, 3, 4};

}  // namespace

// Every step, in order, in one run: the window numbers README gives are those of a run that follows
// every step.
TEST(ReadmeTrial, EveryStepDoesWhatItSays) {
    const auto all = steps();
    ASSERT_GE(all.size(), 10u) << "README's \"Trying it out\" lost its numbered steps";
    orvtest::TempHome scratch;
    ReadmeTrial trial(scratch.path(), {});
    ASSERT_TRUE(perform(trial, all));
    // The last step quits while a modal window is open, then closes it.
    EXPECT_EQ(trial.exitStatus(5), 0) << trial.output();
    EXPECT_EQ(trial.output().find("The stand-in service has nothing at"), std::string::npos)
        << "the trial asked the stand-in for something it does not serve:\n"
        << trial.output();
}

// One test per release, so that each stays well under the time-out on a loaded machine; ctest
// runs them side by side (the runs start one at a time, at most two at once).
class ReadmeTrialOnRelease : public ::testing::TestWithParam<std::string> {};

TEST_P(ReadmeTrialOnRelease, StepsOneToFour) {
    const auto all = steps();
    orvtest::TempHome scratch;
    ReadmeTrial trial(scratch.path(), {"--xcode", GetParam()});
    EXPECT_TRUE(perform(trial, all, kFirstFour)) << "--xcode " << GetParam();
}

// Every release but the default, which the whole trial runs on in its groups.
const std::vector<std::string> kOtherReleases{"8.2.1", "9.4.1", "10.3", "11.3", "15.0"};

TEST(ReadmeTrial, TheOtherReleasesAreEveryReleaseButTheDefault) {
    std::vector<std::string> all = kOtherReleases;
    all.push_back("12.5");
    std::vector<std::string> known = orvtest::desktop::XcodeReleaseFixture::versions();
    std::sort(all.begin(), all.end());
    std::sort(known.begin(), known.end());
    EXPECT_EQ(all, known);
}

INSTANTIATE_TEST_SUITE_P(EveryOtherXcode, ReadmeTrialOnRelease, ::testing::ValuesIn(kOtherReleases),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = "Xcode_" + info.param;
                             for (auto& c : name)
                                 if (c == '.') c = '_';
                             return name;
                         });

TEST(ReadmeTrial, TheCommandTableIsTheProgramsOwn) {
    auto table = plat::runProcess(orvtest::buildDir() + "/bin/orvelt-run", {"--commands"});
    ASSERT_TRUE(table && table->exitStatus == 0);
    EXPECT_NE(readAll(orvtest::sourceDir() + "/docs/run.md").find(table->output), std::string::npos)
        << "docs/run.md's command table is not what `orvelt-run --commands` prints:\n"
        << table->output;
}
