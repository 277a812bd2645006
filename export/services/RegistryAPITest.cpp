/*
 * Exercises the registry procedures by writing, reading back and enumerating real keys under one
 * test branch of HKEY_LOCAL_MACHINE. The fixture creates the values key before each test and
 * insists that it is new, so no test may depend on what another left behind. Two static helpers
 * fix the hive and key for the value tests, while tests about missing, new or nested keys call the
 * procedures with paths of their own. Expected errors are caught as VbError and compared by
 * number, and where the text matters by description too.
 */
#include "export/services/RegistryAPI.h"
#include "export/testing/CoreTestFixture.h"

#include <string>

namespace {

class RegistryAPITest : public CoreTestFixture
{
protected:
    // No test puts a sub-key below this one; the test for error 9 needs it to have none.
    static constexpr const char* kKey = "Software\\VelkarTest\\Values";

    void SetUp() override
    {
        CoreTestFixture::SetUp();
        // CreateRegistryKey returns true for a key that was already there, so a leftover from an
        // earlier test stops this one at once.
        ASSERT_FALSE(CreateRegistryKey(HKEY_LOCAL_MACHINE, kKey));
    }

    static db::Value get(const std::string& name, int16_t type, const db::Value& def)
    {
        return GetRegistryValue(HKEY_LOCAL_MACHINE, kKey, name, type, def);
    }
    static void set(const std::string& name, int16_t type, const db::Value& value)
    {
        SetRegistryValue(HKEY_LOCAL_MACHINE, kKey, name, type, value);
    }
};

// Written and expected values are kept apart because the type code may change the kind: the number
// 42 written as text reads back as the text "42".
struct RoundTrip
{
    const char* what;
    int16_t type;
    db::Value written;
    db::Value read;
};

TEST_F(RegistryAPITest, ValuesReadBackAsWritten)
{
    // The two longest cases fill the read buffers exactly: 1,023 characters and the NUL make
    // 1,024, and the bytes number 4,096.
    const RoundTrip cases[] = {
        {"text", kRegistryText, std::string("C:/Backups/VELKAR"), std::string("C:/Backups/VELKAR")},
        {"empty text", kRegistryText, std::string(), std::string()},
        // The ANSI code page carries these; the program's UTF-8 comes back unchanged.
        {"text beyond ASCII", kRegistryText, std::string("Zürich – 5 €"), std::string("Zürich – 5 €")},
        {"longest text", kRegistryText, std::string(1023, 'x'), std::string(1023, 'x')},
        {"number written as text", kRegistryText, int32_t(42), std::string("42")},
        {"number", kRegistryNumber, int32_t(-1), int32_t(-1)},
        {"numeric text as number", kRegistryNumber, std::string("30"), int32_t(30)},
        {"bytes", kRegistryBytes, db::Bytes{0, 1, 2, 255}, db::Bytes{0, 1, 2, 255}},
        {"largest bytes", kRegistryBytes, db::Bytes(4096, 7), db::Bytes(4096, 7)},
    };
    // All cases share one value name, so each write must also replace the kind the previous case
    // stored.
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.what);
        set("Value", c.type, c.written);
        // The default is an empty Value, so a failed read of the longest text, for example, cannot
        // pass for its 1,023 characters.
        EXPECT_EQ(get("Value", c.type, db::Value()), c.read);
    }
}

// The stored data go just past the limits: 1,024 characters need 1,025 bytes with the NUL, and
// 4,097 bytes exceed the buffer by one. "not a number" takes 13 bytes, too many for the 4 of a
// number.
TEST_F(RegistryAPITest, WhatCannotBeReadGivesTheDefaultWithItsKind)
{
    set("Long text", kRegistryText, std::string(1024, 'x'));
    set("Long bytes", kRegistryBytes, db::Bytes(4097, 1));
    set("Text", kRegistryText, std::string("not a number"));

    struct Case
    {
        const char* what;
        const char* key;
        const char* name;
        int16_t type;
        db::Value def;
    };
    // Type 2 gives the default here instead of error 1001, because the key fails to open before
    // the type code is looked at.
    const Case cases[] = {
        {"text of 1,024 characters", kKey, "Long text", kRegistryText, std::string("default")},
        {"bytes beyond 4,096", kKey, "Long bytes", kRegistryBytes, db::Value()},
        {"missing value, number default", kKey, "Missing", kRegistryNumber, int32_t(0)},
        {"missing value, empty default", kKey, "Missing", kRegistryText, db::Value()},
        {"missing key", "Software\\VelkarTest\\Missing", "Value", kRegistryNumber, int32_t(7)},
        {"missing key, unsupported type", "Software\\VelkarTest\\Missing", "Value", 2, std::string("d")},
        {"long text read as number", kKey, "Text", kRegistryNumber, int32_t(-5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const db::Value v = GetRegistryValue(HKEY_LOCAL_MACHINE, c.key, c.name, c.type, c.def);
        EXPECT_EQ(v, c.def);
        // Checked separately, so that a default of the wrong kind is noticed whether or not the
        // equality above takes the kind into account.
        EXPECT_EQ(v.kind(), c.def.kind());
    }
}

// The value name does not exist either, which makes no difference: once the key is open, the type
// code is refused before any value is queried.
TEST_F(RegistryAPITest, UnsupportedTypeOnAnExistingKeyRaises1001)
{
    try {
        get("Not there", 2, db::Value());
        FAIL() << "type 2 must raise";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number, 1001);
        EXPECT_EQ(e.description, "Unsupported value type");
    }
    // The key was closed again: it can still be written and read.
    set("After", kRegistryNumber, int32_t(1));
    EXPECT_EQ(get("After", kRegistryNumber, db::Value()), db::Value(int32_t(1)));
}

TEST_F(RegistryAPITest, SetOnAMissingKeyWritesNothingUntilTheKeyIsCreated)
{
    // Neither of the last two levels exists, so the creation further down must also make the
    // parent, "Later".
    const char* missing = "Software\\VelkarTest\\Later\\Deeper";
    SetRegistryValue(HKEY_LOCAL_MACHINE, missing, "Value", kRegistryNumber, int32_t(5));
    EXPECT_FALSE(bRegistryKeyExists(HKEY_LOCAL_MACHINE, missing));
    // Even a value that cannot be converted goes unnoticed when the key is missing.
    EXPECT_NO_THROW(SetRegistryValue(HKEY_LOCAL_MACHINE, missing, "Value", kRegistryNumber, std::string("x")));

    // False means newly made, which also confirms that the two writes before it did not create the
    // key.
    EXPECT_FALSE(CreateRegistryKey(HKEY_LOCAL_MACHINE, missing));
    // Asks for the parent with a trailing backslash, which must open the same key as without it.
    EXPECT_TRUE(bRegistryKeyExists(HKEY_LOCAL_MACHINE, "Software\\VelkarTest\\Later\\"));
    SetRegistryValue(HKEY_LOCAL_MACHINE, missing, "Value", kRegistryNumber, int32_t(5));
    EXPECT_EQ(GetRegistryValue(HKEY_LOCAL_MACHINE, missing, "Value", kRegistryNumber, db::Value()),
              db::Value(int32_t(5)));

    // Creating an existing key says so and keeps what it holds.
    EXPECT_TRUE(CreateRegistryKey(HKEY_LOCAL_MACHINE, missing));
    EXPECT_EQ(GetRegistryValue(HKEY_LOCAL_MACHINE, missing, "Value", kRegistryNumber, db::Value()),
              db::Value(int32_t(5)));
}

TEST_F(RegistryAPITest, BadValuesRaiseTheConversionErrorAndLeaveTheStoredValue)
{
    set("Number", kRegistryNumber, int32_t(12));
    struct Case
    {
        const char* what;
        int16_t type;
        db::Value value;
        int32_t error;
    };
    // The expected numbers are Visual Basic's: 13 type mismatch, 6 overflow, 94 invalid use of
    // Null. 1 << 40 needs 41 bits and so cannot become a 32-bit number.
    const Case cases[] = {
        {"text that is no number", kRegistryNumber, std::string("twelve"), 13},
        {"number beyond 32 bits", kRegistryNumber, int64_t(1) << 40, 6},
        {"null as text", kRegistryText, db::Value::null(), 94},
        {"text as bytes", kRegistryBytes, std::string("ab"), 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            set("Number", c.type, c.value);
            ADD_FAILURE() << "no error";
        } catch (const VbError& e) {
            EXPECT_EQ(e.number, c.error);
        }
        // Each case aimed at this same value, some with another type code, yet 12 is still there
        // as a number because the conversion fails before the write.
        EXPECT_EQ(get("Number", kRegistryNumber, db::Value()), db::Value(int32_t(12)));
    }
    // An unknown type code writes nothing and says nothing.
    EXPECT_NO_THROW(set("Number", 7, int32_t(99)));
    EXPECT_EQ(get("Number", kRegistryNumber, db::Value()), db::Value(int32_t(12)));
}

TEST_F(RegistryAPITest, CreateFailureRaises1001)
{
    // An empty level in the middle of a path is no key the registry can make.
    try {
        // In the path itself these are two backslashes in a row, which leaves a level without a
        // name between them.
        CreateRegistryKey(HKEY_LOCAL_MACHINE, "Software\\\\Broken");
        FAIL() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number, 1001);
        EXPECT_EQ(e.description, "Unable to create the registry key");
    }
}

TEST_F(RegistryAPITest, EnumeratesEverySubKey)
{
    // 250 makes the list grow twice, at index 101 to 201 slots and at index 201 to 301, before it
    // is cut to 250. 101 fills the first list exactly; it still grows once before the call that
    // finds no further name, and must be cut back. 1 leaves nearly all slots unused.
    for (int count : {250, 101, 1}) {
        SCOPED_TRACE(count);
        const std::string parent = "Software\\VelkarTest\\Enum" + std::to_string(count);
        // Counting from 1000 gives every name four digits, so alphabetical and numerical order
        // agree; with plain numbers "Sub10" would sort before "Sub2".
        for (int i = 0; i < count; ++i)
            CreateRegistryKey(HKEY_LOCAL_MACHINE, parent + "\\Sub" + std::to_string(1000 + i));
        const auto names = EnumRegistrySubKeys(HKEY_LOCAL_MACHINE, parent);
        ASSERT_TRUE(names.has_value());
        // Must be fatal, because the loop below indexes the list up to count.
        ASSERT_EQ(names->size(), static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            EXPECT_EQ((*names)[i], "Sub" + std::to_string(1000 + i));
    }
}

TEST_F(RegistryAPITest, EnumeratesTheHiveForAnEmptyPath)
{
    const auto names = EnumRegistrySubKeys(HKEY_LOCAL_MACHINE, "");
    ASSERT_TRUE(names.has_value());
    // Holds only while the fixture's registry has nothing but the test branch at the top of the
    // hive.
    EXPECT_EQ(*names, std::vector<std::string>{"Software"});
}

// The two outcomes must stay distinct: a key that does not open gives nullopt without an error,
// while one that opens but is empty raises error 9.
TEST_F(RegistryAPITest, NoListForAMissingKeyAndError9ForAKeyWithoutSubKeys)
{
    EXPECT_EQ(EnumRegistrySubKeys(HKEY_LOCAL_MACHINE, "Software\\VelkarTest\\Missing"), std::nullopt);
    try {
        EnumRegistrySubKeys(HKEY_LOCAL_MACHINE, kKey);
        FAIL() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number, 9);
        EXPECT_EQ(e.description, "Subscript out of range");
    }
}

TEST_F(RegistryAPITest, NamesBeyondTheAnsiCodePageTravelAsUtf8)
{
    // One call makes both levels. The letters é and Ö are one byte each in Windows-1252 and two in
    // UTF-8, so the test fails if either the path on its way in or the name on its way out is not
    // converted.
    CreateRegistryKey(HKEY_LOCAL_MACHINE, "Software\\VelkarTest\\Café\\Zone Ö");
    const auto names = EnumRegistrySubKeys(HKEY_LOCAL_MACHINE, "Software\\VelkarTest\\Café");
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, std::vector<std::string>{"Zone Ö"});
}

} // namespace
