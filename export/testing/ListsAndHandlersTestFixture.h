#pragma once
// The world of a test of the list and handler steps (public lists, interview and name
// lookup handlers, alternate extensions, addressing history): the subscriber steps'
// world (an empty server database with the demo server's views, a server of version
// 5.0(0.1), a backup database from the template and an open run log), plus a way to
// list any object in ObjectsToBackup and to read one backup column.

#include "export/testing/SubscriberTestFixture.h"

#include <string>
#include <vector>

class ListsAndHandlersTestFixture : public SubscriberTestFixture
{
protected:
    // Lists an object in ObjectsToBackup by its own ObjectID (interview and name lookup
    // handlers), chosen by the user or added as a dependency.
    void listObject(const db::Value& objectId, int objectType, bool selected) const;

    // One column of the backup table's rows in storage order, as comparable() writes values.
    std::vector<std::string> column(const std::string& table, const std::string& name) const;

    // The text that follows the path of a recording that was not found.
    static const std::string kTallyscanAdvice;
};
