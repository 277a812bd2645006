#pragma once
// Test support for the message step's tests: the fresh world of CoreTestFixture, with
// the server's stand-in libraries of the program folder registered on request, and a
// tear-down that lets go of the message store's session and manager and of the message
// database a test used, before the COM libraries go.

#include "export/messages/MessageDatabase.h"
#include "export/messages/MessageStoreLogon.h"
#include "export/testing/CoreTestFixture.h"
#include "platform/com/ComRuntime.h"
#include "platform/olvane/testing/OlvaneTestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>

class MessageStoreTestFixture : public CoreTestFixture
{
protected:
    // Registers each library of the program folder in the test's machine folder; a
    // library that does not register fails the test.
    static void registerLibraries(std::initializer_list<const char*> libraries)
    {
        for (const char* library : libraries)
            ASSERT_TRUE(olvane::registerProgramLibrary(library)) << library;
    }

    void TearDown() override
    {
        objTeskSession = nullptr;
        objTeskManager = nullptr;
        if (dbMessageBackup)
            dbMessageBackup->Close();
        dbMessageBackup.reset();
        CoFreeUnusedLibraries();
        CoUninitialize();
        CoreTestFixture::TearDown();
    }
};
