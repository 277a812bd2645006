// Reading a chooser's CSV import file: the header and its two columns, the encodings a
// file may come in, line ends, blank, short and odd lines.

#include "export/selection/CsvImportFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace chooser {
namespace {

// Gives each test its own temporary folder, which is removed with its files afterwards, so tests
// cannot see one another's imports.
class CsvImportFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the six X characters, so this must be a writable
        // array and not a pointer to a literal.
        char folder[] = "/tmp/csvimportXXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_folder = folder;
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::string write(const std::string& bytes)
    {
        // The counter gives every call a new name, so several files written by one test do not
        // overwrite each other.
        const std::string path = m_folder + "/import" + std::to_string(++m_files) + ".csv";
        // Binary mode keeps CR and LF bytes as given. The unnamed stream is closed at the end of
        // this statement, so the content is written before the path is handed out.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Each row as "<line>|<extension or ->|<alias or ->", "<blank>" for a blank line.
    static std::vector<std::string> rows(const CsvImportFile& file)
    {
        std::vector<std::string> out;
        for (const CsvImportRow& r : file.rows)
            out.push_back(r.blank ? std::to_string(r.lineNumber) + "|<blank>"
                                  : std::to_string(r.lineNumber) + "|" + r.extension.value_or("-") + "|" +
                                        r.alias.value_or("-"));
        return out;
    }

    std::string m_folder;
    int m_files = 0;
};

// Covers the choice of columns and each status. Rows are compared in the failing cases too, where
// the list must be empty.
TEST_F(CsvImportFileTest, HeaderDecidesTheColumns)
{
    const struct
    {
        const char* name;
        std::string bytes;
        CsvImportFile::Status status;
        std::vector<std::string> rows;
    } cases[] = {
        {"both columns, in capitals and the other order",
         "Name, EXTENSION ,Alias\r\nAnn Lee, 100 ,ann\r\n",
         CsvImportFile::Status::Read,
         {"2|100|ann"}},
        {"the first column of a name counts", "alias,alias\r\nann,bob\r\n", CsvImportFile::Status::Read, {"2|-|ann"}},
        {"extension alone", "Extension\r\n100\r\nabc\r\n", CsvImportFile::Status::Read, {"2|100|-", "3|-|-"}},
        {"neither column", "name,phone\r\nann,100\r\n", CsvImportFile::Status::BadHeader, {}},
        {"a header of one character", "a\r\nann\r\n", CsvImportFile::Status::BadHeader, {}},
        {"an empty file", "", CsvImportFile::Status::BadHeader, {}},
    };
    for (const auto& c : cases) {
        const CsvImportFile file = ReadCsvImportFile(write(c.bytes));
        EXPECT_EQ(file.status, c.status) << c.name;
        EXPECT_EQ(rows(file), c.rows) << c.name;
    }
    EXPECT_EQ(ReadCsvImportFile(m_folder + "/missing.csv").status, CsvImportFile::Status::CannotOpen);
    EXPECT_EQ(ReadCsvImportFile("").status, CsvImportFile::Status::CannotOpen);
    // Opening a folder can succeed on Linux, so this case reaches the read error check in
    // readWhole rather than the failed open.
    EXPECT_EQ(ReadCsvImportFile(m_folder).status, CsvImportFile::Status::CannotOpen) << "a folder";
}

// One file mixes all the oddities, so the line numbers also prove that no line end is counted
// twice or missed.
TEST_F(CsvImportFileTest, LinesKeepTheirOddities)
{
    // CR, LF and CR LF line ends; a blank line; a line too short for the alias column; a
    // number too long for a double; quotes and blanks that belong to the value.
    const CsvImportFile file = ReadCsvImportFile(write("Extension,alias\r100,ann\n\r\n200\r\n"
                                                       "99999999999999999999999,carl\r\n1e400,\"bob\"\r\n"
                                                       "x, ann\r\n,o'brien,extra"));
    ASSERT_EQ(file.status, CsvImportFile::Status::Read);
    // The run of nines comes back digit for digit because the field's text is kept, not a
    // converted number. 1e400 is beyond the largest double, about 1.8e308, and leaves no
    // extension. The last line has no line end and still gives row 8.
    EXPECT_EQ(rows(file),
              (std::vector<std::string>{"2|100|ann", "3|<blank>", "4|200|-", "5|99999999999999999999999|carl",
                                        "6|-|\"bob\"", "7|-| ann", "8|-|o'brien"}));
}

TEST_F(CsvImportFileTest, EncodingsAreReadAsTheirBytesSay)
{
    // Some literals are split after the mark because a hex escape takes in every hex digit that
    // follows, and the "a" of alias is one. In the invalid case C3 needs a continuation byte but
    // meets "(", so the file is read as Windows-1252, where C3 is a character of its own, written
    // C3 83 in UTF-8.
    const struct
    {
        const char* name;
        std::string bytes;
        std::string alias;
    } cases[] = {
        {"ANSI (Latin-1 bytes)", "alias\r\njos\xE9\r\n", "jos\xC3\xA9"},
        {"UTF-8 with a byte order mark",
         "\xEF\xBB\xBF"
         "alias\r\njos\xC3\xA9\r\n",
         "jos\xC3\xA9"},
        {"UTF-8 without one", "alias\r\njos\xC3\xA9\r\n", "jos\xC3\xA9"},
        {"invalid UTF-8 reads as ANSI", "alias\r\n\xC3(\r\n", "\xC3\x83("},
        {"a byte order mark before ANSI bytes",
         "\xEF\xBB\xBF"
         "alias\r\n\xE9\r\n",
         "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        const CsvImportFile file = ReadCsvImportFile(write(c.bytes));
        ASSERT_EQ(file.status, CsvImportFile::Status::Read) << c.name;
        // Has to stop the test, since the next line indexes the first row.
        ASSERT_EQ(file.rows.size(), 1u) << c.name;
        EXPECT_EQ(file.rows[0].alias.value_or("-"), c.alias) << c.name;
    }
}

} // namespace
} // namespace chooser
