#pragma once
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

// A stable merge sort driven by a three-way comparator (positive: the first goes after the
// second).
// The lists' comparators are not strict weak orders (some columns call everything equal to
// some rows), so they must never reach std::sort or Qt's sorts. A merge sort only ever asks
// "is the left one greater than the right one?", which stays well defined and keeps equal rows in
// their order whatever the comparator answers.
template <class T, class Compare>
void StableMergeSort(std::vector<T>& items, Compare compare)
{
    const size_t n = items.size();
    if (n < 2) return;
    std::vector<T> buffer(n);
    std::vector<T>* from = &items;
    std::vector<T>* to = &buffer;
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            const size_t mid = lo + width < n ? lo + width : n;
            const size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) {
                if (compare((*from)[i], (*from)[j]) > 0)
                    (*to)[k++] = std::move((*from)[j++]);
                else
                    (*to)[k++] = std::move((*from)[i++]);
            }
            while (i < mid) (*to)[k++] = std::move((*from)[i++]);
            while (j < hi) (*to)[k++] = std::move((*from)[j++]);
        }
        std::swap(from, to);
    }
    if (from != &items) items = std::move(*from);
}
