#pragma once
// The network of the registry's start-up tests: three slots, two of them with node devices, and
// three lifts, one with a direct number.
inline const char* const kRegistryNetwork =
    "zelt-scenario 1\n"
    "default-subnet 1\n"
    "subnet 1 Первая\n"
    "subnet 2 Вторая\n"
    "hub 1 3 2\n"
    "slot 1 3 4\n"
    "hub 2 5 1\n"
    "lift 1 3 2 5 Лифт 5\n"
    "lift 1 3 2 6 Лифт 6\n"
    "lift 1 3 4 7 idpro=12 Прямой 12\n";
