#include "platform/db/DiskErrors.h"

#include "platform/db/FaultInjection.h"
#include "platform/db/VbError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

// Only a full disk, a full quota and a file at its size limit add the system's words:
// other failures keep the text they always had.
TEST(DiskErrorsTest, AFullDiskIsNamedInTheSystemsWords)
{
    struct Case
    {
        int err;
        bool named;
    };
    const Case cases[] = {{ENOSPC, true}, {EDQUOT, true},  {EFBIG, true}, {EROFS, true},
                          {EIO, false},   {EACCES, false}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const std::string expected =
            c.named ? std::string("Disk or network error. (") + std::strerror(c.err) + ")" : "Disk or network error.";
        EXPECT_EQ(db::diskReasonIn(expected), c.named ? std::string(" (") + std::strerror(c.err) + ")" : "");
        try {
            db::throwDiskError(c.err);
        } catch (const VbError& e) {
            EXPECT_EQ(e.number, 3043);
            EXPECT_EQ(e.description, expected);
        }
        db::armFault(1, 3043, c.err);
        try {
            db::checkFault();
            ADD_FAILURE() << "the first call was armed";
        } catch (const VbError& e) {
            EXPECT_EQ(e.description, expected);
        }
        db::disarmFault();
    }
    EXPECT_EQ(db::withDiskReason("Disk full", ENOSPC), std::string("Disk full (") + std::strerror(ENOSPC) + ")");
}

} // namespace
