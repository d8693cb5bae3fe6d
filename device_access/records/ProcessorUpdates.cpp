/*
 * Keeps one ProcessorUpdate per slot behind an atomic pointer. The non-const index makes and
 * publishes a slot's record, while the const index and the destructor only read what was
 * published.
 */
#include "ProcessorUpdates.h"

#include <memory>
#include <stdexcept>

ProcessorUpdates::~ProcessorUpdates()
{
    for (auto& slot : m_slots) delete slot.load(std::memory_order_acquire);
}

ProcessorUpdate& ProcessorUpdates::operator[](size_t slot)
{
    if (slot >= kSlots) throw std::out_of_range("processor slot");
    std::atomic<ProcessorUpdate*>& cell = m_slots[slot];
    if (ProcessorUpdate* p = cell.load(std::memory_order_acquire)) return *p;
    auto made = std::make_unique<ProcessorUpdate>();
    ProcessorUpdate* expected = nullptr;
    // Only the thread whose compare-exchange replaces null releases its record. A losing thread's
    // record is freed by the unique_ptr, and expected then holds the winner's pointer.
    if (cell.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
        return *made.release();
    return *expected;  // another thread made it first
}

const ProcessorUpdate& ProcessorUpdates::operator[](size_t slot) const
{
    static const ProcessorUpdate empty;
    if (slot >= kSlots) return empty;
    const ProcessorUpdate* p = m_slots[slot].load(std::memory_order_acquire);
    return p ? *p : empty;
}
