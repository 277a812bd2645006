#include "export/base/AliasText.h"

#include "export/base/RunLog.h"
#include "export/testing/CoreTestFixture.h"

#include <string>

namespace {

class AliasTextTest : public CoreTestFixture
{
};

// An alias holding a NUL keeps the part before it, with one warning naming that part and
// the alias's source; any other alias passes unchanged and without a line.
TEST_F(AliasTextTest, AnAliasHoldingANulIsCutThereWithOneWarning)
{
    struct Case
    {
        std::string alias;
        std::string kept;
        bool warned;
    };
    const Case cases[] = {
        {std::string("ann\0lee", 7), "ann", true},
        {std::string("\0ann", 4), "", true},
        {std::string("ann\0\0", 5), "ann", true},
        {"ann lee", "ann lee", false},
        {"", "", false},
    };
    OpenLogFile(GenerateNewLogFileName());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        const size_t before = logLinesWith("(warning)").size();
        EXPECT_EQ(AliasAsStored(c.alias, "the subscriber list"), c.kept);
        const std::vector<std::string> warnings = logLinesWith("(warning)");
        ASSERT_EQ(warnings.size(), before + (c.warned ? 1 : 0)) << logText();
        if (c.warned) {
            EXPECT_NE(warnings.back().find("the alias \"" + c.kept + "\" from the subscriber list holds a NUL"),
                      std::string::npos)
                << warnings.back();
        }
    }
}

} // namespace
