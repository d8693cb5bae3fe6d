/*
 * Overrides the frame send of CDisp so each call either uses up one pending failure by throwing
 * ErrorXML or keeps the subnet number, the console and a copy of the frame. One mutex guards both
 * the list and the count, so sends from several threads can be read back.
 */
#pragma once
// A network root that records the frames it is given, and can be told to fail.
#include "Disp.h"
#include "ErrorXML.h"
#include "Pack.h"
#include "Pult.h"

#include <mutex>
#include <vector>

class RecordingDisp : public CDisp {
public:
    struct Sent {
        int subnet;
        // Points at the caller's console and does not keep it alive.
        const CPult* pult;
        CPack frame;
    };

    int32_t SendFrame(CPult& pult, CPack& pack) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_nFailures > 0) {
            --m_nFailures;
            throw ErrorXML("send failed", -1);
        }
        m_sent.push_back({pult.m_nNumber, &pult, pack});
        return 0;
    }

    std::vector<Sent> SentFrames()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }
    // Replaces any failures still pending rather than adding to them.
    void FailNext(int n)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nFailures = n;
    }

private:
    std::mutex m_mutex;
    std::vector<Sent> m_sent;
    int m_nFailures = 0;
};
