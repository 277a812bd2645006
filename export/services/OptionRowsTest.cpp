/*
 * Guards the rules that the option table's users rely on but the compiler cannot check, so a row
 * added with a copied name, control or read step fails here.
 */
#include "export/services/OptionRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(OptionRowsTest, EachRowHasOneRegistryNameOneControlAndOneReadStepOfItsGroup)
{
    std::set<std::string> names;
    std::vector<OptionControl> controls;
    for (const OptionGroup group : {OptionGroup::MainWindow, OptionGroup::Dialog}) {
        std::vector<int> steps;
        for (const OptionRow& row : OptionRows()) {
            if (row.group == group)
                steps.push_back(row.readStep);
        }
        std::sort(steps.begin(), steps.end());
        // Comparing with 1 to n catches gaps and repeats alike: steps 1, 2, 2 differ from 1, 2, 3.
        std::vector<int> expected(steps.size());
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = static_cast<int>(i) + 1;
        EXPECT_EQ(steps, expected) << "the read steps of a group are 1, 2, ... each once";
    }
    for (const OptionRow& row : OptionRows()) {
        EXPECT_TRUE(names.insert(row.registryName).second) << row.registryName;
        // A vector is searched because member pointers can be compared for equality but have no
        // order for a set.
        EXPECT_EQ(std::count(controls.begin(), controls.end(), row.control), 0) << row.registryName;
        controls.push_back(row.control);
        // Compares addresses, so the lookup must return the table's own row and not a copy.
        EXPECT_EQ(OptionRowOf(row.control), &row) << row.registryName;
    }
    EXPECT_EQ(OptionRowOf(&OptionControls::txtDatabasePath), nullptr) << "the backup path is no row";
}

} // namespace
