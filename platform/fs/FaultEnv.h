#pragma once
// The fault-injecting Env of the fault sweeps: it counts every operation by the phase of
// the run it falls in and its kind, and fails the one a plan names (the nth operation of
// a kind, or of any kind, in a phase or in any) with a chosen errno, as a full disk
// (ENOSPC) or a failing device (EIO) would. A failed write first writes half of its
// bytes, as a disk that fills up in the middle of a write does. The database layer counts
// its calls here too (countOperation), so one sweep fails file and database operations.
//
// A test installs a plan in its own process (FaultInjectingEnv, setEnv), or hands one to
// a program it starts through the environment variable VELKAR_FAULT_PLAN, which the
// process's first file operation reads (env()). The variable is honoured only by builds
// made with fault plans (VELKAR_FAULT_PLANS, the Debug build the tests run) and only through
// secure_getenv, so never in a process started with raised privileges. A plan can only
// make operations fail, never make one succeed or change what is written.
//
// The text of a plan: fields "key=value" separated by "|":
//   report=<file>  each operation appends "<module>|<phase>|<op>|<n>" to the file (n
//                  counts the operations of that phase and kind, from 1), and a failed
//                  one "FAIL|<module>|<phase>|<op>|<n>|<errno>"
//   module=<name>  only operations of this program or library file ("VELKARExport",
//                  "StreamAid.so"); each program and library counts its own
//   phase=<name>   only operations in this phase ("-" before any phase is named)
//   op=<kind>      only operations of this kind (opName)
//   nth=<n>        the operation that fails; none fails without it (a counting run)
//   errno=<name>   ENOSPC (the default), EIO, EDQUOT, EFBIG, EACCES or a number

#include "platform/fs/Env.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace platform::fs {

struct FaultPlan
{
    std::string report;
    std::string module;
    std::string phase;
    bool anyOp = true;
    Op op = Op::Create;
    int64_t nth = 0;
    int error = ENOSPC;
};

// Reads a plan's text; false (plan unchanged) when a field is unknown or malformed.
bool parseFaultPlan(const std::string& text, FaultPlan* plan);

class FaultInjectingEnv : public Env
{
public:
    // Passes every operation on to base, but the one the plan fails.
    FaultInjectingEnv(Env& base, FaultPlan plan, std::string module);

    // Counts one operation of the given kind; the errno it must fail with, or 0.
    int count(Op op);
    void setPhase(const std::string& phase);
    // Operations of a phase and kind counted so far.
    int64_t counted(const std::string& phase, Op op) const;
    int64_t failures() const;

    int openForWriting(const std::string& path, int flags, mode_t mode) override;
    int makeTemporaryFile(std::string& pathTemplate, int flags) override;
    int writeAll(int fd, const void* data, size_t n) override;
    int writeAllAt(int fd, const void* data, size_t n, off_t offset) override;
    ssize_t copyRange(int in, int out, size_t n) override;
    int sync(int fd) override;
    int syncPath(const std::string& path, bool folder) override;
    int truncate(int fd, off_t size) override;
    int rename(const std::string& from, const std::string& to) override;
    int link(const std::string& from, const std::string& to) override;
    int removeFile(const std::string& path) override;
    int removeFolder(const std::string& path) override;
    int removeTree(const std::string& path) override;
    int makeFolder(const std::string& path, mode_t mode) override;

private:
    void appendToReport(const std::string& line);

    Env& m_base;
    const FaultPlan m_plan;
    const std::string m_module;
    mutable std::mutex m_mutex;
    std::string m_phase = "-";
    std::map<std::string, std::array<int64_t, kOpCount>> m_counts;
    int64_t m_failures = 0;
};

// Counts one operation against the process's fault plan, when it has one; the errno the
// operation must fail with, or 0 (always 0 without a plan).
int countOperation(Op op);
// Names the phase of the run that the following operations belong to (a step of the
// export run); nothing happens without a plan.
void setFaultPhase(const std::string& phase);

} // namespace platform::fs
