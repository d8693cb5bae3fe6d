/*
 * Assigning an empty text frees the storage; a non-empty one reuses it or allocates it. Reading an
 * empty text returns one shared static string.
 */
#include "SparseText.h"

#include <ostream>

SparseText& SparseText::operator=(std::string text)
{
    if (text.empty()) m_text.reset();
    else if (m_text) *m_text = std::move(text);
    else m_text = std::make_unique<std::string>(std::move(text));
    return *this;
}

const std::string& SparseText::Empty()
{
    static const std::string empty;
    return empty;
}

std::ostream& operator<<(std::ostream& out, const SparseText& text) { return out << text.str(); }
