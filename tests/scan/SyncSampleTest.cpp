#include "scan/SyncSample.h"

#include <gtest/gtest.h>

namespace tallvex::scan {
namespace {

using media::MediaTime;

TEST(SyncSample, OrdersBySecondsThenByIndex) {
    SyncSample early{7, MediaTime::make(1, 10), {}};
    SyncSample late{2, MediaTime::make(2, 10), {}};
    EXPECT_LT(early, late);
    SyncSample sameTime{3, MediaTime::make(10, 100), {}};
    EXPECT_LT(sameTime, early); // equal in seconds: the smaller index first
    SyncSample noTime{1, MediaTime::invalid(), {}};
    EXPECT_LT(noTime, late); // not finite: by index
    EXPECT_NE(early, (SyncSample{7, MediaTime::make(1, 10), MediaTime::make(1, 30)}));
}

} // namespace
} // namespace tallvex::scan
