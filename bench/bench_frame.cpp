// Frame and packet throughput: building requests through a slot and reading received frames.
#include "Dev.h"
#include "Disp.h"
#include "IapCodec.h"
#include "Pack.h"
#include "Pult.h"
#include "Slot.h"

#include <chrono>
#include <cstdio>

namespace {
// Counts the frames handed to it and sends nothing, so the bench times only building and routing.
struct NullDisp : CDisp {
    long frames = 0;
    int32_t SendFrame(CPult&, CPack&) override
    {
        ++frames;
        return 0;
    }
};

template <class Fn>
double NsPer(long n, Fn fn)
{
    auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < n; ++i) fn(i);
    auto t1 = std::chrono::steady_clock::now();
    // Gives the mean nanoseconds per call, with the clock read once around the whole loop; n must
    // not be zero.
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / n;
}
}  // namespace

int main()
{
    constexpr long kN = 2000000;
    NullDisp root;
    CDisp::LoaderChain chain = root.BuildLoaderChain(3, 5, 3, 10);
    uint8_t image[32] = {1, 2, 3}, body[48];

    double fragment = NsPer(kN, [&](long i) {
        // The fragment index cycles below kIapMaxFragments, so every call stays in the valid range
        // while the index still changes.
        IapMakeFragment(2, static_cast<int>(i % kIapMaxFragments), false, image, body);
        IapSend(*chain.pDev, body, 48);
    });

    // A frame of three identical device commands is built once; each timed iteration reparses its
    // bytes into a fresh pack and walks its messages.
    CPack sample;
    CMes m;
    for (int i = 0; i < 3; ++i) {
        m.MakeDevCommand(255, 15, 5, 3, 10, 26, 17, body, 10, -1);
        sample.AddMes(m);
    }
    long packets = 0;
    double receive = NsPer(kN, [&](long) {
        CPack p;
        p.SetReceived(sample.m_nLen, sample.m_Data, 255);
        if (!p.IsValid()) return;
        CMes in;
        while (p.GetNextMes(in)) ++packets;
    });

    // root.frames counts what reached SendFrame, which shows whether the fragments left through
    // the chain.
    std::printf("fragment build + send through a slot: %.1f ns (%ld frames)\n", fragment, root.frames);
    std::printf("receive a %d-byte frame of 3 packets: %.1f ns (%.1f ns per packet, %ld packets)\n", sample.m_nLen,
                receive, receive / 3, packets);
    std::printf("sizeof(CMes) = %zu, sizeof(CPack) = %zu\n", sizeof(CMes), sizeof(CPack));
    return 0;
}
