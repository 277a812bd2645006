#pragma once
// The world of a system object step test: the subscriber steps' fixture (a server
// database with the demo server's views, empty until a test adds rows; a server of
// version 5.0(0.1); a fresh backup database; an open run log), with the backup rows as
// text and the check that a step ends the program on a server that lacks a kind of object
// every installation has.

#include "export/testing/SubscriberTestFixture.h"

#include <functional>
#include <string>
#include <vector>

class SystemObjectTest : public SubscriberTestFixture
{
protected:
    // The named columns of the backup table's rows, in storage order, as text: "<null>"
    // for Null, yes/no values as 1 and 0.
    std::vector<std::vector<std::string>> rowsOf(const std::string& table,
                                                 const std::vector<std::string>& columns) const;

    // Runs the step in an interactive or a silent run with a fresh run log and expects it
    // to end the program: the message shown in a box, or in a silent run no box and the
    // message only in the run's own failure report; the run log closed. Returns the run
    // log's text.
    std::string expectEndsTheProgram(const std::function<void()>& step, const std::string& message, bool silent);
};
