/*
 * Runs Md5Digest's three steps, turning each failure into false with the system error and step
 * name in m_error; an exception is only counted and also gives false.
 */
#include "Md5.h"

#include "AppLogs.h"
#include "SystemError.h"

bool CMd5::Record(const char* step)
{
    m_error.m_nCode = LastSystemError();
    m_error.m_strText = step;
    return false;
}

bool CMd5::Acquire()
{
    try {
        // Cleared so GetHash stays empty until Finalize.
        m_hash.clear();
        return m_digest.Init() || Record("Acquire");
    } catch (...) {
        CountCaught(112);
    }
    return false;
}

bool CMd5::Update(const uint8_t* data, size_t size)
{
    try {
        return m_digest.Update(data, size) || Record("Update");
    } catch (...) {
        CountCaught(113);
    }
    return false;
}

bool CMd5::Finalize()
{
    try {
        return m_digest.Final(m_hash) || Record("Finalize");
    } catch (...) {
        CountCaught(114);
    }
    return false;
}
