#pragma once
#include <cstddef>
#include <memory>
#include <vector>

// An ordered list of owned elements, in insertion order, unique by the elements' TabKey().
// Element types may be incomplete where a table is declared; the owner's destructor, defined
// where the element is complete, frees them.
template <class T, class Key = int>
class COwnedTab {
public:
    COwnedTab() = default;
    COwnedTab(const COwnedTab&) = delete;
    COwnedTab& operator=(const COwnedTab&) = delete;

    // The first element with the key, or null.
    T* Find(const Key& key) const
    {
        for (const auto& p : m_vItems)
            if (p->TabKey() == key) return p.get();
        return nullptr;
    }
    // Appends and takes the element when its key is new; otherwise returns false and leaves
    // the element with the caller.
    bool Add(std::unique_ptr<T>& item)
    {
        if (!item || Find(item->TabKey()) != nullptr) return false;
        m_vItems.push_back(std::move(item));
        return true;
    }
    void DeleteAll() { m_vItems.clear(); }

    size_t Count() const { return m_vItems.size(); }
    T* At(size_t i) const { return m_vItems[i].get(); }
    auto begin() const { return m_vItems.begin(); }
    auto end() const { return m_vItems.end(); }

    std::vector<std::unique_ptr<T>> m_vItems;
};
