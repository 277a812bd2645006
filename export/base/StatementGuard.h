#pragma once
// Every statement of an export procedure is guarded on its own: when one fails, the
// procedure's error handler reports the failure and execution goes on with the next
// statement. A StatementGuard holds the procedure's handler and runs statements:
//
//     StatementGuard guard([&](const VbError& e) { logErrorLine(e); });
//     guard([&] { rs.AddNew(); });
//     guard([&] { rs.Fields("Alias") = alias; });
//     if (guard.test([&] { return rs.RecordCount() < 1; })) { ... }
//
// A failing test counts as passed, so execution goes on with the first statement that the
// test guards. A ProcessExit (the handler ended the run) passes through; any other
// exception becomes a VbError: a VbError as thrown, std::bad_alloc as error 7
// "Out of memory", anything else as error 51 "Internal error".

#include "export/base/ProcessExit.h"
#include "platform/db/VbError.h"

#include <exception>
#include <functional>
#include <new>
#include <utility>

// The VbError that the exception now being handled stands for.
inline VbError currentVbError()
{
    try {
        throw;
    } catch (const VbError& e) {
        return e;
    } catch (const std::bad_alloc&) {
        return VbError(7, "Out of memory");
    } catch (const std::exception& e) {
        return VbError(51, std::string("Internal error: ") + e.what());
    } catch (...) {
        return VbError(51, "Internal error");
    }
}

class StatementGuard
{
public:
    using Handler = std::function<void(const VbError&)>;

    explicit StatementGuard(Handler handler) : m_handler(std::move(handler)) {}

    // Runs one statement; true when it completed, false when it failed and was reported.
    template <class Statement> bool operator()(Statement&& statement)
    {
        try {
            std::forward<Statement>(statement)();
            return true;
        } catch (const ProcessExit&) {
            throw;
        } catch (...) {
            report(currentVbError());
            return false;
        }
    }

    // Runs a test; its result, or true when evaluating it failed (and was reported).
    template <class Condition> bool test(Condition&& condition)
    {
        try {
            return static_cast<bool>(std::forward<Condition>(condition)());
        } catch (const ProcessExit&) {
            throw;
        } catch (...) {
            report(currentVbError());
            return true;
        }
    }

    // The number of failures reported through this guard so far.
    int failures() const { return m_failures; }

private:
    void report(const VbError& e)
    {
        ++m_failures;
        // A handler that fails itself must not take the procedure down.
        try {
            m_handler(e);
        } catch (const ProcessExit&) {
            throw;
        } catch (...) {
        }
    }

    Handler m_handler;
    int m_failures = 0;
};
