// zelt-gen: writes a large scenario to stdout.
// Usage: zelt-gen SUBNETS NODES SLOTS LIFTS   (per subnet, per node, lifts per slot)
// Every slot but slot 0 holds a node device; slot 0 of each node is the node's own link.
#include "Scenario.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: zelt-gen SUBNETS NODES SLOTS LIFTS\n");
        return 2;
    }
    const int subnets = std::atoi(argv[1]), nodes = std::atoi(argv[2]), slots = std::atoi(argv[3]),
              lifts = std::atoi(argv[4]);
    if (subnets < 1 || nodes < 1 || nodes > 255 || slots < 1 || slots > 16 || lifts < 0 || lifts > 127) {
        std::fprintf(stderr, "zelt-gen: subnets >= 1, nodes 1..255, slots 1..16, lifts 0..127\n");
        return 2;
    }
    Scenario s;
    s.defaultSubnet = 1;
    for (int p = 1; p <= subnets; ++p) {
        s.subnets.push_back({p, "Сеть " + std::to_string(p)});
        for (int n = 1; n <= nodes; ++n)
            for (int sl = 0; sl < slots; ++sl) {
                s.slots.push_back({p, n, sl, 1, sl != 0, true, {}});
                for (int a = 1; a <= lifts; ++a)
                    s.lifts.push_back({p, n, sl, a, 0,
                                       "Лифт " + std::to_string(p) + ":" + std::to_string(n) + ":" + std::to_string(sl) +
                                           ":" + std::to_string(a),
                                       {}});
            }
    }
    std::fputs(s.Write().c_str(), stdout);
    return 0;
}
