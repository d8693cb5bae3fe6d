#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <vector>

// An ordered list of owned elements, in insertion order, unique by the elements' TabKey(),
// with an index by key (a structure may put a hundred thousand devices behind one slot).
// Element types may be incomplete where a table is declared; the owner's destructor, defined
// where the element is complete, frees them. An element's key must not change once added.
template <class T, class Key = int>
class COwnedTab {
public:
    COwnedTab() = default;
    COwnedTab(const COwnedTab&) = delete;
    COwnedTab& operator=(const COwnedTab&) = delete;

    // The element with the key, or null.
    T* Find(const Key& key) const
    {
        auto it = m_index.find(key);
        return it == m_index.end() ? nullptr : it->second;
    }
    // Appends and takes the element when its key is new; otherwise returns false and leaves
    // the element with the caller.
    bool Add(std::unique_ptr<T>& item)
    {
        if (!item) return false;
        auto [at, added] = m_index.emplace(item->TabKey(), item.get());
        if (!added) return false;
        try {
            m_vItems.push_back(std::move(item));
        } catch (...) {
            m_index.erase(at);
            throw;
        }
        return true;
    }
    void DeleteAll()
    {
        m_index.clear();
        m_vItems.clear();
    }

    size_t Count() const { return m_vItems.size(); }
    T* At(size_t i) const { return m_vItems[i].get(); }
    auto begin() const { return m_vItems.begin(); }
    auto end() const { return m_vItems.end(); }

private:
    std::vector<std::unique_ptr<T>> m_vItems;
    std::map<Key, T*> m_index;
};
