/*
 * Checks both probes against ranges whose access rights are known, above all ranges that cross
 * from one page into another with different rights. The fixture builds three neighbouring pages
 * with falling rights, and one table of cases runs through IsBadWritePtr and IsBadReadPtr alike.
 */
#include "platform/kernel/MemoryProbe.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Three pages of one mapping: writable, read-only, no access.
class WriteProbeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // A single mapping keeps the pages adjacent, so a range can run from one into the next.
        void* p = mmap(nullptr, 3 * m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(p, MAP_FAILED);
        m_base = static_cast<char*>(p);
        ASSERT_EQ(mprotect(m_base + m_page, m_page, PROT_READ), 0);
        ASSERT_EQ(mprotect(m_base + 2 * m_page, m_page, PROT_NONE), 0);
    }
    void TearDown() override { munmap(m_base, 3 * m_page); }

    char* writable() const { return m_base; }
    char* readOnly() const { return m_base + m_page; }
    char* noAccess() const { return m_base + 2 * m_page; }

    size_t m_page = 0;
    char* m_base = nullptr;
};

// One range with the answer expected of each probe; TRUE means bad, so a read-only range has
// badWrite TRUE and badRead FALSE.
struct ProbeCase
{
    const char* name;
    void* p;
    size_t bytes;
    BOOL badWrite;
    BOOL badRead;
};

TEST_F(WriteProbeTest, WriteProbeNeedsEveryByteWritable)
{
    char stack[32];
    std::vector<char> heap(100);
    static const char kConstant[] = "constant";
    // The two-byte rows start on a page's last byte, so just their second byte lies in the next
    // page. SIZE_MAX added to a non-null address wraps to one less than it, which counts as bad.
    const ProbeCase cases[] = {
        {"stack", stack, sizeof stack, FALSE, FALSE},
        {"heap", heap.data(), heap.size(), FALSE, FALSE},
        {"whole writable page", writable(), m_page, FALSE, FALSE},
        {"nothing at a null pointer", nullptr, 0, FALSE, FALSE},
        {"null pointer", nullptr, 1, TRUE, TRUE},
        {"read-only page", readOnly(), 1, TRUE, FALSE},
        {"constant data", const_cast<char*>(kConstant), sizeof kConstant, TRUE, FALSE},
        {"last writable byte into the read-only page", writable() + m_page - 1, 2, TRUE, FALSE},
        {"read-only into the page without access", readOnly() + m_page - 1, 2, TRUE, TRUE},
        {"page without access", noAccess(), 1, TRUE, TRUE},
        {"range wrapping the address space", writable(), SIZE_MAX, TRUE, TRUE},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsBadWritePtr(c.p, c.bytes), c.badWrite);
        EXPECT_EQ(IsBadReadPtr(c.p, c.bytes), c.badRead);
    }
}

} // namespace
