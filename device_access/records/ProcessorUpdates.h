#pragma once
#include "ProcessorUpdate.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <iterator>

// The update records of a device's 15 processor slots, each made on its first write: most
// devices have one processor. A slot without a record reads as an empty record. A record is
// made with a compare-exchange, so a slot reached by two threads at once gets one record; its
// fields keep the rule of ProcessorUpdate (written by the worker only).
class ProcessorUpdates {
public:
    static constexpr size_t kSlots = 15;

    ProcessorUpdates() = default;
    ~ProcessorUpdates();
    ProcessorUpdates(const ProcessorUpdates&) = delete;
    ProcessorUpdates& operator=(const ProcessorUpdates&) = delete;

    // The slot's record, made when it has none; throws std::out_of_range past the last slot.
    ProcessorUpdate& operator[](size_t slot);
    // The slot's record, or the empty record (also past the last slot).
    const ProcessorUpdate& operator[](size_t slot) const;
    // Whether the slot has a record of its own.
    bool Has(size_t slot) const { return slot < kSlots && m_slots[slot].load(std::memory_order_acquire) != nullptr; }
    static constexpr size_t size() { return kSlots; }

    // Every slot in order, the empty ones as the empty record.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ProcessorUpdate;
        using difference_type = std::ptrdiff_t;
        using pointer = const ProcessorUpdate*;
        using reference = const ProcessorUpdate&;

        const_iterator() = default;
        const_iterator(const ProcessorUpdates* owner, size_t slot) : m_owner(owner), m_slot(slot) {}
        reference operator*() const { return (*m_owner)[m_slot]; }
        pointer operator->() const { return &(*m_owner)[m_slot]; }
        const_iterator& operator++() { return ++m_slot, *this; }
        const_iterator operator++(int) { const_iterator old = *this; ++m_slot; return old; }
        bool operator==(const const_iterator& o) const { return m_owner == o.m_owner && m_slot == o.m_slot; }

    private:
        const ProcessorUpdates* m_owner = nullptr;
        size_t m_slot = 0;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, kSlots); }

private:
    std::array<std::atomic<ProcessorUpdate*>, kSlots> m_slots{};
};
