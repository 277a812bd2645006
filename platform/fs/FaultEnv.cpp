/*
 * Wraps another Env so that a run can be counted and one chosen operation made to fail. Each
 * override first asks count(), which adds one to the counter of the current phase and kind and
 * answers with an errno or 0; only on 0 does the whole operation go to the base Env. One mutex
 * guards the phase, the counters and the failure total, since operations may come from several
 * threads. countOperation() and setFaultPhase() reach the same counters through env(), so they
 * work only while a FaultInjectingEnv is installed there.
 */
#include "platform/fs/FaultEnv.h"

#include "platform/fs/PosixEnv.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform::fs {

namespace {

// Tries the known names first and then a positive decimal number, so "EIO" and "28" are both
// accepted.
bool errnoFromName(const std::string& text, int* error)
{
    static const std::pair<const char*, int> kNames[] = {
        {"ENOSPC", ENOSPC}, {"EIO", EIO}, {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG}, {"EACCES", EACCES}};
    for (const auto& [name, value] : kNames)
        if (text == name) {
            *error = value;
            return true;
        }
    int number = 0;
    const auto [rest, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be digits: "28x" stops at the x and is refused. Zero is refused too,
    // because count() answers 0 for an operation that may go ahead.
    if (ec != std::errc() || rest != text.data() + text.size() || number <= 0)
        return false;
    *error = number;
    return true;
}

// The file name of the program or library this copy of the layer is linked into: each
// has its own Env, so each counts its own operations.
std::string thisModule()
{
    // dladdr() finds the loaded object that holds the address of countOperation, so a library
    // reports its own name and not that of the program that loaded it: "/opt/x/StreamAid.so" gives
    // "StreamAid.so".
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&countOperation), &info) == 0 || info.dli_fname == nullptr)
        return "-";
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool parseFaultPlan(const std::string& text, FaultPlan* plan)
{
    // Fields are gathered here and copied out only at the end, so a bad field late in the text
    // leaves the caller's plan as it was.
    FaultPlan parsed;
    size_t at = 0;
    // The last field ends at text.size(), which puts at one past it and stops the loop: "nth=2"
    // has end 5, then at 6. An empty text gives one empty field, is accepted and yields the
    // default plan, which fails nothing.
    while (at <= text.size()) {
        size_t end = text.find('|', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string field = text.substr(at, end - at);
        at = end + 1;
        if (field.empty())
            continue;
        // Splits at the first '=', so a value may itself contain '=', but never '|'.
        const size_t equals = field.find('=');
        if (equals == std::string::npos)
            return false;
        const std::string key = field.substr(0, equals);
        const std::string value = field.substr(equals + 1);
        if (key == "report") {
            parsed.report = value;
        } else if (key == "module") {
            parsed.module = value;
        } else if (key == "phase") {
            parsed.phase = value;
        } else if (key == "op") {
            if (!opFromName(value, &parsed.op))
                return false;
            // Without an op field this stays true, and nth then counts operations of all kinds
            // together.
            parsed.anyOp = false;
        } else if (key == "nth") {
            const auto [rest, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed.nth);
            if (ec != std::errc() || rest != value.data() + value.size() || parsed.nth < 1)
                return false;
        } else if (key == "errno") {
            if (!errnoFromName(value, &parsed.error))
                return false;
        } else {
            return false;
        }
    }
    *plan = parsed;
    return true;
}

// The base is held by reference and must outlive this object. The module name is what the plan's
// module is compared with and what report lines begin with.
FaultInjectingEnv::FaultInjectingEnv(Env& base, FaultPlan plan, std::string module)
    : m_base(base), m_plan(std::move(plan)), m_module(std::move(module))
{
}

// Decides under the lock and reports after it, so that writing the report file does not hold up
// other threads; their lines may therefore land in another order than they were counted.
int FaultInjectingEnv::count(Op op)
{
    std::string line;
    int error = 0;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // A phase seen for the first time starts with all its counters at zero. The operation is
        // counted whether or not it then fails.
        const int64_t n = ++m_counts[m_phase][static_cast<size_t>(op)];
        // An empty module or phase in the plan matches any. As counters are kept per phase, a plan
        // without a phase matches at the nth operation of every phase that gets that far.
        const bool chosen = m_plan.nth > 0 && (m_plan.module.empty() || m_plan.module == m_module) &&
                            (m_plan.phase.empty() || m_plan.phase == m_phase) && (m_plan.anyOp || m_plan.op == op);
        // With no kind named, the nth operation of the phase of any kind fails.
        int64_t position = n;
        if (chosen && m_plan.anyOp) {
            position = 0;
            for (const int64_t c : m_counts[m_phase])
                position += c;
        }
        // Equality, not "at least": the operations after the nth pass again, as when space has
        // been freed.
        if (chosen && position == m_plan.nth) {
            error = m_plan.error;
            ++m_failures;
        }
        if (!m_plan.report.empty())
            line = (error != 0 ? "FAIL|" : "") + m_module + "|" + m_phase + "|" + opName(op) + "|" + std::to_string(n) +
                   (error != 0 ? "|" + std::to_string(error) : "") + "\n";
    }
    if (!line.empty())
        appendToReport(line);
    return error;
}

void FaultInjectingEnv::appendToReport(const std::string& line)
{
    // The report is the test's, not the program's: written directly, never counted.
    const int fd = ::open(m_plan.report.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // A report that can't be opened loses its line, and the operation itself goes on as decided.
    if (fd < 0)
        return;
    // Goes to the real Env directly; through env() the write would be counted and would report
    // itself without end.
    posixEnv().writeAll(fd, line.data(), line.size());
    ::close(fd);
}

// Counters of earlier phases are kept, so naming a phase again continues its numbers.
void FaultInjectingEnv::setPhase(const std::string& phase)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_phase = phase;
}

int64_t FaultInjectingEnv::counted(const std::string& phase, Op op) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Looks the phase up without adding it, so asking about an unknown phase gives 0 and changes
    // nothing.
    const auto found = m_counts.find(phase);
    return found == m_counts.end() ? 0 : found->second[static_cast<size_t>(op)];
}

int64_t FaultInjectingEnv::failures() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_failures;
}

// Each operation: counted first, and either failed with the plan's errno or passed on.
#define VELKAR_FAULT_POINT(op)                                                                                         \
    if (const int error = count(op)) {                                                                                 \
        errno = error;                                                                                                 \
        return -1;                                                                                                     \
    }

int FaultInjectingEnv::openForWriting(const std::string& path, int flags, mode_t mode)
{
    VELKAR_FAULT_POINT(Op::Create)
    return m_base.openForWriting(path, flags, mode);
}

int FaultInjectingEnv::makeTemporaryFile(std::string& pathTemplate, int flags)
{
    VELKAR_FAULT_POINT(Op::Create)
    return m_base.makeTemporaryFile(pathTemplate, flags);
}

int FaultInjectingEnv::writeAll(int fd, const void* data, size_t n)
{
    if (const int error = count(Op::Write)) {
        // Half is rounded down: 6 bytes leave 3 and a single byte leaves none. errno is set
        // afterwards because this write may change it.
        m_base.writeAll(fd, data, n / 2);
        errno = error;
        return -1;
    }
    return m_base.writeAll(fd, data, n);
}

int FaultInjectingEnv::writeAllAt(int fd, const void* data, size_t n, off_t offset)
{
    if (const int error = count(Op::Write)) {
        m_base.writeAllAt(fd, data, n / 2, offset);
        errno = error;
        return -1;
    }
    return m_base.writeAllAt(fd, data, n, offset);
}

ssize_t FaultInjectingEnv::copyRange(int in, int out, size_t n)
{
    // Counted as a write, but a failed copy moves no bytes at all, unlike a failed writeAll().
    VELKAR_FAULT_POINT(Op::Write)
    return m_base.copyRange(in, out, n);
}

int FaultInjectingEnv::sync(int fd)
{
    VELKAR_FAULT_POINT(Op::Sync)
    return m_base.sync(fd);
}

int FaultInjectingEnv::syncPath(const std::string& path, bool folder)
{
    VELKAR_FAULT_POINT(Op::Sync)
    return m_base.syncPath(path, folder);
}

int FaultInjectingEnv::truncate(int fd, off_t size)
{
    VELKAR_FAULT_POINT(Op::Truncate)
    return m_base.truncate(fd, size);
}

int FaultInjectingEnv::rename(const std::string& from, const std::string& to)
{
    VELKAR_FAULT_POINT(Op::Rename)
    return m_base.rename(from, to);
}

int FaultInjectingEnv::link(const std::string& from, const std::string& to)
{
    VELKAR_FAULT_POINT(Op::Rename)
    return m_base.link(from, to);
}

int FaultInjectingEnv::removeFile(const std::string& path)
{
    VELKAR_FAULT_POINT(Op::Remove)
    return m_base.removeFile(path);
}

int FaultInjectingEnv::removeFolder(const std::string& path)
{
    VELKAR_FAULT_POINT(Op::Remove)
    return m_base.removeFolder(path);
}

int FaultInjectingEnv::removeTree(const std::string& path)
{
    // The whole tree counts as one operation, and a failure leaves all of it in place.
    VELKAR_FAULT_POINT(Op::Remove)
    return m_base.removeTree(path);
}

int FaultInjectingEnv::makeFolder(const std::string& path, mode_t mode)
{
    VELKAR_FAULT_POINT(Op::MakeFolder)
    return m_base.makeFolder(path, mode);
}

#undef VELKAR_FAULT_POINT

int countOperation(Op op)
{
    // The cast tells whether the installed Env injects faults; with any other Env nothing is
    // counted.
    auto* faults = dynamic_cast<FaultInjectingEnv*>(&env());
    return faults != nullptr ? faults->count(op) : 0;
}

void setFaultPhase(const std::string& phase)
{
    if (auto* faults = dynamic_cast<FaultInjectingEnv*>(&env()))
        faults->setPhase(phase);
}

Env* faultEnvFromEnvironment()
{
#ifdef VELKAR_FAULT_PLANS
    const char* text = ::secure_getenv("VELKAR_FAULT_PLAN");
    if (text == nullptr || *text == '\0')
        return nullptr;
    FaultPlan plan;
    // A malformed plan is treated like an absent one: the caller gets nullptr and no message.
    if (!parseFaultPlan(text, &plan))
        return nullptr;
    // Lives as long as the process: operations may run until its last moment.
    return new FaultInjectingEnv(posixEnv(), std::move(plan), thisModule());
#else
    return nullptr;
#endif
}

} // namespace platform::fs
