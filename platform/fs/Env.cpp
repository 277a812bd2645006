/*
 * Picks the Env that the whole process works through: the installed one if there is one, otherwise
 * posixEnv(). The plan from the environment is looked up at most once, on the first env() call,
 * unless setEnv() comes first. The pointer is atomic, and its Env is not owned here.
 */
#include "platform/fs/Env.h"

#include "platform/fs/FaultEnv.h"
#include "platform/fs/PosixEnv.h"

#include <atomic>
#include <mutex>

namespace platform::fs {

// The plan a program was started with (FaultEnv.cpp); nullptr without one.
Env* faultEnvFromEnvironment();

namespace {

std::atomic<Env*> g_installed{nullptr};
std::once_flag g_environmentRead;

} // namespace

Env& env()
{
    std::call_once(g_environmentRead, [] {
        if (Env* planned = faultEnvFromEnvironment())
            g_installed.store(planned, std::memory_order_release);
    });
    if (Env* installed = g_installed.load(std::memory_order_acquire))
        return *installed;
    return posixEnv();
}

void setEnv(Env* e)
{
    // Uses up the once flag, so that a later env() cannot replace e with the environment's plan.
    // After setEnv(nullptr), env() gives posixEnv().
    std::call_once(g_environmentRead, [] {});
    g_installed.store(e, std::memory_order_release);
}

const char* opName(Op op)
{
    static const char* const kNames[kOpCount] = {"create", "write", "sync",     "rename",
                                                 "remove", "mkdir", "truncate", "database"};
    return kNames[static_cast<int>(op)];
}

bool opFromName(const std::string& name, Op* op)
{
    for (int i = 0; i < kOpCount; ++i)
        if (name == opName(static_cast<Op>(i))) {
            *op = static_cast<Op>(i);
            return true;
        }
    return false;
}

} // namespace platform::fs
