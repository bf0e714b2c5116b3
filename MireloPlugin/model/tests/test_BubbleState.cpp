/*
 * Pins the exact texts that stand for bubble states: each listed state must survive the trip to
 * its text and back, and other texts must give no state.
 */
#include <gtest/gtest.h>

#include "model/BubbleState.h"

namespace {

using mirelo::BubbleState;

TEST(BubbleState, RawTextsGoBothWaysAndNothingElseIsAState) {
    for (auto state : {BubbleState::Applied, BubbleState::AlreadyApplied, BubbleState::Failed, BubbleState::Copied,
                       BubbleState::Missing, BubbleState::ApplyImpossible})
        EXPECT_EQ(mirelo::bubbleStateFromRawValue(mirelo::rawValue(state)), state);
    EXPECT_EQ(mirelo::bubbleStateFromRawValue("Failed"), BubbleState::Failed);
    EXPECT_EQ(mirelo::rawValue(BubbleState::ApplyImpossible), "Asset can't applied to this type of view");
    // Matching is exact and case-sensitive: "Failed" is a state, "failed" is not.
    for (const char* other : {"Please select views", "Already applied", "failed", ""})
        EXPECT_EQ(mirelo::bubbleStateFromRawValue(other), std::nullopt) << other;
}

}  // namespace
