/*
 * Checks that an armed fault fires at its exact call and at no call around it, and that arming
 * again restarts the count.
 */
#include "platform/db/FaultInjection.h"

#include "platform/db/VbError.h"

#include <gtest/gtest.h>

namespace {

TEST(FaultInjectionTest, FailsOnlyTheArmedCall)
{
    db::armFault(3);
    db::checkFault();
    db::checkFault();
    try {
        db::checkFault();
        FAIL() << "the third call was armed";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number, 3043);
        EXPECT_EQ(e.description, "Disk or network error.");
    }
    db::checkFault();
    // The call that threw was counted too, so three calls up to the fault and one after it make
    // four.
    EXPECT_EQ(db::faultCallCount(), 4);

    db::armFault(1, 70);
    try {
        db::checkFault();
        FAIL() << "the first call was armed";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number, 70);
    }
    db::disarmFault();
    db::resetFaultCount();
    db::checkFault();
    EXPECT_EQ(db::faultCallCount(), 1);
}

} // namespace
