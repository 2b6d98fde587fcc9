#include "crane/cranestate.h"
#include <gtest/gtest.h>
TEST(CraneState, ZeroBlockGivesZeros)
{
    vnt::CraneState s;
    s.time = "x";
    vnt::FillFromFrame(s, QByteArray(275, '\0'));
    EXPECT_EQ(s, vnt::CraneState{});
}
