/*
 * Wraps a mutex with atomic records of the holding thread and its owner code. They are set after
 * locking and cleared before unlocking, so other threads can read them without the mutex.
 */
#include "OwnerLock.h"

#include <cassert>

void OwnerLock::Lock(int owner)
{
    assert(!HeldByMe() && "a thread must not take a lock it holds");
    m_mutex.lock();
    m_holder.store(std::this_thread::get_id());
    m_owner.store(owner);
}

bool OwnerLock::TryLock(int owner)
{
    assert(!HeldByMe() && "a thread must not take a lock it holds");
    if (!m_mutex.try_lock()) return false;
    m_holder.store(std::this_thread::get_id());
    m_owner.store(owner);
    return true;
}

void OwnerLock::Unlock()
{
    m_owner.store(0);
    m_holder.store(std::thread::id());
    m_mutex.unlock();
}
